/*
 * Answers editor queries from the document's text afresh each time; no parsed tree or other state
 * is kept between calls. Hover and definition cut out the word under the cursor, parse the text
 * and search the top-level nodes for that name, so they match by spelling alone, without scopes.
 * Hover tries the static hints before parsing, and completion lists them before it, so the hints
 * still work on text that does not parse. Definition has no such fallback: a failed parse means no
 * answer.
 */
#include "сервер/ответы.h"

#include "lexer/lexer.h"
#include "parser/parser.h"
#include "общее/юникод.h"
#include "подсказки/подсказки.h"

namespace лирна::сервер {

namespace {

// Both the choice of the starting character and the widening to a whole word rest on this test.
bool буква_слова(char32_t с) { return юникод::буква(с) || юникод::цифра_или_число(с) || с == U'_'; }

std::string параметры(const std::vector<ast::Параметр>& список) {
    std::string текст;
    for (std::size_t i = 0; i < список.size(); ++i) {
        текст += (i ? ", " : "") + подсказки::тип_в_текст(список[i].тип) + " " + список[i].имя;
    }
    return текст;
}

std::string возврат(const std::optional<ast::Тип>& тип) { return тип ? ": " + подсказки::тип_в_текст(*тип) : std::string(); }

// The first top-level declaration named `слово`: its hover text and its recorded position.
struct Найденное {
    std::string hover;
    std::optional<ast::Позиция> позиция;
};

// The first match in document order wins, and a structure's own name is tried before its methods.
// A method is found by its bare name, so of two structures with a method of the same name the
// earlier one answers.
std::optional<Найденное> найти_объявление(const std::vector<ast::ВерхнийУзел>& узлы, const std::string& слово) {
    for (const auto& узел : узлы) {
        if (const auto* с = узел.как<ast::верх::Структура>()) {
            const auto& о = с->объявление;
            if (о.имя == слово) {
                std::string поля;
                for (std::size_t i = 0; i < о.поля.size(); ++i) {
                    // The text around `поля` supplies the line breaks before and after, so the
                    // loop writes them only between fields; a structure with no fields leaves one
                    // empty line.
                    if (i) поля += '\n';
                    поля.append("    ").append(подсказки::тип_в_текст(о.поля[i].тип)).append(" ").append(о.поля[i].имя).append(";");
                }
                return Найденное{"```\nструктура " + о.имя + "\n" + поля + "\nконец\n```", о.позиция};
            }
            for (const auto& м : о.методы) {
                if (м.имя == слово) {
                    return Найденное{"```\n" + о.имя + "." + м.имя + "(" + параметры(м.параметры) + ")" + возврат(м.тип_возврата) + "\n```",
                                     м.позиция};
                }
            }
        } else if (const auto* ф = узел.как<ast::верх::Функция>(); ф && ф->объявление.имя == слово) {
            const auto& о = ф->объявление;
            return Найденное{"```\nфункция " + о.имя + "(" + параметры(о.параметры) + ")" + возврат(о.тип_возврата) + "\n```",
                             о.позиция};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> слово_под_курсором(const std::string& текст, std::uint32_t номер, std::uint32_t символ) {
    std::string_view остаток = текст;
    std::string_view строка;
    for (std::uint32_t i = 0;; ++i) {
        // Tested before each line is taken, so a row past the end gives nothing, and so does the
        // empty last line after a final line break.
        if (остаток.empty()) return std::nullopt;
        const auto перевод = остаток.find('\n');
        строка = остаток.substr(0, перевод);
        остаток = перевод == std::string_view::npos ? std::string_view{} : остаток.substr(перевод + 1);
        if (i == номер) break;
    }
    // Without this a CRLF text would count the carriage return as a column.
    if (строка.ends_with('\r')) строка.remove_suffix(1);
    const std::u32string символы = юникод::декодировать(строка);
    const std::size_t n = символы.size();
    if (n == 0) return std::nullopt;
    std::size_t i = std::min<std::size_t>(символ, n);
    // A cursor stands between characters, so one just after a word still belongs to it: in «сумма
    // + 1» column 5 is the space, and the step back to 4 finds «сумма». A column at or past the
    // line's end takes the last character. Column 0 has nothing before it and is tested as it is.
    if (символ > 0) {
        if (символ >= n) {
            i = n - 1;
        } else if (!буква_слова(символы[символ])) {
            i = символ - 1;
        }
    }
    if (i >= n || !буква_слова(символы[i])) return std::nullopt;
    // Both bounds are inclusive, hence the `+ 1` in the final length.
    std::size_t начало = i, конец = i;
    while (начало > 0 && буква_слова(символы[начало - 1])) --начало;
    while (конец + 1 < n && буква_слова(символы[конец + 1])) ++конец;
    return юникод::закодировать(std::u32string_view(символы).substr(начало, конец - начало + 1));
}

std::optional<std::vector<ast::ВерхнийУзел>> попытаться_разобрать(const std::string& текст) {
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    if (!токены) return std::nullopt;
    auto узлы = parser::Парсер::новый(std::move(*токены)).разобрать_программу();
    if (!узлы) return std::nullopt;
    return std::move(*узлы);
}

std::optional<std::string> собрать_hover(const std::string& текст, std::uint32_t строка, std::uint32_t символ) {
    const auto слово = слово_под_курсором(текст, строка, символ);
    if (!слово) return std::nullopt;
    // A static label wins over a declaration of the same name.
    for (const auto& п : подсказки::статические_подсказки()) {
        if (п.метка != *слово) continue;
        std::string ответ = "**" + std::string(п.метка) + "**\n\n" + std::string(п.пояснение);
        if (!п.документация.empty()) ответ += "\n\n" + std::string(п.документация);
        return ответ;
    }
    auto узлы = попытаться_разобрать(текст);
    if (!узлы) return std::nullopt;
    auto найдено = найти_объявление(*узлы, *слово);
    if (!найдено) return std::nullopt;
    return найдено->hover;
}

std::optional<Место> найти_определение(const std::string& текст, std::uint32_t строка, std::uint32_t символ) {
    const auto слово = слово_под_курсором(текст, строка, символ);
    if (!слово) return std::nullopt;
    auto узлы = попытаться_разобрать(текст);
    if (!узлы) return std::nullopt;
    auto найдено = найти_объявление(*узлы, *слово);
    if (!найдено || !найдено->позиция) return std::nullopt;
    // The front end counts from 1 and the answer from 0: (12, 5) becomes (11, 4). A recorded 0
    // stays 0 instead of wrapping round to the largest 32-bit value.
    auto ноль = [](std::uint64_t от_единицы) { return static_cast<std::uint32_t>(от_единицы > 0 ? от_единицы - 1 : 0); };
    return Место{ноль(найдено->позиция->строка), ноль(найдено->позиция->столбец)};
}

std::vector<Пункт> собрать_автодополнение(const std::string& текст) {
    std::vector<Пункт> пункты;
    for (const auto& п : подсказки::статические_подсказки()) {
        // In LSP's numbering 14 is Keyword, 7 is Class and 3 is Function; a hint of another kind
        // falls to 3.
        const int вид = п.вид == подсказки::Вид::Ключевое ? 14 : п.вид == подсказки::Вид::Тип ? 7 : 3;
        пункты.push_back({std::string(п.метка), вид, std::string(п.пояснение),
                          п.документация.empty() ? std::nullopt : std::optional(std::string(п.документация))});
    }
    auto узлы = попытаться_разобрать(текст);
    // Text often does not parse while it is being typed; the static items alone are then the
    // answer.
    if (!узлы) return пункты;
    auto функция = [](const std::string& слово, const std::vector<ast::Параметр>& п, const std::optional<ast::Тип>& тип) {
        const std::string результат = тип ? подсказки::тип_в_текст(*тип) : std::string();
        return слово + "(" + параметры(п) + ")" + (результат.empty() ? "" : ": " + результат);
    };
    for (const auto& узел : *узлы) {
        if (const auto* с = узел.как<ast::верх::Структура>()) {
            пункты.push_back({с->объявление.имя, 22, "структура (" + std::to_string(с->объявление.поля.size()) + " полей)", {}});
        } else if (const auto* п = узел.как<ast::верх::Перечисление>()) {
            const auto& о = п->объявление;
            пункты.push_back({о.имя, 13, "перечисление (" + std::to_string(о.варианты.size()) + " вариант(ов))", {}});
            // The label carries the enumeration's name, so equal variant names of two enumerations
            // stay apart.
            for (const auto& в : о.варианты) пункты.push_back({о.имя + "." + в.имя, 20, "вариант перечисления «" + о.имя + "»", {}});
        } else if (const auto* ф = узел.как<ast::верх::Функция>()) {
            пункты.push_back({ф->объявление.имя, 3, функция("функция", ф->объявление.параметры, ф->объявление.тип_возврата), {}});
        } else if (const auto* к = узел.как<ast::верх::Контракт>()) {
            пункты.push_back({к->объявление.имя, 8, "контракт (" + std::to_string(к->объявление.методы.size()) + " метод(ов))", {}});
        } else if (const auto* в = узел.как<ast::верх::ВнешняяФункция>()) {
            пункты.push_back({в->объявление.имя, 3, функция("внешняя функция", в->объявление.параметры, в->объявление.тип_возврата), {}});
        } else if (const auto* г = узел.как<ast::верх::Глобальная>()) {
            пункты.push_back({г->имя, 6, "глобальная переменная", {}});
        }
    }
    return пункты;
}

}  // namespace лирна::сервер
