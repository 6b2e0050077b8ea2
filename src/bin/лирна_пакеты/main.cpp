// `лирна_пакеты`: the package manager. The current folder is the project.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "пакеты/добавление.h"
#include "пакеты/каталог.h"
#include "пакеты/команды.h"
#include "пакеты/установка.h"
#include "пакеты/установленные.h"
#include "реестр_клиент/автор.h"
#include "реестр_клиент/публикация.h"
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
        // Each name is added in turn; the first failure ends the command before anything is installed.
        for (const auto& имя : имена) {
            if (auto добавлено = лирна::пакеты::добавить_пакет_по_имени(окружение, имя); !добавлено) return добавлено;
        }
        return лирна::пакеты::установить_зависимости(окружение, обновить);
    };
    операции.новый_пакет = [](const std::string& имя) { return лирна::реестр::новый_пакет(имя, std::cout); };
    операции.войти = [](const std::optional<std::string>& токен) {
        return лирна::реестр::войти(токен, std::cin, std::cout, std::cerr);
    };
    операции.выйти = [] { return лирна::реестр::выйти(std::cout); };
    операции.опубликовать = [] { return лирна::реестр::опубликовать(std::cout, std::cerr); };
    операции.добавить = [&](const std::string& имя) { return лирна::пакеты::добавить_пакет_по_имени(окружение, имя); };
    операции.индекс_настроить = [](const std::string& адрес) { return лирна::пакеты::настроить_индекс(адрес, std::cout); };
    операции.индекс_обновить = [&] { return лирна::пакеты::обновить_индекс(окружение); };
    операции.искать = [&](const std::string& запрос) { return лирна::пакеты::искать_пакеты(окружение, запрос); };
    операции.каталог = [&] { return лирна::пакеты::показать_каталог(окружение); };
    операции.список = [] { return лирна::пакеты::показать_список(std::cout); };
    операции.удалить = [](const std::string& имя, bool принудительно) {
        return лирна::пакеты::удалить_пакет(имя, принудительно, std::cout);
    };
    return лирна::пакеты::выполнить_команду(std::move(аргументы), операции, std::cout, std::cerr);
}
