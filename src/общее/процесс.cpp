/*
 * Starts programs with fork and execve, either running them to the end while collecting their
 * output or handing the caller a live child with its pipes. Both ways go through породить, which
 * prepares arguments, environment and program path before the fork and reports a failed start
 * through an extra pipe. Pipe ends belong to Труба objects, so an early return closes them, and an
 * end that is passed on is first swapped out. The child is reaped by ждать, or by породить itself
 * when the start failed.
 */
#include "общее/процесс.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace лирна::процесс {

namespace {

// Both ends of one pipe, where -1 marks an end that was never opened, is already closed or has
// been given away. The destructor closes what is left.
struct Труба {
    int чтение = -1, запись = -1;
    bool открыть() {
        int п[2];
        // Close-on-exec keeps these descriptors out of the started program; the copies dup2 makes
        // on 0, 1 and 2 do not carry the flag and stay open there.
        if (pipe2(п, O_CLOEXEC) != 0) return false;
        чтение = п[0];
        запись = п[1];
        return true;
    }
    // Takes the descriptor by reference and resets it, so closing twice does nothing the second
    // time and the polling loop sees the end as gone.
    static void закрыть(int& д) {
        if (д >= 0) ::close(д);
        д = -1;
    }
    ~Труба() {
        закрыть(чтение);
        закрыть(запись);
    }
};

}  // namespace

std::expected<std::string, std::string> найти_программу(const std::string& программа, const char* путь) {
    if (программа.find('/') != std::string::npos) return программа;
    std::string_view папки = путь ? путь : "/usr/local/bin:/usr/bin:/bin";
    // Becomes EACCES once some folder holds the name but not as a runnable regular file. The
    // search still goes on, and the caller learns "permission denied" instead of "no such file"
    // only if no later folder has a usable one.
    int отказ = ENOENT;
    while (true) {
        const auto конец = папки.find(':');
        const std::string_view папка = папки.substr(0, конец);
        // An empty entry would mean the current folder, where anyone may have put a program.
        if (!папка.empty()) {
            std::error_code код;
            // The child may change its folder before execve, so a relative PATH entry has to be
            // fixed against the caller's folder now.
            const std::filesystem::path кандидат = std::filesystem::absolute(std::filesystem::path(папка) / программа, код);
            if (!код && std::filesystem::is_regular_file(кандидат, код) && access(кандидат.c_str(), X_OK) == 0) return кандидат.string();
            if (!код && std::filesystem::exists(кандидат, код)) отказ = EACCES;
        }
        if (конец == std::string_view::npos) break;
        папки.remove_prefix(конец + 1);
    }
    return std::unexpected(std::string(std::strerror(отказ)));
}

namespace {

// Forks and execs with the given pipes as standard streams (an absent end is inherited) and
// closes the child's ends here; the error is why the program could not start.
std::expected<pid_t, std::string> породить(const Запуск& запуск, Труба& ввод, Труба& вывод, Труба& ошибки) {
    std::vector<char*> argv;
    // These pointers borrow the strings of запуск, which therefore has to stay unchanged until the
    // fork.
    for (const auto& а : запуск.аргументы) argv.push_back(const_cast<char*>(а.c_str()));
    argv.push_back(nullptr);
    // The child's environment is made here: after fork only async-signal-safe calls are allowed.
    std::vector<std::string> пары;
    for (char** e = environ; *e; ++e) {
        std::string_view з(*e);
        bool заменена = false;
        for (const auto& [имя, значение] : запуск.окружение) {
            // The '=' test compares whole names: replacing PATH drops "PATH=/bin" but keeps
            // "PATH_X=1".
            заменена = заменена || (з.size() > имя.size() && з.starts_with(имя) && з[имя.size()] == '=');
        }
        if (!заменена) пары.emplace_back(з);
    }
    // A name set twice takes its last value, as the program lookup below does.
    for (std::size_t i = 0; i < запуск.окружение.size(); ++i) {
        const auto& [имя, значение] = запуск.окружение[i];
        bool позже = false;
        for (std::size_t j = i + 1; j < запуск.окружение.size(); ++j) позже = позже || запуск.окружение[j].first == имя;
        if (!позже) пары.push_back(имя + "=" + значение);
    }
    std::vector<char*> envp;
    // Pointers are taken only once the list is complete, since a growing vector moves its strings
    // and would leave earlier pointers dangling.
    for (auto& п : пары) envp.push_back(п.data());
    envp.push_back(nullptr);
    // A bare program name is looked up on the child's PATH, the one it will run with.
    const char* путь = std::getenv("PATH");
    for (const auto& [имя, значение] : запуск.окружение) {
        if (имя == "PATH") путь = значение.c_str();
    }
    auto найдена = найти_программу(запуск.аргументы.front(), путь);
    if (!найдена) return std::unexpected(найдена.error());
    const std::string программа = std::move(*найдена);

    // An ignored SIGCHLD, inherited from whoever started us, would reap the child before it is
    // waited for and make every end look like a success.
    struct sigaction прежнее{};
    if (sigaction(SIGCHLD, nullptr, &прежнее) == 0 && прежнее.sa_handler == SIG_IGN) signal(SIGCHLD, SIG_DFL);
    // Carries errno back from the child. A successful execve closes the write end without a byte
    // written, so the parent reads end of file; a failed chdir or execve sends one int.
    Труба сбой;
    if (!сбой.открыть()) return std::unexpected(std::string(std::strerror(errno)));
    pid_t pid = fork();
    if (pid < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        auto направить = [](int откуда, int куда) {
            if (откуда >= 0) dup2(откуда, куда);
        };
        if (запуск.без_терминала) setsid();
        // Our ignored SIGPIPE would survive exec and change how the child meets a closed pipe.
        signal(SIGPIPE, SIG_DFL);
        направить(ввод.чтение, 0);
        if (запуск.ввод && запуск.ввод->empty()) {
            const int пусто = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (пусто >= 0) dup2(пусто, 0);
        }
        направить(вывод.запись, 1);
        направить(ошибки.запись, 2);
        if (запуск.вывод == Поток::Закрыть || запуск.ошибки == Поток::Закрыть) {
            int пусто = open("/dev/null", O_WRONLY | O_CLOEXEC);
            if (запуск.вывод == Поток::Закрыть) dup2(пусто, 1);
            if (запуск.ошибки == Поток::Закрыть) dup2(пусто, 2);
        }
        if (запуск.папка && chdir(запуск.папка->c_str()) != 0) {
            int e = errno;
            (void)!write(сбой.запись, &e, sizeof e);
            // _exit skips the exit handlers and the stdio buffers copied from the parent, which
            // would otherwise run or be flushed twice.
            _exit(127);
        }
        execve(программа.c_str(), argv.data(), envp.data());
        int e = errno;
        (void)!write(сбой.запись, &e, sizeof e);
        _exit(127);
    }

    // The parent has to drop its own write ends: with сбой.запись open the read below would never
    // meet end of file, and with the output ends open neither would the loop that drains them.
    Труба::закрыть(сбой.запись);
    Труба::закрыть(ввод.чтение);
    Труба::закрыть(вывод.запись);
    Труба::закрыть(ошибки.запись);

    int ошибка_запуска = 0;
    // Blocks until execve has succeeded or failed. A full int means the program never ran, and the
    // child is reaped here because the caller gets no pid to wait for.
    if (read(сбой.чтение, &ошибка_запуска, sizeof ошибка_запуска) == sizeof ошибка_запуска) {
        int статус;
        waitpid(pid, &статус, 0);
        return std::unexpected(std::string(std::strerror(ошибка_запуска)));
    }
    return pid;

}

// Blocks until the child ends and translates its status. A child killed by a signal leaves код at
// 0, so success means код is 0 and сигнал is empty.
Итог ждать(pid_t pid) {
    Итог итог;
    int статус = 0;
    int ответ;
    while ((ответ = waitpid(pid, &статус, 0)) < 0 && errno == EINTR) {
    }
    // A child whose end could not be learnt never counts as a success.
    if (ответ < 0) {
        итог.код = -1;
        return итог;
    }
    if (WIFEXITED(статус)) итог.код = WEXITSTATUS(статус);
    if (WIFSIGNALED(статус)) итог.сигнал = WTERMSIG(статус);
    return итог;
}

}  // namespace

std::expected<Итог, std::string> выполнить(const Запуск& запуск) {
    // породить takes the first argument as the program name, so an empty list must stop here.
    if (запуск.аргументы.empty()) return std::unexpected(std::string("пустая команда"));
    Труба ввод, вывод, ошибки;
    // An empty input is the null device: nothing to feed, and the child sees no pipe.
    if ((запуск.ввод && !запуск.ввод->empty() && !ввод.открыть()) || (запуск.вывод == Поток::Перехватить && !вывод.открыть()) ||
        (запуск.ошибки == Поток::Перехватить && !ошибки.открыть())) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    auto порождён = породить(запуск, ввод, вывод, ошибки);
    if (!порождён) return std::unexpected(порождён.error());
    const pid_t pid = *порождён;

    Итог итог;
    std::string_view осталось_ввода = запуск.ввод ? std::string_view(*запуск.ввод) : std::string_view{};
    if (запуск.ввод && осталось_ввода.empty()) Труба::закрыть(ввод.запись);
    // A blocking write of more text than the pipe has room for would stall the loop, while the
    // child might itself be stuck on an output nobody drains.
    if (ввод.запись >= 0) fcntl(ввод.запись, F_SETFL, O_NONBLOCK);
    auto срок = запуск.предел_времени ? std::optional(std::chrono::steady_clock::now() + *запуск.предел_времени)
                                       : std::nullopt;
    // Feed standard input and drain both outputs together, so neither side can block the other.
    while (ввод.запись >= 0 || вывод.чтение >= 0 || ошибки.чтение >= 0) {
        // The list is rebuilt on each pass from the ends still open, so a position in it has no
        // fixed meaning and events are matched by descriptor.
        pollfd п[3];
        int n = 0;
        if (ввод.запись >= 0) п[n++] = {ввод.запись, POLLOUT, 0};
        if (вывод.чтение >= 0) п[n++] = {вывод.чтение, POLLIN, 0};
        if (ошибки.чтение >= 0) п[n++] = {ошибки.чтение, POLLIN, 0};
        int ожидание = -1;
        if (срок) {
            // The cast drops fractions: with 0.4 ms left the count is 0 and the deadline is taken
            // as reached.
            auto мс = std::chrono::duration_cast<std::chrono::milliseconds>(*срок - std::chrono::steady_clock::now());
            if (мс.count() <= 0) {
                итог.время_истекло = true;
                kill(pid, SIGKILL);
                // What was read so far stays in итог, and the killed child is reaped after the
                // loop.
                break;
            }
            ожидание = static_cast<int>(мс.count());
        }
        int готово = poll(п, static_cast<nfds_t>(n), ожидание);
        if (готово < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; ++i) {
            if (п[i].revents == 0) continue;
            if (п[i].fd == ввод.запись) {
                ssize_t w = write(ввод.запись, осталось_ввода.data(), осталось_ввода.size());
                // A write may take only part of the text; the rest waits for the next pass.
                if (w > 0) осталось_ввода.remove_prefix(static_cast<std::size_t>(w));
                // A child that has closed its input makes the write fail with EPIPE. That is no
                // failure of the run: the remaining text is dropped, the pipe is closed and the
                // output is still collected.
                if (w < 0 && errno != EAGAIN) осталось_ввода = {};
                if (осталось_ввода.empty()) Труба::закрыть(ввод.запись);
                continue;
            }
            char буфер[65536];
            ssize_t r = read(п[i].fd, буфер, sizeof буфер);
            if (r > 0) {
                (п[i].fd == вывод.чтение ? итог.вывод : итог.ошибки).append(буфер, static_cast<std::size_t>(r));
                // Only standard output counts. The test follows the append, so the result may pass
                // the limit by up to one read: with a limit of 100000, two full reads leave 131072
                // bytes.
                if (запуск.предел_вывода && итог.вывод.size() > *запуск.предел_вывода) {
                    итог.вывод_превышен = true;
                    kill(pid, SIGKILL);
                    // The break below leaves only the inner loop; with all three ends closed the
                    // outer one stops too.
                    Труба::закрыть(вывод.чтение);
                    Труба::закрыть(ошибки.чтение);
                    Труба::закрыть(ввод.запись);
                    break;
                }
            } else if (r == 0 || errno != EINTR) {
                // End of file or a real error retires this end, while an interrupted read leaves
                // it open for the next pass.
                if (п[i].fd == вывод.чтение) Труба::закрыть(вывод.чтение);
                else Труба::закрыть(ошибки.чтение);
            }
        }
    }
    const Итог конец = ждать(pid);
    // Only the exit fields are copied, because the output and the limit flags are already in итог.
    итог.код = конец.код;
    итог.сигнал = конец.сигнал;
    return итог;
}

std::expected<Ребёнок, std::string> начать(const Запуск& запуск) {
    if (запуск.аргументы.empty()) return std::unexpected(std::string("пустая команда"));
    Труба ввод, вывод, ошибки;
    if (!ввод.открыть() || !вывод.открыть() || !ошибки.открыть()) return std::unexpected(std::string(std::strerror(errno)));
    auto порождён = породить(запуск, ввод, вывод, ошибки);
    if (!порождён) return std::unexpected(порождён.error());
    Ребёнок р;
    р.pid = *порождён;
    // Each swap leaves -1 in the local pipe, so its destructor does not close the end the caller
    // now owns.
    std::swap(р.ввод, ввод.запись);
    std::swap(р.вывод, вывод.чтение);
    std::swap(р.ошибки, ошибки.чтение);
    return р;
}

// Closing first gives the child an end of input and keeps it from blocking on a full output pipe;
// unread output is lost. The pid is not reset, so this is for one call per child.
Итог дождаться(Ребёнок& ребёнок) {
    for (int* д : {&ребёнок.ввод, &ребёнок.вывод, &ребёнок.ошибки}) Труба::закрыть(*д);
    return ждать(ребёнок.pid);
}

}  // namespace лирна::процесс
