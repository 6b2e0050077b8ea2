// Text literals, text and floating operators, and which expressions hand over a fresh text.
#include "общее/шаблон.h"

#include "codegen/генератор.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// The literal becomes a private constant global, and its address serves as the text's value. That
// memory is static, so the pointer must never reach освободить. A literal with a zero byte inside
// is stored whole, but the strlen and strcmp calls built in this file stop at that byte.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_текстовый_литерал(std::string_view текст) {
    ++счётчик_текстов;
    // The last argument is DontNullTerminate, so false appends the terminator: "ab" becomes an
    // array of three bytes. The length passed in does not count it.
    LLVMValueRef значение = LLVMConstStringInContext2(контекст, текст.data(), текст.size(), false);
    LLVMValueRef глобальная =
        LLVMAddGlobal(модуль, LLVMTypeOf(значение), заполнить_все("текст_{}", счётчик_текстов).c_str());
    LLVMSetInitializer(глобальная, значение);
    LLVMSetGlobalConstant(глобальная, true);
    LLVMSetLinkage(глобальная, LLVMPrivateLinkage);
    // Marks the address as insignificant, which lets LLVM merge equal literals. This suits texts
    // because == compares their contents, not their pointers.
    LLVMSetUnnamedAddress(глобальная, LLVMGlobalUnnamedAddr);
    return глобальная;
}

// Comparisons yield an i1, while '+' yields a pointer to a new buffer that the receiver has to
// free. Neither path frees its operands, so a temporary operand stays the caller's to release.
// Both operands must be zero-terminated.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_текстовую_операцию(ast::БинарныйОператор оператор, LLVMValueRef левое,
                                                                   LLVMValueRef правое) {
    using О = ast::БинарныйОператор;
    // strcmp returns 0 for equal contents, so equality is "result == 0" and inequality "result !=
    // 0".
    if (оператор == О::Равно || оператор == О::НеРавно) {
        auto strcmp = функция_модуля("strcmp");
        if (!strcmp) return std::unexpected(strcmp.error());
        LLVMValueRef а[] = {левое, правое};
        auto сравнение = построитель.вызвать(тип_функции(*strcmp), *strcmp, а, "strcmp_вызов", "ошибка сравнения текста");
        if (!сравнение) return сравнение;
        return построитель.сравнить_целые(оператор == О::Равно ? LLVMIntEQ : LLVMIntNE, *сравнение,
                                          LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false), "текст_сравнение",
                                          "ошибка сравнения текста");
    }
    if (оператор != О::Плюс) {
        return std::unexpected(ошибка(заполнить_все(
            "оператор {} не применим к тексту — для текста поддержаны только '+' (склейка) и '==', '!=' (сравнение "
            "содержимого)",
            ast::отладка(оператор))));
    }
    // Both library functions are looked up before the first instruction is built, so a failed
    // lookup leaves nothing half-emitted in the block.
    auto strlen = функция_модуля("strlen");
    if (!strlen) return std::unexpected(strlen.error());
    auto memcpy = функция_модуля("memcpy");
    if (!memcpy) return std::unexpected(memcpy.error());
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMValueRef ал[] = {левое};
    auto длина_л = построитель.вызвать(тип_функции(*strlen), *strlen, ал, "длина_л", "ошибка вычисления длины текста");
    if (!длина_л) return длина_л;
    LLVMValueRef ап[] = {правое};
    auto длина_п = построитель.вызвать(тип_функции(*strlen), *strlen, ап, "длина_п", "ошибка вычисления длины текста");
    if (!длина_п) return длина_п;
    // Joining "ab" and "cde" gives 2 + 3 = 5 bytes of text, then 6 with the single terminator.
    auto сумма = построитель.операция(LLVMAdd, *длина_л, *длина_п, "сумма_длин", "ошибка сложения длин текста");
    if (!сумма) return сумма;
    auto размер = построитель.операция(LLVMAdd, *сумма, LLVMConstInt(i64, 1, false), "размер_буфера",
                                       "ошибка вычисления размера буфера текста");
    if (!размер) return размер;
    auto новый = выделить(*размер, "новый_текст", "ошибка выделения памяти для текста");
    if (!новый) return новый;
    // Only the left text's own bytes are copied, without its terminator, since the right text must
    // follow directly. The target is a new buffer, so neither copy overlaps its source, even when
    // both operands are the same text.
    LLVMValueRef к1[] = {*новый, левое, *длина_л};
    if (auto и = построитель.вызвать(тип_функции(*memcpy), *memcpy, к1, "memcpy_л", "ошибка копирования текста"); !и) return и;
    LLVMValueRef индекс[] = {*длина_л};
    // Indexing by i8 makes the left length a byte offset: for "ab" + "cde" the second copy starts
    // at byte 2.
    auto после = построитель.адрес_элемента(LLVMInt8TypeInContext(контекст), *новый, индекс, "адрес_после_л",
                                            "ошибка адресации при конкатенации текста");
    if (!после) return после;
    // The extra byte brings along the right text's terminator, which ends the joined text; nothing
    // else writes one. An empty right operand still copies this one byte.
    auto с_нулём = построитель.операция(LLVMAdd, *длина_п, LLVMConstInt(i64, 1, false), "длина_п_с_нулём",
                                        "ошибка вычисления длины при конкатенации");
    if (!с_нулём) return с_нулём;
    LLVMValueRef к2[] = {*после, правое, *с_нулём};
    if (auto и = построитель.вызвать(тип_функции(*memcpy), *memcpy, к2, "memcpy_п", "ошибка копирования текста"); !и) return и;
    return новый;
}

// Both operands must already share one floating type, as no conversion happens here. Arithmetic
// returns that type and comparisons return an i1.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_дробную_операцию(ast::БинарныйОператор оператор, LLVMValueRef левое,
                                                                 LLVMValueRef правое) {
    using О = ast::БинарныйОператор;
    auto операция = [&](LLVMOpcode код, const char* имя, std::string_view шаг) {
        return построитель.операция(код, левое, правое, имя, шаг);
    };
    // Ordered comparisons: anything compared with NaN is false, НеРавно included.
    auto сравнить = [&](LLVMRealPredicate п, const char* имя) {
        return построитель.сравнить_дробные(п, левое, правое, имя, "ошибка сравнения дробных чисел");
    };
    switch (оператор) {
        case О::Плюс: return операция(LLVMFAdd, "дробная_сумма", "ошибка сложения дробных чисел");
        case О::Минус: return операция(LLVMFSub, "дробная_разность", "ошибка вычитания дробных чисел");
        case О::Умножить: return операция(LLVMFMul, "дробное_произведение", "ошибка умножения дробных чисел");
        case О::Разделить: return операция(LLVMFDiv, "дробное_частное", "ошибка деления дробных чисел");
        // The remainder takes the sign of the dividend, as in C's fmod: -5.5 by 2 gives -1.5.
        case О::Остаток: return операция(LLVMFRem, "дробный_остаток", "ошибка вычисления остатка дробных чисел");
        case О::Равно: return сравнить(LLVMRealOEQ, "дробное_равно");
        case О::НеРавно: return сравнить(LLVMRealONE, "дробное_неравно");
        case О::Меньше: return сравнить(LLVMRealOLT, "дробное_меньше");
        case О::Больше: return сравнить(LLVMRealOGT, "дробное_больше");
        case О::МеньшеРавно: return сравнить(LLVMRealOLE, "дробное_меньше_равно");
        case О::БольшеРавно: return сравнить(LLVMRealOGE, "дробное_больше_равно");
        case О::И: case О::Или:
            return std::unexpected(ошибка(
                заполнить_все("оператор {} не применим к дробным числам (только к 'верно')", ast::отладка(оператор))));
        default:
            return std::unexpected(ошибка(
                заполнить_все("оператор {} не применим к дробным числам (только к целым)", ast::отладка(оператор))));
    }
}

// Tells whether the receiver owns the text this expression yields, judged from the syntax and the
// declared types without building any code. A wrong true would free memory still in use elsewhere,
// and a wrong false would leak it. The first matching rule decides, so special forms come before
// the general lookup by return type.
bool Кодогенератор::является_текст_порождающим(const ast::Выражение& выражение) const {
    if (выражение.как<ast::выр::ИнтерполированныйТекст>()) return true;
    if (const auto* м = выражение.как<ast::выр::ВызовМетода>()) {
        // What a channel of text hands out is the receiver's own.
        if (const auto* и = м->объект->как<ast::выр::Идентификатор>(); и && м->метод == "получить") {
            auto где = переменные.find(и->имя);
            if (где != переменные.end()) {
                // A variable that is not a channel falls through, so its own method named получить
                // is judged by the rules below.
                if (const auto* к = std::get_if<сведения::Канал>(&где->second.информация)) return к->элемент_текст;
            }
        }
        // For a receiver known only by its contract, the signature declared there decides. An
        // unknown contract or method ends in false without trying the symbol lookup.
        if (auto контракт = контракт_выражения(*м->объект)) {
            auto где = контракты.find(*контракт);
            if (где == контракты.end()) return false;
            for (const auto& с : где->second) {
                if (с.имя == м->метод) return с.тип_возврата && с.тип_возврата->как<ast::тип::Текст>();
            }
            return false;
        }
    }
    // The value of a result that carried a fresh text.
    if (const auto* п = выражение.как<ast::выр::Проброс>()) return является_результат_текст_порождающим(*п->значение);
    if (const auto* д = выражение.как<ast::выр::ДоступКПолю>(); д && д->поле == "значение") {
        return является_результат_текст_порождающим(*д->объект);
    }
    // Only texts add up to a pointer: callers test that the value is one.
    if (const auto* б = выражение.как<ast::выр::Бинарное>()) return б->оператор == ast::БинарныйОператор::Плюс;
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>()) {
        if (в->имя == "целое_в_текст" || в->имя == "дробное_в_текст" || в->имя == "регистр_в_нижний" ||
            в->имя == "регистр_в_верхний") {
            return true;
        }
    }
    // Every function and method of text hands its caller a text of the caller's own: a new one as
    // it is, a borrowed one as a copy (see вернуть); a C function's text is copied at the call.
    const ast::Тип* возврат = возврат_вызова(выражение);
    return возврат && возврат->как<ast::тип::Текст>();
}

// Builds the name under which возвраты_функций records the callee. Anything other than a function
// or method call gives nullopt.
std::optional<std::string> Кодогенератор::символ_вызова(const ast::Выражение& вызов) const {
    if (const auto* в = вызов.как<ast::выр::ВызовФункции>()) {
        // A generic function has a separate symbol for each type argument, so the resolved type
        // goes into the name. Other calls keep the name as written.
        if (полученные.обобщённые_функции.содержит(в->имя) && в->типовые_параметры.size() == 1) {
            return semantic::манглированное_имя(в->имя, semantic::решённый_тип(в->типовые_параметры[0]));
        }
        return в->имя;
    }
    const auto* м = вызов.как<ast::выр::ВызовМетода>();
    if (!м) return std::nullopt;
    // модуль.функция(…) names the module's own symbol.
    if (const auto* и = м->объект->как<ast::выр::Идентификатор>(); и && !переменные.contains(и->имя)) {
        if (const std::string* символ = полученные.символы_модулей.найти({и->имя, м->метод})) return *символ;
    }
    auto владелец = структура_выражения(*м->объект);
    if (!владелец) return std::nullopt;
    // A generic method's instance is a method of its own name.
    const std::string метод = м->типовые_параметры.size() == 1
                                  ? semantic::манглированное_имя(м->метод, semantic::решённый_тип(м->типовые_параметры[0]))
                                  : м->метод;
    // A method длина on a structure Точка gives "Точка__длина".
    return *владелец + "__" + метод;
}

// Returns a pointer into возвраты_функций, valid only while that entry exists. Null means either
// that the expression is not a call or that no return type is recorded for its symbol.
const ast::Тип* Кодогенератор::возврат_вызова(const ast::Выражение& вызов) const {
    auto символ = символ_вызова(вызов);
    if (!символ) return nullptr;
    auto где = возвраты_функций.find(*символ);
    return где != возвраты_функций.end() ? &где->second : nullptr;
}

// Answers the same ownership question one level down: whether the success value inside a result is
// a text the receiver must free.
bool Кодогенератор::является_результат_текст_порождающим(const ast::Выражение& выражение) const {
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>()) {
        if (в->имя == "подстрока" || в->имя == "прочитать_файл" || в->имя == "прочитать_часть_файла" ||
            в->имя == "прочитать_строку") {
            return true;
        }
        // A C function's result is its own business.
        if (!программная_функция(в->имя)) return false;
    }
    // A program function or method of результат из текст hands its text over on success (see вернуть).
    const ast::Тип* возврат = возврат_вызова(выражение);
    const auto* р = возврат ? возврат->как<ast::тип::Результат>() : nullptr;
    return р && р->внутренний->как<ast::тип::Текст>();
}

// A pointer type alone does not prove a text, since a variable with other сведения, such as a
// channel, is not one. Hence the variable must also carry сведения::Нет.
bool Кодогенератор::это_чтение_текстовой_переменной(const ast::Выражение& выражение) const {
    const auto* и = выражение.как<ast::выр::Идентификатор>();
    if (!и) return false;
    auto где = переменные.find(и->имя);
    return где != переменные.end() && LLVMGetTypeKind(где->second.тип) == LLVMPointerTypeKind &&
           std::holds_alternative<сведения::Нет>(где->second.информация);
}

// Copies by joining the text with an empty one: a text of n bytes gets a buffer of n + 0 + 1. The
// result is owned by the receiver, and the source is left untouched.
Итог<LLVMValueRef> Кодогенератор::копия_текста(LLVMValueRef значение) {
    // One empty text serves the whole module: it is found by name and created on the first copy.
    LLVMValueRef пустая = LLVMGetNamedGlobal(модуль, "пустая_строка_для_копии");
    if (!пустая) {
        LLVMValueRef ноль = LLVMConstStringInContext2(контекст, "", 0, false);
        пустая = LLVMAddGlobal(модуль, LLVMTypeOf(ноль), "пустая_строка_для_копии");
        LLVMSetInitializer(пустая, ноль);
        LLVMSetGlobalConstant(пустая, true);
        LLVMSetLinkage(пустая, LLVMPrivateLinkage);
    }
    return сгенерировать_текстовую_операцию(ast::БинарныйОператор::Плюс, значение, пустая);
}

// Gives the same owned copy as копия_текста, but through a helper function built once per module,
// so each use costs one call instead of the whole strlen and memcpy sequence.
Итог<LLVMValueRef> Кодогенератор::копия_текста_вне(LLVMValueRef значение) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef тип = LLVMFunctionType(у, &у, 1, false);
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, "lirna_копия_текста");
    if (!функция) {
        функция = LLVMAddFunction(модуль, "lirna_копия_текста", тип);
        LLVMSetLinkage(функция, LLVMInternalLinkage);
        // Moves generation into the helper's body. This guard's scope has to close before the call
        // below is built, so that the call lands in the function being generated and not in the
        // helper.
        ВДругойФункции тут(*this, функция);
        построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, функция, "вход"));
        auto копия = копия_текста(LLVMGetParam(функция, 0));
        if (!копия) return копия;
        if (auto и = построитель.вернуть(*копия, "ошибка копирования текста"); !и) return std::unexpected(и.error());
    }
    LLVMValueRef а[] = {значение};
    return построитель.вызвать(тип, функция, а, "копия_текста", "ошибка копирования текста");
}

// Copies only texts read from a variable, a field or an element, whose storage keeps its own
// pointer. Other values pass through unchanged, so a fresh text is not copied a second time.
Итог<LLVMValueRef> Кодогенератор::копия_текста_из_переменной(const ast::Выражение& выражение, LLVMValueRef значение) {
    // A field's text dies with its record or the field's next store: a variable keeps a copy.
    if ((!это_чтение_текстовой_переменной(выражение) && !это_чтение_текстового_поля(выражение) &&
         !это_чтение_элемента_текстов(выражение)) ||
        LLVMGetTypeKind(LLVMTypeOf(значение)) != LLVMPointerTypeKind) {
        return значение;
    }
    return копия_текста(значение);
}

// The pointer must come from the heap and have no later use; a literal's global does not qualify.
Итог<void> Кодогенератор::освободить(LLVMValueRef указатель, const std::string& имя, std::string_view шаг) {
    auto free = функция_модуля("free");
    if (!free) return std::unexpected(free.error());
    LLVMValueRef а[] = {указатель};
    auto и = построитель.вызвать(тип_функции(*free), *free, а, имя, шаг);
    if (!и) return std::unexpected(и.error());
    return {};
}

// Call this only after the last use of the value. The type check matters because every '+' counts
// as text-producing: for 2 + 3 the value is an integer and nothing is emitted, while for two texts
// the joined buffer is freed.
Итог<void> Кодогенератор::освободить_если_временный_текст(const ast::Выражение& выражение, LLVMValueRef значение) {
    if (!является_текст_порождающим(выражение) || LLVMGetTypeKind(LLVMTypeOf(значение)) != LLVMPointerTypeKind) return {};
    return освободить(значение, "", "ошибка освобождения временного текста-аргумента");
}

// Settles ownership at run time: when своё is true the value passes on as it is, otherwise a copy
// replaces it. Either way the receiver owns the result. The builder is left in the block
// "текст_дальше", where later code continues.
Итог<LLVMValueRef> Кодогенератор::своё_или_копия(LLVMValueRef своё, LLVMValueRef значение, std::string_view шаг) {
    // Taken before the branch is built, because the phi must name the block that jumps straight to
    // дальше.
    LLVMBasicBlockRef откуда = построитель.текущий_блок();
    LLVMBasicBlockRef копия_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "текст_копия");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "текст_дальше");
    if (auto и = построитель.перейти_если(своё, дальше, копия_блок, шаг); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(копия_блок);
    auto копия = копия_текста(значение);
    if (!копия) return копия;
    // Asked again instead of reusing копия_блок: if building the copy opens further blocks, the
    // jump leaves from the last of them, and the phi must name that one.
    LLVMBasicBlockRef после_копии = построитель.текущий_блок();
    if (auto и = построитель.перейти(дальше, шаг); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(дальше);
    // The two arrays pair up by index: the original value arrives from откуда, the copy from
    // после_копии.
    LLVMValueRef значения[] = {значение, *копия};
    LLVMBasicBlockRef блоки[] = {откуда, после_копии};
    return построитель.фи(LLVMPointerTypeInContext(контекст, 0), значения, блоки, "свой_текст", шаг);
}

}  // namespace лирна::codegen
