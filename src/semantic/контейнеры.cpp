// Methods of lists, dictionaries and channels.
// Not built yet: each refuses the call, so a program that uses them is reported, never passed.
#include "semantic/внутреннее.h"

namespace лирна::semantic {

Итог<РешённыйТип> СемантическийАнализатор::тип_метода_списка(const РешённыйТип&, const std::string& метод,
                                                               const std::vector<ast::Выражение>&) {
    return неудача(подставить("метод списка '{}' пока не поддерживается анализатором", {метод}));
}

Итог<РешённыйТип> СемантическийАнализатор::тип_метода_словаря(const РешённыйТип&, const РешённыйТип&,
                                                                const std::string& метод,
                                                                const std::vector<ast::Выражение>&) {
    return неудача(подставить("метод словаря '{}' пока не поддерживается анализатором", {метод}));
}

Итог<РешённыйТип> СемантическийАнализатор::тип_метода_канала(const РешённыйТип&, const std::string& метод,
                                                               const std::vector<ast::Выражение>&) {
    return неудача(подставить("метод канала '{}' пока не поддерживается анализатором", {метод}));
}

}  // namespace лирна::semantic
