// The language server's answer time: a 10,000-line document, one character changed per
// iteration, from the didChange written to its publishDiagnostics read, with the server pinned to
// one core. The in-process front end on the same texts gives the ratio: what the protocol, the
// threads and the copies add.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "общее/процесс.h"
#include "общее/файлы.h"
#include "программа.h"
#include "сервер/диагностики.h"
#include "сервер/протокол.h"

namespace {

using Часы = std::chrono::steady_clock;
using лирна::сервер::Исходящее;

[[noreturn]] void отказ(const std::string& что) { throw std::runtime_error(что); }

// Owns one server process and talks to it over its pipes, from the launch in the constructor to
// the wait for its end in the destructor.
class Клиент {
public:
    Клиент() {
        // With the signal ignored, writing to a server that has died returns an error, which
        // послать turns into an exception, instead of killing the benchmark.
        std::signal(SIGPIPE, SIG_IGN);
        auto р = лирна::процесс::начать({.аргументы = {"taskset", "-c", "0", LIRNA_LSP}});
        if (!р) отказ("лирна_lsp не запущен: " + р.error());
        ребёнок = *р;
    }
    ~Клиент() {
        послать({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "shutdown"}});
        // The protocol wants the shutdown request answered before the exit notification goes out.
        ждать([](const nlohmann::json& j) { return j.contains("id"); });
        послать({{"jsonrpc", "2.0"}, {"method", "exit"}});
        лирна::процесс::дождаться(ребёнок);
    }
    void послать(const Исходящее& сообщение) {
        if (!лирна::файлы::записать_всё(ребёнок.ввод, лирна::сервер::кадр(лирна::сервер::в_текст(сообщение)))) {
            отказ("сервер не принимает ввод");
        }
    }
    // Reads messages until one passes the test.
    nlohmann::json ждать(bool (*нужное)(const nlohmann::json&)) {
        for (;;) {
            // One read can bring several messages, so those left from earlier reads are tested
            // first. A message that fails the test is dropped; those behind a match stay queued
            // for the next call.
            while (!тела.empty()) {
                auto j = nlohmann::json::parse(тела.front());
                тела.erase(тела.begin());
                if (нужное(j)) return j;
            }
            char буфер[65536];
            // Blocks until the server writes; 0 means it closed the pipe.
            const ssize_t n = ::read(ребёнок.вывод, буфер, sizeof буфер);
            if (n <= 0) отказ("сервер закрыл вывод");
            if (!разбор.добавить(std::string_view(буфер, static_cast<std::size_t>(n)), тела)) отказ("неверный кадр");
        }
    }

private:
    лирна::процесс::Ребёнок ребёнок;
    лирна::сервер::РазборКадров разбор;
    std::vector<std::string> тела;
};

// Responses carry no method, hence the empty default.
bool публикация(const nlohmann::json& j) { return j.value("method", "") == "textDocument/publishDiagnostics"; }

// Takes a copy, so sorting leaves the caller's samples in order. For an even count it picks the
// upper middle: index 20 of 40.
double медиана(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_ИзменениеДокумента(benchmark::State& state) {
    std::string текст = лирна::bench::программа(10000);
    const std::size_t место = текст.find("3.14");  // a digit whose change keeps the program valid
    const char* адрес = "file:///%D0%B1%D0%B5%D0%BD%D1%87/%D0%B4%D0%BE%D0%BA.%D0%BA%D0%BE%D0%B4";
    Клиент клиент;
    клиент.послать({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"processId", nullptr}, {"rootUri", nullptr}, {"capabilities", Исходящее::object()}}}});
    клиент.ждать([](const nlohmann::json& j) { return j.contains("id"); });
    клиент.послать({{"jsonrpc", "2.0"}, {"method", "initialized"}, {"params", Исходящее::object()}});
    клиент.послать({{"jsonrpc", "2.0"}, {"method", "textDocument/didOpen"},
                    {"params", {{"textDocument", {{"uri", адрес}, {"languageId", "lirna"}, {"version", 1}, {"text", текст}}}}}});
    // Also consumes the publication for the opened text, which the first timed wait would
    // otherwise take for its own answer.
    if (!клиент.ждать(публикация)["params"]["diagnostics"].empty()) отказ("документ с ошибкой");

    std::vector<double> сервер, фронтенд;
    int версия = 1;
    for (auto _ : state) {
        // Swaps 3.14 and 2.14, so each text differs from the one before while its length and место
        // stay valid.
        текст[место] = текст[место] == '3' ? '2' : '3';
        const auto начало = Часы::now();
        // A change without a range replaces the whole document, so the time includes building,
        // sending and parsing the full text.
        клиент.послать({{"jsonrpc", "2.0"}, {"method", "textDocument/didChange"},
                        {"params", {{"textDocument", {{"uri", адрес}, {"version", ++версия}}}, {"contentChanges", {{{"text", текст}}}}}}});
        const auto ответ = клиент.ждать(публикация);
        const double мс = std::chrono::duration<double, std::milli>(Часы::now() - начало).count();
        state.SetIterationTime(мс / 1000);
        сервер.push_back(мс);
        if (!ответ["params"]["diagnostics"].empty()) отказ("изменение дало ошибку");
    }
    // Outside the benchmark loop, so not part of its time. After 40 swaps the digit is 3 again,
    // and this loop repeats the same sequence of texts.
    for (std::size_t i = 0; i < сервер.size(); ++i) {
        текст[место] = текст[место] == '3' ? '2' : '3';
        const auto начало = Часы::now();
        benchmark::DoNotOptimize(лирна::сервер::получить_диагностики(текст));
        фронтенд.push_back(std::chrono::duration<double, std::milli>(Часы::now() - начало).count());
    }
    state.counters["медиана_сервера_мс"] = медиана(сервер);
    state.counters["медиана_фронтенда_мс"] = медиана(фронтенд);
    state.counters["отношение"] = медиана(сервер) / медиана(фронтенд);
}
// The fixed count keeps the sample vectors at 40 entries each.
BENCHMARK(BM_ИзменениеДокумента)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
