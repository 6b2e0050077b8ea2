/*
 * Turns version texts into comparable triples and requirement texts into half-open intervals, then
 * tests, intersects and prints those intervals. A requirement's prefix picks the upper bound,
 * while the triple after it becomes the lower bound. Nothing here keeps state, and failure is
 * reported through an empty optional or a default requirement without an interval.
 */
#include "пакеты/версии.h"

#include <algorithm>

namespace лирна::пакеты {

namespace {

// Digits only, so a sign, a space or an empty piece fails. The bound is tested before multiplying:
// after 1844674407370955161 a digit 5 still fits, while 6 is refused.
std::optional<std::uint64_t> число(std::string_view кусок) {
    if (кусок.empty()) return std::nullopt;
    std::uint64_t значение = 0;
    for (char с : кусок) {
        if (с < '0' || с > '9') return std::nullopt;
        const auto цифра = static_cast<std::uint64_t>(с - '0');
        if (значение > (UINT64_MAX - цифра) / 10) return std::nullopt;
        значение = значение * 10 + цифра;
    }
    return значение;
}

}  // namespace

std::optional<СемВер> разобрать_семвер(std::string_view текст) {
    if (текст.starts_with('v')) текст.remove_prefix(1);
    // The suffix goes before the split, since the dots in "-rc.1" would otherwise count as
    // separators.
    текст = текст.substr(0, текст.find_first_of("-+"));
    std::optional<std::uint64_t> части[3];
    for (int i = 0; i < 3; ++i) {
        const auto точка = текст.find('.');
        if ((i < 2) == (точка == std::string_view::npos)) return std::nullopt;
        части[i] = число(текст.substr(0, точка));
        if (!части[i]) return std::nullopt;
        текст = i < 2 ? текст.substr(точка + 1) : std::string_view{};
    }
    return СемВер{*части[0], *части[1], *части[2]};
}

Требование требование(std::string_view текст) {
    if (текст.empty()) return {};
    // Parts are incremented in plain unsigned arithmetic: a wrapped one leaves an empty interval.
    if (текст.starts_with('~')) {
        auto в = разобрать_семвер(текст.substr(1));
        if (!в) return {};
        return {ВидТребования::Тильда, Диапазон{*в, СемВер{в->мажор, в->минор + 1, 0}}};
    }
    if (текст.starts_with('^')) {
        auto в = разобрать_семвер(текст.substr(1));
        if (!в) return {};
        // The leftmost nonzero part is the one that may not change: ^1.2.3 ends before 2.0.0,
        // ^0.2.3 before 0.3.0, ^0.0.3 before 0.0.4.
        const СемВер верх = в->мажор > 0   ? СемВер{в->мажор + 1, 0, 0}
                            : в->минор > 0 ? СемВер{0, в->минор + 1, 0}
                                           : СемВер{0, 0, в->патч + 1};
        return {ВидТребования::Каретка, Диапазон{*в, верх}};
    }
    auto в = разобрать_семвер(текст);
    if (!в) return {};
    return {ВидТребования::Точное, Диапазон{*в, СемВер{в->мажор, в->минор, в->патч + 1}}};
}

bool содержит(const Диапазон& диапазон, const СемВер& версия) {
    return версия >= диапазон.нижняя && (!диапазон.верхняя || версия < *диапазон.верхняя);
}

std::optional<Диапазон> пересечь(const Диапазон& а, const Диапазон& б) {
    Диапазон итог{std::max(а.нижняя, б.нижняя), std::nullopt};
    if (а.верхняя && б.верхняя) {
        итог.верхняя = std::min(*а.верхняя, *б.верхняя);
    } else {
        итог.верхняя = а.верхняя ? а.верхняя : б.верхняя;
    }
    // Intervals that merely touch share no version: [1.0.0, 2.0.0) and [2.0.0, 3.0.0) give 2.0.0
    // for both ends.
    if (итог.верхняя && итог.нижняя >= *итог.верхняя) return std::nullopt;
    return итог;
}

std::string текст_диапазона(const Диапазон& д) {
    auto версия = [](const СемВер& в) {
        return std::to_string(в.мажор) + "." + std::to_string(в.минор) + "." + std::to_string(в.патч);
    };
    std::string текст = ">=" + версия(д.нижняя);
    if (д.верхняя) текст += ", <" + версия(*д.верхняя);
    return текст;
}

}  // namespace лирна::пакеты
