/*
 * Splits a called name into a known prefix and a decimal width, and accepts the pair only when
 * that prefix allows the width. One exact name bypasses the split and comes back with width 0. No
 * state is kept, and the kind in a result views a string literal, so it outlives the name passed
 * in.
 */
#include "semantic/аппаратные.h"

#include <array>

namespace лирна::semantic {

namespace {

// The decimal width after a prefix: digits only, one leading "+" skipped, at most 32 bits.
std::optional<std::uint32_t> ширина_из(std::string_view текст) {
    if (текст.starts_with('+')) текст.remove_prefix(1);
    if (текст.empty()) return std::nullopt;
    std::uint64_t значение = 0;
    for (char символ : текст) {
        if (символ < '0' || символ > '9') return std::nullopt;
        значение = значение * 10 + static_cast<std::uint64_t>(символ - '0');
        // Checked after each digit, so the 64-bit sum cannot wrap however long the digits run.
        if (значение > UINT32_MAX) return std::nullopt;
    }
    return static_cast<std::uint32_t>(значение);
}

struct Приставка {
    std::string_view текст;
    std::string_view вид;
    bool до_64;  // memory access also has a 64-bit width; ports stop at 32
};

// No prefix here begins another, so the first match settles the name and the order is free.
constexpr std::array<Приставка, 4> приставки{{
    {"аппаратное_чтение", "чтение", true},
    {"аппаратная_запись", "запись", true},
    {"порт_ввод", "ввод", false},
    {"порт_вывод", "вывод", false},
}};

}  // namespace

std::optional<АппаратнаяФункция> разобрать_аппаратную_функцию(std::string_view имя) {
    if (имя == "машинная_команда") return АппаратнаяФункция{"команда", 0};
    for (const Приставка& приставка : приставки) {
        if (!имя.starts_with(приставка.текст)) continue;
        std::optional<std::uint32_t> ширина = ширина_из(имя.substr(приставка.текст.size()));
        if (!ширина) return std::nullopt;
        // "порт_ввод64" parses to 64 but is refused here, while "аппаратное_чтение+08" gives 8 and
        // passes.
        bool разрешена = *ширина == 8 || *ширина == 16 || *ширина == 32 || (приставка.до_64 && *ширина == 64);
        if (!разрешена) return std::nullopt;
        return АппаратнаяФункция{приставка.вид, *ширина};
    }
    return std::nullopt;
}

}  // namespace лирна::semantic
