// The install command: the dependency tree walked breadth first, one version per package, each
// installed into пакеты/ИМЯ, the requirers recorded, the lock file written last.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "общее/процесс.h"
#include "пакеты/версии.h"
#include "пакеты/манифест.h"
#include "реестр_клиент/реестр.h"

namespace лирна::пакеты {

using Блокировка = std::map<std::string, Зависимость>;

// What one run of the package manager works with: its registry session and its two streams.
struct Окружение {
    реестр::Сеанс& сеанс;
    std::ostream& вывод;
    std::ostream& ошибки;
};

// The tag and version to install for an interval: the lock file's when it fits, else the highest
// among the git tags or the registry's versions that are not revoked.
std::expected<std::pair<std::string, СемВер>, std::string> разрешить_версию_пакета(
    Окружение& о, const std::string& имя, const std::string& источник, const std::string& требование,
    const Диапазон& диапазон, const Блокировка& блокировка);

// One package into пакеты/ИМЯ; its own dependencies.
std::expected<std::vector<Зависимость>, std::string> установить_одну_зависимость(
    Окружение& о, const Зависимость& зависимость, const std::optional<std::string>& требующий, const Блокировка& блокировка);

std::expected<void, std::string> установить_зависимости(Окружение& о, bool обновить_блокировку);

// git with its output captured, no input and never a credential prompt, which would hang the run.
процесс::Запуск запуск_git(std::vector<std::string> аргументы);


}  // namespace лирна::пакеты
