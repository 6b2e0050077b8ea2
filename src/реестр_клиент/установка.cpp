// One registry version into a folder: downloaded, checked against the list and the lock file,
// unpacked, every name accepted before the first byte is written.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <cstring>

#include "общее/процесс.h"
#include "общее/сеть.h"
#include "общее/сжатие.h"
#include "общее/хеш.h"
#include "общее/юникод.h"
#include "реестр_клиент/реестр.h"

namespace лирна::реестр {

namespace {

// In bytes, as in curl's --max-filesize below, and above the 5000000 that publishing allows, so an
// archive accepted there fits here.
constexpr std::size_t ПРЕДЕЛ_АРХИВА = 6000000;
// 67108864 bytes. The limit on the download does not bound this size, since a small gzip stream
// can expand many times over.
constexpr std::size_t ПРЕДЕЛ_РАСПАКОВКИ = 64u << 20;

// Accepts a plain file name and no folders. The explicit length 3 brings the zero byte into the
// set; without it the literal would end before that byte. A zero byte matters because open would
// read the name only up to it. Two dots are refused anywhere, so а..б fails too.
bool допустимое_имя(std::string_view имя) {
    return !имя.empty() && имя.front() != '.' && имя.front() != '/' &&
           имя.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos && имя.find("..") == std::string_view::npos;
}

// The cast to unsigned char is required: isspace is undefined for negative values, and bytes of
// UTF-8 text can be negative in a plain char.
std::string обрезать(std::string текст) {
    while (!текст.empty() && std::isspace(static_cast<unsigned char>(текст.back()))) текст.pop_back();
    std::size_t начало = 0;
    while (начало < текст.size() && std::isspace(static_cast<unsigned char>(текст[начало]))) ++начало;
    return текст.substr(начало);
}

}  // namespace

// Returns the SHA-256 of the archive as downloaded. Both digest checks come before unpacking, so
// the gzip and tar readers see only bytes that match the list. If a write fails part way, the
// files written before it remain in the folder.
std::expected<std::string, std::string> Сеанс::установить_из_реестра(const std::string& имя, const std::string& версия,
                                                                    const std::optional<std::string>& ожидаемая_сумма,
                                                                    const std::filesystem::path& папка) {
    const auto& список = загрузить_реестр();
    if (!список) return std::unexpected(список.error());
    // Points into the session's stored list, which nothing below changes. With duplicate lines the
    // first match is used.
    const ЗаписьРеестра* запись = nullptr;
    for (const auto& з : *список) {
        // A revoked version is still installed when asked for exactly.
        if (з.имя == имя && з.версия == версия) {
            запись = &з;
            break;
        }
    }
    if (!запись) return std::unexpected("в реестре нет пакета '" + имя + "' версии " + версия);
    const std::string адрес = адрес_реестра() + "/" + закодировать("архив") + "/" + закодировать(имя) + "/" + версия + ".tar.gz";
    // The archive comes through a pipe into memory: no file of ours for another user to plant, and
    // its size is counted as it arrives, whether or not the answer states a length.
    auto запуск = сеть::запуск_curl({"-fsSL", "--max-time", "120", "--max-filesize", "6000000"}, адрес);
    запуск.предел_вывода = ПРЕДЕЛ_АРХИВА;
    auto загрузка = процесс::выполнить(запуск);
    if (!загрузка) return std::unexpected("не удалось запустить curl (установлен ли он?): " + загрузка.error());
    // Comes before the exit code, so that going over the limit gets its own message.
    if (загрузка->вывод_превышен) {
        return std::unexpected("не удалось скачать '" + имя + "' " + версия + ": архив больше 6000000 байт");
    }
    if (загрузка->код != 0 || загрузка->сигнал) {
        return std::unexpected("не удалось скачать '" + имя + "' " + версия + ": " +
                               обрезать(юникод::закодировать(юникод::декодировать(загрузка->ошибки))));
    }
    const std::string& архив = загрузка->вывод;
    const std::string сумма = хеш::sha256_hex(архив);
    // The digests are compared as text, so the list must spell its hex in the same letter case as
    // sha256_hex.
    if (сумма != запись->сумма) {
        return std::unexpected("контрольная сумма '" + имя + "' " + версия + " не совпала с реестром (ожидалась " + запись->сумма +
                               ", получена " + сумма + ") — архив повреждён по пути, установка отменена");
    }
    // Without a recorded digest the list's own is the sole check. With one, a list and an archive
    // that were changed together are still noticed.
    if (ожидаемая_сумма && *ожидаемая_сумма != сумма) {
        return std::unexpected("'" + имя + "' " + версия + ": содержимое пакета отличается от записанного в 'лирна.блокировка' (там " +
                               *ожидаемая_сумма + ", сейчас " + сумма +
                               "). Версии в реестре неизменны, так что это подмена или ошибка. Если уверены, что так и надо, "
                               "выполните 'установить --обновить-блокировку'.");
    }
    auto tar = сжатие::распаковать_gzip(архив, ПРЕДЕЛ_РАСПАКОВКИ);
    if (!tar) {
        if (tar.error().больше_предела) {
            return std::unexpected("архив '" + имя + "' " + версия + " после распаковки больше 64 МБ — установка отменена");
        }
        return std::unexpected(std::string("архив повреждён или это не .tar.gz"));
    }
    auto файлы = прочитать_архив(*tar);
    if (!файлы) return std::unexpected(файлы.error());
    // A separate pass before any writing: if the last of ten names is bad, the folder stays empty
    // instead of holding nine files.
    for (const auto& ф : *файлы) {
        if (!допустимое_имя(ф.путь)) {
            return std::unexpected("в архиве '" + имя + "' недопустимый путь '" + ф.путь + "' — установка отменена");
        }
    }
    // Files are written in archive order and O_TRUNC empties an existing one, so of two entries
    // with the same name the later remains.
    for (const auto& ф : *файлы) {
        const std::string путь = (папка / ф.путь).string();
        // The folder is fresh, and a name never leaves it; O_NOFOLLOW all the same.
        const int fd = open(путь.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return std::unexpected("не удалось записать '" + ф.путь + "': " + std::strerror(errno));
        std::string_view осталось = ф.данные;
        while (!осталось.empty()) {
            // write may take fewer bytes than offered: if it takes 4096 of 10000, the view moves
            // on and the next turn offers 5904.
            const ssize_t записано = write(fd, осталось.data(), осталось.size());
            // A signal interrupted the call before anything was written, so the same bytes are
            // offered again.
            if (записано < 0 && errno == EINTR) continue;
            if (записано < 0) {
                // Saved first because close may overwrite errno and the message would then name
                // the wrong cause.
                const int код = errno;
                close(fd);
                return std::unexpected("не удалось записать '" + ф.путь + "': " + std::strerror(код));
            }
            осталось.remove_prefix(static_cast<std::size_t>(записано));
        }
        // Some file systems report a failed write only at close, so its result counts as part of
        // the write.
        if (close(fd) != 0) return std::unexpected("не удалось записать '" + ф.путь + "': " + std::strerror(errno));
    }
    return сумма;
}

}  // namespace лирна::реестр
