// Typed declarations and plain assignments of scalars and fixed arrays.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace р = semantic::решённый;

namespace {



// Numbers, truth values and fixed arrays of them need no ownership bookkeeping; texts and results
// of those have theirs here. Everything else arrives with structures and containers.
bool контейнер(const ast::Тип& тип) {
    // A generic counts as a container by name and parameter count together: Список with one
    // parameter, Словарь with two. What the parameters are is not looked at, so a list of anything
    // passes, while a Список written with two parameters does not.
    const auto* о = тип.как<ast::тип::Обобщённый>();
    return о && ((о->имя == "Список" && о->параметры.size() == 1) || (о->имя == "Словарь" && о->параметры.size() == 2));
}

// Decides by recursion whether a value can be stored and overwritten with no release step. The
// test on the variant index relies on the order in which ast::Тип lists its alternatives: putting
// a new one among the first twelve silently makes it simple, so check this bound, and its twin in
// простой_решённый, when that list changes.
bool простой_тип(const ast::Тип& тип) {
    if (тип.вариант.index() <= 11 || тип.как<ast::тип::Верно>()) return true;
    // A result of a result of numbers owns nothing either, at any depth.
    if (const auto* р = тип.как<ast::тип::Результат>(); р && р->внутренний->как<ast::тип::Результат>()) {
        // Goes down to the first type that is not itself a result and judges that one. For a
        // result of a result of a result of numbers, т starts at the middle result and ends at the
        // number. A result with one level never gets here and comes out false; поддержан_тип lets
        // it in by a test of its own.
        const ast::Тип* т = &*р->внутренний;
        while (const auto* в = т->как<ast::тип::Результат>()) т = &*в->внутренний;
        return простой_тип(*т);
    }
    if (const auto* м = тип.как<ast::тип::Массив>()) {
        // An array holds a list's, a dictionary's or a channel's record pointer, which only освободить frees,
        // and results and optionals of numbers as records of their own.
        const ast::Тип& э = *м->элемент;
        // Tested before the recursion because a list or channel standing alone is admitted by
        // поддержан_тип and not by this function; passing the element on to простой_тип would lose
        // that case.
        if (контейнер(э) || э.как<ast::тип::Канал>()) return true;
        if (const auto* о = э.как<ast::тип::Опциональный>()) return простой_тип(*о->внутренний);
        if (const auto* р = э.как<ast::тип::Результат>()) return простой_тип(*р->внутренний);
        // Arrays of arrays are settled by this recursion: for 2 rows of 3 numbers the first call
        // sees the row, the second the number, and the answer is true.
        return простой_тип(э);
    }
    return false;
}

// The last gate of объявить_переменную: a false answer becomes its refusal naming the type.
// Contracts, structures and the types taken by по_обходу have left that method before the question
// is put, so their absence here does not refuse them.
bool поддержан_тип(const ast::Тип& тип) {
    // A container variable holds its record's pointer; only освободить frees the record.
    if (простой_тип(тип) || тексты_в(тип) || тип.как<ast::тип::Текст>() || контейнер(тип) || тип.как<ast::тип::Канал>()) return true;
    // An optional is opened by one level and must hold something простой_тип accepts. That is why
    // the optional's branch in объявить_переменную can store the record without entering it in a
    // frame.
    if (const auto* о = тип.как<ast::тип::Опциональный>()) return простой_тип(*о->внутренний);
    const auto* р = тип.как<ast::тип::Результат>();
    return р && (простой_тип(*р->внутренний) || р->внутренний->как<ast::тип::Текст>() || контейнер(*р->внутренний) ||
                 р->внутренний->как<ast::тип::Канал>());
}

// The same question for a type the analyser inferred instead of one written in the source. Keep it
// in step with простой_тип: if the two disagree, a declaration with a written type and the same
// one without it are treated differently.
bool простой_решённый(const РешённыйТип& тип) {
    if (тип.номер() <= 11 || тип.есть<р::Верно>()) return true;
    if (const auto* рез = тип.как<р::Результат>(); рез && рез->значение->есть<р::Результат>()) {
        const РешённыйТип* т = &*рез->значение;
        while (const auto* в = т->как<р::Результат>()) т = &*в->значение;
        return простой_решённый(*т);
    }
    if (const auto* м = тип.как<р::Массив>()) {
        const РешённыйТип& э = *м->элемент;
        if (э.есть<р::Список>() || э.есть<р::Словарь>() || э.есть<р::Канал>()) return true;
        if (const auto* о = э.как<р::Опциональный>()) return простой_решённый(*о->значение);
        if (const auto* рез = э.как<р::Результат>()) return простой_решённый(*рез->значение);
        return простой_решённый(э);
    }
    return false;
}

// Gate for variables declared by a plain assignment. It mirrors поддержан_тип with one difference:
// there is no branch for an optional standing on its own. Lists and dictionaries need no check of
// their parameter count here, since each is an alternative of its own in the resolved type.
bool поддержан_решённый(const РешённыйТип& тип) {
    if (простой_решённый(тип) || тексты_в(тип) || тип.есть<р::Текст>() || тип.есть<р::Список>() || тип.есть<р::Словарь>() ||
        тип.есть<р::Канал>()) {
        return true;
    }
    const auto* рез = тип.как<р::Результат>();
    return рез && (простой_решённый(*рез->значение) || рез->значение->есть<р::Текст>() ||
                   рез->значение->есть<р::Список>() || рез->значение->есть<р::Словарь>() ||
                   рез->значение->есть<р::Канал>());
}

// Looks one level deep, so a result of a result of text answers false. The answer picks
// объявить_текстовую and is passed on as its результат argument, which changes both the copying
// and the way ownership is found.
bool результат_текста(const РешённыйТип& тип) {
    const auto* рез = тип.как<р::Результат>();
    return рез && рез->значение->есть<р::Текст>();
}

}  // namespace

// Makes a name refer to a new slot, first saving in the current scope's rollback list what the
// name meant before. Callers generate the initial value before this call, so a right side that
// mentions the same name still reads the earlier variable.
void Кодогенератор::ввести_переменную(const std::string& имя, Переменная переменная, bool неизменная) {
    if (!откаты.empty()) {
        auto& откат = откаты.back();
        // The insert succeeds once for a name in a scope, so the first declaration alone is
        // recorded. With an outer x hidden by an inner x that is then declared again in the same
        // scope, there is one record and it holds the outer x; a second record would hold the
        // inner one. The two stacks откаты and откаты_имена must grow and shrink together.
        if (откаты_имена.back().insert(имя).second) {
            // Signedness lives outside Переменная, in a set keyed by name, with the elements of an
            // array under the name followed by []. Both marks have to be saved along with the
            // slot, or a restored variable would take over the signedness of the one that hid it.
            Откат о{.имя = имя,
                    .беззнаковая = беззнаковые_переменные.contains(имя),
                    .беззнаковые_элементы = беззнаковые_переменные.contains(имя + "[]")};
            // A name with no earlier meaning leaves this field and the next at their defaults,
            // which is how the record tells a name new to the program from one that hides another.
            if (auto где = переменные.find(имя); где != переменные.end()) о.переменная = где->second;
            if (auto где = неизменные_переменные.find(имя); где != неизменные_переменные.end()) о.неизменная = где->second;
            откат.push_back(std::move(о));
        }
    }
    // The number grows with every declaration, including one that reuses a name, so two variables
    // can be ordered by age even when the map holds just the younger under that name.
    переменная.порядок = ++счётчик_объявлений;
    переменные[имя] = std::move(переменная);
    неизменные_переменные[имя] = неизменная;
}

// A value of a numeric type the slot does not have takes the slot's type, as an argument takes
// its parameter's; an array literal is built element by element in the slot's element type.
Итог<LLVMValueRef> Кодогенератор::значение_для_слота(const ast::Выражение& выражение, LLVMTypeRef тип) {
    // The literal is caught before the general path because сгенерировать_выражение is not told
    // the slot's type. Given [1, 2] and a slot of fractional numbers, the element type taken from
    // the slot makes both elements fractional from the start.
    if (const auto* лит = выражение.как<ast::выр::МассивЛит>(); лит && LLVMGetTypeKind(тип) == LLVMArrayTypeKind) {
        return сгенерировать_массив_литерал(лит->элементы, LLVMGetElementType(тип));
    }
    auto значение = сгенерировать_выражение(выражение);
    if (!значение) return значение;
    LLVMTypeRef есть = LLVMTypeOf(*значение);
    // Converts when both sides are numeric and their types differ. A one-bit target is left out,
    // so a number is not cut down to a truth value here; it is returned as it came. Signedness is
    // asked of the expression, not the slot: the 8-bit pattern of 200 widens to 200 if unsigned
    // and to -56 if signed.
    if (есть != тип && числовой_тип(есть) && числовой_тип(тип) && !(LLVMGetTypeKind(тип) == LLVMIntegerTypeKind &&
                                                                  LLVMGetIntTypeWidth(тип) == 1)) {
        return сгенерировать_приведение_числа(*значение, тип, дробный_тип(тип), false, беззнаковое_ли(выражение));
    }
    return значение;
}

// Stores the value and, in a slot beside it, a one-bit flag telling whether this variable must
// free the text. The order is fixed: generate the value, copy it if needed, ask who owns it, store
// both, and then introduce the name.
Итог<void> Кодогенератор::объявить_текстовую(const std::string& имя, LLVMTypeRef тип, ДополнительнаяИнформация информация,
                                             const ast::Выражение& значение, bool результат, bool неизменная) {
    auto значение_llvm = сгенерировать_выражение(значение);
    if (!значение_llvm) return std::unexpected(значение_llvm.error());
    // A plain text read from a variable is replaced by a copy, so that two variables do not free
    // one buffer. A result is stored as it came and claims ownership only when the expression
    // itself produces a new text.
    if (!результат) {
        значение_llvm = копия_текста_из_переменной(значение, *значение_llvm);
        if (!значение_llvm) return std::unexpected(значение_llvm.error());
    }
    // For a result the flag is known while generating; for a plain text владение_текстом may emit
    // code that reads and clears another variable's flag. It therefore has to run after the value
    // has been generated, while that variable still held its text.
    auto владеет = результат ? Итог<LLVMValueRef>(LLVMConstInt(LLVMInt1TypeInContext(контекст),
                                                                 является_результат_текст_порождающим(значение), false))
                             : владение_текстом(значение);
    if (!владеет) return std::unexpected(владеет.error());
    // The slot is reserved at the start of the function and not at the current position, so a
    // declaration inside a loop reuses one slot instead of taking more stack on each pass.
    auto слот = alloca_в_начале_функции(тип, имя);
    if (!слот) return std::unexpected(слот.error());
    if (auto и = построитель.сохранить(*значение_llvm, *слот, заполнить_все("ошибка инициализации '{}'", имя)); !и) return и;
    auto флаг = новый_флаг_владения(имя);
    if (!флаг) return std::unexpected(флаг.error());
    if (auto и = построитель.сохранить(*владеет, *флаг, заполнить_все("ошибка инициализации флага владения для '{}'", имя));
        !и) {
        return и;
    }
    // The pointer to the flag kept here is more than bookkeeping: сгенерировать_присваивание tests
    // it to tell a text from a number and a result of text from a result of numbers. A text
    // introduced without it would be overwritten with its old buffer left behind.
    ввести_переменную(имя, Переменная{*слот, тип, std::move(информация), *флаг}, неизменная);
    // Every text sits in its declaring scope's frame; the flag decides at release.
    if (!фреймы_текстов.empty()) фреймы_текстов.back().push_back(ЗаписьТекста{имя, *слот, *флаг, тип, результат});
    return {};
}

// Returns the one-bit value to store in the new owner's flag: a constant when the form of the
// expression settles it, or a value computed at run time when the text comes out of a result. The
// second case changes the source variable, so call it once for a value, after generating that
// value.
Итог<LLVMValueRef> Кодогенератор::владение_текстом(const ast::Выражение& значение) {
    LLVMTypeRef i1 = LLVMInt1TypeInContext(контекст);
    // x.значение of a result that owns its text moves the text here: owned when x owned it and
    // succeeded; x owns it no more.
    if (const auto* поле = значение.как<ast::выр::ДоступКПолю>(); поле && поле->поле == "значение") {
        // The move applies to a result held in a named variable. For a call or an element before
        // the dot there is no flag to clear, so где is set to the end of the map and the constant
        // answer below is used.
        const auto* р = поле->объект->как<ast::выр::Идентификатор>();
        auto где = р ? переменные.find(р->имя) : переменные.end();
        if (где != переменные.end() && где->second.флаг &&
            std::holds_alternative<сведения::Результат>(где->second.информация)) {
            auto флаг_р = построитель.загрузить(i1, где->second.флаг, "флаг_владения_результата_для_переноса",
                                                "ошибка чтения флага владения результата");
            if (!флаг_р) return флаг_р;
            auto запись = построитель.загрузить(где->second.тип, где->second.указатель, "результат_для_переноса_владения",
                                                "ошибка чтения результата для переноса владения");
            if (!запись) return запись;
            // Field 0 of the record says whether the result succeeded and field 1 holds the text.
            // The flag alone is not enough: a failed result has no text to hand over, even if its
            // flag was set when it was stored.
            auto успешно = построитель.извлечь_значение(*запись, 0, "успешно_для_переноса_владения",
                                                        "ошибка чтения поля 'успешно' для переноса владения");
            if (!успешно) return успешно;
            // Owned and succeeded gives 1, and the new variable will free the text. Owned and
            // failed gives 0, as does succeeded but not owned, and then the new variable frees
            // nothing.
            auto перенос = построитель.операция(LLVMAnd, *флаг_р, *успешно, "переносимое_владение",
                                                "ошибка вычисления переносимого владения");
            if (!перенос) return перенос;
            // Cleared on every path, failed results included. If the flag stayed set after a
            // successful move, both the result and the new variable would free the same buffer at
            // the end of their scopes.
            if (auto и = построитель.сохранить(LLVMConstInt(i1, 0, false), где->second.флаг,
                                               "ошибка сброса флага владения результата");
                !и) {
                return std::unexpected(и.error());
            }
            return перенос;
        }
    }
    // Reads of a variable, a field or an element count as owned because both callers pass the
    // value through копия_текста_из_переменной before asking. A new caller that skips that step
    // would claim a text that still belongs to someone else. Any other expression that does not
    // produce a text gets 0.
    return LLVMConstInt(i1, является_текст_порождающим(значение) || это_чтение_текстовой_переменной(значение) ||
                                это_чтение_текстового_поля(значение) || это_чтение_элемента_текстов(значение),
                        false);
}

// Overwrites a result that holds a text. The generated code splits in two: one block frees the old
// text, the other is where both paths meet and where the new flag and value are written.
Итог<void> Кодогенератор::записать_результат_текста(const std::string& имя, const Переменная& переменная,
                                                    const ast::Выражение& значение) {
    LLVMTypeRef i1 = LLVMInt1TypeInContext(контекст);
    // The right side is generated before the old value is touched, as it may read this same
    // variable, and its old text is freed further down.
    auto новое = сгенерировать_выражение(значение);
    if (!новое) return std::unexpected(новое.error());
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: присваивание текста вне функции"));
    auto старое = построитель.загрузить(переменная.тип, переменная.указатель, "старый_результат_для_освобождения",
                                        "ошибка чтения старого значения результата");
    if (!старое) return std::unexpected(старое.error());
    auto успешно = построитель.извлечь_значение(*старое, 0, "успешно_старого", "ошибка чтения старого значения результата");
    if (!успешно) return std::unexpected(успешно.error());
    auto флаг = построитель.загрузить(i1, переменная.флаг, "флаг_владения_чтение", "ошибка чтения флага владения");
    if (!флаг) return std::unexpected(флаг.error());
    // Both conditions are needed. A failed result carries no text in field 1, and a text that is
    // not owned is freed elsewhere or not at all; either one passed to освободить would be a wrong
    // release.
    auto освободить_старое = построитель.операция(LLVMAnd, *успешно, *флаг, "успешно_и_владеет",
                                                  "ошибка чтения флага владения");
    if (!освободить_старое) return std::unexpected(освободить_старое.error());
    LLVMBasicBlockRef освободить_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "результат_освободить_старое");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "результат_продолжить");
    if (auto и = построитель.перейти_если(*освободить_старое, освободить_блок, дальше,
                                          "ошибка условного перехода флага владения");
        !и) {
        return и;
    }
    построитель.встать_в_конец(освободить_блок);
    // The text is taken from the record loaded before the branch, not from the slot again, so it
    // is the same value whose success and ownership were tested.
    auto текст = построитель.извлечь_значение(*старое, 1, "старый_текст_результата", "ошибка чтения старого значения результата");
    if (!текст) return std::unexpected(текст.error());
    if (auto и = освободить(*текст, "", "ошибка освобождения старого текста"); !и) return и;
    if (auto и = построитель.перейти(дальше, "ошибка перехода после освобождения текста"); !и) return и;
    построитель.встать_в_конец(дальше);
    // Written where the two paths join, so the flag is renewed whether or not something was freed.
    // Left in the freeing block, it would keep its old value each time the variable did not own
    // its text.
    if (auto и = построитель.сохранить(LLVMConstInt(i1, является_результат_текст_порождающим(значение), false),
                                       переменная.флаг, "ошибка обновления флага владения");
        !и) {
        return и;
    }
    return построитель.сохранить(*новое, переменная.указатель, заполнить_все("ошибка присваивания '{}'", имя));
}

// The counterpart of записать_результат_текста for a plain text. There is no success field, so the
// flag alone decides, and the old text is loaded in the freeing block because the other path has
// no use for it.
Итог<void> Кодогенератор::записать_текст(const std::string& имя, const Переменная& переменная,
                                         const ast::Выражение& значение) {
    LLVMTypeRef i1 = LLVMInt1TypeInContext(контекст);
    auto новое = сгенерировать_выражение(значение);
    if (!новое) return std::unexpected(новое.error());
    // For x = x the copy is made here, while the old buffer is still alive, and that buffer is
    // freed afterwards. With the copy placed after the release it would read freed memory.
    новое = копия_текста_из_переменной(значение, *новое);
    if (!новое) return std::unexpected(новое.error());
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: присваивание текста вне функции"));
    auto флаг = построитель.загрузить(i1, переменная.флаг, "флаг_владения_чтение", "ошибка чтения флага владения");
    if (!флаг) return std::unexpected(флаг.error());
    LLVMBasicBlockRef освободить_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "текст_освободить_старое");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "текст_продолжить");
    if (auto и = построитель.перейти_если(*флаг, освободить_блок, дальше, "ошибка условного перехода флага владения"); !и) {
        return и;
    }
    построитель.встать_в_конец(освободить_блок);
    auto старое = построитель.загрузить(переменная.тип, переменная.указатель, "старый_текст_для_освобождения",
                                        "ошибка чтения старого значения текста");
    if (!старое) return std::unexpected(старое.error());
    if (auto и = освободить(*старое, "", "ошибка освобождения старого текста"); !и) return и;
    if (auto и = построитель.перейти(дальше, "ошибка перехода после освобождения текста"); !и) return и;
    построитель.встать_в_конец(дальше);
    // Asked in the joining block because it can emit code that clears a source result's flag, and
    // this must happen on both paths. In the freeing block the move would be skipped whenever the
    // old text was not owned.
    auto владеет = владение_текстом(значение);
    if (!владеет) return std::unexpected(владеет.error());
    if (auto и = построитель.сохранить(*владеет, переменная.флаг, "ошибка обновления флага владения"); !и) return и;
    return построитель.сохранить(*новое, переменная.указатель, заполнить_все("ошибка присваивания '{}'", имя));
}

// Declares one structure or a fixed array of them. The slot holds pointers to the objects, not
// their fields, so the array form is a run of pointers laid out in the slot, and its frame entry
// is what lets the scope find them again.
Итог<void> Кодогенератор::объявить_структурную(const std::string& имя, const std::string& структура,
                                               const std::optional<МассивСтруктур>& массив,
                                               const ast::Выражение& значение, bool неизменная) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef тип = массив ? массив->тип : у;
    auto слот = новый_слот_структуры(тип, имя);
    if (!слот) return std::unexpected(слот.error());
    if (массив) {
        // The last argument tells a first write from a later one: it is false here, where the slot
        // has no earlier objects of the program, and true in the assignments below, which replace
        // objects already stored.
        if (auto и = записать_массив_структур(*слот, тип, структура, значение, false); !и) return и;
    } else {
        auto v = значение_структуры(значение);
        if (!v) return std::unexpected(v.error());
        // The variable takes a hold of its own before the pointer is stored, so the object does
        // not depend on whoever supplied it.
        if (auto и = удержать(*v); !и) return и;
        if (auto и = построитель.сохранить(*v, *слот, заполнить_все("ошибка инициализации '{}'", имя)); !и) return и;
    }
    ДополнительнаяИнформация информация = сведения::Структура{структура};
    std::optional<std::uint32_t> всего;
    if (массив) {
        // Only the rows of an array of arrays are told by their type: a structure is known by its name.
        const bool строки = LLVMGetTypeKind(LLVMGetElementType(тип)) == LLVMArrayTypeKind;
        // The length is that of the outer dimension: for 2 rows of 3 structures it is 2, and the
        // element type is an array of 3 pointers. The structure's name goes along as well, since
        // the pointer type in LLVM does not say what it points to.
        информация = сведения::Массив{LLVMGetElementType(тип), структура,
                                      static_cast<std::uint32_t>(LLVMGetArrayLength2(тип)), false,
                                      строки ? массив->элемент : РешённыйТип{}};
        // The frame entry needs its count from элементов_в over the whole type and not the outer
        // length stored just above. It stays unset for a single structure, which is how the entry
        // tells one pointer from an array.
        всего = static_cast<std::uint32_t>(элементов_в(тип));
    }
    ввести_переменную(имя, Переменная{*слот, тип, std::move(информация)}, неизменная);
    if (!фреймы_структур.empty()) фреймы_структур.back().push_back(ЗаписьФреймаСтруктур{имя, *слот, структура, всего});
    return {};
}

// The result is kept as one record with the structure's pointer inside. It is generated and held
// before the slot exists, and the name is introduced last, so the initial value cannot see the new
// variable.
Итог<void> Кодогенератор::объявить_результат_структуры(const std::string& имя, const std::string& структура,
                                                       LLVMTypeRef тип, const ast::Выражение& значение, bool неизменная) {
    auto v = сгенерировать_выражение(значение);
    if (!v) return std::unexpected(v.error());
    if (auto и = удержать_результат(*v, значение); !и) return и;
    // The slot starts as a failed result: a frame whose block never ran releases nothing.
    auto слот = слот_с_нулём(тип, имя);
    if (!слот) return std::unexpected(слот.error());
    if (auto и = построитель.сохранить(*v, *слот, заполнить_все("ошибка инициализации '{}'", имя)); !и) return и;
    // The structure's name in this field is what later sends an assignment to
    // записать_результат_структуры. Without it the variable would look like a result of numbers
    // and be overwritten without letting the old object go.
    сведения::Результат информация;
    информация.структура_значения = структура;
    ввести_переменную(имя, Переменная{*слот, тип, информация}, неизменная);
    if (!фреймы_структур.empty()) {
        // The type given as the last member marks the entry as a result, whose pointer lies inside
        // a record; the entries made by объявить_структурную leave that member out.
        фреймы_структур.back().push_back(ЗаписьФреймаСтруктур{имя, *слот, структура, std::nullopt, тип});
    }
    return {};
}

// Hold the new value, load the old, store, then let the old go. For x = x the object gets a second
// hold before the first is dropped, so it is never without one; letting go first could destroy the
// value about to be stored.
Итог<void> Кодогенератор::записать_результат_структуры(const Переменная& переменная, const std::string& структура,
                                                       const ast::Выражение& значение, const std::string& имя) {
    auto v = сгенерировать_выражение(значение);
    if (!v) return std::unexpected(v.error());
    if (auto и = удержать_результат(*v, значение); !и) return и;
    auto старое = построитель.загрузить(переменная.тип, переменная.указатель, "старый_результат",
                                        "ошибка чтения старого значения результата");
    if (!старое) return std::unexpected(старое.error());
    if (auto и = построитель.сохранить(*v, переменная.указатель, заполнить_все("ошибка присваивания '{}'", имя)); !и) return и;
    return отпустить_результат(*старое, структура);
}

// Shared by declaration and assignment, so both refuse the empty literal with the same message.
// Only the literal itself is caught here; any other expression is passed on to
// сгенерировать_выражение as it is.
Итог<LLVMValueRef> Кодогенератор::значение_структуры(const ast::Выражение& значение) {
    if (значение.как<ast::выр::НеуказаноЛит>()) {
        return std::unexpected(ошибка(
            "'неуказано' можно присвоить только опциональной переменной (целое?, дробное?, верно?) — у структуры и текста "
            "пустого значения нет"));
    }
    return сгенерировать_выражение(значение);
}

// Works on an address, which lets it serve variables and array elements alike. The имя argument is
// used in the error text alone, so the caller for an element passes a description instead of a
// name.
Итог<void> Кодогенератор::записать_структуру(LLVMValueRef адрес, const std::string& структура,
                                             const ast::Выражение& значение, const std::string& имя) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    auto новое = значение_структуры(значение);
    if (!новое) return std::unexpected(новое.error());
    // The new value is held before the old one goes: an object given to its own variable survives.
    if (auto и = удержать(*новое); !и) return и;
    // Loaded after the right side has been generated, since evaluating that may itself replace
    // what lies at this address. A pointer read earlier could belong to an object already let go.
    auto старое = построитель.загрузить(у, адрес, "старая_структура_для_освобождения",
                                        "ошибка чтения старого значения структуры");
    if (!старое) return std::unexpected(старое.error());
    if (auto и = построитель.сохранить(*новое, адрес, заполнить_все("ошибка присваивания '{}'", имя)); !и) return и;
    // A slot may hold null instead of an object, so the generated code tests the old pointer and
    // goes round the release when there is none.
    auto есть = построитель.сравнить_целые(LLVMIntNE, *старое, LLVMConstNull(у), "старое_не_пусто",
                                           "ошибка чтения старого значения структуры");
    if (!есть) return std::unexpected(есть.error());
    LLVMBasicBlockRef отпустить_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "структура_отпустить_старую");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "структура_продолжить");
    if (auto и = построитель.перейти_если(*есть, отпустить_блок, дальше, "ошибка присваивания"); !и) return и;
    построитель.встать_в_конец(отпустить_блок);
    if (auto и = отпустить(*старое, структура); !и) return и;
    if (auto и = построитель.перейти(дальше, "ошибка присваивания"); !и) return и;
    построитель.встать_в_конец(дальше);
    return {};
}

// Fills a slot with an array in one of two ways: a literal is built element by element in place,
// anything else is found by address and copied as bytes. Texts need a second step after the byte
// copy, as it duplicates pointers and not the texts behind them.
Итог<void> Кодогенератор::записать_массив(LLVMValueRef слот, LLVMTypeRef тип, const ast::Выражение& значение,
                                          bool тексты, bool вложенный) {
    if (const auto* лит = значение.как<ast::выр::МассивЛит>()) {
        // A «?» failing in a later element frees the texts already stored; holds nest, so the
        // outermost literal lets go of all of them at once.
        const std::size_t метка = удерживаемые_тексты.size();
        auto записан = записать_литерал_массива(слот, тип, *лит, тексты);
        // For [["a", "b"], ["c", "d"]] with nothing held before, the mark is 0. The rows arrive
        // with вложенный set and leave their texts held, so a failure in the second row still
        // frees the first; the outer literal then cuts the list from 4 back to 0. The minimum
        // keeps resize from lengthening a list that has become shorter than the mark.
        if (!вложенный) удерживаемые_тексты.resize(std::min(метка, удерживаемые_тексты.size()));
        return записан;
    }
    auto место = адрес_массива(значение, тип);
    if (!место) return std::unexpected(место.error());
    // The size is that of the whole slot type, rows included, so nested arrays need no loop. The
    // source may be the slot itself, as in x = x, and memmove allows such an overlap where memcpy
    // does not.
    LLVMValueRef к[] = {слот, место->адрес, LLVMSizeOf(тип)};
    if (auto и = вызвать_c("memmove", к, "", "ошибка копирования массива"); !и) return std::unexpected(и.error());
    // A call's result hands its texts over; any other array keeps its own.
    if (тексты && !свежие_массивы.contains(место->адрес)) return скопировать_тексты(слот, тип);
    return {};
}

Итог<void> Кодогенератор::записать_литерал_массива(LLVMValueRef слот, LLVMTypeRef тип, const ast::выр::МассивЛит& литерал,
                                                   bool тексты) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef элемент = LLVMGetElementType(тип);
    // Rows are excluded because a row is an array to be built in its own slot. A long literal
    // whose elements are numbers or texts goes to the table, and a long row reaches this same test
    // when записать_массив calls back for it.
    if (LLVMGetTypeKind(элемент) != LLVMArrayTypeKind && по_таблице(литерал)) {
        return записать_литерал_таблицей(слот, тип, литерал, тексты);
    }
    const std::uint64_t длина = LLVMGetArrayLength2(тип);
    // The loop stops at the shorter of the literal and the slot, so surplus elements are not
    // generated, and places past the literal's end are not written here.
    for (std::uint64_t i = 0; i < литерал.элементы.size() && i < длина; ++i) {
        const ast::Выражение& значение = литерал.элементы[i];
        const std::string шаг = заполнить_все("ошибка построения литерала массива, элемент №{}", i);
        // The first index, 0, stays at the array the pointer refers to; the second picks the
        // element inside it. With the array type given, a single index i would step over i whole
        // arrays.
        LLVMValueRef индексы[] = {LLVMConstInt(i64, 0, false), LLVMConstInt(i64, i, false)};
        auto адрес = построитель.адрес_элемента(тип, слот, индексы, "адрес_элемента_литерала", шаг);
        if (!адрес) return std::unexpected(адрес.error());
        if (LLVMGetTypeKind(элемент) == LLVMArrayTypeKind) {
            // A row need not be a literal: записать_массив also accepts a variable or a call here
            // and copies it into the row's place. Passing true leaves the row's texts held until
            // the outermost literal is finished.
            if (auto и = записать_массив(*адрес, элемент, значение, тексты, true); !и) return и;
            continue;
        }
        auto v = значение_для_слота(значение, элемент);
        if (!v) return std::unexpected(v.error());
        // A text the element has just produced is taken over as it is. Any other is copied,
        // because the array frees its elements and must not free a constant or another variable's
        // buffer.
        if (тексты && !является_текст_порождающим(значение)) v = копия_текста(*v);
        if (!v) return std::unexpected(v.error());
        if (auto и = построитель.сохранить(*v, *адрес, шаг); !и) return и;
        if (тексты) удержать_текст(*v);
    }
    return {};
}

// LLVM's fast register allocator walks every value live in a block at each call: elements
// generated in their turn get a fresh block now and then, so that its time stays linear.
Итог<void> Кодогенератор::разбить_литерал(std::uint64_t номер) {
    // Does nothing before element 0, between multiples of ЭЛЕМЕНТОВ_В_БЛОКЕ, or when the current
    // block already ends in a jump, since a block can have just one terminator. Otherwise it jumps
    // to an empty block and continues there, which leaves the meaning of the program unchanged.
    if (номер == 0 || номер % ЭЛЕМЕНТОВ_В_БЛОКЕ != 0 || !блок_не_завершён()) return {};
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "литерал_дальше");
    if (auto и = построитель.перейти(дальше, "ошибка построения литерала массива"); !и) return и;
    построитель.встать_в_конец(дальше);
    return {};
}

// Counts the elements written in this literal alone, not those of its rows or the length of the
// slot, so two short rows stay on the element-by-element path however many elements they have
// together.
bool Кодогенератор::по_таблице(const ast::выр::МассивЛит& лит) { return лит.элементы.size() >= ЛИТЕРАЛ_ТАБЛИЦЕЙ; }

// Every entry of значения must be a constant of the type элемент, as a global's initializer cannot
// hold a value computed at run time. The caller puts a null constant in the places it fills by
// instructions.
Итог<LLVMValueRef> Кодогенератор::постоянная_таблица(LLVMTypeRef элемент, std::vector<LLVMValueRef>& значения) {
    LLVMValueRef таблица = LLVMAddGlobal(модуль, LLVMArrayType2(элемент, значения.size()), "таблица_литерала");
    if (!таблица) return std::unexpected(ошибка("внутренняя ошибка: не создана таблица литерала"));
    LLVMSetInitializer(таблица, LLVMConstArray2(элемент, значения.data(), значения.size()));
    LLVMSetGlobalConstant(таблица, true);
    LLVMSetLinkage(таблица, LLVMPrivateLinkage);
    // The address of the table is declared to have no meaning, so LLVM may merge equal tables. The
    // contents are read and the pointer is not compared, which is what allows this.
    LLVMSetUnnamedAddress(таблица, LLVMGlobalUnnamedAddr);
    return таблица;
}

// The constant elements come from a table, copied whole (numbers) or each text copied in a loop:
// the code does not grow with their count. The table is filled once every element is generated,
// the others stored at their place in turn, a text copied by one call.
Итог<void> Кодогенератор::записать_литерал_таблицей(LLVMValueRef слот, LLVMTypeRef тип, const ast::выр::МассивЛит& лит,
                                                    bool тексты) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef элемент = LLVMGetElementType(тип);
    const std::uint64_t всего = std::min<std::uint64_t>(лит.элементы.size(), LLVMGetArrayLength2(тип));
    // A null stands in each place until a constant takes it, so an element computed at run time
    // leaves its null behind. For texts that null later tells the copying loop to leave the place
    // alone.
    std::vector<LLVMValueRef> значения(всего, LLVMConstNull(элемент));
    // The numbers go first, so that the elements generated in turn overwrite their zeros.
    LLVMValueRef копия = nullptr;
    if (!тексты) {
        // The source is a null for now: the table cannot be made until all elements have been
        // examined, yet the copy must run before the stores that follow it. The call is therefore
        // emitted here and its source is put in at the end. Its size covers the elements of the
        // literal and not the rest of a longer slot.
        LLVMValueRef к[] = {слот, LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)),
                            LLVMSizeOf(LLVMArrayType2(элемент, всего))};
        auto вызов = вызвать_c("memcpy", к, "", "ошибка построения литерала массива");
        if (!вызов) return std::unexpected(вызов.error());
        копия = *вызов;
    }
    for (std::uint64_t i = 0; i < всего; ++i) {
        if (auto и = разбить_литерал(i); !и) return и;
        const ast::Выражение& э = лит.элементы[i];
        auto v = значение_для_слота(э, элемент);
        if (!v) return std::unexpected(v.error());
        // A constant is put in the table if it already has the element's type; all else is stored
        // by instructions. For [1, 2, f(), 4] the table becomes 1, 2, 0, 4, and the result of f()
        // is stored at index 2 over the copied 0.
        if (LLVMIsConstant(*v) && LLVMTypeOf(*v) == элемент) {
            значения[i] = *v;
            continue;
        }
        if (тексты && !является_текст_порождающим(э)) v = копия_текста_вне(*v);
        if (!v) return std::unexpected(v.error());
        LLVMValueRef индексы[] = {LLVMConstInt(i64, 0, false), LLVMConstInt(i64, i, false)};
        const std::string шаг = заполнить_все("ошибка построения литерала массива, элемент №{}", i);
        auto адрес = построитель.адрес_элемента(тип, слот, индексы, "адрес_элемента_литерала", шаг);
        if (!адрес) return std::unexpected(адрес.error());
        if (auto и = построитель.сохранить(*v, *адрес, шаг); !и) return и;
        if (тексты) удержать_текст(*v);
    }
    if (std::all_of(значения.begin(), значения.end(), [&](LLVMValueRef v) { return LLVMIsNull(v); })) {
        if (копия) LLVMInstructionEraseFromParent(копия);
        return {};
    }
    auto таблица = постоянная_таблица(элемент, значения);
    if (!таблица) return std::unexpected(таблица.error());
    if (копия) {
        // Operand 1 of the call is memcpy's second argument, the source. Replacing it keeps the
        // call where it was emitted, ahead of the stores of elements computed at run time; a new
        // call made here would wipe those out.
        LLVMSetOperand(копия, 1, *таблица);
        return {};
    }
    // A text of the table is copied into the array; an element generated in turn left a null there.
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    constexpr std::string_view шаг = "ошибка построения литерала массива";
    // The loop runs in the generated program, so its code is the same size for 20 texts or 2000.
    // Given "a", f(), "b" the table holds a, null, b: places 0 and 2 get copies, and place 1 keeps
    // the text of f() stored earlier.
    return обойти(LLVMConstInt(i64, всего, false), "литерал_текстов", [&](LLVMValueRef i) -> Итог<void> {
        LLVMValueRef индексы[] = {i};
        auto откуда = построитель.адрес_элемента(у, *таблица, индексы, "текст_таблицы", шаг);
        if (!откуда) return std::unexpected(откуда.error());
        auto текст = построитель.загрузить(у, *откуда, "текст_литерала", шаг);
        if (!текст) return std::unexpected(текст.error());
        auto есть = построитель.сравнить_целые(LLVMIntNE, *текст, LLVMConstNull(у), "текст_в_таблице", шаг);
        if (!есть) return std::unexpected(есть.error());
        LLVMBasicBlockRef копировать = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "копировать_текст_литерала");
        LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "после_текста_литерала");
        if (auto и = построитель.перейти_если(*есть, копировать, дальше, шаг); !и) return и;
        построитель.встать_в_конец(копировать);
        // The table's own pointer must not go into the array, since the array's scope frees what
        // it finds there and the table's texts are constants of the module.
        auto своя = копия_текста(*текст);
        if (!своя) return std::unexpected(своя.error());
        auto куда = построитель.адрес_элемента(у, слот, индексы, "ячейка_текста_литерала", шаг);
        if (!куда) return std::unexpected(куда.error());
        if (auto и = построитель.сохранить(*своя, *куда, шаг); !и) return и;
        if (auto и = построитель.перейти(дальше, шаг); !и) return и;
        // The builder has to be left in the joining block, because the loop's own step is added
        // wherever it stands when this body returns.
        построитель.встать_в_конец(дальше);
        return {};
    });
}

// An array of texts owns them: its slot holds nulls from the entry on, and its scope's frame frees
// whatever texts it holds then.
Итог<void> Кодогенератор::объявить_массив_текстов(const std::string& имя, LLVMTypeRef тип,
                                                 ДополнительнаяИнформация информация, const ast::Выражение& значение,
                                                 bool неизменная) {
    auto слот = слот_с_нулём(тип, имя);
    if (!слот) return std::unexpected(слот.error());
    // Passing true for тексты makes the writer give the array texts of its own, by copying or by
    // taking over new ones; the frame entry below relies on that when it frees them.
    if (auto и = записать_массив(*слот, тип, значение, true); !и) return и;
    ввести_переменную(имя, Переменная{*слот, тип, std::move(информация)}, неизменная);
    отметить_знаковость(имя, false);
    // The null in place of a flag sets this entry apart from a single text: there is no one bit
    // for the whole array, and what is to be freed is told by which places are not null.
    if (!фреймы_текстов.empty()) фреймы_текстов.back().push_back(ЗаписьТекста{имя, *слот, nullptr, тип, false});
    return {};
}

// Sorts a declaration by its written type and hands it to the method that knows the ownership of
// such values. The order of the tests matters: contracts, structures and arrays or results of them
// must leave before поддержан_тип is asked, as it has no case for user types. What reaches the end
// is stored with no frame entry.
Итог<void> Кодогенератор::объявить_переменную(const ast::Тип& тип, const std::string& имя,
                                              const ast::Выражение& значение, bool неизменная) {
    if (const auto* п = тип.как<ast::тип::Пользовательский>(); п && контракт_ли(п->имя)) {
        return объявить_контрактную(имя, п->имя, значение, неизменная);
    }
    if (const auto* п = тип.как<ast::тип::Пользовательский>(); п && структуры.contains(п->имя)) {
        return объявить_структурную(имя, п->имя, std::nullopt, значение, неизменная);
    }
    // Lists and dictionaries are generics as well, so the branch is taken only when the type
    // resolves to a structure listed in структуры; the others go on to the tests below.
    if (тип.как<ast::тип::Обобщённый>()) {
        auto информация = дополнительная_информация_из_ast_типа(тип);
        if (!информация) return std::unexpected(информация.error());
        if (const auto* с = std::get_if<сведения::Структура>(&*информация); с && структуры.contains(с->имя)) {
            return объявить_структурную(имя, с->имя, std::nullopt, значение, неизменная);
        }
    }
    // Results of contracts and of structures leave here. A result of text or of numbers matches
    // neither test and continues down the method.
    if (const auto* рез = тип.как<ast::тип::Результат>()) {
        if (const auto* п = рез->внутренний->как<ast::тип::Пользовательский>(); п && контракт_ли(п->имя)) {
            auto т = тип_в_llvm(тип);
            if (!т) return std::unexpected(т.error());
            return объявить_результат_контракта(имя, п->имя, *т, значение, неизменная);
        }
        if (auto структура = структура_типа(*рез->внутренний)) {
            auto т = тип_в_llvm(тип);
            if (!т) return std::unexpected(т.error());
            return объявить_результат_структуры(имя, *структура, *т, значение, неизменная);
        }
    }
    if (const auto* м = тип.как<ast::тип::Массив>()) {
        if (auto структура = структура_элементов(тип)) {
            if (const auto* п = м->элемент->как<ast::тип::Пользовательский>()) {
                std::uint32_t длина = 0;
                // A written size wins over the literal's count: size 5 with a literal of 3
                // elements makes an array of 5 pointers. The count is used when no size is
                // written.
                if (м->размер) {
                    длина = static_cast<std::uint32_t>(*м->размер);
                } else if (const auto* лит = значение.как<ast::выр::МассивЛит>()) {
                    длина = static_cast<std::uint32_t>(лит->элементы.size());
                }
                return объявить_структурную(имя, п->имя,
                                            МассивСтруктур{LLVMArrayType2(LLVMPointerTypeInContext(контекст, 0), длина)},
                                            значение, неизменная);
            }
            // Without its outer size the literal gives it, as for an array of numbers.
            const auto* лит = значение.как<ast::выр::МассивЛит>();
            // With no outer size and a literal, the element's type is built first and wrapped
            // below: a literal of 2 rows of 3 structures gives an array of 3 pointers, then an
            // array of 2 of those. With neither, the sizeless type itself is passed on, so that
            // its error reaches the user.
            auto т = тип_в_llvm(м->размер || !лит ? тип : *м->элемент);
            if (!т) return std::unexpected(т.error());
            LLVMTypeRef массив = м->размер || !лит ? *т : LLVMArrayType2(*т, лит->элементы.size());
            return объявить_структурную(имя, *структура, МассивСтруктур{массив, решённый_элемент(*м->элемент)}, значение,
                                        неизменная);
        }
    }
    if (РешённыйТип решённый = semantic::решённый_тип(тип); по_обходу(решённый)) {
        // Without its size the literal gives it.
        auto* м = решённый.как<р::Массив>();
        // The size is filled in on the resolved copy, leaving the source tree untouched. The
        // written type is looked at last because it can be taken as an array only once м has shown
        // the resolved one to be an array.
        if (const auto* лит = значение.как<ast::выр::МассивЛит>(); м && лит && !тип.как<ast::тип::Массив>()->размер) {
            м->размер = лит->элементы.size();
        }
        return объявить_владеющую(имя, решённый, значение, неизменная);
    }
    if (!поддержан_тип(тип)) return std::unexpected(не_поддерживается("объявление переменной типа", ast::отладка(тип)));
    if (const auto* о = тип.как<ast::тип::Опциональный>()) {
        auto внутри = тип_в_llvm(*о->внутренний);
        if (!внутри) return std::unexpected(внутри.error());
        // The record is built from the value and the inner type together, since an empty value has
        // no type of its own from which the layout could be found. It happens before the name is
        // introduced, so the value may still read an earlier variable of that name.
        auto запись = построить_опциональное(*внутри, значение, имя);
        if (!запись) return std::unexpected(запись.error());
        LLVMTypeRef тип_записи = тип_опционального_llvm(*внутри);
        auto слот = alloca_в_начале_функции(тип_записи, имя);
        if (!слот) return std::unexpected(слот.error());
        if (auto и = построитель.сохранить(*запись, *слот, заполнить_все("ошибка инициализации '{}'", имя)); !и) return и;
        ввести_переменную(имя, Переменная{*слот, тип_записи, сведения::Опциональный{}}, неизменная);
        return {};
    }
    if (тип.как<ast::тип::Текст>() || (тип.как<ast::тип::Результат>() &&
                                        тип.как<ast::тип::Результат>()->внутренний->как<ast::тип::Текст>())) {
        auto т = тип_в_llvm(тип);
        if (!т) return std::unexpected(т.error());
        auto и = дополнительная_информация_из_ast_типа(тип);
        if (!и) return std::unexpected(и.error());
        return объявить_текстовую(имя, *т, std::move(*и), значение, тип.как<ast::тип::Результат>() != nullptr, неизменная);
    }
    LLVMTypeRef тип_llvm = nullptr;
    ДополнительнаяИнформация информация = сведения::Нет{};
    const auto* массив = тип.как<ast::тип::Массив>();
    // Without a size the literal must supply one: three numbers give an array of 3. The
    // information has to be put together here as well, as дополнительная_информация_из_ast_типа
    // would be given a type with no length.
    if (массив && !массив->размер) {
        const auto* лит = значение.как<ast::выр::МассивЛит>();
        if (!лит) {
            auto т = тип_в_llvm(тип);  // the sizeless array's own refusal
            return std::unexpected(т ? ошибка("внутренняя ошибка: массив без размера") : т.error());
        }
        auto элемент = тип_в_llvm(*массив->элемент);
        if (!элемент) return std::unexpected(элемент.error());
        const auto n = static_cast<std::uint32_t>(лит->элементы.size());
        тип_llvm = LLVMArrayType2(*элемент, n);
        информация = сведения::Массив{*элемент, std::nullopt, n, тексты_в(тип), решённый_элемент(*массив->элемент)};
    } else {
        auto т = тип_в_llvm(тип);
        if (!т) return std::unexpected(т.error());
        тип_llvm = *т;
        auto и = дополнительная_информация_из_ast_типа(тип);
        if (!и) return std::unexpected(и.error());
        информация = std::move(*и);
    }
    // Must come before the ordinary slot is made. An array of texts needs a slot that starts with
    // nulls and an entry in the frame, and the path below gives it neither.
    if (тексты_в(тип)) return объявить_массив_текстов(имя, тип_llvm, std::move(информация), значение, неизменная);
    auto слот = alloca_в_начале_функции(тип_llvm, имя);
    if (!слот) return std::unexpected(слот.error());
    if (LLVMGetTypeKind(тип_llvm) == LLVMArrayTypeKind) {
        // An array is written straight into its slot and not loaded and stored as one LLVM value,
        // which keeps large arrays out of registers.
        if (auto и = записать_массив(*слот, тип_llvm, значение); !и) return и;
    } else if (велико_целиком(тип_llvm)) {
        if (auto и = записать_большой_результат(*слот, тип_llvm, значение); !и) return и;
    } else {
        auto значение_llvm = значение_для_слота(значение, тип_llvm);
        if (!значение_llvm) return std::unexpected(значение_llvm.error());
        if (auto и = построитель.сохранить(*значение_llvm, *слот, заполнить_все("ошибка инициализации '{}'", имя)); !и) {
            return и;
        }
    }
    // Introduced before the signedness is marked: ввести_переменную saves the marks of the
    // variable being hidden, and the next call replaces them under the same name.
    ввести_переменную(имя, Переменная{*слот, тип_llvm, std::move(информация)}, неизменная);
    отметить_знаковость_типа(имя, тип);
    описать_переменную_для_отладки(имя, *слот, тип_llvm, 0);
    return {};
}

// Handles both meanings of a plain assignment: declaring a variable whose type was inferred, and
// overwriting a place that exists. The analyser has decided which, and its decisions wait in a
// queue in the order of the tree walk. One is taken per call before anything is generated; a call
// left out or made twice would give all later assignments the wrong decision.
Итог<void> Кодогенератор::сгенерировать_присваивание(const ast::опер::Присваивание& присваивание) {
    auto решение = очередь_присваиваний.взять();
    if (!решение) {
        return std::unexpected(ошибка(
            "внутренняя ошибка: закончились решения семантического анализатора раньше, чем ожидал кодогенератор — "
            "порядок обхода AST разошёлся между анализатором и кодогенератором"));
    }
    // This half follows the order of объявить_переменную with the resolved type in place of the
    // written one. Every declaration made here passes false for неизменная, so a variable born
    // from a plain assignment can be changed later.
    if (const РешённыйТип* новый = решение->новая_переменная()) {
        const auto* имя = присваивание.место.как<ast::место::Имя>();
        if (!имя) {
            return std::unexpected(ошибка(
                "внутренняя ошибка: НовоеОбъявление получено для не-простого места записи — это нарушает гарантию "
                "семантического анализатора"));
        }
        if (const auto* к = новый->как<р::Контракт>()) {
            return объявить_контрактную(имя->имя, к->имя, присваивание.значение, false);
        }
        if (const auto* с = новый->как<р::Структура>(); с && структуры.contains(с->имя)) {
            return объявить_структурную(имя->имя, с->имя, std::nullopt, присваивание.значение, false);
        }
        if (const auto* рез = новый->как<р::Результат>(); рез && рез->значение->есть<р::Контракт>()) {
            auto тип = тип_llvm_для_объявления(*новый);
            if (!тип) return std::unexpected(тип.error());
            return объявить_результат_контракта(имя->имя, рез->значение->как<р::Контракт>()->имя, *тип,
                                                присваивание.значение, false);
        }
        if (const auto* рез = новый->как<р::Результат>(); рез && рез->значение->есть<р::Структура>()) {
            auto тип = тип_llvm_для_объявления(*новый);
            if (!тип) return std::unexpected(тип.error());
            return объявить_результат_структуры(имя->имя, рез->значение->как<р::Структура>()->имя, *тип,
                                                присваивание.значение, false);
        }
        if (const auto* м = новый->как<р::Массив>()) {
            // структура_в is asked about the whole type, so arrays of arrays of structures are
            // caught too, and the element type is kept because the rows need it. Arrays without
            // structures fall through to the tests below.
            if (auto структура = структура_в(*новый); структура && структуры.contains(*структура)) {
                auto тип = тип_llvm_для_объявления(*новый);
                if (!тип) return std::unexpected(тип.error());
                return объявить_структурную(имя->имя, *структура, МассивСтруктур{*тип, *м->элемент},
                                            присваивание.значение, false);
            }
        }
        // Has to precede the test for supported types: what по_обходу accepts is handled by
        // объявить_владеющую whether or not поддержан_решённый knows it.
        if (по_обходу(*новый)) return объявить_владеющую(имя->имя, *новый, присваивание.значение, false);
        if (!поддержан_решённый(*новый)) {
            return std::unexpected(не_поддерживается("объявление переменной типа", semantic::отладка(*новый)));
        }
        auto тип = тип_llvm_для_объявления(*новый);
        if (!тип) return std::unexpected(тип.error());
        if (новый->есть<р::Текст>() || результат_текста(*новый)) {
            отметить_знаковость(имя->имя, false);
            auto информация = дополнительная_информация_для_решённого_типа(*новый);
            if (!информация) return std::unexpected(информация.error());
            return объявить_текстовую(имя->имя, *тип, std::move(*информация), присваивание.значение,
                                      результат_текста(*новый), false);
        }
        if (тексты_в(*новый)) {
            auto информация = дополнительная_информация_для_решённого_типа(*новый);
            if (!информация) return std::unexpected(информация.error());
            return объявить_массив_текстов(имя->имя, *тип, std::move(*информация), присваивание.значение, false);
        }
        auto слот = alloca_в_начале_функции(*тип, имя->имя);
        if (!слот) return std::unexpected(слот.error());
        if (LLVMGetTypeKind(*тип) == LLVMArrayTypeKind) {
            if (auto и = записать_массив(*слот, *тип, присваивание.значение); !и) return и;
        } else if (велико_целиком(*тип)) {
            if (auto и = записать_большой_результат(*слот, *тип, присваивание.значение); !и) return и;
        } else {
            auto значение = значение_для_слота(присваивание.значение, *тип);
            if (!значение) return std::unexpected(значение.error());
            if (auto и = построитель.сохранить(*значение, *слот, заполнить_все("ошибка инициализации '{}'", имя->имя)); !и) {
                return и;
            }
        }
        auto информация = дополнительная_информация_для_решённого_типа(*новый);
        if (!информация) return std::unexpected(информация.error());
        ввести_переменную(имя->имя, Переменная{*слот, *тип, std::move(*информация)}, false);
        отметить_знаковость_типа(имя->имя, *новый);
        описать_переменную_для_отладки(имя->имя, *слот, *тип, 0);
        return {};
    }
    // From here on the place already exists. Places with an owning type come first, since the
    // branches below would store over them without releasing what they hold.
    if (const РешённыйТип* владение = владеющее_место(присваивание.место)) {
        auto адрес = адрес_места_с_типом(присваивание.место);
        if (!адрес) return std::unexpected(адрес.error());
        const РешённыйТип* тип = владение;
        // The type found belongs to the variable at the root of the place, so one array layer is
        // peeled off for each index. For a[i][j] on an array of arrays of lists the loop runs
        // twice and ends at the list; for a bare name it does not run and the whole value is
        // replaced.
        for (const auto* и = присваивание.место.как<ast::место::Индекс>(); и; и = и->массив->как<ast::место::Индекс>()) {
            const auto* м = тип->как<р::Массив>();
            if (!м) return std::unexpected(не_поддерживается("массив на таком месте записи", ast::отладка(присваивание.место)));
            тип = &*м->элемент;
        }
        return переписать_владеющее(адрес->first, *тип, присваивание.значение);
    }
    if (const auto* имя = присваивание.место.как<ast::место::Имя>()) {
        auto где = переменные.find(имя->имя);
        // A flag on a result means that it holds a text. Results of structures, contracts and
        // numbers carry no such flag and are told apart by their extra information in the branches
        // that follow.
        if (где != переменные.end() && где->second.флаг &&
            std::holds_alternative<сведения::Результат>(где->second.информация)) {
            return записать_результат_текста(имя->имя, где->second, присваивание.значение);
        }
        if (где != переменные.end()) {
            if (const auto* рез = std::get_if<сведения::Результат>(&где->second.информация); рез && рез->структура_значения) {
                return записать_результат_структуры(где->second, *рез->структура_значения, присваивание.значение, имя->имя);
            }
            if (const auto* рез = std::get_if<сведения::Результат>(&где->second.информация); рез && рез->контракт_значения) {
                return записать_результат_контракта(где->second, *рез->контракт_значения, присваивание.значение, имя->имя);
            }
            if (const auto* к = std::get_if<сведения::Контракт>(&где->second.информация)) {
                // The address is asked for so that a refusal of this place is reported; its value
                // is not used, because записать_контракт takes the variable itself.
                if (auto адрес = найти_адрес_места_записи(присваивание.место); !адрес) return std::unexpected(адрес.error());
                return записать_контракт(где->second, к->имя, присваивание.значение, имя->имя);
            }
            if (const auto* с = std::get_if<сведения::Структура>(&где->second.информация)) {
                auto адрес = найти_адрес_места_записи(присваивание.место);
                if (!адрес) return std::unexpected(адрес.error());
                return записать_структуру(*адрес, с->имя, присваивание.значение, имя->имя);
            }
        }
        if (где != переменные.end() && std::holds_alternative<сведения::Опциональный>(где->second.информация)) {
            // Field 1 of the record is the value, so its type tells построить_опциональное what to
            // convert to. The whole record is then replaced at once, so an assignment of the empty
            // literal leaves no stale part behind.
            LLVMTypeRef внутри = LLVMStructGetTypeAtIndex(где->second.тип, 1);
            if (!внутри) return std::unexpected(ошибка("внутренняя ошибка: у опционального типа нет поля 'значение'"));
            auto запись = построить_опциональное(внутри, присваивание.значение, имя->имя);
            if (!запись) return std::unexpected(запись.error());
            return построитель.сохранить(*запись, где->second.указатель, заполнить_все("ошибка присваивания '{}'", имя->имя));
        }
        // A flag with no extra information means a plain text. Its immutability is checked here
        // because записать_текст stores straight through the variable's pointer; a name absent
        // from неизменные_переменные is treated as one that may change.
        if (где != переменные.end() && где->second.флаг && std::holds_alternative<сведения::Нет>(где->second.информация)) {
            if (auto н = неизменные_переменные.find(имя->имя); н != неизменные_переменные.end() && н->second) {
                return std::unexpected(ошибка(заполнить_все(
                    "внутренняя проверка: попытка изменить неизменяемую переменную '{}' дошла до кодогенератора — это "
                    "должно было быть отловлено раньше",
                    имя->имя)));
            }
            return записать_текст(имя->имя, где->second, присваивание.значение);
        }
        // Lists the named variables that may go on to the general store at the end. A bare pointer
        // with no extra information is left out, as nothing would say who frees it, and is refused
        // below. A name that was not found is not refused here but goes on to адрес_места_с_типом.
        const bool простая = где != переменные.end() &&
                             (((std::holds_alternative<сведения::Нет>(где->second.информация) ||
                                std::holds_alternative<сведения::Результат>(где->second.информация)) &&
                               LLVMGetTypeKind(где->second.тип) != LLVMPointerTypeKind) ||
                              std::holds_alternative<сведения::Список>(где->second.информация) ||
                              std::holds_alternative<сведения::Канал>(где->second.информация) ||
                              std::holds_alternative<сведения::Словарь>(где->second.информация));
        const auto* массив = где != переменные.end() ? std::get_if<сведения::Массив>(&где->second.информация) : nullptr;
        if (где != переменные.end() && !простая && !массив) {
            return std::unexpected(не_поддерживается("присваивание", ast::отладка(присваивание.место)));
        }
        if (массив && массив->структура_элемента) {
            return записать_массив_структур(где->second.указатель, где->second.тип, *массив->структура_элемента,
                                            присваивание.значение, true);
        }
    }
    if (const auto* поле = присваивание.место.как<ast::место::Поле>()) {
        auto место = получить_структуру_из_места(*поле->объект);
        if (!место) return std::unexpected(место.error());
        return записать_поле(место->указатель, место->структура, поле->поле, присваивание.значение);
    }
    // An element that is a structure has to be caught before the general store, which would
    // overwrite the pointer without holding the new object or letting the old one go.
    if (auto с = структура_места(присваивание.место); с && присваивание.место.как<ast::место::Индекс>()) {
        auto адрес = найти_адрес_места_записи(присваивание.место);
        if (!адрес) return std::unexpected(адрес.error());
        return записать_структуру(*адрес, *с, присваивание.значение, "элемент массива");
    }
    auto адрес = адрес_места_с_типом(присваивание.место);
    if (!адрес) return std::unexpected(адрес.error());
    // True both for a whole array of texts and for an element of one, so it is used twice:
    // переписать_массив receives it for the array, and the end of the method uses it to replace a
    // single text.
    const bool тексты = место_массива_текстов(присваивание.место);
    if (LLVMGetTypeKind(адрес->second) == LLVMArrayTypeKind) {
        if (auto с = структура_массива_места(присваивание.место)) {
            return записать_массив_структур(адрес->first, адрес->second, *с, присваивание.значение, true);
        }
        // This is not записать_массив, which fills a new slot: the place already holds an array,
        // and with тексты set its old texts have to be dealt with too.
        return переписать_массив(адрес->first, адрес->second, присваивание.значение, тексты);
    }
    if (велико_целиком(адрес->second)) return записать_большой_результат(адрес->first, адрес->second, присваивание.значение);
    // What remains is a single number, truth value, pointer or element. The slot's type drives the
    // conversion, so a whole number assigned to a fractional element becomes fractional before it
    // is stored.
    auto значение = значение_для_слота(присваивание.значение, адрес->second);
    if (!значение) return std::unexpected(значение.error());
    if (!тексты) return построитель.сохранить(*значение, адрес->first, "ошибка присваивания");
    // An element of an array of texts: the array keeps a text of its own and frees the one replaced.
    if (!является_текст_порождающим(присваивание.значение)) значение = копия_текста(*значение);
    if (!значение) return std::unexpected(значение.error());
    // The old text is read after the new one has been generated and copied, and freed after the
    // store. In a[0] = a[0] the copy is taken from a live buffer, the element is pointed at the
    // copy, and just the replaced buffer goes.
    auto старое = построитель.загрузить(адрес->second, адрес->first, "заменяемый_текст", "ошибка чтения заменяемого текста");
    if (!старое) return std::unexpected(старое.error());
    if (auto и = построитель.сохранить(*значение, адрес->first, "ошибка присваивания"); !и) return и;
    return освободить(*старое, "", "ошибка освобождения заменённого текста");
}

}  // namespace лирна::codegen
