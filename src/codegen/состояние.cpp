// The generator's construction: the runtime declarations and globals every program needs, the
// structure records, and the small operations all of code generation shares.
#include <algorithm>
#include "общее/шаблон.h"

#include "codegen/генератор.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Copies the message into the error, so a view of a temporary string, such as the one
// заполнить_все makes in the calls below, may die right after the call.
ОшибкаКодогенерации ошибка(std::string_view сообщение) { return ОшибкаКодогенерации{std::string(сообщение)}; }

// The two arguments fill the two {} in order: first what is unsupported, then the debug text of
// the construct itself.
ОшибкаКодогенерации не_поддерживается(std::string_view что, std::string_view отладка) {
    return ошибка(заполнить_все("{} пока не поддерживается кодогенератором: {}", что, отладка));
}

// Takes only steps that report no failure; everything that can fail is done by новый, which can
// return an error. The module belongs to this object, while the context stays the caller's: the
// destructor never disposes it, so it must outlive the generator.
Кодогенератор::Кодогенератор(LLVMContextRef контекст, const std::string& имя_модуля,
                             std::vector<std::string> аргументы_процесса)
    : контекст(контекст),
      модуль(LLVMModuleCreateWithNameInContext(имя_модуля.c_str(), контекст)),
      построитель(контекст),
      аргументы_процесса(std::move(аргументы_процесса)) {}

Кодогенератор::~Кодогенератор() {
    // The debug info builder refers to the module, so it goes first.
    if (отладка.строитель) LLVMDisposeDIBuilder(отладка.строитель);
    // The module is null here once отдать_модуль has given it away.
    if (модуль) LLVMDisposeModule(модуль);
}

// Hands the module over to the caller, who must dispose it from then on. Debug info is finished
// first, while the module is still held, and the null left behind keeps the destructor from
// disposing it a second time.
LLVMModuleRef Кодогенератор::отдать_модуль() {
    закончить_отладку();
    return std::exchange(модуль, nullptr);
}

// Builds a generator ready for code in a fixed order: target and layout, debug info, C
// declarations, runtime globals, structures, then list and dictionary types. Any failed step
// returns its error, and the unique_ptr then destroys the half-prepared generator together with
// its module.
Итог<std::unique_ptr<Кодогенератор>> Кодогенератор::новый(
    LLVMContextRef контекст, const std::string& имя_модуля, std::vector<semantic::РазрешённоеПрисваивание> присваивания,
    const semantic::Таблица<std::string, semantic::ПоляСтруктуры>& поля_структур,
    const semantic::Множество<РешённыйТип>& типы_элементов_списков,
    const semantic::Множество<std::pair<РешённыйТип, РешённыйТип>>& типы_словарей, ПолученныеТаблицы полученные,
    std::optional<std::string> путь_исходника, std::vector<std::string> аргументы_процесса) {
    std::unique_ptr<Кодогенератор> г(new Кодогенератор(контекст, имя_модуля, std::move(аргументы_процесса)));
    if (г->avr_цель()) {
        LLVMSetTarget(г->модуль, "avr-unknown-unknown");
        // With this layout pointers take 2 bytes and nothing is padded: a record of two i64 counts
        // and one pointer field is 8 + 8 + 2 = 18 bytes, against 24 on a usual 64-bit host.
        LLVMSetDataLayout(г->модуль, "e-P1-p:16:8-i8:8-i16:8-i32:8-i64:8-f32:8-f64:8-n8-a:8");
    } else if (std::find(г->аргументы_процесса.begin(), г->аргументы_процесса.end(), "--целевая-платформа") ==
               г->аргументы_процесса.end()) {
        // Sizes of records are the target's: the layout is known before the first one is taken.
        задать_платформу_хоста(г->модуль);
    }
    г->путь_исходника = std::move(путь_исходника);
    // Without a source path no debug info is started, which is why the destructor tests
    // отладка.строитель before disposing it.
    if (г->путь_исходника) г->начать_отладку(*г->путь_исходника);
    г->очередь_присваиваний = semantic::ОчередьПрисваиваний(std::move(присваивания));
    г->полученные = std::move(полученные);
    г->объявить_библиотеку_c();
    г->определить_глобальные_рантайма();
    // Structures come before the container types below, because an element, key or value type may
    // name a structure and needs its record type to exist.
    if (auto итог = г->зарегистрировать_структуры(поля_структур); !итог) return std::unexpected(итог.error());
    for (const auto& элемент : типы_элементов_списков) {
        if (auto т = г->получить_или_создать_тип_списка(элемент); !т) return std::unexpected(т.error());
    }
    for (const auto& [ключ, значение] : типы_словарей) {
        if (auto т = г->получить_или_создать_тип_словаря(ключ, значение); !т) return std::unexpected(т.error());
    }
    return г;
}

// Declares the external C functions from one table, so that later code finds them by name through
// функция_модуля. It must run once per module: LLVM renames a second function of the same name
// instead of merging the two, and a lookup would go on finding the first.
void Кодогенератор::объявить_библиотеку_c() {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef пусто = LLVMVoidTypeInContext(контекст);
    LLVMTypeRef дробное = LLVMDoubleTypeInContext(контекст);
    struct Объявление {
        const char* имя;
        LLVMTypeRef результат;
        std::vector<LLVMTypeRef> параметры;
        // True only for printf and snprintf. LLVM has to know a variadic callee, since some
        // platforms pass such arguments differently.
        bool переменное = false;
    };
    const Объявление таблица[] = {
        {"printf", i32, {у}, true},
        {"malloc", у, {i64}},
        {"free", пусто, {у}},
        {"pthread_create", i32, {у, у, у, у}},
        {"pthread_join", i32, {у, у}},
        {"pthread_mutex_init", i32, {у, у}},
        {"pthread_cond_init", i32, {у, у}},
        {"pthread_mutex_lock", i32, {у}},
        {"pthread_mutex_unlock", i32, {у}},
        {"pthread_cond_signal", i32, {у}},
        {"pthread_cond_broadcast", i32, {у}},
        {"pthread_cond_wait", i32, {у, у}},
        {"pthread_mutex_destroy", i32, {у}},
        {"pthread_cond_destroy", i32, {у}},
        {"memcpy", у, {у, у, i64}},
        {"memmove", у, {у, у, i64}},
        {"strcmp", i32, {у, у}},
        {"strdup", у, {у}},
        {"strlen", i64, {у}},
        {"strtol", i64, {у, у, i32}},
        {"strtod", дробное, {у, у}},
        {"snprintf", i32, {у, i64, у}, true},
        {"strstr", у, {у, у}},
        {"fdopen", у, {i32, у}},
        {"fgets", у, {у, i32, у}},
        {"fopen", у, {у, у}},
        {"rename", i32, {у, у}},
        {"fseek", i32, {у, i64, i32}},
        {"ftell", i64, {у}},
        {"fread", i64, {у, i64, i64, у}},
        {"fwrite", i64, {у, i64, i64, у}},
        {"fclose", i32, {у}},
        {"ferror", i32, {у}},
        {"system", i32, {у}},
        {"time", i64, {у}},
        {"clock_gettime", i32, {i32, у}},
    };
    for (const auto& о : таблица) {
        // A copy, because the table is const and LLVMFunctionType takes a pointer to non-const
        // parameter types.
        auto параметры = о.параметры;
        LLVMTypeRef тип =
            LLVMFunctionType(о.результат, параметры.data(), static_cast<unsigned>(параметры.size()), о.переменное);
        LLVMAddFunction(модуль, о.имя, тип);
    }
}

// Defines the globals the generated program keeps its runtime state in; глобальная_модуля finds
// them later by name. For AVR only the rows marked для_avr are made, so looking up one of the
// others there gives an error instead of a null value.
void Кодогенератор::определить_глобальные_рантайма() {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i8 = LLVMInt8TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    const bool avr = avr_цель().has_value();
    struct Глобальная {
        const char* имя;
        LLVMTypeRef тип;
        // Null means "all zero": the loop below puts in the zero constant of the row's own type,
        // which spares the array rows from spelling it out.
        LLVMValueRef начальное;
        bool для_avr;
    };
    const Глобальная таблица[] = {
        {"глобальный_argc", i32, LLVMConstInt(i32, 0, false), true},
        {"глобальный_argv", у, LLVMConstNull(у), true},
        {"глобальный_поток_ввода", у, LLVMConstNull(у), true},
        {"lirna_id_потоков", LLVMArrayType2(у, 256), nullptr, false},
        {"lirna_количество_потоков", i64, LLVMConstInt(i64, 0, false), false},
        {"lirna_детерм_мьютекс", LLVMArrayType2(i8, 128), nullptr, false},
        {"lirna_детерм_cond", LLVMArrayType2(i8, 128), nullptr, false},
        {"lirna_детерм_активен", LLVMArrayType2(i32, 256), nullptr, false},
        {"lirna_детерм_счётчик", i64, LLVMConstInt(i64, 0, false), false},
        {"lirna_детерм_ход", i64, LLVMConstInt(i64, static_cast<unsigned long long>(-1), true), false},
    };
    for (const auto& г : таблица) {
        if (avr && !г.для_avr) continue;
        LLVMValueRef глобальная = LLVMAddGlobal(модуль, г.тип, г.имя);
        // The initializer is what makes this a definition. A global without one is only an
        // external declaration, and linking would then look for it elsewhere.
        LLVMSetInitializer(глобальная, г.начальное ? г.начальное : LLVMConstNull(г.тип));
        // pthread_mutex_t and pthread_cond_t want more than the byte alignment of a byte array.
        if (std::string_view(г.имя) == "lirna_детерм_мьютекс" || std::string_view(г.имя) == "lirna_детерм_cond") {
            LLVMSetAlignment(глобальная, 16);
        }
    }
}

// Works in two passes. The first creates an empty named type for each structure, the second fills
// in the bodies, so structures may refer to each other in any order, for example А with a field of
// Б and Б with a field of А. The second pass also sorts the fields into tables by kind.
Итог<void> Кодогенератор::зарегистрировать_структуры(
    const semantic::Таблица<std::string, semantic::ПоляСтруктуры>& поля) {
    for (const auto& [имя, список] : поля) {
        типы_полей[имя] = список;
        std::vector<std::string> имена;
        имена.reserve(список.size());
        for (const auto& [поле, тип] : список) имена.push_back(поле);
        структуры[имя] = {LLVMStructCreateNamed(контекст, имя.c_str()), std::move(имена)};
    }
    for (const auto& [имя, список] : поля) {
        LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
        // The strong and weak counts head every record, so field number к in the source order is
        // element к + 2 of the LLVM type. The same shift is used wherever a field is addressed.
        std::vector<LLVMTypeRef> элементы{i64, i64};
        for (const auto& [поле, тип] : список) {
            // For a list or dictionary the call serves to make its type exist and to report a
            // failure; the record itself stores just a pointer, chosen below.
            Итог<LLVMTypeRef> т = тип.есть<semantic::решённый::Список>()
                                      ? получить_или_создать_тип_списка(*тип.как<semantic::решённый::Список>()->элемент)
                                  : тип.есть<semantic::решённый::Словарь>()
                                      ? получить_или_создать_тип_словаря(*тип.как<semantic::решённый::Словарь>()->ключ,
                                                                         *тип.как<semantic::решённый::Словарь>()->значение)
                                      : решённый_тип_в_llvm(тип);
            if (!т) return std::unexpected(т.error());
            const bool контейнер = тип.есть<semantic::решённый::Список>() || тип.есть<semantic::решённый::Словарь>();
            элементы.push_back(контейнер ? LLVMPointerTypeInContext(контекст, 0) : *т);
        }
        auto где = структуры.find(имя);
        if (где == структуры.end()) {
            return std::unexpected(
                ошибка(заполнить_все("внутренняя ошибка: структура '{}' потеряна между проходами регистрации", имя)));
        }
        // The last argument means "not packed": fields get the padding and alignment of the
        // module's layout.
        LLVMStructSetBody(где->second.first, элементы.data(), static_cast<unsigned>(элементы.size()), false);
        for (unsigned позиция = 0; позиция < список.size(); ++позиция) {
            const auto& [поле, тип] = список[позиция];
            // For fields {имя, возраст} this gives 2 and 3, the element numbers in the record and
            // not the positions in the list.
            const unsigned индекс = позиция + 2;
            const ПараИмён ключ{имя, поле};
            // A structure field is listed twice: as weak or strong according to its declaration,
            // and in структурные_поля in either case. Fields of kinds not tested in this chain,
            // such as plain numbers, enter no table.
            if (const auto* с = тип.как<semantic::решённый::Структура>()) {
                (полученные.объявленные_слабые_поля.содержит(ключ) ? слабые_поля : сильные_поля)[имя].emplace_back(
                    индекс, с->имя);
                структурные_поля[имя].emplace_back(индекс, с->имя);
            } else if (const auto* сл = тип.как<semantic::решённый::Словарь>()) {
                std::optional<std::string> структура;
                if (const auto* з = сл->значение->как<semantic::решённый::Структура>()) структура = з->имя;
                поля_словари[ключ] = {индекс, *сл->ключ, *сл->значение, структура};
            } else if (const auto* сп = тип.как<semantic::решённый::Список>()) {
                std::optional<std::string> структура, контракт;
                if (const auto* э = сп->элемент->как<semantic::решённый::Структура>()) структура = э->имя;
                if (const auto* э = сп->элемент->как<semantic::решённый::Контракт>()) контракт = э->имя;
                поля_списки[ключ] = {индекс, *сп->элемент, структура, контракт};
            } else if (const auto* м = тип.как<semantic::решённый::Массив>()) {
                поля_массивы[ключ] = {индекс, *м->элемент, static_cast<std::uint32_t>(м->размер)};
            } else if (тип.есть<semantic::решённый::Текст>()) {
                текстовые_поля[имя].push_back(индекс);
            }
        }
    }
    return {};
}

// Reserves a stack slot at the start of the current function, so code inside a loop does not take
// new stack on each pass. Internal errors pass through unchanged; any other gets the variable's
// name added.
Итог<LLVMValueRef> Кодогенератор::alloca_в_начале_функции(LLVMTypeRef тип, const std::string& имя) {
    auto слот = построитель.слот_в_начале(текущая_функция, тип, имя);
    if (!слот && слот.error().сообщение.starts_with("внутренняя")) return слот;
    if (!слот) return std::unexpected(ошибка(заполнить_все("ошибка выделения памяти для '{}': {}", имя, слот.error().сообщение)));
    return слот;
}

// Finds the value of an expression known while generating: a literal, a minus before such a value,
// or a one-argument call of an integer type's name. For целое8(-5) the call leads to the minus,
// the minus to the literal 5, and the result is -5. No value means "not known here" and is not an
// error.
std::optional<std::int64_t> Кодогенератор::постоянное_число(const ast::Выражение& выражение) {
    if (const auto* лит = выражение.как<ast::выр::ЦелоеЛит>()) return лит->значение;
    if (const auto* у = выражение.как<ast::выр::Унарное>(); у && у->оператор == ast::УнарныйОператор::Минус) {
        auto внутри = постоянное_число(*у->операнд);
        // Negating INT64_MIN would overflow, so it counts as unknown.
        if (!внутри || *внутри == INT64_MIN) return std::nullopt;
        return -*внутри;
    }
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>(); в && в->аргументы.size() == 1) {
        static constexpr std::string_view имена[] = {"целое8",   "целое16",   "целое32",   "целое64",
                                                     "беззнак8", "беззнак16", "беззнак32", "беззнак64"};
        if (std::find(std::begin(имена), std::end(имена), в->имя) != std::end(имена)) {
            return постоянное_число(в->аргументы[0]);
        }
    }
    return std::nullopt;
}

// An LLVM block ends in exactly one terminator, so code may be added only while this holds. It is
// also false when the builder stands in no block at all.
bool Кодогенератор::блок_не_завершён() const {
    LLVMBasicBlockRef блок = построитель.текущий_блок();
    return блок && !LLVMGetBasicBlockTerminator(блок);
}

// The qualifier is needed: a plain avr_цель would find this member, which takes no arguments.
std::optional<std::string> Кодогенератор::avr_цель() const { return codegen::avr_цель(аргументы_процесса); }

bool Кодогенератор::сборка_без_операционной_системы() const { return без_операционной_системы(аргументы_процесса); }

// Turns LLVM's null for an unknown name into an error naming the function, so callers need not
// test the pointer.
Итог<LLVMValueRef> Кодогенератор::функция_модуля(const char* имя) const {
    if (LLVMValueRef ф = LLVMGetNamedFunction(модуль, имя)) return ф;
    return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: {} не была объявлена", имя)));
}

Итог<LLVMValueRef> Кодогенератор::глобальная_модуля(const char* имя) const {
    if (LLVMValueRef г = LLVMGetNamedGlobal(модуль, имя)) return г;
    return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: {} не была объявлена", имя)));
}

}  // namespace лирна::codegen
