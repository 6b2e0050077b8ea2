// Text interpolation: "%(…)%", "%имя%", "${…}" and "$имя" inside a text literal. Each insertion
// is lexed and parsed on its own, by a parser that records no edits.

#include "lexer/lexer.h"
#include "parser/parser.h"

// GCC 12 reports moved-from std::variant storage of tree nodes and edits as maybe-uninitialized
// (a known false positive at -O2); clang does not.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "общее/юникод.h"

namespace лирна::parser {

using ast::Выражение;
namespace выр = ast::выр;
namespace фрагмент = ast::фрагмент;

namespace {

bool начало_имени(char32_t c) { return юникод::буква(c) || c == U'_'; }
bool часть_имени(char32_t c) { return юникод::буква(c) || юникод::цифра_или_число(c) || c == U'_'; }

// Code points to UTF-8, with the escaped dollar shown as the "$" that was written.
std::string в_utf8(std::u32string_view символы) {
    std::string итог;
    итог.reserve(символы.size());
    for (char32_t c : символы) юникод::дописать(итог, c == token::экранированный_доллар ? U'$' : c);
    return итог;
}

// Code points to UTF-8 as they are: an insertion keeps its escaped dollars for its own lexer and
// parser, which turn them into a literal "$" in turn.
std::string в_utf8_как_есть(std::u32string_view символы) {
    std::string итог;
    итог.reserve(символы.size());
    for (char32_t c : символы) юникод::дописать(итог, c);
    return итог;
}

struct Вложенное {
    std::expected<Выражение, std::string> итог;
    bool предел = false;  // failed on the nesting limit
};

// An insertion nests inside the expression that holds its literal, so it starts at that depth.
Вложенное разобрать_вложенное(std::string_view текст, std::uint32_t глубина) {
    auto показ = [&] { return token::без_экранирования_доллара(текст); };
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    if (!токены) {
        return {std::unexpected(
            "ошибка в выражении интерполяции \"${" + показ() + "}\": " + токены.error().сообщение)};
    }
    Парсер парсер = Парсер::новый(std::move(*токены));
    парсер.глубина = глубина;
    auto выражение = парсер.разобрать_выражение();
    if (!выражение) {
        return {std::unexpected(
                    "ошибка в выражении интерполяции \"${" + показ() + "}\": " + выражение.error().сообщение),
                парсер.ошибка_вложенности.has_value()};
    }
    if (!парсер.проверить(token::Вид::КонецФайла)) {
        return {std::unexpected("лишние символы после выражения в интерполяции \"${" + показ() +
                                "}\" — ожидался конец выражения перед закрывающей '}'")};
    }
    return {std::move(*выражение)};
}

}  // namespace

std::expected<Выражение, std::string> разобрать_вложенное_выражение_интерполяции(std::string_view текст) {
    return разобрать_вложенное(текст, 0).итог;
}

std::expected<Выражение, std::string> Парсер::разобрать_интерполяцию(std::string_view текст) {
    // Most literals hold no insertion: those are never decoded.
    if (текст.find_first_of("$%") == std::string_view::npos) {
        if (текст.find(token::экранированный_доллар_utf8) == std::string_view::npos) return выр::ТекстЛит{std::string(текст)};
        return выр::ТекстЛит{token::без_экранирования_доллара(текст)};
    }
    const std::u32string символы = юникод::декодировать(текст);
    const std::size_t n = символы.size();
    const std::u32string_view вид(символы);
    std::vector<ast::ФрагментТекста> фрагменты;
    std::string буфер;
    auto сбросить = [&] {
        if (!буфер.empty()) фрагменты.push_back(фрагмент::Текст{std::move(буфер)});
        буфер.clear();
    };
    auto вставить = [&](std::u32string_view внутри) -> std::optional<std::string> {
        auto вложенное = разобрать_вложенное(в_utf8_как_есть(внутри), глубина);
        if (!вложенное.итог) {
            // The limit is the enclosing parse's limit too: let it end that parse as well.
            if (вложенное.предел && !ошибка_вложенности)
                ошибка_вложенности = ошибка("слишком глубокая вложенность выражения: больше " +
                                                std::to_string(предел_вложенности) + " уровней");
            return std::move(вложенное.итог.error());
        }
        фрагменты.push_back(фрагмент::Выражение{std::move(*вложенное.итог)});
        return std::nullopt;
    };
    auto имя_до = [&](std::size_t от) {
        std::size_t к = от;
        while (к < n && часть_имени(символы[к])) ++к;
        return к;
    };

    lexer::ЗакрытияВставок закрытия;
    std::size_t i = 0;
    while (i < n) {
        const char32_t c = символы[i];
        const char32_t следующий = i + 1 < n ? символы[i + 1] : U'\0';
        const bool есть_следующий = i + 1 < n;
        if (c == U'$' && есть_следующий && следующий == U'{') {
            сбросить();
            std::size_t к = i + 2;
            std::size_t глубина_скобок = 1;
            for (; к < n; ++к) {
                if (символы[к] == U'{') ++глубина_скобок;
                if (символы[к] == U'}' && --глубина_скобок == 0) break;
            }
            if (к >= n) {
                return std::unexpected("незакрытая '${' в интерполяции строки — не хватает закрывающей '}' в \"" + в_utf8(вид) + "\"");
            }
            if (auto ош = вставить(вид.substr(i + 2, к - i - 2))) return std::unexpected(std::move(*ош));
            i = к + 1;
        } else if (c == U'$' && есть_следующий && начало_имени(следующий)) {
            сбросить();
            const std::size_t к = имя_до(i + 1);
            фрагменты.push_back(фрагмент::Выражение{Выражение{выр::Идентификатор{в_utf8(вид.substr(i + 1, к - i - 1))}}});
            i = к;
        } else if (c == U'%' && есть_следующий && следующий == U'(') {
            // Every "%(" of the literal is answered from one table: unmatched ones cost no rescan.
            if (!закрытия.покрывает(i + 2) && i + 2 < n) закрытия = lexer::ЗакрытияВставок(вид, 0, n, false);
            std::size_t к = i + 2 < n ? закрытия.закрытие(i + 2) : n;
            if (к == lexer::ЗакрытияВставок::нет) к = n;
            if (к < n && к + 1 < n && символы[к + 1] == U'%') {
                сбросить();
                if (auto ош = вставить(вид.substr(i + 2, к - i - 2))) return std::unexpected(std::move(*ош));
                i = к + 2;
            } else {
                буфер += '%';
                i += 1;
            }
        } else if (c == U'%' && есть_следующий && следующий == U'%') {
            буфер += '%';
            i += 2;
        } else if (c == U'%' && есть_следующий && начало_имени(следующий)) {
            const std::size_t к = имя_до(i + 1);
            if (к < n && символы[к] == U'%') {
                сбросить();
                фрагменты.push_back(
                    фрагмент::Выражение{Выражение{выр::Идентификатор{в_utf8(вид.substr(i + 1, к - i - 1))}}});
                i = к + 1;
            } else {
                буфер += '%';
                i += 1;
            }
        } else {
            юникод::дописать(буфер, c == token::экранированный_доллар ? U'$' : c);
            i += 1;
        }
    }
    сбросить();
    if (фрагменты.empty()) return выр::ТекстЛит{};
    if (фрагменты.size() == 1 && фрагменты.front().как<фрагмент::Текст>())
        return выр::ТекстЛит{std::move(фрагменты.front().как<фрагмент::Текст>()->текст)};
    return выр::ИнтерполированныйТекст{std::move(фрагменты)};
}

}  // namespace лирна::parser
