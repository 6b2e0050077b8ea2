// The whole compiler's `-c` on lines full of unmatched "%(": one text literal of N, and many
// lines of 200 each, against `clang-19 -O0` on a C program that prints the same literals. The
// ratio of a size to a tenth of it shows that the time grows linearly with the count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "стенд.h"

namespace {

using лирна::bench::Стенд;

Стенд& стенд() {
    static Стенд с("lirna_bench_interpolation");
    return с;
}

// `строк` printing lines, each a literal of `в_строке` "%(": the Лирна program and its C twin.
std::pair<std::string, std::string> записать(std::uint64_t строк, std::uint64_t в_строке) {
    std::string повтор;
    for (std::uint64_t i = 0; i < в_строке; ++i) повтор += "%(";
    std::string код = "функция главная()\n", си = "#include <stdio.h>\nint main(void) {\n";
    for (std::uint64_t i = 0; i < строк; ++i) {
        код += "    вывести(\"" + повтор + "\")\n";
        си += "    puts(\"" + повтор + "\");\n";
    }
    код += "конец\n";
    си += "    return 0;\n}\n";
    const std::string имя = "вставки_" + std::to_string(строк) + "_" + std::to_string(в_строке);
    стенд().записать(имя + ".код", код);
    стенд().записать(имя + ".c", си);
    return {имя + ".код", имя + ".c"};
}

std::map<std::pair<std::string, std::string>, double>& средние() {
    static std::map<std::pair<std::string, std::string>, double> м;
    return м;
}

void сборка(benchmark::State& состояние, bool clang) {
    const auto строк = static_cast<std::uint64_t>(состояние.range(0)), в_строке = static_cast<std::uint64_t>(состояние.range(1));
    const auto [код, си] = записать(строк, в_строке);
    const auto команда = clang ? лирна::bench::команда_clang(си, "двойник") : лирна::bench::команда_лирны(код);
    const auto замер = стенд().измерить(состояние, команда, clang ? "clang" : "лирна");
    if (!замер) return;
    const std::string вид = строк == 1 ? "одна строка" : "много строк";
    const std::string размер = std::to_string(строк * в_строке);
    средние()[{(clang ? "clang " : "лирна ") + вид, размер}] = замер->среднее;
    состояние.counters["вставок"] = static_cast<double>(строк * в_строке);
    if (!clang) {
        if (auto и = средние().find({"clang " + вид, размер}); и != средние().end() && и->second > 0)
            состояние.counters["лирна/clang"] = замер->среднее / и->second;
        if (auto и = средние().find({"лирна " + вид, std::to_string(строк * в_строке / 10)}); и != средние().end() && и->second > 0)
            состояние.counters["x10"] = замер->среднее / и->second;
    }
}

void clang_O0(benchmark::State& с) { сборка(с, true); }
void запустить_c(benchmark::State& с) { сборка(с, false); }

}  // namespace

// One literal of 20,000 and 200,000; 100 and 1,000 lines of 200. clang first for the ratios.
#define ВСТАВКИ(имя) \
    BENCHMARK(имя)->Args({1, 20000})->Args({1, 200000})->Args({100, 200})->Args({1000, 200})->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond)
ВСТАВКИ(clang_O0);
ВСТАВКИ(запустить_c);
