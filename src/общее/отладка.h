// The one-line debug forms of texts and numbers that tokens and tree values print in messages.
#pragma once

#include <string>
#include <string_view>

namespace лирна::отладка {

// Between double quotes, with \" \\ \t \r \n \0 and \u{…} for unprintable and combining characters.
std::string текст(std::string_view utf8);
// Shortest digits that read back; plain notation with a fraction between 1e-4 and 1e16, else exponent.
std::string дробное(double x);
// Shortest digits that read back, never in exponent form, no fraction part for integral values.
std::string дробное_для_сообщения(double x);

}  // namespace лирна::отладка
