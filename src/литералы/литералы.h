// Literal fitting: an integer literal has no type of its own. Where the program makes plain that
// one stands for a narrow integer (Целое8/16/32, Беззнак8/16/32/64) — a declared variable, parameter,
// field, element or result, or the other operand of an operation on such a value — the literal is
// wrapped in that type's conversion call («целое8(127)»), so the later phases see the right type.
// A literal out of the type's range stays as written for semantic analysis to judge.
// Pure, cannot fail, and a second run over its own output changes nothing.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ast/ast.h"

namespace лирна::литералы {

// Rewrites every function, method and global initial value of the program in place.
void подогнать_литералы(std::vector<ast::ВерхнийУзел>& узлы);

// Fits one expression to a type: integer literals in range, negated literals, and arithmetic or
// bit operations made of literals only; any other expression or a type that is not narrow stays.
void подогнать(ast::Выражение& выражение, const ast::Тип& тип);

// The conversion call of a narrow type around the expression; any other type leaves it as it is.
ast::Выражение обернуть(const ast::Тип& тип, ast::Выражение выражение);

// The narrow type whose conversion function has this name («беззнак16» -> Беззнак16), or nothing
// (also for «целое64», which converts to a type that is never a target).
std::optional<ast::Тип> тип_по_имени(std::string_view имя);

// Whether the expression is made of integer literals only: literals, negated literals, and
// arithmetic or bit operations over such.
bool только_литералы(const ast::Выражение& выражение);

}  // namespace лирна::литералы
