// Result records {i1 успешно, T значение, ptr сообщение} and the shape of built-ins that may fail.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

Итог<LLVMValueRef> Кодогенератор::построить_результат_успех(LLVMTypeRef тип, LLVMValueRef значение) {
    constexpr std::string_view шаг = "ошибка построения успех(...)";
    LLVMValueRef запись = LLVMGetUndef(тип_результата_llvm(тип));
    auto а = построитель.вставить_значение(запись, LLVMConstInt(LLVMInt1TypeInContext(контекст), 1, false), 0, "успешно", шаг);
    if (!а) return а;
    auto б = построитель.вставить_значение(*а, значение, 1, "значение", шаг);
    if (!б) return б;
    return построитель.вставить_значение(*б, LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)), 2, "сообщение", шаг);
}

Итог<LLVMValueRef> Кодогенератор::построить_результат_ошибка(LLVMTypeRef тип, LLVMValueRef сообщение) {
    constexpr std::string_view шаг = "ошибка построения ошибка(...)";
    LLVMValueRef запись = LLVMGetUndef(тип_результата_llvm(тип));
    auto а = построитель.вставить_значение(запись, LLVMConstInt(LLVMInt1TypeInContext(контекст), 0, false), 0, "успешно", шаг);
    if (!а) return а;
    auto б = построитель.вставить_значение(*а, LLVMGetUndef(тип), 1, "значение", шаг);
    if (!б) return б;
    return построитель.вставить_значение(*б, сообщение, 2, "сообщение", шаг);
}

Итог<Кодогенератор::ВетвиРезультата> Кодогенератор::начать_результат(LLVMTypeRef тип_значения,
                                                                   const std::string& имя_слота,
                                                                   const std::string& префикс) {
    if (!текущая_функция) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: '{}' вызван вне тела функции", префикс)));
    }
    auto слот = alloca_в_начале_функции(тип_результата_llvm(тип_значения), имя_слота);
    if (!слот) return std::unexpected(слот.error());
    return ВетвиРезультата{
        *слот, LLVMAppendBasicBlockInContext(контекст, текущая_функция, (префикс + "_успех").c_str()),
        LLVMAppendBasicBlockInContext(контекст, текущая_функция, (префикс + "_ошибка").c_str()),
        LLVMAppendBasicBlockInContext(контекст, текущая_функция, (префикс + "_конец").c_str())};
}

}  // namespace лирна::codegen
