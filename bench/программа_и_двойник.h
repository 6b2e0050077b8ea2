// A generated program of what code generation handles today, and its twin in C that prints the
// same: functions that print their integer, float and text parameters and call the previous
// function with them or with literals, and «главная» calling the last function of each group.
// No arithmetic, branches, loops or locals, so the comparison with clang measures calls and
// printing alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace лирна::bench {

struct ПрограммаИДвойник {
    std::string код;  // the Лирна program
    std::string си;   // its twin in C
    std::uint64_t строк = 0;  // lines of the Лирна program
};

namespace двойник {

enum class Вид { Целое, Дробное, Текст };

struct Параметр {
    Вид вид;
    std::string_view имя, имя_си;
};

// The functions of a group share one signature, so that each can pass its parameters on.
// Words, not letters: «в» is reserved.
inline const std::array<std::vector<Параметр>, 3> ПОДПИСИ = {{
    {{Вид::Целое, "номер", "n"}, {Вид::Дробное, "доля", "d"}, {Вид::Текст, "надпись", "s"}},
    {{Вид::Текст, "надпись", "s"}, {Вид::Целое, "номер", "n"}},
    {{Вид::Дробное, "доля", "d"}, {Вид::Целое, "номер", "n"}, {Вид::Дробное, "вес", "w"}},
}};

// Values whose decimal form is exact, so both programs print the same digits.
inline constexpr std::array<std::string_view, 5> ДРОБНЫЕ = {"2.5", "0.125", "1.75", "3.0", "10.5"};
inline constexpr std::array<std::string_view, 4> СЛОВА = {"строка", "текст", "слово", "привет"};

inline constexpr std::uint64_t В_ГРУППЕ = 8;

inline std::string литерал(Вид вид, std::uint64_t к) {
    switch (вид) {
        case Вид::Целое: return std::to_string(к * 37 % 1000);
        case Вид::Дробное: return std::string(ДРОБНЫЕ[к % ДРОБНЫЕ.size()]);
        case Вид::Текст: break;
    }
    return "\"" + std::string(СЛОВА[к % СЛОВА.size()]) + " " + std::to_string(к) + "\"";
}

// Arguments of a call from function `к`: its own parameters, or literals in every fourth function.
inline std::string аргументы(const std::vector<Параметр>& подпись, std::uint64_t к, bool си, bool литералы) {
    std::string s;
    for (std::size_t i = 0; i < подпись.size(); ++i) {
        if (i) s += ", ";
        if (литералы)
            s += литерал(подпись[i].вид, к + i);
        else
            s += си ? подпись[i].имя_си : подпись[i].имя;
    }
    return s;
}

inline void дописать_функцию(ПрограммаИДвойник& п, std::uint64_t к) {
    const auto& подпись = ПОДПИСИ[к / В_ГРУППЕ % ПОДПИСИ.size()];
    const std::string н = std::to_string(к), пред = std::to_string(к - 1);
    std::string& л = п.код;
    std::string& с = п.си;
    л += "функция ф" + н + "(";
    с += "void f" + н + "(";
    for (std::size_t i = 0; i < подпись.size(); ++i) {
        if (i) л += ", ", с += ", ";
        const auto& пар = подпись[i];
        л += пар.вид == Вид::Целое ? "целое " : пар.вид == Вид::Дробное ? "дробное " : "текст ";
        с += пар.вид == Вид::Целое ? "long long " : пар.вид == Вид::Дробное ? "double " : "const char *";
        л += пар.имя;
        с += пар.имя_си;
    }
    л += ")\n";
    с += ") {\n";
    for (const auto& пар : подпись) {
        л += "    вывести(" + std::string(пар.имя) + ")\n";
        с += пар.вид == Вид::Целое ? "    printf(\"%lld\\n\", " : пар.вид == Вид::Дробное ? "    printf(\"%f\\n\", "
                                                                                      : "    printf(\"%s\\n\", ";
        с += std::string(пар.имя_си) + ");\n";
    }
    if (к % В_ГРУППЕ != 0) {
        const bool литералы = к % 4 == 2;
        л += "    ф" + пред + "(" + аргументы(подпись, к, false, литералы) + ")\n";
        с += "    f" + пред + "(" + аргументы(подпись, к, true, литералы) + ");\n";
    }
    л += "конец\n\n";
    с += "}\n\n";
}

// Lines that function `к` takes, with the blank line after it.
inline std::uint64_t строк_функции(std::uint64_t к) {
    return ПОДПИСИ[к / В_ГРУППЕ % ПОДПИСИ.size()].size() + (к % В_ГРУППЕ != 0 ? 1 : 0) + 3;
}

}  // namespace двойник

// Functions until the whole Лирна text, «главная» included, has at least `строк` lines.
inline ПрограммаИДвойник программа_и_двойник(std::uint64_t строк) {
    using namespace двойник;
    ПрограммаИДвойник п;
    п.си = "#include <stdio.h>\n\n";
    std::uint64_t функций = 0, n = 0;
    // «главная» takes its two lines and one call per group begun.
    auto всего = [&] { return n + 2 + (функций + В_ГРУППЕ - 1) / В_ГРУППЕ; };
    while (функций == 0 || всего() < строк) {
        n += строк_функции(функций);
        дописать_функцию(п, функций++);
    }
    п.код += "функция главная()\n";
    п.си += "int main(void) {\n";
    for (std::uint64_t к = В_ГРУППЕ - 1; к < функций + В_ГРУППЕ - 1; к += В_ГРУППЕ) {
        const std::uint64_t последняя = к < функций ? к : функций - 1;
        const auto& подпись = ПОДПИСИ[последняя / В_ГРУППЕ % ПОДПИСИ.size()];
        const std::string н = std::to_string(последняя);
        п.код += "    ф" + н + "(" + аргументы(подпись, последняя + 1, false, true) + ")\n";
        п.си += "    f" + н + "(" + аргументы(подпись, последняя + 1, true, true) + ");\n";
    }
    п.код += "конец\n";
    п.си += "    return 0;\n}\n";
    п.строк = всего();
    return п;
}

}  // namespace лирна::bench
