// The messages from which verb selection takes back the name of an undeclared function or
// method. The analyser builds these messages from exactly these templates, and a test runs each
// through verb selection's reader, so the two sides cannot drift apart. Free of dependencies:
// the tree passes may include it. "{}" is filled in order.
#pragma once

#include <array>
#include <string_view>

namespace лирна::semantic::сообщения {

// (name, similar-name suffix or empty)
inline constexpr std::string_view функция_не_объявлена = "функция '{}' не объявлена{}";
// (structure, method)
inline constexpr std::string_view нет_метода_структуры = "у структуры '{}' нет метода '{}'";
// (contract, method, the contract's methods joined by ", ")
inline constexpr std::string_view нет_метода_контракта = "у контракта '{}' нет метода '{}' — доступны: {}";
// (method) for the three containers
inline constexpr std::string_view нет_метода_списка =
    "у Список из … нет метода '{}' — доступны 'добавить', 'получить', 'установить', 'размер', 'удалить', 'освободить'";
inline constexpr std::string_view нет_метода_словаря =
    "у Словарь из … нет метода '{}' — доступны 'положить', 'получить', 'размер', 'ключ_по_индексу', "
    "'значение_по_индексу', 'освободить'";
inline constexpr std::string_view нет_метода_канала =
    "у канал из … нет метода '{}' — доступны только отправить(...)/получить()/освободить()";
// (method, the receiver's type in the language's words)
inline constexpr std::string_view метод_не_на_структуре = "вызов метода '{}' возможен только на структуре, получен тип {}";

inline constexpr std::array<std::string_view, 7> все{функция_не_объявлена, нет_метода_структуры, нет_метода_контракта,
                                                   нет_метода_списка,    нет_метода_словаря,    нет_метода_канала,
                                                   метод_не_на_структуре};

}  // namespace лирна::semantic::сообщения
