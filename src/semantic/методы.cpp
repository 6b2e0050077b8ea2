// Calls written as object.method(...): module functions, weak-field liveness, structure and
// contract methods, container methods.
// Not built yet: every method call is refused, so a program that makes one is reported, never passed.
#include "semantic/внутреннее.h"

namespace лирна::semantic {

Итог<РешённыйТип> СемантическийАнализатор::тип_вызова_метода(const ast::выр::ВызовМетода& вызов) {
    return неудача(подставить("вызов метода '{}' пока не поддерживается анализатором", {вызов.метод}));
}

}  // namespace лирна::semantic
