// `отладчик`: builds a Лирна program with debug information and drives gdb or lldb in Russian.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "общее/процесс.h"
#include "общее/юникод.h"
#include "отладчик/отладчик.h"

namespace {

namespace о = лирна::отладчик;
namespace процесс = лирна::процесс;
namespace юникод = лирна::юникод;

// Ends the process with stdout flushed and without destructors, so no detached reader meets a
// destroyed global.
[[noreturn]] void завершить(int код) {
    std::fflush(nullptr);
    _exit(код);
}

[[noreturn]] void ошибка(const std::string& сообщение) {
    std::fprintf(stderr, "Ошибка: %s\n", сообщение.c_str());
    завершить(1);
}

void напечатать(std::string_view текст) {
    std::fwrite(текст.data(), 1, текст.size(), stdout);
    std::fflush(stdout);
}

// The compiler beside this program wins over the one on PATH.
std::string компилятор() {
    std::error_code e;
    const auto свой = std::filesystem::read_symlink("/proc/self/exe", e);
    if (!e) {
        const auto рядом = свой.parent_path() / "запустить";
        if (std::filesystem::exists(std::filesystem::symlink_status(рядом, e))) return рядом.string();
    }
    return "запустить";
}

// The last component of the path, or the whole path when it has none.
std::string имя_для_показа(std::string_view путь) {
    std::string_view п = путь;
    while (п.size() > 1 && (п.ends_with('/') || п.ends_with("/."))) п.remove_suffix(п.ends_with('/') ? 1 : 2);
    const auto косая = п.rfind('/');
    const auto имя = косая == std::string_view::npos ? п : п.substr(косая + 1);
    return юникод::как_utf8(имя.empty() || имя == ".." || имя == "." ? путь : имя);
}

// One word for gdb's shell, which starts the program: quoted, so that it arrives unchanged.
std::string для_оболочки(const std::string& слово) {
    std::string итог = "'";
    for (char c : слово) итог += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return итог + "'";
}

bool есть_программа(const std::string& имя) {
    auto итог = процесс::выполнить({.аргументы = {имя, "--version"}, .вывод = процесс::Поток::Закрыть, .ошибки = процесс::Поток::Закрыть});
    return итог && !итог->сигнал && итог->код == 0;
}

// The path after the first "Готово: " line of the compiler's joined output.
std::optional<std::string> собранная_программа(const std::string& вывод) {
    std::string_view остаток = вывод;
    while (!остаток.empty()) {
        const auto конец = остаток.find('\n');
        std::string_view строка = остаток.substr(0, конец);
        остаток = конец == std::string_view::npos ? std::string_view() : остаток.substr(конец + 1);
        if (строка.ends_with('\r')) строка.remove_suffix(1);
        if (строка.starts_with("Готово: ")) return юникод::обрезать(строка.substr(std::string_view("Готово: ").size()));
    }
    return std::nullopt;
}

// The user's terminal by its own name. gdb starts the program in a session of its own, where
// "/dev/tty" names no terminal (ENXIO): the device must be named.
std::optional<std::string> терминал() {
    const int д = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (д < 0) return std::nullopt;
    ::close(д);
    for (int поток : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (const char* имя = ::isatty(поток) ? ::ttyname(поток) : nullptr) return std::string(имя);
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<std::string> аргументы(argv + 1, argv + argc);
    if (аргументы.empty() || аргументы[0] == "-h" || аргументы[0] == "--помощь") {
        напечатать("Использование: отладчик программа.код [аргументы программы]\n"
                   "После входа скажите «помощь», чтобы увидеть команды.\n");
        завершить(0);
    }
    const std::string& исходник = аргументы[0];
    struct stat сведения;
    if (::stat(исходник.c_str(), &сведения) != 0) ошибка("файл «" + исходник + "» не найден");

    auto сборка = процесс::выполнить({.аргументы = {компилятор(), исходник, "-g", "-c"},
                                      .ввод = std::string(),
                                      .вывод = процесс::Поток::Перехватить,
                                      .ошибки = процесс::Поток::Перехватить});
    if (!сборка) ошибка("не удалось запустить компилятор «запустить»: " + сборка.error());
    const std::string вывод = юникод::как_utf8(сборка->вывод) + юникод::как_utf8(сборка->ошибки);
    if (сборка->сигнал || сборка->код != 0) {
        std::fprintf(stderr, "%s\n", юникод::обрезать_справа(вывод).c_str());
        ошибка("программа не собралась, отлаживать пока нечего");
    }
    const auto программа = собранная_программа(вывод);
    if (!программа) ошибка("компилятор не сообщил, где лежит собранная программа");

    const char* выбор = std::getenv("ЛИРНА_ДВИЖОК");
    const bool без_gdb = выбор && std::string_view(выбор) == "lldb";
    std::string движок;
    for (const char* имя : {"gdb", "lldb", "lldb-18", "lldb-19"}) {
        if ((std::string_view(имя) != "gdb" || !без_gdb) && есть_программа(имя)) {
            движок = имя;
            break;
        }
    }
    if (движок.empty()) {
        ошибка("нужен gdb или lldb: поставьте один из них (на macOS lldb идёт вместе с Xcode Command Line Tools, на Linux — пакет gdb)");
    }
    const о::Движок вид = движок == "gdb" ? о::Движок::Gdb : о::Движок::Lldb;
    std::vector<std::string> команда{движок};
    if (вид == о::Движок::Lldb) {
        команда.insert(команда.end(), {"--no-lldbinit", "--", *программа});
    } else {
        команда.insert(команда.end(), {"-q", "-nx", "--args", *программа});
    }
    команда.insert(команда.end(), аргументы.begin() + 1, аргументы.end());
    auto ребёнок = процесс::начать({.аргументы = команда});
    if (!ребёнок) ошибка("не удалось запустить " + движок + ": " + ребёнок.error());

    // Shared with the readers for the whole run: never destroyed.
    auto& связь = *new о::Связь(вид, STDOUT_FILENO);
    try {
        for (int поток : {ребёнок->вывод, ребёнок->ошибки}) {
            связь.добавить_читателя();
            std::thread([&связь, поток] { связь.читать_поток(поток); }).detach();
        }
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "отладчик: не удалось запустить поток чтения: %s\n", e.what());
        завершить(1);
    }
    // The readers own these ends now.
    ребёнок->вывод = ребёнок->ошибки = -1;
    const int ввод = ребёнок->ввод;
    const pid_t pid = ребёнок->pid;
    // The engine's own end, even while a program it started still holds its pipes open.
    try {
        std::thread([&связь, pid] {
            int статус;
            while (::waitpid(pid, &статус, 0) < 0 && errno == EINTR) {
            }
            связь.движок_завершился();
        }).detach();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "отладчик: не удалось запустить поток ожидания: %s\n", e.what());
        завершить(1);
    }

    const std::vector<std::string> начальные =
        вид == о::Движок::Lldb
            ? std::vector<std::string>{"settings set auto-confirm true", "script lldb.debugger.SetAsync(False)", "settings set prompt \" \""}
            : std::vector<std::string>{"set prompt", "set confirm off", "set pagination off", "set width 0",
                                       "set debuginfod enabled off", "set host-charset UTF-8", "set charset UTF-8"};
    for (const auto& к : начальные) связь.отправить_команду(ввод, к);
    if (вид == о::Движок::Gdb) {
        if (const auto т = терминал()) {
            связь.отправить_команду(ввод, "set inferior-tty " + *т);
        } else {
            // Without a terminal the program would read gdb's input, our commands and markers
            // among them: it reads the null device instead, with the same arguments.
            std::string команда_аргументов = "set args";
            for (auto а = аргументы.begin() + 1; а != аргументы.end(); ++а) команда_аргументов += " " + для_оболочки(*а);
            связь.отправить_команду(ввод, команда_аргументов + " < /dev/null");
        }
    }
    связь.отправить_метку(ввод);
    связь.дождаться_ответа();

    const std::string имя = имя_для_показа(исходник);
    напечатать("Отладчик «Лирны»: " + имя + " (движок: " + движок + "). Скажите «помощь», чтобы увидеть команды.\n");
    for (std::string строка;;) {
        напечатать("(лирна) ");
        if (!std::getline(std::cin, строка) || !юникод::правильный_utf8(строка)) break;
        const auto действие = о::действие(строка, вид, имя);
        if (std::holds_alternative<о::Выход>(действие)) break;
        if (std::holds_alternative<о::Помощь>(действие)) {
            напечатать(std::string(о::ТЕКСТ_ПОМОЩИ) + "\n");
        } else if (std::holds_alternative<о::Непонятно>(действие)) {
            напечатать("Не понимаю «" + юникод::обрезать(строка) + "». Скажите «помощь».\n");
        } else {
            for (const auto& к : std::get<о::Команды>(действие).строки) {
                связь.отправить_команду(ввод, к);
                связь.отправить_метку(ввод);
                if (!связь.дождаться_ответа()) {
                    напечатать("Отладчик завершился.\n");
                    ::close(ввод);
                    завершить(0);
                }
            }
        }
    }
    // The exit sequence: the engine's last answers are read but not shown.
    связь.замолчать();
    связь.отправить_команду(ввод, вид == о::Движок::Gdb ? "kill" : "process kill");
    связь.отправить_команду(ввод, "quit");
    ::close(ввод);
    // An engine still busy with the program may never read "quit".
    if (!связь.дождаться_движка(std::chrono::seconds(5))) {
        ::kill(pid, SIGKILL);
        связь.дождаться_движка(std::chrono::seconds(5));
    }
    завершить(0);
}
