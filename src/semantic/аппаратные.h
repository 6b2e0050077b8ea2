// Names of the hardware-access built-ins: «машинная_команда», «аппаратное_чтение8» … «аппаратная_запись64»,
// «порт_ввод8» … «порт_вывод32». Literal fitting asks about every called name, semantic analysis and
// code generation about the ones they check and emit; all of them read the kind and width from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace лирна::semantic {

struct АппаратнаяФункция {
    std::string_view вид{};  // "команда", "чтение", "запись", "ввод" or "вывод"; static text
    std::uint32_t ширина = 0;  // bits; 0 for «машинная_команда»
    bool operator==(const АппаратнаяФункция&) const = default;
};

// The kind and width of a hardware-access name, or nothing for every other name. The width is a
// decimal number after the prefix, one "+" allowed before it: 8, 16, 32 or 64 for memory, 8, 16
// or 32 for ports.
std::optional<АппаратнаяФункция> разобрать_аппаратную_функцию(std::string_view имя);

}  // namespace лирна::semantic
