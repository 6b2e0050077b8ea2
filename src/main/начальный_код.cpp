/*
 * Gives the start function of each module a name unique in the build, then makes the program's
 * "главная" call them all, in node order, before its own code. The names are collected while
 * renaming and turned into calls afterwards. Nodes and their modules are parallel lists matched by
 * index.
 */
#include <unordered_set>

#include "main/загрузка.h"

namespace лирна::драйвер {

void выделить_начальный_код_модулей(Программа& программа, bool библиотека) {
    std::unordered_set<std::string> занятые;
    for (const auto& узел : программа.узлы) {
        if (const auto* ф = узел.как<ast::верх::Функция>()) занятые.insert(ф->объявление.имя);
    }

    // One counter for the whole build: start functions of all modules share one name space.
    std::uint64_t счётчик = 0;
    std::vector<std::string> начальные_функции;
    for (std::size_t i = 0; i < программа.узлы.size(); ++i) {
        const auto& модуль = программа.модули_узлов[i];
        auto* ф = программа.узлы[i].как<ast::верх::Функция>();
        // An entry without a module belongs to the main program and keeps its name.
        if (!модуль || !ф || !ф->объявление.из_верхнего_кода) continue;
        std::string имя;
        do {
            имя = "__лирна_начало_" + std::to_string(++счётчик);
        } while (занятые.contains(имя));
        занятые.insert(имя);
        if (auto экспорт = программа.экспорты.find(*модуль); экспорт != программа.экспорты.end()) {
            // Uses the old name, so it must run before the declaration is renamed below.
            экспорт->second.erase(ф->объявление.имя);
            экспорт->second.insert(имя);
        }
        ф->объявление.имя = имя;
        // Once cleared, a repeated pass would skip this function.
        ф->объявление.из_верхнего_кода = false;
        начальные_функции.push_back(std::move(имя));
    }
    if (начальные_функции.empty()) return;

    ast::Блок вызовы;
    вызовы.reserve(начальные_функции.size());
    for (const auto& имя : начальные_функции) {
        вызовы.emplace_back(ast::Оператор(ast::опер::ВыражениеОператор{ast::выр::ВызовФункции{.имя = имя}}), 1);
    }

    for (std::size_t i = 0; i < программа.узлы.size(); ++i) {
        auto* ф = программа.узлы[i].как<ast::верх::Функция>();
        if (программа.модули_узлов[i] || !ф || ф->объявление.имя != "главная") continue;
        auto& тело = ф->объявление.тело;
        тело.insert(тело.begin(), std::make_move_iterator(вызовы.begin()), std::make_move_iterator(вызовы.end()));
        return;
    }
    // A library has no entry of its own: its start functions wait for whoever links it.
    if (библиотека) return;
    // With no "главная" to extend, one is made from the calls alone.
    программа.узлы.push_back(
        ast::верх::Функция{.объявление = ast::ОбъявлениеФункции{.имя = "главная", .тело = std::move(вызовы)}});
    // Keeps the two lists equal in length; an empty entry marks the main program.
    программа.модули_узлов.push_back(std::nullopt);
}

}  // namespace лирна::драйвер
