// "добавить ИМЯ[@ВЕРСИЯ]": the dependency line from the registry or the catalogue, appended to
// "лирна.зависимости" unless the name is already there.
#pragma once

#include <expected>
#include <string>

#include "пакеты/установка.h"

namespace лирна::пакеты {

std::expected<void, std::string> добавить_пакет_по_имени(Окружение& о, const std::string& имя_и_версия);

}  // namespace лирна::пакеты
