// The codegen benchmark's second shape, and its twin in C that prints the same: functions of two
// integers with a «пока» loop around an «если … иначе», arithmetic with divisions and remainders
// by constants and by a variable, and a call of the previous function; «главная» prints what the
// last function of each group returns. Every value stays small and positive, so both languages
// divide alike.
#pragma once

#include <cstdint>
#include <string>

#include "программа_и_двойник.h"
#include "общее/шаблон.h"

namespace лирна::bench {

namespace ветвления {

inline constexpr std::uint64_t В_ГРУППЕ = 8;
// Lines of one function with the blank line after it.
inline constexpr std::uint64_t СТРОК_ФУНКЦИИ = 14;

// The call of the previous function, or, at the head of a group, the value itself.
inline std::string продолжение(std::uint64_t к, bool си) {
    if (к % В_ГРУППЕ == 0) return си ? "r % 1000" : "итог % 1000";
    return шаблон::заполнить_все(си ? "f{}(r % 1000, b + 1)" : "ф{}(итог % 1000, б + 1)", к - 1);
}

inline void дописать_функцию(ПрограммаИДвойник& п, std::uint64_t к) {
    const std::string модуль = std::to_string(97 + к % 13), шагов = std::to_string(2 + к % 3);
    п.код += шаблон::заполнить_все(R"(функция ф{}(целое а, целое б): целое
    целое итог = а % {} + б
    целое шаг = 0
    пока шаг < {} делать
        если итог % 2 == 0 то
            итог = итог / (шаг + 2) + шаг
        иначе
            итог = итог * 3 + 1
        конец
        шаг = шаг + 1
    конец
    вернуть {}
конец

)",
                                   к, модуль, шагов, продолжение(к, false));
    п.си += шаблон::заполнить_все(R"C(long long f{}(long long a, long long b) {
    long long r = a % {} + b;
    long long i = 0;
    while (i < {}) {
        if (r % 2 == 0) {
            r = r / (i + 2) + i;
        } else {
            r = r * 3 + 1;
        }
        i = i + 1;
    }
    return {};
}

)C",
                                  к, модуль, шагов, продолжение(к, true));
}

}  // namespace ветвления

// Functions until the whole Лирна text, «главная» included, has at least `строк` lines.
inline ПрограммаИДвойник ветвления_и_двойник(std::uint64_t строк) {
    using namespace ветвления;
    ПрограммаИДвойник п;
    п.си = "#include <stdio.h>\n\n";
    std::uint64_t функций = 0;
    // «главная» takes its two lines and one line per group begun.
    auto всего = [&] { return функций * СТРОК_ФУНКЦИИ + 2 + (функций + В_ГРУППЕ - 1) / В_ГРУППЕ; };
    while (функций == 0 || всего() < строк) дописать_функцию(п, функций++);
    п.код += "функция главная()\n";
    п.си += "int main(void) {\n";
    for (std::uint64_t к = В_ГРУППЕ - 1; к < функций + В_ГРУППЕ - 1; к += В_ГРУППЕ) {
        const std::uint64_t последняя = к < функций ? к : функций - 1;
        const std::string аргумент = std::to_string(последняя * 7 % 1000);
        п.код += шаблон::заполнить_все("    вывести(ф{}({}, 1))\n", последняя, аргумент);
        п.си += шаблон::заполнить_все("    printf(\"%lld\\n\", f{}({}, 1));\n", последняя, аргумент);
    }
    п.код += "конец\n";
    п.си += "    return 0;\n}\n";
    п.строк = всего();
    return п;
}

}  // namespace лирна::bench
