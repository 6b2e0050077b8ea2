#include "общее/сеть.h"

namespace лирна::сеть {

процесс::Запуск запуск_curl(std::vector<std::string> параметры, const std::string& адрес) {
    процесс::Запуск запуск{.вывод = процесс::Поток::Перехватить, .ошибки = процесс::Поток::Перехватить};
    запуск.аргументы.reserve(параметры.size() + 5);
    запуск.аргументы.emplace_back("curl");
    for (auto& п : параметры) запуск.аргументы.push_back(std::move(п));
    запуск.аргументы.insert(запуск.аргументы.end(), {"--proto", "=http,https", "--url", адрес});
    // Nothing to read: curl must not wait on the caller's terminal.
    запуск.ввод = "";
    return запуск;
}

}  // namespace лирна::сеть
