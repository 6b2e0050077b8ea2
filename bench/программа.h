// A generated program of realistic shape that passes every front-end check: structures with
// methods, enumerations with «выбрать», «если» chains, loops, phrases and interpolation. Every
// called name is declared, so verb selection makes no trial. Shared by the benchmarks and by the
// small tool that writes the program out, so the same text can be run through the compiler.
#pragma once

#include <cstdint>
#include <string>

namespace лирна::bench {

// One unit of the program; every name carries the unit's number so that units never clash.
inline void дописать_блок(std::string& s, std::uint64_t к) {
    const std::string н = std::to_string(к);
    s += "структура Точка_" + н + "\n"
         "    целое х\n"
         "    целое у\n"
         "    функция сумма(): целое\n"
         "        вернуть это.х + это.у\n"
         "    конец\n"
         "конец\n"
         "\n"
         "перечисление Фигура_" + н + "\n"
         "    Круг(дробное радиус)\n"
         "    Квадрат(дробное сторона)\n"
         "    Пусто\n"
         "конец\n"
         "\n"
         "функция площадь_" + н + "(Фигура_" + н + " ф): дробное\n"
         "    итог = 0.0\n"
         "    выбрать ф\n"
         "    когда Фигура_" + н + ".Круг(р)\n"
         "        итог = 3.14 * р * р\n"
         "    когда Фигура_" + н + ".Квадрат(с)\n"
         "        итог = с * с\n"
         "    иначе\n"
         "        итог = 0.0\n"
         "    конец\n"
         "    вернуть итог\n"
         "конец\n"
         "\n"
         "функция знак_" + н + "(целое х): текст\n"
         "    если х больше 0 то\n"
         "        вернуть \"плюс\"\n"
         "    иначе если х меньше 0\n"
         "        вернуть \"минус\"\n"
         "    иначе\n"
         "        вернуть \"ноль\"\n"
         "    конец\n"
         "конец\n"
         "\n"
         "функция счёт_" + н + "(Список из целое числа, целое предел): целое\n"
         "    целое итог = 0\n"
         "    для каждого ч в числа\n"
         "        если ч > предел\n"
         "            прервать\n"
         "        конец\n"
         "        итог = итог + ч * 2 // удвоение\n"
         "    конец\n"
         "    целое шаг = 0\n"
         "    пока шаг < 10\n"
         "        увеличь итог на шаг\n"
         "        шаг = шаг + 1\n"
         "    конец\n"
         "    вернуть итог\n"
         "конец\n"
         "\n"
         "функция работа_" + н + "()\n"
         "    Точка_" + н + " т = Точка_" + н + "(1, 2)\n"
         "    числа = Список из целое()\n"
         "    добавить т.сумма() в числа\n"
         "    числа.добавить(3)\n"
         "    вывести(\"Знак: ${знак_" + н + "(счёт_" + н + "(числа, 5))}\")\n"
         "    вывести(площадь_" + н + "(Фигура_" + н + ".Круг(1.5)))\n"
         "конец\n"
         "\n";
}

// Units until the text has at least `строк` lines, then «главная»; returns the text, and the
// exact line count through `итого_строк`.
inline std::string программа(std::uint64_t строк, std::uint64_t* итого_строк = nullptr) {
    std::string s;
    std::uint64_t к = 0, n = 0;
    while (n + 3 < строк) {
        const std::size_t начало = s.size();
        дописать_блок(s, к++);
        for (std::size_t i = начало; i < s.size(); ++i) n += s[i] == '\n';
    }
    s += "функция главная()\n    работа_0()\nконец\n";
    n += 3;
    if (итого_строк) *итого_строк = n;
    return s;
}

}  // namespace лирна::bench
