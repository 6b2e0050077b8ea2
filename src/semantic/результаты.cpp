// Facts that code generation needs after the check: here, which expressions make fresh text.
#include "semantic/внутреннее.h"

namespace лирна::semantic {

bool СемантическийАнализатор::выражение_гарантированно_текст_порождающее_с_локальными(
    const ast::Выражение& выражение, const std::unordered_set<std::string>& локальные_свежие) {
    if (const auto* бинарное = выражение.как<ast::выр::Бинарное>())
        return бинарное->оператор == ast::БинарныйОператор::Плюс;
    if (const auto* вызов = выражение.как<ast::выр::ВызовФункции>())
        return вызов->имя == "целое_в_текст" || вызов->имя == "дробное_в_текст" || вызов->имя == "регистр_в_нижний" ||
               вызов->имя == "регистр_в_верхний";
    if (const auto* имя = выражение.как<ast::выр::Идентификатор>()) return локальные_свежие.contains(имя->имя);
    return false;
}

}  // namespace лирна::semantic
