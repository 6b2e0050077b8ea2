// What the analyser's sources share and nobody outside the folder needs.
#pragma once

#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "semantic/semantic.h"
#include "общее/шаблон.h"

namespace лирна::semantic {

// The message template with each "{}" replaced by the next part, in order.
inline std::string подставить(std::string_view образец, std::initializer_list<std::string_view> части) {
    return шаблон::заполнить(образец, части);
}

inline std::unexpected<ОшибкаСемантики> неудача(std::string сообщение) {
    return std::unexpected(ошибка(std::move(сообщение)));
}

// What a call that yields nothing is told when it stands where a value is needed.
inline std::string функция_без_значения(std::string_view имя) {
    return подставить("функция '{}' ничего не возвращает — её вызов нельзя использовать как значение", {имя});
}
inline std::string метод_без_значения(std::string_view имя) {
    return подставить("метод '{}' ничего не возвращает — его вызов нельзя использовать как значение", {имя});
}

// The typing of a call of a built-in or hardware function (not «вывести» nor «адрес_функции»,
// which call typing settles itself) from its already typed arguments; nothing when the name is
// neither. `без_значения` is set for the built-ins that only act.
std::optional<Итог<РешённыйТип>> тип_встроенного_вызова(const ast::выр::ВызовФункции& вызов,
                                                         const std::vector<РешённыйТип>& типы, bool& без_значения);

// Every written generic type of a piece of code, arguments before the type that holds them
// (Ящик<Пара<А, Б>> visits Пара<А, Б>, then Ящик<…>). A block's error gets its statement's line,
// a signature's the declaration's line.
using ПосетительОбобщённыхТипов = std::function<Проверка(const ast::тип::Обобщённый&)>;
Проверка обойти_обобщённые_типы(const ast::Тип& тип, const ПосетительОбобщённыхТипов& посетить);
Проверка обойти_обобщённые_типы(const ast::Блок& блок, const ПосетительОбобщённыхТипов& посетить);
Проверка обойти_обобщённые_типы(const ast::Выражение& выражение, const ПосетительОбобщённыхТипов& посетить);
Проверка обойти_обобщённые_типы(const ast::ОбъявлениеФункции& функция, const ПосетительОбобщённыхТипов& посетить);

// The analyser recurses over blocks, statements and expressions, and checks an instance's body
// inside the check of the call that needs it, so instances made one inside another pile their
// recursion up on one stack. The parser bounds a single file's nesting; this bounds the sum. A
// call weighs more than a block or a statement: its typing frames cost about ten times theirs.
// The budget lets the deepest body the parser accepts through (997 nested loops count about
// 2000, 497 nested calls about 2990) and ends an instance chain before an 8 MB stack does, also
// under the address sanitizer.
inline constexpr std::uint32_t предел_вложенности_проверки = 3000;
inline constexpr std::uint32_t вес_вызова = 6;

// One level for the life of the guard; `превышен` once the sum passes the budget.
class УровеньПроверки {
public:
    explicit УровеньПроверки(СемантическийАнализатор& анализатор, std::uint32_t вес = 1)
        : глубина(анализатор.глубина_проверки), вес(вес) {
        глубина += вес;
    }
    ~УровеньПроверки() { глубина -= вес; }
    УровеньПроверки(const УровеньПроверки&) = delete;
    УровеньПроверки& operator=(const УровеньПроверки&) = delete;
    bool превышен() const { return глубина > предел_вложенности_проверки; }

private:
    std::uint32_t& глубина;
    std::uint32_t вес;
};

inline std::unexpected<ОшибкаСемантики> слишком_глубокая_проверка() {
    return неудача(подставить("слишком глубокая вложенность при проверке обобщённого кода: больше {} уровней",
                              {std::to_string(предел_вложенности_проверки)}));
}

// A type with an array whose size no literal gives (тип[] inside a list, a result, a parameter …).
bool есть_массив_без_размера(const ast::Тип& тип);

}  // namespace лирна::semantic
