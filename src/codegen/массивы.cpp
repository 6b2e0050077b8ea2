// Fixed arrays as values: the calling convention of the program's own functions, and the place of
// any array value, so that it is always copied from its address and never as one LLVM value.
#include <unordered_set>

#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Multiplies the lengths of nested array levels: [3 x [4 x i64]] gives 12. A type that is not an
// array counts as one element, and a zero length at some level makes the whole product 0, so loops
// driven by this count do nothing.
std::uint64_t элементов_в(LLVMTypeRef тип) {
    std::uint64_t всего = 1;
    while (LLVMGetTypeKind(тип) == LLVMArrayTypeKind) {
        всего *= LLVMGetArrayLength2(тип);
        тип = LLVMGetElementType(тип);
    }
    return всего;
}

// The returned reference points into the argument or is the argument itself, so it must not
// outlive the type passed in. A type with no array level comes back unchanged.
const РешённыйТип& внутренний_элемент(const РешённыйТип& тип) {
    const РешённыйТип* т = &тип;
    while (const auto* м = т->как<semantic::решённый::Массив>()) т = &*м->элемент;
    return *т;
}

// Names the structure only when at least one array level was peeled off. The address comparison
// tells a structure inside an array from a bare structure, for which the answer is empty.
std::optional<std::string> структура_в(const РешённыйТип& тип) {
    const РешённыйТип* т = &внутренний_элемент(тип);
    const auto* с = т != &тип ? т->как<semantic::решённый::Структура>() : nullptr;
    if (!с) return std::nullopt;
    return с->имя;
}

namespace {

// LLVM's instruction selection splits an array passed by value into one operand per element.
constexpr std::uint64_t ПРЕДЕЛ_МАССИВА_ДЛЯ_C = 65535;

}  // namespace

// Builds one signature under either of two conventions. With для_c arrays stay whole values;
// otherwise each becomes an address and an array result turns into a last pointer parameter.
// Taking [3 x i64] and returning [2 x i64] is [2 x i64]([3 x i64]) for C and void(ptr, ptr)
// inside. Parameters already in the list stay in front.
Итог<LLVMTypeRef> Кодогенератор::тип_функции_программы(std::vector<LLVMTypeRef> параметры,
                                                       std::span<const ast::Параметр> записанные,
                                                       const std::optional<ast::Тип>& возврат, bool для_c,
                                                       std::string_view имя) {
    // The limit counts the elements of every level together, so 300 rows of 300 make 90000 and are
    // refused although each row is short. The program's own functions pass an address and have no
    // such limit.
    auto проверить = [&](LLVMTypeRef тип) -> Итог<void> {
        if (!для_c || элементов_в(тип) <= ПРЕДЕЛ_МАССИВА_ДЛЯ_C) return {};
        return std::unexpected(ошибка(заполнить_все(
            "функция '{}' видна из C, и массив из {} элементов в её сигнатуре передаётся значением — так можно передать "
            "не больше 65535 элементов: передай такой массив через структуру или список",
            имя, элементов_в(тип))));
    };
    // C has no frame that would free a result's texts, nor one that would hold its structures.
    auto результат_с_массивом_допустим = [&](const ast::Тип& тип) -> Итог<void> {
        // The two refusals look inside the result wrapper only. A plain array of texts or
        // structures passes this check and is subject just to the element limit.
        const auto* р = тип.как<ast::тип::Результат>();
        if (р && тексты_в(*р->внутренний)) {
            return std::unexpected(не_поддерживается("результат из массива текстов", ast::отладка(тип)));
        }
        if (р && структура_элементов(*р->внутренний)) {
            return std::unexpected(не_поддерживается("результат из массива структур", ast::отладка(тип)));
        }
        return {};
    };
    for (const auto& п : записанные) {
        auto т = тип_в_llvm(п.тип);
        if (!т) return т;
        // A program's own function only borrows it: its caller keeps what it owns.
        if (для_c) {
            if (auto и = результат_с_массивом_допустим(п.тип); !и) return std::unexpected(и.error());
        }
        if (LLVMGetTypeKind(*т) == LLVMArrayTypeKind) {
            // The check needs the array type itself, so it has to come before the type is replaced
            // by a pointer, from which no element count can be read.
            if (auto и = проверить(*т); !и) return std::unexpected(и.error());
            // The callee owns the copy its caller made.
            if (!для_c) *т = LLVMPointerTypeInContext(контекст, 0);
        }
        // Too large for C to pass whole; the program's own functions take it by address (крупные_значения.cpp).
        if (для_c && велико_целиком(*т)) {
            return std::unexpected(не_поддерживается("параметр-результат с массивом больше 65535 элементов у функции, видной из C",
                                                     ast::отладка(п.тип)));
        }
        параметры.push_back(*т);
    }
    LLVMTypeRef результат = LLVMVoidTypeInContext(контекст);
    if (возврат) {
        auto т = тип_в_llvm(*возврат);
        if (!т) return т;
        // A result leaves with what it owns, held by the ownership walk; C has nothing to free it.
        if (для_c) {
            if (auto и = результат_с_массивом_допустим(*возврат); !и) return std::unexpected(и.error());
        }
        результат = *т;
        if (LLVMGetTypeKind(*т) == LLVMArrayTypeKind) {
            if (auto и = проверить(*т); !и) return std::unexpected(и.error());
            // The caller's result slot comes last.
            if (!для_c) {
                // The array set as the result above is replaced by void here, since the callee
                // writes its elements straight into the caller's slot. The extra last parameter is
                // what вызвать_с_массивами looks for when it decides to supply that slot.
                результат = LLVMVoidTypeInContext(контекст);
                параметры.push_back(LLVMPointerTypeInContext(контекст, 0));
            }
        } else if (для_c && велико_целиком(*т)) {
            // Too large for C to take whole; the program's own functions leave it in the caller's slot.
            return std::unexpected(
                не_поддерживается("результат с массивом больше 65535 элементов у функции, видной из C", ast::отладка(*возврат)));
        }
    }
    return LLVMFunctionType(результат, параметры.data(), static_cast<unsigned>(параметры.size()), false);
}

// Emits a call and hides where an array result travels. When the callee writes through a pointer,
// the caller gets the slot's address back in place of the void call; in the other cases the call's
// own value is returned.
Итог<LLVMValueRef> Кодогенератор::вызвать_с_массивами(LLVMTypeRef тип, LLVMValueRef функция,
                                                     std::vector<LLVMValueRef> значения, const ast::Тип* возврат,
                                                     const std::string& имя, const std::string& шаг) {
    LLVMValueRef слот = nullptr;
    // All the conditions are needed to recognise the slot convention: a declared array result, an
    // LLVM type that returns nothing, and exactly one parameter more than the arguments given.
    // With one argument and two parameters a slot is added; a function returning its array by
    // value has no spare parameter and is called as it stands.
    if (возврат && возврат->как<ast::тип::Массив>() && !возвращает_значение(тип) &&
        LLVMCountParamTypes(тип) == значения.size() + 1) {
        auto массив = тип_в_llvm(*возврат);
        if (!массив) return std::unexpected(массив.error());
        auto с = alloca_в_начале_функции(*массив, "результат_массив");
        if (!с) return с;
        слот = как_адрес_массива(*с, *массив);
        // The slot is marked as a fresh result, with a note of whether it holds texts.
        // аргумент_массив looks for this mark to decide whether the statement has to take over
        // what the slot owns.
        свежие_массивы[слот] = тексты_в(*возврат);
        // The name с here is the structure's name and hides the slot above for this statement.
        // записать_массив_структур uses the entry to take over the references of a fresh result
        // without holding them a second time.
        if (auto с = структура_элементов(*возврат)) структуры_свежих[слот] = *с;
        значения.push_back(слот);
    }
    auto итог = построитель.вызвать(тип, функция, значения, имя, шаг);
    if (!итог || !слот) return итог;
    return слот;
}

// Prepares an array argument in the form the parameter asks for: a loaded value, or the address of
// storage that is not the caller's variable. For addresses there are three routes: a call's result
// is passed where it lies, a literal with owned parts is built in a held slot, and other
// expressions are copied first so that the callee's writes cannot reach the original.
Итог<LLVMValueRef> Кодогенератор::аргумент_массив(const ast::Выражение& аргумент, LLVMTypeRef массив,
                                                  LLVMTypeRef параметр, bool тексты,
                                                  const std::optional<std::string>& структура) {
    // An array type in the parameter means the by-value signature. The load itself makes the copy,
    // so no slot of its own is needed.
    if (LLVMGetTypeKind(параметр) == LLVMArrayTypeKind) {
        auto место = адрес_массива(аргумент, массив);
        if (!место) return std::unexpected(место.error());
        return построитель.загрузить(массив, место->адрес, "аргумент_массив", "ошибка чтения массива-аргумента");
    }
    // The callee only borrows an array the ownership walk keeps: what a call's slot or a literal
    // owns is the statement's, dropped after the call.
    const РешённыйТип* владение = решённый_тип_выражения(аргумент);
    if (владение && !по_обходу(*владение)) владение = nullptr;
    // A fresh result slot is nobody else's: the callee may own it as it is.
    if (аргумент.как<ast::выр::ВызовФункции>() || аргумент.как<ast::выр::ВызовМетода>()) {
        auto значение = сгенерировать_выражение(аргумент);
        if (!значение) return значение;
        auto место = разместить_массив(*значение, массив);
        if (!место) return std::unexpected(место.error());
        // Ownership passes to the statement only for a slot registered as fresh. An address
        // without that mark is not put on the list of things to drop, since this place cannot tell
        // who owns its contents.
        if (владение && свежие_массивы.contains(место->адрес)) временные_владения.emplace_back(место->адрес, *владение);
        return место->адрес;
    }
    if (владение && аргумент.как<ast::выр::МассивЛит>()) {
        // A plain alloca would not do here: its contents start undefined, and a cleanup on an
        // early exit may run over elements that have not been written yet.
        auto копия = слот_с_нулём(массив, "копия_литерала_аргумента");
        if (!копия) return копия;
        // Held before it is written: a «?» failing in a later element drops those already there.
        временные_владения.emplace_back(*копия, *владение);
        if (auto и = записать_владеющее(*копия, *владение, аргумент); !и) return std::unexpected(и.error());
        return копия;
    }
    auto копия = alloca_в_начале_функции(массив, "копия_массива_аргумента");
    if (!копия) return копия;
    // Structures are held records and need their references taken, so they go by their own route.
    // The false says that the fresh copy has no earlier contents to release; releasing them would
    // act on uninitialised memory.
    auto записано = структура ? записать_массив_структур(*копия, массив, *структура, аргумент, false)
                              : записать_массив(*копия, массив, аргумент, тексты);
    if (!записано) return std::unexpected(записано.error());
    return копия;
}

// Turns an array value into a place with an address. It accepts either the address of a known
// array, which it reuses, or a whole LLVM array, which it spills into a temporary. Length and
// element type describe the outer level only: [3 x [4 x i64]] gives length 3 and element [4 x
// i64].
Итог<Кодогенератор::МестоМассива> Кодогенератор::разместить_массив(LLVMValueRef значение, LLVMTypeRef тип) {
    auto место = [&](LLVMValueRef адрес, LLVMTypeRef т) {
        return МестоМассива{адрес, LLVMGetElementType(т), static_cast<std::uint32_t>(LLVMGetArrayLength2(т)), std::nullopt};
    };
    // This lookup has to precede the type check below: a known array is represented by a pointer,
    // which that check would reject. The registered type wins over the one the caller passed.
    if (auto где = адреса_массивов.find(значение); где != адреса_массивов.end()) return место(значение, где->second);
    if (LLVMGetTypeKind(LLVMTypeOf(значение)) != LLVMArrayTypeKind) {
        return std::unexpected(ошибка("внутренняя ошибка: на месте массива оказалось значение другого типа"));
    }
    // The slot takes the value's own type, so the store fits it whatever тип the caller gave. That
    // type affects only how the place is described afterwards.
    auto слот = alloca_в_начале_функции(LLVMTypeOf(значение), "временный_массив");
    if (!слот) return std::unexpected(слот.error());
    if (auto и = построитель.сохранить(значение, *слот, "ошибка сохранения временного массива"); !и) {
        return std::unexpected(и.error());
    }
    return место(*слот, тип ? тип : LLVMTypeOf(значение));
}

// Names, index expressions and fields already have storage and yield it without a copy, so the
// result may alias a live variable. A caller about to overwrite that variable must copy first.
// Other expressions are evaluated and given a place.
Итог<Кодогенератор::МестоМассива> Кодогенератор::адрес_массива(const ast::Выражение& выражение, LLVMTypeRef тип) {
    if (выражение.как<ast::выр::Идентификатор>() || выражение.как<ast::выр::ДоступПоИндексу>() ||
        выражение.как<ast::выр::ДоступКПолю>()) {
        return получить_массив_из_выражения(выражение);
    }
    auto значение = сгенерировать_выражение(выражение);
    if (!значение) return std::unexpected(значение.error());
    return разместить_массив(*значение, тип);
}

// The reverse of разместить_массив: a known array address is loaded as one value, and anything
// else passes through untouched. A caller can therefore apply it without first asking whether the
// value is an array.
Итог<LLVMValueRef> Кодогенератор::значение_массива(LLVMValueRef значение, LLVMTypeRef тип) {
    auto где = адреса_массивов.find(значение);
    if (где == адреса_массивов.end()) return значение;
    return построитель.загрузить(тип ? тип : где->second, значение, "значение_массива", "ошибка чтения массива");
}

Итог<void> Кодогенератор::сохранить_возможно_массив(LLVMValueRef значение, LLVMValueRef адрес, LLVMTypeRef тип,
                                                    std::string_view шаг) {
    // Both halves matter: the destination type must be an array and the value must be a known
    // address. An array held as an LLVM value falls through to the ordinary store, as do scalars.
    if (LLVMGetTypeKind(тип) == LLVMArrayTypeKind && адреса_массивов.contains(значение)) {
        // The arguments are destination, source and size in bytes. memmove allows the two to
        // overlap, so storing an array over itself is harmless. The bytes alone are copied: texts
        // or structures inside are then shared by both places until the caller copies or holds
        // them.
        LLVMValueRef к[] = {адрес, значение, LLVMSizeOf(тип)};
        if (auto и = вызвать_c("memmove", к, "", шаг); !и) return std::unexpected(и.error());
        return {};
    }
    return построитель.сохранить(значение, адрес, шаг);
}

// The C-visible entry of a function that takes or returns arrays through addresses: the signature
// the C side expects, the program's own convention inside.
Итог<LLVMValueRef> Кодогенератор::обёртка_для_c(LLVMValueRef функция, const std::string& имя) {
    // The symbol serves as the cache key: a second request for the same function finds the first
    // wrapper. Without the lookup LLVM would silently rename the new function and the module would
    // collect duplicates.
    const std::string символ = заполнить_все("lirna_для_c__{}", имя);
    if (LLVMValueRef есть = LLVMGetNamedFunction(модуль, символ.c_str())) return есть;
    const auto где_параметры = параметры_функций.find(имя);
    if (где_параметры == параметры_функций.end()) return функция;
    std::vector<ast::Параметр> параметры;
    // Only the types matter to the signature, so the rebuilt parameters carry nothing else.
    for (const auto& т : где_параметры->second) параметры.push_back(ast::Параметр{.тип = т});
    std::optional<ast::Тип> возврат;
    if (auto где = возвраты_функций.find(имя); где != возвраты_функций.end()) возврат = где->second;
    auto свой = тип_функции_программы({}, параметры, возврат, false, имя);
    if (!свой) return std::unexpected(свой.error());
    // LLVM keeps one object per distinct type in a context, so comparing pointers compares whole
    // signatures. This test must come before the C signature is built: a function that does not
    // use the internal convention would otherwise be wrapped, or refused for its size, without
    // need.
    if (*свой != тип_функции(функция)) return функция;  // a C signature already
    auto внешний = тип_функции_программы({}, параметры, возврат, true, имя);
    if (!внешний) return std::unexpected(внешний.error());
    if (*внешний == *свой) return функция;  // no array in its signature
    LLVMValueRef обёртка = LLVMAddFunction(модуль, символ.c_str(), *внешний);
    // Internal linkage keeps the wrapper's symbol from being exported or clashing with one in
    // another module. It is reached through the value returned here.
    LLVMSetLinkage(обёртка, LLVMInternalLinkage);
    // Code generation moves to the wrapper before any slot is requested, because the slots below
    // are placed at the start of the current function and belong in the wrapper's frame.
    ВДругойФункции в(*this, обёртка);
    построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, обёртка, "вход"));
    std::vector<LLVMValueRef> значения;
    // The two signatures agree position by position up to the result slot, which the internal one
    // adds at the end. A [3 x i64] arriving by value is therefore stored and its address passed at
    // the same index, while other arguments go through as they are.
    for (unsigned i = 0; i < параметры.size(); ++i) {
        LLVMValueRef п = LLVMGetParam(обёртка, i);
        if (LLVMGetTypeKind(LLVMTypeOf(п)) == LLVMArrayTypeKind) {
            auto копия = alloca_в_начале_функции(LLVMTypeOf(п), "копия_для_c");
            if (!копия) return копия;
            if (auto и = построитель.сохранить(п, *копия, "ошибка копирования массива из C"); !и) return std::unexpected(и.error());
            п = *копия;
        }
        значения.push_back(п);
    }
    LLVMValueRef слот = nullptr;
    LLVMTypeRef результат = LLVMGetReturnType(*внешний);
    // An array returned to C means that the inner function expects a pointer in its last position.
    // The slot is pushed after all the arguments for that reason.
    if (LLVMGetTypeKind(результат) == LLVMArrayTypeKind) {
        auto с = alloca_в_начале_функции(результат, "результат_для_c");
        if (!с) return с;
        слот = *с;
        значения.push_back(слот);
    }
    auto вызов = построитель.вызвать(тип_функции(функция), функция, значения, "", "ошибка вызова из обёртки для C");
    if (!вызов) return вызов;
    // Three endings match the C signature: the array is loaded from the slot and returned whole, a
    // plain result is forwarded, or the wrapper returns nothing. The call's own value is of no use
    // in the first case, since the inner function returns void there.
    if (слот) {
        auto массив = построитель.загрузить(результат, слот, "результат", "ошибка чтения результата для C");
        if (!массив) return массив;
        if (auto и = построитель.вернуть(*массив, "ошибка возврата в C"); !и) return std::unexpected(и.error());
    } else if (возвращает_значение(*внешний)) {
        if (auto и = построитель.вернуть(*вызов, "ошибка возврата в C"); !и) return std::unexpected(и.error());
    } else if (auto и = построитель.вернуть_пусто("ошибка возврата в C"); !и) {
        return std::unexpected(и.error());
    }
    return обёртка;
}

}  // namespace лирна::codegen

namespace лирна::codegen {

// Answers for arrays only, at any depth: a bare text gives false because no level was peeled off.
bool тексты_в(const ast::Тип& тип) {
    const ast::Тип* т = &тип;
    while (const auto* м = т->как<ast::тип::Массив>()) т = &*м->элемент;
    return т != &тип && т->как<ast::тип::Текст>();
}

// The same rule for types after resolution, used where a field's type comes from the structure
// tables rather than from the source.
bool тексты_в(const РешённыйТип& тип) {
    const РешённыйТип* т = &тип;
    while (const auto* м = т->как<semantic::решённый::Массив>()) т = &*м->элемент;
    return т != &тип && т->есть<semantic::решённый::Текст>();
}

// The array is walked as one flat run of texts: a nested array lies in memory as its rows in turn.
Итог<void> Кодогенератор::обойти_тексты(LLVMValueRef адрес, LLVMTypeRef тип, const std::string& имя,
                                       const std::function<Итог<void>(LLVMValueRef)>& тело) {
    // The elements are addressed as plain pointers, whatever the nesting of тип. The body receives
    // the address of a cell, not the text, so it can both read and replace it.
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    const std::uint64_t всего = элементов_в(тип);
    return обойти(LLVMConstInt(LLVMInt64TypeInContext(контекст), всего, false), имя, [&](LLVMValueRef i) -> Итог<void> {
        // One index is enough for a nested array: in [2 x [3 x ptr]] the count is 6, and i = 4
        // lands on row 1, column 1, since 1 * 3 + 1 = 4.
        LLVMValueRef индексы[] = {i};
        auto ячейка = построитель.адрес_элемента(у, адрес, индексы, "ячейка_текста", "ошибка адресации текста массива");
        if (!ячейка) return std::unexpected(ячейка.error());
        return тело(*ячейка);
    });
}

// Replaces each pointer with a copy of its text, in place. The old pointers are not freed, so this
// suits an array whose bytes were copied from another owner; on an array that owns its texts they
// would be lost.
Итог<void> Кодогенератор::скопировать_тексты(LLVMValueRef адрес, LLVMTypeRef тип) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    return обойти_тексты(адрес, тип, "копия_текстов_массива", [&](LLVMValueRef ячейка) -> Итог<void> {
        auto текст = построитель.загрузить(у, ячейка, "текст_массива", "ошибка чтения текста массива");
        if (!текст) return std::unexpected(текст.error());
        auto копия = копия_текста(*текст);
        if (!копия) return std::unexpected(копия.error());
        return построитель.сохранить(*копия, ячейка, "ошибка записи копии текста массива");
    });
}

// Frees the texts but not the array's own storage, which can be filled again afterwards.
// переписать_массив relies on this to clear the old contents before moving in the new.
Итог<void> Кодогенератор::освободить_тексты(LLVMValueRef адрес, LLVMTypeRef тип) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    return обойти_тексты(адрес, тип, "освобождение_текстов_массива", [&](LLVMValueRef ячейка) -> Итог<void> {
        auto текст = построитель.загрузить(у, ячейка, "текст_массива", "ошибка чтения текста массива");
        if (!текст) return std::unexpected(текст.error());
        if (auto и = освободить(*текст, "", "ошибка освобождения текста массива"); !и) return и;
        // A loop body's frame is released on every pass: a freed text is held no more.
        return построитель.сохранить(LLVMConstNull(у), ячейка, "ошибка сброса текста массива");
    });
}

// Assigns to an array that already has contents. Without texts there is nothing to release and the
// value is written straight in; with texts the order is build, free, move.
Итог<void> Кодогенератор::переписать_массив(LLVMValueRef адрес, LLVMTypeRef тип, const ast::Выражение& значение,
                                           bool тексты) {
    if (!тексты) return записать_массив(адрес, тип, значение);
    // The new texts may be the old ones (м = м, м = [м[1], м[0]]): they are copied before the old go.
    auto новое = alloca_в_начале_функции(тип, "новый_массив_текстов");
    if (!новое) return std::unexpected(новое.error());
    if (auto и = записать_массив(*новое, тип, значение, true); !и) return и;
    if (auto и = освободить_тексты(адрес, тип); !и) return и;
    // For м = [м[1], м[0]] with "a" and "b", новое now holds its own "b" and "a" while the old
    // texts are gone. Moving the bytes hands those pointers to the target, so новое must not be
    // freed afterwards.
    LLVMValueRef к[] = {адрес, *новое, LLVMSizeOf(тип)};
    if (auto и = вызвать_c("memmove", к, "", "ошибка записи массива текстов"); !и) return std::unexpected(и.error());
    return {};
}

// Decides from recorded types without generating code. The question is about the array at the
// root: an index expression takes the answer of what it indexes, so for a two-level array м, м[0]
// and м[0][1] all give true. Unknown names and other expressions give false.
bool Кодогенератор::массив_текстов(const ast::Выражение& выражение) const {
    if (const auto* и = выражение.как<ast::выр::Идентификатор>()) {
        auto где = переменные.find(и->имя);
        if (где == переменные.end()) return false;
        const auto* м = std::get_if<сведения::Массив>(&где->second.информация);
        return м && м->тексты;
    }
    if (const auto* д = выражение.как<ast::выр::ДоступПоИндексу>()) return массив_текстов(*д->массив);
    if (const auto* д = выражение.как<ast::выр::ДоступКПолю>()) {
        auto структура = структура_выражения(*д->объект);
        const РешённыйТип* тип = структура ? тип_поля(*структура, д->поле) : nullptr;
        return тип && тексты_в(*тип);
    }
    return false;
}

// The same question for the left side of an assignment, which has its own tree of places. A name
// is handed to массив_текстов so that both sides consult the variable table in one way.
bool Кодогенератор::место_массива_текстов(const ast::МестоЗаписи& место) const {
    if (const auto* и = место.как<ast::место::Имя>()) return массив_текстов(ast::выр::Идентификатор{и->имя});
    if (const auto* и = место.как<ast::место::Индекс>()) return место_массива_текстов(*и->массив);
    if (const auto* п = место.как<ast::место::Поле>()) {
        auto структура = структура_места(*п->объект);
        const РешённыйТип* тип = структура ? тип_поля(*структура, п->поле) : nullptr;
        return тип && тексты_в(*тип);
    }
    return false;
}

// Finds the structure held by the array at the root of a write place. Indexing does not change the
// answer, and it is empty for unknown names, variables that are not arrays and arrays of other
// elements.
std::optional<std::string> Кодогенератор::структура_массива_места(const ast::МестоЗаписи& место) const {
    if (const auto* и = место.как<ast::место::Имя>()) {
        auto где = переменные.find(и->имя);
        const auto* м = где == переменные.end() ? nullptr : std::get_if<сведения::Массив>(&где->second.информация);
        return м ? м->структура_элемента : std::nullopt;
    }
    if (const auto* и = место.как<ast::место::Индекс>()) return структура_массива_места(*и->массив);
    if (const auto* п = место.как<ast::место::Поле>()) {
        auto структура = структура_места(*п->объект);
        const РешённыйТип* тип = структура ? тип_поля(*структура, п->поле) : nullptr;
        return тип ? структура_в(*тип) : std::nullopt;
    }
    return std::nullopt;
}

// Peels exactly one level. For a 3 by 4 array of numbers, м gives the row type and м[0] gives the
// number type. The result is empty when the element type is unknown or the expression is not an
// array.
std::optional<РешённыйТип> Кодогенератор::элемент_массива(const ast::Выражение& массив) const {
    if (const auto* и = массив.как<ast::выр::Идентификатор>()) {
        auto где = переменные.find(и->имя);
        const auto* м = где == переменные.end() ? nullptr : std::get_if<сведения::Массив>(&где->second.информация);
        if (!м || м->элемент.есть<semantic::решённый::Неизвестен>()) return std::nullopt;
        return м->элемент;
    }
    const РешённыйТип* массив_тип = nullptr;
    // Keeps the type returned by the recursive call alive, because массив_тип points into it until
    // the end of the method. The final return copies the element, so nothing refers to this local
    // afterwards.
    std::optional<РешённыйТип> внешний;
    if (const auto* д = массив.как<ast::выр::ДоступПоИндексу>()) {
        внешний = элемент_массива(*д->массив);
        if (внешний) массив_тип = &*внешний;
    } else if (const auto* д = массив.как<ast::выр::ДоступКПолю>()) {
        auto структура = структура_выражения(*д->объект);
        массив_тип = структура ? тип_поля(*структура, д->поле) : nullptr;
    }
    const auto* м = массив_тип ? массив_тип->как<semantic::решённый::Массив>() : nullptr;
    if (!м) return std::nullopt;
    return *м->элемент;
}

std::optional<std::string> Кодогенератор::структура_элементов(const ast::Тип& тип) const {
    const ast::Тип* т = &тип;
    while (const auto* м = т->как<ast::тип::Массив>()) т = &*м->элемент;
    // A generic structure's instance is held as any structure is.
    if (т == &тип) return std::nullopt;
    return структура_типа(*т);
}

// Tells whether an expression denotes a stored array, rather than a scalar inside one. Depth
// counts here, unlike in массив_текстов: for a two-level array, м and м[0] qualify and м[0][1]
// does not.
bool Кодогенератор::известное_место_массива(const ast::Выражение& выражение) const {
    if (const auto* и = выражение.как<ast::выр::Идентификатор>()) {
        auto где = переменные.find(и->имя);
        return где != переменные.end() && std::holds_alternative<сведения::Массив>(где->second.информация);
    }
    if (const auto* д = выражение.как<ast::выр::ДоступПоИндексу>()) {
        auto элемент = элемент_массива(*д->массив);
        return элемент && элемент->есть<semantic::решённый::Массив>();
    }
    if (const auto* д = выражение.как<ast::выр::ДоступКПолю>()) {
        auto структура = структура_выражения(*д->объект);
        const РешённыйТип* тип = структура ? тип_поля(*структура, д->поле) : nullptr;
        return тип && тип->есть<semantic::решённый::Массив>();
    }
    return false;
}

bool Кодогенератор::это_чтение_элемента_текстов(const ast::Выражение& выражение) const {
    const auto* д = выражение.как<ast::выр::ДоступПоИндексу>();
    return д && массив_текстов(*д->массив);
}

// Takes one more reference to each record in the array, nested rows included. It is meant for a
// target whose pointers were copied byte for byte and so are not yet counted.
Итог<void> Кодогенератор::удержать_структуры(LLVMValueRef адрес, LLVMTypeRef тип) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    constexpr std::string_view шаг = "ошибка захвата структур массива";
    return обойти(LLVMConstInt(LLVMInt64TypeInContext(контекст), элементов_в(тип), false), "удержать_массив_структур",
                  [&](LLVMValueRef i) -> Итог<void> {
                      LLVMValueRef индексы[] = {i};
                      auto ячейка = построитель.адрес_элемента(у, адрес, индексы, "ячейка_структуры", шаг);
                      if (!ячейка) return std::unexpected(ячейка.error());
                      auto запись = построитель.загрузить(у, *ячейка, "структура_массива", шаг);
                      if (!запись) return std::unexpected(запись.error());
                      // An element may be null, and such a cell is skipped by branching around the
                      // retain. The test runs in the generated program, since the contents are not
                      // known while the code is being built.
                      auto есть = построитель.сравнить_целые(LLVMIntNE, *запись, LLVMConstNull(у), "есть_структура", шаг);
                      if (!есть) return std::unexpected(есть.error());
                      LLVMBasicBlockRef захват = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "захват_элемента");
                      LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "после_захвата");
                      if (auto и = построитель.перейти_если(*есть, захват, дальше, шаг); !и) return и;
                      построитель.встать_в_конец(захват);
                      if (auto и = захватить(*запись); !и) return и;
                      if (auto и = построитель.перейти(дальше, шаг); !и) return и;
                      // The builder must be left in the joining block: the enclosing loop goes on
                      // emitting from wherever the body stopped, and both the null and the
                      // non-null path have to reach that code.
                      построитель.встать_в_конец(дальше);
                      return {};
                  });
}

// Presents the nested array as one flat row of pointers, so that a single release covers all
// levels: [2 x [3 x ptr]] is released as [6 x ptr].
Итог<void> Кодогенератор::отпустить_структуры(LLVMValueRef адрес, LLVMTypeRef тип, const std::string& структура) {
    const auto всего = static_cast<std::uint32_t>(элементов_в(тип));
    return отпустить_слот(адрес, LLVMArrayType2(LLVMPointerTypeInContext(контекст, 0), всего), структура, всего);
}

// Fills an array of structures so that each stored pointer has a reference of its own. With
// заменить the old contents are released after the new are ready; without it the slot is taken as
// empty. держит is passed when a row of a larger literal is being written, and collects the
// records held so far.
Итог<void> Кодогенератор::записать_массив_структур(LLVMValueRef слот, LLVMTypeRef тип, const std::string& структура,
                                                   const ast::Выражение& значение, bool заменить,
                                                   std::vector<LLVMValueRef>* держит) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMValueRef куда = слот;
    if (заменить) {
        // The new values are held before the old go: an array given its own elements keeps them.
        auto новое = alloca_в_начале_функции(тип, "новый_массив_структур");
        if (!новое) return std::unexpected(новое.error());
        куда = *новое;
    }
    if (const auto* лит = значение.как<ast::выр::МассивЛит>()) {
        // A «?» failing in a later element releases the records already stored.
        std::vector<LLVMValueRef> свои;
        // Only the outermost literal owns the list. Rows add to it but leave their records among
        // the temporaries, because a later row may still fail and the earlier ones must then be
        // released.
        const bool внешний = держит == nullptr;
        if (внешний) держит = &свои;
        LLVMTypeRef строка = LLVMGetElementType(тип);
        // The short form is limited to long flat literals made of known variable names. Reading
        // these has no effects and no early exit, so the elements need not be registered as
        // temporaries one by one.
        if (LLVMGetTypeKind(строка) != LLVMArrayTypeKind && лит->элементы.size() >= ЛИТЕРАЛ_ТАБЛИЦЕЙ &&
            std::all_of(лит->элементы.begin(), лит->элементы.end(),
                        [&](const ast::Выражение& э) {
                            const auto* и = э.как<ast::выр::Идентификатор>();
                            return и && переменные.contains(и->имя);
                        })) {
            if (auto и = записать_структуры_таблицей(куда, тип, *лит); !и) return и;
        } else {
        // The loop stops at the shorter of the literal and the array, so surplus elements cannot
        // be written past the end.
        for (std::uint64_t i = 0; i < лит->элементы.size() && i < LLVMGetArrayLength2(тип); ++i) {
            if (auto и = разбить_литерал(i); !и) return и;
            // The first index stays at the array itself and the second picks the element. When the
            // element is a row, the same address is where that whole row begins.
            LLVMValueRef индексы[] = {LLVMConstInt(i64, 0, false), LLVMConstInt(i64, i, false)};
            auto адрес = построитель.адрес_элемента(тип, куда, индексы, "элемент_массива_структур",
                                                    заполнить_все("ошибка построения литерала массива, элемент №{}", i));
            if (!адрес) return std::unexpected(адрес.error());
            // A row of an array of arrays is written as an array of its own, into its place here.
            if (LLVMGetTypeKind(строка) == LLVMArrayTypeKind) {
                if (auto и = записать_массив_структур(*адрес, строка, структура, лит->элементы[i], false, держит); !и) {
                    return и;
                }
                continue;
            }
            auto элемент = значение_структуры(лит->элементы[i]);
            if (!элемент) return std::unexpected(элемент.error());
            // The reference is taken before the pointer is stored and registered, so a cleanup
            // that later drops this temporary gives back a reference that was really taken.
            if (auto и = удержать(*элемент); !и) return и;
            if (auto и = построитель.сохранить(*элемент, *адрес, "ошибка построения литерала массива"); !и) return и;
            временные_структуры.emplace_back(*элемент, структура);
            держит->push_back(*элемент);
        }
        if (внешний) {
            // In one pass: one search each would make a long literal quadratic.
            std::unordered_set<LLVMValueRef> забрать(свои.begin(), свои.end());
            // The literal is complete and the array now owns these references. Left in the list,
            // they would be released at the end of the statement while the array still pointed at
            // them. Temporaries from other parts of the statement stay.
            std::erase_if(временные_структуры, [&](const auto& в) { return забрать.erase(в.first) > 0; });
        }
        }
    } else {
        auto место = адрес_массива(значение, тип);
        if (!место) return std::unexpected(место.error());
        LLVMValueRef к[] = {куда, место->адрес, LLVMSizeOf(тип)};
        if (auto и = вызвать_c("memmove", к, "", "ошибка копирования массива структур"); !и) return std::unexpected(и.error());
        // A fresh call result already owns its references and has no other user, so they move with
        // the bytes. Any other source keeps its own, and the copy needs one more for each element.
        if (!структуры_свежих.contains(место->адрес)) {
            if (auto и = удержать_структуры(куда, тип); !и) return и;
        }
    }
    if (!заменить) return {};
    // For м = м this order is vital: the temporary holds its own references by now, so releasing
    // the old ones cannot destroy the records. The move that follows changes no counts; the
    // temporary's references become the slot's.
    if (auto и = отпустить_структуры(слот, тип, структура); !и) return и;
    LLVMValueRef к[] = {слот, куда, LLVMSizeOf(тип)};
    if (auto и = вызвать_c("memmove", к, "", "ошибка записи массива структур"); !и) return std::unexpected(и.error());
    return {};
}

// Reading a variable has no effect, so each name is read once and a loop stores and holds every
// element: from the one structure, or by a table of which name each element is.
Итог<void> Кодогенератор::записать_структуры_таблицей(LLVMValueRef куда, LLVMTypeRef тип, const ast::выр::МассивЛит& лит) {
    // The caller must have checked that each element is a known identifier and that the array has
    // a single level: names are read below without a test, and cells are addressed as pointers.
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    constexpr std::string_view шаг = "ошибка построения литерала массива";
    const std::uint64_t всего = std::min<std::uint64_t>(лит.элементы.size(), LLVMGetArrayLength2(тип));
    std::unordered_map<std::string, std::uint64_t> номер_имени;
    std::vector<std::uint64_t> первые;  // where each name first stands
    std::vector<LLVMValueRef> номера;
    номера.reserve(всего);
    for (std::uint64_t i = 0; i < всего; ++i) {
        // A new name gets the next number and a repeated one keeps its first. For [а, б, а, а],
        // первые becomes 0, 1 and номера becomes 0, 1, 0, 0, so two variables are read for four
        // elements.
        auto [где, новое] = номер_имени.try_emplace(лит.элементы[i].как<ast::выр::Идентификатор>()->имя, первые.size());
        if (новое) первые.push_back(i);
        номера.push_back(LLVMConstInt(i32, где->second, false));
    }
    auto источники = alloca_в_начале_функции(LLVMArrayType2(у, первые.size()), "структуры_литерала");
    if (!источники) return std::unexpected(источники.error());
    for (std::size_t к = 0; к < первые.size(); ++к) {
        auto значение = значение_структуры(лит.элементы[первые[к]]);
        if (!значение) return std::unexpected(значение.error());
        LLVMValueRef индексы[] = {LLVMConstInt(i64, к, false)};
        auto ячейка = построитель.адрес_элемента(у, *источники, индексы, "структура_литерала", шаг);
        if (!ячейка) return std::unexpected(ячейка.error());
        if (auto и = построитель.сохранить(*значение, *ячейка, шаг); !и) return и;
    }
    LLVMValueRef таблица = nullptr;
    // With one distinct name every number would be 0, so no table is emitted and the loop uses a
    // constant index.
    if (первые.size() > 1) {
        auto т = постоянная_таблица(i32, номера);
        if (!т) return std::unexpected(т.error());
        таблица = *т;
    }
    return обойти(LLVMConstInt(i64, всего, false), "литерал_структур", [&](LLVMValueRef i) -> Итог<void> {
        LLVMValueRef индексы[] = {i};
        LLVMValueRef номер = LLVMConstInt(i64, 0, false);
        if (таблица) {
            auto адрес = построитель.адрес_элемента(i32, таблица, индексы, "номер_в_таблице", шаг);
            if (!адрес) return std::unexpected(адрес.error());
            auto н = построитель.загрузить(i32, *адрес, "номер_структуры", шаг);
            if (!н) return std::unexpected(н.error());
            // The table stores 32-bit numbers and the address is computed with a 64-bit index.
            // Zero extension fits because the numbers are positions, which are not negative.
            номер = LLVMBuildZExt(построитель.сырой(), *н, i64, "номер_структуры_64");
        }
        LLVMValueRef откуда_индексы[] = {номер};
        auto откуда = построитель.адрес_элемента(у, *источники, откуда_индексы, "источник_структуры", шаг);
        if (!откуда) return std::unexpected(откуда.error());
        auto запись = построитель.загрузить(у, *откуда, "структура_элемента", шаг);
        if (!запись) return std::unexpected(запись.error());
        auto ячейка = построитель.адрес_элемента(у, куда, индексы, "элемент_массива_структур", шаг);
        if (!ячейка) return std::unexpected(ячейка.error());
        if (auto и = построитель.сохранить(*запись, *ячейка, шаг); !и) return и;
        // The retain is inside the loop so that each element counts separately: a variable named
        // three times gains three references, matching the three releases when the array is let
        // go.
        return захватить(*запись);
    });
}

// Compares two arrays element by element and yields an i1. The loop visits all elements even after
// a difference, and it walks nested arrays as one flat run. Both operands are given addresses
// first, the left one before the right.
Итог<LLVMValueRef> Кодогенератор::сравнить_массивы(const ast::Выражение& левое, const ast::Выражение& правое) {
    constexpr std::string_view шаг = "ошибка сравнения массивов";
    auto а = получить_массив_из_выражения(левое);
    if (!а) return std::unexpected(а.error());
    auto б = получить_массив_из_выражения(правое);
    if (!б) return std::unexpected(б.error());
    // The place records only the outer length and its element type, so the full type is rebuilt
    // from them. The type comparison and the element count below depend on having all levels.
    LLVMTypeRef тип = LLVMArrayType2(а->тип_элемента, а->длина);
    LLVMTypeRef лист = тип;
    while (LLVMGetTypeKind(лист) == LLVMArrayTypeKind) лист = LLVMGetElementType(лист);
    const bool тексты = а->тексты;
    // Equal LLVM types mean equal lengths at every level, so one index serves both sides.
    // Structures are refused, as are pointers that are not texts, because comparing addresses
    // would say nothing about their contents.
    if (а->структура_элемента || LLVMArrayType2(б->тип_элемента, б->длина) != тип ||
        (LLVMGetTypeKind(лист) == LLVMPointerTypeKind && !тексты) ||
        LLVMGetTypeKind(лист) == LLVMStructTypeKind) {
        return std::unexpected(не_поддерживается("операция над такими значениями", ast::отладка(левое)));
    }
    LLVMTypeRef i1 = LLVMInt1TypeInContext(контекст);
    auto итог = alloca_в_начале_функции(i1, "массивы_равны");
    if (!итог) return итог;
    // Starting from true makes two empty arrays equal, since the loop then has no pass in which to
    // change it.
    if (auto и = построитель.сохранить(LLVMConstInt(i1, 1, false), *итог, шаг); !и) return std::unexpected(и.error());
    auto обход = обойти(LLVMConstInt(LLVMInt64TypeInContext(контекст), элементов_в(тип), false), "сравнение_массивов",
                        [&](LLVMValueRef i) -> Итог<void> {
        LLVMValueRef индексы[] = {i};
        auto ал = построитель.адрес_элемента(лист, а->адрес, индексы, "элемент_слева", шаг);
        if (!ал) return std::unexpected(ал.error());
        auto ап = построитель.адрес_элемента(лист, б->адрес, индексы, "элемент_справа", шаг);
        if (!ап) return std::unexpected(ап.error());
        auto л = построитель.загрузить(лист, *ал, "слева", шаг);
        if (!л) return std::unexpected(л.error());
        auto п = построитель.загрузить(лист, *ап, "справа", шаг);
        if (!п) return std::unexpected(п.error());
        // Starts as an error and is replaced in each branch below, so an unset comparison could
        // not pass for a result.
        Итог<LLVMValueRef> равны = std::unexpected(ошибка(""));
        if (тексты) {
            LLVMValueRef аргументы[] = {*л, *п};
            // Texts are equal by content: two separate copies of one text have different pointers,
            // yet strcmp gives 0 for them.
            auto разница = вызвать_c("strcmp", аргументы, "разница_текстов", шаг);
            if (!разница) return std::unexpected(разница.error());
            равны = построитель.сравнить_целые(LLVMIntEQ, *разница, LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false),
                                               "тексты_равны", шаг);
        } else if (дробный_тип(лист)) {
            // The ordered comparison is false whenever NaN is involved, so an array containing NaN
            // is not equal even to itself. Positive and negative zero count as equal.
            равны = построитель.сравнить_дробные(LLVMRealOEQ, *л, *п, "дробные_равны", шаг);
        } else {
            равны = построитель.сравнить_целые(LLVMIntEQ, *л, *п, "целые_равны", шаг);
        }
        if (!равны) return std::unexpected(равны.error());
        auto было = построитель.загрузить(i1, *итог, "пока_равны", шаг);
        if (!было) return std::unexpected(было.error());
        // One difference is enough to settle the answer: element results 1, 0, 1 leave the slot at
        // 1, 0, 0, and no later match can raise it again.
        auto стало = построитель.операция(LLVMAnd, *было, *равны, "всё_ещё_равны", шаг);
        if (!стало) return std::unexpected(стало.error());
        return построитель.сохранить(*стало, *итог, шаг);
    });
    if (!обход) return std::unexpected(обход.error());
    return построитель.загрузить(i1, *итог, "массивы_равны", шаг);
}

}  // namespace лирна::codegen
