/*
 * Chooses the path that build results are named after and refuses to let them overwrite a source.
 * The current folder is preferred if a file can be created there; otherwise a folder under the
 * given temporary one is made or reused, and the result carries a note telling the user where it
 * is. The overwrite check works separately on a finished base path.
 */
#include "main/выход.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "main/загрузка.h"
#include "общее/юникод.h"

namespace лирна::драйвер {

namespace {

// The probe never follows a planted link and never truncates anything that already exists.
bool папка_доступна_для_записи() {
    // The process id keeps builds running at the same time in one folder from colliding on the
    // probe.
    const std::string проба = ".lirna-проба-" + std::to_string(::getpid());
    int fd = ::open(проба.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(проба.c_str());
    return true;
}

}  // namespace

std::string основа_имени(std::string_view файл) {
    std::string основа = fs::path(std::string(файл)).stem().string();
    // A fixed name stands in when the stem is empty or is not valid UTF-8.
    if (основа.empty() || !юникод::правильный_utf8(основа)) return "вывод";
    return основа;
}

std::expected<fs::path, std::string> папка_сборки(const fs::path& временная_папка) {
    std::error_code код;
    fs::create_directories(временная_папка, код);
    const uid_t я = ::geteuid();
    std::string отказы;
    // The second name carries the user id, for when the first is already taken by another user.
    for (const std::string& имя : {std::string("lirna-сборка"), "lirna-сборка-" + std::to_string(я)}) {
        const fs::path папка = временная_папка / имя;
        // Success means this process created the folder just now, so the checks below are needed
        // only for one that already existed.
        if (::mkdir(папка.c_str(), 0700) == 0) return папка;
        if (errno != EEXIST) {
            отказы += "\n  " + папка.string() + ": " + причина(std::error_code(errno, std::system_category()));
            continue;
        }
        struct stat сведения {};
        // lstat does not follow links, so a link to a folder fails the directory test. Mode 0755
        // passes, 0775 does not.
        if (::lstat(папка.c_str(), &сведения) == 0 && S_ISDIR(сведения.st_mode) && сведения.st_uid == я &&
            (сведения.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
            return папка;
        }
        отказы += "\n  " + папка.string() + ": не своя папка, ссылка или открыта для записи другим";
    }
    return std::unexpected("Текущая папка только для чтения, а папке для результата сборки нельзя доверять:" + отказы);
}

std::expected<ОсноваВывода, std::string> выбрать_основу_вывода(std::string_view файл, const fs::path& временная_папка) {
    const std::string основа = основа_имени(файл);
    if (папка_доступна_для_записи()) return ОсноваВывода{.основа = основа};
    auto папка = папка_сборки(временная_папка);
    if (!папка) return std::unexpected(папка.error());
    return ОсноваВывода{.основа = *папка / основа,
                        .примечание = "Текущая папка только для чтения: результат сборки лежит в " + папка->string()};
}

std::expected<void, std::string> проверить_что_не_затирает(const fs::path& основа,
                                                           const std::set<fs::path>& исходники) {
    // The endings are appended, not substituted: base "а.б" gives "а.б.ll". The bare base matters
    // for a source without an extension, whose name equals the program's.
    for (const fs::path& выход : {основа, fs::path(основа.string() + ".ll"), fs::path(основа.string() + ".o")}) {
        std::error_code код;
        if (!fs::exists(выход, код)) continue;
        for (const auto& исходник : исходники) {
            // Compares the files themselves, so another spelling of the path or a link to the
            // source is caught too.
            if (fs::equivalent(выход, исходник, код)) {
                return std::unexpected("Сборка записала бы результат поверх исходного файла '" + выход.string() +
                                       "'. Дай исходному файлу расширение .код или собери его из другой папки.");
            }
        }
    }
    return {};
}

}  // namespace лирна::драйвер
