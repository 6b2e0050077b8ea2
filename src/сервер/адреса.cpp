/*
 * Checks and normalises document addresses, and converts columns between characters and UTF-16
 * units. The address key lets two spellings of one address compare equal, with percent triplets
 * decoded where that is unambiguous. The two column functions find their line in the text and walk
 * its UTF-8 by lead bytes, one the reverse of the other. Everything works on the arguments alone.
 */
#include <cctype>

#include "общее/юникод.h"
#include "сервер/протокол.h"

namespace лирна::сервер {

namespace {

bool буква(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool цифра(char c) { return c >= '0' && c <= '9'; }
int шестнадцатеричная(char c) {
    if (цифра(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
bool незарезервированный(unsigned char c) { return буква(static_cast<char>(c)) || цифра(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Byte `i` of a run of %XX triplets, decoded; -1 when there is no triplet there.
int октет(std::string_view s, std::size_t i) {
    // At least three bytes must remain: %41 at index 0 has size 3 and passes, giving 4 * 16 + 1 =
    // 65.
    if (i + 2 >= s.size()) return -1;
    if (s[i] != '%') return -1;
    const int в = шестнадцатеричная(s[i + 1]), н = шестнадцатеричная(s[i + 2]);
    return в < 0 || н < 0 ? -1 : в * 16 + н;
}

// The line `строка` (0-based) of the text: up to, not including, its line feed.
std::string_view строка_текста(std::string_view текст, std::uint32_t строка) {
    for (std::uint32_t н = 0; н < строка; ++н) {
        const auto конец = текст.find('\n');
        if (конец == std::string_view::npos) return {};
        текст.remove_prefix(конец + 1);
    }
    return текст.substr(0, текст.find('\n'));
}

std::uint32_t насыщенно(std::uint64_t n) { return n > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(n); }

}  // namespace

bool адрес_допустим(std::string_view адрес) {
    if (адрес.empty() || !буква(адрес[0])) return false;
    for (char c : адрес.substr(1)) {
        if (c == ':') return true;
        if (!буква(c) && !цифра(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

std::string ключ_адреса(std::string_view адрес) {
    std::string ключ;
    ключ.reserve(адрес.size());
    std::size_t i = 0;
    for (; i < адрес.size() && адрес[i] != ':'; ++i) ключ += static_cast<char>(std::tolower(static_cast<unsigned char>(адрес[i])));
    while (i < адрес.size()) {
        const int о = октет(адрес, i);
        if (о < 0) {
            ключ += адрес[i++];
            continue;
        }
        if (незарезервированный(static_cast<unsigned char>(о))) {
            ключ += static_cast<char>(о);
            i += 3;
            continue;
        }
        // The encoded octets of one whole UTF-8 character decode to it.
        const std::size_t длина = о >= 0xF0 ? 4 : о >= 0xE0 ? 3 : о >= 0xC0 ? 2 : 0;
        std::string символ;
        for (std::size_t k = 0; k < длина; ++k) {
            const int б = октет(адрес, i + 3 * k);
            if (б < 0) break;
            символ += static_cast<char>(б);
        }
        if (длина > 0 && символ.size() == длина && юникод::правильный_utf8(символ)) {
            ключ += символ;
            i += 3 * длина;
            continue;
        }
        // Anything else stays encoded, its hex in one case.
        ключ += '%';
        ключ += static_cast<char>(std::toupper(static_cast<unsigned char>(адрес[i + 1])));
        ключ += static_cast<char>(std::toupper(static_cast<unsigned char>(адрес[i + 2])));
        i += 3;
    }
    return ключ;
}

// In a😀b column 2 gives 1 + 2 = 3 units. Each column past the end of the line counts as one unit,
// so column 5 gives 4 + 2 = 6.
std::uint32_t в_utf16(std::string_view текст, std::uint32_t строка, std::uint32_t символ) {
    const auto с = строка_текста(текст, строка);
    std::uint64_t единиц = 0;
    std::uint32_t пройдено = 0;
    for (std::size_t i = 0; i < с.size() && пройдено < символ; ++пройдено) {
        const auto ведущий = static_cast<unsigned char>(с[i]);
        const std::size_t длина = ведущий < 0x80 ? 1 : ведущий < 0xE0 ? 2 : ведущий < 0xF0 ? 3 : 4;
        единиц += длина == 4 ? 2 : 1;
        i += длина;
    }
    return насыщенно(единиц + (символ - пройдено));
}

// In a😀b unit 3 gives column 2, while unit 2 falls inside the pair and gives 1. Units past the end
// count one column each.
std::uint32_t из_utf16(std::string_view текст, std::uint32_t строка, std::uint32_t единица) {
    const auto с = строка_текста(текст, строка);
    std::uint64_t единиц = 0;
    std::uint32_t символов = 0;
    for (std::size_t i = 0; i < с.size() && единиц < единица; ++символов) {
        const auto ведущий = static_cast<unsigned char>(с[i]);
        const std::size_t длина = ведущий < 0x80 ? 1 : ведущий < 0xE0 ? 2 : ведущий < 0xF0 ? 3 : 4;
        const std::uint64_t ширина = длина == 4 ? 2 : 1;
        // A unit inside a surrogate pair belongs to its character.
        if (единиц + ширина > единица) return символов;
        единиц += ширина;
        i += длина;
    }
    return насыщенно(символов + (единица - единиц));
}

}  // namespace лирна::сервер
