// What the analyser's sources share and nobody outside the folder needs.
#pragma once

#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>

#include "semantic/semantic.h"

namespace лирна::semantic {

// The message template with each "{}" replaced by the next part, in order, so a message reads
// in the code exactly as the user will read it.
inline std::string подставить(std::string_view шаблон, std::initializer_list<std::string_view> части) {
    std::string итог;
    итог.reserve(шаблон.size() + 32);
    auto часть = части.begin();
    for (std::size_t i = 0; i < шаблон.size(); ++i) {
        if (шаблон[i] == '{' && i + 1 < шаблон.size() && шаблон[i + 1] == '}' && часть != части.end()) {
            итог += *часть++;
            ++i;
        } else {
            итог += шаблон[i];
        }
    }
    return итог;
}

inline std::unexpected<ОшибкаСемантики> неудача(std::string сообщение) {
    return std::unexpected(ошибка(std::move(сообщение)));
}

}  // namespace лирна::semantic
