// Declension and number words: a name may be read in any case or number («суммы», «сумме» for
// «сумма»), and a small integer may be written as one number word («пять», «двумя», «тысячу»).
// No dictionary: the forms of a declared name are generated from its last letters, freely
// overgenerating; a word is rewritten only when exactly one visible name claims it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "ast/ast.h"

namespace лирна::склонения {

// Receives one whole trace line at a time, its "\n" included, ready to be written as it is.
// An empty sink means tracing is off.
using Трасса = std::function<void(std::string_view строка)>;

// Rewrites the program in place: undeclared number words become integer literals, undeclared
// words that are a form of exactly one visible variable, parameter or global become that name.
// `ещё_имена` are known names beside the program's own (the driver gives the imported modules).
// Returns the replacement count. Cannot fail: what it cannot resolve stays as written.
std::uint64_t подставить(std::vector<ast::ВерхнийУзел>& узлы, const std::unordered_set<std::string>& ещё_имена,
                         const Трасса& трасса = {});

// The generated case and number forms of a name, never the name itself. Only the part before
// the first "_" (when that is not the first letter) is declined; the rest is kept as a tail.
std::unordered_set<std::string> формы(std::string_view имя);

// The word with its fleeting vowel dropped («звонок» -> «звонк», «отец» -> «отц»; with
// `после_н`, «ден» -> «дн»), or nothing when it has none.
std::optional<std::u32string> без_беглой(std::u32string_view буквы, bool после_н);

// The value of a number word («двумя» -> 2), compared byte for byte; nothing for other words.
std::optional<std::uint64_t> число_словами(std::string_view слово);

// True when an identifier equal to `имя` occurs in the expression (called function names,
// method names and field names are not identifiers).
bool содержит_имя(const ast::Выражение& выражение, std::string_view имя);

}  // namespace лирна::склонения
