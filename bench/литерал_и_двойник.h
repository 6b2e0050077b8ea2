// The codegen benchmark's literal shape, and its twin in C that prints the same: «главная» with one
// array literal of texts, of structures or of integers. The twin holds the same elements in a
// constant table and does the literal's per-element work in a loop: a copy of each text (strdup),
// a count increment for each structure, a plain copy of each integer. Both print a few elements.
#pragma once

#include <cstdint>
#include <string>

#include "программа_и_двойник.h"
#include "общее/шаблон.h"

namespace лирна::bench {

enum class ВидЛитерала { Тексты, Структуры, Целые };

inline ПрограммаИДвойник литерал_и_двойник(ВидЛитерала вид, std::uint64_t элементов) {
    using шаблон::заполнить_все;
    ПрограммаИДвойник п;
    std::string элементы, таблица;
    for (std::uint64_t i = 0; i < элементов; ++i) {
        const std::string через = i ? ", " : "";
        switch (вид) {
            case ВидЛитерала::Тексты:
                элементы += заполнить_все("{}\"слово {}\"", через, i);
                таблица += заполнить_все("{}\"слово {}\"", через, i);
                break;
            case ВидЛитерала::Структуры:
                элементы += через + "п";
                таблица += через + "&p";
                break;
            case ВидЛитерала::Целые:
                элементы += через + std::to_string(i * 37 % 1000);
                таблица += через + std::to_string(i * 37 % 1000);
                break;
        }
        if (i % 16 == 15) элементы += "\n        ", таблица += "\n    ";
    }
    const std::uint64_t последний = элементов - 1;
    switch (вид) {
        case ВидЛитерала::Тексты:
            п.код = заполнить_все("функция главная()\n    текст[{}] м = [{}]\n    вывести(м[0])\n    вывести(м[{}])\nконец\n",
                                  элементов, элементы, последний);
            п.си = заполнить_все(R"C(#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char *const t[{}] = {{}};

int main(void) {
    static char *m[{}];
    for (int i = 0; i < {}; ++i) m[i] = strdup(t[i]);
    puts(m[0]);
    puts(m[{}]);
    for (int i = 0; i < {}; ++i) free(m[i]);
    return 0;
}
)C",
                                 элементов, таблица, элементов, элементов, последний, элементов);
            break;
        case ВидЛитерала::Структуры:
            п.код = заполнить_все(R"(структура Т
    целое а
конец

функция главная()
    Т п = Т(7)
    Т[{}] м = [{}]
    вывести(м[{}].а)
конец
)",
                                  элементов, элементы, последний);
            п.си = заполнить_все(R"C(#include <stdio.h>

struct T {
    long long count;
    long long a;
};

static struct T p = {1, 7};
static struct T *const t[{}] = {{}};

int main(void) {
    static struct T *m[{}];
    for (int i = 0; i < {}; ++i) {
        m[i] = t[i];
        m[i]->count++;
    }
    printf("%lld\n", m[{}]->a);
    return 0;
}
)C",
                                 элементов, таблица, элементов, элементов, последний);
            break;
        case ВидЛитерала::Целые:
            п.код = заполнить_все("функция главная()\n    целое[{}] м = [{}]\n    вывести(м[0] + м[{}])\nконец\n",
                                  элементов, элементы, последний);
            п.си = заполнить_все(R"C(#include <stdio.h>

static const long long t[{}] = {{}};

int main(void) {
    static long long m[{}];
    for (int i = 0; i < {}; ++i) m[i] = t[i];
    printf("%lld\n", m[0] + m[{}]);
    return 0;
}
)C",
                                 элементов, таблица, элементов, элементов, последний);
            break;
    }
    п.строк = элементов;
    return п;
}

}  // namespace лирна::bench
