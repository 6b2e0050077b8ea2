// The syntax tree: what the parser makes of one file and every later phase reads or rewrites.
// Plain values: each node owns its children, copies are deep, == compares every field (positions
// and lines included), and отладка() gives the one-line text that traces and messages quote.
// Every field has a default, so a node is built by naming only what it holds, warning-free:
//   ОбъявлениеФункции{.имя = "главная", .тело = std::move(тело)}
// and a family is built from any of its alternatives: `Выражение e = выр::ЦелоеЛит{1};`.
#pragma once

#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace лирна::ast {

// One child held on the heap, where a node contains its own kind or would grow its parent too much.
// Copies deeply and compares contents, so the nodes around it keep their defaulted copy and ==.
// Never null, except after being moved from; then it may only be assigned or destroyed.
template <class T>
class Владение {
public:
    Владение() : указатель(std::make_unique<T>()) {}
    // Anything T is made from, so `Унарное{УнарныйОператор::Минус, выр::ЦелоеЛит{1}}` needs no wrapping.
    template <class U>
        requires(!std::same_as<std::remove_cvref_t<U>, Владение>) && std::constructible_from<T, U>
    Владение(U&& значение) : указатель(std::make_unique<T>(std::forward<U>(значение))) {}

    Владение(const Владение& другое) : указатель(std::make_unique<T>(*другое.указатель)) {}
    Владение(Владение&&) noexcept = default;
    // The copy is made before the old child goes: the source may live inside it.
    Владение& operator=(const Владение& другое) {
        указатель = std::make_unique<T>(*другое.указатель);
        return *this;
    }
    Владение& operator=(Владение&&) noexcept = default;
    ~Владение() = default;

    T& operator*() { return *указатель; }
    const T& operator*() const { return *указатель; }
    T* operator->() { return указатель.get(); }
    const T* operator->() const { return указатель.get(); }

    bool operator==(const Владение& другое) const { return *указатель == *другое.указатель; }

protected:
    std::unique_ptr<T> указатель{};
};

// Line and column of the keyword a declaration begins with, both from 1, columns in code points.
struct Позиция {
    std::uint64_t строка = 0;
    std::uint64_t столбец = 0;
    bool operator==(const Позиция&) const = default;
};

enum class Видимость { Публично, Приватно };

enum class БинарныйОператор {
    Плюс, Минус, Умножить, Разделить, Остаток,
    Равно, НеРавно, Меньше, Больше, МеньшеРавно, БольшеРавно,
    И, Или,
    БитИ, БитИли, БитИскл, СдвигВлево, СдвигВправо,
};

enum class УнарныйОператор { Минус, Не, БитНе };

namespace подробности {

template <class A, class В>
inline constexpr bool одна_из = false;
template <class A, class... Вс>
inline constexpr bool одна_из<A, std::variant<Вс...>> = (std::same_as<A, Вс> || ...);

// What every family of variants shares: the variant itself, in declaration order, and a
// constructor from any of its alternatives, so `Выражение e = выр::ЦелоеЛит{1};` reads naturally.
template <class... Вс>
struct Варианты {
    using Вариант = std::variant<Вс...>;
    Вариант вариант;

    Варианты() = default;
    template <class A>
        requires одна_из<std::remove_cvref_t<A>, Вариант>
    Варианты(A&& альтернатива) : вариант(std::forward<A>(альтернатива)) {}

    // Null unless the value is that alternative.
    template <class A>
    A* как() { return std::get_if<A>(&вариант); }
    template <class A>
    const A* как() const { return std::get_if<A>(&вариант); }

    bool operator==(const Варианты&) const = default;
};

}  // namespace подробности

// ---- Types ----

struct Тип;

namespace тип {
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
struct Пользовательский {
    std::string имя{};
    bool operator==(const Пользовательский&) const = default;
};
struct Обобщённый {
    std::string имя{};
    std::vector<Тип> параметры;
    bool operator==(const Обобщённый&) const = default;
};
struct Массив {
    Владение<Тип> элемент{};
    std::optional<std::int64_t> размер{};
    bool operator==(const Массив&) const = default;
};
struct Опциональный {
    Владение<Тип> внутренний{};
    bool operator==(const Опциональный&) const = default;
};
struct Результат {
    Владение<Тип> внутренний{};
    bool operator==(const Результат&) const = default;
};
struct Канал {
    Владение<Тип> внутренний{};
    bool operator==(const Канал&) const = default;
};
}  // namespace тип

struct Тип : подробности::Варианты<тип::Целое, тип::Целое8, тип::Целое16, тип::Целое32, тип::Целое64,
                                   тип::Беззнак8, тип::Беззнак16, тип::Беззнак32, тип::Беззнак64,
                                   тип::Дробное, тип::Дробное32, тип::Дробное64, тип::Текст, тип::Верно,
                                   тип::Пользовательский, тип::Обобщённый, тип::Массив,
                                   тип::Опциональный, тип::Результат, тип::Канал> {
    using Варианты::Варианты;
    bool operator==(const Тип&) const = default;
};

// ---- Expressions ----

struct Выражение;

namespace фрагмент {
struct Текст {
    std::string текст{};
    bool operator==(const Текст&) const = default;
};
struct Выражение {
    Владение<ast::Выражение> выражение{};
    bool operator==(const Выражение&) const = default;
};
}  // namespace фрагмент

// A piece of an interpolated text literal.
struct ФрагментТекста : подробности::Варианты<фрагмент::Текст, фрагмент::Выражение> {
    using Варианты::Варианты;
    bool operator==(const ФрагментТекста&) const = default;
};

namespace выр {
struct ЦелоеЛит {
    std::int64_t значение = 0;
    bool operator==(const ЦелоеЛит&) const = default;
};
// Compared as numbers: 0.0 equals -0.0, NaN equals nothing.
struct ДробноеЛит {
    double значение = 0.0;
    bool operator==(const ДробноеЛит&) const = default;
};
struct ТекстЛит {
    std::string значение{};
    bool operator==(const ТекстЛит&) const = default;
};
struct ИнтерполированныйТекст {
    std::vector<ФрагментТекста> фрагменты;
    bool operator==(const ИнтерполированныйТекст&) const = default;
};
struct ВерноЛит {
    bool значение = false;
    bool operator==(const ВерноЛит&) const = default;
};
struct НеуказаноЛит { bool operator==(const НеуказаноЛит&) const = default; };
struct Идентификатор {
    std::string имя{};
    bool operator==(const Идентификатор&) const = default;
};
struct МассивЛит {
    std::vector<Выражение> элементы;
    bool operator==(const МассивЛит&) const = default;
};
struct ВызовФункции {
    std::string имя{};
    std::vector<Тип> типовые_параметры;
    std::vector<Выражение> аргументы;
    bool operator==(const ВызовФункции&) const = default;
};
struct ДоступКПолю {
    Владение<Выражение> объект{};
    std::string поле{};
    bool operator==(const ДоступКПолю&) const = default;
};
struct ВызовМетода {
    Владение<Выражение> объект{};
    std::string метод{};
    std::vector<Тип> типовые_параметры;
    std::vector<Выражение> аргументы;
    bool operator==(const ВызовМетода&) const = default;
};
struct ДоступПоИндексу {
    Владение<Выражение> массив{};
    Владение<Выражение> индекс{};
    bool operator==(const ДоступПоИндексу&) const = default;
};
// The left operand of a binary operation. A flat chain («1 + 2 + … + 1») nests through this field
// alone, as deep as it is long, so freeing, copying and comparing it loop down the chain instead of
// taking a stack frame per operand.
class ЛевыйОперанд : public Владение<Выражение> {
public:
    // Its own constraint, tried before the expression's: a copy must not ask about an incomplete type.
    template <class U>
        requires(!std::same_as<std::remove_cvref_t<U>, ЛевыйОперанд>) && std::constructible_from<Выражение, U>
    ЛевыйОперанд(U&& значение) : Владение(std::forward<U>(значение)) {}
    // Defined where the expression is complete, which a class that is no template needs.
    ЛевыйОперанд();
    ЛевыйОперанд(const ЛевыйОперанд& другое);
    ЛевыйОперанд(ЛевыйОперанд&&) noexcept;
    ЛевыйОперанд& operator=(const ЛевыйОперанд& другое);
    ЛевыйОперанд& operator=(ЛевыйОперанд&&) noexcept;
    ~ЛевыйОперанд();
    bool operator==(const ЛевыйОперанд& другое) const;
};
struct Бинарное {
    ЛевыйОперанд левое{};
    БинарныйОператор оператор{};
    Владение<Выражение> правое{};
    bool operator==(const Бинарное&) const = default;
};
struct Унарное {
    УнарныйОператор оператор{};
    Владение<Выражение> операнд{};
    bool operator==(const Унарное&) const = default;
};
struct Проброс {
    Владение<Выражение> значение{};
    bool operator==(const Проброс&) const = default;
};
struct Успех {
    Владение<Выражение> значение{};
    bool operator==(const Успех&) const = default;
};
struct Ошибка {
    Владение<Выражение> значение{};
    bool operator==(const Ошибка&) const = default;
};
}  // namespace выр

struct Выражение
    : подробности::Варианты<выр::ЦелоеЛит, выр::ДробноеЛит, выр::ТекстЛит, выр::ИнтерполированныйТекст,
                            выр::ВерноЛит, выр::НеуказаноЛит, выр::Идентификатор, выр::МассивЛит,
                            выр::ВызовФункции, выр::ДоступКПолю, выр::ВызовМетода, выр::ДоступПоИндексу,
                            выр::Бинарное, выр::Унарное, выр::Проброс, выр::Успех, выр::Ошибка> {
    using Варианты::Варианты;
    bool operator==(const Выражение&) const = default;
};

namespace выр {
// The binary operations down the left side of `б`, from `б` itself to the innermost one. Walked
// from the back they give a flat chain in source order, with no frame per operand.
template <class Б>
    requires std::same_as<std::remove_const_t<Б>, Бинарное>
std::vector<Б*> левая_цепочка(Б& б) {
    std::vector<Б*> цепь{&б};
    while (auto* следующее = цепь.back()->левое->template как<Бинарное>()) цепь.push_back(следующее);
    return цепь;
}
// The operands of that chain in source order: the innermost left operand, then each right one.
template <class Б>
    requires std::same_as<std::remove_const_t<Б>, Бинарное>
auto операнды_цепочки(Б& б) {
    using В = std::conditional_t<std::is_const_v<Б>, const Выражение, Выражение>;
    const auto цепь = левая_цепочка(б);
    std::vector<В*> операнды{&*цепь.back()->левое};
    for (auto узел = цепь.rbegin(); узел != цепь.rend(); ++узел) операнды.push_back(&*(*узел)->правое);
    return операнды;
}
}  // namespace выр

// ---- Assignment targets ----

struct МестоЗаписи;

namespace место {
struct Имя {
    std::string имя{};
    bool operator==(const Имя&) const = default;
};
struct Поле {
    Владение<МестоЗаписи> объект{};
    std::string поле{};
    bool operator==(const Поле&) const = default;
};
struct Индекс {
    Владение<МестоЗаписи> массив{};
    Владение<Выражение> индекс{};
    bool operator==(const Индекс&) const = default;
};
}  // namespace место

struct МестоЗаписи : подробности::Варианты<место::Имя, место::Поле, место::Индекс> {
    using Варианты::Варианты;
    bool operator==(const МестоЗаписи&) const = default;
};

// ---- Statements ----

struct Оператор;

// Every statement beside the line of its first token. The statement is boxed: the block types
// nest inside statements, and a box keeps the element type complete where a statement is not yet.
using Блок = std::vector<std::pair<Владение<Оператор>, std::uint64_t>>;

struct ВеткаВыбора {
    std::optional<std::string> перечисление{};
    std::string вариант{};
    std::vector<std::string> привязки;
    Блок тело;
    std::uint64_t строка = 0;  // of the «когда» word
    bool operator==(const ВеткаВыбора&) const = default;
};

namespace опер {
struct ОбъявлениеСТипом {
    Тип тип{};
    std::string имя{};
    Выражение значение{};
    bool operator==(const ОбъявлениеСТипом&) const = default;
};
struct ОбъявлениеНеизменное {
    Тип тип{};
    std::string имя{};
    Выражение значение{};
    bool operator==(const ОбъявлениеНеизменное&) const = default;
};
struct Присваивание {
    МестоЗаписи место{};
    Выражение значение{};
    bool operator==(const Присваивание&) const = default;
};
struct ВыражениеОператор {
    Выражение выражение{};
    bool operator==(const ВыражениеОператор&) const = default;
};
// One «иначе если» link of a chain: its condition, its block and the line of its «если».
struct ИначеЕсли {
    Выражение условие{};
    Блок тогда;
    std::uint64_t строка = 0;
    bool operator==(const ИначеЕсли&) const = default;
};
// «если условие тогда», then each of `иначе_если` in order, and `иначе` when none holds. A chain
// is kept flat here, however long, so every pass walks it in a loop; its debug text is the nested
// form, one «если» in the «иначе» of the one before.
struct Если {
    Выражение условие{};
    Блок тогда;
    std::optional<Блок> иначе;
    std::vector<ИначеЕсли> иначе_если{};
    bool operator==(const Если&) const = default;
};
struct ЦиклДляКаждого {
    std::string переменная{};
    std::optional<std::string> переменная_значения{};
    Выражение коллекция{};
    Блок тело;
    bool operator==(const ЦиклДляКаждого&) const = default;
};
struct ЦиклПока {
    Выражение условие{};
    Блок тело;
    bool operator==(const ЦиклПока&) const = default;
};
struct Вернуть {
    std::optional<Выражение> значение{};
    bool operator==(const Вернуть&) const = default;
};
struct Параллельно {
    Блок тело;
    bool детерминированно = false;
    bool operator==(const Параллельно&) const = default;
};
struct Прервать { bool operator==(const Прервать&) const = default; };
struct Продолжить { bool operator==(const Продолжить&) const = default; };
struct Выбрать {
    Выражение значение{};
    std::vector<ВеткаВыбора> ветки;
    std::optional<Блок> иначе;
    bool operator==(const Выбрать&) const = default;
};
}  // namespace опер

struct Оператор
    : подробности::Варианты<опер::ОбъявлениеСТипом, опер::ОбъявлениеНеизменное, опер::Присваивание,
                            опер::ВыражениеОператор, опер::Если, опер::ЦиклДляКаждого, опер::ЦиклПока,
                            опер::Вернуть, опер::Параллельно, опер::Прервать, опер::Продолжить,
                            опер::Выбрать> {
    using Варианты::Варианты;
    bool operator==(const Оператор&) const = default;
};

// ---- Declarations ----

struct Параметр {
    Тип тип{};
    std::string имя{};
    bool по_ссылке = false;
    bool operator==(const Параметр&) const = default;
};

struct ОбобщённыйПараметр {
    std::string имя{};
    std::vector<std::string> ограничения;  // contract names
    bool operator==(const ОбобщённыйПараметр&) const = default;
};

struct ОбъявлениеФункции {
    std::string имя{};
    std::optional<Видимость> видимость{};  // only methods have one
    std::vector<ОбобщённыйПараметр> обобщённые_параметры;
    std::vector<Параметр> параметры;
    std::optional<Тип> тип_возврата{};
    Блок тело;
    std::optional<Позиция> позиция{};  // absent on the главная made for loose top-level statements
    bool из_верхнего_кода = false;  // that главная, until the driver makes it a module's start
    bool operator==(const ОбъявлениеФункции&) const = default;
};

struct Автосвойство {
    bool есть_установить = false;
    std::optional<Видимость> видимость_получить{};
    std::optional<Видимость> видимость_установить{};
    bool operator==(const Автосвойство&) const = default;
};

struct ПолеСтруктуры {
    std::optional<Видимость> видимость{};
    bool слабая = false;
    Тип тип{};
    std::string имя{};
    std::optional<Автосвойство> свойство{};
    bool operator==(const ПолеСтруктуры&) const = default;
};

struct ОбъявлениеСтруктуры {
    std::string имя{};
    std::vector<ОбобщённыйПараметр> обобщённые_параметры;
    std::vector<std::string> контракты;
    std::vector<ПолеСтруктуры> поля;
    std::vector<ОбъявлениеФункции> методы;
    std::optional<Позиция> позиция{};
    bool operator==(const ОбъявлениеСтруктуры&) const = default;
};

struct ВариантПеречисления {
    std::string имя{};
    std::vector<std::pair<Тип, std::string>> поля;
    bool operator==(const ВариантПеречисления&) const = default;
};

struct ОбъявлениеПеречисления {
    std::string имя{};
    std::vector<ВариантПеречисления> варианты;
    std::optional<Позиция> позиция{};
    bool operator==(const ОбъявлениеПеречисления&) const = default;
};

struct СигнатураМетодаКонтракта {
    std::string имя{};
    std::vector<Параметр> параметры;
    std::optional<Тип> тип_возврата{};
    bool operator==(const СигнатураМетодаКонтракта&) const = default;
};

struct ОбъявлениеКонтракта {
    std::string имя{};
    std::vector<СигнатураМетодаКонтракта> методы;
    bool operator==(const ОбъявлениеКонтракта&) const = default;
};

struct ОбъявлениеВнешнейФункции {
    std::string имя{};
    std::vector<Параметр> параметры;
    std::optional<Тип> тип_возврата{};
    std::optional<std::string> реальное_имя{};          // the symbol written after «как»
    std::optional<std::string> реальное_имя_windows{};  // the second one, linked on Windows
    std::optional<Позиция> позиция{};
    bool operator==(const ОбъявлениеВнешнейФункции&) const = default;
};

// ---- Top level ----

namespace верх {
struct Подключение {
    std::string путь{};  // the module path, dotted
    bool operator==(const Подключение&) const = default;
};
struct Структура {
    ОбъявлениеСтруктуры объявление{};
    bool operator==(const Структура&) const = default;
};
struct Перечисление {
    ОбъявлениеПеречисления объявление{};
    bool operator==(const Перечисление&) const = default;
};
struct Функция {
    ОбъявлениеФункции объявление{};
    bool operator==(const Функция&) const = default;
};
struct Контракт {
    ОбъявлениеКонтракта объявление{};
    bool operator==(const Контракт&) const = default;
};
struct ВнешняяФункция {
    ОбъявлениеВнешнейФункции объявление{};
    bool operator==(const ВнешняяФункция&) const = default;
};
struct Глобальная {
    Тип тип{};
    std::string имя{};
    Выражение значение{};
    bool неизменная = false;
    bool operator==(const Глобальная&) const = default;
};
}  // namespace верх

struct ВерхнийУзел
    : подробности::Варианты<верх::Подключение, верх::Структура, верх::Перечисление, верх::Функция,
                            верх::Контракт, верх::ВнешняяФункция, верх::Глобальная> {
    using Варианты::Варианты;
    bool operator==(const ВерхнийУзел&) const = default;
};

// Lists of nodes grow by moving them; a throwing move would make std::vector copy whole subtrees.
static_assert(std::is_nothrow_move_constructible_v<ВерхнийУзел> && std::is_nothrow_move_constructible_v<Оператор> &&
              std::is_nothrow_move_constructible_v<Выражение> && std::is_nothrow_move_constructible_v<Тип>);

// ---- Debug text ----
// дописать_отладку appends the one-line text of a value; отладка returns it. Both take every tree
// type, its texts, numbers and flags, and any list, optional, pair or box of them.

void дописать_отладку(std::string& куда, const std::string& текст);
void дописать_отладку(std::string& куда, const char*) = delete;  // would silently print as a flag
void дописать_отладку(std::string& куда, std::int64_t число);
void дописать_отладку(std::string& куда, std::uint64_t число);
void дописать_отладку(std::string& куда, double число);
void дописать_отладку(std::string& куда, bool флаг);
void дописать_отладку(std::string& куда, const Позиция& позиция);
void дописать_отладку(std::string& куда, Видимость видимость);
void дописать_отладку(std::string& куда, БинарныйОператор оператор);
void дописать_отладку(std::string& куда, УнарныйОператор оператор);
void дописать_отладку(std::string& куда, const Тип& тип);
void дописать_отладку(std::string& куда, const ФрагментТекста& фрагмент);
void дописать_отладку(std::string& куда, const Выражение& выражение);
void дописать_отладку(std::string& куда, const МестоЗаписи& место);
void дописать_отладку(std::string& куда, const ВеткаВыбора& ветка);
void дописать_отладку(std::string& куда, const Оператор& оператор);
void дописать_отладку(std::string& куда, const Параметр& параметр);
void дописать_отладку(std::string& куда, const ОбобщённыйПараметр& параметр);
void дописать_отладку(std::string& куда, const ОбъявлениеФункции& функция);
void дописать_отладку(std::string& куда, const Автосвойство& свойство);
void дописать_отладку(std::string& куда, const ПолеСтруктуры& поле);
void дописать_отладку(std::string& куда, const ОбъявлениеСтруктуры& структура);
void дописать_отладку(std::string& куда, const ВариантПеречисления& вариант);
void дописать_отладку(std::string& куда, const ОбъявлениеПеречисления& перечисление);
void дописать_отладку(std::string& куда, const СигнатураМетодаКонтракта& сигнатура);
void дописать_отладку(std::string& куда, const ОбъявлениеКонтракта& контракт);
void дописать_отладку(std::string& куда, const ОбъявлениеВнешнейФункции& функция);
void дописать_отладку(std::string& куда, const ВерхнийУзел& узел);

// Declared before they are defined, so that nested lists, optionals and pairs find one another.
template <class T>
void дописать_отладку(std::string& куда, const std::vector<T>& список);
template <class T>
void дописать_отладку(std::string& куда, const std::optional<T>& может);
template <class A, class B>
void дописать_отладку(std::string& куда, const std::pair<A, B>& пара);
template <class T>
void дописать_отладку(std::string& куда, const Владение<T>& владение);

template <class T>
void дописать_отладку(std::string& куда, const std::vector<T>& список) {
    куда += '[';
    for (std::size_t i = 0; i < список.size(); ++i) {
        if (i > 0) куда += ", ";
        дописать_отладку(куда, список[i]);
    }
    куда += ']';
}

template <class T>
void дописать_отладку(std::string& куда, const std::optional<T>& может) {
    if (!может) {
        куда += "None";
        return;
    }
    куда += "Some(";
    дописать_отладку(куда, *может);
    куда += ')';
}

template <class A, class B>
void дописать_отладку(std::string& куда, const std::pair<A, B>& пара) {
    куда += '(';
    дописать_отладку(куда, пара.first);
    куда += ", ";
    дописать_отладку(куда, пара.second);
    куда += ')';
}

template <class T>
void дописать_отладку(std::string& куда, const Владение<T>& владение) {
    дописать_отладку(куда, *владение);
}

template <class T>
    requires requires(std::string& куда, const T& значение) { дописать_отладку(куда, значение); }
std::string отладка(const T& значение) {
    std::string итог{};
    дописать_отладку(итог, значение);
    return итог;
}

}  // namespace лирна::ast
