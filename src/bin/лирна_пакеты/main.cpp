// `лирна_пакеты`: the package manager. The current folder is the project.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "пакеты/команды.h"

int main(int argc, char** argv) {
    // A child (git, curl) that stops reading must not end the package manager.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> аргументы(argv + 1, argv + argc);
    лирна::пакеты::Операции операции;
    return лирна::пакеты::выполнить_команду(std::move(аргументы), операции, std::cout, std::cerr);
}
