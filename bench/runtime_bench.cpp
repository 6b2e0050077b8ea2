// Run time of generated code: each kernel of ядра.h built once by `запустить -c` and once, as its C
// twin, by `clang-19 -O0`; both must print the same. Each iteration is one whole run of the built
// program, timed by the wall clock (manual time). The counter «лирна/си» gives the ratio of the
// Лирна program's mean time to its twin's, «лучшие» the ratio of their fastest runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "стенд.h"
#include "ядра.h"

namespace {

using лирна::bench::Пара;
using лирна::bench::Замер;
using лирна::bench::Стенд;

Стенд& стенд() {
    static Стенд с("lirna_bench_runtime");
    return с;
}

enum class Сторона { Си, Лирна };

// Writes and builds the kernel's pair on first use; a failure ends the whole run.
const Пара& собранная(std::string_view имя) {
    static std::map<std::string, Пара, std::less<>> готовые;
    if (auto и = готовые.find(имя); и != готовые.end()) return и->second;
    for (const auto& я : лирна::bench::ядра()) {
        if (я.имя != имя) continue;
        const std::string н(я.имя);
        стенд().записать(н + ".код", я.код);
        стенд().записать(н + "_двойник.c", я.си);
        return готовые[н] = стенд().собрать_пару(н + ".код", н + "_двойник.c", н + "_двойник");
    }
    стенд().отказаться("нет ядра «" + std::string(имя) + "»");
}

// Every run of each kernel's twin so far, repetitions pooled, for the ratios.
std::map<std::string, Замер, std::less<>>& замеры_си() {
    static std::map<std::string, Замер, std::less<>> м;
    return м;
}

void добавить(Замер& все, const Замер& новый) {
    const double раз = static_cast<double>(все.раз + новый.раз);
    все.лучшее = все.раз == 0 ? новый.лучшее : std::min(все.лучшее, новый.лучшее);
    все.среднее = (все.среднее * static_cast<double>(все.раз) + новый.среднее * static_cast<double>(новый.раз)) / раз;
    все.раз += новый.раз;
}

void выполнение(benchmark::State& состояние, std::string_view ядро, Сторона сторона) {
    const Пара& п = собранная(ядро);
    const bool си = сторона == Сторона::Си;
    const auto замер = стенд().измерить(состояние, {(си ? п.си : п.лирна).string()}, си ? "двойник" : "Лирна");
    if (!замер) return;
    if (си) {
        добавить(замеры_си()[std::string(ядро)], *замер);
        return;
    }
    std::optional<Замер> опорный;
    if (auto и = замеры_си().find(ядро); и != замеры_си().end())
        опорный = и->second;
    else
        опорный = стенд().замер_без_бенчмарка({п.си.string()});
    if (!опорный || опорный->среднее <= 0 || опорный->лучшее <= 0) return;
    состояние.counters["лирна/си"] = замер->среднее / опорный->среднее;
    состояние.counters["лучшие"] = замер->лучшее / опорный->лучшее;
}

void настроить(benchmark::internal::Benchmark* б) {
    б->UseManualTime()->MinTime(2)->Unit(benchmark::kMillisecond);
}

}  // namespace

// The twin first, so that the ratios use its runs measured just before.
#define ВЫПОЛНЕНИЕ(ядро)                                                           \
    BENCHMARK_CAPTURE(выполнение, ядро##_си, #ядро, Сторона::Си)->Apply(настроить); \
    BENCHMARK_CAPTURE(выполнение, ядро##_лирна, #ядро, Сторона::Лирна)->Apply(настроить)
ВЫПОЛНЕНИЕ(фиб);
ВЫПОЛНЕНИЕ(петли);
ВЫПОЛНЕНИЕ(решето);
ВЫПОЛНЕНИЕ(список);
ВЫПОЛНЕНИЕ(словарь_20000);
ВЫПОЛНЕНИЕ(словарь_40000);
ВЫПОЛНЕНИЕ(канал);
ВЫПОЛНЕНИЕ(структуры_через_канал);
ВЫПОЛНЕНИЕ(байты);
ВЫПОЛНЕНИЕ(байты_длина);
