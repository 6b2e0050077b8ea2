// Russian verbs: the verb-form rule that maps a written form to its possible infinitives, and
// verb selection, which lets a program call «удалить» as «удали(x)» or «список.добавляй(5)».
// The rule knows no dictionary and overgenerates on purpose; its callers (the phrase statements
// of the parser, verb selection) decide which candidate names something real. Pure: no state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace лирна::глаголы {

// True when the word is the infinitive itself or one of the word's infinitive candidates.
bool форма_глагола(std::string_view слово, std::string_view инфинитив);

// The infinitives the word may be a form of, in order of first finding, without duplicates,
// empty texts or the word itself; empty when no ending fits.
std::vector<std::string> неопределённые_формы(std::string_view слово);

// The stem followed by its alternation variants («пиш» -> «пиш», «пис»); never empty.
std::vector<std::string> основы(std::string_view основа);

// Appends the text unless it is empty or already in the list.
void добавить_уникально(std::vector<std::string>& список, std::string_view текст);

// ---- Verb selection ----

// The caller's semantic check of the whole program: the message text of its first error, or
// nothing when the program checks. It only reads the nodes; it may be called many times in a pass.
// The driver's one builds a fresh analyser per call, so answers never depend on earlier calls.
using Проверка = std::function<std::optional<std::string>(const std::vector<ast::ВерхнийУзел>& узлы)>;

// Receives one whole trace line at a time, its "\n" included; an empty sink means tracing is off.
using Трасса = std::function<void(std::string_view строка)>;

// Renames, by trial against the check, every call of an undeclared function or method to the
// first infinitive candidate the check stops complaining about; repeats until the program checks,
// the first error is not about an undeclared verb, or a name cannot be fixed. Returns the number
// of renamings kept (zero: the tree is unchanged). Cannot fail: the remaining error is the
// caller's to report. Each kept renaming writes "глагол: «N» → «C»" to the trace.
std::uint64_t подобрать_глаголы(std::vector<ast::ВерхнийУзел>& узлы, const Проверка& проверка,
                                const Трасса& трасса = {});

// Replaces every called function name and method name equal to `имя` that the walk reaches
// (function and method bodies, global initial values) by `замена`; returns how many it replaced.
std::uint64_t переименовать(std::vector<ast::ВерхнийУзел>& узлы, std::string_view имя, std::string_view замена);

// The quoted name of the undeclared function or method in a message of the semantic check
// ("функция '…' не объявлена…", "… нет метода '…'…", "вызов метода '…' возможен только …"), or nothing.
std::optional<std::string> неизвестный_глагол(std::string_view сообщение);

}  // namespace лирна::глаголы
