// Files that must never be seen half-written, and temporary folders that never outlive their use.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace лирна::файлы {

// Writes a temporary file beside `путь`, syncs it and renames it over `путь`, keeping the permission
// bits of the file it replaces (or giving it `права`). On any failure the old file is untouched and
// no temporary is left.
std::expected<void, std::string> записать_атомарно(const std::filesystem::path& путь, std::string_view содержимое,
                                                   std::optional<unsigned> права = std::nullopt);

// All of `байты` to the descriptor: interrupted writes are resumed, and a descriptor left
// non-blocking is waited for. The error is errno.
std::expected<void, int> записать_всё(int fd, std::string_view байты);

// The whole of a file; the error is the system's reason.
std::expected<std::string, std::string> прочитать_целиком(const std::filesystem::path& путь);

// The whole of a regular file that is one itself (a link is refused, never followed), up to
// `предел` bytes: a device, a pipe or a link to the user's files never reads.
std::expected<std::string, std::string> прочитать_обычный_файл(const std::filesystem::path& путь, std::size_t предел);

// A fresh folder of mkdtemp under the system's temporary folder, removed with everything in it when
// the object goes.
class ВременнаяПапка {
public:
    static std::expected<ВременнаяПапка, std::string> создать(std::string_view приставка);
    ВременнаяПапка(ВременнаяПапка&& другая) noexcept;
    ВременнаяПапка& operator=(ВременнаяПапка&&) = delete;
    ~ВременнаяПапка();
    const std::filesystem::path& путь() const { return путь_; }

private:
    explicit ВременнаяПапка(std::filesystem::path путь) : путь_(std::move(путь)) {}
    std::filesystem::path путь_;
};

}  // namespace лирна::файлы
