// The lengths of the texts measured last. A text is a NUL-terminated block without a stored
// length, so `длина` and the bounds check of `байт_текста` would walk it on every call, and a
// walk over its bytes would be quadratic. A small record (per thread where there are threads)
// keeps the last texts' addresses and lengths. Whatever may free a text or change its bytes
// behind the thread's back empties the whole record.
//
// Those events are found in the finished module, not at each place that emits them, so a new
// free or a new synchronisation somewhere in code generation is covered without a word here:
// every call of a C function that is not known to leave the program's texts alone (free,
// realloc, the pthread calls, the program's external functions, …), every indirect call, every
// atomic access or fence, and the entry of a function whose address leaves the module's calls.
// Raw-memory writes are plain stores and empty it where they are generated. A program that makes
// a text out of raw memory (an address, a loaded pointer, an offset into a buffer) measures
// every time: such a text may change with nothing in the program doing it.
#include <llvm-c/DebugInfo.h>

#include <algorithm>

#include "codegen/генератор.h"

namespace лирна::codegen {

namespace {

constexpr unsigned ЗАПИСЕЙ = 4;  // two texts walked side by side, and a little more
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

// An atomic step that orders other memory: a count's unordered increment or read does not.
bool синхронизирует(LLVMValueRef инструкция) {
    switch (LLVMGetInstructionOpcode(инструкция)) {
        case LLVMFence:
        case LLVMAtomicCmpXchg:
            return true;
        case LLVMAtomicRMW:
        case LLVMLoad:
        case LLVMStore: {
            const LLVMAtomicOrdering порядок = LLVMGetOrdering(инструкция);
            return порядок != LLVMAtomicOrderingNotAtomic && порядок != LLVMAtomicOrderingUnordered &&
                   порядок != LLVMAtomicOrderingMonotonic;
        }
        default:
            return false;
    }
}

// After this instruction the thread may see texts freed or changed elsewhere.
bool меняет_тексты(LLVMValueRef инструкция) {
    if (синхронизирует(инструкция)) return true;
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
    LLVMTypeRef поля[] = {у, i64};  // address, length
    LLVMTypeRef тип_записи = LLVMStructTypeInContext(контекст, поля, 2, false);
    ЗаписьДлин з{LLVMArrayType2(тип_записи, ЗАПИСЕЙ), LLVMGetNamedGlobal(модуль, "lirna_длины_записи"),
                 LLVMGetNamedGlobal(модуль, "lirna_длины_следующая"), нет_текста()};
    if (з.записи) return з;
    // Without an operating system there is no thread-local storage, and no second thread.
    const bool свои_у_потока = !цель_без_операционной_системы(аргументы_процесса);
    auto новая = [&](LLVMTypeRef тип, const char* имя, LLVMValueRef начальное) {
        LLVMValueRef г = LLVMAddGlobal(модуль, тип, имя);
        LLVMSetInitializer(г, начальное);
        LLVMSetLinkage(г, LLVMInternalLinkage);
        LLVMSetThreadLocal(г, свои_у_потока);
        return г;
    };
    LLVMValueRef пустая_поля[] = {з.нет_текста, LLVMConstInt(i64, 0, false)};
    LLVMValueRef пустая = LLVMConstStructInContext(контекст, пустая_поля, 2, false);
    std::vector<LLVMValueRef> пустые(ЗАПИСЕЙ, пустая);
    з.записи = новая(з.тип, "lirna_длины_записи", LLVMConstArray2(тип_записи, пустые.data(), ЗАПИСЕЙ));
    з.следующая = новая(i64, "lirna_длины_следующая", LLVMConstInt(i64, 0, false));
    return з;
}

// An empty entry's address: not null, which a text made of raw memory might be, and no text's.
LLVMValueRef Кодогенератор::нет_текста() const {
    return LLVMConstIntToPtr(LLVMConstAllOnes(LLVMInt64TypeInContext(контекст)), LLVMPointerTypeInContext(контекст, 0));
}

Итог<LLVMValueRef> Кодогенератор::поле_записи_длин(const ЗаписьДлин& з, LLVMValueRef номер, unsigned какое) {
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMValueRef и[] = {LLVMConstInt(i32, 0, false), номер, LLVMConstInt(i32, какое, false)};
    return построитель.адрес_элемента(з.тип, з.записи, и, "поле_записи_длины", шаг);
}

// An interrupt handler may stop the program between any two of its steps: it leaves the record
// alone and measures.
bool Кодогенератор::мерить_без_записи() const {
    return !текущая_функция || имя_значения(текущая_функция).starts_with("прерывание_");
}

LLVMValueRef Кодогенератор::функция_длины_текста() {
    if (LLVMValueRef ф = LLVMGetNamedFunction(модуль, "lirna_длина_текста")) return ф;
    // The body comes when the module is finished: only then is it known whether it may remember.
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMValueRef ф = LLVMAddFunction(модуль, "lirna_длина_текста", LLVMFunctionType(LLVMInt64TypeInContext(контекст), &у, 1, false));
    LLVMSetLinkage(ф, LLVMInternalLinkage);
    return ф;
}

// The first entry is looked at in place, so a walk over one text makes no call; the function
// looks at the others, or measures, and leaves the length in the first entry either way.
Итог<LLVMValueRef> Кодогенератор::длина_текста(LLVMValueRef текст, const std::string& имя, std::string_view шаг_вызова) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMValueRef а[] = {текст};
    if (мерить_без_записи()) return вызвать_c("strlen", а, имя, шаг_вызова);
    LLVMValueRef ф = функция_длины_текста();
    const ЗаписьДлин з = запись_длин();
    LLVMValueRef первая = LLVMConstInt(i32, 0, false);
    auto где_адрес = поле_записи_длин(з, первая, 0);
    if (!где_адрес) return где_адрес;
    auto адрес = построитель.загрузить(у, *где_адрес, "адрес_в_первой_записи", шаг_вызова);
    if (!адрес) return адрес;
    auto тот_же = построитель.сравнить_целые(LLVMIntEQ, *адрес, текст, "длина_в_первой_записи", шаг_вызова);
    if (!тот_же) return тот_же;
    // The code after falls through from the test; the call is out of the way.
    LLVMBasicBlockRef искать = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "длина_не_в_первой");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "длина_в_первой");
    LLVMMoveBasicBlockAfter(дальше, построитель.текущий_блок());
    if (auto и = построитель.перейти_если(*тот_же, дальше, искать, шаг_вызова); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(искать);
    if (auto и = построитель.вызвать(тип_функции(ф), ф, а, "длина_найденная", шаг_вызова); !и) return и;
    if (auto и = построитель.перейти(дальше, шаг_вызова); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(дальше);
    auto где_длина = поле_записи_длин(з, первая, 1);
    if (!где_длина) return где_длина;
    return построитель.загрузить(i64, *где_длина, имя, шаг_вызова);
}

// The first entry's address and the index against its length are tested in one jump; the call,
// and the check against what it finds, are out of the way.
Итог<void> Кодогенератор::проверить_байт_текста(LLVMValueRef текст, LLVMValueRef индекс) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    constexpr std::string_view шаг_вызова = "ошибка вычисления длины текста";
    auto проверить = [&](LLVMValueRef длина) -> Итог<void> {
        // The final 0 is readable; below 0 or past it is no byte of the text.
        auto вне = построитель.сравнить_целые(LLVMIntUGT, индекс, длина, "байт_вне_текста", "ошибка сравнения");
        if (!вне) return std::unexpected(вне.error());
        return вставить_проверку_с_паникой(*вне, "Ошибка выполнения: в тексте нет байта с номером %lld (длина текста: %lld)",
                                           индекс, длина);
    };
    LLVMValueRef а[] = {текст};
    if (мерить_без_записи()) {
        auto длина = вызвать_c("strlen", а, "длина_для_байта", шаг_вызова);
        if (!длина) return std::unexpected(длина.error());
        return проверить(*длина);
    }
    LLVMValueRef ф = функция_длины_текста();
    const ЗаписьДлин з = запись_длин();
    LLVMValueRef первая = LLVMConstInt(i32, 0, false);
    auto где_адрес = поле_записи_длин(з, первая, 0);
    if (!где_адрес) return std::unexpected(где_адрес.error());
    auto адрес = построитель.загрузить(у, *где_адрес, "адрес_в_первой_записи", шаг_вызова);
    if (!адрес) return std::unexpected(адрес.error());
    auto тот_же = построитель.сравнить_целые(LLVMIntEQ, *адрес, текст, "тот_же_текст", "ошибка сравнения");
    if (!тот_же) return std::unexpected(тот_же.error());
    // Two jumps, each right after its comparison: the fast path falls through both.
    LLVMBasicBlockRef искать = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "длина_для_байта");
    LLVMBasicBlockRef известна = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "длина_байта_известна");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "байт_в_границах");
    LLVMMoveBasicBlockAfter(известна, построитель.текущий_блок());
    LLVMMoveBasicBlockAfter(дальше, известна);
    if (auto и = построитель.перейти_если(*тот_же, известна, искать, шаг_вызова); !и) return и;
    построитель.встать_в_конец(известна);
    auto где_длина = поле_записи_длин(з, первая, 1);
    if (!где_длина) return std::unexpected(где_длина.error());
    auto длина = построитель.загрузить(i64, *где_длина, "длина_в_первой_записи", шаг_вызова);
    if (!длина) return std::unexpected(длина.error());
    auto внутри = построитель.сравнить_целые(LLVMIntULE, индекс, *длина, "байт_в_тексте", "ошибка сравнения");
    if (!внутри) return std::unexpected(внутри.error());
    if (auto и = построитель.перейти_если(*внутри, дальше, искать, шаг_вызова); !и) return и;
    построитель.встать_в_конец(искать);
    auto найденная = построитель.вызвать(тип_функции(ф), ф, а, "длина_для_байта", шаг_вызова);
    if (!найденная) return std::unexpected(найденная.error());
    if (auto и = проверить(*найденная); !и) return и;
    if (auto и = построитель.перейти(дальше, шаг_вызова); !и) return и;
    построитель.встать_в_конец(дальше);
    return {};
}

Итог<void> Кодогенератор::забыть_длины_текстов() {
    const ЗаписьДлин з = запись_длин();
    for (unsigned номер = 0; номер < ЗАПИСЕЙ; ++номер) {
        auto где = поле_записи_длин(з, LLVMConstInt(LLVMInt32TypeInContext(контекст), номер, false), 0);
        if (!где) return std::unexpected(где.error());
        if (auto и = построитель.сохранить(з.нет_текста, *где, шаг); !и) return и;
    }
    return {};
}

Итог<void> Кодогенератор::определить_длину_текста(LLVMValueRef ф, bool помнить) {
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    ВДругойФункции тут(*this, ф);
    LLVMValueRef текст = LLVMGetParam(ф, 0);
    auto блок = [&](const char* имя) { return LLVMAppendBasicBlockInContext(контекст, ф, имя); };
    построитель.встать_в_конец(блок("вход"));
    LLVMValueRef а[] = {текст};
    const ЗаписьДлин з = запись_длин();
    if (!помнить) {
        // The first entry's address stays empty: the length is there for this one reading only.
        auto длина = вызвать_c("strlen", а, "измеренная_длина", шаг);
        if (!длина) return std::unexpected(длина.error());
        auto где = поле_записи_длин(з, LLVMConstInt(i32, 0, false), 1);
        if (!где) return std::unexpected(где.error());
        if (auto и = построитель.сохранить(*длина, *где, шаг); !и) return и;
        return построитель.вернуть(*длина, шаг);
    }
    // Entry `номер` and the first change places, then the first one's length is the answer.
    auto вперёд = [&](LLVMValueRef номер) -> Итог<void> {
        LLVMValueRef первая = LLVMConstInt(i32, 0, false);
        for (unsigned какое = 0; какое < 2; ++какое) {
            LLVMTypeRef тип = какое == 0 ? у : i64;
            auto там = поле_записи_длин(з, номер, какое);
            if (!там) return std::unexpected(там.error());
            auto тут_поле = поле_записи_длин(з, первая, какое);
            if (!тут_поле) return std::unexpected(тут_поле.error());
            auto из_той = построитель.загрузить(тип, *там, "поле_той", шаг);
            if (!из_той) return std::unexpected(из_той.error());
            auto из_первой = построитель.загрузить(тип, *тут_поле, "поле_первой", шаг);
            if (!из_первой) return std::unexpected(из_первой.error());
            if (auto и = построитель.сохранить(*из_первой, *там, шаг); !и) return и;
            if (auto и = построитель.сохранить(*из_той, *тут_поле, шаг); !и) return и;
        }
        return {};
    };
    for (unsigned номер = 1; номер < ЗАПИСЕЙ; ++номер) {
        LLVMValueRef н = LLVMConstInt(i32, номер, false);
        auto где_адрес = поле_записи_длин(з, н, 0);
        if (!где_адрес) return std::unexpected(где_адрес.error());
        auto адрес = построитель.загрузить(у, *где_адрес, "адрес_в_записи", шаг);
        if (!адрес) return std::unexpected(адрес.error());
        auto тот_же = построитель.сравнить_целые(LLVMIntEQ, *адрес, текст, "тот_же_текст", шаг);
        if (!тот_же) return std::unexpected(тот_же.error());
        LLVMBasicBlockRef есть = блок("длина_из_записи");
        LLVMBasicBlockRef дальше = блок(номер + 1 < ЗАПИСЕЙ ? "следующая_запись" : "измерить_текст");
        if (auto и = построитель.перейти_если(*тот_же, есть, дальше, шаг); !и) return и;
        построитель.встать_в_конец(есть);
        if (auto и = вперёд(н); !и) return и;
        LLVMBasicBlockRef измерено = блок("длина_впереди");
        if (auto и = построитель.перейти(измерено, шаг); !и) return и;
        построитель.встать_в_конец(измерено);
        auto где_длина = поле_записи_длин(з, LLVMConstInt(i32, 0, false), 1);
        if (!где_длина) return std::unexpected(где_длина.error());
        auto длина = построитель.загрузить(i64, *где_длина, "длина_из_записи", шаг);
        if (!длина) return std::unexpected(длина.error());
        if (auto и = построитель.вернуть(*длина, шаг); !и) return и;
        построитель.встать_в_конец(дальше);
    }
    auto длина = вызвать_c("strlen", а, "измеренная_длина", шаг);
    if (!длина) return std::unexpected(длина.error());
    // The first entry moves to the oldest of the others' places, the new one takes its own.
    auto следующая = построитель.загрузить(i64, з.следующая, "следующая_запись", шаг);
    if (!следующая) return std::unexpected(следующая.error());
    auto после = построитель.операция(LLVMAdd, *следующая, LLVMConstInt(i64, 1, false), "после_записи", шаг);
    if (!после) return std::unexpected(после.error());
    if (auto и = построитель.сохранить(*после, з.следующая, шаг); !и) return и;
    auto остаток = построитель.операция(LLVMURem, *следующая, LLVMConstInt(i64, ЗАПИСЕЙ - 1, false), "остаток_записи", шаг);
    if (!остаток) return std::unexpected(остаток.error());
    auto номер = построитель.операция(LLVMAdd, *остаток, LLVMConstInt(i64, 1, false), "номер_записи", шаг);
    if (!номер) return std::unexpected(номер.error());
    if (auto и = вперёд(*номер); !и) return и;
    const LLVMValueRef значения[] = {текст, *длина};
    for (unsigned какое = 0; какое < 2; ++какое) {
        auto где = поле_записи_длин(з, LLVMConstInt(i32, 0, false), какое);
        if (!где) return std::unexpected(где.error());
        if (auto и = построитель.сохранить(значения[какое], *где, шаг); !и) return и;
    }
    return построитель.вернуть(*длина, шаг);
}

Итог<void> Кодогенератор::закончить_длины_текстов(bool библиотека) {
    LLVMValueRef ф = LLVMGetNamedFunction(модуль, "lirna_длина_текста");
    if (!ф) return {};  // nothing asks the record
    // A library's texts come from C, which may change them between any two calls.
    const bool помнить = !библиотека && !тексты_из_сырой_памяти;
    if (auto и = определить_длину_текста(ф, помнить); !и) return и;
    if (!помнить) return {};
    const ЗаписьДлин з = запись_длин();
    // The program's own thread-local storage: no lookup through the dynamic loader.
    for (LLVMValueRef г : {з.записи, з.следующая}) {
        if (LLVMIsThreadLocal(г)) LLVMSetThreadLocalMode(г, LLVMLocalExecTLSModel);
    }
    std::vector<LLVMValueRef> после;  // the record is emptied right after each of these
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
