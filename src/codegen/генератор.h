// The code generator: the one object that turns a checked program into an LLVM module. Its
// operations are spread over the room by concern (state, types, program, bodies, statements,
// expressions, calls, printing, texts, frames); this header is what they share.
#pragma once

#include <llvm-c/Core.h>
#include <llvm-c/DebugInfo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "codegen/codegen.h"
#include "codegen/построитель.h"
#include "semantic/semantic.h"

namespace лирна::codegen {

using semantic::ПараИмён;
using semantic::РешённыйТип;

// What a slot holds beyond its LLVM type.
namespace сведения {
struct Нет {};
struct Структура {
    std::string имя;
};
struct Массив {
    LLVMTypeRef тип_элемента = nullptr;
    std::optional<std::string> структура_элемента;
    std::uint32_t длина = 0;
    bool тексты = false;  // its texts are its own
    semantic::РешённыйТип элемент{};  // what its elements are, when a method or a field of one is reached
};
struct СведенияСписка {
    std::string ключ_типа;
    LLVMTypeRef тип_элемента = nullptr;
    std::optional<std::string> структура_элемента;
    std::optional<std::string> контракт_элемента;
    semantic::РешённыйТип элемент{};
};
struct СведенияСловаря {
    std::string ключ_типа;
    LLVMTypeRef тип_ключа = nullptr;
    LLVMTypeRef тип_значения = nullptr;
    std::optional<std::string> структура_значения;
    bool значения_тексты = false;  // its values are arrays of texts, each with texts of its own
    std::optional<std::string> структуры_массива_значений;  // its values are arrays of these, each holding them
    semantic::РешённыйТип значение{};
};
struct Результат {
    std::optional<СведенияСписка> сведения_списка;
    std::optional<СведенияСловаря> сведения_словаря;
    std::optional<std::string> структура_значения;
    std::optional<std::string> контракт_значения;
    bool канал = false;  // a channel record: a failed result holds none
};
struct Опциональный {};
struct Список {
    LLVMTypeRef тип_элемента = nullptr;
    std::string ключ_типа;
    std::optional<std::string> структура_элемента;
    std::optional<std::string> контракт_элемента;
    semantic::РешённыйТип элемент{};
};
struct Словарь {
    LLVMTypeRef тип_ключа = nullptr;
    LLVMTypeRef тип_значения = nullptr;
    std::string ключ_типа;
    std::optional<std::string> структура_значения;
    bool значения_тексты = false;
    std::optional<std::string> структуры_массива_значений;
    semantic::РешённыйТип значение{};
};
struct Канал {
    LLVMTypeRef тип_элемента = nullptr;
    bool элемент_текст = false;
    std::optional<std::string> структура_элемента;
};
struct Контракт {
    std::string имя;
};
}  // namespace сведения

using ДополнительнаяИнформация =
    std::variant<сведения::Нет, сведения::Структура, сведения::Массив, сведения::Результат, сведения::Опциональный,
                 сведения::Список, сведения::Словарь, сведения::Канал, сведения::Контракт>;

struct Переменная {
    LLVMValueRef указатель = nullptr;  // a stack slot or a global
    LLVMTypeRef тип = nullptr;
    ДополнительнаяИнформация информация{};
    // A text, or a result of text: whether the variable owns the heap text it holds. One slot per
    // declaration, 0 from the function's entry, so a frame whose block never ran frees nothing.
    LLVMValueRef флаг = nullptr;
    std::uint64_t порядок = 0;  // declaration order; globals 0
};

// A text variable as its declaring scope's frame keeps it: the slots of that declaration, whatever
// the name means when the frame is released.
struct ЗаписьТекста {
    std::string имя;
    LLVMValueRef слот = nullptr;
    LLVMValueRef флаг = nullptr;
    LLVMTypeRef тип = nullptr;
    bool результат = false;  // a result of text: its value is freed only after a success
    РешённыйТип владение{};  // any other owning type: dropped by its type's walk
};

// A deterministic parallel statement's place in its batch: the batch's size and its own position.
struct МестоВПартии {
    std::uint64_t размер = 1, номер = 0;
    bool operator==(const МестоВПартии&) const = default;
};

struct ГлобальнаяПеременная {
    std::string имя;
    LLVMValueRef указатель = nullptr;
    LLVMTypeRef тип_llvm = nullptr;
    ДополнительнаяИнформация информация{};
    ast::Тип тип{};
    ast::Выражение значение{};
    bool неизменная = false;
    bool инициализирована_статически = false;
    LLVMValueRef флаг = nullptr;  // a text global's ownership flag, itself a global
};

struct КонтекстЦикла {
    LLVMBasicBlockRef блок_продолжения = nullptr;
    LLVMBasicBlockRef блок_выхода = nullptr;
    std::size_t глубина_фреймов = 0;
};

// A structure variable (or a fixed array of structures) as its declaring scope's frame keeps it.
// The slot is null from the function's entry on, so a frame whose block never ran releases nothing.
struct ЗаписьФреймаСтруктур {
    std::string переменная;
    LLVMValueRef слот = nullptr;
    std::string структура;
    std::optional<std::uint32_t> длина_массива;  // of an array: its structures, nested arrays counted through
    LLVMTypeRef тип_результата = nullptr;  // a результат из S: its object is held only after a success
};

// A contract variable as its declaring scope's frame keeps it; the slot is a null pair from the entry.
struct ЗаписьКонтракта {
    std::string имя;
    LLVMValueRef слот = nullptr;
    std::string контракт;
    LLVMTypeRef тип = nullptr;
    bool результат = false;  // a результат из C: its value is held only after a success
};

// The analysis results the generator keeps as its own copies.
struct ПолученныеТаблицы {
    semantic::Таблица<ПараИмён, std::string> методы_возвращающие_структуру;
    semantic::Таблица<std::string, std::string> функции_возвращающие_структуру;
    semantic::Множество<std::string> функции_возвращающие_текст;
    semantic::Множество<ПараИмён> методы_возвращающие_текст;
    semantic::Множество<std::string> обобщённые_структуры;
    semantic::Множество<std::string> обобщённые_функции;
    semantic::Таблица<ПараИмён, std::string> символы_модулей;
    semantic::Таблица<std::string, std::string> модули_функций;
    semantic::Таблица<std::string, std::string> реальные_имена;
    semantic::Множество<ПараИмён> объявленные_слабые_поля;
    semantic::ТипыВыражений типы_выражений;
};

// The instance tables of the analyser, for program generation.
struct Экземпляры {
    semantic::Таблица<std::string, ast::ОбъявлениеСтруктуры> структуры;
    semantic::Таблица<std::string, std::vector<semantic::РазрешённоеПрисваивание>> присваивания_структур;
    semantic::Таблица<std::string, ast::ОбъявлениеФункции> функции;
    semantic::Таблица<std::string, std::vector<semantic::РазрешённоеПрисваивание>> присваивания_функций;
    semantic::Таблица<std::string, std::pair<std::string, ast::ОбъявлениеФункции>> методы;
    semantic::Таблица<std::string, std::vector<semantic::РазрешённоеПрисваивание>> присваивания_методов;
};

// Kinds of LLVM values and written types that several operations ask about.
inline bool дробный_тип(LLVMTypeRef тип) {
    return LLVMGetTypeKind(тип) == LLVMFloatTypeKind || LLVMGetTypeKind(тип) == LLVMDoubleTypeKind;
}
inline bool числовой_тип(LLVMTypeRef тип) { return LLVMGetTypeKind(тип) == LLVMIntegerTypeKind || дробный_тип(тип); }
inline bool беззнаковый_тип(const ast::Тип& тип) {
    return тип.как<ast::тип::Беззнак8>() || тип.как<ast::тип::Беззнак16>() || тип.как<ast::тип::Беззнак32>() ||
           тип.как<ast::тип::Беззнак64>();
}
inline bool беззнаковый_тип(const РешённыйТип& тип) {
    return тип.есть<semantic::решённый::Беззнак8>() || тип.есть<semantic::решённый::Беззнак16>() ||
           тип.есть<semantic::решённый::Беззнак32>() || тип.есть<semantic::решённый::Беззнак64>();
}

// The analyser's types lent to copies of expressions the generator makes for a while, and taken
// back when it ends: once a copy dies, its addresses may be taken by other nodes.
class ТипыКопии {
public:
    explicit ТипыКопии(semantic::ТипыВыражений& типы) : типы(типы) {}
    ТипыКопии(const ТипыКопии&) = delete;
    ТипыКопии& operator=(const ТипыКопии&) = delete;
    ~ТипыКопии() {
        for (const auto& [оригинал, копия] : пары) semantic::перенести_типы_выражений(типы, *копия, *оригинал, true);
    }
    // The copy must outlive this object.
    void дать(const ast::Выражение& оригинал, const ast::Выражение& копия) {
        semantic::перенести_типы_выражений(типы, оригинал, копия, false);
        пары.emplace_back(&оригинал, &копия);
    }

private:
    semantic::ТипыВыражений& типы;
    std::vector<std::pair<const ast::Выражение*, const ast::Выражение*>> пары;
};

// The host's triple and data layout, for a module that targets this machine.
void задать_платформу_хоста(LLVMModuleRef модуль);

class Кодогенератор {
public:
    // The module lives in `контекст`, which outlives the generator. `аргументы_процесса` are the
    // compiler's own arguments: the target options are looked up there in their exact form.
    static Итог<std::unique_ptr<Кодогенератор>> новый(
        LLVMContextRef контекст, const std::string& имя_модуля,
        std::vector<semantic::РазрешённоеПрисваивание> присваивания,
        const semantic::Таблица<std::string, semantic::ПоляСтруктуры>& поля_структур,
        const semantic::Множество<РешённыйТип>& типы_элементов_списков,
        const semantic::Множество<std::pair<РешённыйТип, РешённыйТип>>& типы_словарей, ПолученныеТаблицы полученные,
        std::optional<std::string> путь_исходника, std::vector<std::string> аргументы_процесса);
    ~Кодогенератор();

    Итог<void> сгенерировать_программу(const std::vector<ast::ВерхнийУзел>& узлы, bool библиотека,
                                       const Экземпляры& экземпляры,
                                       const std::vector<std::optional<std::string>>& модули, bool android_so);

    // Handed to the caller after generation; the generator no longer owns it.
    LLVMModuleRef отдать_модуль();

    // ---- State and shared operations (состояние.cpp) ----
    Итог<LLVMValueRef> alloca_в_начале_функции(LLVMTypeRef тип, const std::string& имя);
    LLVMValueRef undef_значение(LLVMTypeRef тип) const { return LLVMGetUndef(тип); }
    static std::optional<std::int64_t> постоянное_число(const ast::Выражение& выражение);
    bool блок_не_завершён() const;
    std::optional<std::string> avr_цель() const;
    bool сборка_без_операционной_системы() const;
    // The module's function of that name, or the internal error that names it.
    Итог<LLVMValueRef> функция_модуля(const char* имя) const;
    Итог<LLVMValueRef> глобальная_модуля(const char* имя) const;
    LLVMTypeRef тип_функции(LLVMValueRef функция) const { return LLVMGlobalGetValueType(функция); }

    // ---- Types and descriptors (типы.cpp) ----
    Итог<LLVMTypeRef> тип_в_llvm(const ast::Тип& тип);
    Итог<LLVMTypeRef> решённый_тип_в_llvm(const РешённыйТип& тип);
    Итог<LLVMTypeRef> тип_llvm_для_объявления(const РешённыйТип& тип);
    Итог<LLVMTypeRef> тип_элемента_контейнера_в_llvm(const РешённыйТип& тип);
    LLVMTypeRef тип_результата_llvm(LLVMTypeRef значение) const;
    LLVMTypeRef тип_опционального_llvm(LLVMTypeRef значение) const;
    struct ЧисловойТип {
        LLVMTypeRef тип;
        bool дробный;
        bool беззнаковый;
    };
    std::optional<ЧисловойТип> информация_числового_типа(std::string_view имя) const;
    Итог<ДополнительнаяИнформация> дополнительная_информация_из_ast_типа(const ast::Тип& тип);
    Итог<ДополнительнаяИнформация> дополнительная_информация_для_решённого_типа(const РешённыйТип& тип);
    LLVMValueRef хук_рантайма(const std::string& имя, LLVMTypeRef тип_параметра);
    Итог<LLVMTypeRef> получить_или_создать_тип_списка(const РешённыйТип& элемент);
    Итог<LLVMTypeRef> получить_или_создать_тип_словаря(const РешённыйТип& ключ, const РешённыйТип& значение);
    bool контракт_ли(const std::string& имя) const { return контракты.contains(имя); }
    Итог<сведения::СведенияСписка> сведения_списка(const РешённыйТип& элемент);
    Итог<сведения::СведенияСловаря> сведения_словаря(const РешённыйТип& ключ, const РешённыйТип& значение);
    РешённыйТип решённый_элемент(const ast::Тип& тип) const;

    // ---- Program assembly (программа.cpp) ----
    Итог<void> объявить_сигнатуру_функции(const ast::ОбъявлениеФункции& объявление, const std::string& символ);
    Итог<void> объявить_сигнатуру_метода(const std::string& структура, const ast::ОбъявлениеФункции& метод);
    Итог<void> сгенерировать_обёртку_main(const std::vector<ast::ВерхнийУзел>& узлы, bool android_so);
    void подключить_глобальные();

    // ---- Bodies (тела.cpp) ----
    Итог<void> сгенерировать_тело_функции(const ast::ОбъявлениеФункции& объявление, const std::string& символ);
    Итог<void> сгенерировать_тело_метода(const std::string& структура, const ast::ОбъявлениеФункции& метод);

    // ---- Signedness (знаковость.cpp) ----
    void отметить_знаковость(const std::string& имя, bool беззнаковая);
    void отметить_знаковость_типа(const std::string& имя, const ast::Тип& тип);
    // The same from a resolved type: the variable, and its elements when it is an array.
    void отметить_знаковость_типа(const std::string& имя, const РешённыйТип& тип);
    bool беззнаковое_ли(const ast::Выражение& выражение) const;
    // The analyser's type of the node; null for a node it did not type (one the generator made) or
    // left undetermined.
    const РешённыйТип* решённый_тип_выражения(const ast::Выражение& выражение) const;

    // ---- Statements and blocks (операторы.cpp) ----
    Итог<void> сгенерировать_блок(const ast::Блок& блок, LLVMValueRef функция);
    Итог<void> сгенерировать_оператор(const ast::Оператор& оператор, LLVMValueRef функция);
    void открыть_область();
    void закрыть_область();
    // Only the names: a loop variable lives in the loop, around the loop body's own scope.
    void открыть_область_имён();
    void закрыть_область_имён();
    // The batch of every deterministic parallel statement of the block, by position; none elsewhere.
    static std::vector<std::optional<МестоВПартии>> партии_блока(const ast::Блок& блок);

    // ---- Expressions (выражения.cpp) ----
    Итог<LLVMValueRef> сгенерировать_выражение(const ast::Выражение& выражение);
    Итог<LLVMValueRef> сгенерировать_приведение_числа(LLVMValueRef значение, LLVMTypeRef тип, bool в_дробное,
                                                     bool в_беззнаковое, bool из_беззнакового);

    // ---- Calls (вызовы.cpp) ----
    Итог<LLVMValueRef> сгенерировать_вызов(const ast::выр::ВызовФункции& вызов);

    // ---- Printing and formatting (вывод.cpp) ----
    Итог<LLVMValueRef> сгенерировать_вызов_вывести(const std::vector<ast::Выражение>& аргументы);
    Итог<void> форматировать_число(LLVMValueRef буфер, LLVMValueRef размер, std::string_view формат,
                                   LLVMValueRef значение);

    // ---- Texts and floating operators (тексты.cpp) ----
    Итог<LLVMValueRef> сгенерировать_текстовый_литерал(std::string_view текст);
    Итог<LLVMValueRef> сгенерировать_текстовую_операцию(ast::БинарныйОператор оператор, LLVMValueRef левое,
                                                        LLVMValueRef правое);
    Итог<LLVMValueRef> сгенерировать_дробную_операцию(ast::БинарныйОператор оператор, LLVMValueRef левое,
                                                      LLVMValueRef правое);
    // A text the expression has just made, which its consumer owns.
    bool является_текст_порождающим(const ast::Выражение& выражение) const;
    // A call whose result of text carries a fresh text when it succeeds.
    bool является_результат_текст_порождающим(const ast::Выражение& выражение) const;
    // The key of the program function or method a call reaches, in every form of the call: plain,
    // a generic instance, qualified by its module, a method of a structure or of an instance.
    std::optional<std::string> символ_вызова(const ast::Выражение& вызов) const;
    // That callee's declared return type; null for a built-in or an unknown callee.
    const ast::Тип* возврат_вызова(const ast::Выражение& вызов) const;
    bool это_чтение_текстовой_переменной(const ast::Выражение& выражение) const;
    // A heap copy of any text.
    Итог<LLVMValueRef> копия_текста(LLVMValueRef значение);
    // The same by a call of one function the module holds once: a long literal's code stays small.
    Итог<LLVMValueRef> копия_текста_вне(LLVMValueRef значение);
    // `значение` itself where `своё` (i1) holds, a copy of it otherwise.
    Итог<LLVMValueRef> своё_или_копия(LLVMValueRef своё, LLVMValueRef значение, std::string_view шаг);
    Итог<LLVMValueRef> копия_текста_из_переменной(const ast::Выражение& выражение, LLVMValueRef значение);
    Итог<void> освободить_если_временный_текст(const ast::Выражение& выражение, LLVMValueRef значение);
    Итог<void> освободить(LLVMValueRef указатель, const std::string& имя, std::string_view шаг);
    Итог<void> отпустить_список_текстовых_переменных(const std::vector<ЗаписьТекста>& записи, LLVMValueRef пропустить);
    // A slot in the entry block that holds zero from the function's entry on.
    Итог<LLVMValueRef> слот_с_нулём(LLVMTypeRef тип, const std::string& имя);
    // A new ownership flag of one declaration, 0 from the entry block on.
    Итог<LLVMValueRef> новый_флаг_владения(const std::string& имя);
    // Whether a text variable owns the value it receives (a move out of x.значение included).
    Итог<LLVMValueRef> владение_текстом(const ast::Выражение& значение);
    Итог<void> записать_результат_текста(const std::string& имя, const Переменная& переменная,
                                         const ast::Выражение& значение);
    Итог<LLVMValueRef> сгенерировать_адрес_функции(const std::vector<ast::Выражение>& аргументы);
    // A function of the program by the name a call uses.
    bool программная_функция(const std::string& имя) const;
    // Stores a text into a text variable that may own its old one.
    Итог<void> записать_текст(const std::string& имя, const Переменная& переменная, const ast::Выражение& значение);
    // A structure variable, or a fixed array of structures, nested or not (`массив`: its LLVM type and
    // the element type), with its frame entry.
    struct МассивСтруктур {
        LLVMTypeRef тип = nullptr;
        РешённыйТип элемент{};
    };
    Итог<void> объявить_структурную(const std::string& имя, const std::string& структура,
                                    const std::optional<МассивСтруктур>& массив, const ast::Выражение& значение,
                                    bool неизменная);
    Итог<LLVMValueRef> значение_структуры(const ast::Выражение& значение);
    // A результат из S variable: it holds its object's reference after a success.
    Итог<void> объявить_результат_структуры(const std::string& имя, const std::string& структура, LLVMTypeRef тип,
                                            const ast::Выражение& значение, bool неизменная);
    Итог<void> записать_результат_структуры(const Переменная& переменная, const std::string& структура,
                                            const ast::Выражение& значение, const std::string& имя);
    // Takes a reference for a result just stored: none for a call's own result, one after a success otherwise.
    Итог<void> удержать_результат(LLVMValueRef запись, const ast::Выражение& значение);
    Итог<void> с_объектом_результата(LLVMValueRef запись, std::string_view шаг,
                                     const std::function<Итог<void>(LLVMValueRef)>& действие);
    Итог<void> отпустить_результат(LLVMValueRef запись, const std::string& структура);
    // Stores a structure value where another may be held: the new one is held, the old released.
    Итог<void> записать_структуру(LLVMValueRef адрес, const std::string& структура, const ast::Выражение& значение,
                                  const std::string& имя);
    Итог<void> объявить_массив_текстов(const std::string& имя, LLVMTypeRef тип, ДополнительнаяИнформация информация,
                                       const ast::Выражение& значение, bool неизменная);
    // Declares a text or result-of-text slot with its flag and frame entry.
    Итог<void> объявить_текстовую(const std::string& имя, LLVMTypeRef тип, ДополнительнаяИнформация информация,
                                  const ast::Выражение& значение, bool результат, bool неизменная);

    // ---- Text built-ins (текстовые_встроенные.cpp) and results (результаты.cpp) ----
    Итог<LLVMValueRef> сгенерировать_встроенную_текста(const std::string& имя, const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_регистр(const std::vector<ast::Выражение>& аргументы, bool в_верхний,
                                             const std::string& имя);
    // A call of a C function the module declares.
    Итог<LLVMValueRef> вызвать_c(const char* функция, std::span<LLVMValueRef> аргументы, const std::string& имя,
                                 std::string_view шаг);
    Итог<LLVMValueRef> построить_результат_успех(LLVMTypeRef тип, LLVMValueRef значение);
    Итог<LLVMValueRef> построить_результат_ошибка(LLVMTypeRef тип, LLVMValueRef сообщение);
    // The shape of built-ins that may fail: a result slot, a success and an error block, a join.
    struct ВетвиРезультата {
        LLVMValueRef слот;
        LLVMBasicBlockRef успех, ошибка, конец;
    };
    // 0, 0.0, нет, or a constant empty text: what a failed result or an absent optional holds.
    LLVMValueRef нулевое_значение(LLVMTypeRef тип);
    Итог<LLVMValueRef> сохранить_сообщение(LLVMValueRef текст);
    Итог<void> записать_поля_результата(LLVMValueRef слот, LLVMTypeRef тип, bool успешно, LLVMValueRef сообщение);
    Итог<LLVMValueRef> сгенерировать_успех(const ast::выр::Успех& успех);
    Итог<LLVMValueRef> сгенерировать_ошибку(const ast::выр::Ошибка& неудача);
    Итог<LLVMValueRef> сообщение_ошибки(const ast::выр::Ошибка& неудача);
    Итог<LLVMValueRef> сгенерировать_проброс(const ast::выр::Проброс& проброс);
    // The structure of a called function's or method's результат из S.
    std::optional<std::string> структура_результата_вызова(const ast::Выражение& вызов) const;
    // {есть, значение} of a T? from its written value; неуказано gives {0, the zero value}.
    Итог<LLVMValueRef> построить_опциональное(LLVMTypeRef тип, const ast::Выражение& значение, const std::string& имя);
    Итог<ВетвиРезультата> начать_результат(LLVMTypeRef тип_значения, const std::string& имя_слота, const std::string& префикс);
    // Ends the success block, where the builder stands, with `значение`; the error block with `сообщение`
    // (after `перед_ошибкой`, which frees what only the success branch hands on); reads the joined result.
    Итог<LLVMValueRef> закончить_результат(const ВетвиРезультата& в, LLVMTypeRef тип_значения, LLVMValueRef значение,
                                           const char* сообщение, const std::string& имя,
                                           const std::function<Итог<void>()>& перед_ошибкой = {});
    // From where the builder stands: the error value with `сообщение` into the slot, then the join.
    Итог<void> записать_ошибку_результата(const ВетвиРезультата& в, LLVMTypeRef тип_значения, const char* сообщение,
                                          const std::function<Итог<void>()>& перед_ошибкой = {});
    // A further way to fail: when `условие` holds, the error value with `сообщение` (after
    // `перед_ошибкой`); the builder goes on in the block where it does not.
    Итог<void> ошибка_результата_если(const ВетвиРезультата& в, LLVMTypeRef тип_значения, LLVMValueRef условие,
                                      const char* сообщение, const std::string& имя,
                                      const std::function<Итог<void>()>& перед_ошибкой = {});
    // An internal function calling `c_функция` with its own parameters that stops the program on a null block.
    Итог<LLVMValueRef> проверяющая_обёртка(const char* имя, LLVMValueRef c_функция);
    Итог<LLVMValueRef> функция_выделения();
    Итог<LLVMValueRef> функция_перевыделения();
    // A block grown to `объём` bytes, the first `прежний_объём` kept; realloc only with an operating system.
    Итог<LLVMValueRef> перевыделить(LLVMValueRef старый, LLVMValueRef прежний_объём, LLVMValueRef объём,
                                    const std::string& имя, std::string_view шаг);
    // A checked malloc of `размер` bytes.
    Итог<LLVMValueRef> выделить(LLVMValueRef размер, const std::string& имя, std::string_view шаг);
    // A double as "%f" in a heap buffer as large as snprintf says the text is.
    Итог<LLVMValueRef> дробное_в_буфер(LLVMValueRef значение, const std::string& имя);
    Итог<LLVMValueRef> сгенерировать_интерполяцию(const ast::выр::ИнтерполированныйТекст& текст);
    Итог<LLVMValueRef> сгенерировать_доступ_к_полю(const ast::выр::ДоступКПолю& доступ);
    Итог<LLVMValueRef> объект_результата_выражения(LLVMValueRef запись, const ast::Выражение& выражение,
                                                   const std::string& структура);

    // ---- Run-time checks (паника.cpp) ----
    Итог<void> вставить_проверку_с_паникой(LLVMValueRef сбой, std::string_view сообщение, LLVMValueRef а,
                                           LLVMValueRef б);
    Итог<void> проверить_границы_массива(LLVMValueRef индекс, std::uint32_t длина);

    // ---- Places of values (места.cpp) ----
    struct МестоМассива {
        LLVMValueRef адрес;
        LLVMTypeRef тип_элемента;
        std::uint32_t длина;
        std::optional<std::string> структура_элемента;
        bool тексты = false;
    };
    Итог<МестоМассива> получить_массив_из_выражения(const ast::Выражение& выражение);
    Итог<МестоМассива> получить_массив_из_места(const ast::МестоЗаписи& место);
    Итог<МестоМассива> место_поля(LLVMValueRef запись, const std::string& структура, const std::string& поле);
    Итог<МестоМассива> вложенный_массив(const МестоМассива& внешнее, const ast::Выражение& индекс, bool запись);
    Итог<LLVMValueRef> найти_адрес_места_записи(const ast::МестоЗаписи& место);
    // The address with the type stored there.
    Итог<std::pair<LLVMValueRef, LLVMTypeRef>> адрес_места_с_типом(const ast::МестоЗаписи& место);
    Итог<LLVMValueRef> сгенерировать_доступ_по_индексу(const ast::выр::ДоступПоИндексу& доступ);
    Итог<LLVMValueRef> индекс_в_i64(LLVMValueRef значение, const ast::Выражение& индекс, const std::string& имя);

    // ---- Arrays as values (массивы.cpp) ----
    // A function type of the program's: an array parameter as the address of the caller's copy, an
    // array result through the caller's slot, the last parameter. `для_c` keeps arrays by value (a
    // function C sees) and refuses those over 65,535 elements.
    Итог<LLVMTypeRef> тип_функции_программы(std::vector<LLVMTypeRef> параметры, std::span<const ast::Параметр> записанные,
                                            const std::optional<ast::Тип>& возврат, bool для_c, std::string_view имя);
    // A call that gives an array result a slot of the caller's, which the call then yields.
    Итог<LLVMValueRef> вызвать_с_массивами(LLVMTypeRef тип, LLVMValueRef функция, std::vector<LLVMValueRef> значения,
                                          const ast::Тип* возврат, const std::string& имя, const std::string& шаг);
    // An array argument for a parameter of LLVM type `параметр`: a copy's address, or the value for C.
    Итог<LLVMValueRef> аргумент_массив(const ast::Выражение& аргумент, LLVMTypeRef массив, LLVMTypeRef параметр,
                                       bool тексты, const std::optional<std::string>& структура);
    // The structure an array type's elements are, when they are.
    std::optional<std::string> структура_элементов(const ast::Тип& тип) const;
    // The place of any array value: a variable, an element, a field, or the address a call, a
    // container or a result yields; a first-class value is put in a slot of its own.
    Итог<МестоМассива> адрес_массива(const ast::Выражение& выражение, LLVMTypeRef тип);
    Итог<МестоМассива> разместить_массив(LLVMValueRef значение, LLVMTypeRef тип);
    // The value itself where an address stands for an array value (a container's or a result's record).
    Итог<LLVMValueRef> значение_массива(LLVMValueRef значение, LLVMTypeRef тип);
    // A store that copies from the address when the value is an array's address.
    Итог<void> сохранить_возможно_массив(LLVMValueRef значение, LLVMValueRef адрес, LLVMTypeRef тип, std::string_view шаг);
    LLVMValueRef как_адрес_массива(LLVMValueRef адрес, LLVMTypeRef тип) {
        адреса_массивов[адрес] = тип;
        return адрес;
    }
    // The entry C reaches for a function of the program's that passes arrays through addresses.
    Итог<LLVMValueRef> обёртка_для_c(LLVMValueRef функция, const std::string& имя);
    // Values that are the address of an array value, with the array's type.
    std::unordered_map<LLVMValueRef, LLVMTypeRef> адреса_массивов;
    // A call's result slot, and whether it hands texts over to whoever takes it.
    std::unordered_map<LLVMValueRef, bool> свежие_массивы;
    // ---- What a value owns, from its resolved type (владение.cpp) ----
    // Texts it frees and structures it holds, through results (after a success) and arrays.
    bool владеет_чем_то(const РешённыйТип& тип) const;
    using ДействиеВладения = std::function<Итог<void>(LLVMValueRef адрес, const РешённыйТип& лист)>;
    // `действие` at every text and structure the value at `адрес` owns.
    Итог<void> обойти_владение(LLVMValueRef адрес, const РешённыйТип& тип, const ДействиеВладения& действие);
    Итог<void> если_не_пусто(LLVMValueRef адрес, const std::function<Итог<void>(LLVMValueRef)>& тело);
    // A shared value made the place's own: its texts copied, its structures retained.
    Итог<void> удержать_по_типу(LLVMValueRef адрес, const РешённыйТип& тип);
    // Frees and releases what the place owns, leaving nulls.
    Итог<void> отпустить_по_типу(LLVMValueRef адрес, const РешённыйТип& тип);
    Итог<LLVMValueRef> удержать_значение(LLVMValueRef значение, const РешённыйТип& тип);
    Итог<void> отпустить_значение(LLVMValueRef значение, const РешённыйТип& тип);
    // Whether what the expression's value owns is handed to whoever keeps it.
    bool значение_своё(const ast::Выражение& выражение, const РешённыйТип& тип) const;
    // Types only the walk keeps: arrays of results, results of results or of arrays that own something.
    bool по_обходу(const РешённыйТип& тип) const;
    // The value into a zeroed place, which then owns what it holds.
    Итог<void> записать_владеющее(LLVMValueRef слот, const РешённыйТип& тип, const ast::Выражение& значение);
    Итог<void> объявить_владеющую(const std::string& имя, const РешённыйТип& тип, const ast::Выражение& значение,
                                  bool неизменная);
    // A new value over one the place owns: built aside, the old dropped, then moved in.
    Итог<void> переписать_владеющее(LLVMValueRef слот, const РешённыйТип& тип, const ast::Выражение& значение);
    // The frame variable of a walk-kept type at `слот`, when there is one.
    const ЗаписьТекста* владеющая_запись(LLVMValueRef слот) const;
    // The walk-kept type a place of writing starts from: a variable's, or a field's whose element is written.
    const РешённыйТип* владеющее_место(const ast::МестоЗаписи& место) const;
    std::optional<РешённыйТип> владение_результата;  // the array the function returns is kept by the walk
    // ---- Arrays of texts: each owns its texts ----
    // Every text of the array at `адрес`, nested arrays counted through.
    Итог<void> обойти_тексты(LLVMValueRef адрес, LLVMTypeRef тип, const std::string& имя,
                             const std::function<Итог<void>(LLVMValueRef)>& тело);
    Итог<void> скопировать_тексты(LLVMValueRef адрес, LLVMTypeRef тип);
    Итог<void> освободить_тексты(LLVMValueRef адрес, LLVMTypeRef тип);
    // A store over an array that may own texts: the new value is built aside, the old texts freed.
    Итог<void> переписать_массив(LLVMValueRef адрес, LLVMTypeRef тип, const ast::Выражение& значение, bool тексты);
    // An array of structures holds a reference to each: a literal's values are held, a copy of another
    // array retains them, a call's result hands them over. `заменить`: the old ones are released.
    // `держит`: a literal's records stay temporaries until the outermost literal stands.
    Итог<void> записать_массив_структур(LLVMValueRef слот, LLVMTypeRef тип, const std::string& структура,
                                        const ast::Выражение& значение, bool заменить,
                                        std::vector<LLVMValueRef>* держит = nullptr);
    // A long literal of structure variables alone: each read once, stored and held in a loop.
    Итог<void> записать_структуры_таблицей(LLVMValueRef куда, LLVMTypeRef тип, const ast::выр::МассивЛит& лит);
    Итог<void> удержать_структуры(LLVMValueRef адрес, LLVMTypeRef тип);
    // Releases every structure of the array at `адрес`, nested arrays counted through.
    Итог<void> отпустить_структуры(LLVMValueRef адрес, LLVMTypeRef тип, const std::string& структура);
    std::unordered_map<LLVMValueRef, std::string> структуры_свежих;  // a call's result slot of structures
    std::optional<std::string> структура_массива_результата;  // the array the function returns holds these
    // An array expression (a variable, an element, a field) whose texts are its own.
    bool массив_текстов(const ast::Выражение& выражение) const;
    bool место_массива_текстов(const ast::МестоЗаписи& место) const;
    // The structure an array place's innermost elements are (a row of an array of arrays among them).
    std::optional<std::string> структура_массива_места(const ast::МестоЗаписи& место) const;
    // The resolved type of an array expression's elements (a variable, an element, a field), when known.
    std::optional<РешённыйТип> элемент_массива(const ast::Выражение& массив) const;
    // An array expression whose place is known without emitting anything first (a variable, an
    // element of an array of arrays, an array field).
    bool известное_место_массива(const ast::Выражение& выражение) const;
    // Whole arrays are equal when every element is: numbers and «верно» by value, texts by their bytes.
    Итог<LLVMValueRef> сравнить_массивы(const ast::Выражение& левое, const ast::Выражение& правое);
    // A text read out of an array of texts: the reader must copy it to keep it.
    bool это_чтение_элемента_текстов(const ast::Выражение& выражение) const;
    bool видна_из_c = false;  // a library: every function keeps the signature C expects
    LLVMValueRef слот_результата = nullptr;  // the caller's slot of the array the function returns
    LLVMTypeRef тип_слота_результата = nullptr;
    bool тексты_результата = false;

    // ---- Declarations and assignments (присваивания.cpp) ----
    Итог<void> объявить_переменную(const ast::Тип& тип, const std::string& имя, const ast::Выражение& значение,
                                   bool неизменная);
    Итог<void> сгенерировать_присваивание(const ast::опер::Присваивание& присваивание);
    // Enters a variable in the innermost scope; closing that scope brings back what the name meant before.
    void ввести_переменную(const std::string& имя, Переменная переменная, bool неизменная);

    // ---- Structures: counts, constructors, fields, methods (структуры.cpp, методы.cpp) ----
    Итог<void> захватить(LLVMValueRef запись);
    Итог<void> отпустить(LLVMValueRef запись, const std::string& структура);
    Итог<void> захватить_слабую(LLVMValueRef запись);
    Итог<void> отпустить_слабую(LLVMValueRef запись);
    // One count up or down, atomic when `атомарные_счётчики`; the decrement yields the new value.
    Итог<void> прибавить_к_счётчику(LLVMValueRef адрес, const std::string& было_имя, const std::string& стало_имя,
                                    std::string_view шаг);
    Итог<LLVMValueRef> отнять_от_счётчика(LLVMValueRef адрес, const std::string& было_имя, const std::string& стало_имя,
                                          std::string_view шаг);
    // The strong count as a weak reference sees it.
    Итог<LLVMValueRef> прочитать_сильный_счётчик(LLVMValueRef запись, const std::string& имя, std::string_view шаг);
    // Counts that other threads may change at the same time: a program with a parallel block, or a
    // library its C host may call from several threads; never without an operating system.
    bool атомарные_счётчики = false;
    // The out-of-line release of one structure: "lirna_отпустить_{S}", made on first use.
    Итог<LLVMValueRef> функция_отпускания(const std::string& структура);
    // A place that keeps a structure value takes a reference: an owned value (made by this
    // statement and not yet kept) is taken as it is, a borrowed one is retained.
    Итог<void> удержать(LLVMValueRef значение);
    bool забрать_временную(LLVMValueRef значение);
    // Owned values nothing kept: released once their statement or condition is done.
    // How many temporaries of each kind there were: a short-circuit side releases only its own.
    struct МеткаВременных {
        std::size_t структур, контрактов, владений;
    };
    МеткаВременных метка_временных() const {
        return {временные_структуры.size(), временные_контракты.size(), временные_владения.size()};
    }
    Итог<void> отпустить_временные() { return отпустить_временные(МеткаВременных{0, 0, 0}, true); }
    Итог<void> отпустить_временные(МеткаВременных с, bool забыть = true);
    // A fresh text an unfinished expression holds while it generates the rest: a «?» that leaves
    // the function meanwhile frees it. Holds nest, so every held text dominates the «?».
    void удержать_текст(LLVMValueRef текст) { удерживаемые_тексты.push_back(текст); }
    void забыть_текст(LLVMValueRef текст);
    // A written structure type, or a generic structure's instance under its instance name.
    std::optional<std::string> структура_типа(const ast::Тип& тип) const;
    // The structure of a resolved результат из S, or none.
    std::optional<std::string> структура_результата(const РешённыйТип& тип) const;
    // Which structure an expression denotes, read off the tree alone (no code is emitted).
    std::optional<std::string> структура_выражения(const ast::Выражение& выражение) const;
    std::optional<std::string> структура_места(const ast::МестоЗаписи& место) const;
    std::optional<std::string> структура_значения_результата(const ast::Выражение& выражение) const;
    // The resolved type of a field, or null.
    const РешённыйТип* тип_поля(const std::string& структура, const std::string& поле) const;
    Итог<LLVMValueRef> сгенерировать_вызов_конструктора(const std::string& структура,
                                                        const std::vector<ast::Выражение>& аргументы);
    // The record pointer of a structure-valued expression, emitted once.
    struct МестоСтруктуры {
        LLVMValueRef указатель;
        std::string структура;
    };
    Итог<МестоСтруктуры> получить_структуру_из_выражения(const ast::Выражение& выражение);
    Итог<МестоСтруктуры> получить_структуру_из_места(const ast::МестоЗаписи& место);
    Итог<LLVMValueRef> сгенерировать_вызов_метода(const ast::выр::ВызовМетода& вызов);
    // Evaluates the arguments after `значения` (converting numbers to the parameters' types when
    // asked), calls, frees the fresh text arguments; a call without a result yields i32 0.
    Итог<LLVMValueRef> аргументы_и_вызов(LLVMValueRef функция, std::vector<LLVMValueRef> значения,
                                         std::size_t первый_параметр, const std::vector<ast::Выражение>& аргументы,
                                         const std::vector<ast::Тип>* записанные, const std::string& имя,
                                         const std::string& шаг);
    // Stores into a field of a record: counts, weak references and text copies as the field needs.
    Итог<void> записать_поле(LLVMValueRef запись, const std::string& структура, const std::string& поле,
                             const ast::Выражение& значение);
    // A text value read from a structure's field: the reader must copy it to keep it.
    bool это_чтение_текстового_поля(const ast::Выражение& выражение) const;
    // The address and index of a field, or the refusal that names it.
    Итог<std::pair<LLVMValueRef, unsigned>> адрес_поля(LLVMValueRef запись, const std::string& структура,
                                                       const std::string& поле, const std::string& шаг);
    // Releases what a structure frame holds.
    Итог<void> отпустить_список_структур(const std::vector<ЗаписьФреймаСтруктур>& записи, LLVMValueRef пропустить);
    // A new slot of a structure variable, null from the entry block on.
    Итог<LLVMValueRef> новый_слот_структуры(LLVMTypeRef тип, const std::string& имя);
    // Releases a structure value held in a slot, when the slot holds one.
    Итог<void> отпустить_слот(LLVMValueRef слот, LLVMTypeRef тип, const std::string& структура,
                              std::optional<std::uint32_t> длина_массива);
    // Emits into another function; the builder, the function and the debug location come back after.
    class ВДругойФункции {
    public:
        ВДругойФункции(Кодогенератор& г, LLVMValueRef функция);
        ~ВДругойФункции();
    private:
        Кодогенератор& г;
        LLVMValueRef была_функция;
        LLVMBasicBlockRef был_блок;
        LLVMMetadataRef было_место;
    };

    // ---- Contracts (контракты.cpp) ----
    std::optional<std::string> контракт_выражения(const ast::Выражение& выражение) const;
    Итог<LLVMValueRef> упаковать_в_контракт(const std::string& контракт, LLVMValueRef запись, const std::string& структура);
    // A contract value for a place of that contract: a structure object packed, a contract value as it is.
    Итог<LLVMValueRef> значение_контракта(const ast::Выражение& выражение, const std::string& контракт);
    bool забрать_временный_контракт(LLVMValueRef значение);
    Итог<void> удержать_контракт(LLVMValueRef значение);
    Итог<void> отпустить_контрактное_значение(LLVMValueRef значение, const std::string& контракт);
    Итог<void> отпустить_список_контрактов(const std::vector<ЗаписьКонтракта>& записи, LLVMValueRef пропустить);
    Итог<void> объявить_контрактную(const std::string& имя, const std::string& контракт, const ast::Выражение& значение,
                                    bool неизменная);
    Итог<void> записать_контракт(const Переменная& переменная, const std::string& контракт, const ast::Выражение& значение,
                                 const std::string& имя);
    // A результат из C variable: it holds its value's data after a success.
    Итог<void> объявить_результат_контракта(const std::string& имя, const std::string& контракт, LLVMTypeRef тип,
                                            const ast::Выражение& значение, bool неизменная);
    Итог<void> отпустить_результат_контракта(LLVMValueRef запись, const std::string& контракт);
    Итог<void> записать_результат_контракта(const Переменная& переменная, const std::string& контракт,
                                            const ast::Выражение& значение, const std::string& имя);
    Итог<LLVMValueRef> вызвать_через_контракт(const ast::выр::ВызовМетода& вызов, const std::string& контракт);
    // The arguments of a call: numbers converted to the parameters' types, structure objects packed
    // for contract parameters; with the fresh texts to free after the call.
    Итог<std::pair<std::vector<LLVMValueRef>, std::vector<LLVMValueRef>>> вычислить_аргументы(
        const std::vector<ast::Выражение>& аргументы, const std::vector<LLVMTypeRef>& параметры,
        const std::vector<ast::Тип>* записанные, std::size_t первый_параметр);

    // ---- Lists and dictionaries (контейнеры.cpp) ----
    struct ОписаниеКонтейнера {
        std::optional<сведения::СведенияСписка> список;
        std::optional<сведения::СведенияСловаря> словарь;
    };
    // A list or dictionary as a method receiver: a variable, a structure's field, or р.значение.
    std::optional<ОписаниеКонтейнера> контейнер_выражения(const ast::Выражение& выражение) const;
    Итог<LLVMValueRef> вызвать_метод_контейнера(const ast::выр::ВызовМетода& вызов, const ОписаниеКонтейнера& к);
    Итог<LLVMValueRef> прочитать_поле_списка(LLVMTypeRef тип, LLVMValueRef запись, unsigned поле, LLVMTypeRef тип_поля,
                                             const std::string& имя);
    Итог<void> записать_поле_списка(LLVMTypeRef тип, LLVMValueRef запись, unsigned поле, LLVMValueRef значение);
    Итог<LLVMValueRef> сгенерировать_контейнер_конструктор(const ast::выр::ВызовФункции& вызов);
    Итог<LLVMValueRef> вырастить_буфер(LLVMValueRef старый, LLVMTypeRef тип_элемента, LLVMValueRef вместимость,
                                       LLVMValueRef новая);
    Итог<void> вырастить_если_полон(LLVMTypeRef тип, LLVMValueRef запись, LLVMValueRef размер,
                                    std::span<const std::pair<unsigned, LLVMTypeRef>> блоки);
    Итог<LLVMValueRef> текст_для_контейнера(const ast::Выражение& выражение, LLVMValueRef значение);
    // `тексты`: an array of texts, stored with texts of the container's own.
    Итог<LLVMValueRef> элемент_для_контейнера(const ast::Выражение& выражение, const std::string& ключ,
                                              const std::optional<std::string>& структура,
                                              const std::optional<std::string>& контракт, bool тексты = false,
                                              LLVMTypeRef тип = nullptr);
    Итог<LLVMValueRef> копия_массива_для_контейнера(const МестоМассива& место, bool тексты);
    Итог<LLVMValueRef> адрес_в_блоке(LLVMTypeRef тип_элемента, LLVMValueRef блок, LLVMValueRef индекс, const std::string& имя);
    Итог<void> отпустить_элемент(LLVMValueRef элемент, const std::optional<std::string>& структура,
                                 const std::optional<std::string>& контракт);
    Итог<LLVMValueRef> сгенерировать_метод_списка(LLVMValueRef список, const сведения::СведенияСписка& с,
                                                  const std::string& метод, const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_метод_словаря(LLVMValueRef словарь, const сведения::СведенияСловаря& с,
                                                   const std::string& метод, const std::vector<ast::Выражение>& аргументы);
    // A loop over 0 … сколько − 1 with its index slot and three blocks named after `имя`.
    Итог<void> обойти(LLVMValueRef сколько, const std::string& имя, const std::function<Итог<void>(LLVMValueRef)>& тело);
    // The linear search of a dictionary; the builder is left nowhere, `найден` and `не_найден` wait.
    Итог<LLVMValueRef> найти_ключ(LLVMTypeRef тип, LLVMValueRef словарь, LLVMValueRef ключ, LLVMTypeRef тип_ключа,
                                  LLVMValueRef размер, const std::string& префикс, LLVMBasicBlockRef& найден,
                                  LLVMBasicBlockRef& не_найден);

    // ---- Console, commands, arguments, clocks (консоль.cpp) ----
    Итог<LLVMValueRef> сгенерировать_консольную(const std::string& имя, const std::vector<ast::Выражение>& аргументы);

    // ---- Files (файлы.cpp) ----
    Итог<LLVMValueRef> сгенерировать_файловую(const std::string& имя, const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_прочитать_файл(const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_размер_файла(const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_записать_файл(const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_дописать_в_файл_бинарно(const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_прочитать_часть_файла(const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_переименовать_файл(const std::vector<ast::Выражение>& аргументы);
    // An offset or a size as the 64-bit integer the C library takes, widened by its own signedness.
    Итог<LLVMValueRef> целое_для_файла(const ast::Выражение& выражение, const std::string& имя);
    // fopen with its null test: a null stream goes to the error block, the builder goes on in the success block.
    Итог<LLVMValueRef> открыть_поток(const ВетвиРезультата& в, LLVMValueRef путь, const char* режим, const std::string& имя);
    // Reads the stream to its end into a fresh text; `ошибка_чтения` is set when the stream failed.
    Итог<LLVMValueRef> прочитать_поток_целиком(LLVMValueRef поток, LLVMValueRef& ошибка_чтения);
    // закончить_результат, then the temporary texts among the call's arguments are freed.
    Итог<LLVMValueRef> закончить_файловую(const ВетвиРезультата& в, LLVMTypeRef тип_значения, LLVMValueRef значение,
                                          const char* сообщение, const std::string& имя,
                                          const std::vector<ast::Выражение>& аргументы,
                                          std::span<const LLVMValueRef> значения);
    // "размер не может быть отрицательным" when `размер` is below 0.
    Итог<void> отказать_если_отрицательный(const ВетвиРезультата& в, LLVMTypeRef тип_значения, LLVMValueRef размер,
                                           const std::string& имя);
    // fwrite wrote fewer bytes than asked, or fclose could not write what was buffered.
    Итог<LLVMValueRef> запись_неполна(LLVMValueRef записано, LLVMValueRef ожидалось, LLVMValueRef закрытие);

    // ---- Hardware and raw memory (память.cpp) ----
    Итог<LLVMValueRef> сгенерировать_аппаратную(const std::string& имя, const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_сырую_память(const std::string& имя, const std::vector<ast::Выражение>& аргументы);

    // ---- Channels (каналы.cpp) ----
    Итог<LLVMValueRef> сгенерировать_создать_канал();
    Итог<LLVMValueRef> сгенерировать_метод_канала(LLVMValueRef канал, const сведения::Канал& с, const std::string& метод,
                                                  const std::vector<ast::Выражение>& аргументы);
    // The element types a slot of 64 bits can carry; a contract, a result, an optional or an array cannot.
    Итог<void> проверить_элемент_канала(LLVMTypeRef тип_элемента);
    // The wait of a channel operation, from its wait block back to `проверка`, with the channel locked;
    // in a program with a relay `прогресс` is the slot the relay's wait keeps between rounds.
    Итог<void> ждать_канал(LLVMValueRef канал, LLVMValueRef cond, LLVMValueRef прогресс, bool ждать_пока_полон,
                           LLVMBasicBlockRef проверка, const std::string& имя);

    // ---- Parallel blocks and the thread table (потоки.cpp) ----
    Итог<void> сгенерировать_параллельно(const ast::опер::Параллельно& параллельно);
    Итог<LLVMValueRef> сгенерировать_дождаться_поток(const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сгенерировать_дождаться_все_потоки();
    // The end of a thread function, fallen off or left by «вернуть»: the relay exit, every frame, null.
    Итог<void> закончить_тело_потока();

    // ---- Deterministic relay (эстафета.cpp) ----
    Итог<void> объявить_детерм_эстафету();
    // Parent side: takes the next relay index and stores it at `ячейка`; the batch's first member
    // keeps its index in a slot of the enclosing function, for the later members to name their batch.
    Итог<void> зарегистрировать_в_эстафете(LLVMValueRef ячейка, МестоВПартии партия);
    // Thread side: the index from `ячейка` into "мой_детерм_индекс", then the waits for the whole
    // batch and for the first turn.
    Итог<void> войти_в_эстафету(LLVMValueRef ячейка);
    Итог<void> выйти_из_эстафеты();
    Итог<void> вставить_детерм_yield_если_нужно();
    // The runtime functions of the relay's waits (эстафета_ожидания.cpp): channel waits, the count
    // of threads outside the relay that can still run, thread starts and ends, joins.
    Итог<void> объявить_ожидания_эстафеты();
    // The handle a join of table cell `номер` (at `адрес`) calls pthread_join on, null for none. With
    // a relay it is taken under the relay's mutex, which also waits for the thread's end when another
    // join has taken it and keeps the joiner out of the count of running threads or out of the relay.
    Итог<LLVMValueRef> поток_для_join(LLVMValueRef адрес, LLVMValueRef номер, const std::string& имя, std::string_view шаг);
    // After every join, taken or not: a relay thread back in the relay at its turn.
    Итог<void> после_join();
    // A started thread's handle into its cell: under the relay's mutex when there is a relay.
    Итог<void> записать_поток(LLVMValueRef адрес, LLVMValueRef номер, LLVMValueRef поток);
    // Whether the program has a deterministic block anywhere (only then can a thread be in the
    // relay) and whether it has a parallel block at all.
    void найти_эстафету(const std::vector<ast::ВерхнийУзел>& узлы, const Экземпляры& экземпляры);
    bool есть_параллельные_блоки = false;
    bool есть_эстафета = false;

    // ---- Debug information (отладка.cpp) ----
    void начать_отладку(const std::string& путь);
    // Finalized before the module leaves generation: the .ll and the object then agree.
    void закончить_отладку();
    LLVMMetadataRef отладочный_тип(const char* имя, std::uint64_t биты, unsigned кодировка);
    void открыть_отладочную_область_функции(const std::string& имя, std::uint32_t строка, unsigned параметров,
                                            LLVMValueRef функция);
    void отметить_строку(std::uint64_t строка);
    // `номер_параметра` from 1; 0 for a local.
    void описать_переменную_для_отладки(const std::string& имя, LLVMValueRef слот, LLVMTypeRef тип, unsigned номер_параметра);

    // ---- Scope release (фреймы.cpp) ----
    Итог<void> освободить_текущий_фрейм();
    Итог<void> освободить_фреймы_цикла(std::size_t глубина);
    // Every open frame; the slot of a returned variable, when there is one, keeps its text.
    Итог<void> освободить_при_возврате(LLVMValueRef пропустить);

    // ---- The lengths of texts measured last (длины_текстов.cpp) ----
    struct ЗаписьДлин {
        LLVMTypeRef тип;  // the entries: {address, length}
        LLVMValueRef записи, следующая, нет_текста;
    };
    ЗаписьДлин запись_длин();
    LLVMValueRef нет_текста() const;
    Итог<LLVMValueRef> поле_записи_длин(const ЗаписьДлин& запись, LLVMValueRef номер, unsigned какое);
    // strlen, answered from the record when the text was measured and nothing has changed since.
    Итог<LLVMValueRef> длина_текста(LLVMValueRef текст, const std::string& имя, std::string_view шаг);
    // Stops the program unless the index is from 0 to the text's length.
    Итог<void> проверить_байт_текста(LLVMValueRef текст, LLVMValueRef индекс);
    bool мерить_без_записи() const;
    LLVMValueRef функция_длины_текста();
    // Texts may have changed: the record is emptied.
    Итог<void> забыть_длины_текстов();
    Итог<void> определить_длину_текста(LLVMValueRef функция, bool помнить);
    // The body of the length function, and the record emptied wherever texts may have changed.
    Итог<void> закончить_длины_текстов(bool библиотека);
    bool тексты_из_сырой_памяти = false;

    // ---- Fields (names as the design gives them) ----
    LLVMContextRef контекст;
    LLVMModuleRef модуль;
    Построитель построитель;
    std::unordered_map<std::string, Переменная> переменные;
    std::vector<ГлобальнаяПеременная> глобальные;
    std::unordered_map<std::string, bool> неизменные_переменные;
    std::unordered_set<std::string> беззнаковые_переменные;
    std::unordered_set<std::string> беззнаковые_функции;
    std::unordered_set<std::string> беззнаковые_поля;
    semantic::ОчередьПрисваиваний очередь_присваиваний{{}};
    std::unordered_map<std::string, std::pair<LLVMTypeRef, std::vector<std::string>>> структуры;
    std::map<ПараИмён, LLVMValueRef> таблицы_методов;
    std::unordered_map<std::string, std::vector<ast::Тип>> параметры_функций;
    // Function name (program, instance or external) → its written result type, when it has one.
    std::unordered_map<std::string, ast::Тип> возвраты_функций;
    std::unordered_set<LLVMValueRef> программные_функции;  // with a body of ours, now or later
    std::unordered_map<std::string, std::vector<ast::СигнатураМетодаКонтракта>> контракты;
    std::optional<std::string> контракт_возврата;
    std::unordered_map<std::string, LLVMTypeRef> типы_списков;
    std::unordered_map<std::string, LLVMTypeRef> типы_словарей;
    std::vector<std::vector<ЗаписьФреймаСтруктур>> фреймы_структур;
    std::vector<std::vector<ЗаписьТекста>> фреймы_текстов;
    std::vector<std::vector<ЗаписьКонтракта>> фреймы_контрактов;
    std::vector<КонтекстЦикла> стек_циклов;
    std::unordered_map<std::string, std::vector<std::pair<unsigned, std::string>>> сильные_поля;
    std::unordered_map<std::string, std::vector<std::pair<unsigned, std::string>>> слабые_поля;
    std::unordered_map<std::string, std::vector<std::pair<unsigned, std::string>>> структурные_поля;
    struct ПолеСловарь {
        unsigned индекс;
        РешённыйТип ключ, значение;
        std::optional<std::string> структура_значения;
    };
    struct ПолеСписок {
        unsigned индекс;
        РешённыйТип элемент;
        std::optional<std::string> структура_элемента, контракт_элемента;
    };
    struct ПолеМассив {
        unsigned индекс;
        РешённыйТип элемент;
        std::uint32_t длина;
    };
    std::map<ПараИмён, ПолеСловарь> поля_словари;
    std::map<ПараИмён, ПолеСписок> поля_списки;
    std::map<ПараИмён, ПолеМассив> поля_массивы;
    std::unordered_map<std::string, std::vector<unsigned>> текстовые_поля;
    std::unordered_set<std::string> отпускаемые_структуры;
    std::unordered_map<std::string, semantic::ПоляСтруктуры> типы_полей;
    std::vector<std::pair<LLVMValueRef, std::string>> временные_структуры;
    std::vector<std::pair<LLVMValueRef, std::string>> временные_контракты;
    std::vector<LLVMValueRef> удерживаемые_тексты;
    // Values of other owning types nothing kept, dropped by their type's walk.
    std::vector<std::pair<LLVMValueRef, РешённыйТип>> временные_владения;
    ПолученныеТаблицы полученные;
    std::optional<std::string> путь_исходника;  // debug information is wanted
    struct Отладка {
        LLVMDIBuilderRef строитель = nullptr;  // none: no debug information
        LLVMMetadataRef единица = nullptr, файл = nullptr, подпрограмма = nullptr;
    } отладка;
    std::uint32_t текущая_строка = 1;

    LLVMValueRef текущая_функция = nullptr;
    std::optional<МестоВПартии> текущая_партия;
    LLVMValueRef слот_начала_партии = nullptr;  // the first relay index of the batch being started
    LLVMValueRef детерм_слот = nullptr;  // "мой_детерм_индекс" while a deterministic body is generated
    LLVMValueRef ячейка_потока = nullptr;  // a thread body's table cell, in a program with a relay
    bool тело_потока = false;             // the function being generated is a parallel block's
    std::uint64_t счётчик_объявлений = 0;
    std::optional<LLVMTypeRef> тип_значения_результата;
    bool тип_возврата_текст = false;  // the function being generated returns текст
    bool тип_возврата_результат_текст = false;  // … or результат из текст
    std::optional<std::string> тип_возврата_результат_структуры;  // … or результат из a structure
    std::optional<std::string> тип_возврата_результат_контракта;  // … or результат из a contract
    const std::optional<std::string>& структура_результата_функции() const { return тип_возврата_результат_структуры; }
    std::uint64_t счётчик_текстов = 0;
    std::uint32_t счётчик_потоков = 0;
    std::uint32_t счётчик_циклов = 0;

private:
    Кодогенератор(LLVMContextRef контекст, const std::string& имя_модуля, std::vector<std::string> аргументы_процесса);
    void объявить_библиотеку_c();
    void определить_глобальные_рантайма();
    Итог<void> зарегистрировать_структуры(const semantic::Таблица<std::string, semantic::ПоляСтруктуры>& поля);
    Итог<void> объявить_внешнюю_функцию(const ast::ОбъявлениеВнешнейФункции& объявление);
    Итог<void> объявить_глобальные(const std::vector<ast::ВерхнийУзел>& узлы);
    Итог<LLVMTypeRef> тип_опциональной_глобальной(const ast::верх::Глобальная& глобальная);
    LLVMValueRef постоянное_опциональное(LLVMTypeRef тип, const ast::Выражение& значение);
    Итог<void> сгенерировать_конструктор_глобальных();
    void заполнить_беззнаковые_имена(const std::vector<ast::ВерхнийУзел>& узлы);
    Итог<void> начать_тело(LLVMValueRef функция, const std::optional<ast::Тип>& тип_возврата);
    Итог<void> сбросить_состояние_функции(LLVMValueRef функция, const std::optional<ast::Тип>& тип_возврата);
    Итог<void> инициализировать_глобальные();
    Итог<void> сохранить_начальное(const ГлобальнаяПеременная& г, Итог<LLVMValueRef> значение);
    // An array value into its slot: a literal element by element, another array by memcpy, so no
    // array is ever one first-class value (LLVM's selection has a limit on its operands).
    // `тексты`: the slot owns its texts, each stored as a copy unless fresh.
    // A literal's texts stay held until the outermost literal (not `вложенный`) stands.
    Итог<void> записать_массив(LLVMValueRef слот, LLVMTypeRef тип, const ast::Выражение& значение, bool тексты = false,
                               bool вложенный = false);
    Итог<void> записать_литерал_массива(LLVMValueRef слот, LLVMTypeRef тип, const ast::выр::МассивЛит& литерал,
                                        bool тексты);
    // From this many elements on, a literal keeps its constant ones in a table.
    static constexpr std::size_t ЛИТЕРАЛ_ТАБЛИЦЕЙ = 16;
    static bool по_таблице(const ast::выр::МассивЛит& лит);
    static constexpr std::uint64_t ЭЛЕМЕНТОВ_В_БЛОКЕ = 64;
    Итог<void> разбить_литерал(std::uint64_t номер);
    // A private constant array of the values.
    Итог<LLVMValueRef> постоянная_таблица(LLVMTypeRef элемент, std::vector<LLVMValueRef>& значения);
    Итог<void> записать_литерал_таблицей(LLVMValueRef слот, LLVMTypeRef тип, const ast::выр::МассивЛит& лит, bool тексты);
    Итог<void> ввести_текстовый_параметр(const std::string& имя);
    // `по_частям`: a store into an element or a field of the name counts too.
    static bool присваивается_в(const ast::Блок& блок, const std::string& имя, bool по_частям = false);
    const ast::Блок* тело_функции = nullptr;  // of the body being entered
    Итог<void> ввести_параметры(LLVMValueRef функция, const std::vector<ast::Параметр>& параметры, unsigned первый,
                                const std::string& чей);
    Итог<void> закрыть_тело(const ast::ОбъявлениеФункции& объявление, bool главная);

    // Expressions (выражения.cpp).
    Итог<LLVMValueRef> прочитать_переменную(const std::string& имя);
    Итог<LLVMValueRef> сгенерировать_унарное(const ast::выр::Унарное& унарное);
    Итог<LLVMValueRef> сгенерировать_бинарное(const ast::выр::Бинарное& бинарное);
    // One link of a chain; `готовое_левое` is the value of its left operand when the chain made it.
    Итог<LLVMValueRef> сгенерировать_звено(const ast::выр::Бинарное& бинарное, LLVMValueRef готовое_левое);
    Итог<LLVMValueRef> сгенерировать_целую_операцию(ast::БинарныйОператор оператор, LLVMValueRef левое,
                                                    LLVMValueRef правое, bool беззнаковое);

    // `тип_элемента`: the slot's, when the literal is stored into one.
    Итог<LLVMValueRef> сгенерировать_массив_литерал(const std::vector<ast::Выражение>& элементы,
                                                   LLVMTypeRef тип_элемента = nullptr);
    Итог<LLVMValueRef> значение_для_слота(const ast::Выражение& выражение, LLVMTypeRef тип);
    Итог<LLVMValueRef> функция_паники();
    // One private string per distinct message, shared by every check that prints it.
    LLVMValueRef формат_ошибки(std::string_view сообщение);
    std::unordered_map<std::string, LLVMValueRef> форматы_ошибок;
    Итог<void> сгенерировать_вернуть(const ast::опер::Вернуть& вернуть);
    Итог<void> вернуть_контракт(const ast::Выражение& выражение);
    Итог<void> вернуть_массив(const ast::Выражение& выражение);
    Итог<void> отдать_структуру(const ast::Выражение& выражение, LLVMValueRef значение, LLVMValueRef& пропустить);
    // What a function hands its caller: a text, or a result of text, that the caller owns.
    Итог<LLVMValueRef> отдать_текст(const ast::Выражение& выражение, LLVMValueRef значение, LLVMValueRef& пропустить);
    Итог<LLVMValueRef> отдать_результат_текста(const ast::Выражение& выражение, LLVMValueRef значение,
                                               LLVMValueRef& пропустить);
    Итог<void> сгенерировать_если(const ast::опер::Если& если, LLVMValueRef функция);
    Итог<void> сгенерировать_пока(const ast::опер::ЦиклПока& цикл, LLVMValueRef функция);
    Итог<void> сгенерировать_для_каждого(const ast::опер::ЦиклДляКаждого& цикл, LLVMValueRef функция);
    Итог<void> закончить_цикл(const ast::Блок& тело, LLVMValueRef функция, КонтекстЦикла контекст_цикла,
                              LLVMBasicBlockRef условие, LLVMValueRef индекс);
    Итог<void> сгенерировать_цикл_контейнера(const ast::опер::ЦиклДляКаждого& цикл, LLVMValueRef функция,
                                             const ОписаниеКонтейнера& к);
    // Whether the block calls anything that may replace or free a container's element: a method other
    // than the reads and добавить, or a function of the program. A list's plain texts outlive
    // установить and удалить, so with `тексты_списка` those two count as reads.
    bool может_заменить_элемент(const ast::Блок& блок, bool тексты_списка) const;
    // What the analyser queued for statements that are never generated.
    void пропустить_присваивания(const ast::Оператор& оператор);

    // What a closed scope restores: the name's entries before the scope's first declaration of it.
    struct Откат {
        std::string имя;
        std::optional<Переменная> переменная;
        std::optional<bool> неизменная;
        bool беззнаковая = false, беззнаковые_элементы = false;
    };
    std::vector<std::vector<Откат>> откаты;
    std::vector<std::unordered_set<std::string>> откаты_имена;  // the names each scope's rollback holds

    Итог<LLVMValueRef> вызвать_функцию(const std::string& имя, const std::vector<ast::Выражение>& аргументы);
    Итог<LLVMValueRef> сообщение_результата(LLVMValueRef сообщение);
    // Stops the program when the result at `адрес` is a failure.
    Итог<void> паника_если_неудача(LLVMValueRef адрес, LLVMTypeRef тип);
    Итог<void> паника_если_неудачен(LLVMValueRef успешно);  // the success flag already read
    // A C function's text stays its own: the caller takes a copy, before the arguments it may point into go.
    Итог<LLVMValueRef> текст_из_c(LLVMValueRef функция, const ast::Тип* возврат, LLVMValueRef результат);

    std::vector<std::string> аргументы_процесса;
};

// Whether the innermost elements of an array type are texts.
bool тексты_в(const ast::Тип& тип);
bool тексты_в(const РешённыйТип& тип);
// How many scalars an array holds, nested arrays counted through.
std::uint64_t элементов_в(LLVMTypeRef тип);
// What an array's innermost elements are, through any nesting; any other type is itself.
const РешённыйТип& внутренний_элемент(const РешённыйТип& тип);
// The structure an array's innermost elements are, through any nesting.
std::optional<std::string> структура_в(const РешённыйТип& тип);

// The names of list and dictionary record types: "Список__{}" and "Словарь__{}" of these keys.
std::string ключ_типа_списка(const РешённыйТип& тип);
std::string ключ_типа_словаря(const РешённыйТип& ключ, const РешённыйТип& значение);

// Loads a local again where a later block uses it, instead of carrying the first load over.
void перезагрузить_локальные(LLVMModuleRef модуль);

// Keeps every aggregate of more than a few dozen scalars in memory instead of one LLVM value
// (крупные_значения.cpp); a library's functions keep the signatures C sees.
// What it cannot keep in memory and is too large for LLVM to take whole is the refusal it returns.
std::optional<std::string> развернуть_крупные_значения(LLVMModuleRef модуль, bool библиотека);

// The debug form of a node in a refusal: "… пока не поддерживается кодогенератором: {}".
ОшибкаКодогенерации не_поддерживается(std::string_view что, std::string_view отладка);

}  // namespace лирна::codegen
