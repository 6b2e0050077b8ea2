// The source converter: rewrites older written forms of one source text into the canonical Russian
// ones (brace blocks into «конец» blocks, symbol comparisons and logic into words, bit operators into
// calls, angle brackets into «из», "$" interpolation into "%"), and returns the result only when it
// parses to the same tree as the input. The compiler's "--в-русский" mode is its only user.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "parser/parser.h"
#include "token/token.h"

namespace лирна::converter {

// Receives the divergence trace, a few complete lines at a time, each ended by a line feed.
using Трасса = std::function<void(std::string_view строки)>;

// The converted text, or the message that the caller prints after the file's name. With `отладка`
// (the caller's ЛИРНА_ОТЛАДКА_КОНВЕРТЕРА) every rejected attempt sends its divergence to `трасса`,
// and a text that no attempt converts safely comes back as the first attempt made it; `отказ`, when
// given, then receives the refusal that the call makes without the switch (else it is emptied), so
// that such a text is never mistaken for a safe one.
std::expected<std::string, std::string> конвертировать(std::string_view текст, bool отладка = false,
                                                       const Трасса& трасса = {}, std::string* отказ = nullptr);

struct РазборСПравками {
    std::vector<token::ТокенСПозицией> токены;
    std::vector<parser::Правка> правки;  // in recording order
    std::vector<ast::ВерхнийУзел> узлы;
};

// One parse of the whole text in edit mode. Errors: "строка {}: {}" (lexer), "строка {}, столбец {}: {}" (parser).
std::expected<РазборСПравками, std::string> разобрать_с_правками(std::string_view текст);

// The text with the edits and the converter's own token rewrites spliced in. Pure; never fails on
// tokens and edits of one parse of `текст` (edits pointing past the tokens are ignored).
std::string применить(std::string_view текст, const std::vector<token::ТокенСПозицией>& токены,
                      const std::vector<parser::Правка>& правки, bool сохранить_индексацию, bool переводить_вставки);

// Clears the layout of one block in place: every statement line becomes 0, also in the blocks of
// «если», the loops and «параллельно»; «выбрать» keeps its lines.
void нормализовать_блок(ast::Блок& блок);

// Clears the layout of a node list: positions of functions, structures and methods, and the lines of
// their bodies. Enumerations keep their positions.
void очистить_разметку(std::vector<ast::ВерхнийУзел>& узлы);

}  // namespace лирна::converter
