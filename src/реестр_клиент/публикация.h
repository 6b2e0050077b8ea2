// "опубликовать": the package in the current folder, packed by tar and sent to the registry with
// the author token.
#pragma once

#include <expected>
#include <ostream>
#include <string>
#include <string_view>

namespace лирна::реестр {

std::expected<void, std::string> опубликовать(std::ostream& вывод, std::ostream& ошибки);
// The value of the first "ключ = значение" line of "пакет.лирна" for `ключ`, or "".
std::string поле(std::string_view манифест, std::string_view ключ);
// An http:// address whose host is not this machine: the token would cross the network in the clear.
bool открытый_адрес_вне_машины(std::string_view адрес);

}  // namespace лирна::реестр
