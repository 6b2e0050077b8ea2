// `лирна`: the user's one entry point. The first argument picks the command; the siblings get the
// rest (the package manager the word too), the in-process commands end the process themselves.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "лирна/лирна.h"
#include "обновление/обновление.h"

namespace {

namespace к = лирна::команда;

// Help and version: a full disk is worth saying, like any other write that fails.
int напечатать(std::string_view текст) {
    if (auto записано = к::вывести(текст); !записано) {
        к::ошибка(std::string("не удалось вывести текст: ") + std::strerror(записано.error()));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> аргументы(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto исполняемый = к::путь_исполняемого(argc > 0 ? argv[0] : "", std::getenv("PATH"));
    const std::vector<std::string> хвост(аргументы.empty() ? аргументы.end() : аргументы.begin() + 1, аргументы.end());
    switch (к::действие_команды(аргументы)) {
    case к::Действие::Помощь:
        return напечатать(к::текст_помощи());
    case к::Действие::Версия:
        return напечатать(к::СТРОКА_ВЕРСИИ);
    case к::Действие::Пакеты:
        к::запустить_и_выйти("лирна_пакеты", аргументы, исполняемый);
    case к::Действие::Компилятор:
        к::запустить_и_выйти("запустить", хвост, исполняемый);
    case к::Действие::Отладчик:
        к::запустить_и_выйти("отладчик", хвост, исполняемый);
    case к::Действие::Обновить:
        лирна::обновление::обновить(хвост);
    case к::Действие::Запрос:
        if (auto итог = к::запрос(хвост); !итог) к::ошибка(итог.error());
        return 0;
    case к::Действие::Android:
        if (auto итог = к::собрать_android(хвост, исполняемый, std::cout); !итог) к::ошибка(итог.error());
        return 0;
    case к::Действие::Неизвестная:
        break;
    }
    std::cerr << "Неизвестная команда '" << аргументы.front() << "'. Список команд: лирна помощь\n";
    return 1;
}
