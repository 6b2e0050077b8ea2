// `лирна обновить`: the release feed, installing a release over the running installation, rolling
// back, and the release notes. `обновить` is the command's one door and ends the process; the parts
// below it return values, so the tests can reach them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace лирна::обновление {

namespace fs = std::filesystem;

// The toolchain's releases on the GitHub Releases interface; LIRNA_RELEASES_URL replaces it.
inline constexpr std::string_view АДРЕС_ЛЕНТЫ = "https://api.github.com/repos/lirna-lang/lirna/releases?per_page=30";
inline constexpr std::string_view ПРИСТАВКА_ТЕГА = "compiler-v";
// The feed and the checksum list: what curl may bring, and what we count ourselves.
inline constexpr std::size_t ПРЕДЕЛ_ТЕКСТА = 5000000;
inline constexpr std::array<std::string_view, 5> ИМЕНА_СУММ = {"SHA256SUMS", "SHA256SUMS.txt", "sha256sums.txt",
                                                             "суммы.txt", "default.txt"};
// Builds a release installation from the sources and installs it in a folder of its own, whose
// bin/ the update may replace.
inline constexpr std::string_view КОМАНДА_СБОРКИ =
    ". scripts/env.sh && cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIRNA_TESTS=OFF "
    "-DLIRNA_BENCH=OFF && cmake --build build-release && cmake --install build-release --prefix ~/.local/lirna";

// ---- The feed ----

struct Релиз {
    std::string версия;
    std::string адрес_архива;
    std::string адрес_сумм;  // empty: the release has no checksum list
    std::string имя_архива;
    std::string описание;
    bool operator==(const Релиз&) const = default;
};

using Номер = std::array<std::uint64_t, 3>;
// Pieces between dots, trimmed, one leading "+" allowed; anything else, or an overflow, counts 0.
Номер номер(std::string_view версия);

// "Lirna-Compiler-{platform}.tar.gz" for the platform this build runs on.
std::string имя_архива();
// The variable's value whenever it is set, an empty one included.
std::string адрес_ленты(const char* из_окружения);
// A text of at most ПРЕДЕЛ_ТЕКСТА bytes, as UTF-8.
std::expected<std::string, std::string> скачать_текст(const std::string& адрес);
// The newest usable release of a feed's text; none when it holds none.
std::expected<std::optional<Релиз>, std::string> выбрать_новейший(std::string_view лента);
std::expected<std::optional<Релиз>, std::string> найти_новейший();

// ---- Release notes ----

// Markdown of a release page as lines for a terminal.
std::string простой_текст(std::string_view markdown);
// The notes of the `сколько` greatest versions of a feed's text, greatest first.
std::expected<std::string, std::string> журнал_из_ленты(std::string_view лента, std::size_t сколько);
std::expected<std::string, std::string> журнал(std::size_t сколько);

// ---- Installing ----

// The folder above the executable's "bin", when it holds "lib/lirna".
std::expected<fs::path, std::string> корень_по_пути(const fs::path& исполняемый);
// The same for the running program, found through /proc/self/exe.
std::expected<fs::path, std::string> корень_установки();
// The lower-cased digest of the first sha256sum line that names the file.
std::optional<std::string> ожидаемая_сумма(std::string_view список, std::string_view имя);
// tar "-xf" into the folder; the error is the whole message.
std::expected<void, std::string> распаковать_архив(const fs::path& архив, const fs::path& папка);

// How the replacement moves things aside and back; the tests give one that fails.
using Переименовать = std::function<std::error_code(const fs::path& откуда, const fs::path& куда)>;
std::error_code переименовать_в_системе(const fs::path& откуда, const fs::path& куда);
// Saves the installed version in root/.предыдущая and puts the unpacked release folder in its
// place; a failure half-way puts the saved state back and says whether that worked.
std::expected<void, std::string> установить_в(const fs::path& релиз, const fs::path& корень,
                                             const Переименовать& переименовать = переименовать_в_системе);
// Download, checksum, unpacking and the replacement; the two progress lines go to `сообщить`.
std::expected<void, std::string> установить(const Релиз& релиз, const std::function<void(std::string_view)>& сообщить);

// ---- Rollback ----

std::optional<std::string> версия_отката_в(const fs::path& корень);
std::optional<std::string> версия_отката();
// The version returned to.
std::expected<std::string, std::string> откатить_в(const fs::path& корень);
std::expected<std::string, std::string> откатить();

// ---- The command ----

enum class Режим { Журнал, Откат, Обновление };
struct Параметры {
    Режим режим = Режим::Обновление;
    bool проверить = false;
    bool для_панели = false;
    bool operator==(const Параметры&) const = default;
};
// Options anywhere, whole arguments only; the rest is ignored.
Параметры разобрать_параметры(const std::vector<std::string>& аргументы);
// The release when its version is above the running build's.
std::optional<Релиз> более_новый(std::optional<Релиз> новейший);
// The name=value lines for a control panel.
std::string текст_для_панели(const std::optional<Релиз>& новее, const std::optional<std::string>& откат);
// The heading, an empty line, the notes and another empty line.
std::string текст_обновления(const Релиз& релиз);

[[noreturn]] void обновить(const std::vector<std::string>& аргументы);

}  // namespace лирна::обновление
