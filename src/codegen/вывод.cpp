// вывести and number formatting: printf and snprintf under an operating system, the runtime's
// hooks without one.
#include "общее/шаблон.h"

#include "codegen/генератор.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Chooses the output form by the LLVM type of the generated value, not by the source type. The
// argument is generated once, widened if needed, printed, and then freed if it was a temporary
// text.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_вызов_вывести(const std::vector<ast::Выражение>& аргументы) {
    if (аргументы.size() != 1) return std::unexpected(ошибка("вывести(...) сейчас поддерживает ровно один аргумент"));
    auto printf = функция_модуля("printf");
    if (!printf) return std::unexpected(printf.error());
    auto значение = сгенерировать_выражение(аргументы[0]);
    if (!значение) return значение;
    LLVMTypeRef тип = LLVMTypeOf(*значение);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // The format has two uses: it is printf's first argument, and in a build without an operating
    // system its text selects the runtime hook.
    std::string_view формат;
    // Kept apart from `*значение`: the widened copy is printed, while the original is what the
    // final release needs.
    LLVMValueRef передать = *значение;
    switch (LLVMGetTypeKind(тип)) {
        // printf is variadic, and C passes a float there as a double; "%f" reads eight bytes, so
        // the value must be widened explicitly in IR.
        case LLVMFloatTypeKind: {
            auto шире = построитель.привести(LLVMFPExt, *значение, LLVMDoubleTypeInContext(контекст),
                                             "дробное_расширенное_для_вывести",
                                             "ошибка расширения дробного числа для вывести");
            if (!шире) return шире;
            передать = *шире;
            формат = "%f\n";
            break;
        }
        case LLVMDoubleTypeKind: формат = "%f\n"; break;
        // A pointer is printed as zero-terminated text.
        case LLVMPointerTypeKind: формат = "%s\n"; break;
        case LLVMIntegerTypeKind: {
            const unsigned ширина = LLVMGetIntTypeWidth(тип);
            const bool беззнаковое = беззнаковое_ли(аргументы[0]);
            if (ширина == 64) {
                // At full width the sign matters only to the format: with all 64 bits set, "%llu"
                // prints 18446744073709551615 and "%lld" prints -1.
                формат = беззнаковое ? "%llu\n" : "%lld\n";
            } else {
                // A truth value prints as 1 or 0, never as -1.
                auto шире = построитель.привести_целое(*значение, i64, ширина > 1 && !беззнаковое, "вывод_расширенное",
                                                       "ошибка расширения для вывести");
                if (!шире) return шире;
                передать = *шире;
                // A narrower unsigned value is zero-extended and so not negative in 64 bits, which
                // lets "%lld" serve both kinds. The byte 0xFF prints as 255 when unsigned and as
                // -1 when signed.
                формат = "%lld\n";
            }
            break;
        }
        default:
            return std::unexpected(ошибка(заполнить_все(
                "вывести(...) пока поддерживает только текст, целое или дробное число, получен тип {}", текст_типа(тип))));
    }
    auto литерал = сгенерировать_текстовый_литерал(формат);
    if (!литерал) return литерал;
    if (сборка_без_операционной_системы()) {
        const char* хук = формат == "%s\n" ? "lirna_вывод_текста"
                          : формат == "%f\n" ? "lirna_вывод_дробного"
                                             : "lirna_вывод_целого";
        // The hook's parameter type is taken from the value after widening, so it is a pointer, a
        // double or an i64, matching the three names above.
        LLVMValueRef функция = хук_рантайма(хук, LLVMTypeOf(передать));
        LLVMValueRef а[] = {передать};
        if (auto и = построитель.вызвать(тип_функции(функция), функция, а, "", "ошибка вызова вывести"); !и) return и;
    } else {
        LLVMValueRef а[] = {*литерал, передать};
        if (auto и = построитель.вызвать(тип_функции(*printf), *printf, а, "вывести_вызов", "ошибка вызова вывести"); !и) {
            return и;
        }
    }
    // Comes after the print call, which still reads the text.
    if (auto и = освободить_если_временный_текст(аргументы[0], *значение); !и) return std::unexpected(и.error());
    // As an expression the call yields the i32 constant 0, whatever printf returned.
    return LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false);
}

// Writes the number as text into a buffer the caller provides. `размер` counts the whole buffer
// with its terminating zero. `значение` must already have the type the format expects, i64 or
// double, since no conversion happens here.
Итог<void> Кодогенератор::форматировать_число(LLVMValueRef буфер, LLVMValueRef размер, std::string_view формат,
                                              LLVMValueRef значение) {
    if (сборка_без_операционной_системы()) {
        const bool целое = формат == "%lld" || формат == "%llu";
        const char* имя = целое ? "lirna_целое_в_буфер" : "lirna_дробное_в_буфер";
        // The hook is declared at its first use and found by name afterwards; adding it again
        // would make LLVM create a second function under a changed name.
        LLVMValueRef функция = LLVMGetNamedFunction(модуль, имя);
        if (!функция) {
            LLVMTypeRef параметры[] = {LLVMPointerTypeInContext(контекст, 0), LLVMInt64TypeInContext(контекст),
                                       целое ? LLVMInt64TypeInContext(контекст) : LLVMDoubleTypeInContext(контекст)};
            функция = LLVMAddFunction(модуль, имя, LLVMFunctionType(LLVMVoidTypeInContext(контекст), параметры, 3, false));
        }
        LLVMValueRef а[] = {буфер, размер, значение};
        auto и = построитель.вызвать(тип_функции(функция), функция, а, "", "ошибка форматирования числа");
        if (!и) return std::unexpected(и.error());
        return {};
    }
    auto snprintf = функция_модуля("snprintf");
    if (!snprintf) return std::unexpected(snprintf.error());
    auto литерал = сгенерировать_текстовый_литерал(формат);
    if (!литерал) return std::unexpected(литерал.error());
    LLVMValueRef а[] = {буфер, размер, *литерал, значение};
    // snprintf writes at most `размер` bytes, the zero included, so text that does not fit is cut.
    // The length it returns is not passed on; a caller that needs it has to measure first.
    auto и = построитель.вызвать(тип_функции(*snprintf), *snprintf, а, "snprintf_вызов",
                                 "ошибка форматирования числа в текст");
    if (!и) return std::unexpected(и.error());
    return {};
}

}  // namespace лирна::codegen

namespace лирна::codegen {

// Every allocation of generated code goes through one function that stops the program when memory
// runs out, instead of writing through a null pointer.
Итог<LLVMValueRef> Кодогенератор::проверяющая_обёртка(const char* имя, LLVMValueRef c_функция) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef тип = тип_функции(c_функция);
    // The wrapper takes over the parameter list of the C function, so the same code wraps malloc
    // with its one size and realloc with its pointer and size.
    std::vector<LLVMTypeRef> параметры(LLVMCountParamTypes(тип));
    LLVMGetParamTypes(тип, параметры.data());
    LLVMValueRef функция = LLVMAddFunction(модуль, имя, LLVMFunctionType(у, параметры.data(),
                                                                          static_cast<unsigned>(параметры.size()), false));
    // Internal linkage keeps the wrapper local to its object file, so two objects that both
    // contain one do not clash when linked.
    LLVMSetLinkage(функция, LLVMInternalLinkage);
    // The wrapper is usually requested in the middle of another function's body, so generation is
    // directed to the new function for as long as `тут` lives.
    ВДругойФункции тут(*this, функция);
    построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, функция, "вход"));
    constexpr std::string_view шаг = "ошибка выделения памяти";
    std::vector<LLVMValueRef> а;
    for (unsigned i = 0; i < параметры.size(); ++i) а.push_back(LLVMGetParam(функция, i));
    auto блок = построитель.вызвать(тип, c_функция, а, "блок", шаг);
    if (!блок) return блок;
    auto нет = построитель.сравнить_целые(LLVMIntEQ, *блок, LLVMConstNull(у), "памяти_нет", шаг);
    if (!нет) return нет;
    LLVMValueRef ноль = LLVMConstInt(i64, 0, false);
    // The condition is the failure itself: the panic is taken when the block is null. Code after
    // this point, and so the return, runs only with a usable block.
    if (auto и = вставить_проверку_с_паникой(*нет, "Ошибка выполнения: не хватает памяти", ноль, ноль); !и) {
        return std::unexpected(и.error());
    }
    if (auto и = построитель.вернуть(*блок, шаг); !и) return std::unexpected(и.error());
    return функция;
}

Итог<LLVMValueRef> Кодогенератор::функция_выделения() {
    // The module's symbol table serves as the cache: the first request builds the wrapper, later
    // ones find it by name. The name here must stay equal to the one passed for building below.
    if (LLVMValueRef есть = LLVMGetNamedFunction(модуль, "lirna_выделить")) return есть;
    auto malloc = функция_модуля("malloc");
    if (!malloc) return std::unexpected(malloc.error());
    return проверяющая_обёртка("lirna_выделить", *malloc);
}

Итог<LLVMValueRef> Кодогенератор::функция_перевыделения() {
    if (LLVMValueRef есть = LLVMGetNamedFunction(модуль, "lirna_перевыделить")) return есть;
    // realloc may not be declared in the module yet, so it is declared here as taking a pointer
    // and an i64 and returning a pointer.
    LLVMValueRef realloc = LLVMGetNamedFunction(модуль, "realloc");
    if (!realloc) {
        LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
        LLVMTypeRef параметры[] = {у, LLVMInt64TypeInContext(контекст)};
        realloc = LLVMAddFunction(модуль, "realloc", LLVMFunctionType(у, параметры, 2, false));
    }
    return проверяющая_обёртка("lirna_перевыделить", realloc);
}

// With an operating system realloc moves the pages of a large block instead of copying its bytes.
// Without one the runtime gives malloc, memcpy and free only: a new block, the old bytes copied
// into it, the old block freed. WebAssembly too: its hosts wrap malloc and memcpy, not realloc.
Итог<LLVMValueRef> Кодогенератор::перевыделить(LLVMValueRef старый, LLVMValueRef прежний_объём, LLVMValueRef объём,
                                               const std::string& имя, std::string_view шаг) {
    // In both variants the old pointer is dead afterwards, and the caller must keep the returned
    // one.
    if (!цель_без_операционной_системы(аргументы_процесса) && !цель_wasm(аргументы_процесса)) {
        auto функция = функция_перевыделения();
        if (!функция) return функция;
        LLVMValueRef а[] = {старый, объём};
        return построитель.вызвать(тип_функции(*функция), *функция, а, имя, шаг);
    }
    // The variant below needs a branch, and new blocks can only be added to a function that is
    // being built.
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: рост буфера вне тела функции"));
    auto новый = выделить(объём, имя, шаг);
    if (!новый) return новый;
    // The first growth of an empty buffer arrives with a null pointer: there is nothing to copy or
    // free, and the new block is used as it is.
    auto был = построитель.сравнить_целые(LLVMIntNE, старый, LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)),
                                          "прежний_блок_есть", шаг);
    if (!был) return был;
    LLVMBasicBlockRef перенести = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "рост_перенести");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "рост_дальше");
    if (auto и = построитель.перейти_если(*был, перенести, дальше, шаг); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(перенести);
    // `прежний_объём` bytes are copied, so it must not exceed `объём`. Growing from 16 to 32 bytes
    // moves 16; the other 16 are left uninitialised.
    LLVMValueRef к[] = {*новый, старый, прежний_объём};
    if (auto и = вызвать_c("memcpy", к, "", шаг); !и) return std::unexpected(и.error());
    // Freed only after the copy, which still reads the old block.
    if (auto и = освободить(старый, "", шаг); !и) return std::unexpected(и.error());
    if (auto и = построитель.перейти(дальше, шаг); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(дальше);
    // The new block was allocated before the branch, so its value is valid on both paths and no
    // phi is needed.
    return новый;
}

// The usual way to get memory in generated code: the size is in bytes, as an i64, and the result
// needs no null test, because the wrapper stops the program when there is no memory.
Итог<LLVMValueRef> Кодогенератор::выделить(LLVMValueRef размер, const std::string& имя, std::string_view шаг) {
    auto функция = функция_выделения();
    if (!функция) return функция;
    LLVMValueRef а[] = {размер};
    return построитель.вызвать(тип_функции(*функция), *функция, а, имя, шаг);
}

// Returns a newly allocated buffer with the number's text, which the caller then has to free.
Итог<LLVMValueRef> Кодогенератор::дробное_в_буфер(LLVMValueRef значение, const std::string& имя) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    if (сборка_без_операционной_системы()) {
        auto буфер = выделить(LLVMConstInt(i64, 64, false), имя, "ошибка выделения буфера для дробное_в_текст");
        if (!буфер) return буфер;
        // The same 64 goes in as the allocation and as the limit told to the hook; the two must
        // change together.
        if (auto и = форматировать_число(*буфер, LLVMConstInt(i64, 64, false), "%f", значение); !и) {
            return std::unexpected(и.error());
        }
        return буфер;
    }
    // A fixed buffer would cut 1e100: snprintf says first how long the text is.
    auto snprintf = функция_модуля("snprintf");
    if (!snprintf) return std::unexpected(snprintf.error());
    auto формат = сгенерировать_текстовый_литерал("%f");
    if (!формат) return формат;
    // With a null buffer and size 0, snprintf writes nothing and returns the length the text would
    // have, without the terminating zero.
    LLVMValueRef а[] = {LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)), LLVMConstInt(i64, 0, false), *формат,
                        значение};
    auto длина = построитель.вызвать(тип_функции(*snprintf), *snprintf, а, "длина_дробного_текста",
                                     "ошибка форматирования числа в текст");
    if (!длина) return длина;
    // snprintf returns a C int, while the allocation takes 64 bits.
    auto длина64 = построитель.привести_целое(*длина, i64, true, "длина_дробного_текста_64",
                                              "ошибка форматирования числа в текст");
    if (!длина64) return длина64;
    // One byte more for the terminating zero. 1.5 becomes "1.500000", 8 characters and 9 bytes;
    // 1e100 has 101 digits, a point and 6 decimals, 108 characters and 109 bytes.
    auto размер = построитель.операция(LLVMAdd, *длина64, LLVMConstInt(i64, 1, false), "размер_дробного_текста",
                                       "ошибка вычисления размера буфера");
    if (!размер) return размер;
    auto буфер = выделить(*размер, имя, "ошибка выделения буфера для дробное_в_текст");
    if (!буфер) return буфер;
    // The second pass uses the same format and the same value as the measuring one, so the text
    // fits exactly. Changing the format in one place only would cut the text or waste memory.
    if (auto и = форматировать_число(*буфер, *размер, "%f", значение); !и) return std::unexpected(и.error());
    return буфер;
}

}  // namespace лирна::codegen
