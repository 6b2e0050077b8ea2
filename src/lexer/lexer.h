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

class Лексер {
public:
    static Лексер новый(std::string_view текст);
    static Лексер новый(std::u32string символы);

    // The tokens of the whole text, ending with exactly one end-of-file token, or the first error.
    std::expected<std::vector<token::ТокенСПозицией>, ОшибкаЛексера> токенизировать();

    // With the position at a "%" followed by "(": the index of the ")" that closes an insertion.
    std::optional<std::size_t> конец_вставки_в_тексте() const;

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
    std::uint64_t позиция = 0;
    std::uint64_t строка = 1;
    std::uint64_t столбец = 1;
};

}  // namespace лирна::lexer
