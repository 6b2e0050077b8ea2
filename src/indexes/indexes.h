// Index expansion: element access and array literals are written like calls (а(2), массив(1, 2)),
// and the expression parser cannot tell them apart without knowing the names. Once the whole file
// is parsed, this pass decides from the names in sight and rewrites those calls in the tree into
// ДоступПоИндексу and МассивЛит. The parser runs it as its last step; it never fails.
#pragma once

#include <vector>

#include "ast/ast.h"

namespace лирна::indexes {

// Rewrites every function body, every structure method body and every global initial value.
void развернуть_индексы(std::vector<ast::ВерхнийУзел>& узлы);

}  // namespace лирна::indexes
