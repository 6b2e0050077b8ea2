// What every grammar rule shares: construction, the token primitives, errors and edit recording.

#include "parser/parser.h"

// GCC 12 reports moved-from std::variant storage of tree nodes and edits as maybe-uninitialized
// (a known false positive at -O2); clang does not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "parser/заполнить.h"

namespace лирна::parser {

using token::Вид;

// The scan for declared types reads the list before it is moved into the parser, so the order of
// the steps matters. Afterwards `токены` holds at least the end token, which makes `текущий` valid
// from position 0 even for an empty input.
Парсер Парсер::новый(std::vector<token::ТокенСПозицией> токены) {
    // The lexer always ends with КонецФайла; a hand-made list may not, and every look-ahead
    // relies on that last token being there.
    if (токены.empty() || токены.back().токен.вид != Вид::КонецФайла) {
        token::ТокенСПозицией конец{.токен = token::Token::простой(Вид::КонецФайла)};
        if (!токены.empty()) {
            // The added end token takes the place of the last real one, so an error at the end of
            // input points there, and `ожидать` sees no line change before it.
            конец.строка = токены.back().строка;
            конец.столбец = токены.back().столбец;
            конец.индекс_начала = конец.индекс_конца = токены.back().индекс_конца;
        }
        токены.push_back(std::move(конец));
    }
    Парсер п;
    // Types declared anywhere in the file, so that a case form after «из» finds them even
    // when the declaration comes further down.
    for (std::size_t i = 0; i + 1 < токены.size(); ++i) {
        const Вид в = токены[i].токен.вид;
        // Only a name standing directly after the keyword counts. The loop stops one short of the
        // end, so `i + 1` stays in range; a name declared twice is stored twice.
        if ((в == Вид::Структура || в == Вид::Контракт || в == Вид::Перечисление) &&
            токены[i + 1].токен.вид == Вид::Идентификатор) {
            п.известные_типы.push_back(токены[i + 1].токен.текст);
        }
    }
    п.токены = std::move(токены);
    return п;
}

ОшибкаПарсера Парсер::ошибка(std::string сообщение) const {
    return ОшибкаПарсера{std::move(сообщение), текущий().строка, текущий().столбец};
}

bool Парсер::проверить(const token::Token& т) const { return текущий_токен() == т; }

bool Парсер::совпадает(const token::Token& т) {
    if (!проверить(т)) return false;
    продвинуться();
    return true;
}

bool Парсер::совпадает(Вид вид) {
    if (!проверить(вид)) return false;
    продвинуться();
    return true;
}

// The reference is taken before the step, so the caller gets the token just consumed. The end
// token is returned without moving, however often this is called; that keeps `позиция` inside the
// list, but a loop that consumes tokens has to test for the end itself.
const token::Token& Парсер::продвинуться() {
    const token::Token& т = текущий_токен();
    if (т.вид != Вид::КонецФайла) ++позиция;
    return т;
}

// Consumes the token only on a match; on failure the position stays where it was.
Итог<void> Парсер::ожидать(const token::Token& т, std::string_view контекст) {
    if (проверить(т)) {
        продвинуться();
        return {};
    }
    if (т.вид == Вид::ТочкаЗапятой && позиция > 0 && предыдущий().строка < текущий().строка) {
        const auto& до = предыдущий();
        return std::unexpected(ОшибкаПарсера{
            заполнить("{}: в конце этой строки не хватает «;» (после {})", {контекст, token::в_тексте(до.токен)}),
            до.строка, до.столбец});
    }
    return std::unexpected(ошибка(заполнить("{}: ожидалось {}, но встретилось {}",
                                            {контекст, token::в_тексте(т), token::в_тексте(текущий_токен())})));
}

Итог<std::string> Парсер::ожидать_идентификатор(std::string_view контекст) {
    // The text is copied out, so the token stays whole for a trial parse that returns to it.
    if (проверить(Вид::Идентификатор)) return продвинуться().текст;
    return std::unexpected(
        ошибка(заполнить("{}: ожидалось имя, встретилось {}", {контекст, token::в_тексте(текущий_токен())})));
}

bool Парсер::совпадает_идентификатор(std::string_view слово) {
    if (!проверить(Вид::Идентификатор) || текущий_токен().текст != слово) return false;
    продвинуться();
    return true;
}

bool Парсер::виден_конец_оператора() const {
    switch (текущий_токен().вид) {
        case Вид::ТочкаЗапятой:
        case Вид::Когда:
        case Вид::Конец:
        case Вид::Иначе:
        case Вид::КонецФайла: return true;
        default: return позиция > 0 && текущий().строка > предыдущий().строка;
    }
}

// Looks at the token after the current one, and only on the same line. A minus counts as a start,
// so standing at «а» in «а - 1» gives true as well.
bool Парсер::следующий_токен_начинает_выражение() const {
    if (позиция + 1 >= токены.size()) return false;
    const auto& следующий = токены[позиция + 1];
    if (следующий.строка != текущий().строка) return false;
    switch (следующий.токен.вид) {
        case Вид::ЦелоеЛит:
        case Вид::ДробноеЛит:
        case Вид::ТекстЛит:
        case Вид::ВерноЛит:
        case Вид::НеуказаноЛит:
        case Вид::Идентификатор:
        case Вид::Минус:
        case Вид::Не:
        case Вид::ОткрКруглая:
        case Вид::ОткрКвадратная: return true;
        default: return false;
    }
}

void Парсер::правка(Правка п) {
    // The mode is tested here, so rules can report edits unconditionally.
    if (записывать_правки) правки.push_back(std::move(п));
}

void Парсер::заменить(std::uint64_t номер_токена, std::string текст) {
    if (!записывать_правки) return;
    правки.push_back(правка::Заменить{.текст = std::move(текст), .номер_токена = номер_токена});
}

void Парсер::заменить_вид(std::uint64_t номер_токена, char знак) {
    if (!записывать_правки) return;
    правки.push_back(правка::Заменить{.текст = std::string(1, знак), .номер_токена = номер_токена, .индексация = true});
}

std::optional<ОшибкаПарсера> Парсер::углубиться(std::string_view что, std::uint32_t вес) {
    // Tested before counting, so the first error, with its original place, comes back even after
    // `Уровень` has lowered the depth again.
    if (ошибка_вложенности) return ошибка_вложенности;
    // The weight is added before the test and stays added on failure. From depth 998, a weight of
    // 2 reaches 1000 and passes; a weight of 3 gives 1001 and fails.
    глубина += вес;
    if (глубина <= предел_вложенности) return std::nullopt;
    ошибка_вложенности = ошибка(заполнить("слишком глубокая вложенность {}: больше {} уровней", {что, std::to_string(предел_вложенности)}));
    return ошибка_вложенности;
}

// ---- Debug text of edits ----

namespace {

void дописать_текст(std::string& к, const std::string& т) { ast::дописать_отладку(к, т); }

}  // namespace

std::string отладка(const Правка& п) {
    std::string к;
    // Writes its own leading comma, so a flag can only follow a field already written.
    auto флаг = [&](std::string_view имя, bool з) { к += ", "; к += имя; к += з ? ": true" : ": false"; };
    std::visit(
        [&](const auto& в) {
            using В = std::remove_cvref_t<decltype(в)>;
            if constexpr (std::same_as<В, правка::Заменить>) {
                к += "Заменить { текст: ";
                дописать_текст(к, в.текст);
                к += ", номер_токена: " + std::to_string(в.номер_токена);
                флаг("убрать_пробелы_перед", в.убрать_пробелы_перед);
                флаг("пробел_после", в.пробел_после);
                флаг("индексация", в.индексация);
            } else if constexpr (std::same_as<В, правка::Удалить>) {
                к += "Удалить { номер_токена: " + std::to_string(в.номер_токена);
                флаг("с_пробелами_после", в.с_пробелами_после);
            } else if constexpr (std::same_as<В, правка::ВставитьПеред> || std::same_as<В, правка::ВставитьПосле>) {
                // Both insertions have the same fields and differ only in the name printed.
                к += std::same_as<В, правка::ВставитьПеред> ? "ВставитьПеред { текст: " : "ВставитьПосле { текст: ";
                дописать_текст(к, в.текст);
                к += ", номер_токена: " + std::to_string(в.номер_токена) + ", охват: " + std::to_string(в.охват);
            } else if constexpr (std::same_as<В, правка::Склеить>) {
                к += "Склеить { номер_токена: " + std::to_string(в.номер_токена);
            } else {
                // The last branch takes whatever alternative is left, so a new one added to
                // `Правка::Вариант` needs its own branch above.
                к += "УголкиВИз { запятые: [";
                // The separator goes before every element but the first: 4 and 9 print as "[4,
                // 9]", an empty list as "[]".
                for (std::size_t i = 0; i < в.запятые.size(); ++i) к += (i ? ", " : "") + std::to_string(в.запятые[i]);
                к += "], открывающая: " + std::to_string(в.открывающая) + ", закрывающая: " + std::to_string(в.закрывающая);
                флаг("пробел_перед_скобкой", в.пробел_перед_скобкой);
            }
        },
        п.вариант);
    // Closes the brace that each branch opened.
    к += " }";
    return к;
}

}  // namespace лирна::parser
