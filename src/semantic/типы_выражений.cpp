// Types of expressions carried from a tree to its copy: the two trees are walked side by side, and
// each node of the copy takes the entry of the node at the same place.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "semantic/внутреннее.h"

namespace лирна::semantic {

namespace {

// Holds a reference to the table and lives for one walk. Where the two trees differ in shape, the
// walk covers just the part they share and raises no error.
class Перенос {
public:
    Перенос(ТипыВыражений& типы, bool забыть) : типы(типы), забыть(забыть) {}

    // A node without an entry is skipped, and whatever entry the copy already had stays.
    void запись(const ast::Выражение& из, const ast::Выражение& в) {
        if (const РешённыйТип* тип = типы.найти(&из)) {
            // Freeing the cell first is fine: тип points into the list of distinct types, not into
            // the cell. The write that follows finds that type already numbered, so the list does
            // not grow while the reference is in use.
            if (забыть) типы.забыть(&из);
            типы.записать(&в, *тип);
        }
    }

    // The node's own entry is carried before the kinds are compared, so a pair of different kinds
    // still passes its entry on; only their children are left out.
    void выражение(const ast::Выражение& из, const ast::Выражение& в) {
        запись(из, в);
        std::visit([&]<class В>(const В& а) {
            const В* б = в.template как<В>();
            if (!б) return;
            using namespace ast::выр;
            if constexpr (std::is_same_v<В, ИнтерполированныйТекст>) {
                // Fragments are paired by position up to the shorter list, and a pair counts only
                // when both sides are inserted expressions.
                for (std::size_t i = 0; i < std::min(а.фрагменты.size(), б->фрагменты.size()); ++i) {
                    const auto* х = а.фрагменты[i].template как<ast::фрагмент::Выражение>();
                    const auto* у = б->фрагменты[i].template как<ast::фрагмент::Выражение>();
                    if (х && у) выражение(*х->выражение, *у->выражение);
                }
            } else if constexpr (std::is_same_v<В, МассивЛит>) {
                все(а.элементы, б->элементы);
            } else if constexpr (std::is_same_v<В, ВызовФункции>) {
                все(а.аргументы, б->аргументы);
            } else if constexpr (std::is_same_v<В, ДоступКПолю>) {
                выражение(*а.объект, *б->объект);
            } else if constexpr (std::is_same_v<В, ВызовМетода>) {
                выражение(*а.объект, *б->объект);
                все(а.аргументы, б->аргументы);
            } else if constexpr (std::is_same_v<В, ДоступПоИндексу>) {
                выражение(*а.массив, *б->массив);
                выражение(*а.индекс, *б->индекс);
            } else if constexpr (std::is_same_v<В, Бинарное>) {
                // Both chains in step, each inner link's entry carried on the way down.
                const Бинарное* х = &а;
                const Бинарное* у = б;
                // A loop in place of recursion on the left side, so a long left-leaning chain does
                // not deepen the stack. For ((a+b)+c)+d it visits d, carries the entry of (a+b)+c,
                // visits c, carries the entry of a+b, visits b, and leaves a for after the loop.
                for (;;) {
                    выражение(*х->правое, *у->правое);
                    const auto* ниже_х = х->левое->template как<Бинарное>();
                    const auto* ниже_у = у->левое->template как<Бинарное>();
                    if (!ниже_х || !ниже_у) break;
                    // The loop steps past this link without calling выражение on it, so its entry
                    // would be lost if not carried here. The topmost link had its entry carried on
                    // entering выражение.
                    запись(*х->левое, *у->левое);
                    х = ниже_х;
                    у = ниже_у;
                }
                // The leftmost operand, or the first pair where only one side is still binary;
                // выражение carries the entry in both cases.
                выражение(*х->левое, *у->левое);
            } else if constexpr (std::is_same_v<В, Унарное>) {
                выражение(*а.операнд, *б->операнд);
            } else if constexpr (std::is_same_v<В, Проброс> || std::is_same_v<В, Успех> || std::is_same_v<В, Ошибка>) {
                выражение(*а.значение, *б->значение);
            }
        }, из.вариант);
    }

    void блок(const ast::Блок& из, const ast::Блок& в) {
        for (std::size_t i = 0; i < std::min(из.size(), в.size()); ++i) оператор(*из[i].first, *в[i].first);
    }

private:
    void все(const std::vector<ast::Выражение>& из, const std::vector<ast::Выражение>& в) {
        for (std::size_t i = 0; i < std::min(из.size(), в.size()); ++i) выражение(из[i], в[i]);
    }

    // Places have no entries of their own; only the index expressions inside them do. A plain name
    // therefore needs no work.
    void место(const ast::МестоЗаписи& из, const ast::МестоЗаписи& в) {
        if (const auto* а = из.как<ast::место::Поле>()) {
            if (const auto* б = в.как<ast::место::Поле>()) место(*а->объект, *б->объект);
        } else if (const auto* а = из.как<ast::место::Индекс>()) {
            if (const auto* б = в.как<ast::место::Индекс>()) {
                место(*а->массив, *б->массив);
                выражение(*а->индекс, *б->индекс);
            }
        }
    }

    void оператор(const ast::Оператор& из, const ast::Оператор& в) {
        std::visit([&]<class В>(const В& а) {
            const В* б = в.template как<В>();
            if (!б) return;
            using namespace ast::опер;
            if constexpr (std::is_same_v<В, ОбъявлениеСТипом> || std::is_same_v<В, ОбъявлениеНеизменное>) {
                выражение(а.значение, б->значение);
            } else if constexpr (std::is_same_v<В, Присваивание>) {
                место(а.место, б->место);
                выражение(а.значение, б->значение);
            } else if constexpr (std::is_same_v<В, ВыражениеОператор>) {
                выражение(а.выражение, б->выражение);
            } else if constexpr (std::is_same_v<В, Если>) {
                выражение(а.условие, б->условие);
                блок(а.тогда, б->тогда);
                for (std::size_t i = 0; i < а.иначе_если.size() && i < б->иначе_если.size(); ++i) {
                    выражение(а.иначе_если[i].условие, б->иначе_если[i].условие);
                    блок(а.иначе_если[i].тогда, б->иначе_если[i].тогда);
                }
                // An else branch is followed only when both trees have one.
                if (а.иначе && б->иначе) блок(*а.иначе, *б->иначе);
            } else if constexpr (std::is_same_v<В, ЦиклДляКаждого>) {
                выражение(а.коллекция, б->коллекция);
                блок(а.тело, б->тело);
            } else if constexpr (std::is_same_v<В, ЦиклПока>) {
                выражение(а.условие, б->условие);
                блок(а.тело, б->тело);
            } else if constexpr (std::is_same_v<В, Вернуть>) {
                if (а.значение && б->значение) выражение(*а.значение, *б->значение);
            } else if constexpr (std::is_same_v<В, Параллельно>) {
                блок(а.тело, б->тело);
            } else if constexpr (std::is_same_v<В, Выбрать>) {
                выражение(а.значение, б->значение);
                for (std::size_t i = 0; i < std::min(а.ветки.size(), б->ветки.size()); ++i)
                    блок(а.ветки[i].тело, б->ветки[i].тело);
                if (а.иначе && б->иначе) блок(*а.иначе, *б->иначе);
            }
        }, из.вариант);
    }

    ТипыВыражений& типы;
    // When set, entries move instead of being doubled: the source node loses its entry as the copy
    // gains it.
    bool забыть;
};

// Fibonacci hashing: node addresses differ in their middle bits, the product spreads them to the top.
std::size_t начало_пробы(const ast::Выражение* узел, std::size_t размер) {
    const std::uint64_t х = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(узел)) * 0x9e3779b97f4a7c15ULL;
    // The mask replaces a remainder and needs a size that is a power of two; перестроить is called
    // with no other.
    return static_cast<std::size_t>(х >> 32) & (размер - 1);
}

}  // namespace

// Returns the node's cell, or else the cell where it would be inserted, so callers must compare
// the node before trusting the content. Null comes back only while the table has no cells.
const ТипыВыражений::Ячейка* ТипыВыражений::ячейка(const ast::Выражение* узел) const {
    if (ячейки.empty()) return nullptr;
    const std::size_t маска = ячейки.size() - 1;
    const Ячейка* свободная = nullptr;
    // Linear probing that wraps at the end. It has no other exit than a match or a never-used
    // cell, so it relies on the load limit kept by записать.
    for (std::size_t i = начало_пробы(узел, ячейки.size());; i = (i + 1) & маска) {
        const Ячейка& я = ячейки[i];
        if (я.узел == узел) return &я;
        if (!я.узел) {
            if (!я.удалена) return свободная ? свободная : &я;
            // The first freed cell is remembered but the search goes on, since the node may sit
            // further along; returning early would let записать enter it twice.
            if (!свободная) свободная = &я;
        }
    }
}

// The const_cast is sound because this overload runs on a non-const object.
ТипыВыражений::Ячейка* ТипыВыражений::ячейка(const ast::Выражение* узел) {
    return const_cast<Ячейка*>(std::as_const(*this).ячейка(узел));
}

// The new table is installed before the entries go back in, as ячейка probes the current one.
// Freed cells are dropped, so their count restarts at zero, while число stays: the live entries
// are the same. Pointers to cells taken earlier are dead afterwards.
void ТипыВыражений::перестроить(std::size_t размер) {
    std::vector<Ячейка> старые = std::exchange(ячейки, std::vector<Ячейка>(размер));
    удалённых = 0;
    for (const Ячейка& я : старые)
        if (я.узел) *ячейка(я.узел) = Ячейка{.узел = я.узел, .тип = я.тип};
}

void ТипыВыражений::записать(const ast::Выражение* узел, const РешённыйТип& тип) {
    // Equal types share one number, and a cell stores just that number. A new type gets the
    // current length of the list, which is the index push_back then gives it.
    auto [где, новый] = номера_типов.try_emplace(тип, static_cast<std::uint32_t>(типы.size()));
    if (новый) типы.push_back(тип);
    // At most three quarters used, freed cells included, so every probe meets an empty cell.
    if ((число + удалённых + 1) * 4 > ячейки.size() * 3) перестроить(std::max<std::size_t>(64, std::bit_ceil((число + 1) * 2)));
    // Looked up after the possible rebuild, which would have left an earlier pointer dangling.
    // With 64 cells, 48 live entries and none freed, the next write rebuilds to 128; with 20 live
    // and 28 freed it stays at 64 and only clears the freed ones.
    Ячейка* я = ячейка(узел);
    if (я->узел != узел) {
        // A reused freed cell moves from one count to the other, so the sum the load limit watches
        // does not change.
        if (я->удалена) --удалённых;
        я->узел = узел;
        я->удалена = false;
        ++число;
    }
    я->тип = где->second;
}

const РешённыйТип* ТипыВыражений::найти(const ast::Выражение* узел) const {
    const Ячейка* я = ячейка(узел);
    // The test on the node matters: for an absent node ячейка returns a cell that is free or null.
    return я && я->узел == узел ? &типы[я->тип] : nullptr;
}

void ТипыВыражений::забыть(const ast::Выражение* узел) {
    Ячейка* я = ячейка(узел);
    if (!я || я->узел != узел) return;
    я->узел = nullptr;
    // The mark keeps probe runs unbroken: a node stored past this cell is still found, which a
    // plain empty cell would prevent. The type stays in the list, so its number remains valid for
    // other nodes.
    я->удалена = true;
    --число;
    ++удалённых;
}

void перенести_типы_выражений(ТипыВыражений& типы, const ast::Выражение& из, const ast::Выражение& в, bool забыть) {
    Перенос(типы, забыть).выражение(из, в);
}

// Statements are paired by position, so both blocks must still have the same order when this is
// called.
void перенести_типы_выражений(ТипыВыражений& типы, const ast::Блок& из, const ast::Блок& в, bool забыть) {
    Перенос(типы, забыть).блок(из, в);
}

}  // namespace лирна::semantic
