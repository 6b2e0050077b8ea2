// `лирна_пакеты`: the package manager. The current folder is the project.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "пакеты/команды.h"
#include "пакеты/установка.h"
#include "пакеты/установленные.h"
#include "реестр_клиент/автор.h"
#include "реестр_клиент/реестр.h"

int main(int argc, char** argv) {
    // A child (git, curl) that stops reading must not end the package manager.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> аргументы(argv + 1, argv + argc);
    // One run: the registry's list is fetched at most once.
    лирна::реестр::Сеанс сеанс;
    лирна::пакеты::Окружение окружение{сеанс, std::cout, std::cerr};
    лирна::пакеты::Операции операции;
    операции.установить = [&](const std::vector<std::string>& имена, bool обновить) -> лирна::пакеты::Итог {
        if (!имена.empty()) return std::unexpected(std::string("установка пакетов по имени пока не входит в эту сборку"));
        return лирна::пакеты::установить_зависимости(окружение, обновить);
    };
    операции.новый_пакет = [](const std::string& имя) { return лирна::реестр::новый_пакет(имя, std::cout); };
    операции.войти = [](const std::optional<std::string>& токен) {
        return лирна::реестр::войти(токен, std::cin, std::cout, std::cerr);
    };
    операции.выйти = [] { return лирна::реестр::выйти(std::cout); };
    операции.список = [] { return лирна::пакеты::показать_список(std::cout); };
    операции.удалить = [](const std::string& имя, bool принудительно) {
        return лирна::пакеты::удалить_пакет(имя, принудительно, std::cout);
    };
    return лирна::пакеты::выполнить_команду(std::move(аргументы), операции, std::cout, std::cerr);
}
