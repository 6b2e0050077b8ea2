// Scope frames: what a block end, a loop exit or a return releases.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Emits the code that frees the text a scope still owns, each free guarded by a run-time i1 flag.
// The frames form a stack with the innermost last: a block end releases the last one, a loop exit
// those above a given depth, a return every one, and the three share one routine that walks a
// frame's records. None of them pops a frame, so the generator's picture of the open scopes is the
// same after a release as before it. The flags come from here too, cleared once in the entry
// block.
Итог<LLVMValueRef> Кодогенератор::новый_флаг_владения(const std::string& имя) {
    LLVMTypeRef i1 = LLVMInt1TypeInContext(контекст);
    auto слот = alloca_в_начале_функции(i1, "флаг_владения_" + имя);
    if (!слот) return слот;
    // The 0 goes right after the slot, in the entry block: a frame whose block never ran reads it.
    LLVMBasicBlockRef было = построитель.текущий_блок();
    // Placing the builder before an instruction makes it take over that instruction's debug
    // location. The caller's is saved here and put back at the end, or the code that follows would
    // carry the wrong source line.
    LLVMMetadataRef место = LLVMGetCurrentDebugLocation2(построитель.сырой());
    LLVMValueRef после = LLVMGetNextInstruction(*слот);
    if (после) {
        LLVMPositionBuilderBefore(построитель.сырой(), после);
    } else {
        построитель.встать_в_конец(LLVMGetInstructionParent(*слот));
    }
    LLVMBuildStore(построитель.сырой(), LLVMConstInt(i1, 0, false), *слот);
    // The builder returns to the end of the block, not to an earlier point inside it, so callers
    // must be appending when they ask for a flag.
    построитель.встать_в_конец(было);
    LLVMSetCurrentDebugLocation2(построитель.сырой(), место);
    return слот;
}

Итог<void> Кодогенератор::отпустить_список_текстовых_переменных(const std::vector<ЗаписьТекста>& записи,
                                                                 LLVMValueRef пропустить) {
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: освобождение текста вне функции"));
    for (const auto& запись : записи) {
        // Slots are compared while generating, so the skipped variable gets no test and no free,
        // and its flag stays as it was.
        if (запись.слот == пропустить) continue;
        auto значение = построитель.загрузить(запись.тип, запись.слот, "текст_для_освобождения_" + запись.имя,
                                              заполнить_все("ошибка чтения текстовой переменной '{}' для освобождения",
                                                            запись.имя));
        if (!значение) return std::unexpected(значение.error());
        auto флаг = построитель.загрузить(LLVMInt1TypeInContext(контекст), запись.флаг,
                                          "флаг_владения_чтение_при_освобождении",
                                          заполнить_все("ошибка чтения флага владения при освобождении '{}'", запись.имя));
        if (!флаг) return std::unexpected(флаг.error());
        LLVMValueRef условие = *флаг;
        LLVMValueRef текст = *значение;
        // A result carries its success in field 0 and its text in field 1, and the text is freed
        // only if both bits are set: success 0 with flag 1 gives 0 and jumps past the free.
        if (запись.результат) {
            auto успешно = построитель.извлечь_значение(*значение, 0, "успешно_для_освобождения",
                                                        заполнить_все("ошибка чтения поля 'успешно' у '{}'", запись.имя));
            if (!успешно) return std::unexpected(успешно.error());
            auto оба = построитель.операция(LLVMAnd, *успешно, *флаг, "успешно_и_владеет",
                                            заполнить_все("ошибка объединения условий освобождения для '{}'", запись.имя));
            if (!оба) return std::unexpected(оба.error());
            условие = *оба;
            auto внутри = построитель.извлечь_значение(*значение, 1, "значение_результат_текста",
                                                       заполнить_все("ошибка чтения поля 'значение' у '{}'", запись.имя));
            if (!внутри) return std::unexpected(внутри.error());
            текст = *внутри;
        }
        LLVMBasicBlockRef освободить_блок = LLVMAppendBasicBlockInContext(
            контекст, текущая_функция, запись.результат ? "результат_текст_освободить" : "текст_фрейм_освободить");
        LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(
            контекст, текущая_функция, запись.результат ? "результат_текст_продолжить" : "текст_фрейм_продолжить");
        if (auto и = построитель.перейти_если(условие, освободить_блок, дальше,
                                              заполнить_все("ошибка условного перехода при освобождении '{}'", запись.имя));
            !и) {
            return и;
        }
        построитель.встать_в_конец(освободить_блок);
        if (auto и = освободить(текст, "", заполнить_все("ошибка освобождения текстовой переменной '{}'", запись.имя)); !и) {
            return и;
        }
        // A loop body's frame is released on every pass: what is freed is owned no more.
        if (auto и = построитель.сохранить(LLVMConstInt(LLVMInt1TypeInContext(контекст), 0, false), запись.флаг,
                                           "ошибка сброса флага владения");
            !и) {
            return и;
        }
        if (auto и = построитель.перейти(дальше, заполнить_все("ошибка перехода после освобождения '{}'", запись.имя)); !и) {
            return и;
        }
        // The next record's test is emitted here; after the last record the caller goes on from
        // this block.
        построитель.встать_в_конец(дальше);
    }
    return {};
}

// Structure and contract variables enter their frames with structures; until then those frames
// stay empty.
Итог<void> Кодогенератор::освободить_текущий_фрейм() {
    if (фреймы_текстов.empty()) return {};
    return отпустить_список_текстовых_переменных(фреймы_текстов.back(), nullptr);
}

Итог<void> Кодогенератор::освободить_фреймы_цикла(std::size_t глубина) {
    // глубина is the number of frames that stay: with 5 open and глубина 3, indexes 4 and 3 are
    // released, innermost first. Counting i one above the index keeps the unsigned counter from
    // wrapping at 0.
    for (std::size_t i = фреймы_текстов.size(); i > глубина; --i) {
        if (auto и = отпустить_список_текстовых_переменных(фреймы_текстов[i - 1], nullptr); !и) return и;
    }
    return {};
}

// The variable to skip may lie in an outer frame, so пропустить goes to each of them.
Итог<void> Кодогенератор::освободить_при_возврате(LLVMValueRef пропустить) {
    for (std::size_t i = фреймы_текстов.size(); i > 0; --i) {
        if (auto и = отпустить_список_текстовых_переменных(фреймы_текстов[i - 1], пропустить); !и) return и;
    }
    return {};
}

}  // namespace лирна::codegen
