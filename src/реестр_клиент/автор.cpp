/*
 * Keeps the author token in one file of the settings folder and lays out the skeleton of a new
 * package. Login takes the token from the command line or from a prompt with the echo off, checks
 * its shape, and only then touches the disk; logout deletes the same file. The prompt relies on a
 * file-wide copy of the terminal state, shared by the guard object and the signal handler, so it
 * must be filled before the handler is installed. Failures come back as messages for the caller to
 * print.
 */
#include "реестр_клиент/автор.h"

#include <sys/stat.h>
#include <termios.h>
#include <csignal>
#include <iterator>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "общее/файлы.h"
#include "общее/юникод.h"

namespace лирна::реестр {

namespace fs = std::filesystem;

namespace {

using юникод::обрезать;


// The terminal as it was, for a signal that ends the prompt: a destructor never runs then.
termios прежний_терминал{};

// Restores the echo, then lets the signal do its default work. The signal is blocked while its
// handler runs, so the raised one is delivered on return and ends or stops the process as usual.
// All three calls are on the POSIX list of functions a handler may use.
extern "C" void вернуть_эхо_и_выйти(int сигнал) {
    tcsetattr(STDIN_FILENO, TCSANOW, &прежний_терминал);
    signal(сигнал, SIG_DFL);
    raise(сигнал);
}

// SIGTSTP is here because Ctrl-Z would otherwise hand the shell a terminal without echo. The
// positions match those in прежние_.
constexpr int СИГНАЛЫ[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};

// The terminal's echo goes off for the typed token and comes back on every way out, a signal's too.
class ТерминалБезЭха {
public:
    ТерминалБезЭха() {
        // With a piped token there is no echo to turn off: both flags stay false and the
        // destructor does nothing.
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &прежний_терминал) != 0) return;
        struct sigaction действие {};
        действие.sa_handler = вернуть_эхо_и_выйти;
        sigemptyset(&действие.sa_mask);
        // Handlers go in before the echo goes off, so no signal can arrive while the terminal is
        // silent and nobody would restore it.
        for (std::size_t i = 0; i < std::size(СИГНАЛЫ); ++i) sigaction(СИГНАЛЫ[i], &действие, &прежние_[i]);
        termios тихий = прежний_терминал;
        // Only ECHO is cleared, so line editing such as backspace still works.
        тихий.c_lflag &= static_cast<tcflag_t>(~ECHO);
        выключено_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &тихий) == 0;
        обработчики_ = true;
    }
    // The reverse order of the constructor: the echo returns while the handlers still stand.
    ~ТерминалБезЭха() {
        if (выключено_) tcsetattr(STDIN_FILENO, TCSAFLUSH, &прежний_терминал);
        if (обработчики_) {
            for (std::size_t i = 0; i < std::size(СИГНАЛЫ); ++i) sigaction(СИГНАЛЫ[i], &прежние_[i], nullptr);
        }
    }
    ТерминалБезЭха(const ТерминалБезЭха&) = delete;
    ТерминалБезЭха& operator=(const ТерминалБезЭха&) = delete;
    bool выключено() const { return выключено_; }

private:
    struct sigaction прежние_[std::size(СИГНАЛЫ)] {};
    // Two flags, because the handlers must be put back even when turning the echo off failed.
    bool выключено_ = false;
    bool обработчики_ = false;
};

}  // namespace

// Compares plain byte ranges, so the locale has no say and a Cyrillic "а" that looks Latin is
// refused.
bool форма_токена(std::string_view токен) {
    return токен.size() >= 30 && std::all_of(токен.begin(), токен.end(), [](char с) {
               return (с >= 'a' && с <= 'z') || (с >= 'A' && с <= 'Z') || (с >= '0' && с <= '9');
           });
}

// Length is counted in code points, so 40 Cyrillic letters pass although they take 80 bytes. "/"
// and "." are refused, which новый_пакет needs to use the name as one folder and as a file name.
bool форма_имени_пакета(std::string_view имя) {
    const std::u32string символы = юникод::декодировать(имя);
    if (символы.empty() || символы.size() > 40 || !юникод::правильный_utf8(имя)) return false;
    return std::all_of(символы.begin(), символы.end(),
                       [](char32_t с) { return юникод::буква(с) || юникод::цифра_или_число(с) || с == U'_' || с == U'-'; });
}

std::expected<fs::path, std::string> папка_настроек() {
    for (const char* имя : {"HOME", "USERPROFILE"}) {
        // An empty or non-UTF-8 value counts as unset, and the next variable is tried.
        if (const char* дом = std::getenv(имя); дом && *дом && юникод::правильный_utf8(дом)) return fs::path(дом) / ".лирна";
    }
    return std::unexpected(std::string("не удалось определить домашнюю папку (нет ни HOME, ни USERPROFILE)"));
}

std::expected<void, std::string> войти(const std::optional<std::string>& токен_строки, std::istream& ввод, std::ostream& вывод,
                                       std::ostream& ошибки) {
    std::string токен;
    if (токен_строки) {
        токен = обрезать(*токен_строки);
    } else {
        ошибки << "Вставьте токен автора (его выдаёт администратор сайта): " << std::flush;
        std::string строка;
        {
            // The braces end the guard's life here, so the echo is back before any error is
            // returned.
            ТерминалБезЭха тихо;
            // A token is short: a line without end is not read past 4 KB.
            for (char с; строка.size() < 4096 && ввод.get(с) && с != '\n';) строка += с;
            // The typed Enter was not echoed, so the line break is printed by hand.
            if (тихо.выключено()) ошибки << "\n";
        }
        // Input that ends without a newline sets both eof and fail, and is still a token; only a
        // failure without eof, or a bad stream, is an error. Empty input gets as far as the shape
        // check and is refused there.
        if (ввод.bad() || (ввод.fail() && !ввод.eof())) return std::unexpected("не удалось прочитать токен: " + std::string(std::strerror(errno)));
        токен = обрезать(строка);
    }
    if (!форма_токена(токен)) return std::unexpected(std::string("токен выглядит неверно: ожидается 40 латинских букв и цифр без пробелов"));
    auto папка = папка_настроек();
    if (!папка) return std::unexpected(папка.error());
    std::error_code код;
    if (!fs::exists(*папка, код)) {
        fs::create_directories(*папка, код);
        if (код) return std::unexpected("не удалось создать '" + папка->string() + "': " + код.message());
        // Only its owner reads what the settings folder holds.
        fs::permissions(*папка, fs::perms::owner_all, код);
    }
    const fs::path файл = *папка / "токен.txt";
    // 0600 from the temporary on: an old world-readable token file is replaced, never reused.
    if (auto записано = файлы::записать_атомарно(файл, токен + "\n", 0600); !записано) {
        return std::unexpected("не удалось сохранить токен: " + записано.error());
    }
    вывод << "Токен сохранён в " << файл.string() << ". Теперь можно публиковать: лирна опубликовать\n";
    return {};
}

std::expected<void, std::string> выйти(std::ostream& вывод) {
    auto папка = папка_настроек();
    if (!папка) return std::unexpected(папка.error());
    const fs::path файл = *папка / "токен.txt";
    std::error_code код;
    // Logging out with no token stored is a success, so the command can be repeated.
    if (!fs::exists(fs::symlink_status(файл, код))) {
        вывод << "Токен не был сохранён.\n";
        return {};
    }
    if (!fs::remove(файл, код) || код) return std::unexpected("не удалось удалить токен: " + код.message());
    вывод << "Токен удалён.\n";
    return {};
}

std::expected<void, std::string> новый_пакет(const std::string& имя, std::ostream& вывод) {
    if (имя.empty()) return std::unexpected(std::string("укажите имя пакета, например: лирна новый-пакет геометрия"));
    if (!форма_имени_пакета(имя)) {
        return std::unexpected("имя '" + имя + "' не подходит: только буквы, цифры, '_' и '-' (до 40 знаков)");
    }
    std::error_code код;
    // Whatever already has this name, even a plain file or a dangling link, stops the command
    // before anything is written.
    if (fs::exists(fs::symlink_status(имя, код))) return std::unexpected("папка '" + имя + "' уже есть — выберите другое имя");
    if (!fs::create_directory(имя, код) || код) return std::unexpected("не удалось создать папку: " + код.message());
    std::string код_пакета =
        "// Функции пакета. Пользователь подключит их так: подключить ИМЯ.ИМЯ;\n\nфункция удвоить(целое х): целое\n    вернуть "
        "х * 2;\nконец\n";
    // The search resumes after the inserted name; a name that itself contains "ИМЯ" would
    // otherwise be replaced forever. For "геометрия" the template's "ИМЯ.ИМЯ" becomes
    // "геометрия.геометрия".
    for (auto где = код_пакета.find("ИМЯ"); где != std::string::npos; где = код_пакета.find("ИМЯ", где + имя.size())) {
        код_пакета.replace(где, std::string_view("ИМЯ").size(), имя);
    }
    const std::pair<std::string, std::string> файлы[] = {
        {"пакет.лирна", "имя = " + имя + "\nверсия = 0.1.0\nописание = Кратко: что делает этот пакет\nлицензия = MIT\n"},
        {имя + ".код", код_пакета},
        {"README.md", "# " + имя + "\n\nЧто делает пакет и пример использования.\n\n    лирна установить " + имя + "\n"},
        {"LICENSE", "MIT License\n\nВпишите сюда своё имя и год.\n"},
    };
    for (const auto& [файл, содержимое] : файлы) {
        std::ofstream поток(fs::path(имя) / файл, std::ios::binary);
        поток << содержимое;
        // Closing flushes the buffer, so a full disk may show only now; the stream is tested after
        // it.
        поток.close();
        if (!поток) return std::unexpected("не удалось записать " + файл + ": " + std::strerror(errno));
    }
    вывод << "Создана папка '" << имя << "':\n  пакет.лирна   — название, версия, описание (поправьте описание)\n  " << имя
          << ".код   — ваш код\n  README.md, LICENSE\n"
          << "\nДальше:\n  cd " << имя
          << "\n  (напишите код, поменяйте описание в пакет.лирна)\n  лирна войти        — один раз, токен автора выдаёт "
             "администратор сайта\n  лирна опубликовать\n";
    return {};
}

}  // namespace лирна::реестр
