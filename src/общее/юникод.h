// Unicode properties and UTF-8 conversion, shared by every phase that looks at characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace лирна::юникод {

namespace подробно {
bool пробел_юникода(char32_t c);
bool буква_юникода(char32_t c);
bool число_юникода(char32_t c);
}  // namespace подробно

// The lexer asks these for every character, so ASCII and the Cyrillic core never reach ICU.
// White_Space.
inline bool пробел(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
    if (c != 0x85 && c != 0xA0 && c < 0x1680) return false;
    return подробно::пробел_юникода(c);
}
// Alphabetic.
inline bool буква(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if ((c >= 0x410 && c <= 0x44F) || c == 0x401 || c == 0x451) return true;
    return подробно::буква_юникода(c);
}
// General categories Nd, Nl, No.
inline bool цифра_или_число(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return подробно::число_юникода(c);
}
// Lowercase.
bool строчная(char32_t c);
// Simple lower-case mapping.
char32_t в_строчную(char32_t c);
// Simple upper-case mapping.
char32_t в_заглавную(char32_t c);
std::string в_строчные(std::string_view utf8);
// Bytes from outside (a child's output, a file) as valid UTF-8: each maximal invalid subsequence
// becomes one U+FFFD.
std::string как_utf8(std::string_view байты);
// The text without Unicode white space at either end.
std::string обрезать(std::string_view utf8);
std::string обрезать_слева(std::string_view utf8);
std::string обрезать_справа(std::string_view utf8);
// The full lower-case mapping of the whole text (one character may become several), language-neutral.
std::string в_строчные_полностью(std::string_view utf8);
std::string в_заглавные_полностью(std::string_view utf8);
// Printable in a debug text: not a control, format, surrogate, private-use, unassigned or
// separator character (the plain space counts as printable).
bool печатный(char32_t c);
// Grapheme_Extend: combining marks are escaped in debug texts.
bool комбинирующий(char32_t c);

// Invalid sequences decode to U+FFFD, one per offending byte.
std::u32string декодировать(std::string_view utf8);
bool правильный_utf8(std::string_view байты);
inline void дописать(std::string& куда, char32_t c) {
    if (c < 0x80) {
        куда.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        char б[2] = {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))};
        куда.append(б, 2);
    } else if (c < 0x10000) {
        char б[3] = {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                     static_cast<char>(0x80 | (c & 0x3F))};
        куда.append(б, 3);
    } else {
        char б[4] = {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 0x3F)),
                     static_cast<char>(0x80 | ((c >> 6) & 0x3F)), static_cast<char>(0x80 | (c & 0x3F))};
        куда.append(б, 4);
    }
}
std::string закодировать(std::u32string_view символы);
// Number of code points.
std::size_t длина(std::string_view utf8);

}  // namespace лирна::юникод
