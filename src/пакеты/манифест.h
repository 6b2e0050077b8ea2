// Dependency lines — the one grammar of "лирна.зависимости", the lock file, the catalogue and a
// package's own dependency file — and the ".метаданные" of an installed package.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace лирна::пакеты {

struct Зависимость {
    std::string имя;
    std::string источник;  // a git address as written, or "реестр"
    std::optional<std::string> ветка;
    std::optional<std::string> версия;  // as written; after resolution the chosen tag
    std::optional<std::string> описание;
    std::optional<std::string> sha256;  // only the lock file's is used
    bool operator==(const Зависимость&) const = default;
};

// The dependencies in line order; the first bad line's message is the error.
std::expected<std::vector<Зависимость>, std::string> разобрать_манифест(std::string_view текст);

// Whether `имя` can be one folder inside "пакеты/": not empty, no leading ".", no "/", "\\" or NUL.
bool имя_папки_пакета(std::string_view имя);

// The lock file's text: the four header lines, then the entries in byte order of their names.
// A registry entry is written with its sha256 when it has one.
std::string текст_блокировки(std::vector<Зависимость> записи);

// ".метаданные": lines "ключ=значение", the value everything after the first "=".
struct ЗаписьМетаданных {
    std::string ключ, значение;
};
std::string текст_метаданных(const std::vector<ЗаписьМетаданных>& записи);
// The value of the first line that begins with "ключ=".
std::optional<std::string> значение_метаданных(std::string_view текст, std::string_view ключ);

}  // namespace лирна::пакеты
