// The phases of one build, in their order:
//   1. load the main file and its imports (загрузка.h); settle the output base (выход.h);
//   2. the SDL auto-link scan and module start code;
//   3. enumerations, declension, literal fitting, verb selection (фазы.h);
//   4. the semantic check;
//   5. code generation (codegen.h), then the verifier, the object file, linking and the run of the
//      program (сборка.h, линковка.h); the IR text is written beside them (запись_ir.h).
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "main/командная_строка.h"
#include "main/фазы.h"

namespace лирна::драйвер {

namespace fs = std::filesystem;

// What a build reads from its process beside the command line.
struct Окружение {
    std::vector<std::string> аргументы_процесса{};     // untouched: later phases look for options there
    std::optional<fs::path> стандартная_библиотека{};  // LIRNA_STDLIB
    std::optional<fs::path> папка_программы{};
    fs::path временная_папка = "/tmp";
    bool трасса_склонений = false;  // ЛИРНА_СКЛОНЕНИЯ is set
};

// The phases after loading: enumerations, declension, literal fitting, verb selection and the
// semantic check, for a program or a library. The error is the complete message.
std::expected<semantic::РезультатыАнализа, std::string> проверить_программу(
    Программа& программа, const Трасса& трасса, semantic::ВидСборки сборка = semantic::ВидСборки::Программа);
// Code generation over the results; the error is the complete message with its prefix. A module
// that is never printed goes without the names of its local values.
std::expected<codegen::Модуль, std::string> сгенерировать(semantic::РезультатыАнализа результаты, const Программа& программа,
                                                          const ПараметрыКоманднойСтроки& параметры, const Окружение& окружение,
                                                          bool без_локальных_имён = false);

// Runs the build and returns the exit code; messages go to `ошибки`, results to `вывод`.
int собрать(ПараметрыКоманднойСтроки параметры, const Окружение& окружение, std::ostream& вывод, std::ostream& ошибки);

// Appends "SDL2", "SDL2_ttf" and "m" (each once) when an external function is bound to an SDL_ or
// TTF_ symbol, unless the target is WebAssembly.
void дополнить_библиотеки_sdl(const std::vector<ast::ВерхнийУзел>& узлы, ПараметрыКоманднойСтроки& параметры);

}  // namespace лирна::драйвер
