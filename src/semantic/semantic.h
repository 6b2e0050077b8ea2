// Semantic analysis: scopes, name resolution with similar-name hints, type checking into resolved
// types, and the tables that code generation receives after a successful check.
//
// One analyser checks one program:
//   auto анализатор = СемантическийАнализатор::новый();
//   if (auto итог = анализатор.проверить_программу(узлы, экспорты, модули); !итог) … текст_ошибки(итог.error())
// and afterwards its public tables are the results. Every check returns its error as a value; the
// first error ends the check, and an analyser that reported one is thrown away.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "semantic/аппаратные.h"
#include "semantic/сообщения.h"

namespace лирна::semantic {

// ---- Resolved types ----

struct РешённыйТип;

namespace подробности {
template <class A, class В>
inline constexpr bool одна_из = false;
template <class A, class... Вс>
inline constexpr bool одна_из<A, std::variant<Вс...>> = (std::is_same_v<A, Вс> || ...);
}  // namespace подробности

// The 23 variants, in the order that also numbers them for hashing.
namespace решённый {
struct Целое { bool operator==(const Целое&) const = default; };
struct Целое8 { bool operator==(const Целое8&) const = default; };
struct Целое16 { bool operator==(const Целое16&) const = default; };
struct Целое32 { bool operator==(const Целое32&) const = default; };
struct Целое64 { bool operator==(const Целое64&) const = default; };
struct Беззнак8 { bool operator==(const Беззнак8&) const = default; };
struct Беззнак16 { bool operator==(const Беззнак16&) const = default; };
struct Беззнак32 { bool operator==(const Беззнак32&) const = default; };
struct Беззнак64 { bool operator==(const Беззнак64&) const = default; };
struct Дробное { bool operator==(const Дробное&) const = default; };
struct Дробное32 { bool operator==(const Дробное32&) const = default; };
struct Дробное64 { bool operator==(const Дробное64&) const = default; };
struct Текст { bool operator==(const Текст&) const = default; };
struct Верно { bool operator==(const Верно&) const = default; };
// A declared structure, or an instance of a generic one under its instance name.
struct Структура {
    std::string имя{};
    bool operator==(const Структура&) const = default;
};
struct Массив {
    ast::Владение<РешённыйТип> элемент{};
    std::uint64_t размер = 0;
    bool operator==(const Массив&) const = default;
};
struct Результат {
    ast::Владение<РешённыйТип> значение{};
    bool operator==(const Результат&) const = default;
};
struct Список {
    ast::Владение<РешённыйТип> элемент{};
    bool operator==(const Список&) const = default;
};
struct Словарь {
    ast::Владение<РешённыйТип> ключ{};
    ast::Владение<РешённыйТип> значение{};
    bool operator==(const Словарь&) const = default;
};
struct Канал {
    ast::Владение<РешённыйТип> элемент{};
    bool operator==(const Канал&) const = default;
};
struct Контракт {
    std::string имя{};
    bool operator==(const Контракт&) const = default;
};
struct Опциональный {
    ast::Владение<РешённыйТип> значение{};
    bool operator==(const Опциональный&) const = default;
};
struct Неизвестен { bool operator==(const Неизвестен&) const = default; };
}  // namespace решённый

// A plain value that owns its inner types; copies are deep, == is structural.
// Built from any variant: `РешённыйТип т = решённый::Список{решённый::Целое{}};`.
struct РешённыйТип {
    using Вариант = std::variant<решённый::Целое, решённый::Целое8, решённый::Целое16, решённый::Целое32,
                                 решённый::Целое64, решённый::Беззнак8, решённый::Беззнак16,
                                 решённый::Беззнак32, решённый::Беззнак64, решённый::Дробное,
                                 решённый::Дробное32, решённый::Дробное64, решённый::Текст, решённый::Верно,
                                 решённый::Структура, решённый::Массив, решённый::Результат,
                                 решённый::Список, решённый::Словарь, решённый::Канал, решённый::Контракт,
                                 решённый::Опциональный, решённый::Неизвестен>;
    Вариант вариант;

    // An empty box holds the undetermined type, not the first variant.
    РешённыйТип() : вариант(решённый::Неизвестен{}) {}
    template <class A>
        requires подробности::одна_из<std::remove_cvref_t<A>, Вариант>
    РешённыйТип(A&& альтернатива) : вариант(std::forward<A>(альтернатива)) {}

    template <class A>
    A* как() { return std::get_if<A>(&вариант); }
    template <class A>
    const A* как() const { return std::get_if<A>(&вариант); }
    template <class A>
    bool есть() const { return std::holds_alternative<A>(вариант); }
    // The variant number, 0 to 22.
    std::size_t номер() const { return вариант.index(); }

    bool operator==(const РешённыйТип&) const = default;
};

// Variants 0 to 8; 9 to 11; either.
bool целочисленный(const РешённыйТип& тип);
bool дробный(const РешённыйТип& тип);
bool числовой(const РешённыйТип& тип);

// The plain conversion of a written type: every user type name becomes a structure, a generic
// name with type arguments becomes the instance's name (the instance itself is not made here).
РешённыйТип решённый_тип(const ast::Тип& тип);
// The printed form, in the language's own words, for messages: "Список из текст?".
std::string тип_в_текст(const РешённыйТип& тип);
// The debug form that spells the variants: "Словарь(Текст, Целое)".
std::string отладка(const РешённыйТип& тип);
// Consistent with ==: the variant number, then the payload; a name ends with the byte 0xFF.
std::size_t хеш(const РешённыйТип& тип);
// The fragment of a type inside instance names: scalars as words, structures by name, the rest
// in the debug form. Code generation names instances with these very functions.
std::string манглированное_имя_типа(const РешённыйТип& тип);
std::string манглированное_имя(std::string_view имя, const РешённыйТип& тип);
std::string манглированное_имя_многих(std::string_view имя, const std::vector<РешённыйТип>& типы);

// One hash for every key of the analyser's tables: texts, resolved types, pairs and lists of them.
struct Хеш {
    std::size_t operator()(const std::string& текст) const { return std::hash<std::string>{}(текст); }
    std::size_t operator()(const РешённыйТип& тип) const { return хеш(тип); }
    template <class A, class B>
    std::size_t operator()(const std::pair<A, B>& пара) const {
        return смешать((*this)(пара.first), (*this)(пара.second));
    }
    template <class T>
    std::size_t operator()(const std::vector<T>& список) const {
        std::size_t итог = список.size();
        for (const auto& элемент : список) итог = смешать(итог, (*this)(элемент));
        return итог;
    }
    static std::size_t смешать(std::size_t а, std::size_t б) {
        return а ^ (б + 0x9e3779b97f4a7c15ULL + (а << 6) + (а >> 2));
    }
};

}  // namespace лирна::semantic

template <>
struct std::hash<лирна::semantic::РешённыйТип> {
    std::size_t operator()(const лирна::semantic::РешённыйТип& тип) const { return лирна::semantic::хеш(тип); }
};

namespace лирна::semantic {

// ---- Tables ----
// A hash map that iterates in insertion order, so nothing that reaches a message or the
// generated program depends on hash order. Replacing a value keeps the key's first position.
template <class К, class З>
class Таблица {
public:
    using Запись = std::pair<К, З>;

    З* найти(const К& ключ) {
        auto где = индекс.find(ключ);
        return где == индекс.end() ? nullptr : &записи[где->second].second;
    }
    const З* найти(const К& ключ) const {
        auto где = индекс.find(ключ);
        return где == индекс.end() ? nullptr : &записи[где->second].second;
    }
    bool содержит(const К& ключ) const { return индекс.contains(ключ); }
    З& записать(К ключ, З значение) {
        if (З* было = найти(ключ)) {
            *было = std::move(значение);
            return *было;
        }
        индекс.emplace(ключ, записи.size());
        записи.emplace_back(std::move(ключ), std::move(значение));
        return записи.back().second;
    }
    // The value under the key, made empty on first use.
    З& operator[](const К& ключ) {
        if (З* было = найти(ключ)) return *было;
        return записать(ключ, З{});
    }
    auto begin() const { return записи.begin(); }
    auto end() const { return записи.end(); }
    std::size_t size() const { return записи.size(); }
    bool empty() const { return записи.empty(); }
    bool operator==(const Таблица& другая) const { return записи == другая.записи; }

private:
    std::vector<Запись> записи;
    std::unordered_map<К, std::size_t, Хеш> индекс;
};

// A hash set that iterates in insertion order.
template <class К>
class Множество {
public:
    // False when the value was already there.
    bool вставить(К значение) {
        if (индекс.contains(значение)) return false;
        индекс.insert(значение);
        элементы.push_back(std::move(значение));
        return true;
    }
    bool содержит(const К& значение) const { return индекс.contains(значение); }
    auto begin() const { return элементы.begin(); }
    auto end() const { return элементы.end(); }
    std::size_t size() const { return элементы.size(); }
    bool empty() const { return элементы.empty(); }
    bool operator==(const Множество& другое) const { return элементы == другое.элементы; }

private:
    std::vector<К> элементы;
    std::unordered_set<К, Хеш> индекс;
};

// ---- Errors ----

struct ОшибкаСемантики {
    // The statement that failed; the innermost failing statement supplies it.
    std::optional<std::uint64_t> строка{};
    std::string сообщение{};
    bool operator==(const ОшибкаСемантики&) const = default;
};

// An error without a line; the block check gives it the line of its statement.
ОшибкаСемантики ошибка(std::string сообщение);
// "Ошибка семантического анализа на строке {}: {}", or without the line when there is none.
std::string текст_ошибки(const ОшибкаСемантики& ошибка);

template <class T>
using Итог = std::expected<T, ОшибкаСемантики>;
using Проверка = std::expected<void, ОшибкаСемантики>;

// ---- Scopes ----

struct ИнформацияОПеременной {
    РешённыйТип тип{};
    bool неизменная = false;  // declared with «неизменно»; nothing else is
    bool operator==(const ИнформацияОПеременной&) const = default;
};

// Scopes from the outermost (the global one) to the innermost; an inner name hides outer ones.
class СтекОбластей {
public:
    // Into the innermost scope; a name already there is replaced without a word. On an empty stack
    // it throws std::logic_error: the global scope is never closed, so only a faulty caller gets there.
    void объявить(const std::string& имя, ИнформацияОПеременной информация);
    void войти_в_блок();
    // Does nothing on an empty stack.
    void выйти_из_блока();
    // From the innermost scope outwards; null when no scope holds the name.
    const ИнформацияОПеременной* найти(const std::string& имя) const;
    bool есть_во_внутренней(const std::string& имя) const;
    // Every name of every scope, outermost scope first, each scope in declaration order.
    std::vector<std::string> все_видимые_имена() const;
    std::size_t глубина() const { return области.size(); }
    // A parallel block runs on a thread of its own: the enclosing code's locals stay behind,
    // so the stack remembers where the innermost block began. Returns the previous mark.
    std::size_t начать_поток() { return std::exchange(граница_потока, области.size()); }
    void закончить_поток(std::size_t прежняя) { граница_потока = прежняя; }
    // The name's innermost holder is a scope of the code around the innermost parallel block
    // (neither the global scope nor one of the block's own).
    bool за_границей_потока(const std::string& имя) const;

private:
    std::vector<Таблица<std::string, ИнформацияОПеременной>> области;
    std::size_t граница_потока = 0;  // 0: outside every parallel block
};

// ---- Resolved assignments ----

namespace присваивание {
// The plain assignment declares a new variable of this type.
struct НоваяПеременная {
    РешённыйТип тип{};
    bool operator==(const НоваяПеременная&) const = default;
};
// It assigns a variable, a field or an element that already exists.
struct Существующей {
    bool operator==(const Существующей&) const = default;
};
}  // namespace присваивание

struct РазрешённоеПрисваивание {
    std::variant<присваивание::НоваяПеременная, присваивание::Существующей> вариант;

    static РазрешённоеПрисваивание объявляет(РешённыйТип тип) { return {присваивание::НоваяПеременная{std::move(тип)}}; }
    static РазрешённоеПрисваивание присваивает() { return {присваивание::Существующей{}}; }
    // The type of the new variable, or null for an assignment to an existing one.
    const РешённыйТип* новая_переменная() const {
        auto* новая = std::get_if<присваивание::НоваяПеременная>(&вариант);
        return новая ? &новая->тип : nullptr;
    }
    bool operator==(const РазрешённоеПрисваивание&) const = default;
};

// How code generation consumes one list of resolved assignments: front to back, one entry per
// plain assignment it generates, in the order the analyser checked them.
class ОчередьПрисваиваний {
public:
    explicit ОчередьПрисваиваний(std::vector<РазрешённоеПрисваивание> список) : список(std::move(список)) {}
    // Nothing when the list ran out: the two traversals disagree, an internal error of the caller.
    std::optional<РазрешённоеПрисваивание> взять() {
        if (следующее >= список.size()) return std::nullopt;
        return список[следующее++];
    }
    std::size_t осталось() const { return список.size() - следующее; }

private:
    std::vector<РазрешённоеПрисваивание> список;
    std::size_t следующее = 0;
};

// ---- Signatures kept by the analyser ----

struct СигнатураФункции {
    std::vector<РешённыйТип> параметры;
    std::optional<РешённыйТип> возврат{};
    bool operator==(const СигнатураФункции&) const = default;
};

struct СигнатураМетода {
    std::vector<РешённыйТип> параметры;
    std::optional<РешённыйТип> возврат{};
    std::optional<ast::Видимость> видимость{};  // absent counts as public
    bool operator==(const СигнатураМетода&) const = default;
};

using ПоляСтруктуры = std::vector<std::pair<std::string, РешённыйТип>>;
using ПараИмён = std::pair<std::string, std::string>;  // (structure, field) or (structure, method)
using КартаЭкспортов = std::unordered_map<std::string, std::unordered_set<std::string>>;

// ---- Built-in functions ----

// The built-in name table, in its fixed order (it is also the order of the undeclared-function
// hint's built-in candidates). No function of the program may take one of these names.
inline constexpr std::array<std::string_view, 55> встроенные_имена{
    "вывести", "длина", "целое_в_текст", "дробное_в_текст", "текст_в_целое", "дробное_из_текста", "абс", "мин",
    "макс", "верно_в_текст", "содержит", "найти", "подстрока", "байт_текста", "прочитать_целое32",
    "записать_целое32", "прочитать_текст_по_смещению", "регистр_в_верхний", "регистр_в_нижний",
    "прочитать_строку", "аргументы_командной_строки", "прочитать_файл", "записать_файл", "размер_файла",
    "дописать_в_файл_бинарно", "прочитать_часть_файла", "переименовать_файл", "выполнить_команду",
    "дождаться_все_потоки", "дождаться_поток", "юникс_время", "монотонное_время_нс", "аппаратное_чтение8",
    "аппаратное_чтение16", "аппаратное_чтение32", "аппаратное_чтение64", "аппаратная_запись8",
    "аппаратная_запись16", "аппаратная_запись32", "аппаратная_запись64", "порт_ввод8", "порт_ввод16",
    "порт_ввод32", "порт_вывод8", "порт_вывод16", "порт_вывод32", "машинная_команда", "адрес_текста",
    "указатель_по_адресу", "записать_байт", "прочитать_целое64", "записать_целое64", "биты_дробного",
    "дробное_из_битов", "адрес_функции",
};

// A name of the table, or «прочитать_указатель», which is typed as a built-in but not listed.
bool зарезервированное_имя(std::string_view имя);

// "целое", "целое8" … "беззнак64", "дробное", "дробное32", "дробное64" as resolved types; exact
// and case-sensitive, nothing for any other text.
std::optional<РешённыйТип> имя_числового_типа_в_решённый_тип(std::string_view имя);

// ---- Types of expressions ----

// The resolved type of every expression node a check typed, keyed by the node's address. The keys
// are the program's own nodes and those of the instances, whose code moves into the instance tables
// and is never copied there, so they hold while the node list and those tables live. A copy of a
// tree takes its types along with `перенести_типы_выражений`.
//
// One entry per node a check types, so it is an open-addressing table in one array of small cells
// that name their type by number: each distinct type is kept once, and writing an entry allocates
// nothing but the table's growth.
class ТипыВыражений {
public:
    // Replaces the node's type when it has one.
    void записать(const ast::Выражение* узел, const РешённыйТип& тип);
    // Null when the node has none; the type stays where it is for the life of the table.
    const РешённыйТип* найти(const ast::Выражение* узел) const;
    void забыть(const ast::Выражение* узел);
    std::size_t size() const { return число; }
    bool empty() const { return число == 0; }

private:
    struct Ячейка {
        const ast::Выражение* узел = nullptr;
        std::uint32_t тип = 0;  // into `типы`
        bool удалена = false;   // a freed cell that a probe must pass over
    };
    // The cell of the node, or the first free one on its probe when it has none (null in an empty table).
    Ячейка* ячейка(const ast::Выражение* узел);
    const Ячейка* ячейка(const ast::Выражение* узел) const;
    void перестроить(std::size_t размер);

    std::vector<Ячейка> ячейки;  // a power of two in size, or empty
    std::size_t число = 0, удалённых = 0;
    std::deque<РешённыйТип> типы;  // never shrinks, so their addresses hold
    std::unordered_map<РешённыйТип, std::uint32_t> номера_типов;
};

// The types of one tree's nodes given to the same places of an equal tree (its copy); with `забыть`
// the first tree's entries go, since it is about to die and its addresses may be taken again.
void перенести_типы_выражений(ТипыВыражений& типы, const ast::Выражение& из, const ast::Выражение& в, bool забыть);
void перенести_типы_выражений(ТипыВыражений& типы, const ast::Блок& из, const ast::Блок& в, bool забыть);

// Whether a check keeps the type of each expression for code generation. The language server only
// asks whether the program is right, and keeps none.
enum class ЗаписьТипов { Нет, Да };

// A library's every function and method is seen from C, and C has no frame that would own what
// some values own: the check refuses those in their signatures.
enum class ВидСборки { Программа, Библиотека };

// ---- The analyser ----

class СемантическийАнализатор {
public:
    // One empty (global) scope, empty tables, no current body.
    static СемантическийАнализатор новый(ЗаписьТипов запись = ЗаписьТипов::Нет,
                                        ВидСборки сборка = ВидСборки::Программа);

    // -- The whole program (программа.cpp) --
    // Registers every declaration, checks globals, contracts and fields, then every non-generic body,
    // then the signatures C sees.
    // `модули` holds one entry per node: the importing module's name, or nothing for the main file.
    Проверка проверить_программу(const std::vector<ast::ВерхнийУзел>& узлы, const КартаЭкспортов& экспорты,
                                 const std::vector<std::optional<std::string>>& модули);

    // -- Bodies and blocks (функции.cpp) --
    Проверка проверить_функцию(const ast::ОбъявлениеФункции& функция);
    // `структура` is the name the method is known under: its structure's, or the instance's.
    Проверка проверить_метод(const std::string& структура, const ast::ОбъявлениеФункции& метод);
    // In a scope of its own; a line-less error gets the line of the statement that produced it.
    Проверка проверить_блок(const ast::Блок& блок);
    // The all-paths return rule.
    static bool блок_гарантирует_возврат(const ast::Блок& блок);
    // A «прервать» that would leave the loop around the block (nested loops keep their own).
    static bool блок_содержит_прерывание(const ast::Блок& блок);
    // True when every «вернуть» of the block returns fresh text; `встречен` is set by any value return.
    static bool обойти_возвраты(const ast::Блок& блок, const std::unordered_set<std::string>& локальные_свежие,
                                bool& встречен);
    // A written type, knowing the declared contracts; never fails.
    РешённыйТип разрешить_тип_параметра(const ast::Тип& тип) const;

    // -- Statements and field visibility (операторы.cpp) --
    Проверка проверить_оператор(const ast::Оператор& оператор);
    Итог<РешённыйТип> решить_тип_объявления(const ast::Тип& тип, const ast::Выражение& значение,
                                             const std::string& имя);
    void зарегистрировать_видимость_поля(const std::string& структура, const ast::ПолеСтруктуры& поле);
    Проверка проверить_доступ_к_полю(const std::string& структура, const std::string& поле) const;
    Проверка проверить_доступ_к_полю_на_запись(const std::string& структура, const std::string& поле) const;

    // -- Expressions (выражения.cpp) --
    Итог<РешённыйТип> тип_выражения(const ast::Выражение& выражение);

    // -- Assignment targets (места_записи.cpp) --
    Итог<РешённыйТип> тип_места_записи(const ast::МестоЗаписи& место);
    // The visible variable of that name, or null; inside a parallel block an enclosing local that
    // is not a channel is refused, since only channels and globals reach the block's thread.
    Итог<const ИнформацияОПеременной*> видимая_переменная(const std::string& имя) const;

    // -- Container methods (контейнеры.cpp) --
    Итог<РешённыйТип> тип_метода_списка(const РешённыйТип& элемент, const std::string& метод,
                                         const std::vector<ast::Выражение>& аргументы);
    Итог<РешённыйТип> тип_метода_словаря(const РешённыйТип& ключ, const РешённыйТип& значение,
                                          const std::string& метод, const std::vector<ast::Выражение>& аргументы);
    Итог<РешённыйТип> тип_метода_канала(const РешённыйТип& элемент, const std::string& метод,
                                         const std::vector<ast::Выражение>& аргументы);

    // -- Calls (вызовы.cpp: functions, built-ins, constructors; методы.cpp: method calls) --
    Итог<РешённыйТип> тип_вызова_функции(const ast::выр::ВызовФункции& вызов);
    Итог<РешённыйТип> тип_вызова_метода(const ast::выр::ВызовМетода& вызов);

    // -- Calls that yield nothing (пустые_вызовы.cpp) --
    // A call of a function or method without a result is allowed only as a statement of its own;
    // anywhere else it would hand code generation a value that does not exist. Run over a body
    // right after its check succeeded (the typing records which call nodes yield nothing); an
    // instance body is walked the same way, without clearing what an enclosing check recorded.
    Проверка проверить_вызовы_без_значения(const ast::Блок& блок) const;
    Проверка проверить_вызовы_без_значения(const ast::Выражение& выражение) const;

    // -- Generic instances (обобщения.cpp) --
    // The instance's return type, absent when it returns nothing.
    Итог<std::optional<РешённыйТип>> гарантировать_инстанциацию_обобщённой_функции(const std::string& функция,
                                                                                  const ast::Тип& аргумент);
    // `Структура` with the instance name.
    Итог<РешённыйТип> гарантировать_инстанциацию_обобщённой_структуры(const std::string& структура,
                                                                      const std::vector<ast::Тип>& аргументы);
    // The instance's parameter types (without the receiver) and return type.
    Итог<СигнатураФункции> гарантировать_инстанциацию_обобщённого_метода(const std::string& структура,
                                                                         const std::string& метод,
                                                                         const ast::Тип& аргумент);
    // Every generic structure type written in the program's non-generic code (signatures, fields,
    // globals, declarations, type arguments of calls), so no written type names a missing instance.
    // Run after the globals and before the bodies; instances walk their own code the same way.
    Проверка инстанцировать_записанные_обобщения(const std::vector<ast::ВерхнийУзел>& узлы);

    // -- Results for code generation (результаты.cpp) --
    // Concatenation, the four text-making built-ins, or a local already known to hold fresh text.
    static bool выражение_гарантированно_текст_порождающее_с_локальными(
        const ast::Выражение& выражение, const std::unordered_set<std::string>& локальные_свежие);
    // A body that returns text it has just made, on every return, and hands none of it away.
    static bool функция_возвращает_новый_текст(const ast::Блок& тело, const std::vector<ast::Параметр>& параметры);
    // The six queries; meaningful after a successful check, none fails.
    Таблица<ПараИмён, std::string> методы_возвращающие_структуру() const;
    Таблица<std::string, std::string> функции_возвращающие_структуру() const;
    Множество<std::string> функции_возвращающие_текст(const std::vector<ast::ВерхнийУзел>& узлы) const;
    Множество<ПараИмён> методы_возвращающие_текст(const std::vector<ast::ВерхнийУзел>& узлы) const;
    Множество<std::string> имена_обобщённых_структур() const;
    Множество<std::string> имена_обобщённых_функций() const;

    // ---- State. Read the tables after a successful check only. ----
    СтекОбластей области;
    std::vector<РазрешённоеПрисваивание> разрешённые_присваивания;  // of the non-generic bodies
    Таблица<std::string, СигнатураФункции> сигнатуры_функций;     // main file and external functions
    Таблица<std::string, ПоляСтруктуры> поля_структур;             // non-generic structures and instances
    Таблица<std::string, std::vector<std::string>> контракты_структур;
    Таблица<ПараИмён, ast::Видимость> видимость_чтения_полей;
    Таблица<ПараИмён, ast::Видимость> видимость_записи_полей;
    Множество<ПараИмён> свойства_только_для_чтения;  // auto-properties without «установить»
    Множество<ПараИмён> слабые_поля;
    Таблица<ПараИмён, СигнатураМетода> сигнатуры_методов;
    std::optional<РешённыйТип> текущий_тип_возврата{};  // of the body being checked
    std::optional<std::string> текущая_структура{};      // whose method is being checked
    Множество<РешённыйТип> типы_элементов_списков;
    Множество<std::pair<РешённыйТип, РешённыйТип>> типы_словарей;  // (key, value)
    Таблица<std::string, ast::ОбъявлениеСтруктуры> обобщённые_структуры;
    Таблица<std::pair<std::string, std::vector<РешённыйТип>>, std::string> кэш_экземпляров_структур;
    Таблица<std::string, ast::ОбъявлениеСтруктуры> экземпляры_структур;
    Таблица<std::string, std::vector<РазрешённоеПрисваивание>> присваивания_экземпляров_структур;
    Таблица<std::string, ast::ОбъявлениеФункции> обобщённые_функции;
    Таблица<std::pair<std::string, РешённыйТип>, std::string> кэш_экземпляров_функций;
    Таблица<std::string, ast::ОбъявлениеФункции> экземпляры_функций;
    Таблица<std::string, std::vector<РазрешённоеПрисваивание>> присваивания_экземпляров_функций;
    Таблица<ПараИмён, ast::ОбъявлениеФункции> обобщённые_методы;
    Таблица<std::pair<ПараИмён, РешённыйТип>, std::string> кэш_экземпляров_методов;  // → "С::м__т"
    Таблица<std::string, std::pair<std::string, ast::ОбъявлениеФункции>> экземпляры_методов;
    Таблица<std::string, std::vector<РазрешённоеПрисваивание>> присваивания_экземпляров_методов;
    КартаЭкспортов экспорты_модулей;
    Таблица<ПараИмён, СигнатураФункции> сигнатуры_функций_модулей;  // (module, function)
    Таблица<std::string, std::string> единственные_модули;            // function → its only module
    Таблица<ПараИмён, std::string> символы_модулей;                   // (module, function) → symbol
    Таблица<std::string, std::vector<std::string>> модули_объявившие;  // function → modules, in order
    Таблица<std::string, std::vector<ast::СигнатураМетодаКонтракта>> методы_контрактов;
    Таблица<std::string, std::string> внешние_имена;  // external function → its link name
    // Loops around the statement, counted from the start of the body or parallel block.
    std::uint32_t глубина_циклов = 0;
    // Call nodes typed as yielding nothing, with the message they get when used as a value. Keyed
    // by node address: the program check walks only nodes alive since before the check and clears
    // the table after each top-level body, so a freed node's address is never taken for another's.
    std::unordered_map<const void*, std::string> вызовы_без_значения;
    // Filled by `тип_выражения` when the analyser was made to keep them.
    ТипыВыражений типы_выражений;
    bool записывать_типы = false;
    ВидСборки сборка = ВидСборки::Программа;
    // Instances being made one inside another's check; a template that keeps asking for new
    // instances of itself is stopped at a fixed depth.
    std::uint32_t глубина_инстанциации = 0;
    // Levels of the analyser's own recursion (blocks, statements, expressions), summed across
    // instances checked one inside another; see `УровеньПроверки`.
    std::uint32_t глубина_проверки = 0;

private:
    СемантическийАнализатор() = default;

    Проверка проверить_присваивание(const ast::опер::Присваивание& присваивание);
    Проверка проверить_цикл_для_каждого(const ast::опер::ЦиклДляКаждого& цикл);
    Проверка проверить_вернуть(const ast::опер::Вернуть& вернуть);
    Итог<РешённыйТип> тип_доступа_к_полю(const ast::выр::ДоступКПолю& доступ);
    Итог<РешённыйТип> тип_бинарного(const ast::выр::Бинарное& бинарное);
    // One link of a chain, its left operand already typed.
    Итог<РешённыйТип> тип_звена(const ast::выр::Бинарное& бинарное, РешённыйТип левый);
    bool структура_заявляет_контракт(const std::string& структура, const std::string& контракт) const;

    // Pieces of the program check (программа.cpp).
    Проверка зарегистрировать_функции(const std::vector<ast::ВерхнийУзел>& узлы,
                                      const std::vector<std::optional<std::string>>& модули);
    Проверка зарегистрировать_структуры(const std::vector<ast::ВерхнийУзел>& узлы);
    Проверка проверить_глобальные(const std::vector<ast::ВерхнийУзел>& узлы);
    Проверка проверить_соответствие_контракту(const std::string& структура, const std::string& контракт) const;
    // A dictionary copies its values plainly, and a contract value carries the counts of the record
    // it packs: a dictionary anywhere in the type with a contract as its value is refused.
    Проверка проверить_значения_словарей(const РешённыйТип& тип) const;
    Проверка проверить_поля(const ast::ОбъявлениеСтруктуры& структура) const;

    // Signatures C sees (граница_c.cpp): the external functions always, and in a library every
    // function, method and contract method, instances included; run once the bodies are checked.
    Проверка проверить_границу_c(const std::vector<ast::ВерхнийУзел>& узлы) const;
    // The function «адрес_функции» names, at the call.
    Проверка проверить_адрес_функции(const std::string& имя) const;
    struct КтоВидимИзC {
        std::string кто;                       // "функция 'ф' видна из C как функция библиотеки"
        const char* местоимение = "её";        // of the parameter and the return type that follow
        std::optional<std::uint64_t> строка{};  // of the declaration
    };
    // `имена` of the parameters, or empty: they are numbered.
    Проверка проверить_сигнатуру_для_c(const КтоВидимИзC& кто, const СигнатураФункции& сигнатура,
                                       const std::vector<std::string>& имена) const;
    // The same refusal in the method signatures a contract declares, which no body checks.
    Проверка проверить_сигнатуры_контракта(const ast::ОбъявлениеКонтракта& контракт) const;
    // Arguments against a signature (вызовы.cpp): the count, then each argument in order, typed by
    // `тип_аргумента`. `имя` names the callee in the messages ("ф" or "модуль.ф"); a structure for a
    // contract parameter must declare it, with the long or the short message.
    Итог<РешённыйТип> тип_вызова_по_сигнатуре(const СигнатураФункции& сигнатура, std::string_view имя,
                                              std::size_t число_аргументов,
                                              const std::function<Итог<РешённыйТип>(std::size_t)>& тип_аргумента,
                                              bool длинное_сообщение_о_контракте);
    Итог<РешённыйТип> тип_вызова_метода_структуры(const ast::выр::ВызовМетода& вызов, const std::string& структура);
    Итог<РешённыйТип> тип_вызова_метода_контракта(const ast::выр::ВызовМетода& вызов, const std::string& контракт);

    // An instance body (обобщения.cpp): a function, or a method of `структура` when given, checked
    // with only the global scope visible, into its own list of resolved assignments.
    Проверка проверить_тело_экземпляра(const ast::ОбъявлениеФункции& тело, const std::string* структура,
                                       std::vector<РазрешённоеПрисваивание>& присваивания);
    Проверка инстанцировать_записанные_типы(const ast::ОбъявлениеФункции& функция);
};

// ---- Hints ----

// Levenshtein distance over code points.
std::size_t расстояние_левенштейна(std::string_view а, std::string_view б);
// The closest candidate within the threshold the name's length allows; the earliest wins a tie.
std::optional<std::string> найти_похожее_имя(std::string_view имя, const std::vector<std::string>& кандидаты);
// " (может, вы имели в виду '{}'?)", or the empty text.
std::string подсказка_похожего_имени(std::string_view имя, const std::vector<std::string>& кандидаты);
std::string подсказка_похожего_имени(std::string_view имя, const std::vector<const std::string*>& кандидаты);
// The fixed hint for confusing numbers, text and conditions, or the empty text.
std::string подсказка_к_несовпадению_типов(const РешённыйТип& ожидался, const РешённыйТип& получен);
// Passes for an equal type or `Неизвестен`.
Проверка проверить_совместимость_типов(const РешённыйТип& ожидался, const РешённыйТип& получен,
                                       std::string_view контекст);
// Also passes for any two numeric types.
Проверка проверить_совместимость_с_приведением(const РешённыйТип& ожидался, const РешённыйТип& получен,
                                                std::string_view контекст);

// The type of a two-operand operation, from the two operand types alone.
Итог<РешённыйТип> тип_бинарной_операции(const РешённыйТип& левый, ast::БинарныйОператор оператор,
                                         const РешённыйТип& правый);

// ---- Substitution of type parameters ----

// Each template parameter with its written argument. All are replaced at once: a replacement is
// never substituted again. Names of functions, variables and fields never change, only written
// types, also inside channel types and inside the expressions of interpolated texts.
using ПодстановкаТипов = std::vector<std::pair<std::string, ast::Тип>>;

ast::Тип подставить_тип(const ast::Тип& тип, const ПодстановкаТипов& подстановка);
ast::Блок подставить_тип_в_блок(const ast::Блок& блок, const ПодстановкаТипов& подстановка);
ast::Оператор подставить_тип_в_оператор(const ast::Оператор& оператор, const ПодстановкаТипов& подстановка);
ast::Выражение подставить_тип_в_выражение(const ast::Выражение& выражение, const ПодстановкаТипов& подстановка);
ast::МестоЗаписи подставить_тип_в_место_записи(const ast::МестоЗаписи& место, const ПодстановкаТипов& подстановка);
// Parameters, return type and body; every other field copied.
ast::ОбъявлениеФункции подставить_тип_в_функцию(const ast::ОбъявлениеФункции& функция,
                                                const ПодстановкаТипов& подстановка);

// ---- Results for code generation ----

// Everything code generation receives from a successful check, in the order the driver hands it
// on: the generator's constructor takes the first ten and the last five, program generation the
// six instance tables. A plain value: the analyser may be dropped once it is made.
struct РезультатыАнализа {
    std::vector<РазрешённоеПрисваивание> разрешённые_присваивания;  // of the non-generic bodies
    Таблица<std::string, ПоляСтруктуры> поля_структур;
    Множество<РешённыйТип> типы_элементов_списков;
    Множество<std::pair<РешённыйТип, РешённыйТип>> типы_словарей;
    Таблица<ПараИмён, std::string> методы_возвращающие_структуру;
    Таблица<std::string, std::string> функции_возвращающие_структуру;
    Множество<std::string> функции_возвращающие_текст;
    Множество<ПараИмён> методы_возвращающие_текст;
    Множество<std::string> имена_обобщённых_структур;
    Множество<std::string> имена_обобщённых_функций;
    Таблица<std::string, ast::ОбъявлениеСтруктуры> экземпляры_структур;
    Таблица<std::string, std::vector<РазрешённоеПрисваивание>> присваивания_экземпляров_структур;
    Таблица<std::string, ast::ОбъявлениеФункции> экземпляры_функций;
    Таблица<std::string, std::vector<РазрешённоеПрисваивание>> присваивания_экземпляров_функций;
    Таблица<std::string, std::pair<std::string, ast::ОбъявлениеФункции>> экземпляры_методов;  // "С::м__т"
    Таблица<std::string, std::vector<РазрешённоеПрисваивание>> присваивания_экземпляров_методов;
    Таблица<ПараИмён, std::string> символы_модулей;   // (module, function) → symbol
    Таблица<std::string, std::string> единственные_модули;
    Таблица<std::string, std::string> внешние_имена;
    Множество<ПараИмён> слабые_поля;
    // Of the program's nodes and of the instances above; empty when the check kept none.
    ТипыВыражений типы_выражений;
};

// After `проверить_программу` succeeded over `узлы`: copies of the tables and the six queries.
РезультатыАнализа результаты_анализа(const СемантическийАнализатор& анализатор,
                                     const std::vector<ast::ВерхнийУзел>& узлы);
// The same, taking the tables over instead of copying them.
РезультатыАнализа результаты_анализа(СемантическийАнализатор&& анализатор, const std::vector<ast::ВерхнийУзел>& узлы);

}  // namespace лирна::semantic
