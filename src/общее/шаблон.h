// Message templates written with "{}" placeholders, so a message reads in the code exactly as the
// user will read it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace лирна::шаблон {

// Each "{}" in turn takes the next part; surplus placeholders stay as written.
inline std::string заполнить(std::string_view шаблон, std::initializer_list<std::string_view> части) {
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

}  // namespace лирна::шаблон
