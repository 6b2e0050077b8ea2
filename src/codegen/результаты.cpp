// Result records {i1 успешно, T значение, ptr сообщение} and the shape of built-ins that may fail.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Chains three insertvalue steps, each taking the record returned by the one before, so the record
// exists as a value and touches no memory. The type of значение has to match тип, since field 1
// was laid out from тип. Any failed step returns its error at once and no partial record gets out.
Итог<LLVMValueRef> Кодогенератор::построить_результат_успех(LLVMTypeRef тип, LLVMValueRef значение) {
    constexpr std::string_view шаг = "ошибка построения успех(...)";
    // Starting from undef is sound only because all three fields are filled below. A field added
    // to the record must be inserted here and in построить_результат_ошибка, or it would hold an
    // unspecified value.
    LLVMValueRef запись = LLVMGetUndef(тип_результата_llvm(тип));
    auto а = построитель.вставить_значение(запись, LLVMConstInt(LLVMInt1TypeInContext(контекст), 1, false), 0, "успешно", шаг);
    if (!а) return а;
    auto б = построитель.вставить_значение(*а, значение, 1, "значение", шаг);
    if (!б) return б;
    // Success carries a null message, so the message field may be read as text only after the flag
    // has been found to be 0.
    return построитель.вставить_значение(*б, LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)), 2, "сообщение", шаг);
}

// Non-pointer types get LLVM's all-zero constant, for example 0 for i64. Pointers get the address
// of one shared global instead of null, so code that reads the text of a failed result does not
// dereference null.
LLVMValueRef Кодогенератор::нулевое_значение(LLVMTypeRef тип) {
    if (LLVMGetTypeKind(тип) != LLVMPointerTypeKind) return LLVMConstNull(тип);
    // A text nobody frees: what a failed result or an absent optional holds reads as "".
    LLVMValueRef пустой = LLVMGetNamedGlobal(модуль, "пустой_текст_значения");
    if (!пустой) {
        // The final false asks LLVM to append the terminating zero, so strlen and similar readers
        // stop inside the global.
        LLVMValueRef ноль = LLVMConstStringInContext2(контекст, "", 0, false);
        пустой = LLVMAddGlobal(модуль, LLVMTypeOf(ноль), "пустой_текст_значения");
        LLVMSetInitializer(пустой, ноль);
        LLVMSetGlobalConstant(пустой, true);
        LLVMSetLinkage(пустой, LLVMPrivateLinkage);
    }
    // The global is looked up by name first, so a module holds one copy however many records refer
    // to it.
    return пустой;
}

// Mirrors the success builder with flag 0. тип is the type of the value that would have been
// returned, needed because the record has room for it even on failure. The message pointer is
// stored as given, without a copy, so it must stay valid for as long as the record is used.
Итог<LLVMValueRef> Кодогенератор::построить_результат_ошибка(LLVMTypeRef тип, LLVMValueRef сообщение) {
    constexpr std::string_view шаг = "ошибка построения ошибка(...)";
    LLVMValueRef запись = LLVMGetUndef(тип_результата_llvm(тип));
    auto а = построитель.вставить_значение(запись, LLVMConstInt(LLVMInt1TypeInContext(контекст), 0, false), 0, "успешно", шаг);
    if (!а) return а;
    auto б = построитель.вставить_значение(*а, нулевое_значение(тип), 1, "значение", шаг);
    if (!б) return б;
    return построитель.вставить_значение(*б, сообщение, 2, "сообщение", шаг);
}

// First half of a pair with закончить_результат. It reserves a stack slot for the record and
// appends the success, error and end blocks, but emits no branch and does not choose a block for
// the builder: the caller branches into them and generates the success path itself.
Итог<Кодогенератор::ВетвиРезультата> Кодогенератор::начать_результат(LLVMTypeRef тип_значения,
                                                                   const std::string& имя_слота,
                                                                   const std::string& префикс) {
    if (!текущая_функция) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: '{}' вызван вне тела функции", префикс)));
    }
    // The slot is requested at the start of the function because an alloca executed inside a loop
    // would take new stack space on every pass.
    auto слот = alloca_в_начале_функции(тип_результата_llvm(тип_значения), имя_слота);
    if (!слот) return std::unexpected(слот.error());
    return ВетвиРезультата{
        *слот, LLVMAppendBasicBlockInContext(контекст, текущая_функция, (префикс + "_успех").c_str()),
        LLVMAppendBasicBlockInContext(контекст, текущая_функция, (префикс + "_ошибка").c_str()),
        LLVMAppendBasicBlockInContext(контекст, текущая_функция, (префикс + "_конец").c_str())};
}

// Call this while the builder stands at the end of the success path, where значение is available.
// It stores the success record and jumps to the end block, fills the error block, then reads the
// slot in the end block. On return the builder stays in the end block, so code generated next runs
// after either outcome.
Итог<LLVMValueRef> Кодогенератор::закончить_результат(const ВетвиРезультата& в, LLVMTypeRef тип_значения,
                                                      LLVMValueRef значение, const char* сообщение,
                                                      const std::string& имя,
                                                      const std::function<Итог<void>()>& перед_ошибкой) {
    // Takes the builder's Итог directly, so a failure to build the record is passed on before any
    // store or jump is emitted.
    auto завершить_ветку = [&](Итог<LLVMValueRef> итог) -> Итог<void> {
        if (!итог) return std::unexpected(итог.error());
        if (auto и = построитель.сохранить(*итог, в.слот, "ошибка сохранения результата"); !и) return и;
        return построитель.перейти(в.конец, "ошибка перехода");
    };
    if (auto и = завершить_ветку(построить_результат_успех(тип_значения, значение)); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(в.ошибка);
    if (auto и = записать_ошибку_результата(в, тип_значения, сообщение, перед_ошибкой); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(в.конец);
    // Every path into the end block has stored a full record in the slot first, which is why a
    // single load is enough and no phi node is needed.
    return построитель.загрузить(тип_результата_llvm(тип_значения), в.слот, имя + "_итог",
                                 заполнить_все("ошибка чтения итогового результата '{}'", имя));
}

// Fills the current block with a failure and closes it with a jump to the end block. The caller
// must move the builder elsewhere before generating more code, because nothing may follow a
// terminator.
Итог<void> Кодогенератор::записать_ошибку_результата(const ВетвиРезультата& в, LLVMTypeRef тип_значения,
                                                     const char* сообщение,
                                                     const std::function<Итог<void>()>& перед_ошибкой) {
    // The callback emits cleanup that belongs to the failure path alone. It runs first, while the
    // block is still open; an empty callback is skipped.
    if (перед_ошибкой) {
        if (auto и = перед_ошибкой(); !и) return и;
    }
    auto текст = сгенерировать_текстовый_литерал(сообщение);
    if (!текст) return std::unexpected(текст.error());
    auto запись = построить_результат_ошибка(тип_значения, *текст);
    if (!запись) return std::unexpected(запись.error());
    if (auto и = построитель.сохранить(*запись, в.слот, "ошибка сохранения результата"); !и) return и;
    return построитель.перейти(в.конец, "ошибка перехода");
}

// Emits an early failure check for use between начать_результат and закончить_результат. A true
// условие means failure. It can be used repeatedly: two checks give two separate failing blocks,
// each storing its own message in the same slot and jumping to the same end block, beside the
// general error block.
Итог<void> Кодогенератор::ошибка_результата_если(const ВетвиРезультата& в, LLVMTypeRef тип_значения,
                                                 LLVMValueRef условие, const char* сообщение, const std::string& имя,
                                                 const std::function<Итог<void>()>& перед_ошибкой) {
    LLVMBasicBlockRef провал = LLVMAppendBasicBlockInContext(контекст, текущая_функция, (имя + "_провал").c_str());
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, (имя + "_дальше").c_str());
    if (auto и = построитель.перейти_если(условие, провал, дальше, заполнить_все("ошибка ветвления '{}'", имя)); !и) {
        return и;
    }
    построитель.встать_в_конец(провал);
    if (auto и = записать_ошибку_результата(в, тип_значения, сообщение, перед_ошибкой); !и) return и;
    // Generation resumes on the passing side, so the caller can continue as if the check were
    // straight-line code.
    построитель.встать_в_конец(дальше);
    return {};
}

// Each block starts with an 8-byte link to the previous block, followed by the text and its
// terminating zero. For a text of 3 bytes the block takes 3 + 9 = 12: link at 0 to 7, text at 8 to
// 10, zero at 11.
Итог<LLVMValueRef> Кодогенератор::сохранить_сообщение(LLVMValueRef текст) {
    // A message outlives the call that made it (the caller frees its temporaries): it is copied into
    // a block chained from a global, reachable until the program ends.
    LLVMTypeRef i8 = LLVMInt8TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    // The list head is created on first use in the module and starts as null, which marks the end
    // of the chain. Internal linkage gives each module its own list.
    LLVMValueRef голова = LLVMGetNamedGlobal(модуль, "lirna_сообщения_ошибок");
    if (!голова) {
        голова = LLVMAddGlobal(модуль, у, "lirna_сообщения_ошибок");
        LLVMSetInitializer(голова, LLVMConstNull(у));
        LLVMSetLinkage(голова, LLVMInternalLinkage);
    }
    constexpr std::string_view шаг = "ошибка сохранения сообщения об ошибке";
    LLVMValueRef а[] = {текст};
    auto длина = вызвать_c("strlen", а, "длина_сообщения", шаг);
    if (!длина) return длина;
    auto размер = построитель.операция(LLVMAdd, *длина, LLVMConstInt(i64, 9, false), "размер_блока_сообщения", шаг);
    if (!размер) return размер;
    auto блок = выделить(*размер, "блок_сообщения", шаг);
    if (!блок) return блок;
    // The old head must be read and stored in the new block before the head is overwritten;
    // otherwise all earlier blocks would become unreachable.
    auto прежний = построитель.загрузить(у, голова, "прежний_блок_сообщения", шаг);
    if (!прежний) return прежний;
    if (auto и = построитель.сохранить(*прежний, *блок, шаг); !и) return std::unexpected(и.error());
    if (auto и = построитель.сохранить(*блок, голова, шаг); !и) return std::unexpected(и.error());
    // The result points 8 bytes into the block, past the link. It is not the address the
    // allocation returned, so it must not be handed to a freeing routine.
    LLVMValueRef сдвиг[] = {LLVMConstInt(i64, 8, false)};
    auto копия = построитель.адрес_элемента(i8, *блок, сдвиг, "сообщение_копия", шаг);
    if (!копия) return копия;
    // One byte more than strlen reports, so that memcpy brings the terminator along.
    auto с_нулём = построитель.операция(LLVMAdd, *длина, LLVMConstInt(i64, 1, false), "длина_сообщения_с_нулём", шаг);
    if (!с_нулём) return с_нулём;
    LLVMValueRef к[] = {*копия, текст, *с_нулём};
    if (auto и = вызвать_c("memcpy", к, "memcpy_сообщение", шаг); !и) return и;
    return копия;
}

Итог<LLVMValueRef> Кодогенератор::сгенерировать_успех(const ast::выр::Успех& успех) {
    auto значение = сгенерировать_выражение(*успех.значение);
    if (!значение) return значение;
    значение = значение_массива(*значение, nullptr);
    if (!значение) return значение;
    // The record type is taken from the value after значение_массива has had its say, so field 1
    // always matches what is inserted.
    return построить_результат_успех(LLVMTypeOf(*значение), *значение);
}

Итог<LLVMValueRef> Кодогенератор::сгенерировать_ошибку(const ast::выр::Ошибка& неудача) {
    // An error expression carries only a message, so the type of the missing value has to come
    // from the enclosing function.
    if (!тип_значения_результата) {
        return std::unexpected(ошибка(
            "ошибка(...) использована вне функции, объявленной как результат из типа — непонятно, каким должен быть "
            "тип успешного значения"));
    }
    auto текст = сообщение_ошибки(неудача);
    if (!текст) return текст;
    return построить_результат_ошибка(*тип_значения_результата, *текст);
}

Итог<LLVMValueRef> Кодогенератор::сообщение_ошибки(const ast::выр::Ошибка& неудача) {
    auto сообщение = сгенерировать_выражение(*неудача.значение);
    if (!сообщение) return сообщение;
    LLVMValueRef текст = *сообщение;
    // A literal's text is used directly. Any other text may be a temporary, so it is copied into
    // the chained list first and released only afterwards; the reverse order would copy from freed
    // memory.
    if (!неудача.значение->как<ast::выр::ТекстЛит>()) {
        auto копия = сохранить_сообщение(*сообщение);
        if (!копия) return копия;
        текст = *копия;
        if (auto и = освободить_если_временный_текст(*неудача.значение, *сообщение); !и) return std::unexpected(и.error());
    }
    return текст;
}

// The flag, the message and, for a failure, a zeroed value, around a value already in place.
Итог<void> Кодогенератор::записать_поля_результата(LLVMValueRef слот, LLVMTypeRef тип, bool успешно,
                                                   LLVMValueRef сообщение) {
    constexpr std::string_view шаг = "ошибка записи результата";
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    // Here тип is the whole record type, unlike in the builders above, which take the value type.
    // The first index, 0, steps through the slot pointer and the second picks the field.
    auto поле = [&](unsigned номер) {
        LLVMValueRef индексы[] = {LLVMConstInt(i32, 0, false), LLVMConstInt(i32, номер, false)};
        return построитель.адрес_элемента(тип, слот, индексы, "поле_результата", шаг);
    };
    auto флаг = поле(0);
    if (!флаг) return std::unexpected(флаг.error());
    if (auto и = построитель.сохранить(LLVMConstInt(LLVMInt1TypeInContext(контекст), успешно, false), *флаг, шаг); !и) {
        return и;
    }
    if (!успешно) {
        // A failed result's value reads as zeros.
        auto значение = поле(1);
        if (!значение) return std::unexpected(значение.error());
        if (auto и = построитель.обнулить(*значение, LLVMStructGetTypeAtIndex(тип, 1), шаг); !и) return и;
    }
    auto текст = поле(2);
    if (!текст) return std::unexpected(текст.error());
    return построитель.сохранить(сообщение ? сообщение : LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)), *текст, шаг);
}

// Evaluates the operand once and branches on its flag. The failing branch releases what the
// function holds and returns early with a failure of the function's own result type; the other
// branch goes on with the unwrapped value.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_проброс(const ast::выр::Проброс& проброс) {
    auto операнд = сгенерировать_выражение(*проброс.значение);
    if (!операнд) return операнд;
    if (LLVMGetTypeKind(LLVMTypeOf(*операнд)) != LLVMStructTypeKind) {
        return std::unexpected(ошибка("внутренняя ошибка: '?' применён не к результату"));
    }
    auto успешно = построитель.извлечь_значение(*операнд, 0, "успешно", "ошибка чтения флага успеха");
    if (!успешно) return успешно;
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: '?' сгенерирован вне тела функции"));
    LLVMBasicBlockRef неудача = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "проброс_ошибка");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "проброс_продолжение");
    if (auto и = построитель.перейти_если(*успешно, дальше, неудача, "ошибка генерации условного перехода '?'"); !и) {
        return std::unexpected(и.error());
    }
    построитель.встать_в_конец(неудача);
    // Only the message crosses over. The operand may be a result of i64 while the function returns
    // a result of a pointer type, so the record is rebuilt below instead of being returned as it
    // is.
    auto сообщение = построитель.извлечь_значение(*операнд, 2, "сообщение", "ошибка чтения сообщения об ошибке");
    if (!сообщение) return сообщение;
    if (!тип_значения_результата) {
        return std::unexpected(ошибка(
            "внутренняя ошибка: '?' использован в функции без результат из типа — должно быть отловлено семантическим "
            "анализом раньше"));
    }
    if (auto и = отпустить_временные(МеткаВременных{0, 0, 0}, false); !и) return std::unexpected(и.error());
    // The list is walked but not emptied, because the continuing branch still holds these texts.
    for (LLVMValueRef т : удерживаемые_тексты) {
        if (auto и = освободить(т, "", "ошибка освобождения текста при '?'"); !и) return std::unexpected(и.error());
    }
    auto своя = построить_результат_ошибка(*тип_значения_результата, *сообщение);
    if (!своя) return своя;
    if (auto и = освободить_при_возврате(nullptr); !и) return std::unexpected(и.error());
    if (auto и = *своя ? построитель.вернуть(*своя, "ошибка генерации досрочного возврата при '?'")
                       : построитель.вернуть_пусто("ошибка генерации досрочного возврата при '?'");
        !и) {
        return std::unexpected(и.error());
    }
    // The value is extracted and registered for later release only here, after the failing branch
    // is complete. That branch therefore emits no release for a value that a failed operand does
    // not have.
    построитель.встать_в_конец(дальше);
    auto значение = построитель.извлечь_значение(*операнд, 1, "значение", "ошибка чтения успешного значения при '?'");
    if (!значение) return значение;
    // A call's result brought its object's reference with it: the value is owned.
    if (LLVMGetTypeKind(LLVMTypeOf(*значение)) == LLVMPointerTypeKind &&
        (проброс.значение->как<ast::выр::ВызовФункции>() || проброс.значение->как<ast::выр::ВызовМетода>())) {
        if (auto с = структура_результата_вызова(*проброс.значение)) временные_структуры.emplace_back(*значение, *с);
    }
    // So did one whose value the walk keeps: whoever takes the value holds its own, the statement drops the call's.
    if (const РешённыйТип* т = решённый_тип_выражения(*проброс.значение);
        т && по_обходу(*т) && значение_своё(*проброс.значение, *т)) {
        // The whole record is registered, not just the extracted value, because т is the type of
        // the operand expression.
        временные_владения.emplace_back(*операнд, *т);
    }
    return значение;
}

// Gives a name only when the call's return type is a result, and then looks at the type inside it.
// Other calls, and calls with no known return type, yield nullopt, so the caller registers
// nothing.
std::optional<std::string> Кодогенератор::структура_результата_вызова(const ast::Выражение& вызов) const {
    const ast::Тип* возврат = возврат_вызова(вызов);
    const auto* рез = возврат ? возврат->как<ast::тип::Результат>() : nullptr;
    if (!рез) return std::nullopt;
    return структура_типа(*рез->внутренний);
}

// Builds a two-field record of flag and value. With an i64 type, a present 5 becomes {1, 5} and an
// absent value {0, 0}; an absent pointer holds the address of the shared empty text.
Итог<LLVMValueRef> Кодогенератор::построить_опциональное(LLVMTypeRef тип, const ast::Выражение& значение,
                                                         const std::string& имя) {
    const bool нет = значение.как<ast::выр::НеуказаноЛит>() != nullptr;
    LLVMValueRef внутри = нулевое_значение(тип);
    if (!нет) {
        // Only a present value generates code, converted for a slot of type тип so that it fits
        // field 1.
        auto v = значение_для_слота(значение, тип);
        if (!v) return v;
        внутри = *v;
    }
    const std::string шаг = заполнить_все("ошибка построения опционального значения '{}'", имя);
    auto а = построитель.вставить_значение(LLVMGetUndef(тип_опционального_llvm(тип)),
                                           LLVMConstInt(LLVMInt1TypeInContext(контекст), нет ? 0 : 1, false), 0, "опц_есть",
                                           шаг);
    if (!а) return а;
    return построитель.вставить_значение(*а, внутри, 1, "опц_значение", шаг);
}

}  // namespace лирна::codegen
