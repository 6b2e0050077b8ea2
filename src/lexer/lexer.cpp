/*
 * Turns source text, already decoded to code points, into a list of tokens, and stops at the first
 * error. The main loop skips blanks and comments, notes where it stands, and picks a reader by the
 * next character; a successful reader leaves the position just past its token. Position, row and
 * column are shared by the readers and must move together, or the places stored in tokens drift
 * from the text. Text literals also look ahead for the ends of "%(" insertions, so that a quote
 * inside an insertion does not close the literal.
 */
#include "lexer/lexer.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "общее/память.h"
#include "общее/юникод.h"

namespace лирна::lexer {

using token::Token;
using token::Вид;

namespace {

// Other Unicode digits do not count, so the digits collected for std::from_chars each fit in one
// char.
bool ascii_цифра(char32_t c) { return c >= '0' && c <= '9'; }

// Gives -1 for anything that is not a digit of the base, which also ends the digit loop: 'b' is 11
// in base 16, but -1 in base 2 because 11 is not below 2.
int значение_цифры(char32_t c, int основание) {
    int з = -1;
    if (c >= '0' && c <= '9') з = static_cast<int>(c - '0');
    else if (c >= 'a' && c <= 'f') з = static_cast<int>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') з = static_cast<int>(c - 'A' + 10);
    return з >= 0 && з < основание ? з : -1;
}

bool начало_имени(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    // U+00AA is the first letter above ASCII, so the comparison spares the table lookup for the
    // code points before it.
    return c >= 0xAA && юникод::буква(c);
}

bool продолжение_имени(char32_t c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }
    return юникод::буква(c) || юникод::цифра_или_число(c);
}

struct Суффикс {
    std::string_view написан;
    std::string_view замена;
};

// Each entry holds a single dot, at its start, so no entry is the tail of another: at most one can
// match, and the order of the table does not matter.
constexpr Суффикс суффиксы[] = {
    {".текст", ".txt"},    {".двоичный", ".bin"}, {".зос", ".json"},
    {".разметка", ".md"},  {".страница", ".html"}, {".таблица", ".csv"},
    {".картинка", ".bmp"}, {".журнал", ".log"},  {".настройки", ".ini"},
    {".архив", ".zip"},
};

// On UTF-8 bytes: a suffix of code points is a suffix of bytes.
void заменить_суффикс(std::string& значение) {
    for (const auto& с : суффиксы) {
        if (значение.ends_with(с.написан)) {
            значение.replace(значение.size() - с.написан.size(), с.написан.size(), с.замена);
            return;
        }
    }
}

}  // namespace

Лексер Лексер::новый(std::string_view текст) { return новый(юникод::декодировать(текст)); }

// Takes over the text and starts at position 0, row 1, column 1. Nothing rewinds these counters,
// so one object reads its text once.
Лексер Лексер::новый(std::u32string символы) {
    Лексер л;
    л.символы = std::move(символы);
    return л;
}

// Needs a current character, so callers check for the end first. Rows advance nowhere else; a
// reader that moves the position by itself must be sure it crosses no line feed.
void Лексер::шаг() {
    if (символы[позиция] == U'\n') {
        ++строка;
        столбец = 1;
    } else {
        ++столбец;
    }
    ++позиция;
}

void Лексер::пропустить_пробелы_и_комментарии() {
    while (!конец()) {
        char32_t c = текущий();
        if (юникод::пробел(c)) {
            шаг();
        } else if (c == '/' && следующий() == '/') {
            while (!конец() && текущий() != '\n') шаг();
        } else if (c == '/' && следующий() == '*') {
            шаг();
            шаг();
            // Comments do not nest; an unclosed one swallows the rest of the text.
            while (!конец() && !(текущий() == '*' && следующий() == '/')) шаг();
            if (!конец()) {
                шаг();
                шаг();
            }
        } else {
            return;
        }
    }
}

std::expected<std::vector<token::ТокенСПозицией>, ОшибкаЛексера> Лексер::токенизировать() {
    std::vector<token::ТокенСПозицией> токены;
    // About one token in six characters is typical; reserving avoids most regrowth.
    токены.reserve(символы.size() / 6 + 1);
    // Comes after the reserve because it needs the address of the allocated block. If the list
    // outgrows its capacity, the tokens move to a block this call did not cover.
    память::крупными_страницами(токены.data(), токены.capacity() * sizeof(token::ТокенСПозицией));
    while (true) {
        пропустить_пробелы_и_комментарии();
        if (конец()) {
            // The end token covers an empty range at the end of the text, so an empty text yields
            // just this token at row 1, column 1.
            токены.push_back({Token::простой(Вид::КонецФайла), строка, столбец, символы.size(), символы.size()});
            return токены;
        }
        // Saved before reading, because the reader moves all three. The stored range is half-open:
        // a two-letter name at the very start gets 0 and 2.
        auto с = строка, ст = столбец;
        auto начало = позиция;
        auto т = прочитать_токен();
        if (!т) return std::unexpected(std::move(т.error()));
        токены.push_back({std::move(*т), с, ст, начало, позиция});
    }
}

// Needs a position before the end. The operator reader goes last and moves nothing when it finds
// no match, so the error still points at the unexpected character.
std::expected<Token, ОшибкаЛексера> Лексер::прочитать_токен() {
    char32_t c = текущий();
    if (ascii_цифра(c)) return прочитать_число();
    if (c == '"') return прочитать_текст();
    if (начало_имени(c)) return прочитать_имя();
    if (auto оп = прочитать_оператор()) return *оп;
    std::string знак;
    юникод::дописать(знак, c);
    return std::unexpected(ОшибкаЛексера{"неожиданный символ: '" + знак + "'", строка, столбец});
}

Token Лексер::прочитать_имя() {
    // A name never holds a line feed, so the column moves with the position.
    const auto начало = позиция;
    std::size_t i = начало + 1;
    const std::size_t n = символы.size();
    while (i < n && продолжение_имени(символы[i])) ++i;
    столбец += i - начало;
    позиция = i;
    // A view into the decoded text: reserved words are compared as code points, and UTF-8 is built
    // only for names that turn out not to be reserved.
    std::u32string_view слово(символы.data() + начало, позиция - начало);
    Token т;
    if (token::зарезервированное(слово, т)) return т;
    return Token::имя(юникод::закодировать(слово));
}

// Takes the longer operator when it fits: "===" reads as РавноРавно and then Равно. At the end of
// the text следующий gives a zero character, which selects the short form. Comments are skipped
// before this runs, so a slash seen here never opens one.
std::optional<Token> Лексер::прочитать_оператор() {
    char32_t c = текущий();
    char32_t д = следующий();
    auto два = [&](Вид в) {
        шаг();
        шаг();
        return Token::простой(в);
    };
    auto один = [&](Вид в) {
        шаг();
        return Token::простой(в);
    };
    switch (c) {
        case '!': return д == '=' ? два(Вид::НеРавно) : один(Вид::Не);
        case '&': return д == '&' ? два(Вид::И) : один(Вид::БитИ);
        case '-': return д == '>' ? два(Вид::Стрелка) : один(Вид::Минус);
        case '<': return д == '=' ? два(Вид::МеньшеРавно) : один(Вид::Меньше);
        case '=': return д == '=' ? два(Вид::РавноРавно) : один(Вид::Равно);
        case '>': return д == '=' ? два(Вид::БольшеРавно) : один(Вид::Больше);
        case '|': return д == '|' ? два(Вид::Или) : один(Вид::БитИли);
        case '$': return один(Вид::Доллар);
        case '%': return один(Вид::Процент);
        case '(': return один(Вид::ОткрКруглая);
        case ')': return один(Вид::ЗакрКруглая);
        case '*': return один(Вид::Звёздочка);
        case '+': return один(Вид::Плюс);
        case ',': return один(Вид::Запятая);
        case '.': return один(Вид::Точка);
        case '/': return один(Вид::Слэш);
        case ':': return один(Вид::Двоеточие);
        case ';': return один(Вид::ТочкаЗапятой);
        case '?': return один(Вид::Вопрос);
        case '[': return один(Вид::ОткрКвадратная);
        case ']': return один(Вид::ЗакрКвадратная);
        case '^': return один(Вид::БитИскл);
        case '{': return один(Вид::ОткрФигурная);
        case '}': return один(Вид::ЗакрФигурная);
        case '~': return один(Вид::БитНе);
        default: break;
    }
    return std::nullopt;
}

std::expected<Token, ОшибкаЛексера> Лексер::прочитать_число() {
    // A base prefix counts only when a digit of that base follows it.
    if (текущий() == '0') {
        char32_t п = следующий();
        int основание = (п == 'x' || п == 'X') ? 16 : (п == 'b' || п == 'B') ? 2 : 0;
        // Looks past the prefix before consuming anything. In "0b2" the 2 is no binary digit, so
        // the decimal path reads 0 and the rest becomes the name b2.
        if (основание != 0 && значение_цифры(следующий(2), основание) >= 0) {
            шаг();
            шаг();
            std::string цифры;
            std::uint64_t значение = 0;
            bool переполнение = false;
            while (!конец()) {
                char32_t c = текущий();
                // After the first digit, underscores are dropped wherever they stand, even doubled
                // or last: 0xFF_ is 255. The decimal path is stricter.
                if (c == '_') {
                    шаг();
                    continue;
                }
                int з = значение_цифры(c, основание);
                if (з < 0) break;
                цифры.push_back(static_cast<char>(c));
                // Tests before multiplying, since unsigned arithmetic wraps silently. In base 16,
                // fifteen F digits followed by another F just fit, as the limit (UINT64_MAX - 15)
                // / 16 is exactly those fifteen; a seventeenth F sets the flag. The loop goes on
                // so that the message shows all the digits.
                if (значение > (UINT64_MAX - static_cast<std::uint64_t>(з)) / static_cast<std::uint64_t>(основание)) {
                    переполнение = true;
                }
                значение = значение * static_cast<std::uint64_t>(основание) + static_cast<std::uint64_t>(з);
                шаг();
            }
            if (переполнение) {
                return std::unexpected(ОшибкаЛексера{"не удалось разобрать число: " + цифры, строка, столбец});
            }
            return Token::целый(static_cast<std::int64_t>(значение));
        }
    }

    std::string текст;  // digits, point, exponent and its sign as written, without underscores
    bool дробное = false;
    auto собрать_цифры = [&] {
        while (!конец()) {
            char32_t c = текущий();
            if (ascii_цифра(c)) {
                текст.push_back(static_cast<char>(c));
                шаг();
            } else if (c == '_' && ascii_цифра(следующий())) {
                шаг();
            } else {
                break;
            }
        }
    };
    собрать_цифры();
    // The point belongs to the number only before a digit, so "1.5" is one token, while a point
    // followed by a name stays a separate Точка.
    if (!конец() && текущий() == '.' && ascii_цифра(следующий())) {
        дробное = true;
        текст.push_back('.');
        шаг();
        собрать_цифры();
    }
    if (!конец() && (текущий() == 'e' || текущий() == 'E')) {
        char32_t з = следующий();
        // The sign is accepted only with a digit behind it. "2e-3" is one number, but "2e-" gives
        // 2, the name e and a minus.
        bool со_знаком = (з == '+' || з == '-') && ascii_цифра(следующий(2));
        if (ascii_цифра(з) || со_знаком) {
            дробное = true;
            текст.push_back(static_cast<char>(текущий()));
            шаг();
            if (со_знаком) {
                текст.push_back(static_cast<char>(текущий()));
                шаг();
            }
            собрать_цифры();
        }
    }

    if (дробное) {
        double x = 0;
        // When the value is out of range, from_chars leaves x unchanged, which is why that case is
        // parsed a second time.
        auto [конец_разбора, ош] = std::from_chars(текст.data(), текст.data() + текст.size(), x);
        if (ош == std::errc::result_out_of_range) {
            // Out of range reads as infinity or zero, as the nearest float of the written value.
            x = std::strtod(текст.c_str(), nullptr);
        } else if (ош != std::errc{} || конец_разбора != текст.data() + текст.size()) {
            return std::unexpected(ОшибкаЛексера{"не удалось разобрать дробное число: " + текст, строка, столбец});
        }
        return Token::дробный(x);
    }

    // Read in base 10 even with leading zeros, so 007 is 7. A minus is a token of its own, so only
    // values above 18446744073709551615 fail here.
    std::uint64_t значение = 0;
    auto [конец_разбора, ош] = std::from_chars(текст.data(), текст.data() + текст.size(), значение);
    if (ош != std::errc{} || конец_разбора != текст.data() + текст.size()) {
        return std::unexpected(ОшибкаЛексера{"не удалось разобрать целое число: " + текст, строка, столбец});
    }
    // Above the largest signed value the same 64 bits are kept: 18446744073709551615 is -1.
    return Token::целый(static_cast<std::int64_t>(значение));
}

// Needs от <= до <= the text length, and keeps no reference to the text. For "а(б)в)" from
// position 0, a scan starting at 0 closes at 5 and one starting at 2 closes at 3.
ЗакрытияВставок::ЗакрытияВставок(std::u32string_view символы, std::size_t от_, std::size_t до_, bool перевод_строки_обрывает)
    : от(от_), до(до_), закрытия(до_ - от_, нет) {
    // Right to left: a scan's fate at p depends only on positions after p. `в_тексте[p]` is where
    // a quoted text that runs from p closes; two cells past the end stand for the end.
    std::vector<std::size_t> в_тексте(до - от + 2, нет);
    // The same for a scan that stands outside quotes at p: the closing parenthesis it reaches at
    // its own depth.
    std::vector<std::size_t> вне(до - от + 2, нет);
    const auto к = [&](std::size_t p) { return p - от; };
    // The decrement sits in the test so that p runs from до - 1 down to от without an unsigned p
    // having to go below zero inside the body.
    for (std::size_t p = до; p-- > от;) {
        const char32_t c = символы[p];
        const bool обрыв = перевод_строки_обрывает && c == U'\n';
        std::size_t т = нет;
        if (!обрыв) {
            // A backslash skips the next character, even a line feed. At p = до - 1 this reads the
            // second spare cell, which holds нет.
            if (c == U'\\') т = в_тексте[к(p + 2)];
            else if (c == U'"') т = p;
            else т = в_тексте[к(p + 1)];
        }
        в_тексте[к(p)] = т;
        std::size_t з = нет;
        if (обрыв) {
            з = нет;
        } else if (c == U')') {
            з = p;
        } else if (c == U'(') {
            // Jumps over a nested pair: first to the parenthesis that closes it, then on from the
            // character after. In the example above, position 1 finds 3 inside and takes the
            // answer stored for 4, which is 5.
            const std::size_t внутри = вне[к(p + 1)];
            з = внутри == нет ? нет : вне[к(внутри + 1)];
        } else if (c == U'"') {
            // Resumes after the closing quote, so parentheses inside the quoted text do not change
            // the depth.
            const std::size_t конец_текста = в_тексте[к(p + 1)];
            з = конец_текста == нет ? нет : вне[к(конец_текста + 1)];
        } else {
            з = вне[к(p + 1)];
        }
        вне[к(p)] = з;
    }
    std::copy(вне.begin(), вне.begin() + static_cast<std::ptrdiff_t>(до - от), закрытия.begin());
}

std::optional<std::size_t> Лексер::конец_вставки_в_тексте() {
    // Skips "%(", so the scan starts at depth 1.
    const std::size_t начало = позиция + 2, n = символы.size();
    if (начало >= n) return std::nullopt;
    // A stretch computed earlier is reused for later starts inside it; this holds because the text
    // does not change after construction.
    if (!закрытия.покрывает(начало)) {
        // A scan stops at a line feed unless a backslash inside a quoted text skips it: the stretch
        // ends at the first line feed without a backslash before it.
        std::size_t до = начало + 1;  // the start itself, even when it is that line feed
        while (до < n && !(символы[до] == U'\n' && символы[до - 1] != U'\\')) ++до;
        закрытия = ЗакрытияВставок(символы, начало, до, true);
    }
    const std::size_t i = закрытия.закрытие(начало);
    // Only the parenthesis that brings the depth to 0 is considered, and "%" must follow it
    // directly. "%(а)%" is an insertion; in "%(а) б)%" the first parenthesis is followed by a
    // space, so there is none.
    if (i != ЗакрытияВставок::нет && i + 1 < n && символы[i + 1] == '%') return i;
    return std::nullopt;
}

std::expected<Token, ОшибкаЛексера> Лексер::прочитать_текст() {
    // Kept so that an unclosed literal is reported at its opening quote, not at the end of the
    // text. Raw line feeds are allowed inside and go into the value.
    auto с = строка, ст = столбец;
    шаг();
    std::string значение;  // UTF-8, built as it is read
    while (true) {
        if (конец()) return std::unexpected(ОшибкаЛексера{"незакрытый текстовый литерал", с, ст});
        char32_t c = текущий();
        if (c == '"') {
            шаг();
            break;
        }
        if (c == '\\') {
            if (позиция + 1 >= символы.size()) {
                return std::unexpected(ОшибкаЛексера{"незакрытый текстовый литерал (обрыв после \\)", с, ст});
            }
            char32_t д = следующий();
            шаг();
            шаг();
            switch (д) {
                case '"': значение.push_back('"'); break;
                // Stores the marker from the token module in place of the dollar; an unescaped
                // dollar goes in as itself.
                case '$': юникод::дописать(значение, token::экранированный_доллар); break;
                case '\\': значение.push_back('\\'); break;
                case 'n': значение.push_back('\n'); break;
                case 'r': значение.push_back('\r'); break;
                case 't': значение.push_back('\t'); break;
                // An unknown escape keeps its backslash, so both characters reach the value.
                default:
                    значение.push_back('\\');
                    юникод::дописать(значение, д);
                    break;
            }
            continue;
        }
        if (c == '%' && следующий() == '(') {
            // Without a valid end, the "%" falls through and is stored as an ordinary character.
            // With one, quotes and backslashes up to the parenthesis are copied without being
            // interpreted, and the closing "%" is left to the next round of the loop.
            if (auto закрытие = конец_вставки_в_тексте()) {
                // The insertion goes into the value verbatim; the parser splits it out later.
                while (позиция <= *закрытие) {
                    юникод::дописать(значение, текущий());
                    шаг();
                }
                continue;
            }
        }
        юникод::дописать(значение, c);
        шаг();
    }
    // Applies to every text literal, whatever its use, once escapes are resolved: "отчёт.таблица"
    // becomes "отчёт.csv".
    заменить_суффикс(значение);
    return Token::текстовый(std::move(значение));
}

}  // namespace лирна::lexer
