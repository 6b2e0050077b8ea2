// Enumeration expansion: no phase after this one sees an enumeration or a «выбрать».
// Each enumeration E becomes a structure E with an integer field "тег" and one field "V_f" per
// payload value, followed by one constructor function "E__V" per variant; «E.V» and «E.V(…)» become
// calls of those constructors; each «выбрать» becomes an immutable temporary "__выборN", the bindings
// and a chain of «если» over the temporary's tag. The first misuse found stops the pass.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace лирна::перечисления {

// One module name per top-level node, none for the main file's nodes.
using МодулиУзлов = std::vector<std::optional<std::string>>;

// Rewrites the program in place. When `модули_узлов` is given it is rebuilt in step with the new
// node list. The error is the complete message, ready to print:
// "Ошибка в перечислении или «выбрать» на строке N: …" or, with no line known, without "на строке N".
// After an error the nodes are not to be used.
std::expected<void, std::string> раскрыть(std::vector<ast::ВерхнийУзел>& узлы,
                                          МодулиУзлов* модули_узлов = nullptr);

// "E__V": the constructor function of a variant.
std::string имя_конструктора(std::string_view перечисление, std::string_view вариант);

// "1 значение", "3 значения", "5 значений", … by the Russian plural rule.
std::string значений(std::uint64_t количество);

// Whether a function or method body holds a «выбрать», searched through «если», loops and
// «параллельно»; `программа_содержит_выбрать` asks it of every function and method of the program.
bool в_блоке(const ast::Блок& блок);
bool программа_содержит_выбрать(const std::vector<ast::ВерхнийУзел>& узлы);

}  // namespace лирна::перечисления
