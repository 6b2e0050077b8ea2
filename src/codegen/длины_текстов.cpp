// The lengths of the texts measured last. A text is a NUL-terminated block without a stored
// length, so `длина` and the bounds check of `байт_текста` would walk it on every call, and a
// walk over its bytes would be quadratic. A small record (per thread where there are threads)
// keeps the last texts' addresses and lengths, each entry stamped with the record's generation.
// Whatever may free a text or change its bytes behind the thread's back moves the generation
// on, and the record then answers for nothing measured before.
//
// Those events are found in the finished module, not at each place that emits them, so a new
// free or a new synchronisation somewhere in code generation is covered without a word here:
// every call of a C function that is not known to leave the program's texts alone (free,
// realloc, the pthread calls, the program's external functions, …), every indirect call, every
// atomic access or fence, and the entry of a function whose address leaves the module's calls.
// Raw-memory writes are plain stores and move it where they are generated. A program that makes
// a text out of raw memory (an address, a loaded pointer, an offset into a buffer) measures
// every time: such a text may change with nothing in the program doing it.
#include <llvm-c/DebugInfo.h>

#include <algorithm>

#include "codegen/генератор.h"

namespace лирна::codegen {

namespace {

constexpr unsigned ЗАПИСЕЙ = 4;  // a power of two: two texts walked side by side, and a little more
constexpr std::string_view шаг = "ошибка построения записи длин текстов";

// C functions that neither free nor synchronise, and write only into memory the generated code
// has just allocated or into its own slots: never into the bytes of a text measured before.
constexpr std::string_view БЕЗВРЕДНЫЕ[] = {
    "malloc",  "calloc", "strlen", "strcmp", "strncmp", "strstr", "memchr", "memcmp",  "strdup",        "memcpy",
    "memmove", "memset", "printf", "snprintf", "puts",  "putchar", "fflush", "strtol", "strtod",        "fmod",
    "fmodf",   "time",   "exit",   "abort",  "clock_gettime",
};

std::string_view имя_значения(LLVMValueRef значение) {
    std::size_t длина = 0;
    const char* имя = LLVMGetValueName2(значение, &длина);
    return {имя, длина};
}

bool безвредна(LLVMValueRef функция) {
    const std::string_view имя = имя_значения(функция);
    if (имя.starts_with("llvm.")) return true;
    return std::find(std::begin(БЕЗВРЕДНЫЕ), std::end(БЕЗВРЕДНЫЕ), имя) != std::end(БЕЗВРЕДНЫЕ);
}

bool атомарная(LLVMValueRef инструкция) {
    switch (LLVMGetInstructionOpcode(инструкция)) {
        case LLVMFence:
        case LLVMAtomicCmpXchg:
        case LLVMAtomicRMW:
            return true;
        case LLVMLoad:
        case LLVMStore:
            return LLVMGetOrdering(инструкция) != LLVMAtomicOrderingNotAtomic;
        default:
            return false;
    }
}

// After this instruction the thread may see texts freed or changed elsewhere.
bool меняет_тексты(LLVMValueRef инструкция) {
    if (атомарная(инструкция)) return true;
    if (LLVMGetInstructionOpcode(инструкция) != LLVMCall) return false;
    LLVMValueRef вызываемая = LLVMGetCalledValue(инструкция);
    if (!LLVMIsAFunction(вызываемая)) return true;  // through a pointer, or inline assembly
    if (LLVMGetFirstBasicBlock(вызываемая)) return false;  // its own body is instrumented
    return !безвредна(вызываемая);
}

// A function whose address is taken otherwise than in the module's tables of methods may be
// called from C, after C code changed what it liked.
bool адрес_уходит(LLVMValueRef функция) {
    for (LLVMUseRef и = LLVMGetFirstUse(функция); и; и = LLVMGetNextUse(и)) {
        LLVMValueRef кто = LLVMGetUser(и);
        if (LLVMIsACallInst(кто) && LLVMGetCalledValue(кто) == функция) continue;
        if (LLVMIsAInstruction(кто) || LLVMIsAConstantExpr(кто)) return true;
    }
    return false;
}

}  // namespace

Кодогенератор::ЗаписьДлин Кодогенератор::запись_длин() {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef поля[] = {у, i64, i64};  // address, length, generation
    LLVMTypeRef тип_записи = LLVMStructTypeInContext(контекст, поля, 3, false);
    ЗаписьДлин з{LLVMArrayType2(тип_записи, ЗАПИСЕЙ), LLVMGetNamedGlobal(модуль, "lirna_длины_записи"),
                 LLVMGetNamedGlobal(модуль, "lirna_длины_поколение"), LLVMGetNamedGlobal(модуль, "lirna_длины_следующая")};
    if (з.записи) return з;
    // Without an operating system there is no thread-local storage, and no second thread.
    const bool свои_у_потока = !сборка_без_операционной_системы() && !avr_цель();
    auto новая = [&](LLVMTypeRef тип, const char* имя, LLVMValueRef начальное) {
        LLVMValueRef г = LLVMAddGlobal(модуль, тип, имя);
        LLVMSetInitializer(г, начальное);
        LLVMSetLinkage(г, LLVMInternalLinkage);
        LLVMSetThreadLocal(г, свои_у_потока);
        return г;
    };
    // Generation 1 at the start: the empty entries, of generation 0, answer for nothing.
    з.записи = новая(з.тип, "lirna_длины_записи", LLVMConstNull(з.тип));
    з.поколение = новая(i64, "lirna_длины_поколение", LLVMConstInt(i64, 1, false));
    з.следующая = новая(i64, "lirna_длины_следующая", LLVMConstInt(i64, 0, false));
    return з;
}

Итог<LLVMValueRef> Кодогенератор::длина_текста(LLVMValueRef текст, const std::string& имя, std::string_view шаг_вызова) {
    LLVMValueRef ф = LLVMGetNamedFunction(модуль, "lirna_длина_текста");
    if (!ф) {
        // The body comes when the module is finished: only then is it known whether it may remember.
        LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
        ф = LLVMAddFunction(модуль, "lirna_длина_текста", LLVMFunctionType(LLVMInt64TypeInContext(контекст), &у, 1, false));
        LLVMSetLinkage(ф, LLVMInternalLinkage);
    }
    LLVMValueRef а[] = {текст};
    return построитель.вызвать(тип_функции(ф), ф, а, имя, шаг_вызова);
}

Итог<void> Кодогенератор::забыть_длины_текстов() {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    const ЗаписьДлин з = запись_длин();
    auto было = построитель.загрузить(i64, з.поколение, "поколение_длин", шаг);
    if (!было) return std::unexpected(было.error());
    auto стало = построитель.операция(LLVMAdd, *было, LLVMConstInt(i64, 1, false), "новое_поколение_длин", шаг);
    if (!стало) return std::unexpected(стало.error());
    return построитель.сохранить(*стало, з.поколение, шаг);
}

Итог<void> Кодогенератор::определить_длину_текста(LLVMValueRef ф, bool помнить) {
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    ВДругойФункции тут(*this, ф);
    LLVMValueRef текст = LLVMGetParam(ф, 0);
    auto блок = [&](const char* имя) { return LLVMAppendBasicBlockInContext(контекст, ф, имя); };
    построитель.встать_в_конец(блок("вход"));
    auto измерить = [&]() {
        LLVMValueRef а[] = {текст};
        return вызвать_c("strlen", а, "измеренная_длина", шаг);
    };
    if (!помнить) {
        auto длина = измерить();
        if (!длина) return std::unexpected(длина.error());
        return построитель.вернуть(*длина, шаг);
    }
    const ЗаписьДлин з = запись_длин();
    auto поле = [&](LLVMValueRef номер, unsigned какое) {
        LLVMValueRef и[] = {LLVMConstInt(i32, 0, false), номер, LLVMConstInt(i32, какое, false)};
        return построитель.адрес_элемента(з.тип, з.записи, и, "поле_записи_длины", шаг);
    };
    auto поколение = построитель.загрузить(i64, з.поколение, "поколение", шаг);
    if (!поколение) return std::unexpected(поколение.error());
    for (unsigned номер = 0; номер < ЗАПИСЕЙ; ++номер) {
        LLVMValueRef н = LLVMConstInt(i32, номер, false);
        auto где_адрес = поле(н, 0);
        if (!где_адрес) return std::unexpected(где_адрес.error());
        auto адрес = построитель.загрузить(у, *где_адрес, "адрес_в_записи", шаг);
        if (!адрес) return std::unexpected(адрес.error());
        auto где_поколение = поле(н, 2);
        if (!где_поколение) return std::unexpected(где_поколение.error());
        auto своё = построитель.загрузить(i64, *где_поколение, "поколение_записи", шаг);
        if (!своё) return std::unexpected(своё.error());
        auto тот_же = построитель.сравнить_целые(LLVMIntEQ, *адрес, текст, "тот_же_текст", шаг);
        if (!тот_же) return std::unexpected(тот_же.error());
        auto свежая = построитель.сравнить_целые(LLVMIntEQ, *своё, *поколение, "запись_свежая", шаг);
        if (!свежая) return std::unexpected(свежая.error());
        auto знаем = построитель.операция(LLVMAnd, *тот_же, *свежая, "длина_известна", шаг);
        if (!знаем) return std::unexpected(знаем.error());
        LLVMBasicBlockRef есть = блок("длина_из_записи");
        LLVMBasicBlockRef дальше = блок(номер + 1 < ЗАПИСЕЙ ? "следующая_запись" : "измерить_текст");
        if (auto и = построитель.перейти_если(*знаем, есть, дальше, шаг); !и) return и;
        построитель.встать_в_конец(есть);
        auto где_длина = поле(н, 1);
        if (!где_длина) return std::unexpected(где_длина.error());
        auto длина = построитель.загрузить(i64, *где_длина, "длина_из_записи", шаг);
        if (!длина) return std::unexpected(длина.error());
        if (auto и = построитель.вернуть(*длина, шаг); !и) return и;
        построитель.встать_в_конец(дальше);
    }
    auto длина = измерить();
    if (!длина) return std::unexpected(длина.error());
    // The oldest entry gives way.
    auto следующая = построитель.загрузить(i64, з.следующая, "следующая_запись", шаг);
    if (!следующая) return std::unexpected(следующая.error());
    auto номер = построитель.операция(LLVMAnd, *следующая, LLVMConstInt(i64, ЗАПИСЕЙ - 1, false), "номер_записи", шаг);
    if (!номер) return std::unexpected(номер.error());
    auto после = построитель.операция(LLVMAdd, *следующая, LLVMConstInt(i64, 1, false), "после_записи", шаг);
    if (!после) return std::unexpected(после.error());
    if (auto и = построитель.сохранить(*после, з.следующая, шаг); !и) return и;
    const LLVMValueRef значения[] = {текст, *длина, *поколение};
    for (unsigned какое = 0; какое < 3; ++какое) {
        auto где = поле(*номер, какое);
        if (!где) return std::unexpected(где.error());
        if (auto и = построитель.сохранить(значения[какое], *где, шаг); !и) return и;
    }
    return построитель.вернуть(*длина, шаг);
}

Итог<void> Кодогенератор::закончить_длины_текстов(bool библиотека) {
    LLVMValueRef ф = LLVMGetNamedFunction(модуль, "lirna_длина_текста");
    if (!ф) return {};
    // A library's texts come from C, which may change them between any two calls.
    const bool помнить = !библиотека && !тексты_из_сырой_памяти;
    if (auto и = определить_длину_текста(ф, помнить); !и) return и;
    if (!помнить) return {};
    const ЗаписьДлин з = запись_длин();
    // The program's own thread-local storage: no lookup through the dynamic loader.
    for (LLVMValueRef г : {з.записи, з.поколение, з.следующая}) {
        if (LLVMIsThreadLocal(г)) LLVMSetThreadLocalMode(г, LLVMLocalExecTLSModel);
    }
    std::vector<LLVMValueRef> после;  // the generation moves on right after each of these
    std::vector<LLVMValueRef> входы;  // … and at the start of each of these functions
    for (LLVMValueRef функция = LLVMGetFirstFunction(модуль); функция; функция = LLVMGetNextFunction(функция)) {
        if (функция == ф || !LLVMGetFirstBasicBlock(функция)) continue;
        if (адрес_уходит(функция)) входы.push_back(функция);
        for (LLVMBasicBlockRef б = LLVMGetFirstBasicBlock(функция); б; б = LLVMGetNextBasicBlock(б)) {
            for (LLVMValueRef и = LLVMGetFirstInstruction(б); и; и = LLVMGetNextInstruction(и)) {
                if (меняет_тексты(и)) после.push_back(и);
            }
        }
    }
    for (LLVMValueRef и : после) {
        LLVMValueRef следующая = LLVMGetNextInstruction(и);
        if (!следующая) return std::unexpected(ошибка("внутренняя ошибка: вызов в конце блока"));
        LLVMPositionBuilderBefore(построитель.сырой(), следующая);
        LLVMSetCurrentDebugLocation2(построитель.сырой(), LLVMInstructionGetDebugLoc(следующая));
        if (auto р = забыть_длины_текстов(); !р) return р;
    }
    for (LLVMValueRef функция : входы) {
        LLVMValueRef первая = LLVMGetFirstInstruction(LLVMGetEntryBasicBlock(функция));
        LLVMPositionBuilderBefore(построитель.сырой(), первая);
        LLVMSetCurrentDebugLocation2(построитель.сырой(), LLVMInstructionGetDebugLoc(первая));
        if (auto р = забыть_длины_текстов(); !р) return р;
    }
    return {};
}

}  // namespace лирна::codegen
