// The registry's client: its address, the list "реестр.txt" fetched once per run, the newest
// version of a package, search, and the download, check and unpacking of one version's archive.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace лирна::реестр {

struct ЗаписьРеестра {
    std::string имя, версия, сумма, автор, описание;
    bool отозван = false;
    bool operator==(const ЗаписьРеестра&) const = default;
};

struct ФайлАрхива {
    std::string путь, данные;
};

// LIRNA_REGISTRY trimmed and without trailing "/", else the public registry.
std::string адрес_реестра();
// Percent-encodes every byte but ASCII letters, digits, "-", ".", "_" and "~".
std::string закодировать(std::string_view сегмент);
// curl's answer decoded as UTF-8; more than 5,000,000 bytes is an error.
std::expected<std::string, std::string> скачать_текст(const std::string& адрес);
std::vector<ЗаписьРеестра> разобрать_реестр(std::string_view текст);
// (1, 2, 0) for ⟨1.2⟩ and ⟨1.2.3-beta⟩ alike: parts that are not numbers count 0.
std::array<std::uint64_t, 3> ключ_версии(std::string_view версия);
// The regular files of uncompressed tar data, in archive order.
std::expected<std::vector<ФайлАрхива>, std::string> прочитать_архив(std::string_view данные);

// One run of the package manager: the registry list is fetched at most once, and a failed fetch
// stays that failure for the whole run.
class Сеанс {
public:
    const std::expected<std::vector<ЗаписьРеестра>, std::string>& загрузить_реестр();
    // No answer: every version revoked, or none published.
    std::expected<std::optional<ЗаписьРеестра>, std::string> последняя_версия(const std::string& имя);
    std::expected<std::vector<ЗаписьРеестра>, std::string> искать(std::string_view запрос);
    // Downloads, checks and unpacks one version into `папка` (existing and empty); the digest.
    std::expected<std::string, std::string> установить_из_реестра(const std::string& имя, const std::string& версия,
                                                                 const std::optional<std::string>& ожидаемая_сумма,
                                                                 const std::filesystem::path& папка);

private:
    std::optional<std::expected<std::vector<ЗаписьРеестра>, std::string>> список_;
};

}  // namespace лирна::реестр
