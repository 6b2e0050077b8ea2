#include "main/драйвер.h"

#include <cstdlib>
#include <iostream>
#include <vector>

#include "main/командная_строка.h"
#include "main/конвертер.h"
#include "main/конвейер.h"
#include "общее/юникод.h"

namespace лирна::драйвер {

namespace {

Окружение окружение_процесса(std::vector<std::string> аргументы) {
    Окружение о{.аргументы_процесса = std::move(аргументы)};
    // An empty value would make the current folder a library folder: it counts as unset.
    if (const char* путь = std::getenv("LIRNA_STDLIB"); путь && *путь && юникод::правильный_utf8(путь)) {
        о.стандартная_библиотека = fs::path(путь);
    }
    std::error_code код;
    fs::path себя = fs::read_symlink("/proc/self/exe", код);
    if (!код && себя.has_parent_path()) о.папка_программы = себя.parent_path();
    fs::path временная = fs::temp_directory_path(код);
    if (!код) о.временная_папка = временная;
    о.трасса_склонений = std::getenv("ЛИРНА_СКЛОНЕНИЯ") != nullptr;
    return о;
}

}  // namespace

int запустить(int argc, char** argv) {
    std::vector<std::string> аргументы(argv, argv + argc);
    // Only as the first word: anywhere else it is no option and counts as a file of build mode.
    if (аргументы.size() > 1 && аргументы[1] == "--в-русский") return запустить_конвертер(аргументы);
    auto разбор = разобрать_аргументы_командной_строки(аргументы, [](std::string_view имя) {
        std::error_code код;
        return fs::exists(fs::path(std::string(имя)), код);
    });
    if (!разбор) {
        std::cout << разбор.error().вывод << std::flush;
        std::cerr << разбор.error().ошибки << std::flush;
        return разбор.error().код;
    }
    // Every process the build starts, the linker and the program itself, inherits it.
    if (разбор->без_консоли) ::setenv("LIRNA_NO_CONSOLE", "1", 1);
    return собрать(std::move(*разбор), окружение_процесса(std::move(аргументы)), std::cout, std::cerr);
}

}  // namespace лирна::драйвер
