// Starting outside programs: an argument vector, never a shell.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace лирна::процесс {

enum class Поток { Наследовать, Перехватить, Закрыть };

struct Запуск {
    std::vector<std::string> аргументы;  // the program (looked up on PATH when it has no '/') and its arguments
    std::optional<std::string> папка;    // working folder of the child
    std::vector<std::pair<std::string, std::string>> окружение;  // set (or replace) in the child's environment
    std::optional<std::string> ввод;     // text on standard input (empty: the null device); absent: inherited
    Поток вывод = Поток::Наследовать;
    Поток ошибки = Поток::Наследовать;
    std::optional<std::chrono::milliseconds> предел_времени;  // the child is killed after it
    // A session of its own: the child has no controlling terminal, so nothing it starts (ssh asking
    // for a passphrase) can wait on the user's.
    bool без_терминала = false;
    // Captured standard output beyond this many bytes kills the child and sets `вывод_превышен`.
    std::optional<std::size_t> предел_вывода;
};

struct Итог {
    int код = 0;                  // exit code when it exited
    std::optional<int> сигнал;    // the signal that ended it
    bool время_истекло = false;
    bool вывод_превышен = false;
    std::string вывод;
    std::string ошибки;
};

// The file a start of `программа` runs: a name with a '/' as it is; a bare name through the
// non-empty entries of `путь` (a PATH value; none: the system's default), made absolute, never
// the current folder. The error is the system's text.
std::expected<std::string, std::string> найти_программу(const std::string& программа, const char* путь);

// Runs the program to its end. Callers ignore SIGPIPE, so that a child that stops reading
// its input cannot end the caller. The error is the reason it could not be started.
std::expected<Итог, std::string> выполнить(const Запуск& запуск);

// A child left running with pipes to its three standard streams: our ends, close-on-exec, so
// closing `ввод` really ends its input. `вывод`, `ошибки` and `ввод` of the start are not used.
struct Ребёнок {
    int pid = -1;
    int ввод = -1, вывод = -1, ошибки = -1;
};
std::expected<Ребёнок, std::string> начать(const Запуск& запуск);
// Closes what is still open of the pipes and waits for the child's end.
Итог дождаться(Ребёнок& ребёнок);

}  // namespace лирна::процесс
