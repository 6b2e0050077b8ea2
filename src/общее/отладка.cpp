/*
 * Builds the printable forms of strings and doubles used in messages. Text is decoded before
 * escaping, so an escape stands for a whole character and not for one of its bytes. Both number
 * functions settle NaN and infinity first and then let std::to_chars choose the digits; they part
 * over when an exponent may appear.
 */
#include "общее/отладка.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "общее/юникод.h"

namespace лирна::отладка {

std::string текст(std::string_view utf8) {
    std::string итог = "\"";
    for (char32_t c : юникод::декодировать(utf8)) {
        switch (c) {
            case '"': итог += "\\\""; continue;
            case '\\': итог += "\\\\"; continue;
            case '\t': итог += "\\t"; continue;
            case '\r': итог += "\\r"; continue;
            case '\n': итог += "\\n"; continue;
            case 0: итог += "\\0"; continue;
            default: break;
        }
        if (!юникод::печатный(c) || юникод::комбинирующий(c)) {
            char буфер[16];
            std::snprintf(буфер, sizeof буфер, "\\u{%x}", static_cast<unsigned>(c));
            итог += буфер;
        } else {
            юникод::дописать(итог, c);
        }
    }
    итог += '"';
    return итог;
}

std::string дробное(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    double модуль = std::fabs(x);
    char буфер[64];
    // Zero fails the lower bound, so it is let in by name. 1e15 prints as "1000000000000000.0",
    // while 1e16 goes on to the exponent form.
    if (модуль == 0.0 || (модуль >= 1e-4 && модуль < 1e16)) {
        auto [конец, ош] = std::to_chars(буфер, буфер + sizeof буфер, x, std::chars_format::fixed);
        (void)ош;
        std::string s(буфер, конец);
        if (s.find('.') == std::string::npos) s += ".0";
        return s;
    }
    // Exponent form: the shortest mantissa, then "e" and the exponent without "+" or leading zeros.
    auto [конец, ош] = std::to_chars(буфер, буфер + sizeof буфер, x, std::chars_format::scientific);
    (void)ош;
    std::string s(буфер, конец);
    auto e = s.find('e');
    std::string мантисса = s.substr(0, e);
    // std::stoi takes the sign and the padding: "1e-05" yields -5 and ends as "1e-5".
    int порядок = std::stoi(s.substr(e + 1));
    return мантисса + "e" + std::to_string(порядок);
}

std::string дробное_для_сообщения(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    // Without an exponent 5e-324 needs 326 characters, far beyond the 64 that do above.
    char буфер[400];
    auto [конец, ош] = std::to_chars(буфер, буфер + sizeof буфер, x, std::chars_format::fixed);
    (void)ош;
    return std::string(буфер, конец);
}

}  // namespace лирна::отладка
