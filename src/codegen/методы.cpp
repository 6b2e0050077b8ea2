// Method calls: жива() of a weak reference, functions of imported modules written with the module's
// name, and methods of structures ("S__m" with the object as its first parameter).
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

Итог<LLVMValueRef> Кодогенератор::аргументы_и_вызов(LLVMValueRef функция, std::vector<LLVMValueRef> значения,
                                                   std::size_t первый_параметр, const std::vector<ast::Выражение>& аргументы,
                                                   const std::vector<ast::Тип>* записанные, const std::string& имя,
                                                   const std::string& шаг) {
    LLVMTypeRef тип = тип_функции(функция);
    std::vector<LLVMTypeRef> типы(LLVMCountParamTypes(тип));
    LLVMGetParamTypes(тип, типы.data());
    auto вычисленные = вычислить_аргументы(аргументы, типы, записанные, первый_параметр);
    if (!вычисленные) return std::unexpected(вычисленные.error());
    значения.insert(значения.end(), вычисленные->first.begin(), вычисленные->first.end());
    auto результат = построитель.вызвать(тип, функция, значения, имя, шаг);
    if (!результат) return результат;
    for (LLVMValueRef т : вычисленные->second) {
        if (auto и = освободить(т, "", "ошибка освобождения временного текста-аргумента метода"); !и) {
            return std::unexpected(и.error());
        }
    }
    if (!возвращает_значение(тип)) return LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false);
    return результат;
}

Итог<LLVMValueRef> Кодогенератор::сгенерировать_вызов_метода(const ast::выр::ВызовМетода& вызов) {
    if (!вызов.типовые_параметры.empty()) {
        return std::unexpected(не_поддерживается("обобщённый метод", ast::отладка(ast::Выражение(вызов))));
    }
    // жива(): the strong count of the record a weak field points to, read without the liveness check.
    if (вызов.метод == "жива" && вызов.аргументы.empty()) {
        if (const auto* поле = вызов.объект->как<ast::выр::ДоступКПолю>()) {
            if (auto владелец = структура_выражения(*поле->объект)) {
                auto место = получить_структуру_из_выражения(*поле->объект);
                if (!место) return std::unexpected(место.error());
                auto адрес = адрес_поля(место->указатель, место->структура, поле->поле, "ошибка проверки 'жива()'");
                if (!адрес) return std::unexpected(адрес.error());
                auto цель = построитель.загрузить(LLVMPointerTypeInContext(контекст, 0), адрес->first, "цель_жива",
                                                  "ошибка проверки 'жива()'");
                if (!цель) return цель;
                auto счётчик = построитель.загрузить(LLVMInt64TypeInContext(контекст), *цель, "счётчик_для_жива",
                                                     "ошибка проверки 'жива()'");
                if (!счётчик) return счётчик;
                return построитель.сравнить_целые(LLVMIntNE, *счётчик, LLVMConstInt(LLVMInt64TypeInContext(контекст), 0, false),
                                                  "результат_жива", "ошибка проверки 'жива()'");
            }
        }
    }
    if (const auto* и = вызов.объект->как<ast::выр::Идентификатор>()) {
        auto где = переменные.find(и->имя);
        if (где == переменные.end()) {
            // модуль.функция(…): the imported module's symbol, arguments as they are.
            if (const std::string* символ = полученные.символы_модулей.найти({и->имя, вызов.метод})) {
                LLVMValueRef функция = LLVMGetNamedFunction(модуль, символ->c_str());
                if (!функция) {
                    return std::unexpected(
                        ошибка(заполнить_все("внутренняя ошибка: функция '{}' не была объявлена заранее", *символ)));
                }
                auto записанные = параметры_функций.find(*символ);
                auto итог = аргументы_и_вызов(функция, {}, 0, вызов.аргументы,
                                              записанные == параметры_функций.end() ? nullptr : &записанные->second,
                                              "вызов_квалифицированный",
                                              заполнить_все("ошибка вызова функции '{}.{}'", и->имя, вызов.метод));
                if (!итог) return итог;
                if (auto с = структура_выражения(ast::выр::ВызовФункции{.имя = *символ});
                    с && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMPointerTypeKind) {
                    временные_структуры.emplace_back(*итог, *с);
                }
                if (auto к = контракт_выражения(ast::выр::ВызовФункции{.имя = *символ});
                    к && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMStructTypeKind) {
                    временные_контракты.emplace_back(*итог, *к);
                }
                return итог;
            }
        } else if (!std::holds_alternative<сведения::Структура>(где->second.информация) &&
                   !std::holds_alternative<сведения::Контракт>(где->second.информация)) {
            return std::unexpected(не_поддерживается("вызов метода", ast::отладка(ast::Выражение(вызов))));
        }
    }
    if (auto контракт = контракт_выражения(*вызов.объект)) return вызвать_через_контракт(вызов, *контракт);
    auto место = получить_структуру_из_выражения(*вызов.объект);
    if (!место) return std::unexpected(место.error());
    const std::string символ = место->структура + "__" + вызов.метод;
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, символ.c_str());
    if (!функция) return std::unexpected(ошибка(заполнить_все("метод '{}.{}' не найден", место->структура, вызов.метод)));
    auto записанные = параметры_функций.find(символ);
    auto итог = аргументы_и_вызов(функция, {место->указатель}, 1, вызов.аргументы,
                                  записанные == параметры_функций.end() ? nullptr : &записанные->second, "вызов_метода",
                                  заполнить_все("ошибка вызова метода '{}.{}'", место->структура, вызов.метод));
    if (!итог) return итог;
    if (auto с = структура_выражения(ast::Выражение(вызов)); с && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMPointerTypeKind) {
        временные_структуры.emplace_back(*итог, *с);
    }
    if (auto к = контракт_выражения(ast::Выражение(вызов)); к && LLVMGetTypeKind(LLVMTypeOf(*итог)) == LLVMStructTypeKind) {
        временные_контракты.emplace_back(*итог, *к);
    }
    return итог;
}

}  // namespace лирна::codegen
