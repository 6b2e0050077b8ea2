// Where a build puts its files: the source's stem in the current folder, or, when that folder
// cannot be written, in a private folder of the system's temporary folder.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace лирна::драйвер {

namespace fs = std::filesystem;

struct ОсноваВывода {
    fs::path основа;                          // the executable; ".ll" and ".o" are appended to it
    std::optional<std::string> примечание{};  // the read-only note, for standard error
};

// The file name of the source as written without its extension; "вывод" when there is none.
std::string основа_имени(std::string_view файл);

// Probes the current folder; falls back to "lirna-сборка" in `временная_папка`. The error is the
// complete message: no folder could be trusted with the result.
std::expected<ОсноваВывода, std::string> выбрать_основу_вывода(std::string_view файл, const fs::path& временная_папка);

// The folder for results when the current one is read-only: created 0700, and an existing one is
// used only when it is a real folder of this user that nobody else may write to.
std::expected<fs::path, std::string> папка_сборки(const fs::path& временная_папка);

// Refuses a base whose executable, ".ll" or ".o" would be one of the program's own source files.
std::expected<void, std::string> проверить_что_не_затирает(const fs::path& основа, const std::set<fs::path>& исходники);

}  // namespace лирна::драйвер
