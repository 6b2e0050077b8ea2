// What the language server answers from one document's text: the word under the cursor, hover,
// the place of a declaration and completion. Pure: the text in, the answer out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ast/ast.h"

namespace лирна::сервер {

// The word at a 0-based (line, character) in code points; none on a space or past the text.
std::optional<std::string> слово_под_курсором(const std::string& текст, std::uint32_t строка, std::uint32_t символ);
// Lexer and parser only: no later pass. Any error gives nothing.
std::optional<std::vector<ast::ВерхнийУзел>> попытаться_разобрать(const std::string& текст);
// Markdown of the static hint or the declaration; none when there is nothing to show.
std::optional<std::string> собрать_hover(const std::string& текст, std::uint32_t строка, std::uint32_t символ);

// A 0-based position of a declaration.
struct Место {
    std::uint32_t строка = 0, символ = 0;
    bool operator==(const Место&) const = default;
};
std::optional<Место> найти_определение(const std::string& текст, std::uint32_t строка, std::uint32_t символ);

struct Пункт {
    std::string метка;
    int вид = 0;  // LSP CompletionItemKind
    std::string пояснение;
    std::optional<std::string> документация;
    bool operator==(const Пункт&) const = default;
};
// The 116 static items, then the document's top-level declarations; the cursor is not read.
std::vector<Пункт> собрать_автодополнение(const std::string& текст);

}  // namespace лирна::сервер
