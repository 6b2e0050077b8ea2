// Front-end throughput over generated programs (программа.h): lexing, parsing, each pass on its
// own, and the whole front end from the file on disk to the analysis results, as the driver runs
// it. Passes that rewrite the tree get a fresh copy of their input per iteration and only the pass
// itself is timed (manual time), so copies and frees of the input never count.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

#include "lexer/lexer.h"
#include "main/загрузка.h"
#include "parser/parser.h"
#include "semantic/semantic.h"
#include "глаголы/глаголы.h"
#include "литералы/литералы.h"
#include "перечисления/перечисления.h"
#include "склонения/склонения.h"
#include "программа.h"

namespace {

namespace ast = лирна::ast;
namespace fs = std::filesystem;
using Узлы = std::vector<ast::ВерхнийУзел>;
using Токены = std::vector<лирна::token::ТокенСПозицией>;
using Часы = std::chrono::steady_clock;

// A one-file program: no imports, so no exports and no module per node.
const лирна::semantic::КартаЭкспортов нет_экспортов{};
const std::unordered_set<std::string> нет_модулей{};

[[noreturn]] void отказ(const std::string& что) { throw std::runtime_error(что); }

// The input of every phase, made once per size by running the phases before it.
struct Исходник {
    std::string текст;
    std::uint64_t строк = 0;
    Токены токены;
    Узлы разобрано, раскрыто, склонено, подогнано;
    fs::path файл;
};

Токены лексировать(const std::string& текст) {
    auto т = лирна::lexer::Лексер::новый(текст).токенизировать();
    if (!т) отказ("лексер: " + т.error().сообщение);
    return std::move(*т);
}

Узлы разобрать(Токены токены) {
    auto у = лирна::parser::Парсер::новый(std::move(токены)).разобрать_программу();
    if (!у) отказ("парсер: " + у.error().сообщение + " на строке " + std::to_string(у.error().строка));
    return std::move(*у);
}

std::vector<std::optional<std::string>> модули_для(const Узлы& узлы) { return {узлы.size(), std::nullopt}; }

void раскрыть(Узлы& узлы) {
    auto модули = модули_для(узлы);
    if (auto и = лирна::перечисления::раскрыть(узлы, &модули); !и) отказ(и.error());
}

std::optional<std::string> проверка(const Узлы& узлы) {
    auto анализатор = лирна::semantic::СемантическийАнализатор::новый();
    auto и = анализатор.проверить_программу(узлы, нет_экспортов, модули_для(узлы));
    if (и) return std::nullopt;
    return std::move(и.error().сообщение);
}

void подобрать(Узлы& узлы) {
    if (лирна::глаголы::подобрать_глаголы(узлы, проверка) != 0) отказ("подбор глаголов переименовал вызов");
}

// As the driver checks, the types of the expressions kept for code generation; the language
// server keeps none.
void проверить(const Узлы& узлы, лирна::semantic::ЗаписьТипов запись = лирна::semantic::ЗаписьТипов::Да) {
    auto анализатор = лирна::semantic::СемантическийАнализатор::новый(запись);
    auto и = анализатор.проверить_программу(узлы, нет_экспортов, модули_для(узлы));
    if (!и) отказ("семантика: " + лирна::semantic::текст_ошибки(и.error()));
    auto результаты = лирна::semantic::результаты_анализа(std::move(анализатор), узлы);
    benchmark::DoNotOptimize(результаты);
}

const Исходник& исходник(std::uint64_t строк) {
    static std::map<std::uint64_t, std::unique_ptr<Исходник>> готовые;
    auto& и = готовые[строк];
    if (и) return *и;
    и = std::make_unique<Исходник>();
    и->текст = лирна::bench::программа(строк, &и->строк);
    и->токены = лексировать(и->текст);
    и->разобрано = разобрать(и->токены);
    и->раскрыто = и->разобрано;
    раскрыть(и->раскрыто);
    и->склонено = и->раскрыто;
    лирна::склонения::подставить(и->склонено, нет_модулей);
    и->подогнано = и->склонено;
    лирна::литералы::подогнать_литералы(и->подогнано);
    и->файл = fs::temp_directory_path() / ("lirna_bench_" + std::to_string(строк) + ".код");
    std::ofstream(и->файл, std::ios::binary) << и->текст;
    return *и;
}

// Times `шаг` alone; `подготовить` makes its input untimed, and the input is freed untimed too.
template <class Подготовить, class Шаг>
void замер(benchmark::State& состояние, Подготовить подготовить, Шаг шаг) {
    const auto& и = исходник(static_cast<std::uint64_t>(состояние.range(0)));
    for (auto _ : состояние) {
        auto вход = подготовить(и);
        const auto начало = Часы::now();
        шаг(вход);
        const auto конец = Часы::now();
        состояние.SetIterationTime(std::chrono::duration<double>(конец - начало).count());
    }
    состояние.counters["строк"] = static_cast<double>(и.строк);
    состояние.counters["строк/с"] =
        benchmark::Counter(static_cast<double>(и.строк), benchmark::Counter::kIsIterationInvariantRate);
}

const std::string& текст(const Исходник& и) { return и.текст; }

void лексер(benchmark::State& с) {
    замер(с, текст, [](const std::string& т) { benchmark::DoNotOptimize(лексировать(т)); });
}
void парсер(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return и.токены; },
          [](Токены& т) { benchmark::DoNotOptimize(разобрать(std::move(т))); });
}
void лексер_и_парсер(benchmark::State& с) {
    замер(с, текст, [](const std::string& т) { benchmark::DoNotOptimize(разобрать(лексировать(т))); });
}
void перечисления(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return и.разобрано; }, раскрыть);
}
void склонения(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return и.раскрыто; },
          [](Узлы& у) { benchmark::DoNotOptimize(лирна::склонения::подставить(у, нет_модулей)); });
}
void литералы(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return и.склонено; }, лирна::литералы::подогнать_литералы);
}
void глаголы(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return и.подогнано; }, подобрать);
}
void семантика(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return &и.подогнано; }, [](const Узлы* у) { проверить(*у); });
}
void семантика_без_типов(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return &и.подогнано; },
          [](const Узлы* у) { проверить(*у, лирна::semantic::ЗаписьТипов::Нет); });
}

// The driver's order from the file on disk: load (read, lex, parse), the passes, the check, the results.
void весь_фронтенд(benchmark::State& с) {
    замер(с, [](const Исходник& и) { return и.файл; }, [](const fs::path& файл) {
        namespace д = лирна::драйвер;
        д::Загрузка загрузка{.корень = файл.parent_path()};
        if (auto и = д::собрать_рекурсивно(файл, загрузка, true); !и) отказ(и.error());
        auto& п = загрузка.программа;
        д::выделить_начальный_код_модулей(п, false);
        if (auto и = лирна::перечисления::раскрыть(п.узлы, &п.модули_узлов); !и) отказ(и.error());
        лирна::склонения::подставить(п.узлы, нет_модулей);
        лирна::литералы::подогнать_литералы(п.узлы);
        подобрать(п.узлы);
        проверить(п.узлы);
    });
}

}  // namespace

#define ФАЗА(имя) BENCHMARK(имя)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond)
ФАЗА(лексер);
ФАЗА(парсер);
ФАЗА(лексер_и_парсер);
ФАЗА(перечисления);
ФАЗА(склонения);
ФАЗА(литералы);
ФАЗА(глаголы);
ФАЗА(семантика);
ФАЗА(семантика_без_типов);
ФАЗА(весь_фронтенд);
