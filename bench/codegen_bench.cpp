// Code generation against clang: `запустить -c` on a generated program (программа_и_двойник.h)
// against `clang-19 -O0` on its C twin, both building a program from the file on disk. Each run
// is a whole outside process, timed by the wall clock (manual time). Counters give the ratio of
// Лирна's time to clang's at the same size and, at 100,000 lines, to the same tool's time at 10,000.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "общее/процесс.h"
#include "общее/шаблон.h"
#include "программа_и_двойник.h"

namespace {

namespace fs = std::filesystem;
using лирна::шаблон::заполнить_все;
using Часы = std::chrono::steady_clock;

constexpr std::uint64_t МАЛАЯ = 300;  // the size whose outputs are compared
constexpr std::chrono::minutes ПРЕДЕЛ{10};

// One temporary folder for the whole run, removed at exit unless a failure needs it looked at.
struct Папка {
    fs::path путь;
    bool оставить = false;
    Папка() {
        std::string шаблон = (fs::temp_directory_path() / "lirna_bench_codegen_XXXXXX").string();
        if (!mkdtemp(шаблон.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        путь = шаблон;
    }
    ~Папка() {
        std::error_code е;
        if (!оставить) fs::remove_all(путь, е);
    }
};

Папка& временная() {
    static Папка п;
    return п;
}

const fs::path& папка() { return временная().путь; }

// The line that starts at or before `i`, without its end.
std::string строка_вокруг(const std::string& текст, std::size_t i) {
    const std::size_t начало = i == 0 ? 0 : текст.rfind('\n', i - 1) + 1;
    const std::size_t конец = текст.find('\n', начало);
    return текст.substr(начало, конец == std::string::npos ? std::string::npos : конец - начало);
}

// The tools the compiler starts by name must be LLVM 19's; clang is looked up the same way.
std::vector<std::pair<std::string, std::string>> окружение() {
    const char* путь = std::getenv("PATH");
    return {{"PATH", std::string(LIRNA_LLVM_BINDIR) + (путь ? ":" + std::string(путь) : "")}};
}

struct Файлы {
    std::uint64_t строк = 0;
    std::string код, си, двойник;  // names inside the folder: the two sources and clang's program
};

Файлы записать(std::uint64_t размер) {
    const auto п = лирна::bench::программа_и_двойник(размер);
    const std::string н = std::to_string(размер);
    Файлы ф{.строк = п.строк, .код = "программа_" + н + ".код", .си = "двойник_" + н + ".c", .двойник = "двойник_" + н};
    std::ofstream(папка() / ф.код, std::ios::binary) << п.код;
    std::ofstream(папка() / ф.си, std::ios::binary) << п.си;
    return ф;
}

std::optional<std::string> ошибка_запуска(const std::expected<лирна::процесс::Итог, std::string>& и) {
    if (!и) return "не запустился: " + и.error();
    if (и->время_истекло) return std::string("не уложился в предел времени");
    if (и->сигнал) return заполнить_все("завершён сигналом {}\n{}", *и->сигнал, и->ошибки);
    if (и->код != 0) return заполнить_все("код выхода {}\n{}{}", и->код, и->вывод, и->ошибки);
    return std::nullopt;
}

лирна::процесс::Итог выполнить(std::vector<std::string> аргументы, std::optional<std::string>* ошибка) {
    auto и = лирна::процесс::выполнить({.аргументы = std::move(аргументы),
                                        .папка = папка().string(),
                                        .окружение = окружение(),
                                        .вывод = лирна::процесс::Поток::Перехватить,
                                        .ошибки = лирна::процесс::Поток::Перехватить,
                                        .предел_времени = ПРЕДЕЛ});
    *ошибка = ошибка_запуска(и);
    return и ? std::move(*и) : лирна::процесс::Итог{};
}

std::vector<std::string> команда_лирны(const Файлы& ф) { return {LIRNA_COMPILER, "-c", ф.код}; }
std::vector<std::string> команда_clang(const Файлы& ф) { return {"clang-19", "-O0", ф.си, "-o", ф.двойник}; }

// The compiler names the program after the source file's stem, in the folder it runs in.
fs::path программа_лирны(const Файлы& ф) { return папка() / fs::path(ф.код).stem(); }

// Both programs built from the small pair must print the same; otherwise nothing is worth timing.
void сверить_выводы() {
    static const bool сверено = [] {
        const Файлы ф = записать(МАЛАЯ);
        auto отказ = [](const std::string& что) {
            временная().оставить = true;
            std::fprintf(stderr, "lirna_bench_codegen: %s\nФайлы оставлены в %s\n", что.c_str(),
                         папка().c_str());
            std::exit(1);
        };
        std::optional<std::string> ошибка;
        выполнить(команда_clang(ф), &ошибка);
        if (ошибка) отказ("clang не собрал двойник " + ф.си + ": " + *ошибка);
        выполнить(команда_лирны(ф), &ошибка);
        if (ошибка) отказ("запустить -c не собрал " + ф.код + ": " + *ошибка);
        const auto си = выполнить({(папка() / ф.двойник).string()}, &ошибка);
        if (ошибка) отказ("двойник " + ф.двойник + " завершился с ошибкой: " + *ошибка);
        const auto лирна = выполнить({программа_лирны(ф).string()}, &ошибка);
        if (ошибка) отказ("программа " + программа_лирны(ф).string() + " завершилась с ошибкой: " + *ошибка);
        if (си.вывод != лирна.вывод) {
            std::size_t i = 0;
            while (i < си.вывод.size() && i < лирна.вывод.size() && си.вывод[i] == лирна.вывод[i]) ++i;
            const auto строка = std::count(си.вывод.begin(), си.вывод.begin() + static_cast<std::ptrdiff_t>(i), '\n') + 1;
            отказ(заполнить_все("выводы программы на Лирне и её двойника на C расходятся на строке {}: "
                                "Лирна «{}», C «{}»",
                                строка, строка_вокруг(лирна.вывод, i), строка_вокруг(си.вывод, i)));
        }
        if (си.вывод.empty()) отказ("программы ничего не вывели");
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

double один_запуск(const std::vector<std::string>& команда, std::optional<std::string>* ошибка) {
    const auto начало = Часы::now();
    выполнить(команда, ошибка);
    return std::chrono::duration<double>(Часы::now() - начало).count();
}

// The mean of the last run of that benchmark, or a few untimed runs of its own when the filter left it out.
std::optional<double> опорное(const std::string& инструмент, std::uint64_t размер) {
    if (auto и = средние().find({инструмент, размер}); и != средние().end()) return и->second;
    const Файлы& ф = файлы(размер);
    const auto команда = инструмент == "clang" ? команда_clang(ф) : команда_лирны(ф);
    constexpr int РАЗ = 3;
    double всего = 0;
    for (int i = 0; i < РАЗ; ++i) {
        std::optional<std::string> ошибка;
        всего += один_запуск(команда, &ошибка);
        if (ошибка) return std::nullopt;
    }
    return средние()[{инструмент, размер}] = всего / РАЗ;
}

void сборка(benchmark::State& состояние, const std::string& инструмент) {
    сверить_выводы();
    const std::uint64_t размер = static_cast<std::uint64_t>(состояние.range(0));
    const Файлы& ф = файлы(размер);
    const auto команда = инструмент == "clang" ? команда_clang(ф) : команда_лирны(ф);
    double всего = 0;
    std::int64_t раз = 0;
    std::optional<std::string> ошибка;
    for (auto _ : состояние) {
        const double с = один_запуск(команда, &ошибка);
        if (ошибка) {
            состояние.SkipWithError((инструмент + ": " + *ошибка).c_str());
            break;
        }
        состояние.SetIterationTime(с);
        всего += с;
        ++раз;
    }
    if (ошибка || раз == 0) return;
    const double среднее = всего / static_cast<double>(раз);
    средние()[{инструмент, размер}] = среднее;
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
