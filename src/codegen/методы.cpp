// Method calls: жива() of a weak reference, functions of imported modules written with the module's
// name, and methods of structures ("S__m" with the object as its first parameter).
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Shared tail of both call paths: module functions pass an empty значения and 0, methods pass the
// object pointer and 1. Argument types come from the LLVM signature, while записанные, the
// declared types, may be null when none were recorded for the symbol. The result is the call's
// value or the first error met on the way.
Итог<LLVMValueRef> Кодогенератор::аргументы_и_вызов(LLVMValueRef функция, std::vector<LLVMValueRef> значения,
                                                   std::size_t первый_параметр, const std::vector<ast::Выражение>& аргументы,
                                                   const std::vector<ast::Тип>* записанные, const std::string& имя,
                                                   const std::string& шаг) {
    LLVMTypeRef тип = тип_функции(функция);
    // The vector covers the whole signature, the receiver included, so первый_параметр has to skip
    // what значения already holds. For S__m(object, a, b) it has three entries, and the written
    // arguments a and b start at index 1.
    std::vector<LLVMTypeRef> типы(LLVMCountParamTypes(тип));
    LLVMGetParamTypes(тип, типы.data());
    auto вычисленные = вычислить_аргументы(аргументы, типы, записанные, первый_параметр);
    if (!вычисленные) return std::unexpected(вычисленные.error());
    // Appending keeps the receiver, if there is one, in front of the written arguments, as the
    // signature expects.
    значения.insert(значения.end(), вычисленные->first.begin(), вычисленные->first.end());
    auto результат = построитель.вызвать(тип, функция, значения, имя, шаг);
    if (!результат) return результат;
    // The temporary texts made for the arguments are released only after the call has been
    // emitted, because the callee still reads them.
    for (LLVMValueRef т : вычисленные->second) {
        if (auto и = освободить(т, "", "ошибка освобождения временного текста-аргумента метода"); !и) {
            return std::unexpected(и.error());
        }
    }
    // A function without a result yields the constant i32 0, so callers always have a value to
    // hand on. Being an integer, it fails the pointer and structure kind checks the callers make
    // before recording a temporary.
    if (!возвращает_значение(тип)) return LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false);
    return результат;
}

// Works out from the form of the expression whether it denotes a list or a dictionary, and
// describes its elements. An empty result means "not a container" and is no error:
// сгенерировать_вызов_метода then tries a contract and after it a structure. Each description
// returned has at least one of its two parts filled, which вызвать_метод_контейнера relies on.
std::optional<Кодогенератор::ОписаниеКонтейнера> Кодогенератор::контейнер_выражения(const ast::Выражение& выражение) const {
    if (const auto* и = выражение.как<ast::выр::Идентификатор>()) {
        auto где = переменные.find(и->имя);
        // An unknown name may be that of a module, so it gives no description here instead of an
        // error.
        if (где == переменные.end()) return std::nullopt;
        if (const auto* с = std::get_if<сведения::Список>(&где->second.информация)) {
            return ОписаниеКонтейнера{сведения::СведенияСписка{с->ключ_типа, с->тип_элемента, с->структура_элемента,
                                                               с->контракт_элемента, с->элемент},
                                      std::nullopt};
        }
        if (const auto* с = std::get_if<сведения::Словарь>(&где->second.информация)) {
            return ОписаниеКонтейнера{std::nullopt, сведения::СведенияСловаря{с->ключ_типа, с->тип_ключа, с->тип_значения,
                                                                              с->структура_значения}};
        }
        // A known variable of another kind ends the search. A result variable is not a container
        // itself; only its field значение can be one, handled further down.
        return std::nullopt;
    }
    // A function or method whose result is a list or a dictionary gives a receiver too.
    auto из_типа = [&](const ast::Тип& тип) -> std::optional<ОписаниеКонтейнера> {
        const auto* о = тип.как<ast::тип::Обобщённый>();
        if (!о) return std::nullopt;
        // This method is const, but the description builders are called on a non-const generator.
        auto* сам = const_cast<Кодогенератор*>(this);
        // Both the name and the number of type parameters must fit: one for a list, two for a
        // dictionary. Any other generic type gives no description.
        if (о->имя == "Список" && о->параметры.size() == 1) {
            if (auto сп = сам->сведения_списка(решённый_элемент(о->параметры[0]))) return ОписаниеКонтейнера{*сп, std::nullopt};
        }
        if (о->имя == "Словарь" && о->параметры.size() == 2) {
            if (auto сл = сам->сведения_словаря(semantic::решённый_тип(о->параметры[0]), semantic::решённый_тип(о->параметры[1]))) {
                return ОписаниеКонтейнера{std::nullopt, *сл};
            }
        }
        return std::nullopt;
    };
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>()) {
        if (auto где = возвраты_функций.find(в->имя); где != возвраты_функций.end()) return из_типа(где->second);
        return std::nullopt;
    }
    // The declared return type is stored under the mangled name, so method m of structure S is
    // looked up as "S__m". The name получить is left to the branch below, which derives the type
    // from the element of the list.
    if (const auto* м = выражение.как<ast::выр::ВызовМетода>(); м && м->метод != "получить") {
        auto владелец = структура_выражения(*м->объект);
        if (!владелец) return std::nullopt;
        if (auto где = возвраты_функций.find(*владелец + "__" + м->метод); где != возвраты_функций.end()) {
            return из_типа(где->second);
        }
        return std::nullopt;
    }
    // An element of a list of lists or dictionaries is itself a receiver.
    if (const auto* м = выражение.как<ast::выр::ВызовМетода>(); м && м->метод == "получить") {
        // Recursion peels off one level per call. For а.получить(0).получить(1) the receiver is
        // а.получить(0): the inner step describes а as a list of lists, and its element type then
        // describes the list that получить(1) works on. An outer dictionary gives no description.
        auto внешний = контейнер_выражения(*м->объект);
        if (!внешний || !внешний->список) return std::nullopt;
        auto* сам = const_cast<Кодогенератор*>(this);
        if (const auto* с = внешний->список->элемент.как<semantic::решённый::Список>()) {
            if (auto сп = сам->сведения_списка(*с->элемент)) return ОписаниеКонтейнера{*сп, std::nullopt};
        }
        if (const auto* с = внешний->список->элемент.как<semantic::решённый::Словарь>()) {
            if (auto сл = сам->сведения_словаря(*с->ключ, *с->значение)) return ОписаниеКонтейнера{std::nullopt, *сл};
        }
        return std::nullopt;
    }
    const auto* поле = выражение.как<ast::выр::ДоступКПолю>();
    if (!поле) return std::nullopt;
    // For a variable holding a result, значение is the payload, whose container description is
    // kept with the variable. If the payload is no container, the search goes on as for an
    // ordinary structure field.
    if (const auto* и = поле->объект->как<ast::выр::Идентификатор>(); и && поле->поле == "значение") {
        auto где = переменные.find(и->имя);
        if (где != переменные.end()) {
            if (const auto* рез = std::get_if<сведения::Результат>(&где->second.информация)) {
                if (рез->сведения_списка || рез->сведения_словаря) {
                    return ОписаниеКонтейнера{рез->сведения_списка, рез->сведения_словаря};
                }
            }
        }
    }
    // An ordinary field: the owner's structure name and the field name give the resolved type, and
    // only list and dictionary types yield a description.
    auto владелец = структура_выражения(*поле->объект);
    if (!владелец) return std::nullopt;
    const РешённыйТип* тип = тип_поля(*владелец, поле->поле);
    if (!тип) return std::nullopt;
    auto* сам = const_cast<Кодогенератор*>(this);
    if (const auto* с = тип->как<semantic::решённый::Список>()) {
        auto сп = сам->сведения_списка(*с->элемент);
        if (сп) return ОписаниеКонтейнера{*сп, std::nullopt};
    }
    if (const auto* с = тип->как<semantic::решённый::Словарь>()) {
        auto сл = сам->сведения_словаря(*с->ключ, *с->значение);
        if (сл) return ОписаниеКонтейнера{std::nullopt, *сл};
    }
    return std::nullopt;
}

// Evaluates the receiver once, then passes its value and the matching description to the list or
// dictionary generator. The list is tried first; without one, к.словарь is dereferenced unchecked
// and must be set.
Итог<LLVMValueRef> Кодогенератор::вызвать_метод_контейнера(const ast::выр::ВызовМетода& вызов, const ОписаниеКонтейнера& к) {
    // A failed result holds no container: its methods have nothing to work on.
    auto запись = сгенерировать_выражение(*вызов.объект);
    if (!запись) return запись;
    if (к.список) {
        auto итог = сгенерировать_метод_списка(*запись, *к.список, вызов.метод, вызов.аргументы);
        if (итог && вызов.метод == "получить" && к.список->контракт_элемента) {
            // A borrowed contract element: nothing to release after the statement.
        }
        return итог;
    }
    return сгенерировать_метод_словаря(*запись, *к.словарь, вызов.метод, вызов.аргументы);
}

// Picks the kind of call in a fixed order: generic method, жива() on a field, module function,
// container, contract, structure method. A case that does not fit falls through to the next, so
// the order decides which meaning wins when several could apply.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_вызов_метода(const ast::выр::ВызовМетода& вызов) {
    if (!вызов.типовые_параметры.empty()) {
        if (вызов.типовые_параметры.size() != 1) {
            return std::unexpected(ошибка(заполнить_все(
                "внутренняя ошибка: .{}<...>(...) должен иметь ровно один типовый параметр (семантика должна была "
                "отклонить это раньше, если это не так)",
                вызов.метод)));
        }
        // A generic call is rewritten as a plain one under the mangled name of its instance. The
        // copy carries no type parameters, so the recursion goes just one level deep before normal
        // dispatch.
        ast::выр::ВызовМетода экземпляр{
            .объект = *вызов.объект,
            .метод = semantic::манглированное_имя(вызов.метод, semantic::решённый_тип(вызов.типовые_параметры[0])),
            .аргументы = вызов.аргументы};
        return сгенерировать_вызов_метода(экземпляр);
    }
    // жива(): the strong count of the record a weak field points to, read without the liveness check.
    if (вызов.метод == "жива" && вызов.аргументы.empty()) {
        // If the object is not a field of a known structure, жива falls through and is treated
        // like any other method name.
        if (const auto* поле = вызов.объект->как<ast::выр::ДоступКПолю>()) {
            if (auto владелец = структура_выражения(*поле->объект)) {
                auto место = получить_структуру_из_выражения(*поле->объект);
                if (!место) return std::unexpected(место.error());
                auto адрес = адрес_поля(место->указатель, место->структура, поле->поле, "ошибка проверки 'жива()'");
                if (!адрес) return std::unexpected(адрес.error());
                // Two loads are needed: the first takes the pointer out of the field, the second
                // reads the 64-bit count at the very start of the record it points to. The count
                // must therefore stay at offset 0, and the record's memory must remain readable
                // even after the count has reached zero.
                auto цель = построитель.загрузить(LLVMPointerTypeInContext(контекст, 0), адрес->first, "цель_жива",
                                                  "ошибка проверки 'жива()'");
                if (!цель) return цель;
                auto счётчик = построитель.загрузить(LLVMInt64TypeInContext(контекст), *цель, "счётчик_для_жива",
                                                     "ошибка проверки 'жива()'");
                if (!счётчик) return счётчик;
                // A count of 0 gives false and any other, such as 2, gives true.
                return построитель.сравнить_целые(LLVMIntNE, *счётчик, LLVMConstInt(LLVMInt64TypeInContext(контекст), 0, false),
                                                  "результат_жива", "ошибка проверки 'жива()'");
            }
        }
    }
    if (const auto* и = вызов.объект->как<ast::выр::Идентификатор>()) {
        // Variables are looked up first, so a local variable hides an imported module of the same
        // name.
        auto где = переменные.find(и->имя);
        if (где == переменные.end()) {
            // модуль.функция(…): the imported module's symbol, arguments as they are.
            if (const std::string* символ = полученные.символы_модулей.найти({и->имя, вызов.метод})) {
                // The function must already be declared in the LLVM module when a call to it is
                // generated; nothing is declared on demand here.
                LLVMValueRef функция = LLVMGetNamedFunction(модуль, символ->c_str());
                if (!функция) {
                    return std::unexpected(
                        ошибка(заполнить_все("внутренняя ошибка: функция '{}' не была объявлена заранее", *символ)));
                }
                auto записанные = параметры_функций.find(*символ);
                auto итог = аргументы_и_вызов(функция, {}, 0, вызов.аргументы,
                                              записанные == параметры_функций.end() ? nullptr : &записанные->second,
                                              "вызов_квалифицированный",
                                              заполнить_все("ошибка вызова функции '{}.{}'", и->имя, вызов.метод));
                if (!итог) return итог;
                // The result type is asked for through a made-up plain call to the symbol, since
                // the object here is a module name and not a value. A structure result comes back
                // as a pointer and is recorded as a temporary.
                if (auto с = структура_выражения(ast::выр::ВызовФункции{.имя = *символ});
                    с && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMPointerTypeKind) {
                    временные_структуры.emplace_back(*итог, *с);
                }
                // Contract values are LLVM structures passed by value, unlike the pointers used
                // for structures, hence the different kind check.
                if (auto к = контракт_выражения(ast::выр::ВызовФункции{.имя = *символ});
                    к && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMStructTypeKind) {
                    временные_контракты.emplace_back(*итог, *к);
                }
                return итог;
            }
        } else if (!std::holds_alternative<сведения::Структура>(где->second.информация) &&
                   !std::holds_alternative<сведения::Контракт>(где->second.информация) &&
                   !std::holds_alternative<сведения::Список>(где->second.информация) &&
                   !std::holds_alternative<сведения::Словарь>(где->second.информация)) {
            // A known variable that is neither structure, contract, list nor dictionary, for
            // example a number, is rejected here before any code for the receiver is generated.
            return std::unexpected(не_поддерживается("вызов метода", ast::отладка(ast::Выражение(вызов))));
        }
    }
    if (auto к = контейнер_выражения(*вызов.объект)) return вызвать_метод_контейнера(вызов, *к);
    if (auto контракт = контракт_выражения(*вызов.объект)) return вызвать_через_контракт(вызов, *контракт);
    auto место = получить_структуру_из_выражения(*вызов.объект);
    if (!место) return std::unexpected(место.error());
    const std::string символ = место->структура + "__" + вызов.метод;
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, символ.c_str());
    if (!функция) return std::unexpected(ошибка(заполнить_все("метод '{}.{}' не найден", место->структура, вызов.метод)));
    auto записанные = параметры_функций.find(символ);
    // The object pointer fills parameter 0, so the written arguments are matched from parameter 1
    // on.
    auto итог = аргументы_и_вызов(функция, {место->указатель}, 1, вызов.аргументы,
                                  записанные == параметры_функций.end() ? nullptr : &записанные->second, "вызов_метода",
                                  заполнить_все("ошибка вызова метода '{}.{}'", место->структура, вызов.метод));
    if (!итог) return итог;
    // As with module functions, an owned-looking result is recorded only if its LLVM kind agrees
    // with the declared type; here the whole method call serves as the key for finding that type.
    if (auto с = структура_выражения(ast::Выражение(вызов)); с && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMPointerTypeKind) {
        временные_структуры.emplace_back(*итог, *с);
    }
    if (auto к = контракт_выражения(ast::Выражение(вызов)); к && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMStructTypeKind) {
        временные_контракты.emplace_back(*итог, *к);
    }
    return итог;
}

}  // namespace лирна::codegen
