// Loading a local again at a later block's use: only where nothing can have written it between.
#include <gtest/gtest.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/IRReader.h>

#include <cstring>
#include <string_view>

#include "codegen/генератор.h"

namespace {

// Each function stores to a local, loads it in «вход» and adds 1 to the loaded value in «конец».
// They differ in what happens to %x between load and add: a call that is never given the address,
// a store on one branch, a store right after the load, the address passed to a call, or a store in
// a loop.
constexpr const char* ПРОГРАММА = R"(
declare void @"снаружи"()
declare void @"взять"(ptr)

define i64 @"вызов_между"(i1 %"у") {
"вход":
  %x = alloca i64
  store i64 1, ptr %x
  %v = load i64, ptr %x
  br i1 %"у", label %"обход", label %"конец"
"обход":
  call void @"снаружи"()
  br label %"конец"
"конец":
  %r = add i64 %v, 1
  ret i64 %r
}

define i64 @"запись_на_пути"(i1 %"у") {
"вход":
  %x = alloca i64
  store i64 1, ptr %x
  %v = load i64, ptr %x
  br i1 %"у", label %"обход", label %"конец"
"обход":
  store i64 2, ptr %x
  br label %"конец"
"конец":
  %r = add i64 %v, 1
  ret i64 %r
}

define i64 @"запись_после_загрузки"() {
"вход":
  %x = alloca i64
  store i64 1, ptr %x
  %v = load i64, ptr %x
  store i64 5, ptr %x
  br label %"конец"
"конец":
  %r = add i64 %v, 1
  ret i64 %r
}

define i64 @"адрес_ушёл"() {
"вход":
  %x = alloca i64
  store i64 1, ptr %x
  %v = load i64, ptr %x
  call void @"взять"(ptr %x)
  br label %"конец"
"конец":
  %r = add i64 %v, 1
  ret i64 %r
}

define i64 @"запись_в_цикле_после"(i64 %n) {
"вход":
  %x = alloca i64
  store i64 0, ptr %x
  %v = load i64, ptr %x
  br label %"конец"
"конец":
  %r = add i64 %v, 1
  store i64 %r, ptr %x
  %c = icmp slt i64 %r, %n
  br i1 %c, label %"конец", label %"выход"
"выход":
  ret i64 %r
}
)";

// GoogleTest builds a new fixture for each test, so the constructor parses, transforms and
// verifies the module before the body asks anything of it.
struct Перезагрузка : ::testing::Test {
    LLVMContextRef контекст = LLVMContextCreate();
    LLVMModuleRef модуль = nullptr;
    Перезагрузка() {
        // The parser takes ownership of this buffer, which is why nothing here disposes of it.
        LLVMMemoryBufferRef буфер = LLVMCreateMemoryBufferWithMemoryRangeCopy(ПРОГРАММА, std::strlen(ПРОГРАММА), "проба");
        char* сообщение = nullptr;
        if (LLVMParseIRInContext(контекст, буфер, &модуль, &сообщение)) {
            ADD_FAILURE() << сообщение;
            LLVMDisposeMessage(сообщение);
            модуль = LLVMModuleCreateWithNameInContext("пусто", контекст);
            return;
        }
        лирна::codegen::перезагрузить_локальные(модуль);
        // LLVM returns true for a broken module and allocates the message either way, hence the
        // dispose after success too.
        EXPECT_FALSE(LLVMVerifyModule(модуль, LLVMReturnStatusAction, &сообщение)) << сообщение;
        LLVMDisposeMessage(сообщение);
    }
    ~Перезагрузка() override {
        // The module lives inside the context and has to go first.
        LLVMDisposeModule(модуль);
        LLVMContextDispose(контекст);
    }
    // Whether the add in «конец» reads a load made in its own block.
    bool загружено_у_места(const char* функция) {
        LLVMValueRef ф = LLVMGetNamedFunction(модуль, функция);
        for (LLVMBasicBlockRef б = LLVMGetFirstBasicBlock(ф); б; б = LLVMGetNextBasicBlock(б)) {
            if (std::string_view(LLVMGetBasicBlockName(б)) != "конец") continue;
            for (LLVMValueRef и = LLVMGetFirstInstruction(б); и; и = LLVMGetNextInstruction(и)) {
                if (LLVMGetInstructionOpcode(и) != LLVMAdd) continue;
                // Operand 0 is %v before the pass. Afterwards it is either that same load in
                // «вход» or a new one in «конец», and the parent block tells them apart.
                LLVMValueRef что = LLVMGetOperand(и, 0);
                return LLVMIsALoadInst(что) && LLVMGetInstructionParent(что) == б;
            }
        }
        // A missing add is reported as a failure, since the plain false would satisfy the
        // EXPECT_FALSE checks.
        ADD_FAILURE() << "нет сложения в блоке «конец» функции " << функция;
        return false;
    }
};

TEST_F(Перезагрузка, ВызовНеМеняетЛокальнуюБезАдреса) { EXPECT_TRUE(загружено_у_места("вызов_между")); }

TEST_F(Перезагрузка, ЗаписьМеждуЗагрузкойИМестомОставляетПервуюЗагрузку) {
    // %v is 1, so the add must give 2. Loading again after the branch's store would give 3.
    EXPECT_FALSE(загружено_у_места("запись_на_пути"));
    // The result must stay 2; a load after the store of 5 would make it 6.
    EXPECT_FALSE(загружено_у_места("запись_после_загрузки"));
    EXPECT_FALSE(загружено_у_места("адрес_ушёл"));
    // The loop leads back to the use after its own block's store.
    EXPECT_FALSE(загружено_у_места("запись_в_цикле_после"));
}

}  // namespace
