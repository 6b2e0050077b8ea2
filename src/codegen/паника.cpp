// Run-time checks: a failed one calls the module's one panic function, which prints and exits.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Finds the function by name or builds it on first use, so every check in a module shares one
// body. It takes a format and two 64-bit numbers, and control does not come back from it.
Итог<LLVMValueRef> Кодогенератор::функция_паники() {
    if (LLVMValueRef есть = LLVMGetNamedFunction(модуль, "lirna_паника")) return есть;
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef параметры[] = {у, i64, i64};
    LLVMValueRef паника =
        LLVMAddFunction(модуль, "lirna_паника", LLVMFunctionType(LLVMVoidTypeInContext(контекст), параметры, 3, false));
    // Its own builder: the caller's position and debug location stay as they are.
    Построитель свой(контекст);
    LLVMBasicBlockRef вход = LLVMAppendBasicBlockInContext(контекст, паника, "вход");
    свой.встать_в_конец(вход);
    if (сборка_без_операционной_системы()) {
        // The endless loop needs a block of its own, because LLVM forbids a jump to a function's
        // entry block.
        LLVMBasicBlockRef остановка = LLVMAppendBasicBlockInContext(контекст, паника, "остановка");
        if (auto и = свой.перейти(остановка, "паника"); !и) return std::unexpected(и.error());
        свой.встать_в_конец(остановка);
        if (auto и = свой.перейти(остановка, "паника"); !и) return std::unexpected(и.error());
        return паника;
    }
    auto printf = функция_модуля("printf");
    if (!printf) return std::unexpected(printf.error());
    LLVMValueRef exit = LLVMGetNamedFunction(модуль, "exit");
    // A declaration already in the module is reused: adding a second function under the same name
    // would make LLVM rename it, and the linker would not find it.
    if (!exit) exit = LLVMAddFunction(модуль, "exit", LLVMFunctionType(LLVMVoidTypeInContext(контекст), &i32, 1, false));
    // The message is itself printf's format. The two numbers are always passed; a message without
    // %lld leaves them unused, which C allows.
    LLVMValueRef а[] = {LLVMGetParam(паника, 0), LLVMGetParam(паника, 1), LLVMGetParam(паника, 2)};
    if (auto и = свой.вызвать(тип_функции(*printf), *printf, а, "сообщение_об_ошибке", "паника"); !и) return и;
    LLVMValueRef код[] = {LLVMConstInt(i32, 1, false)};
    if (auto и = свой.вызвать(тип_функции(exit), exit, код, "", "паника"); !и) return и;
    // exit is not declared as non-returning, and a block must end in a terminator, so this closes
    // it.
    if (auto и = свой.недостижимо("паника"); !и) return std::unexpected(и.error());
    return паника;
}

// Each distinct message gets one private global per generator. The null put in the map is a
// placeholder that the last line replaces with the new global.
LLVMValueRef Кодогенератор::формат_ошибки(std::string_view сообщение) {
    auto [место, новое] = форматы_ошибок.try_emplace(std::string(сообщение), nullptr);
    if (!новое) return место->second;
    const std::string текст = std::string(сообщение) + "\n";
    // The final false keeps the terminating zero that printf needs.
    LLVMValueRef строка = LLVMConstStringInContext2(контекст, текст.data(), текст.size(), false);
    LLVMValueRef формат = LLVMAddGlobal(модуль, LLVMTypeOf(строка), "формат_ошибки");
    LLVMSetInitializer(формат, строка);
    LLVMSetGlobalConstant(формат, true);
    LLVMSetLinkage(формат, LLVMPrivateLinkage);
    LLVMSetUnnamedAddress(формат, LLVMGlobalUnnamedAddr);
    return место->second = формат;
}

// Here a true сбой means failure. On return the builder stands in a new block, so what the caller
// emits next runs only when the check passed; a block the caller remembered earlier is no longer
// the current one.
Итог<void> Кодогенератор::вставить_проверку_с_паникой(LLVMValueRef сбой, std::string_view сообщение, LLVMValueRef а,
                                                      LLVMValueRef б) {
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: нет текущей функции"));
    // A condition the builder folded to false (a division by a constant other than zero) can
    // never fail: its blocks and call would only be code for the backend to compile.
    if (LLVMIsAConstantInt(сбой) && LLVMConstIntGetZExtValue(сбой) == 0) return {};
    // The passing path goes right after the check, the failing one to the function's end: the check
    // costs one conditional jump that is almost never taken.
    LLVMBasicBlockRef ошибка_выполнения = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "ошибка_выполнения");
    LLVMBasicBlockRef текущий = построитель.текущий_блок();
    // The failing block has already been appended, so even the function's last block has a
    // neighbour here: with A last, the order becomes A, проверка_пройдена, ошибка_выполнения.
    LLVMBasicBlockRef следующий = текущий ? LLVMGetNextBasicBlock(текущий) : nullptr;
    LLVMBasicBlockRef пройдена = следующий ? LLVMInsertBasicBlockInContext(контекст, следующий, "проверка_пройдена")
                                           : LLVMAppendBasicBlockInContext(контекст, текущая_функция, "проверка_пройдена");
    if (auto и = построитель.перейти_если(сбой, ошибка_выполнения, пройдена, "ошибка перехода проверки"); !и) return и;
    построитель.встать_в_конец(ошибка_выполнения);
    // Without an operating system the panic function only loops and ignores its arguments, so no
    // message is put into the program.
    LLVMValueRef формат = сборка_без_операционной_системы() ? LLVMConstNull(LLVMPointerTypeInContext(контекст, 0))
                                                             : формат_ошибки(сообщение);
    auto паника = функция_паники();
    if (!паника) return std::unexpected(паника.error());
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // %lld reads a signed 64-bit number, so narrower values are widened with their sign: a 32-bit
    // -3 prints as -3.
    auto а64 = построитель.привести_целое(а, i64, true, "а64", "ошибка расширения значения проверки");
    if (!а64) return std::unexpected(а64.error());
    auto б64 = построитель.привести_целое(б, i64, true, "б64", "ошибка расширения значения проверки");
    if (!б64) return std::unexpected(б64.error());
    LLVMValueRef аргументы[] = {формат, *а64, *б64};
    if (auto и = построитель.вызвать(тип_функции(*паника), *паника, аргументы, "", "ошибка вызова остановки"); !и) {
        return std::unexpected(и.error());
    }
    // The panic call does not return, but the block still needs a terminator.
    if (auto и = построитель.недостижимо("ошибка завершения проверки"); !и) return и;
    построитель.встать_в_конец(пройдена);
    return {};
}

Итог<void> Кодогенератор::проверить_границы_массива(LLVMValueRef индекс, std::uint32_t длина) {
    LLVMValueRef n = LLVMConstInt(LLVMInt64TypeInContext(контекст), длина, false);
    // One unsigned comparison catches both ends. With length 5, index 4 passes and 5 fails; -1 is
    // 18446744073709551615 when read as unsigned and fails too, while the message still prints it
    // as -1.
    auto вне = построитель.сравнить_целые(LLVMIntUGE, индекс, n, "индекс_вне_массива", "ошибка проверки границ массива");
    if (!вне) return std::unexpected(вне.error());
    return вставить_проверку_с_паникой(
        *вне, "Ошибка выполнения: в массиве нет элемента с номером %lld (всего элементов: %lld)", индекс, n);
}

}  // namespace лирна::codegen
