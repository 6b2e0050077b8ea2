#include "main/фазы.h"

#include "фронтенд/шаги.h"
#include "semantic/semantic.h"
#include "глаголы/глаголы.h"
#include "литералы/литералы.h"
#include "перечисления/перечисления.h"
#include "склонения/склонения.h"

namespace лирна::драйвер {

ИтогРазбора разобрать_текст(std::string_view текст) { return фронтенд::разобрать_текст(текст); }

std::expected<void, std::string> раскрыть_перечисления(Программа& программа) {
    return перечисления::раскрыть(программа.узлы, &программа.модули_узлов);
}

void подставить_склонения(Программа& программа, const std::unordered_set<std::string>& модули, const Трасса& трасса) {
    склонения::подставить(программа.узлы, модули, трасса);
}

void подогнать_литералы(Программа& программа) { литералы::подогнать_литералы(программа.узлы); }

bool подобрать_глаголы(Программа& программа, const Трасса& трасса,
                      std::optional<semantic::СемантическийАнализатор>& проверенный, semantic::ВидСборки сборка) {
    // A fresh analyser per check: a trial must not see the tables of the one before it. The
    // analyser of the last check is kept when that check passed: with nothing renamed it has
    // checked exactly the program the real check would see.
    проверенный.reset();
    auto проверка =
        фронтенд::проверка_глаголов(программа.экспорты, программа.модули_узлов, проверенный, semantic::ЗаписьТипов::Да, сборка);
    const bool переименовано = глаголы::подобрать_глаголы(программа.узлы, проверка, трасса) != 0;
    if (переименовано) проверенный.reset();
    return переименовано;
}

std::expected<semantic::РезультатыАнализа, std::string> проверить_семантику(
    const Программа& программа, std::optional<semantic::СемантическийАнализатор> проверенный, semantic::ВидСборки сборка) {
    if (!проверенный) {
        auto анализатор = semantic::СемантическийАнализатор::новый(semantic::ЗаписьТипов::Да, сборка);
        auto итог = анализатор.проверить_программу(программа.узлы, программа.экспорты, программа.модули_узлов);
        if (!итог) return std::unexpected(semantic::текст_ошибки(итог.error()));
        проверенный.emplace(std::move(анализатор));
    }
    // The analyser is not needed after this, so its tables move into the results.
    return semantic::результаты_анализа(std::move(*проверенный), программа.узлы);
}

}  // namespace лирна::драйвер
