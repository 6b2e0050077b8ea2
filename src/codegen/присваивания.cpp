// Typed declarations and plain assignments of scalars and fixed arrays.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace р = semantic::решённый;

namespace {

bool числовой_тип(LLVMTypeRef тип) {
    switch (LLVMGetTypeKind(тип)) {
        case LLVMIntegerTypeKind: case LLVMFloatTypeKind: case LLVMDoubleTypeKind: return true;
        default: return false;
    }
}

bool дробный_тип(LLVMTypeRef тип) {
    return LLVMGetTypeKind(тип) == LLVMFloatTypeKind || LLVMGetTypeKind(тип) == LLVMDoubleTypeKind;
}

// Numbers, truth values and fixed arrays of them: the values that need no ownership bookkeeping.
bool простой_тип(const ast::Тип& тип) {
    if (тип.вариант.index() <= 11 || тип.как<ast::тип::Верно>()) return true;
    if (const auto* м = тип.как<ast::тип::Массив>()) return простой_тип(*м->элемент);
    return false;
}

bool простой_решённый(const РешённыйТип& тип) {
    if (тип.номер() <= 11 || тип.есть<р::Верно>()) return true;
    if (const auto* м = тип.как<р::Массив>()) return простой_решённый(*м->элемент);
    return false;
}

}  // namespace

void Кодогенератор::ввести_переменную(const std::string& имя, Переменная переменная, bool неизменная) {
    if (!откаты.empty()) {
        auto& откат = откаты.back();
        const bool уже = std::any_of(откат.begin(), откат.end(), [&](const Откат& о) { return о.имя == имя; });
        if (!уже) {
            Откат о{.имя = имя,
                    .беззнаковая = беззнаковые_переменные.contains(имя),
                    .беззнаковые_элементы = беззнаковые_переменные.contains(имя + "[]")};
            if (auto где = переменные.find(имя); где != переменные.end()) о.переменная = где->second;
            if (auto где = неизменные_переменные.find(имя); где != неизменные_переменные.end()) о.неизменная = где->second;
            откат.push_back(std::move(о));
        }
    }
    переменные[имя] = std::move(переменная);
    неизменные_переменные[имя] = неизменная;
}

// A value of a numeric type the slot does not have takes the slot's type, as an argument takes
// its parameter's; an array literal is built element by element in the slot's element type.
Итог<LLVMValueRef> Кодогенератор::значение_для_слота(const ast::Выражение& выражение, LLVMTypeRef тип) {
    if (const auto* лит = выражение.как<ast::выр::МассивЛит>(); лит && LLVMGetTypeKind(тип) == LLVMArrayTypeKind) {
        return сгенерировать_массив_литерал(лит->элементы, LLVMGetElementType(тип));
    }
    auto значение = сгенерировать_выражение(выражение);
    if (!значение) return значение;
    LLVMTypeRef есть = LLVMTypeOf(*значение);
    if (есть != тип && числовой_тип(есть) && числовой_тип(тип) && !(LLVMGetTypeKind(тип) == LLVMIntegerTypeKind &&
                                                                  LLVMGetIntTypeWidth(тип) == 1)) {
        return сгенерировать_приведение_числа(*значение, тип, дробный_тип(тип), false, беззнаковое_ли(выражение));
    }
    return значение;
}

Итог<void> Кодогенератор::объявить_переменную(const ast::Тип& тип, const std::string& имя,
                                              const ast::Выражение& значение, bool неизменная) {
    if (!простой_тип(тип)) return std::unexpected(не_поддерживается("объявление переменной типа", ast::отладка(тип)));
    LLVMTypeRef тип_llvm = nullptr;
    ДополнительнаяИнформация информация = сведения::Нет{};
    const auto* массив = тип.как<ast::тип::Массив>();
    if (массив && !массив->размер) {
        const auto* лит = значение.как<ast::выр::МассивЛит>();
        if (!лит) {
            auto т = тип_в_llvm(тип);  // the sizeless array's own refusal
            return std::unexpected(т ? ошибка("внутренняя ошибка: массив без размера") : т.error());
        }
        auto элемент = тип_в_llvm(*массив->элемент);
        if (!элемент) return std::unexpected(элемент.error());
        const auto n = static_cast<std::uint32_t>(лит->элементы.size());
        тип_llvm = LLVMArrayType2(*элемент, n);
        информация = сведения::Массив{*элемент, std::nullopt, n};
    } else {
        auto т = тип_в_llvm(тип);
        if (!т) return std::unexpected(т.error());
        тип_llvm = *т;
        auto и = дополнительная_информация_из_ast_типа(тип);
        if (!и) return std::unexpected(и.error());
        информация = std::move(*и);
    }
    auto значение_llvm = значение_для_слота(значение, тип_llvm);
    if (!значение_llvm) return std::unexpected(значение_llvm.error());
    auto слот = alloca_в_начале_функции(тип_llvm, имя);
    if (!слот) return std::unexpected(слот.error());
    if (auto и = построитель.сохранить(*значение_llvm, *слот, заполнить_все("ошибка инициализации '{}'", имя)); !и) {
        return и;
    }
    ввести_переменную(имя, Переменная{*слот, тип_llvm, std::move(информация)}, неизменная);
    return {};
}

Итог<void> Кодогенератор::сгенерировать_присваивание(const ast::опер::Присваивание& присваивание) {
    auto решение = очередь_присваиваний.взять();
    if (!решение) {
        return std::unexpected(ошибка(
            "внутренняя ошибка: закончились решения семантического анализатора раньше, чем ожидал кодогенератор — "
            "порядок обхода AST разошёлся между анализатором и кодогенератором"));
    }
    if (const РешённыйТип* новый = решение->новая_переменная()) {
        const auto* имя = присваивание.место.как<ast::место::Имя>();
        if (!имя) {
            return std::unexpected(ошибка(
                "внутренняя ошибка: НовоеОбъявление получено для не-простого места записи — это нарушает гарантию "
                "семантического анализатора"));
        }
        if (!простой_решённый(*новый)) {
            return std::unexpected(не_поддерживается("объявление переменной типа", semantic::отладка(*новый)));
        }
        auto тип = тип_llvm_для_объявления(*новый);
        if (!тип) return std::unexpected(тип.error());
        auto значение = значение_для_слота(присваивание.значение, *тип);
        if (!значение) return std::unexpected(значение.error());
        auto слот = alloca_в_начале_функции(*тип, имя->имя);
        if (!слот) return std::unexpected(слот.error());
        if (auto и = построитель.сохранить(*значение, *слот, заполнить_все("ошибка инициализации '{}'", имя->имя)); !и) {
            return и;
        }
        auto информация = дополнительная_информация_для_решённого_типа(*новый);
        if (!информация) return std::unexpected(информация.error());
        ввести_переменную(имя->имя, Переменная{*слот, *тип, std::move(*информация)}, false);
        const std::size_t н = новый->номер();
        отметить_знаковость(имя->имя, н >= 5 && н <= 8);
        return {};
    }
    if (const auto* имя = присваивание.место.как<ast::место::Имя>()) {
        auto где = переменные.find(имя->имя);
        const bool простая = где != переменные.end() && std::holds_alternative<сведения::Нет>(где->second.информация) &&
                             LLVMGetTypeKind(где->second.тип) != LLVMPointerTypeKind;
        const bool массив = где != переменные.end() && std::holds_alternative<сведения::Массив>(где->second.информация) &&
                            !std::get<сведения::Массив>(где->second.информация).структура_элемента;
        if (где != переменные.end() && !простая && !массив) {
            return std::unexpected(не_поддерживается("присваивание", ast::отладка(присваивание.место)));
        }
    }
    auto адрес = адрес_места_с_типом(присваивание.место);
    if (!адрес) return std::unexpected(адрес.error());
    auto значение = значение_для_слота(присваивание.значение, адрес->second);
    if (!значение) return std::unexpected(значение.error());
    return построитель.сохранить(*значение, адрес->first, "ошибка присваивания");
}

}  // namespace лирна::codegen
