// Versions X.Y.Z and the half-open intervals that version requirements stand for.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace лирна::пакеты {

struct СемВер {
    std::uint64_t мажор = 0, минор = 0, патч = 0;
    auto operator<=>(const СемВер&) const = default;
};

// [нижняя, верхняя); no upper end when `верхняя` is absent.
struct Диапазон {
    СемВер нижняя;
    std::optional<СемВер> верхняя;
    bool operator==(const Диапазон&) const = default;
};

enum class ВидТребования { Нет, Точное, Каретка, Тильда };

struct Требование {
    ВидТребования вид = ВидТребования::Нет;
    std::optional<Диапазон> диапазон;
};

// ⟨v1.2.3-rc.1⟩ is 1.2.3; anything but three unsigned 64-bit numbers is no version.
std::optional<СемВер> разобрать_семвер(std::string_view текст);
// The interval of a "версия=" value: exact, ^ or ~; none for another text.
Требование требование(std::string_view текст);
bool содержит(const Диапазон& диапазон, const СемВер& версия);
// Empty: nothing.
std::optional<Диапазон> пересечь(const Диапазон& а, const Диапазон& б);
std::string текст_диапазона(const Диапазон& диапазон);

}  // namespace лирна::пакеты
