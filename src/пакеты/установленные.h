// What "пакеты/" holds: the list with its import lines, and the removal of one package.
#pragma once

#include <expected>
#include <ostream>
#include <string>

namespace лирна::пакеты {

std::expected<void, std::string> показать_список(std::ostream& вывод);
std::expected<void, std::string> удалить_пакет(const std::string& имя, bool принудительно, std::ostream& вывод);

}  // namespace лирна::пакеты
