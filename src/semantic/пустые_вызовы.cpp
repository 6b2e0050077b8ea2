// Calls that yield nothing may stand as statements only. Typing lets them through everywhere
// (their type is the wildcard), so a checked body is walked once more to find one used as a value.
#include "semantic/внутреннее.h"

namespace лирна::semantic {

namespace {

using Пустые = std::unordered_map<const void*, std::string>;

// Declared ahead because обойти and обойти_все call each other.
Проверка обойти(const Пустые& пустые, const ast::Выражение& выражение, bool как_значение);

// Each element stands where a value is needed; the first failure ends the walk, so one error is
// reported at most.
Проверка обойти_все(const Пустые& пустые, const std::vector<ast::Выражение>& выражения) {
    for (const auto& выражение : выражения)
        if (auto итог = обойти(пустые, выражение, true); !итог) return итог;
    return {};
}

// The flag как_значение speaks of this node alone: whatever the node holds is walked as a value
// again. So a statement f(g()) may have an f that yields nothing, but not such a g.
Проверка обойти(const Пустые& пустые, const ast::Выражение& выражение, bool как_значение) {
    using namespace ast::выр;
    // The key is the address of the call node inside the expression, not of the expression itself.
    // The tree must therefore stay in place between the typing that filled the map and this walk;
    // a copied tree would match nothing.
    const void* вызов = nullptr;
    if (const auto* ф = выражение.как<ВызовФункции>()) вызов = ф;
    if (const auto* м = выражение.как<ВызовМетода>()) вызов = м;
    if (вызов && как_значение)
        if (auto где = пустые.find(вызов); где != пустые.end()) return неудача(где->second);

    return std::visit(
        [&]<class В>(const В& в) -> Проверка {
            if constexpr (std::is_same_v<В, ВызовФункции>) {
                // адрес_функции names a function; its argument is no call of anything.
                if (в.имя == "адрес_функции") return {};
                return обойти_все(пустые, в.аргументы);
            } else if constexpr (std::is_same_v<В, ВызовМетода>) {
                // The receiver is walked before the arguments, so in a chain of method calls the
                // innermost faulty receiver is reported first.
                if (auto итог = обойти(пустые, *в.объект, true); !итог) return итог;
                return обойти_все(пустые, в.аргументы);
            } else if constexpr (std::is_same_v<В, ИнтерполированныйТекст>) {
                for (const auto& фрагмент : в.фрагменты)
                    if (const auto* вставка = фрагмент.template как<ast::фрагмент::Выражение>())
                        if (auto итог = обойти(пустые, *вставка->выражение, true); !итог) return итог;
                return {};
            } else if constexpr (std::is_same_v<В, МассивЛит>) {
                return обойти_все(пустые, в.элементы);
            } else if constexpr (std::is_same_v<В, ДоступКПолю>) {
                return обойти(пустые, *в.объект, true);
            } else if constexpr (std::is_same_v<В, ДоступПоИндексу>) {
                if (auto итог = обойти(пустые, *в.массив, true); !итог) return итог;
                return обойти(пустые, *в.индекс, true);
            } else if constexpr (std::is_same_v<В, Бинарное>) {
                for (const ast::Выражение* операнд : операнды_цепочки(в))
                    if (auto итог = обойти(пустые, *операнд, true); !итог) return итог;
                return {};
            } else if constexpr (std::is_same_v<В, Унарное>) {
                return обойти(пустые, *в.операнд, true);
            } else if constexpr (std::is_same_v<В, Проброс> || std::is_same_v<В, Успех> || std::is_same_v<В, Ошибка>) {
                return обойти(пустые, *в.значение, true);
            } else {
                // A kind without a branch above passes without a look inside, so a new expression
                // kind that holds other expressions needs its own branch.
                return {};
            }
        },
        выражение.вариант);
}

// Of a written place only the index expressions can hold calls. The base is walked first, so
// a[i].f[j] checks i, then j; a plain name ends the recursion with success.
Проверка обойти_место(const Пустые& пустые, const ast::МестоЗаписи& место) {
    if (const auto* поле = место.как<ast::место::Поле>()) return обойти_место(пустые, *поле->объект);
    if (const auto* индекс = место.как<ast::место::Индекс>()) {
        if (auto итог = обойти_место(пустые, *индекс->массив); !итог) return итог;
        return обойти(пустые, *индекс->индекс, true);
    }
    return {};
}

Проверка обойти_блок(const Пустые& пустые, const ast::Блок& блок);

Проверка обойти_оператор(const Пустые& пустые, const ast::Оператор& оператор) {
    using namespace ast::опер;
    if (const auto* о = оператор.как<ОбъявлениеСТипом>()) return обойти(пустые, о->значение, true);
    if (const auto* о = оператор.как<ОбъявлениеНеизменное>()) return обойти(пустые, о->значение, true);
    // Place before value: when both hold a bad call, the one in the index is reported.
    if (const auto* о = оператор.как<Присваивание>()) {
        if (auto итог = обойти_место(пустые, о->место); !итог) return итог;
        return обойти(пустые, о->значение, true);
    }
    // The one place where a call may yield nothing: its value is not taken.
    if (const auto* о = оператор.как<ВыражениеОператор>()) return обойти(пустые, о->выражение, false);
    if (const auto* о = оператор.как<Если>()) {
        if (auto итог = обойти(пустые, о->условие, true); !итог) return итог;
        if (auto итог = обойти_блок(пустые, о->тогда); !итог) return итог;
        for (const auto& звено : о->иначе_если) {
            // An else-if condition has a line of its own. It must be set here, because the
            // enclosing block fills an empty line with that of the whole if statement.
            if (auto итог = обойти(пустые, звено.условие, true); !итог) {
                if (!итог.error().строка) итог.error().строка = звено.строка;
                return итог;
            }
            if (auto итог = обойти_блок(пустые, звено.тогда); !итог) return итог;
        }
        if (о->иначе) return обойти_блок(пустые, *о->иначе);
        return {};
    }
    if (const auto* о = оператор.как<ЦиклДляКаждого>()) {
        if (auto итог = обойти(пустые, о->коллекция, true); !итог) return итог;
        return обойти_блок(пустые, о->тело);
    }
    if (const auto* о = оператор.как<ЦиклПока>()) {
        if (auto итог = обойти(пустые, о->условие, true); !итог) return итог;
        return обойти_блок(пустые, о->тело);
    }
    if (const auto* о = оператор.как<Вернуть>()) {
        // A return without a value has nothing to check.
        if (о->значение) return обойти(пустые, *о->значение, true);
        return {};
    }
    if (const auto* о = оператор.как<Параллельно>()) return обойти_блок(пустые, о->тело);
    return {};
}

Проверка обойти_блок(const Пустые& пустые, const ast::Блок& блок) {
    for (const auto& [оператор, строка] : блок) {
        if (auto итог = обойти_оператор(пустые, *оператор); !итог) {
            if (!итог.error().строка) итог.error().строка = строка;
            return итог;
        }
    }
    return {};
}

}  // namespace

// With no recorded calls there is nothing to find, and the walk over the body is skipped.
Проверка СемантическийАнализатор::проверить_вызовы_без_значения(const ast::Блок& блок) const {
    if (вызовы_без_значения.empty()) return {};
    return обойти_блок(вызовы_без_значения, блок);
}

// The root itself counts as a value here. Expressions carry no line numbers, so an error from this
// overload comes back without one and the caller has to supply it.
Проверка СемантическийАнализатор::проверить_вызовы_без_значения(const ast::Выражение& выражение) const {
    if (вызовы_без_значения.empty()) return {};
    return обойти(вызовы_без_значения, выражение, true);
}

}  // namespace лирна::semantic
