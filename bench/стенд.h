// What the benchmarks that start outside programs share: one temporary folder, the built compiler
// and LLVM 19's clang run in it through процесс.h, a check that a Лирна program and its C twin
// print the same, and timing whole runs by the wall clock. The target defines LIRNA_COMPILER and
// LIRNA_LLVM_BINDIR.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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

namespace лирна::bench {

namespace fs = std::filesystem;

inline std::vector<std::string> команда_лирны(const std::string& код) { return {LIRNA_COMPILER, "-c", код}; }
inline std::vector<std::string> команда_clang(const std::string& си, const std::string& двойник) {
    return {"clang-19", "-O0", си, "-o", двойник};
}

// The line that starts at or before `i`, without its end.
inline std::string строка_вокруг(const std::string& текст, std::size_t i) {
    const std::size_t начало = i == 0 ? 0 : текст.rfind('\n', i - 1) + 1;
    const std::size_t конец = текст.find('\n', начало);
    return текст.substr(начало, конец == std::string::npos ? std::string::npos : конец - начало);
}

inline std::optional<std::string> ошибка_запуска(const std::expected<процесс::Итог, std::string>& и) {
    if (!и) return "не запустился: " + и.error();
    if (и->время_истекло) return std::string("не уложился в предел времени");
    if (и->сигнал) return шаблон::заполнить_все("завершён сигналом {}\n{}", *и->сигнал, и->ошибки);
    if (и->код != 0) return шаблон::заполнить_все("код выхода {}\n{}{}", и->код, и->вывод, и->ошибки);
    return std::nullopt;
}

// Seconds of the runs of one measurement: the mean, and the fastest run, which load on the machine
// disturbs the least.
struct Замер {
    double среднее = 0, лучшее = 0;
    std::int64_t раз = 0;
};

// The two programs built from one pair, in the folder, and what both print.
struct Пара {
    fs::path лирна, си;
    std::string вывод;
};

// One temporary folder for the whole run, removed at exit unless a failure needs it looked at.
class Стенд {
public:
    explicit Стенд(std::string имя_программы) : имя(std::move(имя_программы)) {
        std::string шаблон = (fs::temp_directory_path() / (имя + "_XXXXXX")).string();
        if (!mkdtemp(шаблон.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        путь = шаблон;
    }
    ~Стенд() {
        std::error_code е;
        if (!оставить) fs::remove_all(путь, е);
    }
    Стенд(const Стенд&) = delete;
    Стенд& operator=(const Стенд&) = delete;

    const fs::path& папка() const { return путь; }

    void записать(const std::string& файл, const std::string& текст) const {
        std::ofstream(путь / файл, std::ios::binary) << текст;
    }

    // The compiler names the program after the source file's stem, in the folder it runs in.
    fs::path программа_лирны(const std::string& код) const { return путь / fs::path(код).stem(); }

    // Runs in the folder; `*ошибка` says why, when the program did not exit with 0.
    процесс::Итог выполнить(std::vector<std::string> аргументы, std::optional<std::string>* ошибка) const {
        auto и = процесс::выполнить({.аргументы = std::move(аргументы),
                                     .папка = путь.string(),
                                     .окружение = окружение(),
                                     .вывод = процесс::Поток::Перехватить,
                                     .ошибки = процесс::Поток::Перехватить,
                                     .предел_времени = ПРЕДЕЛ});
        *ошибка = ошибка_запуска(и);
        return и ? std::move(*и) : процесс::Итог{};
    }

    // Seconds of one whole run by the wall clock, process start included.
    double время_запуска(const std::vector<std::string>& команда, std::optional<std::string>* ошибка) const {
        const auto начало = std::chrono::steady_clock::now();
        выполнить(команда, ошибка);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - начало).count();
    }

    [[noreturn]] void отказаться(const std::string& что) {
        оставить = true;
        std::fprintf(stderr, "%s: %s\nФайлы оставлены в %s\n", имя.c_str(), что.c_str(), путь.c_str());
        std::exit(1);
    }

    // Builds both programs and runs each once: they must print the same, and something, or nothing
    // is worth timing and the whole run ends.
    Пара собрать_пару(const std::string& код, const std::string& си, const std::string& двойник) {
        std::optional<std::string> ошибка;
        выполнить(команда_clang(си, двойник), &ошибка);
        if (ошибка) отказаться("clang не собрал двойник " + си + ": " + *ошибка);
        выполнить(команда_лирны(код), &ошибка);
        if (ошибка) отказаться("запустить -c не собрал " + код + ": " + *ошибка);
        Пара п{.лирна = программа_лирны(код), .си = путь / двойник, .вывод = {}};
        const auto вывод_си = выполнить({п.си.string()}, &ошибка);
        if (ошибка) отказаться("двойник " + двойник + " завершился с ошибкой: " + *ошибка);
        const auto вывод_лирны = выполнить({п.лирна.string()}, &ошибка);
        if (ошибка) отказаться("программа " + п.лирна.string() + " завершилась с ошибкой: " + *ошибка);
        const std::string& с = вывод_си.вывод;
        const std::string& л = вывод_лирны.вывод;
        if (с != л) {
            std::size_t i = 0;
            while (i < с.size() && i < л.size() && с[i] == л[i]) ++i;
            const auto строка = std::count(с.begin(), с.begin() + static_cast<std::ptrdiff_t>(i), '\n') + 1;
            отказаться(шаблон::заполнить_все("выводы программы на Лирне {} и её двойника на C {} расходятся на "
                                             "строке {}: Лирна «{}», C «{}»",
                                             код, си, строка, строка_вокруг(л, i), строка_вокруг(с, i)));
        }
        if (с.empty()) отказаться("программы " + код + " и " + си + " ничего не вывели");
        п.вывод = с;
        return п;
    }

    // Times every iteration as one run of the command (manual time); nothing when a run failed
    // and the benchmark was skipped.
    std::optional<Замер> измерить(benchmark::State& состояние, const std::vector<std::string>& команда,
                                  const std::string& что) const {
        double всего = 0, лучшее = 0;
        std::int64_t раз = 0;
        std::optional<std::string> ошибка;
        for (auto _ : состояние) {
            const double с = время_запуска(команда, &ошибка);
            if (ошибка) {
                состояние.SkipWithError((что + ": " + *ошибка).c_str());
                return std::nullopt;
            }
            состояние.SetIterationTime(с);
            всего += с;
            лучшее = раз++ == 0 ? с : std::min(лучшее, с);
        }
        if (раз == 0) return std::nullopt;
        return Замер{.среднее = всего / static_cast<double>(раз), .лучшее = лучшее, .раз = раз};
    }

    // A few untimed runs, for a ratio whose other side the filter left out.
    std::optional<Замер> замер_без_бенчмарка(const std::vector<std::string>& команда) const {
        constexpr int РАЗ = 3;
        double всего = 0, лучшее = 0;
        for (int i = 0; i < РАЗ; ++i) {
            std::optional<std::string> ошибка;
            const double с = время_запуска(команда, &ошибка);
            if (ошибка) return std::nullopt;
            всего += с;
            лучшее = i == 0 ? с : std::min(лучшее, с);
        }
        return Замер{.среднее = всего / РАЗ, .лучшее = лучшее, .раз = РАЗ};
    }

private:
    static constexpr std::chrono::minutes ПРЕДЕЛ{10};

    // The tools the compiler starts by name must be LLVM 19's; clang is looked up the same way.
    static std::vector<std::pair<std::string, std::string>> окружение() {
        std::string значение = LIRNA_LLVM_BINDIR;
        if (const char* путь = std::getenv("PATH")) значение.append(":").append(путь);
        return {{"PATH", значение}};
    }

    std::string имя;
    fs::path путь;
    bool оставить = false;
};

}  // namespace лирна::bench
