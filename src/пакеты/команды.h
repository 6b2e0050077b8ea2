// `лирна_пакеты` COMMAND [ARGUMENTS]: the command word picks an operation; a failure is one line
// "Ошибка: …" on standard error and exit code 1.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace лирна::пакеты {

using Итог = std::expected<void, std::string>;

// What each command word calls; an operation left empty is not part of this build.
struct Операции {
    std::function<Итог(const std::string& имя)> новый_пакет;
    std::function<Итог(const std::optional<std::string>& токен)> войти;
    std::function<Итог()> выйти;
    std::function<Итог()> опубликовать;
    std::function<Итог(const std::vector<std::string>& имена, bool обновить_блокировку)> установить;
    std::function<Итог()> список;
    std::function<Итог(const std::string& имя, bool принудительно)> удалить;
    std::function<Итог(const std::string& адрес)> индекс_настроить;
    std::function<Итог()> индекс_обновить;
    std::function<Итог()> каталог;
    std::function<Итог(const std::string& запрос)> искать;
    std::function<Итог(const std::string& имя)> добавить;
};

// The arguments after the program's name. Returns the exit code.
int выполнить_команду(std::vector<std::string> аргументы, const Операции& операции, std::ostream& вывод,
                      std::ostream& ошибки);

std::string_view текст_подсказки();

}  // namespace лирна::пакеты
