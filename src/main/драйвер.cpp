#include "main/драйвер.h"

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "lexer/lexer.h"

namespace лирна::драйвер {

int запустить(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "Использование: запустить <файл.код>\n";
        return 1;
    }
    std::string путь = argv[1];
    if (путь == "версия") {
        std::cout << "Лирна 0.4.16\n";
        return 0;
    }
    std::ifstream файл(путь, std::ios::binary);
    if (!файл) {
        std::cerr << "Не удалось прочитать файл '" << путь << "': нет такого файла\n";
        return 1;
    }
    std::stringstream поток;
    поток << файл.rdbuf();
    auto лексер = lexer::Лексер::новый(поток.str());
    auto токены = лексер.токенизировать();
    if (!токены) {
        const auto& о = токены.error();
        std::cerr << "Ошибка лексера в файле '" << путь << "' на строке " << о.строка << ", столбец " << о.столбец
                  << ": " << о.сообщение << "\n";
        return 1;
    }
    return 0;
}

}  // namespace лирна::драйвер
