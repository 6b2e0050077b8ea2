// The glue that the compiler and the language server both need around the front end's passes:
// lexer and parser over one text, and the semantic check that verb selection runs per trial.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "semantic/semantic.h"
#include "глаголы/глаголы.h"

namespace лирна::фронтенд {

struct ОшибкаРазбора {
    bool лексер = true;  // else the parser's
    std::string сообщение;
    std::uint64_t строка = 1, столбец = 1;
};
using ИтогРазбора = std::expected<std::vector<ast::ВерхнийУзел>, ОшибкаРазбора>;

ИтогРазбора разобрать_текст(std::string_view текст);

// The check of one trial renaming: a fresh analyser each time, so a trial never sees the tables
// of the one before it. `проверенный` receives the analyser of a check that passed, and loses it
// when a later one fails; `запись` says whether it keeps the expressions' types.
глаголы::Проверка проверка_глаголов(const semantic::КартаЭкспортов& экспорты,
                                    const std::vector<std::optional<std::string>>& модули,
                                    std::optional<semantic::СемантическийАнализатор>& проверенный,
                                    semantic::ЗаписьТипов запись = semantic::ЗаписьТипов::Нет,
                                    semantic::ВидСборки сборка = semantic::ВидСборки::Программа);

}  // namespace лирна::фронтенд
