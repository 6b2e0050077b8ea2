// The builder layer over LLVM's C interface: what the raw interface would crash on or get wrong.
#include "codegen/построитель.h"

#include <gtest/gtest.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/DebugInfo.h>

#include <cstring>

namespace {

using namespace лирна::codegen;

// Tests create their builders as locals, so a builder is destroyed before this fixture disposes of
// the module and then the context. The order of the two fields matters as well, because the module
// is created in the context.
struct Поле : ::testing::Test {
    LLVMContextRef контекст = LLVMContextCreate();
    LLVMModuleRef модуль = LLVMModuleCreateWithNameInContext("проба", контекст);
    ~Поле() override {
        LLVMDisposeModule(модуль);
        LLVMContextDispose(контекст);
    }
    // The result is a bare declaration with no parameters; it becomes a definition once a test
    // appends a block to it.
    LLVMValueRef функция(const char* имя, LLVMTypeRef результат) {
        return LLVMAddFunction(модуль, имя, LLVMFunctionType(результат, nullptr, 0, false));
    }
};

TEST_F(Поле, ШагБезБлокаОтказываетСвоимСообщением) {
    Построитель п(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // The builder has not been placed in a block yet, so the step must come back as an error
    // value. Its text is the caller's prefix, a colon and the reason.
    auto итог = п.вернуть(LLVMConstInt(i64, 1, false), "ошибка генерации 'вернуть'");
    ASSERT_FALSE(итог);
    EXPECT_EQ(итог.error().сообщение, "ошибка генерации 'вернуть': построитель не стоит ни в одном базовом блоке");
    EXPECT_FALSE(п.загрузить(i64, LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)), "х", "ошибка чтения"));
    // With no function there is no entry block for the slot, and the message names the variable
    // instead.
    auto слот = п.слот_в_начале(nullptr, i64, "х");
    ASSERT_FALSE(слот);
    EXPECT_EQ(слот.error().сообщение, "внутренняя ошибка: alloca для 'х' создаётся вне тела функции");
}

TEST_F(Поле, ВызовПустойФункцииБезИмениИМодульПроходитПроверку) {
    Построитель п(контекст);
    LLVMValueRef пустая = функция("пустая", LLVMVoidTypeInContext(контекст));
    п.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, пустая, "вход"));
    // The verifier demands a terminator at the end of each block, so both functions get a return.
    ASSERT_TRUE(п.вернуть_пусто("шаг"));
    LLVMValueRef главная = функция("главная", LLVMVoidTypeInContext(контекст));
    п.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, главная, "вход"));
    auto вызов = п.вызвать(LLVMGlobalGetValueType(пустая), пустая, {}, "вызов", "шаг");
    ASSERT_TRUE(вызов);
    std::size_t длина = 0;
    // LLVM does not allow a name on a void value. The name "вызов" passed above must therefore be
    // dropped, which leaves a length of 0.
    LLVMGetValueName2(*вызов, &длина);
    EXPECT_EQ(длина, 0u);
    ASSERT_TRUE(п.вернуть_пусто("шаг"));
    char* сообщение = nullptr;
    EXPECT_FALSE(LLVMVerifyModule(модуль, LLVMReturnStatusAction, &сообщение)) << сообщение;
    LLVMDisposeMessage(сообщение);
}

TEST_F(Поле, НовыйСлотНеСбрасываетОтладочноеМесто) {
    LLVMDIBuilderRef di = LLVMCreateDIBuilder(модуль);
    LLVMMetadataRef файл = LLVMDIBuilderCreateFile(di, "а.код", 7, ".", 1);
    LLVMMetadataRef единица = LLVMDIBuilderCreateCompileUnit(di, LLVMDWARFSourceLanguageC, файл, "Lirna", 5, false, "",
                                                             0, 0, "", 0, LLVMDWARFEmissionFull, 0, false, false, "", 0,
                                                             "", 0);
    LLVMMetadataRef тип = LLVMDIBuilderCreateSubroutineType(di, файл, nullptr, 0, LLVMDIFlagZero);
    LLVMValueRef ф = функция("ф", LLVMVoidTypeInContext(контекст));
    LLVMMetadataRef программа =
        LLVMDIBuilderCreateFunction(di, единица, "ф", 2, "ф", 2, файл, 3, тип, false, true, 3, LLVMDIFlagZero, false);
    // Ties the function to the scope that the locations below refer to.
    LLVMSetSubprogram(ф, программа);
    Построитель п(контекст);
    п.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, ф, "вход"));
    LLVMMetadataRef первое = LLVMDIBuilderCreateDebugLocation(контекст, 3, 0, программа, nullptr);
    LLVMSetCurrentDebugLocation2(п.сырой(), первое);
    ASSERT_TRUE(п.слот_в_начале(ф, LLVMInt64TypeInContext(контекст), "а"));
    LLVMMetadataRef место = LLVMDIBuilderCreateDebugLocation(контекст, 5, 0, программа, nullptr);
    LLVMSetCurrentDebugLocation2(п.сырой(), место);
    // A second slot goes before the first instruction, which carries the old location.
    ASSERT_TRUE(п.слот_в_начале(ф, LLVMInt64TypeInContext(контекст), "б"));
    EXPECT_EQ(LLVMGetCurrentDebugLocation2(п.сырой()), место);
    // Finalizing resolves metadata the builder still holds as temporary, so it precedes the
    // dispose.
    LLVMDIBuilderFinalize(di);
    LLVMDisposeDIBuilder(di);
}

TEST_F(Поле, СкрытаТолькоФункцияСТелом) {
    LLVMValueRef объявленная = функция("внешняя", LLVMVoidTypeInContext(контекст));
    сделать_скрытой(объявленная);
    // A declaration stands for a symbol defined elsewhere. Hidden visibility would keep the linker
    // from binding it to a shared library, so the call must leave it unchanged.
    EXPECT_EQ(LLVMGetVisibility(объявленная), LLVMDefaultVisibility);
    LLVMValueRef определённая = функция("своя", LLVMVoidTypeInContext(контекст));
    Построитель п(контекст);
    // Appending the block is what turns the declaration into a definition, so it comes before the
    // call that hides it.
    п.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, определённая, "вход"));
    ASSERT_TRUE(п.вернуть_пусто("шаг"));
    сделать_скрытой(определённая);
    EXPECT_EQ(LLVMGetVisibility(определённая), LLVMHiddenVisibility);
}

}  // namespace
