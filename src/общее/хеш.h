// SHA-256 of whole texts and files, as lower-case hexadecimal: what the registry and the release
// feed publish.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace лирна::хеш {

std::string sha256_hex(std::string_view данные);
// The error is the reason the file could not be read.
std::expected<std::string, std::string> sha256_файла(const std::filesystem::path& путь);

}  // namespace лирна::хеш
