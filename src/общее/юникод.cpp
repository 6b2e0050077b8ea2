/*
 * Classifies characters, maps their case and converts between UTF-8 and code points, asking ICU
 * whatever plain range checks cannot settle. The strict reader `прочитать` stands behind both
 * `декодировать` and `правильный_utf8`, so the two agree on what is broken: each fault costs
 * exactly one byte. `как_utf8` scans for itself because it replaces a whole broken run at once.
 * Trimming decodes the text, moves two bounds inwards and encodes what lies between, so broken
 * bytes come back from it as U+FFFD. The functions keep no state between calls.
 */
#include "общее/юникод.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <vector>

#include "общее/память.h"

namespace лирна::юникод {

namespace подробно {

bool пробел_юникода(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool буква_юникода(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC); }

bool число_юникода(char32_t c) {
    auto к = u_charType(static_cast<UChar32>(c));
    return к == U_DECIMAL_DIGIT_NUMBER || к == U_LETTER_NUMBER || к == U_OTHER_NUMBER;
}

}  // namespace подробно

bool строчная(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE);
}

char32_t в_строчную(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

char32_t в_заглавную(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    return static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
}

// Maps one code point to one code point. The input size is only a first guess for the buffer: a
// mapped letter may take another number of bytes, and a broken byte grows into the three bytes of
// U+FFFD.
std::string в_строчные(std::string_view utf8) {
    std::string итог;
    итог.reserve(utf8.size());
    for (char32_t c : декодировать(utf8)) дописать(итог, в_строчную(c));
    return итог;
}

bool печатный(char32_t c) {
    // The plain space belongs to U_SPACE_SEPARATOR, so it has to be let through before the switch
    // rejects that category.
    if (c == ' ') return true;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        default:
            return true;
    }
}

bool комбинирующий(char32_t c) {
    // No code point below U+0300 has the property, so most text is answered without a lookup.
    if (c < 0x300) return false;
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND);
}

namespace {

// Returns the code point and its length in bytes, or U+FFFD and 1 for a broken sequence.
std::pair<char32_t, std::size_t> прочитать(std::string_view s, std::size_t i) {
    // Plain `char` may be signed; without the cast, bytes from 0x80 up would turn negative and the
    // range tests would fail.
    auto б = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char первый = б(i);
    if (первый < 0x80) return {первый, 1};
    std::size_t n;
    char32_t c;
    // The smallest code point that needs `n` bytes; a lower result is an overlong form. The bytes
    // C0 AF give 0x2F, below 0x80, and are refused.
    char32_t минимум;
    if ((первый & 0xE0) == 0xC0) { n = 2; c = первый & 0x1F; минимум = 0x80; }
    else if ((первый & 0xF0) == 0xE0) { n = 3; c = первый & 0x0F; минимум = 0x800; }
    else if ((первый & 0xF8) == 0xF0) { n = 4; c = первый & 0x07; минимум = 0x10000; }
    else return {0xFFFD, 1};
    // A sequence cut off by the end of the text is a fault of its first byte alone, and the caller
    // goes on from the next one.
    if (i + n > s.size()) return {0xFFFD, 1};
    for (std::size_t k = 1; k < n; ++k) {
        if ((б(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
        // Each continuation byte adds six bits: D0 96 starts with 0x10, and (0x10 << 6) | 0x16 is
        // 0x416, the letter Ж.
        c = (c << 6) | (б(i + k) & 0x3F);
    }
    if (c < минимум || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
    return {c, n};
}

}  // namespace

std::u32string декодировать(std::string_view utf8) {
    std::u32string итог;
    // A code point takes at least one byte, so the byte count is always enough room. The buffer is
    // not zero-filled first, and the returned count becomes the final length.
    итог.resize_and_overwrite(utf8.size(), [utf8](char32_t* куда, std::size_t размер) {
        память::крупными_страницами(куда, размер * sizeof(char32_t));
        const auto* п = reinterpret_cast<const unsigned char*>(utf8.data());
        const auto* конец = п + utf8.size();
        char32_t* начало = куда;
        while (п < конец) {
            unsigned char б = *п;
            if (б < 0x80) {
                *куда++ = б;
                ++п;
            } else if ((б & 0xE0) == 0xC0 && б >= 0xC2 && п + 1 < конец && (п[1] & 0xC0) == 0x80) {
                // Two-byte sequences (Cyrillic among them) are most of the non-ASCII text.
                *куда++ = (static_cast<char32_t>(б & 0x1F) << 6) | (п[1] & 0x3F);
                п += 2;
            } else {
                // Longer sequences and all faults, including the overlong leads C0 and C1, come
                // here. `прочитать` returns a length of at least 1, so the loop always moves on.
                auto i = static_cast<std::size_t>(п - reinterpret_cast<const unsigned char*>(utf8.data()));
                auto [c, n] = прочитать(utf8, i);
                *куда++ = c;
                п += n;
            }
        }
        return static_cast<std::size_t>(куда - начало);
    });
    return итог;
}

bool правильный_utf8(std::string_view байты) {
    for (std::size_t i = 0; i < байты.size();) {
        auto [c, n] = прочитать(байты, i);
        if (c == 0xFFFD && n == 1 && static_cast<unsigned char>(байты[i]) >= 0x80) {
            // U+FFFD itself is three bytes long, so a one-byte answer is always a fault.
            return false;
        }
        i += n;
    }
    return true;
}

std::string закодировать(std::u32string_view символы) {
    std::string итог;
    // Four bytes per code point is the upper bound; the returned length cuts off the unused rest.
    итог.resize_and_overwrite(символы.size() * 4, [символы](char* начало, std::size_t) {
        char* к = начало;
        auto байт = [&](char32_t x) { *к++ = static_cast<char>(x); };
        for (char32_t c : символы) {
            if (c < 0x80) {
                байт(c);
            } else if (c < 0x800) {
                // For U+0416 the upper bits give 0xC0 | 0x10 = D0 and the lower six give 0x80 |
                // 0x16 = 96.
                байт(0xC0 | (c >> 6));
                байт(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                байт(0xE0 | (c >> 12));
                байт(0x80 | ((c >> 6) & 0x3F));
                байт(0x80 | (c & 0x3F));
            } else {
                байт(0xF0 | (c >> 18));
                байт(0x80 | ((c >> 12) & 0x3F));
                байт(0x80 | ((c >> 6) & 0x3F));
                байт(0x80 | (c & 0x3F));
            }
        }
        return static_cast<std::size_t>(к - начало);
    });
    return итог;
}

std::size_t длина(std::string_view utf8) {
    std::size_t n = 0;
    // Counts the bytes that are not continuation bytes: "Ж1" is D0 96 31 and gives 2. In broken
    // text a stray continuation byte adds nothing here, although `декодировать` makes a U+FFFD of
    // it.
    for (unsigned char б : utf8) n += (б & 0xC0) != 0x80;
    return n;
}

namespace {

// The full case mapping of the whole text (one character may become several), language-neutral.
std::string регистр_полностью(std::string_view utf8, bool заглавные) {
    if (utf8.empty()) return {};
    UErrorCode код = U_ZERO_ERROR;
    int32_t длина = 0;
    // ICU maps case on UTF-16, so the text goes there and back. Each step is called twice, first
    // without a buffer to learn the size, then to fill it.
    u_strFromUTF8WithSub(nullptr, 0, &длина, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &код);
    // The measuring call reports a buffer overflow, and ICU functions do nothing when handed a
    // failed code, so the code is reset before every real call.
    код = U_ZERO_ERROR;
    std::vector<UChar> исходный(static_cast<std::size_t>(длина) + 1);
    u_strFromUTF8WithSub(исходный.data(), длина + 1, &длина, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                         &код);
    // If ICU fails, lower case falls back to the one-to-one mapping, while upper case returns the
    // text unchanged.
    const auto отказ = [&] { return заглавные ? std::string(utf8) : в_строчные(utf8); };
    if (U_FAILURE(код)) return отказ();
    const auto отобразить = заглавные ? u_strToUpper : u_strToLower;
    // Full mappings can grow a text: the first call tells how much.
    код = U_ZERO_ERROR;
    // For example, upper-casing "ß" gives "SS", two units from one.
    const int32_t нужно = отобразить(nullptr, 0, исходный.data(), длина, "", &код);
    std::vector<UChar> итоговый(static_cast<std::size_t>(нужно) + 1);
    код = U_ZERO_ERROR;
    отобразить(итоговый.data(), нужно + 1, исходный.data(), длина, "", &код);
    if (U_FAILURE(код)) return отказ();
    int32_t байт = 0;
    код = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &байт, итоговый.data(), нужно, &код);
    // The size is exact, with no room for a terminating zero; ICU answers that with a warning, not
    // an error.
    std::string итог(static_cast<std::size_t>(байт), '\0');
    код = U_ZERO_ERROR;
    u_strToUTF8(итог.data(), байт, &байт, итоговый.data(), нужно, &код);
    return итог;
}

}  // namespace

std::string в_строчные_полностью(std::string_view utf8) { return регистр_полностью(utf8, false); }
std::string в_заглавные_полностью(std::string_view utf8) { return регистр_полностью(utf8, true); }

namespace {

std::string без_пробелов(std::string_view utf8, bool слева, bool справа) {
    const std::u32string символы = декодировать(utf8);
    // In a text of nothing but white space `начало` runs up to `конец`, the second loop then has
    // nothing to do, and the result is empty.
    std::size_t начало = 0, конец = символы.size();
    while (слева && начало < конец && пробел(символы[начало])) ++начало;
    while (справа && конец > начало && пробел(символы[конец - 1])) --конец;
    return закодировать(std::u32string_view(символы).substr(начало, конец - начало));
}

}  // namespace

std::string обрезать(std::string_view utf8) { return без_пробелов(utf8, true, true); }
std::string обрезать_слева(std::string_view utf8) { return без_пробелов(utf8, true, false); }
std::string обрезать_справа(std::string_view utf8) { return без_пробелов(utf8, false, true); }

std::string как_utf8(std::string_view байты) {
    std::string итог;
    итог.reserve(байты.size());
    std::size_t i = 0;
    while (i < байты.size()) {
        const auto c = static_cast<unsigned char>(байты[i]);
        if (c < 0x80) {
            итог += static_cast<char>(c);
            ++i;
            continue;
        }
        // Stays 0 for a byte that cannot begin a sequence (80 to C1, F5 to FF); such a byte is
        // replaced on its own.
        std::size_t нужно = 0;
        unsigned char низ = 0x80, верх = 0xBF;
        // The well-formed ranges: no overlong forms, no surrogates, nothing above U+10FFFF.
        if (c >= 0xC2 && c <= 0xDF) нужно = 1;
        if (c >= 0xE0 && c <= 0xEF) нужно = 2;
        if (c >= 0xF0 && c <= 0xF4) нужно = 3;
        // The narrowed bounds hold for the first continuation byte only; the loop below widens
        // them again after it.
        if (c == 0xE0) низ = 0xA0;
        if (c == 0xED) верх = 0x9F;
        if (c == 0xF0) низ = 0x90;
        if (c == 0xF4) верх = 0x8F;
        std::size_t j = i + 1, есть = 0;
        while (есть < нужно && j < байты.size()) {
            const auto d = static_cast<unsigned char>(байты[j]);
            // The offending byte is not consumed, as it may begin a valid character. In E2 82 41
            // the first two bytes become one U+FFFD and 41 is kept as "A".
            if (d < низ || d > верх) break;
            низ = 0x80;
            верх = 0xBF;
            ++j;
            ++есть;
        }
        if (нужно > 0 && есть == нужно) итог.append(байты.substr(i, j - i));
        else итог += "\xEF\xBF\xBD";
        // `j` is at least `i + 1`, so even a lone bad byte moves the scan forward.
        i = j;
    }
    return итог;
}

}  // namespace лирна::юникод
