// The author's side of the registry: the settings folder, the author token, a new package's skeleton.
#pragma once

#include <expected>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>

namespace лирна::реестр {

// ~/.лирна (HOME, else USERPROFILE); not created here.
std::expected<std::filesystem::path, std::string> папка_настроек();
// Without a token on the command line it is read from `ввод`, unechoed on a terminal.
std::expected<void, std::string> войти(const std::optional<std::string>& токен, std::istream& ввод, std::ostream& вывод,
                                       std::ostream& ошибки);
std::expected<void, std::string> выйти(std::ostream& вывод);
std::expected<void, std::string> новый_пакет(const std::string& имя, std::ostream& вывод);

// 30 or more ASCII letters and digits.
bool форма_токена(std::string_view токен);
// 1 to 40 letters or digits in the Unicode sense, "_" or "-".
bool форма_имени_пакета(std::string_view имя);

}  // namespace лирна::реестр
