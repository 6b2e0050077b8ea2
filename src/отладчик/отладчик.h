// The debugger front end's pure parts: the Russian command vocabulary turned into gdb or lldb
// commands, and one line of engine output turned into what the user sees.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace лирна::отладчик {

enum class Движок { Gdb, Lldb };

// Engine command lines, sent in order; empty for a line without words.
struct Команды {
    std::vector<std::string> строки;
    bool operator==(const Команды&) const = default;
};
struct Выход {
    bool operator==(const Выход&) const = default;
};
struct Помощь {
    bool operator==(const Помощь&) const = default;
};
struct Непонятно {
    bool operator==(const Непонятно&) const = default;
};
using Действие = std::variant<Команды, Выход, Помощь, Непонятно>;

// A typed line: its lower-cased words, and the words after the command word without the filler
// words. `исходные` are the same words with the letters as typed.
struct Разобранное {
    std::vector<std::string> слова, аргументы, исходные_аргументы;
};
Разобранное разобрать(std::string_view строка);

// Not empty and only the ASCII digits.
bool число(std::string_view текст);

// lldb's launch command: the program on the terminal when /dev/tty opens, else without stdio.
std::string запуск_лддб();

// The action of one typed line for the engine kind; `имя_программы` names the source file in
// line breakpoints.
Действие действие(std::string_view строка, Движок движок, std::string_view имя_программы);

// The 21 lines of help, without a line feed after the last.
extern const std::string_view ТЕКСТ_ПОМОЩИ;

// One cleaned line of engine output: nothing (not shown), or the text to show (maybe empty).
std::optional<std::string> перевести(std::string_view строка);

// The engine's end-of-answer marker and what the front end shares with its two reader threads.
inline constexpr std::string_view МЕТКА = "ЛИРНА_КОНЕЦ_ОТВЕТА";

class Связь {
public:
    Связь(Движок движок, int вывод) : движок(движок), вывод(вывод) {}

    // Appends the command to the echo list, then writes it and a line feed; a failed write is
    // noticed later, through the readers' end.
    void отправить_команду(int ввод, std::string_view команда);
    // The command that makes the engine print the marker on a line of its own.
    void отправить_метку(int ввод);
    // One end of an answer: true when a marker came, false once both readers have ended.
    bool дождаться_ответа();
    // The engine process has ended: a wait need not last until every program it started has
    // closed the engine's pipes.
    void движок_завершился();
    // Whether the engine ended within `срок`.
    bool дождаться_движка(std::chrono::milliseconds срок);
    // From now on the readers print nothing.
    void замолчать() { тихо.store(true, std::memory_order_relaxed); }

    // A reader's whole life on one engine stream, which it closes at its end. Each reader is
    // counted as a sender before its thread starts.
    void добавить_читателя();
    void читать_поток(int поток);

private:
    // `метка` and `эхо_команды`: the marker word and "echo " were in the line, also past the part kept.
    void показать(const std::string& сырая, bool метка, bool эхо_команды);
    bool эхо(const std::string& строка);

    const Движок движок;
    const int вывод;  // where translated lines go, each in one write
    std::mutex м_эхо;
    std::vector<std::string> записи_эхо;  // every command sent; compared, never removed
    std::atomic<bool> тихо{false};
    // The end-of-answer channel: unbounded, its senders counted.
    std::mutex м_концы;
    std::condition_variable у_концы;
    std::size_t концов = 0, читателей = 0;
    bool движка_нет = false;
};

}  // namespace лирна::отладчик
