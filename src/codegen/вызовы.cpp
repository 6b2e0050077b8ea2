// Calls by name: built-ins, conversions, constructors and functions.
#include <algorithm>
#include "общее/шаблон.h"

#include "codegen/генератор.h"
#include "semantic/аппаратные.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

// Built-in names that reach their own generators; a call of one of them never reaches a
// function of the program, whatever the program declares.
constexpr std::string_view ВСТРОЕННЫЕ[] = {
    "абс", "мин", "макс", "длина", "найти", "содержит", "подстрока", "целое_в_текст", "текст_в_целое",
    "верно_в_текст", "дробное_в_текст", "дробное_из_текста", "адрес_текста", "указатель_по_адресу", "записать_байт",
    "прочитать_целое64", "записать_целое64", "адрес_функции", "дробное_из_битов", "биты_дробного",
    "прочитать_целое32", "записать_целое32", "прочитать_указатель", "прочитать_текст_по_смещению", "байт_текста",
    "регистр_в_верхний", "регистр_в_нижний", "дождаться_поток", "дождаться_все_потоки", "прочитать_строку",
    "аргументы_командной_строки", "юникс_время", "монотонное_время_нс", "создать_канал", "прочитать_файл",
    "записать_файл", "размер_файла", "прочитать_часть_файла", "переименовать_файл", "дописать_в_файл_бинарно",
    "выполнить_команду", "Список", "Словарь",
};


}  // namespace

// Dispatch is a chain of name tests where the first match returns, so the order of the tests is
// the precedence: built-ins first, then generic structures, generic functions, numeric
// conversions, structures, and functions last. A new built-in has to be tested above the lookups
// at the end, or its name is searched for among the program's functions.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_вызов(const ast::выр::ВызовФункции& вызов) {
    const std::string& имя = вызов.имя;
    if (имя == "вывести") return сгенерировать_вызов_вывести(вызов.аргументы);
    static constexpr std::string_view ТЕКСТОВЫЕ[] = {
        "длина", "найти", "содержит", "подстрока", "байт_текста", "регистр_в_верхний", "регистр_в_нижний",
        "текст_в_целое", "дробное_из_текста", "целое_в_текст", "дробное_в_текст", "верно_в_текст", "абс", "мин", "макс"};
    // The whole group shares one generator, which gets the name to tell the members apart; the
    // numeric абс, мин and макс travel with the texts.
    if (std::find(std::begin(ТЕКСТОВЫЕ), std::end(ТЕКСТОВЫЕ), имя) != std::end(ТЕКСТОВЫЕ)) {
        return сгенерировать_встроенную_текста(имя, вызов.аргументы);
    }
    if (имя == "Список" || имя == "Словарь") return сгенерировать_контейнер_конструктор(вызов);
    if (имя == "адрес_функции") return сгенерировать_адрес_функции(вызов.аргументы);
    if (имя == "прочитать_строку" || имя == "выполнить_команду" || имя == "аргументы_командной_строки" ||
        имя == "юникс_время" || имя == "монотонное_время_нс") {
        return сгенерировать_консольную(имя, вызов.аргументы);
    }
    if (имя == "прочитать_файл" || имя == "размер_файла" || имя == "записать_файл" || имя == "дописать_в_файл_бинарно" ||
        имя == "прочитать_часть_файла" || имя == "переименовать_файл") {
        return сгенерировать_файловую(имя, вызов.аргументы);
    }
    if (имя == "машинная_команда") {
        // The instruction must be known while the module is being built, so a text literal is the
        // one accepted form; a variable or a second argument leaves the pointer null and gives the
        // error below.
        const auto* текст = вызов.аргументы.size() == 1 ? вызов.аргументы[0].как<ast::выр::ТекстЛит>() : nullptr;
        if (!текст) return std::unexpected(ошибка("машинная_команда(...) ожидает один текстовый литерал с инструкцией"));
        // '$' opens an operand in LLVM's inline assembly: a literal dollar is written twice.
        std::string код;
        // For example, int $0x80 becomes int $$0x80, which LLVM prints again with a single dollar.
        for (char с : текст->значение) {
            if (с == '$') код += '$';
            код += с;
        }
        LLVMTypeRef тип = LLVMFunctionType(LLVMVoidTypeInContext(контекст), nullptr, 0, false);
        // The empty constraint string means that the instruction has no operands and declares no
        // clobbered registers. The first flag marks side effects: without it LLVM could drop the
        // call, because nothing uses a result. The text is read in AT&T syntax.
        LLVMValueRef asm_ = LLVMGetInlineAsm(тип, код.data(), код.size(), "", 0, true, false, LLVMInlineAsmDialectATT, false);
        auto и = построитель.вызвать(тип, asm_, {}, "", "ошибка вставки машинной команды");
        if (!и) return и;
        // The inline assembly returns void, while a call expression must yield some value, so an
        // i32 zero stands in, as it does for functions without a result.
        return LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false);
    }
    if (имя == "дробное_из_битов" || имя == "биты_дробного") {
        if (вызов.аргументы.size() != 1) {
            return std::unexpected(ошибка(заполнить_все("{}(...) ожидает ровно один аргумент", имя)));
        }
        auto значение = сгенерировать_выражение(вызов.аргументы[0]);
        if (!значение) return значение;
        const std::string шаг = имя;
        if (имя == "дробное_из_битов") {
            // The argument's own signedness decides how a narrower integer is widened: a signed
            // 32-bit -1 should fill all 64 bits with ones, an unsigned 4294967295 should leave the
            // upper half zero. The bit cast that follows needs exactly 64 bits.
            auto целое = построитель.привести_целое(*значение, LLVMInt64TypeInContext(контекст), !беззнаковое_ли(вызов.аргументы[0]),
                                                    "биты", шаг);
            if (!целое) return целое;
            // A bit cast keeps the pattern and converts nothing: the integer 0x3FF8000000000000
            // becomes 1.5, not a huge number.
            return построитель.привести(LLVMBitCast, *целое, LLVMDoubleTypeInContext(контекст), "дробное_из_битов", шаг);
        }
        LLVMValueRef двойное = *значение;
        // A 32-bit float is widened first, because LLVM's bit cast demands equal sizes. The bits
        // returned are therefore those of the double: 1.5 gives 0x3FF8000000000000 even when it
        // was stored as a float, whose own pattern is 0x3FC00000.
        if (LLVMGetTypeKind(LLVMTypeOf(двойное)) == LLVMFloatTypeKind) {
            auto ш = построитель.привести(LLVMFPExt, двойное, LLVMDoubleTypeInContext(контекст), "в_double", шаг);
            if (!ш) return ш;
            двойное = *ш;
        }
        return построитель.привести(LLVMBitCast, двойное, LLVMInt64TypeInContext(контекст), "биты_дробного", шаг);
    }
    // Names handled above have already returned. This test must stay ahead of the lookups below,
    // or a built-in or hardware name left over would be taken for a function of the program.
    if (std::find(std::begin(ВСТРОЕННЫЕ), std::end(ВСТРОЕННЫЕ), имя) != std::end(ВСТРОЕННЫЕ) ||
        semantic::разобрать_аппаратную_функцию(имя)) {
        return std::unexpected(не_поддерживается("встроенная функция", ast::отладка(ast::Выражение(вызов))));
    }
    // A generic structure has no constructor under its plain name: the written type parameters, in
    // order, are mangled into the name of one instance, and that instance is constructed.
    if (полученные.обобщённые_структуры.содержит(имя)) {
        std::vector<РешённыйТип> аргументы;
        for (const auto& т : вызов.типовые_параметры) аргументы.push_back(semantic::решённый_тип(т));
        return сгенерировать_вызов_конструктора(semantic::манглированное_имя_многих(имя, аргументы), вызов.аргументы);
    }
    if (полученные.обобщённые_функции.содержит(имя)) {
        if (вызов.типовые_параметры.size() != 1) {
            return std::unexpected(ошибка(заполнить_все(
                "внутренняя ошибка: {}<...>(...) должен иметь ровно один типовый параметр (семантика должна была "
                "отклонить это раньше, если это не так)",
                имя)));
        }
        // The same call under the instance's mangled name and without type parameters. It goes
        // through the whole dispatch again and gets past the generic branch as long as the mangled
        // name is not itself in the table of generic functions.
        ast::выр::ВызовФункции экземпляр{
            .имя = semantic::манглированное_имя(имя, semantic::решённый_тип(вызов.типовые_параметры[0])),
            .аргументы = вызов.аргументы};
        return сгенерировать_вызов(экземпляр);
    }
    // A numeric type's name used as a call is a conversion, but only with exactly one argument;
    // with any other count the name falls through to the structure and function lookups.
    if (вызов.аргументы.size() == 1) {
        if (auto числовой = информация_числового_типа(имя)) {
            auto значение = сгенерировать_выражение(вызов.аргументы[0]);
            if (!значение) return значение;
            // Both signednesses are needed: the target's comes from the type's name, the source's
            // from the argument expression, since an LLVM integer type carries no sign.
            return сгенерировать_приведение_числа(*значение, числовой->тип, числовой->дробный, числовой->беззнаковый,
                                                  беззнаковое_ли(вызов.аргументы[0]));
        }
    }
    // A structure is tried before a function, so if both have this name the call constructs the
    // structure.
    if (структуры.contains(имя)) return сгенерировать_вызов_конструктора(имя, вызов.аргументы);
    return вызвать_функцию(имя, вызов.аргументы);
}

// Arguments are generated from left to right, and the first failure ends the work. `записанные`
// may be null when the written parameter types are unknown: then no contract is packed and a
// converted integer is treated as going to a signed type.
Итог<std::pair<std::vector<LLVMValueRef>, std::vector<LLVMValueRef>>> Кодогенератор::вычислить_аргументы(
    const std::vector<ast::Выражение>& аргументы, const std::vector<LLVMTypeRef>& параметры,
    const std::vector<ast::Тип>* записанные, std::size_t первый_параметр) {
    std::vector<LLVMValueRef> значения;
    std::vector<LLVMValueRef> временные;
    for (std::size_t i = 0; i < аргументы.size(); ++i) {
        // The parameter this argument fills. With `первый_параметр` equal to 1, argument 0 is
        // matched with parameter 1, which leaves parameter 0 to a value the caller supplies
        // itself.
        const std::size_t п = i + первый_параметр;
        // A contract parameter gets a structure object packed; a contract value passes as it is.
        if (записанные && п < записанные->size()) {
            const auto* тип = (*записанные)[п].как<ast::тип::Пользовательский>();
            if (тип && контракт_ли(тип->имя)) {
                auto пара = значение_контракта(аргументы[i], тип->имя);
                if (!пара) return std::unexpected(пара.error());
                значения.push_back(*пара);
                // A contract value is complete here; the text and number handling below must not
                // see it.
                continue;
            }
        }
        auto значение = сгенерировать_выражение(аргументы[i]);
        if (!значение) return std::unexpected(значение.error());
        // Only a text made by the argument itself is listed for freeing. A text read from a
        // variable still belongs to that variable, and freeing it after the call would leave the
        // variable dangling.
        if (является_текст_порождающим(аргументы[i]) && LLVMGetTypeKind(LLVMTypeOf(*значение)) == LLVMPointerTypeKind) {
            временные.push_back(*значение);
        }
        // LLVM keeps one object per type in a context, so comparing pointers compares types. The
        // bound on `п` lets extra arguments, as for a variadic C function, pass with the type they
        // were generated with.
        if (п < параметры.size() && параметры[п] != LLVMTypeOf(*значение) && числовой_тип(LLVMTypeOf(*значение))) {
            // The source's own signedness decides the widening: a беззнак8 200 arrives as 200.
            const bool в_беззнаковое = записанные && п < записанные->size() && беззнаковый_тип((*записанные)[п]);
            значение = сгенерировать_приведение_числа(*значение, параметры[п], дробный_тип(параметры[п]), в_беззнаковое,
                                                      беззнаковое_ли(аргументы[i]));
            if (!значение) return std::unexpected(значение.error());
        }
        значения.push_back(*значение);
    }
    return std::pair{std::move(значения), std::move(временные)};
}

// The argument is never evaluated: it must be a bare identifier, and its name is looked up in the
// same order as for a call, first as written, then as a module's symbol, then by link name.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_адрес_функции(const std::vector<ast::Выражение>& аргументы) {
    const auto* имя = аргументы.size() == 1 ? аргументы[0].как<ast::выр::Идентификатор>() : nullptr;
    if (!имя) return std::unexpected(ошибка("адрес_функции(...) ожидает имя одной функции, например адрес_функции(моя_задача)"));
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, имя->имя.c_str());
    if (!функция) {
        // Two steps: the function's name gives its module, then the pair of module and name gives
        // the symbol. If either is absent the function stays null and the next lookup is tried.
        if (const std::string* м = полученные.модули_функций.найти(имя->имя)) {
            if (const std::string* с = полученные.символы_модулей.найти({*м, имя->имя})) {
                функция = LLVMGetNamedFunction(модуль, с->c_str());
            }
        }
    }
    // An external function is found by its link name, as a call finds it.
    if (!функция) {
        if (const std::string* реальное = полученные.реальные_имена.найти(имя->имя)) {
            функция = LLVMGetNamedFunction(модуль, реальное->c_str());
        }
    }
    if (!функция) return std::unexpected(ошибка(заполнить_все("адрес_функции: функция '{}' не объявлена", имя->имя)));
    сделать_скрытой(функция);
    // The address is handed over as an i64 whatever the target's pointer width; LLVM zero-extends
    // a narrower pointer.
    return построитель.привести(LLVMPtrToInt, функция, LLVMInt64TypeInContext(контекст), "адрес_функции", "адрес_функции");
}

// Finding the name in the module is not enough, since C functions are declared there too;
// membership in `программные_функции` decides. Link names are not tried, and an unknown name gives
// false rather than an error.
bool Кодогенератор::программная_функция(const std::string& имя) const {
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, имя.c_str());
    if (!функция) {
        if (const std::string* м = полученные.модули_функций.найти(имя)) {
            if (const std::string* с = полученные.символы_модулей.найти({*м, имя})) {
                функция = LLVMGetNamedFunction(модуль, с->c_str());
            }
        }
    }
    return функция && программные_функции.contains(функция);
}

// Resolves the name, generates the arguments, calls, and then settles ownership. The order after
// the call matters: a C text is copied first, the temporary texts are freed next, and only then is
// a returned structure or contract recorded as a temporary.
Итог<LLVMValueRef> Кодогенератор::вызвать_функцию(const std::string& имя, const std::vector<ast::Выражение>& аргументы) {
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, имя.c_str());
    if (!функция) {
        if (const std::string* м = полученные.модули_функций.найти(имя)) {
            if (const std::string* с = полученные.символы_модулей.найти({*м, имя})) {
                функция = LLVMGetNamedFunction(модуль, с->c_str());
            }
        }
    }
    if (!функция) {
        if (const std::string* реальное = полученные.реальные_имена.найти(имя)) {
            функция = LLVMGetNamedFunction(модуль, реальное->c_str());
        }
    }
    if (!функция) return std::unexpected(ошибка(заполнить_все("функция '{}' не объявлена", имя)));
    LLVMTypeRef тип = тип_функции(функция);
    // The tables of written types are searched by the name used in the call, not by the symbol
    // found above, which may differ for a function of a module.
    const auto где_типы = параметры_функций.find(имя);
    // LLVMGetParamTypes writes into a buffer the caller provides, so the vector gets its full size
    // first. Variadic arguments are not counted.
    std::vector<LLVMTypeRef> типы_параметров(LLVMCountParamTypes(тип));
    LLVMGetParamTypes(тип, типы_параметров.data());
    auto вычисленные = вычислить_аргументы(аргументы, типы_параметров,
                                           где_типы == параметры_функций.end() ? nullptr : &где_типы->second, 0);
    if (!вычисленные) return std::unexpected(вычисленные.error());
    auto& [значения, временные] = *вычисленные;
    auto результат = построитель.вызвать(тип, функция, значения, "вызов", заполнить_все("ошибка вызова функции '{}'", имя));
    if (!результат) return результат;
    // A program function of text hands over a text of our own; what a C function returns stays its
    // own, so the caller keeps a copy, made before the arguments it may point into are freed.
    if (LLVMIsDeclaration(функция) && !программные_функции.contains(функция) &&
        LLVMGetTypeKind(LLVMGetReturnType(тип)) == LLVMPointerTypeKind) {
        auto где = возвраты_функций.find(имя);
        // Only a result declared as текст is copied; another pointer result is no text and passes
        // through unchanged.
        if (где != возвраты_функций.end() && где->second.как<ast::тип::Текст>()) {
            результат = копия_текста(*результат);
            if (!результат) return результат;
        }
    }
    // These texts must live through the call and through the copy above, because a C function may
    // return a pointer into its own argument.
    for (LLVMValueRef т : временные) {
        if (auto и = освободить(т, "", "ошибка освобождения временного текста-аргумента"); !и) return std::unexpected(и.error());
    }
    if (!возвращает_значение(тип)) return LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false);
    // A structure or a contract value comes back with the reference the callee handed over.
    if (auto с = структура_выражения(ast::выр::ВызовФункции{.имя = имя}); с && LLVMGetTypeKind(LLVMTypeOf(*результат)) == LLVMPointerTypeKind) {
        временные_структуры.emplace_back(*результат, *с);
    }
    // A contract value is an LLVM structure rather than a pointer, so the kind checked differs
    // from the one above, and it goes to its own list of temporaries.
    if (auto к = контракт_выражения(ast::выр::ВызовФункции{.имя = имя}); к && LLVMGetTypeKind(LLVMTypeOf(*результат)) == LLVMStructTypeKind) {
        временные_контракты.emplace_back(*результат, *к);
    }
    return результат;
}

}  // namespace лирна::codegen
