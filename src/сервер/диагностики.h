// Diagnostics of one document: the front end over its whole text, the first problem as the only
// diagnostic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "глаголы/глаголы.h"

namespace лирна::сервер {

struct Диагностика {
    std::uint32_t строка_начала = 0, символ_начала = 0, строка_конца = 0, символ_конца = 0;  // 0-based, code points
    std::string сообщение;
    bool operator==(const Диагностика&) const = default;
};

// One character at the front end's 1-based (line, column); column 0 is the line's first character.
Диагностика диагностика_с_позицией(std::uint64_t строка, std::uint64_t столбец, std::string сообщение);
// Zero or one diagnostic; `трасса` receives the declension's and verb selection's trace lines.
std::vector<Диагностика> получить_диагностики(std::string_view текст, const глаголы::Трасса& трасса = {});

}  // namespace лирна::сервер
