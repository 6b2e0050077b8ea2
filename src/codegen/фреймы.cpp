// Scope frames: what a block, a loop exit or a return releases.
#include "codegen/генератор.h"

namespace лирна::codegen {

// Structure, text and contract variables enter the frames with their own code; until a frame
// holds one, leaving a scope releases nothing.
Итог<void> Кодогенератор::освободить_текущий_фрейм() {
    if (!фреймы_структур.empty() && !фреймы_структур.back().empty()) {
        return std::unexpected(не_поддерживается("освобождение структур", фреймы_структур.back().front().переменная));
    }
    if (!фреймы_текстов.empty() && !фреймы_текстов.back().empty()) {
        return std::unexpected(не_поддерживается("освобождение текстов", фреймы_текстов.back().front()));
    }
    return {};
}

Итог<void> Кодогенератор::освободить_фреймы_цикла(std::size_t глубина) {
    for (std::size_t i = глубина; i < фреймы_структур.size(); ++i) {
        if (!фреймы_структур[i].empty() || !фреймы_текстов[i].empty()) {
            return std::unexpected(не_поддерживается("освобождение фреймов цикла", ""));
        }
    }
    return {};
}

Итог<void> Кодогенератор::освободить_при_возврате(const ast::Выражение* /*возвращаемое*/) {
    for (std::size_t i = 0; i < фреймы_структур.size(); ++i) {
        if (!фреймы_структур[i].empty() || !фреймы_текстов[i].empty()) {
            return std::unexpected(не_поддерживается("освобождение при возврате", ""));
        }
    }
    return {};
}

}  // namespace лирна::codegen
