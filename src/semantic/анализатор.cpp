// The analyser's state: construction, the scope stack and the error value.
#include <stdexcept>

#include "semantic/внутреннее.h"

namespace лирна::semantic {

ОшибкаСемантики ошибка(std::string сообщение) { return ОшибкаСемантики{.строка = std::nullopt, .сообщение = std::move(сообщение)}; }

std::string текст_ошибки(const ОшибкаСемантики& о) {
    if (о.строка) return "Ошибка семантического анализа на строке " + std::to_string(*о.строка) + ": " + о.сообщение;
    return "Ошибка семантического анализа: " + о.сообщение;
}

void СтекОбластей::объявить(const std::string& имя, ИнформацияОПеременной информация) {
    // The global scope is never closed, so this is a fault of the analyser itself, not of a program.
    if (области.empty()) throw std::logic_error("стек областей видимости не может быть пустым");
    области.back().записать(имя, std::move(информация));
}

void СтекОбластей::войти_в_блок() { области.emplace_back(); }

void СтекОбластей::выйти_из_блока() {
    if (!области.empty()) области.pop_back();
    // An instance body is checked from the global scope alone, wherever its first call stands.
    if (области.size() < граница_потока) граница_потока = 0;
}

bool СтекОбластей::за_границей_потока(const std::string& имя) const {
    for (std::size_t i = области.size(); i-- > 0;)
        if (области[i].содержит(имя)) return i > 0 && i < граница_потока;
    return false;
}

const ИнформацияОПеременной* СтекОбластей::найти(const std::string& имя) const {
    for (auto область = области.rbegin(); область != области.rend(); ++область)
        if (const auto* найдено = область->найти(имя)) return найдено;
    return nullptr;
}

bool СтекОбластей::есть_во_внутренней(const std::string& имя) const {
    return !области.empty() && области.back().содержит(имя);
}

std::vector<std::string> СтекОбластей::все_видимые_имена() const {
    std::vector<std::string> имена;
    for (const auto& область : области)
        for (const auto& [имя, информация] : область) имена.push_back(имя);
    return имена;
}

СемантическийАнализатор СемантическийАнализатор::новый(ЗаписьТипов запись, ВидСборки сборка) {
    СемантическийАнализатор анализатор;
    анализатор.записывать_типы = запись == ЗаписьТипов::Да;
    анализатор.сборка = сборка;
    анализатор.области.войти_в_блок();  // the global scope
    return анализатор;
}

bool СемантическийАнализатор::структура_заявляет_контракт(const std::string& структура,
                                                          const std::string& контракт) const {
    const auto* контракты = контракты_структур.найти(структура);
    if (!контракты) return false;
    for (const auto& к : *контракты)
        if (к == контракт) return true;
    return false;
}

}  // namespace лирна::semantic
