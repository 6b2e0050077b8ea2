// Loading a program: the main file and, depth first, every file it imports, each once, merged into
// one node list. Each imported file is a module; its nodes are tagged with the module's name and
// its loose statements become the module's start function, which «главная» calls first.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"
#include "фронтенд/шаги.h"

namespace лирна::драйвер {

namespace fs = std::filesystem;

// One optional module name per node, none for the nodes of the main file.
using МодулиУзлов = std::vector<std::optional<std::string>>;
// Module name -> the names it exports: functions, structures, enumerations, variant constructors.
using Экспорты = std::unordered_map<std::string, std::unordered_set<std::string>>;

struct Программа {
    std::vector<ast::ВерхнийУзел> узлы;
    МодулиУзлов модули_узлов;
    Экспорты экспорты;
};

// Where imports are looked for beyond the importing folder and the project's "пакеты".
struct МестаПоиска {
    std::optional<fs::path> стандартная_библиотека{};  // LIRNA_STDLIB
    std::optional<fs::path> папка_программы{};         // the folder of the running compiler
};

using фронтенд::ОшибкаРазбора;
using фронтенд::ИтогРазбора;

// The state of one build's load: the collections that every nested call shares.
struct Загрузка {
    fs::path корень;  // the folder of the main file, fixed for the build
    МестаПоиска места{};
    std::set<fs::path> загруженные{};  // canonical paths: each file loads once, cycles end
    // Module name -> the file that gave it, as handed over: two files must not share one module.
    std::unordered_map<std::string, fs::path> файлы_модулей{};
    Программа программа{};
    // Lexer and parser of one file; empty: the real ones (`разобрать_текст`).
    std::function<ИтогРазбора(std::string_view текст)> разобрать{};
};

// The path of an import as the search order finds it; never fails: a path that does not exist is
// the importing folder's candidate, which the load then reports as missing.
fs::path разрешить_путь_подключения(std::string_view текст, const fs::path& папка, const fs::path& корень,
                                    const МестаПоиска& места);

// The module name of an imported file: its stem, or "P_K" for a file K in package folder P directly
// inside the root's "пакеты" ("P" for the package's own file P); none when the stem is not UTF-8.
std::optional<std::string> имя_модуля(const fs::path& путь, const fs::path& корень);

// Loads the file and its imports into `загрузка.программа`. The error is the complete message.
std::expected<void, std::string> собрать_рекурсивно(const fs::path& путь, Загрузка& загрузка, bool главный);

// Appends the names that a module's node exports.
void зарегистрировать_экспорты(const ast::ВерхнийУзел& узел, std::unordered_set<std::string>& имена);

// Imported modules' loose statements become "__лирна_начало_N", called at the start of «главная»
// (which is made for them unless this is a library build).
void выделить_начальный_код_модулей(Программа& программа, bool библиотека);

// The system's reason for a failed file operation, in Russian where we know the words.
std::string причина(std::error_code код);

// No source is larger than this; longer input is refused rather than read without end.
inline constexpr std::uint64_t наибольший_исходный_файл = 256ull << 20;
// The whole file by POSIX calls, so a folder or an unreadable file gives its own errno; the open
// does not block, so a named pipe without a writer cannot hang the build.
std::expected<std::string, std::error_code> прочитать_файл(const fs::path& путь);

// "Не удалось найти файл '{}': {}" and the hint line.
std::string не_найден(std::string_view путь, std::error_code код);

}  // namespace лирна::драйвер
