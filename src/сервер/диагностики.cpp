/*
 * Runs a document's text through the front end and returns at most one diagnostic, from the first
 * step that fails. Parsing, expansion, the declension and literal passes, verb selection and the
 * semantic check work on the same node list in turn, so their order matters.
 */
#include "сервер/диагностики.h"

#include <algorithm>
#include <unordered_set>

#include "semantic/semantic.h"
#include "литералы/литералы.h"
#include "перечисления/перечисления.h"
#include "склонения/склонения.h"
#include "фронтенд/шаги.h"

namespace лирна::сервер {

Диагностика диагностика_с_позицией(std::uint64_t строка, std::uint64_t столбец, std::string сообщение) {
    const auto л = static_cast<std::uint32_t>(строка > 0 ? строка - 1 : 0);
    const auto с = static_cast<std::uint32_t>(столбец > 0 ? столбец - 1 : 0);
    return {л, с, л, столбец > 0 ? static_cast<std::uint32_t>(столбец) : 1u, std::move(сообщение)};
}

std::vector<Диагностика> получить_диагностики(std::string_view текст, const глаголы::Трасса& трасса) {
    auto узлы = фронтенд::разобрать_текст(текст);
    if (!узлы) return {диагностика_с_позицией(узлы.error().строка, узлы.error().столбец, std::move(узлы.error().сообщение))};
    // This error carries no position, so it is shown at the start of the text.
    if (auto раскрыто = перечисления::раскрыть(*узлы); !раскрыто) return {диагностика_с_позицией(1, 1, раскрыто.error())};
    склонения::подставить(*узлы, {}, трасса);
    литералы::подогнать_литералы(*узлы);
    // The names an import brings are not here: such a document gets no semantic check.
    if (std::any_of(узлы->begin(), узлы->end(), [](const ast::ВерхнийУзел& у) { return у.как<ast::верх::Подключение>() != nullptr; })) {
        return {};
    }
    const semantic::КартаЭкспортов экспорты;
    const std::vector<std::optional<std::string>> модули(узлы->size());
    std::optional<semantic::СемантическийАнализатор> проверенный;
    глаголы::подобрать_глаголы(*узлы, фронтенд::проверка_глаголов(экспорты, модули, проверенный), трасса);
    auto анализатор = semantic::СемантическийАнализатор::новый();
    if (auto итог = анализатор.проверить_программу(*узлы, экспорты, модули); !итог) {
        return {диагностика_с_позицией(1, 1, "[без точной позиции] " + итог.error().сообщение)};
    }
    return {};
}

}  // namespace лирна::сервер
