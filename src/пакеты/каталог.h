// The package catalogue: its address, the local copy in ~/.лирна/индекс (a git clone or the one
// file), search over the registry and the catalogue, and the registry's listing.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "пакеты/манифест.h"
#include "пакеты/установка.h"

namespace лирна::пакеты {

// http(s) addresses ending in ".пакеты" (or its percent-encoded form) are files; all else git.
bool адрес_файла(std::string_view адрес);
std::expected<std::string, std::string> прочитать_url_индекса();
std::expected<void, std::string> настроить_индекс(const std::string& адрес, std::ostream& вывод);
std::expected<void, std::string> обновить_индекс(Окружение& о);
std::expected<std::vector<Зависимость>, std::string> прочитать_каталог_индекса(const std::filesystem::path& папка);
std::expected<std::vector<Зависимость>, std::string> загрузить_каталог_с_автообновлением(Окружение& о);
std::expected<void, std::string> искать_пакеты(Окружение& о, const std::string& запрос);
std::expected<void, std::string> показать_каталог(Окружение& о);

}  // namespace лирна::пакеты
