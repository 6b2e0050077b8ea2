// Code generation against clang: `запустить -c` on a generated program against `clang-19 -O0` on
// its C twin, both building a program from the file on disk, for three shapes: calls and printing
// (программа_и_двойник.h), branches, loops, divisions and calls (ветвления_и_двойник.h), and one
// large array literal of texts, structures or integers (литерал_и_двойник.h). Each run is a whole
// outside process, timed by the wall clock (manual time). Counters give the ratio of Лирна's time
// to clang's at the same shape and size and, at the larger size, to the same tool's time at the
// smaller: 100,000 lines against 10,000, 65,536 elements against 6,554.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ветвления_и_двойник.h"
#include "литерал_и_двойник.h"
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

enum class Вид { Вызовы, Ветвления, Тексты, Структуры, Целые };

constexpr std::uint64_t МАЛЫЙ_ЛИТЕРАЛ = 6554, БОЛЬШОЙ_ЛИТЕРАЛ = 65536;

лирна::bench::ПрограммаИДвойник пара(Вид вид, std::uint64_t размер) {
    using В = лирна::bench::ВидЛитерала;
    switch (вид) {
        case Вид::Вызовы: return лирна::bench::программа_и_двойник(размер);
        case Вид::Ветвления: return лирна::bench::ветвления_и_двойник(размер);
        case Вид::Тексты: return лирна::bench::литерал_и_двойник(В::Тексты, размер);
        case Вид::Структуры: return лирна::bench::литерал_и_двойник(В::Структуры, размер);
        case Вид::Целые: return лирна::bench::литерал_и_двойник(В::Целые, размер);
    }
    return {};
}

Файлы записать(Вид вид, std::uint64_t размер) {
    static constexpr const char* ИМЕНА[] = {"_", "_ветвления_", "_тексты_", "_структуры_", "_целые_"};
    const auto п = пара(вид, размер);
    const std::string н = ИМЕНА[static_cast<int>(вид)] + std::to_string(размер);
    Файлы ф{.строк = п.строк, .код = "программа" + н + ".код", .си = "двойник" + н + ".c", .двойник = "двойник" + н};
    стенд().записать(ф.код, п.код);
    стенд().записать(ф.си, п.си);
    return ф;
}

std::vector<std::string> команда(const std::string& инструмент, const Файлы& ф) {
    return инструмент == "clang" ? лирна::bench::команда_clang(ф.си, ф.двойник) : лирна::bench::команда_лирны(ф.код);
}

// Both programs built from the small pair of a shape must print the same; otherwise nothing is
// worth timing.
void сверить_выводы(Вид вид) {
    static std::map<Вид, bool> сверены;
    if (сверены[вид]) return;
    const Файлы ф = записать(вид, МАЛАЯ);
    стенд().собрать_пару(ф.код, ф.си, ф.двойник);
    сверены[вид] = true;
}

using Ключ = std::pair<Вид, std::uint64_t>;

const Файлы& файлы(Вид вид, std::uint64_t размер) {
    static std::map<Ключ, Файлы> готовые;
    auto [место, новое] = готовые.try_emplace({вид, размер});
    if (новое) место->second = записать(вид, размер);
    return место->second;
}

// Mean seconds of the last measurement of each (tool, shape, size), for the ratios.
std::map<std::pair<std::string, Ключ>, double>& средние() {
    static std::map<std::pair<std::string, Ключ>, double> м;
    return м;
}

// The mean of the last run of that benchmark, or a few untimed runs of its own when the filter left it out.
std::optional<double> опорное(const std::string& инструмент, Вид вид, std::uint64_t размер) {
    const auto ключ = std::pair{инструмент, Ключ{вид, размер}};
    if (auto и = средние().find(ключ); и != средние().end()) return и->second;
    const auto замер = стенд().замер_без_бенчмарка(команда(инструмент, файлы(вид, размер)));
    if (!замер) return std::nullopt;
    return средние()[ключ] = замер->среднее;
}

void сборка(benchmark::State& состояние, const std::string& инструмент, Вид вид) {
    сверить_выводы(вид);
    const std::uint64_t размер = static_cast<std::uint64_t>(состояние.range(0));
    const Файлы& ф = файлы(вид, размер);
    const auto замер = стенд().измерить(состояние, команда(инструмент, ф), инструмент);
    if (!замер) return;
    const double среднее = средние()[{инструмент, {вид, размер}}] = замер->среднее;
    const bool литерал = вид != Вид::Вызовы && вид != Вид::Ветвления;
    состояние.counters[литерал ? "элементов" : "строк"] = static_cast<double>(ф.строк);
    if (инструмент != "clang") {
        if (const auto clang = опорное("clang", вид, размер); clang && *clang > 0)
            состояние.counters["лирна/clang"] = среднее / *clang;
    }
    if (размер == 100000) {
        if (const auto малая = опорное(инструмент, вид, 10000); малая && *малая > 0)
            состояние.counters["100k/10k"] = среднее / *малая;
    }
    if (размер == БОЛЬШОЙ_ЛИТЕРАЛ) {
        if (const auto малая = опорное(инструмент, вид, МАЛЫЙ_ЛИТЕРАЛ); малая && *малая > 0)
            состояние.counters["рост"] = среднее / *малая;
    }
}

void настроить(benchmark::internal::Benchmark* б) {
    б->Arg(10000)->Arg(100000)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);
}

void настроить_литерал(benchmark::internal::Benchmark* б) {
    б->Arg(МАЛЫЙ_ЛИТЕРАЛ)->Arg(БОЛЬШОЙ_ЛИТЕРАЛ)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);
}

}  // namespace

// clang first, so that Лирна's ratios use the times just measured.
BENCHMARK_CAPTURE(сборка, clang_O0, "clang", Вид::Вызовы)->Apply(настроить);
BENCHMARK_CAPTURE(сборка, запустить_c, "лирна", Вид::Вызовы)->Apply(настроить);
BENCHMARK_CAPTURE(сборка, clang_O0_ветвления, "clang", Вид::Ветвления)->Apply(настроить);
BENCHMARK_CAPTURE(сборка, запустить_c_ветвления, "лирна", Вид::Ветвления)->Apply(настроить);
BENCHMARK_CAPTURE(сборка, clang_O0_тексты, "clang", Вид::Тексты)->Apply(настроить_литерал);
BENCHMARK_CAPTURE(сборка, запустить_c_тексты, "лирна", Вид::Тексты)->Apply(настроить_литерал);
BENCHMARK_CAPTURE(сборка, clang_O0_структуры, "clang", Вид::Структуры)->Apply(настроить_литерал);
BENCHMARK_CAPTURE(сборка, запустить_c_структуры, "лирна", Вид::Структуры)->Apply(настроить_литерал);
BENCHMARK_CAPTURE(сборка, clang_O0_целые, "clang", Вид::Целые)->Apply(настроить_литерал);
BENCHMARK_CAPTURE(сборка, запустить_c_целые, "лирна", Вид::Целые)->Apply(настроить_литерал);
