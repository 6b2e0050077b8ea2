// One small function per phase, so that the pipeline reads as the list of phases and each phase's
// own module is touched in one place only.
#pragma once

#include "semantic/semantic.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "main/загрузка.h"

namespace лирна::драйвер {

// One whole trace line at a time, its "\n" included; empty: tracing is off.
using Трасса = std::function<void(std::string_view строка)>;

// Lexer and parser over one file's text.
ИтогРазбора разобрать_текст(std::string_view текст);

// Enumerations and «выбрать»; the error is the complete message.
std::expected<void, std::string> раскрыть_перечисления(Программа& программа);

// Declension and number words; `модули` are the known module names.
void подставить_склонения(Программа& программа, const std::unordered_set<std::string>& модули, const Трасса& трасса);

void подогнать_литералы(Программа& программа);

// Verb selection over the semantic check; true when it renamed anything. `проверенный` receives
// the analyser of a passed check of the final program, when there is one.
bool подобрать_глаголы(Программа& программа, const Трасса& трасса,
                      std::optional<semantic::СемантическийАнализатор>& проверенный,
                      semantic::ВидСборки сборка = semantic::ВидСборки::Программа);

// The semantic check; on success, the analyser's results that code generation takes unchanged.
// With `проверенный`, the program was already checked by that analyser and is not checked again.
std::expected<semantic::РезультатыАнализа, std::string> проверить_семантику(
    const Программа& программа, std::optional<semantic::СемантическийАнализатор> проверенный = std::nullopt,
    semantic::ВидСборки сборка = semantic::ВидСборки::Программа);

}  // namespace лирна::драйвер
