// Text literals, text and floating operators, and which expressions hand over a fresh text.
#include "общее/шаблон.h"

#include "codegen/генератор.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

Итог<LLVMValueRef> Кодогенератор::сгенерировать_текстовый_литерал(std::string_view текст) {
    ++счётчик_текстов;
    LLVMValueRef значение = LLVMConstStringInContext2(контекст, текст.data(), текст.size(), false);
    LLVMValueRef глобальная =
        LLVMAddGlobal(модуль, LLVMTypeOf(значение), заполнить_все("текст_{}", счётчик_текстов).c_str());
    LLVMSetInitializer(глобальная, значение);
    LLVMSetGlobalConstant(глобальная, true);
    LLVMSetLinkage(глобальная, LLVMPrivateLinkage);
    LLVMSetUnnamedAddress(глобальная, LLVMGlobalUnnamedAddr);
    return глобальная;
}

Итог<LLVMValueRef> Кодогенератор::сгенерировать_текстовую_операцию(ast::БинарныйОператор оператор, LLVMValueRef,
                                                                   LLVMValueRef) {
    return std::unexpected(не_поддерживается("операция над текстом", ast::отладка(оператор)));
}

Итог<LLVMValueRef> Кодогенератор::сгенерировать_дробную_операцию(ast::БинарныйОператор оператор, LLVMValueRef левое,
                                                                 LLVMValueRef правое) {
    using О = ast::БинарныйОператор;
    auto операция = [&](LLVMOpcode код, const char* имя, std::string_view шаг) {
        return построитель.операция(код, левое, правое, имя, шаг);
    };
    // Ordered comparisons: anything compared with NaN is false, НеРавно included.
    auto сравнить = [&](LLVMRealPredicate п, const char* имя) {
        return построитель.сравнить_дробные(п, левое, правое, имя, "ошибка сравнения дробных чисел");
    };
    switch (оператор) {
        case О::Плюс: return операция(LLVMFAdd, "дробная_сумма", "ошибка сложения дробных чисел");
        case О::Минус: return операция(LLVMFSub, "дробная_разность", "ошибка вычитания дробных чисел");
        case О::Умножить: return операция(LLVMFMul, "дробное_произведение", "ошибка умножения дробных чисел");
        case О::Разделить: return операция(LLVMFDiv, "дробное_частное", "ошибка деления дробных чисел");
        case О::Остаток: return операция(LLVMFRem, "дробный_остаток", "ошибка вычисления остатка дробных чисел");
        case О::Равно: return сравнить(LLVMRealOEQ, "дробное_равно");
        case О::НеРавно: return сравнить(LLVMRealONE, "дробное_неравно");
        case О::Меньше: return сравнить(LLVMRealOLT, "дробное_меньше");
        case О::Больше: return сравнить(LLVMRealOGT, "дробное_больше");
        case О::МеньшеРавно: return сравнить(LLVMRealOLE, "дробное_меньше_равно");
        case О::БольшеРавно: return сравнить(LLVMRealOGE, "дробное_больше_равно");
        case О::И: case О::Или:
            return std::unexpected(ошибка(
                заполнить_все("оператор {} не применим к дробным числам (только к 'верно')", ast::отладка(оператор))));
        default:
            return std::unexpected(ошибка(
                заполнить_все("оператор {} не применим к дробным числам (только к целым)", ast::отладка(оператор))));
    }
}

bool Кодогенератор::является_текст_порождающим(const ast::Выражение& выражение) const {
    if (выражение.как<ast::выр::ИнтерполированныйТекст>()) return true;
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>()) {
        return полученные.функции_возвращающие_текст.содержит(в->имя);
    }
    return false;
}

Итог<void> Кодогенератор::освободить_если_временный_текст(const ast::Выражение& выражение, LLVMValueRef значение) {
    if (!является_текст_порождающим(выражение) || LLVMGetTypeKind(LLVMTypeOf(значение)) != LLVMPointerTypeKind) return {};
    auto free = функция_модуля("free");
    if (!free) return std::unexpected(free.error());
    LLVMValueRef а[] = {значение};
    auto и = построитель.вызвать(тип_функции(*free), *free, а, "", "ошибка освобождения временного текста");
    if (!и) return std::unexpected(и.error());
    return {};
}

}  // namespace лирна::codegen
