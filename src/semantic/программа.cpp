// The whole-program check: declarations into the tables, globals, contracts, fields, then bodies.
// Not built yet: it refuses every program, so nothing is passed on unchecked.
#include "semantic/внутреннее.h"

namespace лирна::semantic {

Проверка СемантическийАнализатор::проверить_программу(const std::vector<ast::ВерхнийУзел>&,
                                                     const КартаЭкспортов& экспорты,
                                                     const std::vector<std::optional<std::string>>&) {
    экспорты_модулей = экспорты;
    return неудача("проверка программы целиком пока не поддерживается анализатором");
}

}  // namespace лирна::semantic
