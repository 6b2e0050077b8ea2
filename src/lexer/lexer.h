// The lexer: the only place where characters of the source are read.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "token/token.h"

namespace лирна::lexer {

struct ОшибкаЛексера {
    std::string сообщение;
    std::uint64_t строка = 1;
    std::uint64_t столбец = 1;
};

// Where the scans for the end of a "%(" insertion stop, for every start in [от, до) at once, in
// one pass from the right: the ")" that brings a depth of 1 to 0, quoted texts (with their
// backslash escapes) skipped, or none when the scan ends first: at `до`, or with
// `перевод_строки_обрывает` at a line feed. Positions at and after `до` count as the end.
class ЗакрытияВставок {
public:
    static constexpr std::size_t нет = static_cast<std::size_t>(-1);
    ЗакрытияВставок() = default;
    ЗакрытияВставок(std::u32string_view символы, std::size_t от, std::size_t до, bool перевод_строки_обрывает);
    bool покрывает(std::size_t начало) const { return начало >= от && начало < до; }
    std::size_t закрытие(std::size_t начало) const { return закрытия[начало - от]; }

private:
    std::size_t от = 0, до = 0;
    std::vector<std::size_t> закрытия;
};

class Лексер {
public:
    static Лексер новый(std::string_view текст);
    static Лексер новый(std::u32string символы);

    // The tokens of the whole text, ending with exactly one end-of-file token, or the first error.
    std::expected<std::vector<token::ТокенСПозицией>, ОшибкаЛексера> токенизировать();

    // With the position at a "%" followed by "(": the index of the ")" that closes an insertion.
    std::optional<std::size_t> конец_вставки_в_тексте();

    const std::u32string& текст() const { return символы; }

private:
    char32_t текущий() const { return символы[позиция]; }
    char32_t следующий(std::size_t сдвиг = 1) const {
        return позиция + сдвиг < символы.size() ? символы[позиция + сдвиг] : U'\0';
    }
    bool конец() const { return позиция >= символы.size(); }
    void шаг();
    void пропустить_пробелы_и_комментарии();
    std::expected<token::Token, ОшибкаЛексера> прочитать_токен();
    std::expected<token::Token, ОшибкаЛексера> прочитать_число();
    std::expected<token::Token, ОшибкаЛексера> прочитать_текст();
    token::Token прочитать_имя();
    std::optional<token::Token> прочитать_оператор();

    std::u32string символы;  // decoded once: indexes and columns count code points
    // The insertion ends of the stretch of lines a scan can reach, made once per stretch, so that
    // many unmatched "%(" on one line cost linear time.
    ЗакрытияВставок закрытия;
    std::uint64_t позиция = 0;
    std::uint64_t строка = 1;
    std::uint64_t столбец = 1;
};

}  // namespace лирна::lexer
