// Language types to LLVM types, and the descriptor kept beside every slot.
#include "общее/шаблон.h"

#include "codegen/генератор.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace р = semantic::решённый;

namespace {

// The LLVM type of a scalar, for written and resolved types alike; null for anything else.
template <class Т>
LLVMTypeRef скалярный_тип(LLVMContextRef к, const Т& тип) {
    // Types are recognised by their position in the variant, so reordering or inserting an
    // alternative before верно in either family changes the meaning of the numbers below, with no
    // compile error.
    const std::size_t номер = тип.вариант.index();
    // Both families number their variants in the same order up to верно.
    switch (номер) {
        // Signed and unsigned types of one width share an LLVM type, as LLVM integers have no
        // sign. The sign has to be tracked beside the variable.
        case 0: case 4: case 8: return LLVMInt64TypeInContext(к);   // целое, целое64, беззнак64
        case 1: case 5: return LLVMInt8TypeInContext(к);            // целое8, беззнак8
        case 2: case 6: return LLVMInt16TypeInContext(к);           // целое16, беззнак16
        case 3: case 7: return LLVMInt32TypeInContext(к);           // целое32, беззнак32
        case 9: case 11: return LLVMDoubleTypeInContext(к);         // дробное, дробное64
        case 10: return LLVMFloatTypeInContext(к);                  // дробное32
        // The pointer says nothing of what it points to. This is why each variable also carries a
        // descriptor.
        case 12: return LLVMPointerTypeInContext(к, 0);             // текст
        case 13: return LLVMInt1TypeInContext(к);                   // верно
        // Null is an answer, not a failure: callers use it to go on to the compound types.
        default: return nullptr;
    }
}

}  // namespace

// A result of целое becomes {i1, i64, ptr}. The struct is unnamed, and LLVM makes equal unnamed
// structs one type, so results with the same payload type match wherever they are built.
LLVMTypeRef Кодогенератор::тип_результата_llvm(LLVMTypeRef значение) const {
    LLVMTypeRef элементы[] = {LLVMInt1TypeInContext(контекст), значение, LLVMPointerTypeInContext(контекст, 0)};
    return LLVMStructTypeInContext(контекст, элементы, 3, false);
}

// Like a result but without the trailing pointer: an optional дробное is {i1, double}. Code that
// needs the payload type reads element 1, so the order of fields is fixed.
LLVMTypeRef Кодогенератор::тип_опционального_llvm(LLVMTypeRef значение) const {
    LLVMTypeRef элементы[] = {LLVMInt1TypeInContext(контекст), значение};
    return LLVMStructTypeInContext(контекст, элементы, 2, false);
}

// Maps a type as written in the source. Scalars are tried first, then each compound kind; arrays
// and results call this again for their inner type, so an error deep inside comes out unchanged.
Итог<LLVMTypeRef> Кодогенератор::тип_в_llvm(const ast::Тип& тип) {
    if (LLVMTypeRef скаляр = скалярный_тип(контекст, тип)) return скаляр;
    if (тип.как<ast::тип::Канал>()) return LLVMPointerTypeInContext(контекст, 0);
    if (const auto* п = тип.как<ast::тип::Пользовательский>()) {
        // Contracts are asked about before structures, since both are written as a user-defined
        // name. A contract takes two pointers, a structure one.
        if (контракт_ли(п->имя)) {
            LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
            LLVMTypeRef элементы[] = {у, у};
            return LLVMStructTypeInContext(контекст, элементы, 2, false);
        }
        // A variable holds a pointer to the structure, so its layout is not needed here, but its
        // name must be registered already.
        if (структуры.contains(п->имя)) return LLVMPointerTypeInContext(контекст, 0);
        return std::unexpected(
            ошибка(заполнить_все("неизвестная структура '{}' при генерации типа параметра/переменной", п->имя)));
    }
    // The parameter count is part of the test: a name with the wrong number of parameters is not
    // treated as that container and falls through to the later checks.
    if (const auto* о = тип.как<ast::тип::Обобщённый>()) {
        if (о->имя == "Список" && о->параметры.size() == 1) {
            РешённыйТип элемент = semantic::решённый_тип(о->параметры[0]);
            // The element is resolved from its written form, then replaced if its name is a
            // contract, so that the list is requested for a contract and not for a structure of
            // that name.
            if (const auto* п = о->параметры[0].как<ast::тип::Пользовательский>(); п && контракт_ли(п->имя)) {
                элемент = р::Контракт{п->имя};
            }
            // The record type is requested for its effect and its error; the variable itself would
            // hold just a pointer.
            if (auto т = получить_или_создать_тип_списка(элемент); !т) return т;
            return LLVMPointerTypeInContext(контекст, 0);
        }
        if (о->имя == "Словарь" && о->параметры.size() == 2) {
            auto т = получить_или_создать_тип_словаря(semantic::решённый_тип(о->параметры[0]),
                                                      semantic::решённый_тип(о->параметры[1]));
            if (!т) return т;
            return LLVMPointerTypeInContext(контекст, 0);
        }
        if (!о->параметры.empty() && полученные.обобщённые_структуры.содержит(о->имя)) {
            // Each set of arguments makes a separate structure, registered under a name built from
            // the generic name and the resolved arguments. The same mangling must be used wherever
            // instances are registered, or this lookup misses.
            std::vector<РешённыйТип> аргументы;
            for (const auto& п : о->параметры) аргументы.push_back(semantic::решённый_тип(п));
            const std::string экземпляр = semantic::манглированное_имя_многих(о->имя, аргументы);
            if (структуры.contains(экземпляр)) return LLVMPointerTypeInContext(контекст, 0);
            return std::unexpected(ошибка(заполнить_все(
                "внутренняя ошибка: обобщённая структура '{}<...>' (мангл. имя '{}') ещё не инстанциирована на момент "
                "генерации этого типа — компилятор должен был создать её раньше, при сборе всех использований по "
                "программе",
                о->имя, экземпляр)));
        }
    }
    // Generics that matched none of the cases above end here, together with optionals. An optional
    // is accepted by решённый_тип_в_llvm instead.
    if (тип.как<ast::тип::Обобщённый>() || тип.как<ast::тип::Опциональный>()) {
        return std::unexpected(ошибка(заполнить_все(
            "тип {} пока не поддержан кодогенератором — реализовано только базовое подмножество", ast::отладка(тип))));
    }
    if (const auto* м = тип.как<ast::тип::Массив>()) {
        // The length is part of an LLVM array type, so it must be known before the type can be
        // built.
        if (!м->размер) {
            return std::unexpected(ошибка(
                "массив без явно указанного размера ('тип[]') можно использовать только в объявлении переменной с "
                "литералом-инициализатором (тип[] имя = [1, 2, 3];) — здесь размер должен быть уже известен"));
        }
        auto элемент = тип_в_llvm(*м->элемент);
        if (!элемент) return элемент;
        // Nesting follows from the recursion: three rows of four целое give [3 x [4 x i64]].
        return LLVMArrayType2(*элемент, static_cast<std::uint32_t>(*м->размер));
    }
    // By elimination this is a result, and the pointer is used without a test. A new kind of
    // written type needs its own branch above this point.
    const auto* рез = тип.как<ast::тип::Результат>();
    auto значение = тип_в_llvm(*рез->внутренний);
    if (!значение) return значение;
    return тип_результата_llvm(*значение);
}

// The counterpart of тип_в_llvm for types the semantic pass has worked out. It accepts optionals,
// and it refuses lists and dictionaries with advice for the user, because they are not supported
// in an inferred declaration.
Итог<LLVMTypeRef> Кодогенератор::решённый_тип_в_llvm(const РешённыйТип& тип) {
    if (LLVMTypeRef скаляр = скалярный_тип(контекст, тип)) return скаляр;
    if (тип.есть<р::Канал>()) return LLVMPointerTypeInContext(контекст, 0);
    if (const auto* с = тип.как<р::Структура>()) {
        // Registration order counts: a field whose structure has not been registered yet fails
        // here, as the message explains.
        if (структуры.contains(с->имя)) return LLVMPointerTypeInContext(контекст, 0);
        return std::unexpected(ошибка(заполнить_все(
            "неизвестная структура '{}' при генерации типа — возможно, поле ссылается на структуру, объявленную позже "
            "по файлу (текущая версия не поддерживает такой порядок для полей структур)",
            с->имя)));
    }
    if (const auto* м = тип.как<р::Массив>()) {
        auto элемент = решённый_тип_в_llvm(*м->элемент);
        if (!элемент) return элемент;
        // The length is always present in a resolved array, so there is no check like the one for
        // a written type.
        return LLVMArrayType2(*элемент, static_cast<std::uint32_t>(м->размер));
    }
    if (const auto* рез = тип.как<р::Результат>()) {
        auto значение = решённый_тип_в_llvm(*рез->значение);
        if (!значение) return значение;
        return тип_результата_llvm(*значение);
    }
    if (const auto* о = тип.как<р::Опциональный>()) {
        auto значение = решённый_тип_в_llvm(*о->значение);
        if (!значение) return значение;
        return тип_опционального_llvm(*значение);
    }
    // The layout is the same pair of pointers as in тип_в_llvm; the two must stay equal, since a
    // value may be built by one path and stored by the other.
    if (тип.есть<р::Контракт>()) {
        LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
        LLVMTypeRef элементы[] = {у, у};
        return LLVMStructTypeInContext(контекст, элементы, 2, false);
    }
    if (тип.есть<р::Список>()) {
        return std::unexpected(ошибка(
            "Список из тип нельзя объявить через вывод типа (простое присваивание без явного 'Список из тип' слева) — "
            "используй явное объявление, например: 'Список из целое числа = Список из целое();'. Это известное, "
            "задокументированное ограничение текущей версии (см. README)."));
    }
    if (тип.есть<р::Словарь>()) {
        return std::unexpected(ошибка(
            "Словарь из Ключ и Значение нельзя объявить через вывод типа (простое присваивание без явного 'Словарь из "
            "Ключ и Значение' слева) — используй явное объявление, например: 'Словарь из целое и текст телефоны = "
            "Словарь из целое и текст();'. Та же граница, что и у Список из тип (см. README)."));
    }
    // Whatever is left has no representation and is reported as an internal error.
    return std::unexpected(ошибка(
        "внутренняя ошибка: кодогенератор получил переменную с неопределённым типом — семантический анализатор должен "
        "был отловить это раньше"));
}

// Lets containers through where решённый_тип_в_llvm refuses them: their record type is requested
// and a pointer stands for the value. Other types are passed on. Containers nested inside an array
// or an optional do not benefit, because the inner calls go back to решённый_тип_в_llvm.
Итог<LLVMTypeRef> Кодогенератор::тип_элемента_контейнера_в_llvm(const РешённыйТип& тип) {
    if (const auto* с = тип.как<р::Список>()) {
        if (auto т = получить_или_создать_тип_списка(*с->элемент); !т) return т;
        return LLVMPointerTypeInContext(контекст, 0);
    }
    if (const auto* с = тип.как<р::Словарь>()) {
        if (auto т = получить_или_создать_тип_словаря(*с->ключ, *с->значение); !т) return т;
        return LLVMPointerTypeInContext(контекст, 0);
    }
    return решённый_тип_в_llvm(тип);
}

// For declarations, containers are admitted at two places: as the type itself and directly inside
// a result.
Итог<LLVMTypeRef> Кодогенератор::тип_llvm_для_объявления(const РешённыйТип& тип) {
    if (тип.есть<р::Список>() || тип.есть<р::Словарь>()) return тип_элемента_контейнера_в_llvm(тип);
    if (const auto* рез = тип.как<р::Результат>()) {
        // The payload takes the route that knows containers, so a list in a result does not get
        // the message about inference. The wrapping is the same as elsewhere.
        auto значение = тип_элемента_контейнера_в_llvm(*рез->значение);
        if (!значение) return значение;
        return тип_результата_llvm(*значение);
    }
    return решённый_тип_в_llvm(тип);
}

// Finds a number type by its name in the language. The answer holds the LLVM type, whether it is
// floating point, and whether it is unsigned.
std::optional<Кодогенератор::ЧисловойТип> Кодогенератор::информация_числового_типа(std::string_view имя) const {
    struct Запись {
        std::string_view имя;
        int ширина;  // 0: double, -1: float
        bool беззнаковый;
    };
    // Width doubles as a marker for floating types, which is why 0 and -1 are tested before it is
    // used as a bit count. беззнак16 gives {i16, false, true}; дробное32 gives {float, true,
    // false}.
    static constexpr Запись таблица[] = {
        {"целое", 64, false},     {"целое8", 8, false},     {"целое16", 16, false},   {"целое32", 32, false},
        {"целое64", 64, false},   {"беззнак8", 8, true},    {"беззнак16", 16, true},  {"беззнак32", 32, true},
        {"беззнак64", 64, true},  {"дробное", 0, false},    {"дробное64", 0, false},  {"дробное32", -1, false},
    };
    for (const auto& з : таблица) {
        if (з.имя != имя) continue;
        if (з.ширина == 0) return ЧисловойТип{LLVMDoubleTypeInContext(контекст), true, false};
        if (з.ширина < 0) return ЧисловойТип{LLVMFloatTypeInContext(контекст), true, false};
        return ЧисловойТип{LLVMIntTypeInContext(контекст, static_cast<unsigned>(з.ширина)), false, з.беззнаковый};
    }
    // Names such as текст and верно are not numbers and come out empty.
    return std::nullopt;
}

// Builds the descriptor that says what the LLVM type alone cannot: which structure or contract a
// pointer belongs to, or what an array or a channel holds. Ownership code picks its branch by it.
Итог<ДополнительнаяИнформация> Кодогенератор::дополнительная_информация_из_ast_типа(const ast::Тип& тип) {
    // Text counts as a scalar here and gets Нет. ввести_текстовый_параметр relies on this when it
    // reads a pointer with Нет as a text.
    if (скалярный_тип(контекст, тип)) return сведения::Нет{};
    if (const auto* п = тип.как<ast::тип::Пользовательский>()) {
        if (контракт_ли(п->имя)) return сведения::Контракт{п->имя};
        // The name is not checked against структуры here, so code that retains by this descriptor
        // looks it up first.
        return сведения::Структура{п->имя};
    }
    if (const auto* о = тип.как<ast::тип::Обобщённый>()) {
        // The same count test as in тип_в_llvm, so both functions agree on what a container is.
        if ((о->имя == "Список" && о->параметры.size() == 1) || (о->имя == "Словарь" && о->параметры.size() == 2)) {
            return std::unexpected(не_поддерживается("тип", ast::отладка(тип)));
        }
        if (!о->параметры.empty() && полученные.обобщённые_структуры.содержит(о->имя)) {
            std::vector<РешённыйТип> аргументы;
            for (const auto& п : о->параметры) аргументы.push_back(semantic::решённый_тип(п));
            // The mangled name is stored, so an instance of a generic structure is treated from
            // here on like any other structure.
            return сведения::Структура{semantic::манглированное_имя_многих(о->имя, аргументы)};
        }
        return сведения::Нет{};
    }
    if (const auto* м = тип.как<ast::тип::Массив>()) {
        if (!м->размер) {
            return std::unexpected(ошибка(
                "внутренняя ошибка: размер массива должен быть уже известен на этом этапе (см. решить_тип_объявления в "
                "semantic — размер выводится там)"));
        }
        auto элемент = тип_в_llvm(*м->элемент);
        if (!элемент) return std::unexpected(элемент.error());
        std::optional<std::string> структура;
        // A structure name is set only for elements that are structures. Contracts are left out,
        // so such an array does not take the paths meant for arrays of structures.
        if (const auto* п = м->элемент->как<ast::тип::Пользовательский>(); п && !контракт_ли(п->имя)) структура = п->имя;
        return сведения::Массив{*элемент, структура, static_cast<std::uint32_t>(*м->размер)};
    }
    if (тип.как<ast::тип::Опциональный>()) return сведения::Опциональный{};
    if (const auto* рез = тип.как<ast::тип::Результат>()) {
        сведения::Результат итог;
        // The payload's name is kept for contracts as well, so having a name does not prove that
        // the payload is a structure. инициализировать_глобальные checks it against структуры
        // before retaining.
        if (const auto* п = рез->внутренний->как<ast::тип::Пользовательский>()) итог.структура_значения = п->имя;
        return итог;
    }
    // The last kind left is a channel, read without a test. As in тип_в_llvm, a new kind of type
    // must be handled before this point.
    const auto* к = тип.как<ast::тип::Канал>();
    auto элемент = тип_в_llvm(*к->внутренний);
    if (!элемент) return std::unexpected(элемент.error());
    // The flag is kept because the element's LLVM type is a bare pointer for a text and for a
    // structure alike.
    return сведения::Канал{*элемент, к->внутренний->как<ast::тип::Текст>() != nullptr};
}

// The same descriptor for a resolved type. Here a structure is its own kind, so no contract test
// is needed to separate the two.
Итог<ДополнительнаяИнформация> Кодогенератор::дополнительная_информация_для_решённого_типа(const РешённыйТип& тип) {
    if (const auto* с = тип.как<р::Структура>()) return сведения::Структура{с->имя};
    if (const auto* м = тип.как<р::Массив>()) {
        auto элемент = решённый_тип_в_llvm(*м->элемент);
        if (!элемент) return std::unexpected(элемент.error());
        std::optional<std::string> структура;
        // Stays empty for elements of other kinds, numbers and texts among them.
        if (const auto* с = м->элемент->как<р::Структура>()) структура = с->имя;
        return сведения::Массив{*элемент, структура, static_cast<std::uint32_t>(м->размер)};
    }
    if (const auto* рез = тип.как<р::Результат>()) {
        сведения::Результат итог;
        if (const auto* с = рез->значение->как<р::Структура>()) итог.структура_значения = с->имя;
        // A container payload is refused before the descriptor is returned, since the descriptor
        // has no field to describe it.
        if (рез->значение->есть<р::Список>() || рез->значение->есть<р::Словарь>()) {
            return std::unexpected(не_поддерживается("тип", semantic::отладка(тип)));
        }
        return итог;
    }
    if (тип.есть<р::Список>() || тип.есть<р::Словарь>()) {
        return std::unexpected(не_поддерживается("тип", semantic::отладка(тип)));
    }
    if (const auto* к = тип.как<р::Канал>()) {
        auto элемент = решённый_тип_в_llvm(*к->элемент);
        if (!элемент) return std::unexpected(элемент.error());
        return сведения::Канал{*элемент, к->элемент->есть<р::Текст>()};
    }
    // Numbers and texts reach this line and need no description.
    return сведения::Нет{};
}

// Returns the one declaration of a runtime function in this module, adding it on first use. The
// lookup is required: LLVM gives a second function of the same name a changed name, and the call
// would then miss the runtime's symbol.
LLVMValueRef Кодогенератор::хук_рантайма(const std::string& имя, LLVMTypeRef тип_параметра) {
    if (LLVMValueRef есть = LLVMGetNamedFunction(модуль, имя.c_str())) return есть;
    // A hook takes one parameter and returns nothing. The parameter type counts only on first use;
    // a later call with another type gets the existing declaration.
    LLVMTypeRef тип = LLVMFunctionType(LLVMVoidTypeInContext(контекст), &тип_параметра, 1, false);
    return LLVMAddFunction(модуль, имя.c_str(), тип);
}

// List and dictionary records arrive with the container methods.
Итог<LLVMTypeRef> Кодогенератор::получить_или_создать_тип_списка(const РешённыйТип& элемент) {
    // The error names the element type, and callers pass it up as it is.
    return std::unexpected(не_поддерживается("тип", "Список(" + semantic::отладка(элемент) + ")"));
}

Итог<LLVMTypeRef> Кодогенератор::получить_или_создать_тип_словаря(const РешённыйТип& ключ, const РешённыйТип& значение) {
    return std::unexpected(
        не_поддерживается("тип", "Словарь(" + semantic::отладка(ключ) + ", " + semantic::отладка(значение) + ")"));
}

}  // namespace лирна::codegen
