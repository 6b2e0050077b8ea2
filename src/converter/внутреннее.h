// What the files of the converter share and nobody else sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser.h"
#include "token/token.h"

namespace лирна::converter {

// Braced insertions inside insertions are converted this many levels deep and then left as written:
// each level is a parse of its own, and a crafted text must not exhaust the stack.
inline constexpr std::uint32_t предел_вложенных_вставок = 32;

// `применить` at a nesting depth of braced insertions (0 for the file itself).
std::string применить_на_глубине(std::string_view текст, const std::vector<token::ТокенСПозицией>& токены,
                                 const std::vector<parser::Правка>& правки, bool сохранить_индексацию,
                                 bool переводить_вставки, std::uint32_t глубина);

}  // namespace лирна::converter
