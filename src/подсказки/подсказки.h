// What the language server knows without a document: 116 static hints (keywords, built-in types,
// built-in functions) and a syntax-tree type written back as source text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace лирна::подсказки {

enum class Вид : std::uint8_t { Ключевое = 0, Тип = 1, Функция = 2 };

struct СтатическаяПодсказка {
    std::string_view метка, пояснение, документация;
    Вид вид;
};

// In table order: the order of completion and of the hover lookup.
std::vector<СтатическаяПодсказка> статические_подсказки();
std::string тип_в_текст(const ast::Тип& тип);

}  // namespace лирна::подсказки
