// Whole files for the tests: read as bytes, written with their folders.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace лирна::тесты {

inline std::string прочитать(const std::filesystem::path& путь) {
    std::ifstream файл(путь, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(файл)), std::istreambuf_iterator<char>());
}

inline void записать(const std::filesystem::path& путь, const std::string& текст) {
    std::filesystem::create_directories(путь.parent_path());
    std::ofstream(путь, std::ios::binary) << текст;
}

}  // namespace лирна::тесты
