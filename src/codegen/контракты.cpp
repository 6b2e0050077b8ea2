// Contract values {ptr data, ptr table}: packing a structure, calls through the table, release.
// The counts follow the structures' rule: a call's result or a packed owned structure is owned,
// a contract variable or parameter is borrowed.
#include <algorithm>

#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Tells from the syntax tree and the recorded types which contract an expression yields, and emits
// no LLVM code. An empty result means "not known to be a contract" and is not an error, so an
// unknown variable or function also ends there. For a method call the receiver is classified
// first, by recursion, so a chain such as a.b().c() is resolved from its innermost receiver
// outwards.
std::optional<std::string> Кодогенератор::контракт_выражения(const ast::Выражение& выражение) const {
    // A user type passes only if its name is a contract; a structure's name is of the same
    // syntactic kind and gives an empty result.
    auto из_типа = [&](const ast::Тип& тип) -> std::optional<std::string> {
        if (const auto* п = тип.как<ast::тип::Пользовательский>(); п && контракт_ли(п->имя)) return п->имя;
        return std::nullopt;
    };
    if (const auto* и = выражение.как<ast::выр::Идентификатор>()) {
        auto где = переменные.find(и->имя);
        if (где == переменные.end()) return std::nullopt;
        if (const auto* к = std::get_if<сведения::Контракт>(&где->second.информация)) return к->имя;
        return std::nullopt;
    }
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>()) {
        if (auto где = возвраты_функций.find(в->имя); где != возвраты_функций.end()) return из_типа(где->second);
        return std::nullopt;
    }
    if (const auto* м = выражение.как<ast::выр::ВызовМетода>()) {
        // For a list receiver this test comes before the contract and structure tests. The answer
        // is the element contract recorded with the list, whatever that field holds.
        if (auto к = контейнер_выражения(*м->объект); к && к->список && м->метод == "получить") {
            return к->список->контракт_элемента;
        }
        // Once the receiver is a contract, its signatures decide alone: a method that is absent or
        // returns nothing ends in the empty result below and does not fall through to the
        // structure lookup.
        if (auto к = контракт_выражения(*м->объект)) {
            auto где = контракты.find(*к);
            if (где == контракты.end()) return std::nullopt;
            for (const auto& сигнатура : где->second) {
                if (сигнатура.имя == м->метод && сигнатура.тип_возврата) return из_типа(*сигнатура.тип_возврата);
            }
            return std::nullopt;
        }
        // A structure's methods are found among the ordinary functions under a joined name: method
        // "площадь" of structure "Круг" is looked up as "Круг__площадь".
        if (auto владелец = структура_выражения(*м->объект)) {
            if (auto где = возвраты_функций.find(*владелец + "__" + м->метод); где != возвраты_функций.end()) {
                return из_типа(где->second);
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Pairs the record's address with the table for this structure and contract. No count changes
// here, so the pair is owned or borrowed just as the record was, and the caller has to account for
// it. The table must already exist, since this method does not create one.
Итог<LLVMValueRef> Кодогенератор::упаковать_в_контракт(const std::string& контракт, LLVMValueRef запись,
                                                      const std::string& структура) {
    auto где = таблицы_методов.find({структура, контракт});
    if (где == таблицы_методов.end()) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: vtable для '{}' : '{}' не была сгенерирована заранее",
                                                    структура, контракт)));
    }
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef элементы[] = {у, у};
    // Starting from undef is sound because the two insertions fill both fields: index 0 with the
    // data, index 1 with the table. The release and call code below reads them by the same
    // indices.
    LLVMValueRef пара = LLVMGetUndef(LLVMStructTypeInContext(контекст, элементы, 2, false));
    auto а = построитель.вставить_значение(пара, запись, 0, "вставить_данные", "ошибка сборки толстого указателя");
    if (!а) return а;
    return построитель.вставить_значение(*а, где->second, 1, "вставить_vtable", "ошибка сборки толстого указателя");
}

// Brings an expression to a pair in one of two ways: a structure is packed with its table, while
// anything else must already evaluate to a pair. The result is not retained; a caller that stores
// it must pass this same handle to удержать_контракт.
Итог<LLVMValueRef> Кодогенератор::значение_контракта(const ast::Выражение& выражение, const std::string& контракт) {
    if (структура_выражения(выражение)) {
        auto место = получить_структуру_из_выражения(выражение);
        if (!место) return std::unexpected(место.error());
        auto пара = упаковать_в_контракт(контракт, место->указатель, место->структура);
        if (!пара) return пара;
        // A packed owned structure is an owned contract value.
        if (забрать_временную(место->указатель)) временные_контракты.emplace_back(*пара, контракт);
        return пара;
    }
    auto значение = значение_структуры(выражение);
    if (!значение) return значение;
    // A pair is an LLVM structure, so a pointer or a number here means the expression gave
    // something else. The comparison is by kind; the contract's name serves the message.
    if (LLVMGetTypeKind(LLVMTypeOf(*значение)) != LLVMStructTypeKind) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: значение {} не является контрактом '{}'",
                                                    ast::отладка(выражение), контракт)));
    }
    return значение;
}

// Takes an owned value out of the temporaries, which hands its count to the caller. The match is
// by LLVM handle, not by contents: a pair rebuilt or reloaded from the same fields is not found.
// False means the value is borrowed or has already been taken.
bool Кодогенератор::забрать_временный_контракт(LLVMValueRef значение) {
    auto где = std::find_if(временные_контракты.begin(), временные_контракты.end(),
                            [&](const auto& в) { return в.first == значение; });
    if (где == временные_контракты.end()) return false;
    временные_контракты.erase(где);
    return true;
}

// Afterwards the caller holds one count of its own. For an owned temporary that count is moved and
// no code is emitted; for a borrowed value the data pointer is retained. So initialising from a
// call's result adds nothing, while copying another variable adds one.
Итог<void> Кодогенератор::удержать_контракт(LLVMValueRef значение) {
    if (забрать_временный_контракт(значение)) return {};
    auto данные = построитель.извлечь_значение(значение, 0, "данные_копируемого_контракта",
                                               "ошибка извлечения данных контракта");
    if (!данные) return std::unexpected(данные.error());
    return захватить(*данные);
}

// The structure behind a contract value is known only at run time, so this emits a chain of
// comparisons of its table address with each table made for the contract. With structures A and B
// the code tests A, then B, and the matching branch releases the data as that structure. On
// success the builder stands in a new end block, where the caller goes on emitting.
Итог<void> Кодогенератор::отпустить_контрактное_значение(LLVMValueRef значение, const std::string& контракт) {
    std::vector<std::pair<std::string, LLVMValueRef>> кандидаты;
    for (const auto& [ключ, таблица] : таблицы_методов) {
        if (ключ.second == контракт) кандидаты.emplace_back(ключ.first, таблица);
    }
    // Byte order of the structure names: the same program gives the same blocks.
    std::sort(кандидаты.begin(), кандидаты.end(), [](const auto& а, const auto& б) { return а.first < б.first; });
    // With no table for this contract there is nothing to compare with: no code is emitted and the
    // builder stays in its block.
    if (кандидаты.empty()) return {};
    if (!текущая_функция) {
        return std::unexpected(ошибка("внутренняя ошибка: освобождение контрактной переменной вне тела функции"));
    }
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    auto данные = построитель.извлечь_значение(значение, 0, "данные_контракта_для_освобождения",
                                               "ошибка извлечения данных контракта (ARC)");
    if (!данные) return std::unexpected(данные.error());
    auto таблица = построитель.извлечь_значение(значение, 1, "vtable_контракта_для_освобождения",
                                                "ошибка извлечения vtable контракта (ARC)");
    if (!таблица) return std::unexpected(таблица.error());
    // Converted once, ahead of the chain, in a block that dominates all the comparisons and can
    // therefore serve each of them.
    auto как_число = построитель.привести(LLVMPtrToInt, *таблица, i64, "рантайм_vtable_как_число",
                                          "ошибка сравнения vtable при освобождении (ARC)");
    if (!как_число) return std::unexpected(как_число.error());
    LLVMBasicBlockRef конец = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "arc_контракт_конец");
    for (std::size_t i = 0; i < кандидаты.size(); ++i) {
        const auto& [структура, глобальная] = кандидаты[i];
        if (!структуры.contains(структура)) {
            return std::unexpected(ошибка(заполнить_все(
                "внутренняя ошибка: структура '{}' с vtable не найдена при освобождении контракта", структура)));
        }
        auto кандидат = построитель.привести(LLVMPtrToInt, глобальная, i64, "vtable_кандидата_как_число",
                                             "ошибка сравнения vtable при освобождении (ARC)");
        if (!кандидат) return std::unexpected(кандидат.error());
        auto совпадает = построитель.сравнить_целые(LLVMIntEQ, *как_число, *кандидат, "vtable_совпадает",
                                                    "ошибка сравнения vtable при освобождении (ARC)");
        if (!совпадает) return std::unexpected(совпадает.error());
        LLVMBasicBlockRef совпало = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "arc_контракт_совпало");
        // The last candidate has no successor, so its false edge goes to the end block. With two
        // candidates, i = 0 gets a new block and i = 1 gets the end. A table that matches none
        // therefore releases nothing.
        LLVMBasicBlockRef дальше = i + 1 == кандидаты.size()
                                       ? конец
                                       : LLVMAppendBasicBlockInContext(контекст, текущая_функция,
                                                                       "arc_контракт_проверить_следующий");
        if (auto и = построитель.перейти_если(*совпадает, совпало, дальше, "ошибка ветвления освобождения контракта (ARC)"); !и) {
            return и;
        }
        построитель.встать_в_конец(совпало);
        if (auto и = отпустить(*данные, структура); !и) return и;
        if (auto и = построитель.перейти(конец, "ошибка перехода после освобождения контракта (ARC)"); !и) return и;
        // The next comparison is emitted in the false branch. After the last candidate this is the
        // end block itself, which leaves the builder at the point where all branches meet.
        построитель.встать_в_конец(дальше);
    }
    return {};
}

// Releases the contract variables of a list in order, except the one whose slot is пропустить,
// which keeps its value and its count. Each record adds its own branch, and the next record
// continues from the block where the branches join.
Итог<void> Кодогенератор::отпустить_список_контрактов(const std::vector<ЗаписьКонтракта>& записи,
                                                      LLVMValueRef пропустить) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    for (const auto& з : записи) {
        if (з.слот == пропустить) continue;
        auto пара = построитель.загрузить(з.тип, з.слот, "загрузка_контракта_для_освобождения",
                                          "ошибка чтения контрактной переменной для освобождения (ARC)");
        if (!пара) return std::unexpected(пара.error());
        auto данные = построитель.извлечь_значение(*пара, 0, "данные_контракта", "ошибка извлечения данных контракта (ARC)");
        if (!данные) return std::unexpected(данные.error());
        // This test runs in the generated program: a slot cleared by an earlier release holds a
        // null data pointer and must not be released again.
        auto есть = построитель.сравнить_целые(LLVMIntNE, *данные, LLVMConstNull(у), "контракт_не_пуст",
                                               "ошибка извлечения данных контракта (ARC)");
        if (!есть) return std::unexpected(есть.error());
        LLVMBasicBlockRef отпустить_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "контракт_отпустить");
        LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "контракт_продолжить");
        if (auto и = построитель.перейти_если(*есть, отпустить_блок, дальше, "ошибка освобождения (ARC)"); !и) return и;
        построитель.встать_в_конец(отпустить_блок);
        if (auto и = отпустить_контрактное_значение(*пара, з.контракт); !и) return и;
        // Clears both fields after the release. If control reaches release code for this slot
        // again, the null test above skips it, and the count is not dropped twice.
        if (auto и = построитель.сохранить(LLVMConstNull(з.тип), з.слот, "ошибка освобождения (ARC)"); !и) return и;
        if (auto и = построитель.перейти(дальше, "ошибка освобождения (ARC)"); !и) return и;
        построитель.встать_в_конец(дальше);
    }
    return {};
}

// Generates the initialiser before the name is introduced, so the same name inside it still means
// an earlier variable. The count is secured before the store, and from then on the variable owns
// it.
Итог<void> Кодогенератор::объявить_контрактную(const std::string& имя, const std::string& контракт,
                                               const ast::Выражение& значение, bool неизменная) {
    auto пара = значение_контракта(значение, контракт);
    if (!пара) return std::unexpected(пара.error());
    if (auto и = удержать_контракт(*пара); !и) return и;
    LLVMTypeRef тип = LLVMTypeOf(*пара);
    auto слот = новый_слот_структуры(тип, имя);
    if (!слот) return std::unexpected(слот.error());
    if (auto и = построитель.сохранить(*пара, *слот, заполнить_все("ошибка инициализации '{}'", имя)); !и) return и;
    ввести_переменную(имя, Переменная{*слот, тип, сведения::Контракт{контракт}}, неизменная);
    // The frame record carries the slot, the contract and the LLVM type, all that
    // отпустить_список_контрактов needs to give the variable's count back. With no open frame no
    // record is made.
    if (!фреймы_контрактов.empty()) фреймы_контрактов.back().push_back(ЗаписьКонтракта{имя, *слот, контракт, тип});
    return {};
}

// Replaces a variable's value in a fixed order: retain the new one, read the old one, store, then
// release the old one. For x = x with a count of 1 this goes 1, 2, 1; releasing first would go to
// 0 and destroy the data about to be stored.
Итог<void> Кодогенератор::записать_контракт(const Переменная& переменная, const std::string& контракт,
                                            const ast::Выражение& значение, const std::string& имя) {
    auto пара = значение_контракта(значение, контракт);
    if (!пара) return std::unexpected(пара.error());
    if (auto и = удержать_контракт(*пара); !и) return и;
    // Read after the new value has been generated, because evaluating that expression may itself
    // assign this variable, and before the store, which overwrites the old pair.
    auto старое = построитель.загрузить(переменная.тип, переменная.указатель, "старый_контракт_для_освобождения",
                                        "ошибка чтения старого значения контракта");
    if (!старое) return std::unexpected(старое.error());
    if (auto и = построитель.сохранить(*пара, переменная.указатель, заполнить_все("ошибка присваивания '{}'", имя)); !и) {
        return и;
    }
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    auto данные = построитель.извлечь_значение(*старое, 0, "данные_старого", "ошибка извлечения данных контракта");
    if (!данные) return std::unexpected(данные.error());
    // A cleared slot has null data and no count to give back, so the release is jumped over at run
    // time.
    auto есть = построитель.сравнить_целые(LLVMIntNE, *данные, LLVMConstNull(у), "старый_не_пуст", "ошибка присваивания");
    if (!есть) return std::unexpected(есть.error());
    LLVMBasicBlockRef отпустить_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "контракт_отпустить_старый");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "контракт_продолжить");
    if (auto и = построитель.перейти_если(*есть, отпустить_блок, дальше, "ошибка присваивания"); !и) return и;
    построитель.встать_в_конец(отпустить_блок);
    if (auto и = отпустить_контрактное_значение(*старое, контракт); !и) return и;
    if (auto и = построитель.перейти(дальше, "ошибка присваивания"); !и) return и;
    построитель.встать_в_конец(дальше);
    return {};
}

// Calls a method through the table: its position among the contract's signatures selects the cell,
// and the data pointer goes in as the first argument. The tables must therefore list methods in
// the order of the signatures; reordering one without the other would call the wrong function.
Итог<LLVMValueRef> Кодогенератор::вызвать_через_контракт(const ast::выр::ВызовМетода& вызов, const std::string& контракт) {
    auto где = контракты.find(контракт);
    if (где == контракты.end()) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: контракт '{}' не найден при вызове метода", контракт)));
    }
    const auto& сигнатуры = где->second;
    auto позиция = std::find_if(сигнатуры.begin(), сигнатуры.end(), [&](const auto& с) { return с.имя == вызов.метод; });
    if (позиция == сигнатуры.end()) {
        return std::unexpected(ошибка(заполнить_все("у контракта '{}' нет метода '{}'", контракт, вызов.метод)));
    }
    // The receiver is evaluated once and before the arguments. Data and table both come from this
    // one pair, so they belong to the same value even if an argument changes the receiver
    // variable.
    auto пара = сгенерировать_выражение(*вызов.объект);
    if (!пара) return пара;
    auto данные = построитель.извлечь_значение(*пара, 0, "данные_контракта", "ошибка извлечения данных контракта");
    if (!данные) return данные;
    auto таблица = построитель.извлечь_значение(*пара, 1, "vtable_контракта", "ошибка извлечения vtable контракта");
    if (!таблица) return таблица;
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    // The index counts pointers, not bytes: the third signature gives 2, which is 16 bytes into
    // the table where pointers take 8.
    LLVMValueRef индекс[] = {LLVMConstInt(LLVMInt64TypeInContext(контекст), static_cast<unsigned long long>(позиция - сигнатуры.begin()), false)};
    auto ячейка = построитель.адрес_элемента(у, *таблица, индекс, "ячейка_метода_vtable",
                                             заполнить_все("ошибка вычисления адреса метода '{}' в vtable", вызов.метод));
    if (!ячейка) return ячейка;
    auto метод = построитель.загрузить(у, *ячейка, "указатель_на_метод",
                                       заполнить_все("ошибка чтения указателя на метод '{}' из vtable", вызов.метод));
    if (!метод) return метод;
    std::vector<LLVMTypeRef> параметры{у};
    // Both lists begin with an entry for the receiver, which is absent from the call's written
    // arguments. Целое only holds that place so that the positions agree: with two declared
    // parameters each list has three entries, and the first written argument belongs to entry 1.
    std::vector<ast::Тип> записанные{ast::тип::Целое{}};
    for (const auto& п : позиция->параметры) {
        auto т = тип_в_llvm(п.тип);
        if (!т) return std::unexpected(т.error());
        параметры.push_back(*т);
        записанные.push_back(п.тип);
    }
    LLVMTypeRef результат = LLVMVoidTypeInContext(контекст);
    if (позиция->тип_возврата) {
        auto т = тип_в_llvm(*позиция->тип_возврата);
        if (!т) return std::unexpected(т.error());
        результат = *т;
    }
    // The loaded pointer carries no signature, so the function type is rebuilt from the contract.
    // It must agree with the type of the method actually stored in the cell, or the call is
    // undefined.
    LLVMTypeRef тип = LLVMFunctionType(результат, параметры.data(), static_cast<unsigned>(параметры.size()), false);
    auto значения = вычислить_аргументы(вызов.аргументы, параметры, &записанные, 1);
    if (!значения) return std::unexpected(значения.error());
    // Added after the arguments are computed, which brings the number of values up to the number
    // of parameters, receiver included.
    значения->first.insert(значения->first.begin(), *данные);
    auto итог = построитель.вызвать(тип, *метод, значения->first, "вызов_через_vtable",
                                    заполнить_все("ошибка динамического вызова метода '{}'", вызов.метод));
    if (!итог) return итог;
    // These temporary texts are arguments of the call, so they are freed after it and not before.
    for (LLVMValueRef т : значения->second) {
        if (auto и = освободить(т, "", "ошибка освобождения временного текста-аргумента"); !и) return std::unexpected(и.error());
    }
    // A void call has no usable value; a zero i32 takes its place so that the caller still gets a
    // valid handle.
    if (!возвращает_значение(тип)) return LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false);
    // A returned structure or contract is recorded as an owned temporary under this exact handle.
    // A later удержать_контракт then finds a contract result and takes its count over instead of
    // adding one.
    if (позиция->тип_возврата) {
        if (const auto* п = позиция->тип_возврата->как<ast::тип::Пользовательский>()) {
            if (структуры.contains(п->имя)) временные_структуры.emplace_back(*итог, п->имя);
            if (контракт_ли(п->имя)) временные_контракты.emplace_back(*итог, п->имя);
        }
    }
    return итог;
}

}  // namespace лирна::codegen
