#include "общее/файлы.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace лирна::файлы {

namespace fs = std::filesystem;

std::expected<void, std::string> записать_атомарно(const fs::path& путь, std::string_view содержимое,
                                                   std::optional<unsigned> заданные) {
    std::string шаблон = путь.string() + ".XXXXXX";
    const int fd = mkstemp(шаблон.data());
    if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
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
        права = прежний.st_mode & 07777;
    } else {
        const mode_t маска = umask(0);
        umask(маска);
        права &= ~маска;
    }
    if (fchmod(fd, права) != 0) return отказ(errno);
    for (std::string_view осталось = содержимое; !осталось.empty();) {
        const ssize_t записано = write(fd, осталось.data(), осталось.size());
        if (записано < 0) {
            if (errno == EINTR) continue;
            return отказ(errno);
        }
        осталось.remove_prefix(static_cast<std::size_t>(записано));
    }
    if (fsync(fd) != 0) return отказ(errno);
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

std::expected<ВременнаяПапка, std::string> ВременнаяПапка::создать(std::string_view приставка) {
    std::error_code код;
    fs::path корень = fs::temp_directory_path(код);
    if (код) корень = "/tmp";
    std::string шаблон = (корень / (std::string(приставка) + "XXXXXX")).string();
    if (!mkdtemp(шаблон.data())) return std::unexpected(std::string(std::strerror(errno)));
    return ВременнаяПапка(fs::path(шаблон));
}

ВременнаяПапка::ВременнаяПапка(ВременнаяПапка&& другая) noexcept : путь_(std::move(другая.путь_)) { другая.путь_.clear(); }

ВременнаяПапка::~ВременнаяПапка() {
    if (путь_.empty()) return;
    std::error_code код;
    fs::remove_all(путь_, код);
}

}  // namespace лирна::файлы
