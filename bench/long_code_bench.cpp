// The whole compiler's `-c` on long flat code: a sum, a product and a sum of number words of N
// terms, and a «выбрать» of N branches over an enumeration of N variants. The ratio of a length to a tenth of it («x10») shows that the time grows linearly with
// the length.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "стенд.h"

namespace {

using лирна::bench::Стенд;

Стенд& стенд() {
    static Стенд с("lirna_bench_long");
    return с;
}

enum class Форма : std::int64_t { Сумма, Произведение, Слова, Выбрать };

const char* название(Форма ф) {
    switch (ф) {
        case Форма::Сумма: return "сумма";
        case Форма::Произведение: return "произведение";
        case Форма::Слова: return "слова";
        case Форма::Выбрать: return "выбрать";
    }
    return "";
}

std::string цепочка(std::uint64_t n, std::string_view знак, std::string_view a, std::string_view b) {
    std::string т;
    for (std::uint64_t i = 0; i < n; ++i) {
        if (i > 0) т += знак;
        т += i % 2 == 0 ? a : b;
    }
    return т;
}

std::string программа(Форма ф, std::uint64_t n) {
    if (ф == Форма::Выбрать) {
        std::string варианты, ветки;
        for (std::uint64_t i = 0; i < n; ++i) {
            варианты += "    В" + std::to_string(i) + "\n";
            ветки += "    когда В" + std::to_string(i) + "\n        вернуть " + std::to_string(i) + "\n";
        }
        return "перечисление Много\n" + варианты + "конец\nфункция номер(Много м): целое\n    выбрать м\n" + ветки +
               "    конец\nконец\nфункция главная()\n    вывести(номер(Много.В0))\nконец\n";
    }
    const std::string значение = ф == Форма::Сумма          ? цепочка(n, " + ", "1", "2")
                                 : ф == Форма::Произведение ? цепочка(n, " * ", "1", "1")
                                                            : цепочка(n, " + ", "один", "два");
    return "функция главная()\n    целое с = " + значение + "\n    вывести(с)\nконец\n";
}

std::map<std::pair<Форма, std::uint64_t>, double>& средние() {
    static std::map<std::pair<Форма, std::uint64_t>, double> м;
    return м;
}

void запустить_c(benchmark::State& состояние) {
    const auto форма = static_cast<Форма>(состояние.range(0));
    const auto n = static_cast<std::uint64_t>(состояние.range(1));
    const std::string файл = std::string(название(форма)) + "_" + std::to_string(n) + ".код";
    стенд().записать(файл, программа(форма, n));
    const auto замер = стенд().измерить(состояние, лирна::bench::команда_лирны(файл), название(форма));
    if (!замер) return;
    средние()[{форма, n}] = замер->среднее;
    состояние.counters["длина"] = static_cast<double>(n);
    if (auto и = средние().find({форма, n / 10}); и != средние().end() && и->second > 0)
        состояние.counters["x10"] = замер->среднее / и->second;
}

}  // namespace

// Each shape at a tenth of its length first, for the ratio.
BENCHMARK(запустить_c)
    ->Args({static_cast<std::int64_t>(Форма::Сумма), 10000})
    ->Args({static_cast<std::int64_t>(Форма::Сумма), 100000})
    ->Args({static_cast<std::int64_t>(Форма::Произведение), 2000})
    ->Args({static_cast<std::int64_t>(Форма::Произведение), 20000})
    ->Args({static_cast<std::int64_t>(Форма::Слова), 2000})
    ->Args({static_cast<std::int64_t>(Форма::Слова), 20000})
    ->Args({static_cast<std::int64_t>(Форма::Выбрать), 1000})
    ->Args({static_cast<std::int64_t>(Форма::Выбрать), 10000})
    ->UseManualTime()
    ->MinTime(2)
    ->Unit(benchmark::kMillisecond);
