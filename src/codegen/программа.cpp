// The whole program: every signature before any body, then the bodies, the instances and the
// entry wrapper.
#include <algorithm>

#include "общее/шаблон.h"

#include "codegen/генератор.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

// Symbols the compiler itself puts into the module, now or on first use: a program function of
// such a name would be renamed by LLVM while calls reach the C function.
constexpr std::string_view ЗАНЯТЫЕ_ИМЕНА[] = {
    "exit", "main", "SDL_main", "memset", "fmod", "fmodf", "abort", "realloc", "fflush",
};

// The generated runtime's own names: lirna_паника, lirna_выделить, the release functions …
bool занятое_имя(std::string_view символ) {
    // Everything beginning with lirna_ is taken, whatever follows, while the listed names are
    // compared whole: "exit" is refused but "exit2" is free. Only объявить_сигнатуру_функции asks
    // this; external declarations have their own, narrower test.
    return символ.starts_with("lirna_") ||
           std::find(std::begin(ЗАНЯТЫЕ_ИМЕНА), std::end(ЗАНЯТЫЕ_ИМЕНА), символ) != std::end(ЗАНЯТЫЕ_ИМЕНА);
}

// A function outside a module keeps its bare name. Inside one, the symbol already recorded for the
// pair {module, name} wins, and only without a record is it built, so f in module a becomes a__f.
// Signatures and bodies must both take the symbol from here, or a body would look for a function
// that was declared under another name.
std::string символ_функции(const std::string& имя, const std::optional<std::string>& модуль,
                           const semantic::Таблица<ПараИмён, std::string>& символы) {
    if (!модуль) return имя;
    if (const std::string* с = символы.найти({*модуль, имя})) return *с;
    return заполнить_все("{}__{}", *модуль, имя);
}


// Counts on the order of alternatives in the type variant: indices 0 to 8 are taken as the integer
// types. Inserting or moving an alternative among the first nine changes which return types
// главная may have.
bool целочисленный_тип(const ast::Тип& тип) { return тип.вариант.index() <= 8; }

// Builds the error for a symbol the module cannot take twice. Callers wrap it in std::unexpected
// themselves.
ОшибкаКодогенерации совпадает_с_объявленной(std::string_view имя) {
    return ошибка(заполнить_все(
        "функция '{}' называется так же, как функция, которую объявляет компилятор (библиотека C или точка входа), — "
        "переименуй её",
        имя));
}

}  // namespace

// Runs in passes so that a body can call a function, method or instance that stands later in the
// source. The first error ends the whole run and leaves the module half built, so the caller must
// not use it after a failure.
Итог<void> Кодогенератор::сгенерировать_программу(const std::vector<ast::ВерхнийУзел>& узлы, bool библиотека,
                                                  const Экземпляры& экземпляры,
                                                  const std::vector<std::optional<std::string>>& модули,
                                                  bool android_so) {
    // узлы and модули are parallel: entry i of модули belongs to node i. The shorter length bounds
    // both the loop that declares functions and the loop that generates bodies, so the two cover
    // the same nodes.
    const std::size_t предел = std::min(узлы.size(), модули.size());
    найти_эстафету(узлы, экземпляры);
    // A library counts as parallel even when it has no parallel blocks of its own. Without an
    // operating system the counters stay plain in either case.
    атомарные_счётчики = (есть_параллельные_блоки || библиотека) && !цель_без_операционной_системы(аргументы_процесса);
    // Must be set before the first signature: the function and method declarations below pass it
    // on when they build their LLVM types.
    видна_из_c = библиотека;
    // Contracts are gathered from all the nodes first, so a structure may name a contract that is
    // declared after it. The vtable pass below looks them up by name.
    for (const auto& узел : узлы) {
        if (const auto* к = узел.как<ast::верх::Контракт>()) контракты[к->объявление.имя] = к->объявление.методы;
    }
    // Generic functions go through this loop too; объявить_сигнатуру_функции returns success for
    // them without declaring anything, and their instances are declared from экземпляры next.
    for (std::size_t i = 0; i < предел; ++i) {
        const auto* ф = узлы[i].как<ast::верх::Функция>();
        if (!ф) continue;
        auto итог = объявить_сигнатуру_функции(ф->объявление,
                                               символ_функции(ф->объявление.имя, модули[i], полученные.символы_модулей));
        if (!итог) return итог;
    }
    for (const auto& [имя, объявление] : экземпляры.функции) {
        if (auto итог = объявить_сигнатуру_функции(объявление, имя); !итог) return итог;
    }
    for (const auto& узел : узлы) {
        if (const auto* в = узел.как<ast::верх::ВнешняяФункция>()) {
            if (auto итог = объявить_внешнюю_функцию(в->объявление); !итог) return итог;
        }
    }
    // Templates are filtered out here, both generic structures and generic methods of plain ones,
    // because объявить_сигнатуру_метода treats a generic method as an internal error and does not
    // skip it.
    for (const auto& узел : узлы) {
        const auto* с = узел.как<ast::верх::Структура>();
        if (!с || !с->объявление.обобщённые_параметры.empty()) continue;
        for (const auto& метод : с->объявление.методы) {
            if (!метод.обобщённые_параметры.empty()) continue;
            if (auto итог = объявить_сигнатуру_метода(с->объявление.имя, метод); !итог) return итог;
        }
    }
    // The pair holds the structure name and the finished method declaration. The key is not needed
    // for the signature; it serves later to find the assignment list of the same instance.
    for (const auto& [ключ, пара] : экземпляры.методы) {
        if (auto итог = объявить_сигнатуру_метода(пара.first, пара.second); !итог) return итог;
    }
    // Builds one constant table of function addresses for each pair of structure and contract. The
    // slots follow the order of methods in the contract, not in the structure: for contract К with
    // methods а, б and structure С, vtable__С__К holds С__а, С__б. Code that calls through a table
    // must count slots the same way.
    for (const auto& узел : узлы) {
        const auto* с = узел.как<ast::верх::Структура>();
        if (!с || !с->объявление.обобщённые_параметры.empty()) continue;
        const std::string& имя = с->объявление.имя;
        for (const std::string& контракт : с->объявление.контракты) {
            auto где = контракты.find(контракт);
            if (где == контракты.end()) {
                return std::unexpected(ошибка(заполнить_все(
                    "внутренняя ошибка: контракт '{}' не найден при генерации vtable для структуры '{}'", контракт, имя)));
            }
            std::vector<LLVMValueRef> адреса;
            for (const auto& сигнатура : где->second) {
                // Finds the method by the symbol that объявить_сигнатуру_метода gave it, so this
                // pass has to stay after the method signatures. Only the name is matched here;
                // parameter types are not compared.
                LLVMValueRef метод = LLVMGetNamedFunction(модуль, заполнить_все("{}__{}", имя, сигнатура.имя).c_str());
                if (!метод) {
                    return std::unexpected(ошибка(заполнить_все(
                        "внутренняя ошибка: метод '{}' структуры '{}' (для vtable контракта '{}') не был объявлен",
                        сигнатура.имя, имя, контракт)));
                }
                адреса.push_back(метод);
            }
            LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
            LLVMTypeRef тип = LLVMArrayType2(у, адреса.size());
            LLVMValueRef таблица = LLVMAddGlobal(модуль, тип, заполнить_все("vtable__{}__{}", имя, контракт).c_str());
            LLVMSetGlobalConstant(таблица, true);
            LLVMSetInitializer(таблица, LLVMConstArray2(у, адреса.data(), адреса.size()));
            таблицы_методов[{имя, контракт}] = таблица;
        }
    }
    // Methods of structure instances are declared under the instance name and are passed on
    // unfiltered, so one that still has generic parameters stops the generation with an error.
    for (const auto& [имя, объявление] : экземпляры.структуры) {
        for (const auto& метод : объявление.методы) {
            if (auto итог = объявить_сигнатуру_метода(имя, метод); !итог) return итог;
        }
    }
    заполнить_беззнаковые_имена(узлы);
    if (auto итог = объявить_глобальные(узлы); !итог) return итог;

    // Bodies of plain functions and methods are generated in node order and draw on the program's
    // single assignment queue, so this walk must not be reordered or mixed with the instances. The
    // generic declarations passed over here get their code from the instance loops below.
    for (std::size_t i = 0; i < предел; ++i) {
        if (const auto* с = узлы[i].как<ast::верх::Структура>(); с && с->объявление.обобщённые_параметры.empty()) {
            for (const auto& метод : с->объявление.методы) {
                if (!метод.обобщённые_параметры.empty()) continue;
                if (auto итог = сгенерировать_тело_метода(с->объявление.имя, метод); !итог) return итог;
            }
        } else if (const auto* ф = узлы[i].как<ast::верх::Функция>();
                   ф && ф->объявление.обобщённые_параметры.empty()) {
            auto итог = сгенерировать_тело_функции(
                ф->объявление, символ_функции(ф->объявление.имя, модули[i], полученные.символы_модулей));
            if (!итог) return итог;
        }
    }
    // Each instance consumes its own assignment queue; the program's is put back afterwards.
    auto со_своей_очередью = [&](const auto& таблица, const std::string& ключ, auto&& тело) -> Итог<void> {
        // A key without a recorded list gets an empty queue, so an instance never takes entries
        // that belong to the program.
        const auto* список = таблица.найти(ключ);
        semantic::ОчередьПрисваиваний своя(список ? *список : std::vector<semantic::РазрешённоеПрисваивание>{});
        // After this swap своя keeps the program's queue while the body runs. The second swap
        // comes before the result is examined, so the queue is put back on a returned error as
        // well.
        std::swap(очередь_присваиваний, своя);
        auto итог = тело();
        std::swap(очередь_присваиваний, своя);
        return итог;
    };
    // One queue serves the whole structure instance: its methods are generated in declaration
    // order inside a single call and share the list, unlike the separately instantiated methods
    // below, which get one list each.
    for (const auto& [имя, объявление] : экземпляры.структуры) {
        auto итог = со_своей_очередью(экземпляры.присваивания_структур, имя, [&]() -> Итог<void> {
            for (const auto& метод : объявление.методы) {
                if (auto и = сгенерировать_тело_метода(имя, метод); !и) return и;
            }
            return {};
        });
        if (!итог) return итог;
    }
    for (const auto& [имя, объявление] : экземпляры.функции) {
        auto итог = со_своей_очередью(экземпляры.присваивания_функций, имя,
                                      [&] { return сгенерировать_тело_функции(объявление, имя); });
        if (!итог) return итог;
    }
    for (const auto& [ключ, пара] : экземпляры.методы) {
        auto итог = со_своей_очередью(экземпляры.присваивания_методов, ключ,
                                      [&] { return сгенерировать_тело_метода(пара.first, пара.second); });
        if (!итог) return итог;
    }
    // Comes last because both endings need the globals declared above, and the wrapper also needs
    // главная to be declared already. A library gets no main, so it may lack главная.
    if (!библиотека) return сгенерировать_обёртку_main(узлы, android_so);
    return сгенерировать_конструктор_глобальных();
}

// A library has no entry wrapper: the initial values that need code run from a module constructor
// before the program that links it starts. Without an operating system nothing runs constructors.
Итог<void> Кодогенератор::сгенерировать_конструктор_глобальных() {
    // One global without a static initial value is enough to need the constructor. When there is
    // none, nothing is added to the module. The first one found also gives its name to the error
    // for targets without an operating system.
    auto первая = std::find_if(глобальные.begin(), глобальные.end(),
                               [](const ГлобальнаяПеременная& г) { return !г.инициализирована_статически; });
    if (первая == глобальные.end()) return {};
    if (цель_без_операционной_системы(аргументы_процесса)) {
        return std::unexpected(ошибка(заполнить_все(
            "глобальная переменная '{}' получает начальное значение при запуске, а в библиотеке без операционной "
            "системы его некому вычислить: конструкторы модуля там не запускаются. Задайте ей постоянное значение "
            "(число, текст-литерал, массив чисел) или присвойте значение из функции библиотеки",
            первая->имя)));
    }
    LLVMTypeRef пусто = LLVMVoidTypeInContext(контекст);
    LLVMValueRef конструктор =
        LLVMAddFunction(модуль, "lirna_начальные_значения_глобальных", LLVMFunctionType(пусто, nullptr, 0, false));
    // Internal linkage keeps the symbol local to its object file, so several libraries linked into
    // one program can each have a constructor of this name.
    LLVMSetLinkage(конструктор, LLVMInternalLinkage);
    построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, конструктор, "вход"));
    открыть_отладочную_область_функции("lirna_начальные_значения_глобальных", 1, 0, конструктор);
    // The function state is reset for the new function before any initial value is generated,
    // since those expressions are emitted into the constructor's body just as they would be into
    // main.
    if (auto и = сбросить_состояние_функции(конструктор, std::nullopt); !и) return и;
    if (auto и = инициализировать_глобальные(); !и) return и;
    if (auto и = построитель.вернуть_пусто("ошибка генерации возврата из конструктора модуля"); !и) return и;
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    // LLVM fixes the layout of a constructor record: a 32-bit priority, the function and a pointer
    // to associated data. Lower priorities run earlier, so 65535 puts this after constructors with
    // smaller numbers; the null pointer ties the entry to no data.
    LLVMTypeRef поля[] = {i32, у, у};
    LLVMTypeRef запись = LLVMStructTypeInContext(контекст, поля, 3, false);
    LLVMValueRef значения[] = {LLVMConstInt(i32, 65535, false), конструктор, LLVMConstNull(у)};
    LLVMValueRef элемент = LLVMConstStructInContext(контекст, значения, 3, false);
    LLVMValueRef таблица = LLVMAddGlobal(модуль, LLVMArrayType2(запись, 1), "llvm.global_ctors");
    // LLVM demands appending linkage for llvm.global_ctors: arrays of that name from several
    // modules are joined when the modules are linked, instead of clashing.
    LLVMSetLinkage(таблица, LLVMAppendingLinkage);
    LLVMSetInitializer(таблица, LLVMConstArray2(запись, &элемент, 1));
    return {};
}

Итог<void> Кодогенератор::объявить_сигнатуру_функции(const ast::ОбъявлениеФункции& объявление,
                                                     const std::string& символ) {
    // A template has no concrete types to build a signature from, so it is passed over without an
    // error.
    if (!объявление.обобщённые_параметры.empty()) return {};
    // Functions and global variables share one namespace of symbols in an LLVM module, so both are
    // searched. Adding a taken name would not fail: LLVM would quietly give the new function
    // another name.
    if (LLVMGetNamedFunction(модуль, символ.c_str()) || LLVMGetNamedGlobal(модуль, символ.c_str()) || занятое_имя(символ)) {
        return std::unexpected(совпадает_с_объявленной(символ));
    }
    std::vector<ast::Тип> типы;
    for (const auto& п : объявление.параметры) типы.push_back(п.тип);
    // The types are recorded under the symbol and under the source name, so either spelling finds
    // them. The copy must come before the move, which empties типы.
    параметры_функций[символ] = типы;
    параметры_функций[объявление.имя] = std::move(типы);
    auto тип = тип_функции_программы({}, объявление.параметры, объявление.тип_возврата, видна_из_c, объявление.имя);
    if (!тип) return std::unexpected(тип.error());
    if (объявление.тип_возврата) {
        возвраты_функций[объявление.имя] = *объявление.тип_возврата;
        возвраты_функций[символ] = *объявление.тип_возврата;
    }
    // Only functions and methods with a body in the program enter this set; external functions are
    // added to the module without being recorded here.
    программные_функции.insert(LLVMAddFunction(модуль, символ.c_str(), *тип));
    return {};
}

Итог<void> Кодогенератор::объявить_внешнюю_функцию(const ast::ОбъявлениеВнешнейФункции& объявление) {
    // An external function always gets the type of a function visible from C, whether or not a
    // library is being built, because the other side of the call is C code.
    auto тип_или = тип_функции_программы({}, объявление.параметры, объявление.тип_возврата, true, объявление.имя);
    if (!тип_или) return std::unexpected(тип_или.error());
    LLVMTypeRef тип = *тип_или;
    // The real name, when given, is what the linker sees; the declared name is then only the
    // spelling used in the program. Return types are recorded under both.
    const std::string& символ = объявление.реальное_имя ? *объявление.реальное_имя : объявление.имя;
    // Recorded before the check for an existing function, so a second declaration that gives the
    // same C function another program name still leaves its return type under that name.
    if (объявление.тип_возврата) {
        возвраты_функций[объявление.имя] = *объявление.тип_возврата;
        возвраты_функций[символ] = *объявление.тип_возврата;
    }
    // The same C function declared twice with one type is one function; with another type LLVM
    // would rename the second and the link would reach neither as written.
    if (LLVMValueRef есть = LLVMGetNamedFunction(модуль, символ.c_str())) {
        // Comparing pointers is enough: LLVM keeps a single object for each function type within a
        // context, so equal signatures have equal addresses.
        if (LLVMGlobalGetValueType(есть) == тип) return {};
        return std::unexpected(совпадает_с_объявленной(символ));
    }
    // abort and the like may be declared by a program: only a clash of types is refused.
    if (LLVMGetNamedGlobal(модуль, символ.c_str()) || символ.starts_with("lirna_") || символ == "main" ||
        символ == "SDL_main") {
        return std::unexpected(совпадает_с_объявленной(символ));
    }
    LLVMAddFunction(модуль, символ.c_str(), тип);
    return {};
}

Итог<void> Кодогенератор::объявить_сигнатуру_метода(const std::string& структура, const ast::ОбъявлениеФункции& метод) {
    // Callers must filter templates out themselves. A generic method that arrives here is
    // reported, in contrast to a generic function, which объявить_сигнатуру_функции skips.
    if (!метод.обобщённые_параметры.empty()) {
        return std::unexpected(ошибка(заполнить_все(
            "внутренняя ошибка: метод '{}.{}' — шаблон с обобщённым параметром попал в объявить_сигнатуру_метода "
            "напрямую, минуя мономорфизацию",
            структура, метод.имя)));
    }
    if (!структуры.contains(структура)) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: структура '{}' не зарегистрирована", структура)));
    }
    // The receiver goes first in the recorded list, matching the pointer that goes first in the
    // LLVM signature. A method with two written parameters thus has three entries, and written
    // parameter i sits at index i + 1.
    std::vector<ast::Тип> записанные{ast::тип::Пользовательский{структура}};
    for (const auto& п : метод.параметры) записанные.push_back(п.тип);
    параметры_функций[заполнить_все("{}__{}", структура, метод.имя)] = std::move(записанные);
    auto тип = тип_функции_программы({LLVMPointerTypeInContext(контекст, 0)}, метод.параметры, метод.тип_возврата,
                                     видна_из_c, заполнить_все("{}.{}", структура, метод.имя));
    if (!тип) return std::unexpected(тип.error());
    const std::string символ = заполнить_все("{}__{}", структура, метод.имя);
    if (LLVMGetNamedFunction(модуль, символ.c_str()) || LLVMGetNamedGlobal(модуль, символ.c_str())) {
        return std::unexpected(совпадает_с_объявленной(символ));
    }
    // Return types of methods are kept only under the full symbol, since many structures may have
    // a method of the same short name.
    if (метод.тип_возврата) возвраты_функций[символ] = *метод.тип_возврата;
    программные_функции.insert(LLVMAddFunction(модуль, символ.c_str(), *тип));
    return {};
}

// Collects the field and function names that can be treated as unsigned by name alone. A name
// stays only if every declaration of it in узлы is unsigned: a field x that is unsigned in one
// structure and signed in another is dropped. Methods and free functions share one set, and a
// function without a return type counts as not unsigned.
void Кодогенератор::заполнить_беззнаковые_имена(const std::vector<ast::ВерхнийУзел>& узлы) {
    std::unordered_set<std::string> другие_поля, другие_функции;
    auto учесть_функцию = [&](const ast::ОбъявлениеФункции& ф) {
        if (ф.тип_возврата && беззнаковый_тип(*ф.тип_возврата)) {
            беззнаковые_функции.insert(ф.имя);
        } else {
            другие_функции.insert(ф.имя);
        }
    };
    for (const auto& узел : узлы) {
        if (const auto* с = узел.как<ast::верх::Структура>()) {
            for (const auto& поле : с->объявление.поля) {
                (беззнаковый_тип(поле.тип) ? беззнаковые_поля : другие_поля).insert(поле.имя);
            }
            for (const auto& метод : с->объявление.методы) учесть_функцию(метод);
        } else if (const auto* ф = узел.как<ast::верх::Функция>()) {
            учесть_функцию(ф->объявление);
        }
    }
    // The removal waits until all nodes are read, because a conflicting declaration may come after
    // the unsigned one.
    for (const auto& имя : другие_поля) беззнаковые_поля.erase(имя);
    for (const auto& имя : другие_функции) беззнаковые_функции.erase(имя);
}

// Declares each global and tries to give it a constant initializer. Where that fails, the variable
// starts as zeros and is marked as not statically initialized, which leaves its value to code run
// from main or from the module constructor.
Итог<void> Кодогенератор::объявить_глобальные(const std::vector<ast::ВерхнийУзел>& узлы) {
    for (const auto& узел : узлы) {
        const auto* г = узел.как<ast::верх::Глобальная>();
        if (!г) continue;
        const auto* опциональный = г->тип.как<ast::тип::Опциональный>();
        auto тип = опциональный ? тип_опциональной_глобальной(*г) : тип_в_llvm(г->тип);
        if (!тип) return std::unexpected(тип.error());
        auto информация = дополнительная_информация_из_ast_типа(г->тип);
        if (!информация) return std::unexpected(информация.error());
        // Stays null unless one of the branches below finds a constant; from here on null means
        // that the value has to be computed at startup.
        LLVMValueRef статическое = nullptr;
        if (опциональный) {
            статическое = постоянное_опциональное(*тип, г->значение);
        } else if (LLVMGetTypeKind(*тип) == LLVMIntegerTypeKind) {
            if (auto число = постоянное_число(г->значение)) {
                статическое = LLVMConstInt(*тип, static_cast<unsigned long long>(*число), true);
            }
        } else if (LLVMGetTypeKind(*тип) == LLVMArrayTypeKind) {
            LLVMTypeRef элемент = LLVMGetElementType(*тип);
            const auto* лит = г->значение.как<ast::выр::МассивЛит>();
            // The literal must have exactly as many elements as the array type, since an LLVM
            // constant array has to match the type of its global.
            if (лит && LLVMGetTypeKind(элемент) == LLVMIntegerTypeKind && лит->элементы.size() == LLVMGetArrayLength2(*тип)) {
                std::vector<LLVMValueRef> значения;
                for (const auto& э : лит->элементы) {
                    auto число = постоянное_число(э);
                    // One element that is not constant sends the whole array to startup code: for
                    // [1, f(), 3] the loop stops with one value collected out of three, the sizes
                    // below differ, and статическое stays null.
                    if (!число) break;
                    значения.push_back(LLVMConstInt(элемент, static_cast<unsigned long long>(*число), true));
                }
                if (значения.size() == лит->элементы.size()) {
                    статическое = LLVMConstArray2(элемент, значения.data(), значения.size());
                }
            }
        }
        // A pointer with no further information about its type is handled as text here, and a text
        // literal can serve directly as the initializer. Other pointer values are left to startup
        // code.
        if (LLVMGetTypeKind(*тип) == LLVMPointerTypeKind && std::holds_alternative<сведения::Нет>(*информация)) {
            if (const auto* т = г->значение.как<ast::выр::ТекстЛит>()) {
                auto лит = сгенерировать_текстовый_литерал(т->значение);
                if (!лит) return std::unexpected(лит.error());
                статическое = *лит;
            }
        }
        const std::string символ = заполнить_все("лирна_глобальная_{}", г->имя);
        // On AVR, address space 1 is program memory, which ordinary stores cannot write. Hence all
        // the conditions: the array must be immutable and its contents known now, because startup
        // code could not fill it in later. Other arrays stay in ordinary memory.
        const bool в_памяти_программы = avr_цель() && LLVMGetTypeKind(*тип) == LLVMArrayTypeKind && г->неизменная &&
                                        статическое;
        LLVMValueRef глобальная = в_памяти_программы ? LLVMAddGlobalInAddressSpace(модуль, *тип, символ.c_str(), 1)
                                                     : LLVMAddGlobal(модуль, *тип, символ.c_str());
        if (в_памяти_программы) LLVMSetGlobalConstant(глобальная, true);
        LLVMSetInitializer(глобальная, статическое ? статическое : LLVMConstNull(*тип));
        // Only plain pointer globals get a flag, which starts as false; for the rest it stays
        // null. подключить_глобальные hands it on to each function together with the address.
        LLVMValueRef флаг = nullptr;
        if (LLVMGetTypeKind(*тип) == LLVMPointerTypeKind && std::holds_alternative<сведения::Нет>(*информация)) {
            LLVMTypeRef i1 = LLVMInt1TypeInContext(контекст);
            флаг = LLVMAddGlobal(модуль, i1, заполнить_все("лирна_флаг_глобальной_{}", г->имя).c_str());
            LLVMSetInitializer(флаг, LLVMConstInt(i1, 0, false));
            LLVMSetLinkage(флаг, LLVMInternalLinkage);
        }
        глобальные.push_back(ГлобальнаяПеременная{.имя = г->имя,
                                                  .указатель = глобальная,
                                                  .тип_llvm = *тип,
                                                  .информация = std::move(*информация),
                                                  .тип = г->тип,
                                                  .значение = г->значение,
                                                  .неизменная = г->неизменная,
                                                  .инициализирована_статически = статическое != nullptr,
                                                  .флаг = флаг});
    }
    // The initial values are generated from these copies, which keep the types of the originals.
    std::size_t к = 0;
    for (const auto& узел : узлы) {
        if (const auto* г = узел.как<ast::верх::Глобальная>(); г && к < глобальные.size()) {
            semantic::перенести_типы_выражений(полученные.типы_выражений, г->значение, глобальные[к++].значение, false);
        }
    }
    return {};
}

// An optional global holds the {есть, значение} record a local holds, of a number or «верно».
Итог<LLVMTypeRef> Кодогенератор::тип_опциональной_глобальной(const ast::верх::Глобальная& глобальная) {
    // Must be called only for a global whose type is optional: the cast is dereferenced unchecked.
    // The test is made on the LLVM type, where a truth value is an integer of one bit and so
    // passes with the numbers.
    const auto& внутренний = *глобальная.тип.как<ast::тип::Опциональный>()->внутренний;
    auto внутри = тип_в_llvm(внутренний);
    if (!внутри) return внутри;
    const LLVMTypeKind вид = LLVMGetTypeKind(*внутри);
    if (вид != LLVMIntegerTypeKind && вид != LLVMDoubleTypeKind && вид != LLVMFloatTypeKind) {
        return std::unexpected(ошибка(заполнить_все(
            "глобальная переменная '{}' типа {}: опциональными глобальными бывают только числа и «верно»", глобальная.имя,
            semantic::тип_в_текст(semantic::решённый_тип(глобальная.тип)))));
    }
    return тип_опционального_llvm(*внутри);
}

// «неуказано» or an integer literal needs no code at the start.
LLVMValueRef Кодогенератор::постоянное_опциональное(LLVMTypeRef тип, const ast::Выражение& значение) {
    // An all-zero record has есть equal to 0, which is exactly the absent value.
    if (значение.как<ast::выр::НеуказаноЛит>()) return LLVMConstNull(тип);
    LLVMTypeRef внутри = LLVMStructGetTypeAtIndex(тип, 1);
    auto число = постоянное_число(значение);
    // Null tells the caller to compute the value at startup. That covers values that are not
    // constant numbers, floating-point contents and one-bit truth values. A literal 5 in an
    // optional 32-bit integer becomes {1, 5}.
    if (!число || LLVMGetTypeKind(внутри) != LLVMIntegerTypeKind || LLVMGetIntTypeWidth(внутри) == 1) return nullptr;
    LLVMValueRef поля[] = {LLVMConstInt(LLVMInt1TypeInContext(контекст), 1, false),
                           LLVMConstInt(внутри, static_cast<unsigned long long>(*число), true)};
    return LLVMConstStructInContext(контекст, поля, 2, false);
}

// Enters every global into the variable tables of the function being generated. Entries of the
// same name are overwritten, so this has to run before the function's own variables are added, or
// a global would replace a local that shadows it.
void Кодогенератор::подключить_глобальные() {
    for (const auto& г : глобальные) отметить_знаковость_типа(г.имя, г.тип);
    for (const auto& г : глобальные) {
        переменные[г.имя] = Переменная{г.указатель, г.тип_llvm, г.информация, г.флаг};
        неизменные_переменные[г.имя] = г.неизменная;
    }
}

// Emits the C entry point around главная. The order in the emitted code matters: command line
// first, then the relay's mutex and condition variable, then initial values of globals, and only
// then the program itself.
Итог<void> Кодогенератор::сгенерировать_обёртку_main(const std::vector<ast::ВерхнийУзел>& узлы, bool android_so) {
    const ast::ОбъявлениеФункции* главная = nullptr;
    for (const auto& узел : узлы) {
        if (const auto* ф = узел.как<ast::верх::Функция>(); ф && ф->объявление.имя == "главная") {
            главная = &ф->объявление;
            break;
        }
    }
    if (!главная) return std::unexpected(ошибка("в программе нет функции 'главная' — компилятору некуда поместить точку входа"));
    if (!главная->параметры.empty()) {
        return std::unexpected(ошибка(
            "функция 'главная' пока не может принимать параметры напрямую — используй отдельную функцию "
            "'аргументы_командной_строки() -> Список из текст', доступную из любого места программы (не только из "
            "'главная')"));
    }
    // The exit code is an integer: a truth value passes as one, anything else has no code to give.
    if (главная->тип_возврата && !целочисленный_тип(*главная->тип_возврата) &&
        !главная->тип_возврата->как<ast::тип::Верно>()) {
        return std::unexpected(ошибка(заполнить_все(
            "функция 'главная' может возвращать только целое число или «верно» (код выхода программы), а возвращает {}",
            semantic::тип_в_текст(semantic::решённый_тип(*главная->тип_возврата)))));
    }
    // Searched by the bare name, which is the symbol a function gets outside any module. A главная
    // that was declared under a module symbol would end in this internal error.
    LLVMValueRef функция_главная = LLVMGetNamedFunction(модуль, "главная");
    if (!функция_главная) return std::unexpected(ошибка("внутренняя ошибка: функция 'главная' не была объявлена заранее"));
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef параметры[] = {i32, LLVMPointerTypeInContext(контекст, 0)};
    LLVMValueRef обёртка =
        LLVMAddFunction(модуль, android_so ? "SDL_main" : "main", LLVMFunctionType(i32, параметры, 2, false));
    построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, обёртка, "вход"));
    текущая_функция = обёртка;
    открыть_отладочную_область_функции(android_so ? "SDL_main" : "main", 1, 2, обёртка);
    LLVMValueRef argc = LLVMGetParam(обёртка, 0);
    LLVMValueRef argv = LLVMGetParam(обёртка, 1);
    // The arguments are stored before any program code runs, so the initial values of globals can
    // already depend on them, as can главная.
    auto г_argc = глобальная_модуля("глобальный_argc");
    if (!г_argc) return std::unexpected(г_argc.error());
    auto г_argv = глобальная_модуля("глобальный_argv");
    if (!г_argv) return std::unexpected(г_argv.error());
    if (auto и = построитель.сохранить(argc, *г_argc, "ошибка сохранения argc"); !и) return и;
    if (auto и = построитель.сохранить(argv, *г_argv, "ошибка сохранения argv"); !и) return и;
    // The pthread objects exist only on targets with an operating system. They are initialized
    // ahead of the globals, whose initial values may run program code; the null second argument
    // asks for default attributes.
    if (!сборка_без_операционной_системы()) {
        auto init_мьютекс = функция_модуля("pthread_mutex_init");
        if (!init_мьютекс) return std::unexpected(init_мьютекс.error());
        auto init_cond = функция_модуля("pthread_cond_init");
        if (!init_cond) return std::unexpected(init_cond.error());
        auto мьютекс = глобальная_модуля("lirna_детерм_мьютекс");
        if (!мьютекс) return std::unexpected(мьютекс.error());
        auto cond = глобальная_модуля("lirna_детерм_cond");
        if (!cond) return std::unexpected(cond.error());
        LLVMValueRef ноль = LLVMConstNull(LLVMPointerTypeInContext(контекст, 0));
        LLVMValueRef а1[] = {*мьютекс, ноль};
        if (auto и = построитель.вызвать(тип_функции(*init_мьютекс), *init_мьютекс, а1, "детерм_init_mutex",
                                          "ошибка инициализации мьютекса эстафеты");
            !и) {
            return std::unexpected(и.error());
        }
        LLVMValueRef а2[] = {*cond, ноль};
        if (auto и = построитель.вызвать(тип_функции(*init_cond), *init_cond, а2, "детерм_init_cond",
                                          "ошибка инициализации условной переменной эстафеты");
            !и) {
            return std::unexpected(и.error());
        }
    }
    if (auto и = сбросить_состояние_функции(обёртка, std::nullopt); !и) return и;
    if (auto и = инициализировать_глобальные(); !и) return и;
    auto результат = построитель.вызвать(тип_функции(функция_главная), функция_главная, {}, "результат_главной",
                                         "ошибка вызова 'главная' из обёртки main");
    if (!результат) return std::unexpected(результат.error());
    // Without a value to pass on, the program exits with 0. The LLVM type is checked as well as
    // the declared one, because a call that yields nothing has no result to convert.
    if (!главная->тип_возврата || !возвращает_значение(тип_функции(функция_главная))) {
        return построитель.вернуть(LLVMConstInt(i32, 0, false), "ошибка генерации возврата из main");
    }
    // главная may return an integer of another width, while the wrapper is declared to return 32
    // bits, and LLVM requires the returned value to have exactly that type.
    auto код = построитель.привести_целое(*результат, i32, true, "код_возврата", "ошибка приведения кода возврата");
    if (!код) return std::unexpected(код.error());
    return построитель.вернуть(*код, "ошибка генерации возврата из main");
}

}  // namespace лирна::codegen
