// Signed and unsigned integers share LLVM types: signedness is the analyser's type of the
// expression. The name rules below stand in only where it has none: nodes the generator makes
// itself, and types left undetermined.
#include <algorithm>

#include "codegen/генератор.h"

namespace лирна::codegen {

namespace {

// Erases as well as inserts, so a name declared again with a signed type loses the mark its
// earlier declaration left.
void отметить(std::unordered_set<std::string>& набор, const std::string& ключ, bool беззнаковый) {
    if (беззнаковый) {
        набор.insert(ключ);
    } else {
        набор.erase(ключ);
    }
}

}  // namespace

void Кодогенератор::отметить_знаковость(const std::string& имя, bool беззнаковая) {
    отметить(беззнаковые_переменные, имя, беззнаковая);
}

void Кодогенератор::отметить_знаковость_типа(const std::string& имя, const ast::Тип& тип) {
    отметить_знаковость_типа(имя, semantic::решённый_тип(тип));
}

// Keeps two keys for one name: the name itself, and the name with "[]" for its elements. Both are
// rewritten on each call, so an array а of unsigned elements puts "а[]" in the set and a later
// scalar а takes it out again. беззнаковое_ли builds the same "[]" key for an indexed access, so
// the suffix must match in both places.
void Кодогенератор::отметить_знаковость_типа(const std::string& имя, const РешённыйТип& тип) {
    отметить(беззнаковые_переменные, имя, беззнаковый_тип(тип));
    const auto* массив = тип.как<semantic::решённый::Массив>();
    отметить(беззнаковые_переменные, имя + "[]", массив && беззнаковый_тип(*массив->элемент));
}

// An undetermined type counts as none: the caller gets null in both cases and falls back on the
// name rules.
const РешённыйТип* Кодогенератор::решённый_тип_выражения(const ast::Выражение& выражение) const {
    const РешённыйТип* тип = полученные.типы_выражений.найти(&выражение);
    return тип && !тип->есть<semantic::решённый::Неизвестен>() ? тип : nullptr;
}

bool Кодогенератор::беззнаковое_ли(const ast::Выражение& выражение) const {
    if (const РешённыйТип* тип = решённый_тип_выражения(выражение)) return беззнаковый_тип(*тип);
    if (const auto* и = выражение.как<ast::выр::Идентификатор>()) return беззнаковые_переменные.contains(и->имя);
    if (const auto* д = выражение.как<ast::выр::ДоступПоИндексу>()) {
        const auto* и = д->массив->как<ast::выр::Идентификатор>();
        return и && беззнаковые_переменные.contains(и->имя + "[]");
    }
    if (const auto* п = выражение.как<ast::выр::ДоступКПолю>()) return беззнаковые_поля.contains(п->поле);
    if (const auto* б = выражение.как<ast::выр::Бинарное>()) {
        // Down a chain in a loop: each link asks its right operand, then its left one.
        using О = ast::БинарныйОператор;
        for (;;) {
            switch (б->оператор) {
                // A comparison gives a truth value, so the signedness of its operands does not
                // reach the result.
                case О::Равно: case О::НеРавно: case О::Меньше: case О::Больше: case О::МеньшеРавно: case О::БольшеРавно:
                    return false;
                default: break;
            }
            if (беззнаковое_ли(*б->правое)) return true;
            const ast::Выражение& левое = *б->левое;
            const auto* ниже = левое.как<ast::выр::Бинарное>();
            // A left operand with a type of its own ends the descent, since that type outranks the
            // name rules; so does one that is not binary. In a + b + c the loop asks c, then b,
            // and a last, without recursing into the left links.
            if (!ниже || решённый_тип_выражения(левое)) return беззнаковое_ли(левое);
            б = ниже;
        }
    }
    if (const auto* у = выражение.как<ast::выр::Унарное>()) {
        // Logical not yields a truth value; the other unary operators take the signedness of their
        // operand.
        return у->оператор != ast::УнарныйОператор::Не && беззнаковое_ли(*у->операнд);
    }
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>()) {
        const std::string& имя = в->имя;
        if (беззнаковые_функции.contains(имя) || имя.starts_with("беззнак") || имя == "биты_дробного" ||
            имя.starts_with("аппаратное_чтение") || имя.starts_with("порт_ввод")) {
            return true;
        }
        static constexpr std::string_view битовые[] = {"включить_биты",   "наложить_маску",  "сдвинуть_влево",
                                                       "сдвинуть_вправо", "переключить_биты", "инвертировать_биты"};
        // The result of these bit functions is unsigned as soon as one argument is.
        if (std::find(std::begin(битовые), std::end(битовые), имя) != std::end(битовые)) {
            return std::any_of(в->аргументы.begin(), в->аргументы.end(),
                               [&](const ast::Выражение& а) { return беззнаковое_ли(а); });
        }
    }
    return false;
}

}  // namespace лирна::codegen
