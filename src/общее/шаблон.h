// Message templates written with "{}" placeholders, so a message reads in the code exactly as the
// user will read it.
#pragma once

#include <concepts>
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

namespace подробности {
inline std::string_view часть(std::string_view текст) { return текст; }
inline std::string_view часть(const std::string& текст) { return текст; }
inline std::string_view часть(const char* текст) { return текст; }
template <std::integral Ч>
    requires(!std::same_as<Ч, bool> && !std::same_as<Ч, char>)
std::string часть(Ч число) {
    return std::to_string(число);
}
}  // namespace подробности

// The same with texts and integers mixed: заполнить_все("параметр №{} функции '{}'", 2, имя).
template <class... Части>
std::string заполнить_все(std::string_view шаблон, const Части&... части) {
    // Integers become texts first; the texts live until the template is filled.
    auto в_текст = [](const auto& ч) { return std::string(подробности::часть(ч)); };
    const std::string тексты[] = {в_текст(части)..., std::string()};
    std::string итог;
    итог.reserve(шаблон.size() + 32);
    std::size_t номер = 0;
    for (std::size_t i = 0; i < шаблон.size(); ++i) {
        if (шаблон[i] == '{' && i + 1 < шаблон.size() && шаблон[i + 1] == '}' && номер < sizeof...(Части)) {
            итог += тексты[номер++];
            ++i;
        } else {
            итог += шаблон[i];
        }
    }
    return итог;
}

}  // namespace лирна::шаблон
