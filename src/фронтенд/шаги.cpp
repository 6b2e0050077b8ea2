/*
 * Chains lexer and parser into one call that stops at the first failing pass, and builds the
 * callback that checks a list of nodes and hands a passing analyser to the caller.
 */
#include "фронтенд/шаги.h"

#include "lexer/lexer.h"
#include "parser/parser.h"

namespace лирна::фронтенд {

ИтогРазбора разобрать_текст(std::string_view текст) {
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    if (!токены) {
        auto& о = токены.error();
        return std::unexpected(ОшибкаРазбора{.лексер = true, .сообщение = std::move(о.сообщение), .строка = о.строка, .столбец = о.столбец});
    }
    auto узлы = parser::Парсер::новый(std::move(*токены)).разобрать_программу();
    if (!узлы) {
        auto& о = узлы.error();
        return std::unexpected(ОшибкаРазбора{.лексер = false, .сообщение = std::move(о.сообщение), .строка = о.строка, .столбец = о.столбец});
    }
    // `*узлы` is not a local variable itself, so without the move the vector would be copied.
    return std::move(*узлы);
}

глаголы::Проверка проверка_глаголов(const semantic::КартаЭкспортов& экспорты,
                                    const std::vector<std::optional<std::string>>& модули,
                                    std::optional<semantic::СемантическийАнализатор>& проверенный,
                                    semantic::ЗаписьТипов запись, semantic::ВидСборки сборка) {
    // Exports, modules and the result slot are held by reference and must outlive the returned
    // callback; the two settings are copied because they are this function's own parameters.
    return [&экспорты, &модули, &проверенный, запись, сборка](const std::vector<ast::ВерхнийУзел>& узлы) -> std::optional<std::string> {
        проверенный.reset();
        auto анализатор = semantic::СемантическийАнализатор::новый(запись, сборка);
        auto итог = анализатор.проверить_программу(узлы, экспорты, модули);
        // A returned string means failure, `nullopt` a pass.
        if (!итог) return std::move(итог.error().сообщение);
        проверенный.emplace(std::move(анализатор));
        return std::nullopt;
    };
}

}  // namespace лирна::фронтенд
