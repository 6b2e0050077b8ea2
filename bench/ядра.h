// Three small kernels whose generated code is timed, each written once in Лирна and once as its C
// twin that prints the same: recursive calls, nested integer loops, and a sieve over a global
// array whose initialiser lists every zero, so that both programs store it statically.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "общее/шаблон.h"

namespace лирна::bench {

struct Ядро {
    std::string_view имя;  // names the benchmark and the files
    std::string код, си;
};

namespace ядра_подробности {

inline constexpr std::int64_t ФИБ = 32;
inline constexpr std::int64_t СТОРОНА = 3000;
inline constexpr std::int64_t РЕШЕТО = 200000;
inline constexpr std::int64_t ПРОХОДОВ = 10;

inline Ядро фибоначчи() {
    return {.имя = "фиб",
            .код = шаблон::заполнить_все(R"(функция фиб(целое н): целое
    если н < 2 то
        вернуть н
    конец
    вернуть фиб(н - 1) + фиб(н - 2)
конец

функция главная()
    вывести(фиб({}))
конец
)",
                                         ФИБ),
            .си = шаблон::заполнить_все(R"C(#include <stdio.h>

long long fib(long long n) {
    if (n < 2) return n;
    return fib(n - 1) + fib(n - 2);
}

int main(void) {
    printf("%lld\n", fib({}));
    return 0;
}
)C",
                                        ФИБ)};
}

// The remainder keeps the sum small and adds a division to each step.
inline Ядро петли() {
    return {.имя = "петли",
            .код = шаблон::заполнить_все(R"(функция главная()
    целое сумма = 0
    целое строка = 0
    пока строка < {} делать
        целое столбец = 0
        пока столбец < {} делать
            сумма = сумма + строка * столбец % 7
            столбец = столбец + 1
        конец
        строка = строка + 1
    конец
    вывести(сумма)
конец
)",
                                         СТОРОНА, СТОРОНА),
            .си = шаблон::заполнить_все(R"C(#include <stdio.h>

int main(void) {
    long long sum = 0;
    long long row = 0;
    while (row < {}) {
        long long col = 0;
        while (col < {}) {
            sum = sum + row * col % 7;
            col = col + 1;
        }
        row = row + 1;
    }
    printf("%lld\n", sum);
    return 0;
}
)C",
                                        СТОРОНА, СТОРОНА)};
}

inline std::string нули(std::int64_t сколько) {
    std::string s;
    s.reserve(static_cast<std::size_t>(сколько) * 3);
    for (std::int64_t i = 0; i < сколько; ++i) s += i ? ", 0" : "0";
    return s;
}

// Each pass clears the array first, so every pass does the same work; the counts are summed.
inline Ядро решето() {
    const std::string н = std::to_string(РЕШЕТО), проходов = std::to_string(ПРОХОДОВ), нулей = нули(РЕШЕТО);
    return {.имя = "решето",
            .код = шаблон::заполнить_все(R"(целое[{}] решето = [{}]

функция главная()
    целое всего = 0
    целое проход = 0
    пока проход < {} делать
        целое номер = 0
        пока номер < {} делать
            решето[номер] = 0
            номер = номер + 1
        конец
        целое кандидат = 2
        пока кандидат < {} делать
            если решето[кандидат] == 0 то
                всего = всего + 1
                целое кратное = кандидат * кандидат
                пока кратное < {} делать
                    решето[кратное] = 1
                    кратное = кратное + кандидат
                конец
            конец
            кандидат = кандидат + 1
        конец
        проход = проход + 1
    конец
    вывести(всего)
конец
)",
                                         н, нулей, проходов, н, н, н),
            // The array's braces are outside the template: "{}" there would be a placeholder.
            .си = "#include <stdio.h>\n\nlong long sieve[" + н + "] = {" + нулей + "};\n" +
                  шаблон::заполнить_все(R"C(
int main(void) {
    long long total = 0;
    long long pass = 0;
    while (pass < {}) {
        long long i = 0;
        while (i < {}) {
            sieve[i] = 0;
            i = i + 1;
        }
        long long cand = 2;
        while (cand < {}) {
            if (sieve[cand] == 0) {
                total = total + 1;
                long long mult = cand * cand;
                while (mult < {}) {
                    sieve[mult] = 1;
                    mult = mult + cand;
                }
            }
            cand = cand + 1;
        }
        pass = pass + 1;
    }
    printf("%lld\n", total);
    return 0;
}
)C",
                                        проходов, н, н, н)};
}

}  // namespace ядра_подробности

inline std::array<Ядро, 3> ядра() {
    using namespace ядра_подробности;
    return {фибоначчи(), петли(), решето()};
}

}  // namespace лирна::bench
