// Lexing throughput over a generated source of realistic lines.
#include <benchmark/benchmark.h>

#include <string>

#include "lexer/lexer.h"

namespace {

// Cycles through nine sample lines that together form one whole function. At 100000 lines the last
// index is 99999, and 99999 % 9 is 0, so the text ends with a lone function header: enough for
// lexing, not for parsing.
std::string исходник(int строк) {
    static const char* образцы[] = {
        "функция сумма(целое а, целое б): целое\n",
        "    целое итог = а + б * 2 - 0x1F // комментарий\n",
        "    если итог больше или равно 100 то\n",
        "        вывести(\"Итог: %(итог)% из файла отчёт.таблица\")\n",
        "    конец\n",
        "    дробное доля = 1.5e-3 * итог / 7.25\n",
        "    для каждого элемент в список_значений /* блок */ делать\n",
        "    вернуть итог\n",
        "конец\n",
    };
    std::string s;
    for (int i = 0; i < строк; ++i) s += образцы[i % 9];
    return s;
}

void лексер(benchmark::State& состояние) {
    const int строк = static_cast<int>(состояние.range(0));
    std::string текст = исходник(строк);
    for (auto _ : состояние) {
        // Building the lexer and freeing the tokens fall inside the timed loop too.
        auto л = лирна::lexer::Лексер::новый(текст);
        auto токены = л.токенизировать();
        benchmark::DoNotOptimize(токены);
    }
    // size() counts UTF-8 bytes, two per Cyrillic letter, so this rate is not characters per
    // second.
    состояние.SetBytesProcessed(состояние.iterations() * static_cast<int64_t>(текст.size()));
    состояние.counters["строк/с"] =
        benchmark::Counter(static_cast<double>(строк), benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(лексер)->Arg(100000)->Unit(benchmark::kMillisecond);
