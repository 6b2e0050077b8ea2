// Installing one dependency whose source is "реестр" into пакеты/ИМЯ.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "пакеты/манифест.h"
#include "реестр_клиент/реестр.h"

namespace лирна::пакеты {

// The package's own dependencies (its "лирна.зависимости"), or the error. `требующий` is the package
// whose own file asked for this one; `блокировка` the lock file's entries. Prints each ".код" file.
std::expected<std::vector<Зависимость>, std::string> установить_из_реестра(
    реестр::Сеанс& сеанс, const Зависимость& зависимость, const std::optional<std::string>& требующий,
    const std::vector<Зависимость>& блокировка, std::ostream& вывод);

// The error for a name that cannot be one folder inside "пакеты/".
std::string недопустимое_имя_пакета(const std::string& имя);

// пакеты/ИМЯ, emptied of an earlier installation and made anew.
std::expected<std::filesystem::path, std::string> новая_папка_пакета(const std::string& имя);

}  // namespace лирна::пакеты
