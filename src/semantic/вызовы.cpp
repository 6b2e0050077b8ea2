// Calls written as a name: built-ins, numeric conversions, constructors, the program's own and
// imported functions, generic functions.
// Not built yet: every call is refused, so a program that makes one is reported, never passed.
#include "semantic/внутреннее.h"

namespace лирна::semantic {

Итог<РешённыйТип> СемантическийАнализатор::тип_вызова_функции(const ast::выр::ВызовФункции& вызов) {
    return неудача(подставить("вызов функции '{}' пока не поддерживается анализатором", {вызов.имя}));
}

}  // namespace лирна::semantic
