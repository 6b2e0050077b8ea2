// Code generation against clang: `запустить -c` on a generated program (программа_и_двойник.h)
// against `clang-19 -O0` on its C twin, both building a program from the file on disk. Each run
// is a whole outside process, timed by the wall clock (manual time). Counters give the ratio of
// Лирна's time to clang's at the same size and, at 100,000 lines, to the same tool's time at 10,000.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "программа_и_двойник.h"
#include "стенд.h"

namespace {

using лирна::bench::Стенд;

constexpr std::uint64_t МАЛАЯ = 300;  // the size whose outputs are compared

Стенд& стенд() {
    static Стенд с("lirna_bench_codegen");
    return с;
}

struct Файлы {
    std::uint64_t строк = 0;
    std::string код, си, двойник;  // names inside the folder: the two sources and clang's program
};

Файлы записать(std::uint64_t размер) {
    const auto п = лирна::bench::программа_и_двойник(размер);
    const std::string н = std::to_string(размер);
    Файлы ф{.строк = п.строк, .код = "программа_" + н + ".код", .си = "двойник_" + н + ".c", .двойник = "двойник_" + н};
    стенд().записать(ф.код, п.код);
    стенд().записать(ф.си, п.си);
    return ф;
}

std::vector<std::string> команда(const std::string& инструмент, const Файлы& ф) {
    return инструмент == "clang" ? лирна::bench::команда_clang(ф.си, ф.двойник) : лирна::bench::команда_лирны(ф.код);
}

// Both programs built from the small pair must print the same; otherwise nothing is worth timing.
void сверить_выводы() {
    static const bool сверено = [] {
        const Файлы ф = записать(МАЛАЯ);
        стенд().собрать_пару(ф.код, ф.си, ф.двойник);
        return true;
    }();
    benchmark::DoNotOptimize(сверено);
}

const Файлы& файлы(std::uint64_t размер) {
    static std::map<std::uint64_t, Файлы> готовые;
    auto [место, новое] = готовые.try_emplace(размер);
    if (новое) место->second = записать(размер);
    return место->second;
}

// Mean seconds of the last measurement of each (tool, size), for the ratios.
std::map<std::pair<std::string, std::uint64_t>, double>& средние() {
    static std::map<std::pair<std::string, std::uint64_t>, double> м;
    return м;
}

// The mean of the last run of that benchmark, or a few untimed runs of its own when the filter left it out.
std::optional<double> опорное(const std::string& инструмент, std::uint64_t размер) {
    if (auto и = средние().find({инструмент, размер}); и != средние().end()) return и->second;
    const auto замер = стенд().замер_без_бенчмарка(команда(инструмент, файлы(размер)));
    if (!замер) return std::nullopt;
    return средние()[{инструмент, размер}] = замер->среднее;
}

void сборка(benchmark::State& состояние, const std::string& инструмент) {
    сверить_выводы();
    const std::uint64_t размер = static_cast<std::uint64_t>(состояние.range(0));
    const Файлы& ф = файлы(размер);
    const auto замер = стенд().измерить(состояние, команда(инструмент, ф), инструмент);
    if (!замер) return;
    const double среднее = средние()[{инструмент, размер}] = замер->среднее;
    состояние.counters["строк"] = static_cast<double>(ф.строк);
    if (инструмент != "clang") {
        if (const auto clang = опорное("clang", размер); clang && *clang > 0)
            состояние.counters["лирна/clang"] = среднее / *clang;
    }
    if (размер == 100000) {
        if (const auto малая = опорное(инструмент, 10000); малая && *малая > 0)
            состояние.counters["100k/10k"] = среднее / *малая;
    }
}

void clang_O0(benchmark::State& с) { сборка(с, "clang"); }
void запустить_c(benchmark::State& с) { сборка(с, "лирна"); }

}  // namespace

// clang first, so that Лирна's ratios use the times just measured.
#define СБОРКА(имя) BENCHMARK(имя)->Arg(10000)->Arg(100000)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond)
СБОРКА(clang_O0);
СБОРКА(запустить_c);
