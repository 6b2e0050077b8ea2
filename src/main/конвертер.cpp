/*
 * Converts source files one after another, printing the result or replacing the file. The short
 * запустить_конвертер binds the process's streams and environment and hands over to the long one,
 * which reads, converts and delivers each file while counting failures for the exit code.
 * Replacement goes through записать_на_месте, which prepares a complete temporary file and renames
 * it over the target. Reading and the wording of system errors come from the loader.
 */
#include "main/конвертер.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <system_error>
#include <vector>

#include "converter/converter.h"
#include "main/загрузка.h"
#include "общее/юникод.h"

namespace лирна::драйвер {

namespace {

std::error_code ошибка_системы() { return std::error_code(errno, std::system_category()); }

// The whole file; a folder, an unreadable or endless file or bytes that are no UTF-8 give the reason.
std::expected<std::string, std::string> прочитать_текст(const fs::path& путь) {
    auto текст = прочитать_файл(путь);
    if (!текст) return std::unexpected(причина(текст.error()));
    if (!юникод::правильный_utf8(*текст)) return std::unexpected("текст не в кодировке UTF-8");
    return std::move(*текст);
}

// write may take only part of the text, so the written prefix is dropped and the rest is tried
// again; an interrupted call is simply repeated.
std::expected<void, std::error_code> записать_всё(int fd, std::string_view текст) {
    while (!текст.empty()) {
        const ssize_t записано = ::write(fd, текст.data(), текст.size());
        if (записано < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(ошибка_системы());
        }
        текст.remove_prefix(static_cast<std::size_t>(записано));
    }
    return {};
}

constexpr std::string_view ИСПОЛЬЗОВАНИЕ =
    "Использование: запустить --в-русский файл.код [--на-месте]\n"
    "Без --на-месте результат печатается на экран (один файл); с --на-месте файлы перезаписываются.\n";

}  // namespace

std::expected<void, std::string> записать_на_месте(const fs::path& путь, std::string_view текст) {
    // Renaming over a symbolic link would replace the link by a file: the file it names is rewritten.
    std::error_code код;
    const fs::path цель = fs::canonical(путь, код);
    if (код) return std::unexpected(причина(код));
    struct stat было {};
    if (::stat(цель.c_str(), &было) != 0) return std::unexpected(причина(ошибка_системы()));
    if (!S_ISREG(было.st_mode)) return std::unexpected("это не обычный файл");

    // The temporary file sits in the target's own folder because rename works only within one file
    // system. For "/д/а.код" the template is "/д/.а.код.XXXXXX", whose last six characters
    // mkostemp replaces in the string itself.
    std::string имя_временного = ".";
    имя_временного += цель.filename().string();
    имя_временного += ".XXXXXX";
    std::string временный = (цель.parent_path() / имя_временного).string();
    int fd = ::mkostemp(временный.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(причина(ошибка_системы()));
    // Each failure after this point must leave through here, so that the temporary file is
    // removed. The argument is built from errno before close and unlink can change it.
    auto отказ = [&](std::error_code ошибка) {
        if (fd >= 0) ::close(fd);
        ::unlink(временный.c_str());
        return std::unexpected(причина(ошибка));
    };
    if (auto з = записать_всё(fd, текст); !з) return отказ(з.error());
    // The owner can only be kept by a privileged run; otherwise the file becomes ours, as any editor's would.
    if (было.st_uid != ::geteuid() || было.st_gid != ::getegid()) (void)!::fchown(fd, было.st_uid, было.st_gid);
    // mkostemp creates the file for its owner only, so the old bits are put back: 0100644 & 07777
    // drops the file type and leaves 0644. This follows fchown because a change of owner can clear
    // the set-user-ID and set-group-ID bits.
    if (::fchmod(fd, было.st_mode & 07777) != 0) return отказ(ошибка_системы());
    // On disk before the rename: a crash must leave the old text or the new, never an empty file.
    if (::fsync(fd) != 0) return отказ(ошибка_системы());
    const int закрыть = ::close(fd);
    // Marks the descriptor as gone even when close failed, so отказ does not close the same number
    // twice.
    fd = -1;
    if (закрыть != 0) return отказ(ошибка_системы());
    if (::rename(временный.c_str(), цель.c_str()) != 0) return отказ(ошибка_системы());
    // Syncing the folder makes the rename itself durable. A failure here is not reported, since
    // the new text is already in place.
    if (int папка = ::open(цель.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); папка >= 0) {
        ::fsync(папка);
        ::close(папка);
    }
    return {};
}

int запустить_конвертер(std::span<const std::string> аргументы, const ПотокиКонвертера& потоки, bool отладка) {
    bool на_месте = false;
    std::vector<std::string> файлы;
    // Words 0 and 1 are the program's name and the mode switch. The flag may stand before or after
    // the files.
    for (std::size_t i = 2; i < аргументы.size(); ++i) {
        if (аргументы[i] == "--на-месте") {
            на_месте = true;
        } else if (!аргументы[i].starts_with("--")) {
            файлы.push_back(аргументы[i]);
        }
    }
    // Several results on one output could not be told apart, so more than one file requires
    // --на-месте.
    if (файлы.empty() || (файлы.size() > 1 && !на_месте)) {
        потоки.ошибки(ИСПОЛЬЗОВАНИЕ);
        return 2;
    }

    const converter::Трасса трасса = [&](std::string_view строки) { потоки.ошибки(строки); };
    int отказов = 0;
    auto вывести = [&](std::string_view текст) {
        if (auto з = потоки.вывод(текст); !з) {
            потоки.ошибки("не удалось записать в стандартный вывод: " + з.error() + "\n");
            ++отказов;
        }
    };
    for (const std::string& файл : файлы) {
        auto текст = прочитать_текст(fs::path(файл));
        if (!текст) {
            потоки.ошибки(файл + ": не удалось прочитать: " + текст.error() + "\n");
            ++отказов;
            continue;
        }
        std::string отказ;
        auto итог = converter::конвертировать(*текст, отладка, трасса, &отказ);
        if (!итог) {
            потоки.ошибки(файл + ": " + итог.error() + "\n");
            ++отказов;
            continue;
        }
        // Printing leaves the source as it is, so the result goes out before отказ is looked at.
        if (!на_месте) {
            вывести(*итог);
            continue;
        }
        // The trace switch shows an unsafe conversion; it never writes one over the file.
        if (!отказ.empty()) {
            потоки.ошибки(файл + ": " + отказ + "\n");
            ++отказов;
            continue;
        }
        // A file that needs nothing is left alone: its links, owner and times stay as they were.
        if (*итог != *текст) {
            if (auto з = записать_на_месте(fs::path(файл), *итог); !з) {
                потоки.ошибки(файл + ": не удалось записать: " + з.error() + "\n");
                ++отказов;
                continue;
            }
        }
        вывести(файл + ": готово\n");
    }
    return отказов > 0 ? 1 : 0;
}

int запустить_конвертер(std::span<const std::string> аргументы) {
    std::signal(SIGPIPE, SIG_IGN);
    // Results bypass std::cout and go straight to the descriptor; text still in its buffer has to
    // leave first to keep the order.
    std::cout.flush();
    const ПотокиКонвертера потоки{
        .вывод =
            [](std::string_view текст) -> std::expected<void, std::string> {
            if (auto з = записать_всё(STDOUT_FILENO, текст); !з) {
                if (з.error().value() == EPIPE) return std::unexpected("канал закрыт, вывод никто не читает");
                return std::unexpected(причина(з.error()));
            }
            return {};
        },
        .ошибки = [](std::string_view текст) { std::cerr << текст << std::flush; },
    };
    return запустить_конвертер(аргументы, потоки, std::getenv("ЛИРНА_ОТЛАДКА_КОНВЕРТЕРА") != nullptr);
}

}  // namespace лирна::драйвер
