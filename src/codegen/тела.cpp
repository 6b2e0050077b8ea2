// Function and method bodies: per-function state reset, parameters in their slots, the block, and
// the implicit end.
#include "общее/шаблон.h"

#include "codegen/генератор.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// The value a global starts with, and the statement's temporaries released after it.
Итог<void> Кодогенератор::сохранить_начальное(const ГлобальнаяПеременная& г, Итог<LLVMValueRef> значение) {
    // A failed value is passed on here, so callers hand over the outcome of a build step without
    // testing it first.
    if (!значение) return std::unexpected(значение.error());
    if (auto и = построитель.сохранить(*значение, г.указатель,
                                       заполнить_все("ошибка инициализации глобальной переменной '{}'", г.имя));
        !и) {
        return и;
    }
    // The statement ends here: temporaries go after the store has used the value built from them,
    // and a failed store returns before reaching this.
    return отпустить_временные();
}

// The initial values that could not be stored statically, in source order. The entry wrapper runs
// them once, before главная (главная may call itself); a library runs them from its constructor.
// Each kind is held as a local declaration of it holds it; a later assignment releases it.
Итог<void> Кодогенератор::инициализировать_глобальные() {
    // The branch is picked by how the global is held, and the order of tests matters. An array of
    // structures must be caught before the general array test, or it would be written without
    // удержанный_массив_структур. The last branch takes whatever fits a plain slot.
    for (const auto& г : глобальные) {
        // The value is already in the global's static initialiser, so no code is emitted for it.
        if (г.инициализирована_статически) continue;
        Итог<void> итог;
        // A global with an ownership flag is a text. It is written through its entry in
        // переменные, so the globals must have been connected to that table before this runs.
        if (г.флаг) {
            итог = записать_текст(г.имя, переменные.at(г.имя), г.значение);
        } else if (const auto* к = std::get_if<сведения::Контракт>(&г.информация)) {
            auto пара = значение_контракта(г.значение, к->имя);
            // The pair is retained before it is stored. If building it failed, the retain is
            // skipped and сохранить_начальное returns the error.
            if (пара) {
                if (auto и = удержать_контракт(*пара); !и) return и;
            }
            итог = сохранить_начальное(г, пара);
        } else if (std::holds_alternative<сведения::Опциональный>(г.информация)) {
            // An optional is laid out as {i1, value}, so element 1 of the global's type is the
            // type its value must be built as. For an optional целое that is i64.
            итог = сохранить_начальное(г, построить_опциональное(LLVMStructGetTypeAtIndex(г.тип_llvm, 1), г.значение, г.имя));
        } else if (const auto* с = std::get_if<сведения::Структура>(&г.информация)) {
            итог = записать_структуру(г.указатель, с->имя, г.значение, г.имя);
            // записать_структуру writes into the global itself and bypasses сохранить_начальное,
            // so the temporaries are released here, and only when the write succeeded.
            if (итог) итог = отпустить_временные();
        } else if (const auto* м = std::get_if<сведения::Массив>(&г.информация); м && м->структура_элемента) {
            итог = сохранить_начальное(г, удержанный_массив_структур(г.значение, м->длина));
        } else if (LLVMGetTypeKind(г.тип_llvm) == LLVMArrayTypeKind) {
            итог = записать_массив(г.указатель, г.тип_llvm, г.значение);
        } else {
            auto значение = значение_для_слота(г.значение, г.тип_llvm);
            const auto* рез = std::get_if<сведения::Результат>(&г.информация);
            // A result needs a retain only when its payload is a registered structure. The
            // descriptor can also carry a contract's name, which the lookup in структуры filters
            // out.
            if (значение && рез && рез->структура_значения && структуры.contains(*рез->структура_значения)) {
                if (auto и = удержать_результат(*значение, г.значение); !и) return и;
            }
            итог = сохранить_начальное(г, значение);
        }
        // The first failure stops the loop; later globals get no initialising code.
        if (!итог) return итог;
    }
    return {};
}

// Opens the "вход" block and puts the builder at its end, then clears what the previous body left.
// It must run before anything is emitted for the function, since parameter slots and debug scope
// come after it.
Итог<void> Кодогенератор::начать_тело(LLVMValueRef функция, const std::optional<ast::Тип>& тип_возврата) {
    построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, функция, "вход"));
    return сбросить_состояние_функции(функция, тип_возврата);
}

// One generator object serves many bodies in turn, so every per-function field is set again here.
// A new field of that kind has to be reset here too, or the value from the last body leaks into
// the next one.
Итог<void> Кодогенератор::сбросить_состояние_функции(LLVMValueRef функция, const std::optional<ast::Тип>& тип_возврата) {
    переменные.clear();
    неизменные_переменные.clear();
    беззнаковые_переменные.clear();
    // The clears above also dropped the globals from the name tables; they are put back before
    // parameters, which are entered later under their own names and overwrite an equal key.
    подключить_глобальные();
    текущая_функция = функция;
    тип_значения_результата.reset();
    контракт_возврата.reset();
    адреса_массивов.clear();
    свежие_массивы.clear();
    слот_результата = nullptr;
    тип_слота_результата = nullptr;
    тексты_результата = false;
    // An array declared as the return type may be delivered through memory. When the LLVM function
    // returns no value, its last parameter is the address to fill: with two declared parameters it
    // has three, and index 2 is the slot. Otherwise слот_результата stays null.
    if (тип_возврата && тип_возврата->как<ast::тип::Массив>() && !возвращает_значение(тип_функции(функция))) {
        auto т = тип_в_llvm(*тип_возврата);
        if (!т) return std::unexpected(т.error());
        слот_результата = LLVMGetParam(функция, LLVMCountParams(функция) - 1);
        тип_слота_результата = *т;
        тексты_результата = тексты_в(*тип_возврата);
    }
    // These fields sort the declared return type once, so later code need not look at the syntax
    // tree again. With no declared type the flags come out false and the optionals empty.
    тип_возврата_текст = тип_возврата && тип_возврата->как<ast::тип::Текст>();
    тип_возврата_результат_структуры.reset();
    тип_возврата_результат_контракта.reset();
    if (тип_возврата && тип_возврата->как<ast::тип::Результат>()) {
        const auto* п = тип_возврата->как<ast::тип::Результат>()->внутренний->как<ast::тип::Пользовательский>();
        // A contract payload is recorded by name, apart from a structure payload, which
        // структура_типа determines below.
        if (п && контракт_ли(п->имя)) тип_возврата_результат_контракта = п->имя;
    }
    if (тип_возврата && тип_возврата->как<ast::тип::Результат>()) {
        тип_возврата_результат_структуры = структура_типа(*тип_возврата->как<ast::тип::Результат>()->внутренний);
    }
    тип_возврата_результат_текст = тип_возврата && тип_возврата->как<ast::тип::Результат>() &&
                                   тип_возврата->как<ast::тип::Результат>()->внутренний->как<ast::тип::Текст>();
    if (тип_возврата) {
        if (const auto* рез = тип_возврата->как<ast::тип::Результат>()) {
            // For a result it is the payload's LLVM type that is kept, not the whole {i1, value,
            // ptr}. Returning Результат of целое leaves i64 here.
            auto т = тип_в_llvm(*рез->внутренний);
            if (!т) return std::unexpected(т.error());
            тип_значения_результата = *т;
        } else if (const auto* п = тип_возврата->как<ast::тип::Пользовательский>(); п && контракт_ли(п->имя)) {
            контракт_возврата = п->имя;
        }
    }
    // Each frame stack starts with one empty frame, the body's own. Parameters are pushed with
    // back(), which needs at least one frame to exist.
    фреймы_структур.assign(1, {});
    фреймы_текстов.assign(1, {});
    фреймы_контрактов.assign(1, {});
    // Loops start empty, unlike the frames: a fresh body is inside no loop.
    стек_циклов.clear();
    откаты.assign(1, {});
    откаты_имена.assign(1, {});
    return {};
}

// Generates a function whose declaration is already in the module. Steps run in a fixed order:
// entry block and reset, debug scope, parameters, block, implicit end. An error at any step is
// returned at once and leaves the body incomplete.
Итог<void> Кодогенератор::сгенерировать_тело_функции(const ast::ОбъявлениеФункции& объявление,
                                                     const std::string& символ) {
    // The lookup goes by symbol, while the message uses the source name; the two may differ.
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, символ.c_str());
    if (!функция) {
        return std::unexpected(
            ошибка(заполнить_все("внутренняя ошибка: функция '{}' не была объявлена заранее", объявление.имя)));
    }
    if (auto итог = начать_тело(функция, объявление.тип_возврата); !итог) return итог;
    открыть_отладочную_область_функции(объявление.имя,
                                       объявление.позиция ? static_cast<std::uint32_t>(объявление.позиция->строка) : 0,
                                       static_cast<unsigned>(объявление.параметры.size()), функция);
    // Must be set before ввести_параметры, which searches this body for assignments to decide
    // whether a text parameter needs an ownership flag.
    тело_функции = &объявление.тело;
    if (auto итог = ввести_параметры(функция, объявление.параметры, 0, заполнить_все("функции '{}'", объявление.имя)); !итог) {
        return итог;
    }
    // The test is on the symbol, not on the declared name, and matters only for the implicit end.
    const bool главная = символ == "главная";
    if (auto итог = сгенерировать_блок(объявление.тело, функция); !итог) return итог;
    return закрыть_тело(объявление, главная);
}

Итог<void> Кодогенератор::сгенерировать_тело_метода(const std::string& структура, const ast::ОбъявлениеФункции& метод) {
    // Method "длина" of structure "Точка" is looked up as "Точка__длина"; the debugger is given
    // "Точка.длина" instead.
    const std::string символ = заполнить_все("{}__{}", структура, метод.имя);
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, символ.c_str());
    if (!функция) return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: метод '{}' не был объявлен заранее", символ)));
    if (auto итог = начать_тело(функция, метод.тип_возврата); !итог) return итог;
    // The parameter count is one more than declared, because это comes first.
    открыть_отладочную_область_функции(заполнить_все("{}.{}", структура, метод.имя),
                                       метод.позиция ? static_cast<std::uint32_t>(метод.позиция->строка) : 0,
                                       static_cast<unsigned>(метод.параметры.size()) + 1, функция);
    // LLVMGetParam does not check its index, so the presence of parameter 0 is established before
    // it is read below.
    if (LLVMCountParams(функция) == 0) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: у метода '{}' нет параметра 'это'", символ)));
    }
    if (!структуры.contains(структура)) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: структура '{}' не зарегистрирована", структура)));
    }
    LLVMTypeRef указатель = LLVMPointerTypeInContext(контекст, 0);
    // The slot holds the pointer to the object, not the object, so its type is a plain pointer
    // whatever the structure is.
    auto это = alloca_в_начале_функции(указатель, "это");
    if (!это) return std::unexpected(это.error());
    LLVMMetadataRef место = LLVMGetCurrentDebugLocation2(построитель.сырой());
    LLVMSetCurrentDebugLocation2(построитель.сырой(), nullptr);
    auto сохранено = построитель.сохранить(LLVMGetParam(функция, 0), *это, "ошибка сохранения 'это'");
    // The line is restored before the outcome is examined, so the builder keeps its location on
    // the error path too.
    LLVMSetCurrentDebugLocation2(построитель.сырой(), место);
    if (!сохранено) return сохранено;
    тело_функции = &метод.тело;
    // Described as a structure, это is later retained by ввести_текстовый_параметр like any
    // structure parameter. The entry must exist before ввести_параметры, which looks it up by
    // name.
    переменные["это"] = Переменная{*это, указатель, сведения::Структура{структура}};
    тело_функции = &метод.тело;
    // Declared parameters start at LLVM index 1. The same 1 tells ввести_параметры that there is
    // an это to retain.
    if (auto итог = ввести_параметры(функция, метод.параметры, 1, заполнить_все("метода '{}'", символ)); !итог) return итог;
    if (auto итог = сгенерировать_блок(метод.тело, функция); !итог) return итог;
    // A method never counts as the program entry, even if it is named главная, so it gets no
    // implicit 0.
    return закрыть_тело(метод, false);
}

// Every declared parameter in a slot named after it, LLVM parameter `первый` + i; `чей` completes
// the message when one is missing ("функции 'ф'").
bool Кодогенератор::присваивается_в(const ast::Блок& блок, const std::string& имя) {
    // Searches the block and the nested blocks of the statements below for an assignment to the
    // bare name. Assigning to a field or an element does not count, since the slot keeps its
    // value. Names are compared as text, so assigning to an inner variable of the same name also
    // gives true; the cost is an ownership flag.
    for (const auto& [оператор, строка] : блок) {
        if (const auto* п = оператор->как<ast::опер::Присваивание>()) {
            if (const auto* м = п->место.как<ast::место::Имя>(); м && м->имя == имя) return true;
        } else if (const auto* е = оператор->как<ast::опер::Если>()) {
            // The else branch is optional and is entered only when present. One assignment in
            // either branch is enough, even if it may not run.
            if (присваивается_в(е->тогда, имя) || (е->иначе && присваивается_в(*е->иначе, имя))) return true;
        } else if (const auto* ц = оператор->как<ast::опер::ЦиклПока>()) {
            if (присваивается_в(ц->тело, имя)) return true;
        } else if (const auto* ц = оператор->как<ast::опер::ЦиклДляКаждого>()) {
            if (присваивается_в(ц->тело, имя)) return true;
        } else if (const auto* п = оператор->как<ast::опер::Параллельно>()) {
            if (присваивается_в(п->тело, имя)) return true;
        }
    }
    return false;
}

Итог<void> Кодогенератор::ввести_параметры(LLVMValueRef функция, const std::vector<ast::Параметр>& параметры,
                                           unsigned первый, const std::string& чей) {
    // First of two passes: it puts each parameter in memory and names it. Retains and ownership
    // flags wait for the second pass.
    for (unsigned i = 0; i < параметры.size(); ++i) {
        const auto& параметр = параметры[i];
        // Guards LLVMGetParam, which does not check its index. With первый = 1 and two LLVM
        // parameters, i = 1 gives 2 and fails. The number in the message counts from 0 and leaves
        // out это.
        if (i + первый >= LLVMCountParams(функция)) {
            return std::unexpected(ошибка(заполнить_все("не удалось получить параметр №{} {}", i, чей)));
        }
        auto тип = тип_в_llvm(параметр.тип);
        if (!тип) return std::unexpected(тип.error());
        LLVMValueRef значение = LLVMGetParam(функция, i + первый);
        // The declared type is an array but the value arriving is a pointer: the array came by
        // address. An array that arrives as a value takes the ordinary path below.
        if (LLVMGetTypeKind(*тип) == LLVMArrayTypeKind && LLVMGetTypeKind(LLVMTypeOf(значение)) == LLVMPointerTypeKind) {
            // The caller's copy is this body's own: the variable lives there.
            auto информация = дополнительная_информация_из_ast_типа(параметр.тип);
            if (!информация) return std::unexpected(информация.error());
            переменные[параметр.имя] = Переменная{значение, *тип, std::move(*информация)};
            неизменные_переменные[параметр.имя] = false;
            отметить_знаковость_типа(параметр.имя, параметр.тип);
            if (тексты_в(параметр.тип)) {
                // The record has no ownership flag, unlike that of a single text, and carries the
                // array type so that the elements can be found from the address.
                фреймы_текстов.back().push_back(ЗаписьТекста{параметр.имя, значение, nullptr, *тип, false});
            }
            continue;
        }
        auto слот = alloca_в_начале_функции(*тип, параметр.имя);
        if (!слот) return std::unexpected(слот.error());
        // The spill carries no line, as clang's: a breakpoint on the function stops after it.
        LLVMMetadataRef место = LLVMGetCurrentDebugLocation2(построитель.сырой());
        LLVMSetCurrentDebugLocation2(построитель.сырой(), nullptr);
        auto сохранено = построитель.сохранить(значение, *слот,
                                               заполнить_все("ошибка сохранения параметра '{}'", параметр.имя));
        LLVMSetCurrentDebugLocation2(построитель.сырой(), место);
        if (!сохранено) return сохранено;
        auto информация = дополнительная_информация_из_ast_типа(параметр.тип);
        if (!информация) return std::unexpected(информация.error());
        переменные[параметр.имя] = Переменная{*слот, *тип, std::move(*информация)};
        // Parameters are ordinary variables and may be assigned in the body.
        неизменные_переменные[параметр.имя] = false;
        отметить_знаковость_типа(параметр.имя, параметр.тип);
        // Debug argument numbers start at 1. In a function the first parameter gets 0 + 0 + 1 = 1;
        // in a method it gets 0 + 1 + 1 = 2, behind это.
        описать_переменную_для_отладки(параметр.имя, *слот, *тип, i + первый + 1);
    }
    // Retains come after every spill: the first instruction with a line is where a breakpoint on
    // the function stops, and every parameter must be in its slot by then.
    if (первый == 1) {
        if (auto и = ввести_текстовый_параметр("это"); !и) return и;
    }
    // Every parameter goes through here, but numbers and arrays return from the call unchanged.
    for (const auto& параметр : параметры) {
        if (auto и = ввести_текстовый_параметр(параметр.имя); !и) return и;
    }
    return {};
}

// A text parameter is borrowed: its flag starts at 0, and it sits in the body's frame only so that
// a text the body assigns to it later is freed.
Итог<void> Кодогенератор::ввести_текстовый_параметр(const std::string& имя) {
    // Taken by reference because the flag made below is written back into the variable. at()
    // throws on an unknown name, so the first pass must have entered it.
    Переменная& п = переменные.at(имя);
    // A structure parameter (and это) is retained on entry and lives in the body's frame: returning
    // it, or assigning it, stays balanced.
    if (const auto* к = std::get_if<сведения::Контракт>(&п.информация)) {
        auto пара = построитель.загрузить(п.тип, п.указатель, имя, "ошибка чтения параметра");
        if (!пара) return std::unexpected(пара.error());
        // A contract value is a pair of pointers, and the retain is applied to element 0, the
        // data.
        auto данные = построитель.извлечь_значение(*пара, 0, "данные_параметра", "ошибка чтения параметра");
        if (!данные) return std::unexpected(данные.error());
        if (auto и = захватить(*данные); !и) return и;
        // Registered after the retain succeeded, so the frame's release has a matching retain.
        фреймы_контрактов.back().push_back(ЗаписьКонтракта{имя, п.указатель, к->имя, п.тип});
        return {};
    }
    if (const auto* с = std::get_if<сведения::Структура>(&п.информация); с && структуры.contains(с->имя)) {
        auto значение = построитель.загрузить(п.тип, п.указатель, имя, "ошибка чтения параметра");
        if (!значение) return std::unexpected(значение.error());
        if (auto и = захватить(*значение); !и) return и;
        фреймы_структур.back().push_back(ЗаписьФреймаСтруктур{имя, п.указатель, с->имя, std::nullopt});
        return {};
    }
    // In LLVM terms a text, a structure and a channel are all plain pointers; the descriptor tells
    // them apart. A pointer described as Нет is taken as a text, and everything else needs nothing
    // more here.
    if (LLVMGetTypeKind(п.тип) != LLVMPointerTypeKind || !std::holds_alternative<сведения::Нет>(п.информация)) return {};
    // A parameter the body never assigns only ever holds the caller's text: no flag, nothing to free.
    if (!присваивается_в(*тело_функции, имя)) return {};
    auto флаг = новый_флаг_владения(имя);
    if (!флаг) return std::unexpected(флаг.error());
    п.флаг = *флаг;
    // The same flag goes into the variable and into the frame: an assignment can update it, and
    // the end of the body can consult it.
    фреймы_текстов.back().push_back(ЗаписьТекста{имя, п.указатель, *флаг, п.тип, false});
    return {};
}

Итог<void> Кодогенератор::закрыть_тело(const ast::ОбъявлениеФункции& объявление, bool главная) {
    // A block that already ends in a return or a jump must not receive more instructions, so there
    // is nothing to close.
    if (!блок_не_завершён()) return {};
    if (!объявление.тип_возврата) {
        // Releases are emitted before the return, as nothing may follow a terminator. The null
        // says that no value is being returned.
        if (auto и = освободить_при_возврате(nullptr); !и) return и;
        return построитель.вернуть_пусто("ошибка генерации неявного возврата");
    }
    // Variants 0 to 8 are the integer types, by the numbering in скалярный_тип. A главная declared
    // as целое that runs off its end returns 0 of type i64.
    if (главная && объявление.тип_возврата->вариант.index() <= 8) {
        if (auto и = освободить_при_возврате(nullptr); !и) return и;
        auto тип = тип_в_llvm(*объявление.тип_возврата);
        if (!тип) return std::unexpected(тип.error());
        return построитель.вернуть(LLVMConstInt(*тип, 0, false), "ошибка генерации неявного возврата 0 из 'главная'");
    }
    // Control is taken never to get here in a function that declares a return type, so no releases
    // are emitted and the block is marked unreachable.
    return построитель.недостижимо("ошибка генерации недостижимого блока");
}

}  // namespace лирна::codegen
