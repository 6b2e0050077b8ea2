// Small kernels whose generated code is timed, each written once in Лирна and once as its C twin
// that prints the same: recursive calls, nested integer loops, a sieve over a global array whose
// initialiser lists every zero, so that both programs store it statically, a growing list, a
// dictionary of texts at two sizes, integers and structures through a channel, and the bytes of a
// long text.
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
inline constexpr std::int64_t ЭЛЕМЕНТОВ = 10000000;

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

// The twin doubles its array with realloc, as C is written; realloc can move a large block's pages
// instead of copying them, which fresh blocks copied by hand cannot.
inline Ядро список() {
    return {.имя = "список",
            .код = шаблон::заполнить_все(R"(функция главная()
    Список из целое числа = Список из целое()
    целое н = 0
    пока н < {} делать
        числа.добавить(н)
        н = н + 1
    конец
    целое сумма = 0
    для каждого ч в числа
        сумма = сумма + ч
    конец
    вывести(сумма)
    числа.освободить()
конец
)",
                                         ЭЛЕМЕНТОВ),
            .си = шаблон::заполнить_все(R"C(#include <stdio.h>
#include <stdlib.h>

int main(void) {
    long long cap = 8, len = 0;
    long long *items = malloc(cap * sizeof *items);
    long long i = 0;
    while (i < {}) {
        if (len == cap) {
            cap = cap * 2;
            items = realloc(items, cap * sizeof *items);
        }
        items[len] = i;
        len = len + 1;
        i = i + 1;
    }
    long long sum = 0;
    for (long long k = 0; k < len; k = k + 1) sum = sum + items[k];
    printf("%lld\n", sum);
    free(items);
    return 0;
}
)C",
                                        ЭЛЕМЕНТОВ)};
}

// The dictionary looks keys up by a linear scan, so the twin does too, and both are quadratic in
// `сколько`; at two sizes the cost of making each key's text shows apart from the scan's.
inline Ядро словарь(std::string_view имя, std::int64_t сколько) {
    return {.имя = имя,
            .код = шаблон::заполнить_все(R"(функция главная()
    Словарь из текст и целое сл = Словарь из текст и целое()
    целое н = 0
    пока н < {} делать
        сл.положить("ключ ${н}", н)
        н = н + 1
    конец
    целое сумма = 0
    н = 0
    пока н < {} делать
        р = сл.получить("ключ ${н}")
        сумма = сумма + р.значение
        н = н + 1
    конец
    вывести(сумма)
    сл.освободить()
конец
)",
                                         сколько, сколько),
            .си = шаблон::заполнить_все(R"C(#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char **keys;
static long long *values;
static long long len, cap;

static long long find(const char *key) {
    for (long long k = 0; k < len; k = k + 1)
        if (strcmp(keys[k], key) == 0) return k;
    return -1;
}

static void put(char *key, long long value) {
    long long k = find(key);
    if (k >= 0) {
        free(keys[k]);
        keys[k] = key;
        values[k] = value;
        return;
    }
    if (len == cap) {
        cap = cap ? cap * 2 : 8;
        keys = realloc(keys, cap * sizeof *keys);
        values = realloc(values, cap * sizeof *values);
    }
    keys[len] = key;
    values[len] = value;
    len = len + 1;
}

int main(void) {
    char buf[32];
    long long i = 0;
    while (i < {}) {
        snprintf(buf, sizeof buf, "ключ %lld", i);
        put(strdup(buf), i);
        i = i + 1;
    }
    long long sum = 0;
    i = 0;
    while (i < {}) {
        snprintf(buf, sizeof buf, "ключ %lld", i);
        long long k = find(buf);
        if (k >= 0) sum = sum + values[k];
        i = i + 1;
    }
    printf("%lld\n", sum);
    for (long long k = 0; k < len; k = k + 1) free(keys[k]);
    free(keys);
    free(values);
    return 0;
}
)C",
                                        сколько, сколько)};
}

inline constexpr std::int64_t ПЕРЕДАЧ = 50000;

// A one-slot channel in C, as the generated code has it.
inline constexpr std::string_view СИ_КАНАЛ = R"C(#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

typedef struct {
    pthread_mutex_t m;
    pthread_cond_t c;
    int full;
    long long value;
} channel;

static channel to_block = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};
static channel result = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0};

static void send(channel* k, long long v) {
    pthread_mutex_lock(&k->m);
    while (k->full) pthread_cond_wait(&k->c, &k->m);
    k->value = v;
    k->full = 1;
    pthread_cond_broadcast(&k->c);
    pthread_mutex_unlock(&k->m);
}

static long long receive(channel* k) {
    pthread_mutex_lock(&k->m);
    while (!k->full) pthread_cond_wait(&k->c, &k->m);
    long long v = k->value;
    k->full = 0;
    pthread_cond_broadcast(&k->c);
    pthread_mutex_unlock(&k->m);
    return v;
}
)C";

// What a channel kernel carries and how each side makes, sends and takes one value.
struct Передача {
    std::string_view имя;
    std::string_view объявления, тип, получить, отправить;  // the Лирна program's parts
    std::string_view си_объявления, си_получить, си_отправить;  // the twin's
};

inline Ядро передача(const Передача& п) {
    return {.имя = п.имя,
            .код = шаблон::заполнить_все(R"({}функция главная()
    канал из {} к = создать_канал()
    канал из целое итог = создать_канал()
    параллельно
        целое сумма = 0
        целое н = 0
        пока н < {} делать
            сумма = сумма + {}
            н = н + 1
        конец
        итог.отправить(сумма)
    конец
    целое номер = 0
    пока номер < {} делать
{}        номер = номер + 1
    конец
    вывести(итог.получить())
    дождаться_все_потоки()
    к.освободить()
    итог.освободить()
конец
)",
                                         п.объявления, п.тип, ПЕРЕДАЧ, п.получить, ПЕРЕДАЧ, п.отправить),
            .си = std::string(СИ_КАНАЛ) + шаблон::заполнить_все(R"C({}
static void* block(void* unused) {
    (void)unused;
    long long sum = 0;
    for (long long n = 0; n < {}; n = n + 1) {
{}    }
    send(&result, sum);
    return NULL;
}

int main(void) {
    pthread_t t;
    pthread_create(&t, NULL, block, NULL);
    for (long long i = 0; i < {}; i = i + 1) {
{}    }
    printf("%lld\n", receive(&result));
    pthread_join(t, NULL);
    return 0;
}
)C",
                                                                    п.си_объявления, ПЕРЕДАЧ, п.си_получить, ПЕРЕДАЧ,
                                                                    п.си_отправить)};
}

// Every value crosses a one-slot channel to a parallel block and waits for the slot to empty: the
// cost is the mutex and condition traffic of both threads.
inline Ядро канал() {
    return передача({.имя = "канал",
                     .тип = "целое",
                     .получить = "к.получить()",
                     .отправить = "        к.отправить(номер)\n",
                     .си_получить = "        sum = sum + receive(&to_block);\n",
                     .си_отправить = "        send(&to_block, i);\n"});
}

// The same hand-over with structures: the sender keeps a reference of its own while the value is in
// the channel and lets go of it afterwards, the receiver lets go of what it read, so each record's
// counts change in both threads. The twin counts plainly; its sender lets go before the hand-over,
// so its counts never race.
inline Ядро структуры_через_канал() {
    return передача({.имя = "структуры_через_канал",
                     .объявления = "структура Точка\n    целое х\nконец\n\n",
                     .тип = "Точка",
                     .получить = "к.получить().х",
                     .отправить = "        Точка т = Точка(номер)\n        к.отправить(т)\n",
                     .си_объявления = R"C(
typedef struct {
    long long strong, weak;
    long long x;
} point;

static void release(point* p) {
    p->strong = p->strong - 1;
    if (p->strong == 0 && p->weak == 0) free(p);
}
)C",
                     .си_получить = R"C(        point* p = (point*)receive(&to_block);
        sum = sum + p->x;
        release(p);
)C",
                     .си_отправить = R"C(        point* p = malloc(sizeof *p);
        p->strong = 1;
        p->weak = 0;
        p->x = i;
        p->strong = p->strong + 1;
        release(p);
        send(&to_block, (long long)p);
)C"});
}

inline constexpr std::int64_t УДВОЕНИЙ = 18;  // "0123456789" doubled: 2,621,440 bytes
inline constexpr std::int64_t ПРОХОДОВ_ПО_ТЕКСТУ = 10;

// The byte sum of a 2.6 MB text by байт_текста, its length taken once before the loop or asked
// in the loop's condition; the twin checks each index against a length taken once.
inline Ядро байты(std::string_view имя, bool длина_в_условии) {
    return {.имя = имя,
            .код = шаблон::заполнить_все(R"(функция главная()
    т = "0123456789"
    целое шаг = 0
    пока шаг < {} делать
        т = т + т
        шаг = шаг + 1
    конец
    целое н = длина(т)
    целое сумма = 0
    целое проход = 0
    пока проход < {} делать
        целое поз = 0
        пока поз < {} делать
            сумма = сумма + целое(байт_текста(т, поз))
            поз = поз + 1
        конец
        проход = проход + 1
    конец
    вывести(сумма)
конец
)",
                                         УДВОЕНИЙ, ПРОХОДОВ_ПО_ТЕКСТУ, длина_в_условии ? "длина(т)" : "н"),
            .си = шаблон::заполнить_все(R"C(#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(void) {
    size_t n = 10;
    char* t = malloc(n + 1);
    memcpy(t, "0123456789", n + 1);
    for (long long step = 0; step < {}; step = step + 1) {
        char* twice = malloc(2 * n + 1);
        memcpy(twice, t, n);
        memcpy(twice + n, t, n + 1);
        free(t);
        t = twice;
        n = 2 * n;
    }
    long long length = (long long)strlen(t);
    long long sum = 0;
    for (long long pass = 0; pass < {}; pass = pass + 1) {
        long long i = 0;
        while (i < length) {
            if ((unsigned long long)i > (unsigned long long)length) {
                fprintf(stderr, "no byte %lld (length %lld)\n", i, length);
                exit(1);
            }
            sum = sum + (unsigned char)t[i];
            i = i + 1;
        }
    }
    printf("%lld\n", sum);
    free(t);
    return 0;
}
)C",
                                        УДВОЕНИЙ, ПРОХОДОВ_ПО_ТЕКСТУ)};
}

}  // namespace ядра_подробности

inline std::array<Ядро, 10> ядра() {
    using namespace ядра_подробности;
    return {фибоначчи(),         петли(), решето(), список(), словарь("словарь_20000", 20000),
            словарь("словарь_40000", 40000), канал(), структуры_через_канал(), байты("байты", false),
            байты("байты_длина", true)};
}

}  // namespace лирна::bench
