// Runs one end-to-end case: a .код program with its expectations in trailing comment lines.
//
//   // аргументы: --только-собрать {файл}   (optional; default: the file alone)
//   // ввод: …                               (one line of standard input each)
//   // окружение: ИМЯ=значение               (set for the compiler; the value may be empty; "{папка}" is the
//                                           case's copied folder, "{путь}" the compiler's search path)
//   // ожидается вывод: …                    (one line of standard output each)
//   // ожидается ошибка: …                   (one line of standard error each)
//   // код выхода: N
//   // пиковая память не больше: N МБ       (with the memory check: the program's peak resident size, run natively)
//   // предел памяти: N КБ                  (build with --только-собрать, run the program natively with its address
//                                           space limited to N kilobytes; the expectations are the program's)
//   // проверка памяти                      (build with --только-собрать, run the program under valgrind:
//                                           no error, nothing definitely lost; the expectations are the program's)
//   // проверка ll                          (after the compiler's run, FileCheck-19 checks the written .ll
//                                           against the case's own CHECK lines)
//   // проверка объекта: ПРЕФИКС программа … (after the compiler's run, the program, the object file
//                                           appended, prints what FileCheck-19 checks against the
//                                           case's ПРЕФИКС lines)
//   // подготовка: программа …             (run in the case's folder before the compiler)
//   // запуск: программа … {программа}      (after the compiler's run, the built program started through
//                                           this launcher; the expectations are the program's; several
//                                           lines run in order, each but the last must end with 0, and
//                                           the expectations are the last one's)
//   // проверка гонок                       (with the memory check: then also under helgrind, which must find
//                                           no data race and no misuse of the POSIX thread calls; also
//                                           for a program that is to end with another code than 0)
//   // повторов: N                          (build with --только-собрать, run the program natively N times:
//                                           every run must print and end the same; the expectations are the last run's)
//   // нагрузка: N                          (with the repeats: N busy processes share the machine meanwhile)
//
// The compiler is started by its bare name with its folder first on PATH, as a user would start it,
// and the path of the case's copied folder reads "{папка}" in what it prints.
// The compiler runs in a fresh copy of the case's folder, with the file's bare name, so messages
// quote a short path and built files never land in the source tree. With --обновить the
// expectations are rewritten from the actual run, so a change of behaviour shows up as a diff.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "общее/процесс.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

namespace fs = std::filesystem;

namespace {

// The peak resident size of one run of the program, in kilobytes (its output is dropped); none
// when it could not run or did not exit with 0.
std::optional<long> пиковая_память(const fs::path& папка, const std::string& программа) {
    const pid_t ребёнок = fork();
    if (ребёнок < 0) return std::nullopt;
    if (ребёнок == 0) {
        if (chdir(папка.c_str()) != 0) _exit(127);
        const int пусто = open("/dev/null", O_RDWR);
        if (пусто >= 0) {
            dup2(пусто, 0);
            dup2(пусто, 1);
        }
        const std::string путь = "./" + программа;
        execl(путь.c_str(), путь.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int состояние = 0;
    rusage использование{};
    if (wait4(ребёнок, &состояние, 0, &использование) != ребёнок) return std::nullopt;
    if (!WIFEXITED(состояние) || WEXITSTATUS(состояние) != 0) return std::nullopt;
    return использование.ru_maxrss;
}

// A copy of the .ll beside it, "<имя>.utf8", whose \XX escapes of bytes from 0x80 up are the bytes.
bool раскрыть_байты_ll(const fs::path& ll) {
    std::ifstream вход(ll, std::ios::binary);
    if (!вход) return false;
    std::string текст((std::istreambuf_iterator<char>(вход)), std::istreambuf_iterator<char>());
    auto цифра = [](char с) -> int {
        if (с >= '0' && с <= '9') return с - '0';
        if (с >= 'A' && с <= 'F') return с - 'A' + 10;
        return -1;
    };
    std::string итог;
    итог.reserve(текст.size());
    for (std::size_t i = 0; i < текст.size(); ++i) {
        if (текст[i] == '\\' && i + 2 < текст.size() && цифра(текст[i + 1]) >= 8 && цифра(текст[i + 2]) >= 0) {
            итог += static_cast<char>(цифра(текст[i + 1]) * 16 + цифра(текст[i + 2]));
            i += 2;
        } else {
            итог += текст[i];
        }
    }
    std::ofstream выход(fs::path(ll.string() + ".utf8"), std::ios::binary);
    выход << итог;
    return static_cast<bool>(выход);
}

// One run of the program with its address space limited: what it printed and how it ended.
std::optional<std::pair<std::string, int>> запустить_с_пределом(const fs::path& папка, const std::string& программа,
                                                                long предел_кб) {
    int труба[2];
    if (pipe(труба) != 0) return std::nullopt;
    const pid_t ребёнок = fork();
    if (ребёнок < 0) return std::nullopt;
    if (ребёнок == 0) {
        close(труба[0]);
        dup2(труба[1], 1);
        rlimit предел{static_cast<rlim_t>(предел_кб) * 1024, static_cast<rlim_t>(предел_кб) * 1024};
        if (chdir(папка.c_str()) != 0 || setrlimit(RLIMIT_AS, &предел) != 0) _exit(127);
        const std::string путь = "./" + программа;
        execl(путь.c_str(), путь.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(труба[1]);
    std::string вывод;
    char буфер[4096];
    for (ssize_t n; (n = read(труба[0], буфер, sizeof буфер)) > 0;) вывод.append(буфер, static_cast<std::size_t>(n));
    close(труба[0]);
    int состояние = 0;
    if (waitpid(ребёнок, &состояние, 0) != ребёнок) return std::nullopt;
    const int код = WIFEXITED(состояние) ? WEXITSTATUS(состояние) : 128 + WTERMSIG(состояние);
    return std::pair{вывод, код};
}

// Processes that only spin, started for the repeated runs and killed when they are done.
class Нагрузка {
public:
    explicit Нагрузка(long сколько) {
        for (long i = 0; i < сколько; ++i) {
            const pid_t ребёнок = fork();
            if (ребёнок == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                volatile unsigned long шаг = 0;
                for (;;) шаг = шаг + 1;
            }
            if (ребёнок > 0) дети.push_back(ребёнок);
        }
    }
    Нагрузка(const Нагрузка&) = delete;
    Нагрузка& operator=(const Нагрузка&) = delete;
    ~Нагрузка() {
        for (const pid_t ребёнок : дети) kill(ребёнок, SIGKILL);
        for (const pid_t ребёнок : дети) waitpid(ребёнок, nullptr, 0);
    }

private:
    std::vector<pid_t> дети;
};

constexpr std::string_view АРГУМЕНТЫ = "// аргументы:";
constexpr std::string_view ВВОД = "// ввод:";
constexpr std::string_view ОКРУЖЕНИЕ = "// окружение:";
constexpr std::string_view ВЫВОД = "// ожидается вывод:";
constexpr std::string_view ОШИБКА = "// ожидается ошибка:";
constexpr std::string_view КОД = "// код выхода:";
constexpr std::string_view ПАМЯТЬ = "// проверка памяти";
constexpr std::string_view ГОНКИ = "// проверка гонок";
constexpr std::string_view ЛЛ = "// проверка ll";
constexpr std::string_view ОБЪЕКТ = "// проверка объекта:";
constexpr std::string_view ПОДГОТОВКА = "// подготовка:";
constexpr std::string_view ЗАПУСК = "// запуск:";
constexpr std::string_view ПИК = "// пиковая память не больше:";
constexpr std::string_view ПРЕДЕЛ = "// предел памяти:";
constexpr std::string_view ПОВТОРОВ = "// повторов:";
constexpr std::string_view НАГРУЗКА = "// нагрузка:";

struct Ожидания {
    std::vector<std::string> аргументы;
    std::string ввод;
    std::vector<std::pair<std::string, std::string>> окружение;
    std::vector<std::string> вывод, ошибки;
    int код = 0;
    bool память = false;
    bool гонки = false;
    bool лл = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> объекты;  // check prefix, tool
    std::vector<std::string> подготовка;
    std::vector<std::vector<std::string>> запуски;
    std::optional<long> пик_мб;
    std::optional<long> предел_кб;
    std::optional<long> повторов;
    long нагрузка = 0;
    std::vector<std::string> программа;  // the lines that are not expectations
};

std::string после(std::string_view строка, std::string_view префикс) {
    auto s = строка.substr(префикс.size());
    if (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

std::vector<std::string> строки(const std::string& текст) {
    std::vector<std::string> итог;
    std::string строка;
    std::istringstream п(текст);
    while (std::getline(п, строка)) итог.push_back(строка);
    return итог;
}

std::vector<std::string> слова(const std::string& текст) {
    std::istringstream п(текст);
    std::vector<std::string> итог;
    for (std::string а; п >> а;) итог.push_back(а);
    return итог;
}

Ожидания прочитать(const std::string& текст) {
    Ожидания о;
    for (const auto& с : строки(текст)) {
        std::string_view v(с);
        if (v.starts_with(АРГУМЕНТЫ)) {
            о.аргументы = слова(после(v, АРГУМЕНТЫ));
        } else if (v.starts_with(ОБЪЕКТ) || v.starts_with(ПОДГОТОВКА) || v.starts_with(ЗАПУСК)) {
            // Kept where they stand when the expectations are rewritten.
            о.программа.push_back(с);
            if (v.starts_with(ПОДГОТОВКА)) {
                о.подготовка = слова(после(v, ПОДГОТОВКА));
            } else if (v.starts_with(ЗАПУСК)) {
                о.запуски.push_back(слова(после(v, ЗАПУСК)));
            } else {
                auto с_ = слова(после(v, ОБЪЕКТ));
                // A line without its tool is kept as an empty one: the case then fails, never passes unread.
                if (с_.empty()) с_.push_back("OBJ");
                о.объекты.emplace_back(с_.front(), std::vector<std::string>(с_.begin() + 1, с_.end()));
            }
        } else if (v.starts_with(ВВОД)) {
            о.ввод += после(v, ВВОД) + "\n";
        } else if (v.starts_with(ОКРУЖЕНИЕ)) {
            auto пара = после(v, ОКРУЖЕНИЕ);
            auto равно = пара.find('=');
            if (равно != std::string::npos) о.окружение.emplace_back(пара.substr(0, равно), пара.substr(равно + 1));
        } else if (v.starts_with(ВЫВОД)) {
            о.вывод.push_back(после(v, ВЫВОД));
        } else if (v.starts_with(ОШИБКА)) {
            о.ошибки.push_back(после(v, ОШИБКА));
        } else if (v.starts_with(ПРЕДЕЛ)) {
            о.предел_кб = std::atol(после(v, ПРЕДЕЛ).c_str());
        } else if (v.starts_with(ПОВТОРОВ)) {
            о.повторов = std::atol(после(v, ПОВТОРОВ).c_str());
        } else if (v.starts_with(НАГРУЗКА)) {
            о.нагрузка = std::atol(после(v, НАГРУЗКА).c_str());
        } else if (v.starts_with(ПИК)) {
            о.пик_мб = std::atol(после(v, ПИК).c_str());
        } else if (v.starts_with(ПАМЯТЬ)) {
            о.память = true;
        } else if (v.starts_with(ГОНКИ)) {
            о.гонки = true;
        } else if (v.starts_with(ЛЛ)) {
            о.лл = true;
        } else if (v.starts_with(КОД)) {
            о.код = std::atoi(после(v, КОД).c_str());
        } else {
            о.программа.push_back(с);
        }
    }
    return о;
}

void сравнить(const char* что, const std::vector<std::string>& ждали, const std::vector<std::string>& есть,
              bool& совпало) {
    if (ждали == есть) return;
    совпало = false;
    std::cerr << "--- " << что << ": ожидалось\n";
    for (const auto& с : ждали) std::cerr << "  " << с << "\n";
    std::cerr << "--- " << что << ": получено\n";
    for (const auto& с : есть) std::cerr << "  " << с << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    std::string компилятор, инструменты, путь;
    bool обновить = std::getenv("ЛИРНА_ОБНОВИТЬ_ОЖИДАНИЯ") != nullptr;
    for (int i = 1; i < argc; ++i) {
        std::string а = argv[i];
        if (а == "--компилятор" && i + 1 < argc) компилятор = argv[++i];
        else if (а == "--инструменты" && i + 1 < argc) инструменты = argv[++i];
        else if (а == "--файл" && i + 1 < argc) путь = argv[++i];
        else if (а == "--обновить") обновить = true;
        else {
            std::cerr << "неизвестный аргумент: " << а << "\n";
            return 2;
        }
    }
    if (компилятор.empty() || путь.empty()) {
        std::cerr << "использование: прогон --компилятор <путь> --файл <случай.код> [--инструменты <папка>] [--обновить]\n";
        return 2;
    }

    std::ifstream файл(путь, std::ios::binary);
    std::stringstream содержимое;
    содержимое << файл.rdbuf();
    Ожидания о = прочитать(содержимое.str());

    // A fresh copy of the case's folder keeps the source tree clean.
    std::string шаблон = (fs::temp_directory_path() / "lirna-test-XXXXXX").string();
    if (!mkdtemp(шаблон.data())) {
        std::cerr << "не удалось создать временную папку\n";
        return 1;
    }
    fs::path папка(шаблон);
    fs::copy(fs::absolute(путь).parent_path(), папка, fs::copy_options::recursive);
    std::string имя = fs::path(путь).filename().string();

    лирна::процесс::Запуск запуск;
    fs::path путь_компилятора = fs::absolute(компилятор);
    запуск.аргументы.push_back(путь_компилятора.filename().string());
    if (о.память || о.предел_кб || о.повторов) {
        запуск.аргументы.insert(запуск.аргументы.end(), {"--только-собрать", имя});
    } else if (о.аргументы.empty()) {
        запуск.аргументы.push_back(имя);
    } else {
        for (auto а : о.аргументы) запуск.аргументы.push_back(а == "{файл}" ? имя : а);
    }
    запуск.папка = папка.string();
    запуск.ввод = о.ввод;
    запуск.вывод = лирна::процесс::Поток::Перехватить;
    запуск.ошибки = лирна::процесс::Поток::Перехватить;
    запуск.предел_времени = std::chrono::seconds(120);
    {
        const char* p = std::getenv("PATH");
        std::string путь_поиска = путь_компилятора.parent_path().string();
        if (!инструменты.empty()) путь_поиска += ":" + инструменты;
        запуск.окружение.emplace_back("PATH", путь_поиска + ":" + (p ? p : "/usr/bin:/bin"));
    }
    // A value may name the case's copied folder and the search path the compiler is given.
    for (auto [имя_переменной, значение] : о.окружение) {
        for (auto [метка, замена] : {std::pair<std::string, std::string>{"{папка}", папка.string()},
                                     std::pair<std::string, std::string>{"{путь}", запуск.окружение.front().second}}) {
            for (auto i = значение.find(метка); i != std::string::npos; i = значение.find(метка, i + замена.size())) {
                значение.replace(i, метка.size(), замена);
            }
        }
        запуск.окружение.emplace_back(имя_переменной, значение);
    }
    std::error_code ош;
    if (о.гонки && !о.память) {
        std::cerr << "«// проверка гонок» идёт только вместе с «// проверка памяти»\n";
        fs::remove_all(папка, ош);
        return 1;
    }
    if (!о.подготовка.empty()) {
        лирна::процесс::Запуск подготовка{.аргументы = о.подготовка,
                                          .папка = папка.string(),
                                          .окружение = запуск.окружение,
                                          .вывод = лирна::процесс::Поток::Перехватить,
                                          .ошибки = лирна::процесс::Поток::Перехватить,
                                          .предел_времени = std::chrono::seconds(120)};
        auto готово = лирна::процесс::выполнить(подготовка);
        if (!готово || готово->код != 0) {
            std::cerr << "--- подготовка не удалась: " << (готово ? готово->ошибки : готово.error()) << "\n";
            fs::remove_all(папка, ош);
            return 1;
        }
    }
    auto итог = лирна::процесс::выполнить(запуск);
    const bool построено = итог && !итог->время_истекло && !итог->сигнал && итог->код == 0;
    if (итог && о.память && !итог->время_истекло && !итог->сигнал && итог->код == 0) {
        // The built program itself, under valgrind, in the same folder and with the same input.
        const std::string программа = fs::path(имя).stem().string();
        лирна::процесс::Запуск проверка{.аргументы = {"valgrind", "-q", "--fair-sched=yes", "--error-exitcode=99",
                                                      "--leak-check=full", "--errors-for-leak-kinds=definite",
                                                      "--show-possibly-lost=no", "./" + программа},
                                        .папка = папка.string(),
                                        .ввод = о.ввод,
                                        .вывод = лирна::процесс::Поток::Перехватить,
                                        .ошибки = лирна::процесс::Поток::Перехватить,
                                        .предел_времени = std::chrono::seconds(240)};
        итог = лирна::процесс::выполнить(проверка);
        // A program that is to stop with an error (a deadlock found) goes under helgrind as well.
        if (о.гонки && итог && !итог->время_истекло && !итог->сигнал && итог->код == о.код) {
            // Its report on standard error fails the case through the comparison of errors.
            проверка.аргументы = {"valgrind", "-q", "--fair-sched=yes", "--tool=helgrind", "--error-exitcode=98",
                                 "./" + программа};
            итог = лирна::процесс::выполнить(проверка);
        }
        if (о.пик_мб) {
            const auto пик = пиковая_память(папка, программа);
            if (!пик || *пик > *о.пик_мб * 1024) {
                std::cerr << "--- пиковая память: ожидалось не больше " << *о.пик_мб << " МБ, получено "
                          << (пик ? std::to_string(*пик / 1024) + " МБ" : std::string("(программа не отработала)")) << "\n";
                fs::remove_all(папка, ош);
                return 1;
            }
        }
    }
    const bool собрано = итог && !итог->время_истекло && !итог->сигнал && итог->код == 0;
    const std::string основа = fs::path(имя).stem().string();
    // FileCheck over `вход` (a file of the case's folder) against the case's lines of `префикс`.
    auto сверить = [&](const std::string& вход, const std::string& префикс) {
        лирна::процесс::Запуск проверка{.аргументы = {"FileCheck-19", "--check-prefix=" + префикс, "--input-file=" + вход, имя},
                                        .папка = папка.string(),
                                        .вывод = лирна::процесс::Поток::Перехватить,
                                        .ошибки = лирна::процесс::Поток::Перехватить,
                                        .предел_времени = std::chrono::seconds(60)};
        auto сверка = лирна::процесс::выполнить(проверка);
        if (сверка && сверка->код == 0) return true;
        std::cerr << "--- FileCheck не нашёл ожидаемого в " << вход << "\n" << (сверка ? сверка->ошибки : "") << "\n";
        return false;
    };
    if (собрано && о.лл) {
        const std::string ll = основа + ".ll";
        // LLVM writes the bytes of a Russian name as \XX escapes: the check reads them as the text.
        if (!раскрыть_байты_ll(папка / ll)) {
            std::cerr << "не удалось прочитать " << ll << "\n";
            fs::remove_all(папка, ош);
            return 1;
        }
        if (!сверить(ll + ".utf8", "CHECK")) {
            fs::remove_all(папка, ош);
            return 1;
        }
    }
    for (const auto& [префикс, инструмент] : собрано ? о.объекты : decltype(о.объекты){}) {
        if (инструмент.empty()) {
            std::cerr << "--- «" << ОБЪЕКТ << "» без программы\n";
            fs::remove_all(папка, ош);
            return 1;
        }
        лирна::процесс::Запуск чтение{.аргументы = инструмент,
                                      .папка = папка.string(),
                                      .вывод = лирна::процесс::Поток::Перехватить,
                                      .ошибки = лирна::процесс::Поток::Перехватить,
                                      .предел_времени = std::chrono::seconds(60)};
        чтение.аргументы.push_back(основа + ".o");
        auto прочитано = лирна::процесс::выполнить(чтение);
        const std::string файл = основа + "." + префикс + ".txt";
        std::ofstream(папка / файл, std::ios::binary) << (прочитано ? прочитано->вывод : "");
        if (!прочитано || прочитано->код != 0 || !сверить(файл, префикс)) {
            if (прочитано && прочитано->код != 0) std::cerr << "--- " << инструмент.front() << ": " << прочитано->ошибки << "\n";
            fs::remove_all(папка, ош);
            return 1;
        }
    }
    for (std::size_t i = 0; собрано && i < о.запуски.size(); ++i) {
        лирна::процесс::Запуск программа{.папка = папка.string(),
                                         .ввод = о.ввод,
                                         .вывод = лирна::процесс::Поток::Перехватить,
                                         .ошибки = лирна::процесс::Поток::Перехватить,
                                         .предел_времени = std::chrono::seconds(120)};
        for (const auto& а : о.запуски[i]) программа.аргументы.push_back(а == "{программа}" ? "./" + основа : а);
        итог = лирна::процесс::выполнить(программа);
        if (!итог || итог->время_истекло || итог->сигнал || итог->код != 0) break;
    }
    if (построено && о.повторов && итог && !итог->время_истекло && !итог->сигнал && (итог->код == о.код || !о.память)) {
        // The same build run again and again: a program whose output depends on timing differs somewhere.
        Нагрузка нагрузка(о.нагрузка);
        лирна::процесс::Запуск программа{.аргументы = {"./" + основа},
                                         .папка = папка.string(),
                                         .ввод = о.ввод,
                                         .вывод = лирна::процесс::Поток::Перехватить,
                                         .ошибки = лирна::процесс::Поток::Перехватить,
                                         .предел_времени = std::chrono::seconds(30)};
        std::optional<лирна::процесс::Итог> первый;
        for (long i = 0; i < *о.повторов; ++i) {
            итог = лирна::процесс::выполнить(программа);
            if (!итог) break;
            if (итог->время_истекло) {
                std::cerr << "--- запуск " << i + 1 << " из " << *о.повторов << " не закончился за 30 секунд\n";
                fs::remove_all(папка, ош);
                return 1;
            }
            if (!первый) {
                первый = *итог;
            } else if (итог->вывод != первый->вывод || итог->ошибки != первый->ошибки || итог->код != первый->код ||
                       итог->сигнал != первый->сигнал) {
                std::cerr << "--- запуск " << i + 1 << " из " << *о.повторов << " отличается от первого\n";
                bool совпало = true;
                сравнить("вывод", строки(первый->вывод), строки(итог->вывод), совпало);
                сравнить("ошибки", строки(первый->ошибки), строки(итог->ошибки), совпало);
                fs::remove_all(папка, ош);
                return 1;
            }
        }
    }
    if (итог && о.предел_кб && !итог->время_истекло && !итог->сигнал && итог->код == 0) {
        auto прогон = запустить_с_пределом(папка, fs::path(имя).stem().string(), *о.предел_кб);
        if (!прогон) {
            std::cerr << "не удалось запустить программу с пределом памяти\n";
            fs::remove_all(папка, ош);
            return 1;
        }
        итог->вывод = прогон->first;
        итог->ошибки.clear();
        итог->код = прогон->second;
    }
    fs::remove_all(папка, ош);
    if (!итог) {
        std::cerr << "не удалось запустить компилятор: " << итог.error() << "\n";
        return 1;
    }
    if (итог->время_истекло) {
        std::cerr << "компилятор не закончил работу за 120 секунд\n";
        return 1;
    }
    int код = итог->сигнал ? 128 + *итог->сигнал : итог->код;
    auto обезличить = [&](std::string текст) {
        const std::string корень = папка.string();
        for (auto i = текст.find(корень); i != std::string::npos; i = текст.find(корень, i)) {
            текст.replace(i, корень.size(), "{папка}");
        }
        return текст;
    };
    auto вывод = строки(обезличить(итог->вывод));
    auto ошибки = строки(обезличить(итог->ошибки));

    if (обновить) {
        while (!о.программа.empty() && о.программа.back().empty()) о.программа.pop_back();
        std::ofstream новый(путь + ".новый", std::ios::binary);
        for (const auto& с : о.программа) новый << с << "\n";
        if (!о.аргументы.empty()) {
            новый << АРГУМЕНТЫ;
            for (const auto& а : о.аргументы) новый << " " << а;
            новый << "\n";
        }
        for (const auto& с : строки(о.ввод)) новый << ВВОД << " " << с << "\n";
        for (const auto& [имя, значение] : о.окружение) новый << ОКРУЖЕНИЕ << " " << имя << "=" << значение << "\n";
        if (о.пик_мб) новый << ПИК << " " << *о.пик_мб << " МБ\n";
        if (о.предел_кб) новый << ПРЕДЕЛ << " " << *о.предел_кб << " КБ\n";
        if (о.повторов) новый << ПОВТОРОВ << " " << *о.повторов << "\n";
        if (о.нагрузка) новый << НАГРУЗКА << " " << о.нагрузка << "\n";
        if (о.память) новый << ПАМЯТЬ << "\n";
        if (о.гонки) новый << ГОНКИ << "\n";
        if (о.лл) новый << ЛЛ << "\n";
        for (const auto& с : вывод) новый << ВЫВОД << " " << с << "\n";
        for (const auto& с : ошибки) новый << ОШИБКА << " " << с << "\n";
        новый << КОД << " " << код << "\n";
        новый.close();
        if (!новый || (fs::rename(путь + ".новый", путь, ош), ош)) {
            std::cerr << "не удалось записать " << путь << "\n";
            return 1;
        }
        return 0;
    }

    bool совпало = true;
    сравнить("вывод", о.вывод, вывод, совпало);
    сравнить("ошибки", о.ошибки, ошибки, совпало);
    if (код != о.код) {
        совпало = false;
        std::cerr << "--- код выхода: ожидался " << о.код << ", получен " << код << "\n";
    }
    return совпало ? 0 : 1;
}
