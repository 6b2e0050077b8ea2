/*
 * Reads and writes whole files and owns temporary folders. Replacing a file goes through a
 * temporary neighbour that gets its permissions, contents and fsync before the rename, so the
 * visible name changes in one step. The limited reader opens first and then examines the
 * descriptor it holds, so the file it checks is the file it reads. Errors come back as text,
 * except in записать_всё, which returns errno for its callers to word.
 */
#include "общее/файлы.h"

#include <poll.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace лирна::файлы {

namespace fs = std::filesystem;

std::expected<void, int> записать_всё(int fd, std::string_view байты) {
    while (!байты.empty()) {
        const ssize_t записано = ::write(fd, байты.data(), байты.size());
        if (записано < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // A full non-blocking descriptor is waited for without a time limit; retrying at
                // once would spin.
                pollfd п{fd, POLLOUT, 0};
                if (::poll(&п, 1, -1) >= 0 || errno == EINTR) continue;
            }
            return std::unexpected(errno);
        }
        байты.remove_prefix(static_cast<std::size_t>(записано));
    }
    return {};
}

std::expected<void, std::string> записать_атомарно(const fs::path& путь_как_дан, std::string_view содержимое,
                                                   std::optional<unsigned> заданные) {
    // A link keeps pointing where it did: the file it names is the one replaced.
    fs::path путь = путь_как_дан;
    std::error_code ош;
    if (fs::is_symlink(путь, ош)) {
        const fs::path цель = fs::weakly_canonical(путь, ош);
        if (!ош) путь = цель;
    }
    // The temporary file sits in the same folder because rename cannot cross file systems.
    std::string шаблон = путь.string() + ".XXXXXX";
    // mkstemp writes the chosen name into шаблон, which the later unlink and rename rely on.
    const int fd = mkstemp(шаблон.data());
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
    // The code comes in as an argument, since close and unlink may overwrite errno before it is
    // turned into text.
    auto отказ = [&](int код) -> std::expected<void, std::string> {
        close(fd);
        unlink(шаблон.c_str());
        return std::unexpected(std::string(std::strerror(код)));
    };
    // mkstemp makes the file 0600: the replaced file's bits stay, a new file gets the usual ones.
    struct stat прежний {};
    mode_t права = 0666;
    if (заданные) {
        права = static_cast<mode_t>(*заданные);
    } else if (stat(путь.c_str(), &прежний) == 0) {
        // The mask drops the file type and keeps the permission, set-id and sticky bits.
        права = прежний.st_mode & 07777;
    } else {
        // The umask can be read only by setting it, so it is put back at once. With 022 a new file
        // gets 0666 & ~022 = 0644.
        const mode_t маска = umask(0);
        umask(маска);
        права &= ~маска;
    }
    if (fchmod(fd, права) != 0) return отказ(errno);
    if (auto записано = записать_всё(fd, содержимое); !записано) return отказ(записано.error());
    // The data must reach the disk before the name does, or a crash could leave the new name on
    // incomplete contents.
    if (fsync(fd) != 0) return отказ(errno);
    // отказ is not used from here on because it would close the descriptor a second time.
    if (close(fd) != 0) {
        const int код = errno;
        unlink(шаблон.c_str());
        return std::unexpected(std::string(std::strerror(код)));
    }
    if (rename(шаблон.c_str(), путь.c_str()) != 0) {
        const int код = errno;
        unlink(шаблон.c_str());
        return std::unexpected(std::string(std::strerror(код)));
    }
    return {};
}

std::expected<std::string, std::string> прочитать_целиком(const fs::path& путь) {
    std::ifstream файл(путь, std::ios::binary);
    if (!файл) return std::unexpected(std::string(std::strerror(errno)));
    std::string текст((std::istreambuf_iterator<char>(файл)), std::istreambuf_iterator<char>());
    if (файл.bad()) return std::unexpected(std::string("ошибка чтения"));
    return текст;
}

std::expected<std::string, std::string> прочитать_обычный_файл(const fs::path& путь, std::size_t предел) {
    // O_NONBLOCK lets the open of a pipe without a writer return, so that the type check below can
    // refuse it.
    const int fd = open(путь.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // O_NOFOLLOW on a link fails with ELOOP: a link is no regular file.
    if (fd < 0) return std::unexpected(errno == ELOOP ? std::string("это не обычный файл") : std::string(std::strerror(errno)));
    struct stat сведения {};
    if (fstat(fd, &сведения) != 0 || !S_ISREG(сведения.st_mode)) {
        close(fd);
        return std::unexpected(std::string("это не обычный файл"));
    }
    if (static_cast<std::uintmax_t>(сведения.st_size) > предел) {
        close(fd);
        return std::unexpected("файл больше " + std::to_string(предел) + " байт");
    }
    std::string текст;
    char буфер[65536];
    while (true) {
        const ssize_t прочитано = read(fd, буфер, sizeof буфер);
        if (прочитано < 0 && errno == EINTR) continue;
        if (прочитано < 0) {
            const int код = errno;
            close(fd);
            return std::unexpected(std::string(std::strerror(код)));
        }
        if (прочитано == 0) break;
        текст.append(буфер, static_cast<std::size_t>(прочитано));
        // The size from fstat is only a first check: the file may grow while it is being read.
        if (текст.size() > предел) {
            close(fd);
            return std::unexpected("файл больше " + std::to_string(предел) + " байт");
        }
    }
    close(fd);
    return текст;
}

std::expected<ВременнаяПапка, std::string> ВременнаяПапка::создать(std::string_view приставка) {
    std::error_code код;
    fs::path корень = fs::temp_directory_path(код);
    if (код) корень = "/tmp";
    std::string шаблон = (корень / (std::string(приставка) + "XXXXXX")).string();
    // mkdtemp replaces the X's in place, so шаблон then names the folder it made.
    if (!mkdtemp(шаблон.data())) return std::unexpected(std::string(std::strerror(errno)));
    return ВременнаяПапка(fs::path(шаблон));
}

// A moved-from path need not be empty, and the old object's destructor would then delete the
// folder its new owner is using.
ВременнаяПапка::ВременнаяПапка(ВременнаяПапка&& другая) noexcept : путь_(std::move(другая.путь_)) { другая.путь_.clear(); }

ВременнаяПапка::~ВременнаяПапка() {
    if (путь_.empty()) return;
    std::error_code код;
    // The error_code form keeps the destructor from throwing; a folder that cannot be removed is
    // left without a report.
    fs::remove_all(путь_, код);
}

}  // namespace лирна::файлы
