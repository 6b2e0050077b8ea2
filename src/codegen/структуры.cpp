// Structure records {i64 strong, i64 weak, fields…}: counting, release, constructors and fields.
//
// One rule keeps the counts: a structure value is owned (made by a constructor or returned by a
// call: the statement holds its one reference) or borrowed (a name, a field, an element). A place
// that keeps a value retains a borrowed one and takes an owned one as it is; an owned value that
// nothing keeps is released when its statement is done.
#include <algorithm>

#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace р = semantic::решённый;

namespace {

// What `глубина` indices read from an array variable of structures: a structure only at its innermost
// level, a row of an array of arrays above it.
std::optional<std::string> структура_переменной_на_глубине(const Переменная& переменная, std::size_t глубина) {
    const auto* м = std::get_if<сведения::Массив>(&переменная.информация);
    // A variable that is not an array, or whose elements are not structures, gives nothing at any
    // depth.
    if (!м || !м->структура_элемента) return std::nullopt;
    std::size_t уровней = 0;
    for (LLVMTypeRef т = переменная.тип; LLVMGetTypeKind(т) == LLVMArrayTypeKind; т = LLVMGetElementType(т)) ++уровней;
    // For a variable of type [3 x [4 x ptr]] there are 2 levels: м[i] has depth 1 and is a row, so
    // it gives nothing, while м[i][j] has depth 2 and gives the structure. A variable whose LLVM
    // type is not an array still counts as one level.
    if (глубина != std::max<std::size_t>(уровней, 1)) return std::nullopt;
    return м->структура_элемента;
}

// The same question asked of a resolved type, for array fields. Each index peels off one array;
// too many indices turn the type into null and end the loop, and too few leave an array, which is
// not a structure. A null type is accepted and gives nothing.
std::optional<std::string> структура_типа_на_глубине(const РешённыйТип* тип, std::size_t глубина) {
    for (; тип && глубина > 0; --глубина) {
        const auto* м = тип->как<р::Массив>();
        тип = м ? &*м->элемент : nullptr;
    }
    const auto* с = тип ? тип->как<р::Структура>() : nullptr;
    if (!с) return std::nullopt;
    return с->имя;
}

}  // namespace

// Lets a helper function be generated in the middle of another one. It remembers the current
// function, block and debug location and clears the location, so the helper's instructions do not
// carry a source place of the function that needed it. The caller must still place the builder in
// a block of the new function.
Кодогенератор::ВДругойФункции::ВДругойФункции(Кодогенератор& г, LLVMValueRef функция)
    : г(г),
      была_функция(г.текущая_функция),
      был_блок(г.построитель.текущий_блок()),
      было_место(LLVMGetCurrentDebugLocation2(г.построитель.сырой())) {
    г.текущая_функция = функция;
    LLVMSetCurrentDebugLocation2(г.построитель.сырой(), nullptr);
}

// Returns the generator to where it was, on early error returns too. These objects nest, since one
// helper may ask for another, and each puts back exactly the state it found. With no earlier block
// the builder's position is left alone.
Кодогенератор::ВДругойФункции::~ВДругойФункции() {
    г.текущая_функция = была_функция;
    if (был_блок) г.построитель.встать_в_конец(был_блок);
    LLVMSetCurrentDebugLocation2(г.построитель.сырой(), было_место);
}

namespace {

// Both counts head every record: i64 at offset 0 (strong) and 8 (weak).
LLVMValueRef адрес_счётчика(Построитель& п, LLVMContextRef к, LLVMValueRef запись, unsigned номер) {
    // The strong count is at offset 0, so the record's own address serves and no instruction is
    // emitted.
    if (номер == 0) return запись;
    // The index counts in i64 units: number 1 gives 1 * 8 = byte 8.
    LLVMValueRef индекс[] = {LLVMConstInt(LLVMInt64TypeInContext(к), номер, false)};
    return LLVMBuildInBoundsGEP2(п.сырой(), LLVMInt64TypeInContext(к), запись, индекс, 1, "адрес_слабого_счётчика");
}

}  // namespace

// Atomic counts: strong retains are unordered; each release orders what its thread did before it and
// the last one sees all of that. All strong references together hold one weak reference, so the
// record goes back to free once, with the last weak one, whichever thread drops it.
Итог<void> Кодогенератор::прибавить_к_счётчику(LLVMValueRef адрес, const std::string& было_имя, const std::string& стало_имя,
                                                std::string_view шаг) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // The addition must be a single atomicrmw here: with a separate load and store two threads
    // could both read 1 and both write 2, losing a reference. The old value it returns is not
    // needed.
    if (атомарные_счётчики) {
        auto и = построитель.атомарно(LLVMAtomicRMWBinOpAdd, адрес, LLVMConstInt(i64, 1, false), LLVMAtomicOrderingMonotonic,
                                      было_имя, шаг);
        if (!и) return std::unexpected(и.error());
        return {};
    }
    auto было = построитель.загрузить(i64, адрес, было_имя, шаг);
    if (!было) return std::unexpected(было.error());
    auto стало = построитель.операция(LLVMAdd, *было, LLVMConstInt(i64, 1, false), стало_имя, шаг);
    if (!стало) return std::unexpected(стало.error());
    return построитель.сохранить(*стало, адрес, шаг);
}

// Emits the decrement and returns the count after it, which callers compare with zero to learn
// whether theirs was the last reference.
Итог<LLVMValueRef> Кодогенератор::отнять_от_счётчика(LLVMValueRef адрес, const std::string& было_имя,
                                                      const std::string& стало_имя, std::string_view шаг) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMValueRef один = LLVMConstInt(i64, 1, false);
    if (атомарные_счётчики) {
        // atomicrmw returns the value before the subtraction, so one is taken off again below. If
        // two threads drop a count of 2, one gets 2 and computes 1, the other gets 1 and computes
        // 0: just one of them sees zero. Reading the count again instead would let both see it.
        auto было = построитель.атомарно(LLVMAtomicRMWBinOpSub, адрес, один, LLVMAtomicOrderingAcquireRelease, было_имя, шаг);
        if (!было) return было;
        return построитель.операция(LLVMSub, *было, один, стало_имя, шаг);
    }
    auto было = построитель.загрузить(i64, адрес, было_имя, шаг);
    if (!было) return было;
    auto стало = построитель.операция(LLVMSub, *было, один, стало_имя, шаг);
    if (!стало) return стало;
    if (auto и = построитель.сохранить(*стало, адрес, шаг); !и) return std::unexpected(и.error());
    return стало;
}

Итог<LLVMValueRef> Кодогенератор::прочитать_сильный_счётчик(LLVMValueRef запись, const std::string& имя, std::string_view шаг) {
    auto счётчик = построитель.загрузить(LLVMInt64TypeInContext(контекст), запись, имя, шаг);
    // Other threads may change the count at the same moment, and a plain load would then be a data
    // race. The ordering is set only if the load was made.
    if (счётчик && атомарные_счётчики) LLVMSetOrdering(*счётчик, LLVMAtomicOrderingMonotonic);
    return счётчик;
}

// Adds one strong reference with no test for null, so the record must be a real one. Code that may
// meet a null, such as с_объектом_результата, tests before it comes here.
Итог<void> Кодогенератор::захватить(LLVMValueRef запись) {
    return прибавить_к_счётчику(запись, "текущий_счётчик", "новый_счётчик", "ошибка захвата (ARC)");
}

// Counts a weak reference in the second counter. This keeps the record's memory from going back to
// free but does not keep its fields: those are released as soon as the strong count reaches zero.
Итог<void> Кодогенератор::захватить_слабую(LLVMValueRef запись) {
    return прибавить_к_счётчику(адрес_счётчика(построитель, контекст, запись, 1), "текущий_слабый_счётчик",
                                "новый_слабый_счётчик", "ошибка захвата слабой ссылки (ARC)");
}

// Emits only a call; the counting and the release of the fields live in the structure's own
// helper, generated at first use. The helper reads the count at once, so a pointer that may be
// null has to be tested first, as отпустить_слот does.
Итог<void> Кодогенератор::отпустить(LLVMValueRef запись, const std::string& структура) {
    auto функция = функция_отпускания(структура);
    if (!функция) return std::unexpected(функция.error());
    LLVMValueRef а[] = {запись};
    auto и = построитель.вызвать(тип_функции(*функция), *функция, а, "", "ошибка освобождения (ARC)");
    if (!и) return std::unexpected(и.error());
    return {};
}

// Drops a weak reference through one helper shared by all structures. That is possible because the
// weak count sits at the same offset in each record, and because the fields are already released
// when the memory goes, so their types do not matter here.
Итог<void> Кодогенератор::отпустить_слабую(LLVMValueRef запись) {
    LLVMValueRef функция = LLVMGetNamedFunction(модуль, "lirna_отпустить_слабую");
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    if (!функция) {
        функция = LLVMAddFunction(модуль, "lirna_отпустить_слабую", LLVMFunctionType(LLVMVoidTypeInContext(контекст), &у, 1, false));
        // Internal linkage keeps the helper private to this module, so helpers of the same name in
        // other modules do not clash at link time.
        LLVMSetLinkage(функция, LLVMInternalLinkage);
        // The scope ends before the call below is emitted, so that call lands in the function that
        // asked for the release and not inside the helper.
        ВДругойФункции тут(*this, функция);
        constexpr std::string_view шаг = "ошибка освобождения слабой ссылки (ARC)";
        LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
        LLVMValueRef p = LLVMGetParam(функция, 0);
        построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, функция, "вход"));
        auto стало = отнять_от_счётчика(адрес_счётчика(построитель, контекст, p, 1), "текущий_слабый_счётчик_release",
                                        "новый_слабый_счётчик_release", шаг);
        if (!стало) return std::unexpected(стало.error());
        auto нет_слабых = построитель.сравнить_целые(LLVMIntEQ, *стало, LLVMConstInt(i64, 0, false), "нет_слабых_при_release", шаг);
        if (!нет_слабых) return std::unexpected(нет_слабых.error());
        // With atomic counts the strong references hold a weak one of their own: no strong count to read.
        LLVMValueRef пора = *нет_слабых;
        // Without atomic counts the weak count covers weak references alone, so zero is not
        // enough. With strong 1 and weak 1, dropping the weak one gives weak 0, yet the record is
        // alive and must stay. With strong 0 and weak 1, the same drop takes the last reference
        // and frees the memory.
        if (!атомарные_счётчики) {
            auto сильный = построитель.загрузить(i64, p, "сильный_счётчик_при_weak_release", шаг);
            if (!сильный) return std::unexpected(сильный.error());
            auto нет_сильных = построитель.сравнить_целые(LLVMIntEQ, *сильный, LLVMConstInt(i64, 0, false),
                                                          "нет_сильных_при_weak_release", шаг);
            if (!нет_сильных) return std::unexpected(нет_сильных.error());
            auto оба = построитель.операция(LLVMAnd, *нет_слабых, *нет_сильных, "пора_освободить_отложенный", шаг);
            if (!оба) return std::unexpected(оба.error());
            пора = *оба;
        }
        LLVMBasicBlockRef освободить_блок = LLVMAppendBasicBlockInContext(контекст, функция, "arc_освободить_отложенный");
        LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, функция, "arc_weak_продолжить");
        if (auto и = построитель.перейти_если(пора, освободить_блок, дальше, шаг); !и) return и;
        построитель.встать_в_конец(освободить_блок);
        if (auto и = освободить(p, "", шаг); !и) return и;
        if (auto и = построитель.перейти(дальше, шаг); !и) return и;
        построитель.встать_в_конец(дальше);
        if (auto и = построитель.вернуть_пусто(шаг); !и) return и;
    }
    LLVMValueRef а[] = {запись};
    auto и = построитель.вызвать(тип_функции(функция), функция, а, "", "ошибка освобождения слабой ссылки (ARC)");
    if (!и) return std::unexpected(и.error());
    return {};
}

// Returns the function that drops one strong reference to a record of this structure, generating
// it on the first request. The emitted function subtracts one and returns if references remain; at
// zero it releases each field according to its type and then gives back the memory or leaves that
// to the last weak reference.
Итог<LLVMValueRef> Кодогенератор::функция_отпускания(const std::string& структура) {
    const std::string имя = "lirna_отпустить_" + структура;
    // This may find a function whose body is still being written. For a structure with a field of
    // its own type, or two structures that refer to each other, that is what ends the recursion
    // during generation: the function is added to the module before its body is begun.
    if (LLVMValueRef есть = LLVMGetNamedFunction(модуль, имя.c_str())) return есть;
    auto где = структуры.find(структура);
    if (где == структуры.end()) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: структура '{}' не зарегистрирована", структура)));
    }
    LLVMTypeRef запись_т = где->second.first;
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // Out of line, calling itself at run time for fields of its own type: nested records of any
    // depth are released, and the program holds one copy of the code per structure.
    LLVMValueRef функция = LLVMAddFunction(модуль, имя.c_str(), LLVMFunctionType(LLVMVoidTypeInContext(контекст), &у, 1, false));
    LLVMSetLinkage(функция, LLVMInternalLinkage);
    ВДругойФункции тут(*this, функция);
    constexpr std::string_view шаг = "ошибка освобождения (ARC)";
    LLVMValueRef p = LLVMGetParam(функция, 0);
    построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, функция, "вход"));
    auto стало = отнять_от_счётчика(p, "текущий_счётчик", "новый_счётчик", шаг);
    if (!стало) return std::unexpected(стало.error());
    auto ноль = построитель.сравнить_целые(LLVMIntEQ, *стало, LLVMConstInt(i64, 0, false), "счётчик_ноль", шаг);
    if (!ноль) return std::unexpected(ноль.error());
    LLVMBasicBlockRef освободить_блок = LLVMAppendBasicBlockInContext(контекст, функция, "arc_освободить");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, функция, "arc_продолжить");
    // Both outcomes meet in дальше, which holds the function's only return.
    if (auto и = построитель.перейти_если(*ноль, освободить_блок, дальше, шаг); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(освободить_блок);
    const auto& поля = типы_полей[структура];
    for (unsigned к = 0; к < поля.size(); ++к) {
        const auto& [поле, тип] = поля[к];
        const bool слабое = полученные.объявленные_слабые_поля.содержит({структура, поле});
        // The element number skips the two counts, so field 0 is element 2.
        LLVMTypeRef тип_поля_llvm = LLVMStructGetTypeAtIndex(запись_т, к + 2);
        LLVMValueRef индексы[] = {LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false),
                                  LLVMConstInt(LLVMInt32TypeInContext(контекст), к + 2, false)};
        auto адрес = построитель.адрес_элемента(запись_т, p, индексы, "адрес_поля_для_отпускания", шаг);
        if (!адрес) return std::unexpected(адрес.error());
        // From here on the kinds are tried in order and the first match wins. A structure, a text
        // and a result of a structure are loaded and released as values; the remaining kinds are
        // released through the field's address, with отпустить_по_типу taking whatever no earlier
        // test claimed.
        if (const auto* с = тип.как<р::Структура>()) {
            auto значение = построитель.загрузить(у, *адрес, "значение_поля_для_отпускания", шаг);
            if (!значение) return std::unexpected(значение.error());
            // A field is never null once a constructor has run; the test keeps a half-made record safe.
            auto есть = построитель.сравнить_целые(LLVMIntNE, *значение, LLVMConstNull(у), "поле_не_пусто", шаг);
            if (!есть) return std::unexpected(есть.error());
            LLVMBasicBlockRef отпустить_поле = LLVMAppendBasicBlockInContext(контекст, функция, "arc_отпустить_поле");
            LLVMBasicBlockRef после_поля = LLVMAppendBasicBlockInContext(контекст, функция, "arc_после_поля");
            if (auto и = построитель.перейти_если(*есть, отпустить_поле, после_поля, шаг); !и) return std::unexpected(и.error());
            построитель.встать_в_конец(отпустить_поле);
            // Either call may start generating another helper. ВДругойФункции then brings the
            // builder back to the end of отпустить_поле, so the call and the jump after it still
            // land in this block.
            auto и = слабое ? отпустить_слабую(*значение) : отпустить(*значение, с->имя);
            if (!и) return std::unexpected(и.error());
            if (auto п = построитель.перейти(после_поля, шаг); !п) return std::unexpected(п.error());
            построитель.встать_в_конец(после_поля);
        } else if (тип.есть<р::Текст>()) {
            auto значение = построитель.загрузить(у, *адрес, "значение_текстового_поля_для_освобождения",
                                                  "ошибка освобождения текстового поля (ARC)");
            if (!значение) return std::unexpected(значение.error());
            if (auto и = освободить(*значение, "", "ошибка освобождения текстового поля (ARC)"); !и) return std::unexpected(и.error());
        } else if (auto объект = структура_результата(тип)) {
            auto запись = построитель.загрузить(тип_поля_llvm, *адрес, "результат_поля_для_отпускания", шаг);
            if (!запись) return std::unexpected(запись.error());
            if (auto и = отпустить_результат(*запись, *объект); !и) return std::unexpected(и.error());
        } else if (тексты_в(тип)) {
            if (auto и = освободить_тексты(*адрес, тип_поля_llvm); !и) return std::unexpected(и.error());
        } else if (auto с = структура_в(тип)) {
            if (auto и = отпустить_структуры(*адрес, тип_поля_llvm, *с); !и) return std::unexpected(и.error());
        } else if (auto и = отпустить_по_типу(*адрес, тип); !и) {
            return std::unexpected(и.error());
        }
    }
    // All strong references share one weak one, and it is dropped here, after the fields. With one
    // more weak reference outside, the weak count goes from 2 to 1 and the memory stays; without
    // one it goes from 1 to 0 and отпустить_слабую frees the record.
    if (атомарные_счётчики) {
        if (auto и = отпустить_слабую(p); !и) return std::unexpected(и.error());
        if (auto и = построитель.перейти(дальше, шаг); !и) return std::unexpected(и.error());
    } else {
        // If a weak reference remains, the memory is kept although the fields are gone: the strong
        // count stays 0 in it, and отпустить_слабую reads that 0 when the last weak reference goes
        // and frees the record then.
        auto слабых = построитель.загрузить(i64, адрес_счётчика(построитель, контекст, p, 1), "слабый_счётчик_при_free", шаг);
        if (!слабых) return std::unexpected(слабых.error());
        auto нет_слабых = построитель.сравнить_целые(LLVMIntEQ, *слабых, LLVMConstInt(i64, 0, false), "нет_слабых_ссылок", шаг);
        if (!нет_слабых) return std::unexpected(нет_слабых.error());
        LLVMBasicBlockRef реальный = LLVMAppendBasicBlockInContext(контекст, функция, "arc_реальный_free");
        if (auto и = построитель.перейти_если(*нет_слабых, реальный, дальше, шаг); !и) return std::unexpected(и.error());
        построитель.встать_в_конец(реальный);
        if (auto и = освободить(p, "", шаг); !и) return std::unexpected(и.error());
        if (auto и = построитель.перейти(дальше, шаг); !и) return std::unexpected(и.error());
    }
    построитель.встать_в_конец(дальше);
    if (auto и = построитель.вернуть_пусто(шаг); !и) return std::unexpected(и.error());
    return функция;
}

// The slot starts as zero, so a release on a path where nothing was stored yet finds null and does
// nothing.
Итог<LLVMValueRef> Кодогенератор::новый_слот_структуры(LLVMTypeRef тип, const std::string& имя) {
    return слот_с_нулём(тип, имя);
}

// Releases what a variable's slot holds: one pointer if no length is given, otherwise each element
// of an array of that length. The array's LLVM type is used only to address elements.
Итог<void> Кодогенератор::отпустить_слот(LLVMValueRef слот, LLVMTypeRef тип, const std::string& структура,
                                         std::optional<std::uint32_t> длина_массива) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    const std::string шаг = заполнить_все("ошибка чтения '{}' для освобождения (ARC)", структура);
    // Emits the release of one pointer cell: load, skip if null, release, then write null back. It
    // adds blocks and leaves the builder in the last of them, so code after a call to it runs on
    // both paths.
    auto отпустить_указатель = [&](LLVMValueRef адрес) -> Итог<void> {
        auto значение = построитель.загрузить(у, адрес, "загрузка_для_освобождения", шаг);
        if (!значение) return std::unexpected(значение.error());
        auto есть = построитель.сравнить_целые(LLVMIntNE, *значение, LLVMConstNull(у), "есть_что_отпустить", шаг);
        if (!есть) return std::unexpected(есть.error());
        LLVMBasicBlockRef отпустить_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "структура_отпустить");
        LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "структура_продолжить");
        if (auto и = построитель.перейти_если(*есть, отпустить_блок, дальше, шаг); !и) return и;
        построитель.встать_в_конец(отпустить_блок);
        if (auto и = отпустить(*значение, структура); !и) return и;
        // What a frame released is held no more: a loop body's frame is released on every pass.
        if (auto и = построитель.сохранить(LLVMConstNull(у), адрес, шаг); !и) return и;
        if (auto и = построитель.перейти(дальше, шаг); !и) return и;
        построитель.встать_в_конец(дальше);
        return {};
    };
    if (!длина_массива) return отпустить_указатель(слот);
    // The loop's blocks and its index slot have to be attached to a function.
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: 'отпустить' вызван вне тела функции"));
    // Every element of the array, in a loop of its own.
    auto индекс = alloca_в_начале_функции(i64, "индекс_отпускания");
    if (!индекс) return std::unexpected(индекс.error());
    // The slot is reused when the surrounding code runs again, so the index must be reset here
    // each time and not only once at the start of the function.
    if (auto и = построитель.сохранить(LLVMConstInt(i64, 0, false), *индекс, шаг); !и) return и;
    LLVMBasicBlockRef условие = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "отпускание_условие");
    LLVMBasicBlockRef тело = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "отпускание_тело");
    LLVMBasicBlockRef после = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "отпускание_после");
    if (auto и = построитель.перейти(условие, шаг); !и) return и;
    построитель.встать_в_конец(условие);
    auto i = построитель.загрузить(i64, *индекс, "индекс", шаг);
    if (!i) return std::unexpected(i.error());
    // The test stands before the body, so a length of 0 runs no pass; a length of 3 handles
    // indices 0, 1 and 2 and leaves at 3.
    auto меньше = построитель.сравнить_целые(LLVMIntULT, *i, LLVMConstInt(i64, *длина_массива, false), "есть_элемент", шаг);
    if (!меньше) return std::unexpected(меньше.error());
    if (auto и = построитель.перейти_если(*меньше, тело, после, шаг); !и) return и;
    построитель.встать_в_конец(тело);
    // The first index, 0, steps through the pointer to the array as a whole; the second picks the
    // element.
    LLVMValueRef индексы[] = {LLVMConstInt(i64, 0, false), *i};
    auto адрес = построитель.адрес_элемента(тип, слот, индексы, "адрес_элемента", шаг);
    if (!адрес) return std::unexpected(адрес.error());
    if (auto и = отпустить_указатель(*адрес); !и) return и;
    // This lands in the last block of the pointer release above, so null elements and released
    // ones both advance the index. The value i was loaded in the condition block, which every path
    // here has passed.
    auto следующий = построитель.операция(LLVMAdd, *i, LLVMConstInt(i64, 1, false), "индекс_плюс_один", шаг);
    if (!следующий) return std::unexpected(следующий.error());
    if (auto и = построитель.сохранить(*следующий, *индекс, шаг); !и) return и;
    if (auto и = построитель.перейти(условие, шаг); !и) return и;
    построитель.встать_в_конец(после);
    return {};
}

// Runs `действие` on the object of a successful, non-empty результат из S.
Итог<void> Кодогенератор::с_объектом_результата(LLVMValueRef запись, std::string_view шаг,
                                                 const std::function<Итог<void>(LLVMValueRef)>& действие) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    auto успешно = построитель.извлечь_значение(запись, 0, "успешно_для_объекта", шаг);
    if (!успешно) return std::unexpected(успешно.error());
    auto объект = построитель.извлечь_значение(запись, 1, "объект_результата", шаг);
    if (!объект) return std::unexpected(объект.error());
    auto есть = построитель.сравнить_целые(LLVMIntNE, *объект, LLVMConstNull(у), "объект_есть", шаг);
    if (!есть) return std::unexpected(есть.error());
    // Both values are already extracted, so a plain AND will do: nothing is read through the
    // object before the test.
    auto оба = построитель.операция(LLVMAnd, *успешно, *есть, "есть_объект", шаг);
    if (!оба) return std::unexpected(оба.error());
    LLVMBasicBlockRef с_объектом = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "результат_с_объектом");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "результат_продолжить");
    if (auto и = построитель.перейти_если(*оба, с_объектом, дальше, шаг); !и) return и;
    построитель.встать_в_конец(с_объектом);
    if (auto и = действие(*объект); !и) return и;
    if (auto и = построитель.перейти(дальше, шаг); !и) return и;
    построитель.встать_в_конец(дальше);
    return {};
}

// Drops the reference a successful result holds. A failed result, or a zeroed slot whose flag and
// object are both 0, passes through untouched.
Итог<void> Кодогенератор::отпустить_результат(LLVMValueRef запись, const std::string& структура) {
    return с_объектом_результата(запись, "ошибка освобождения (ARC)",
                                 [&](LLVMValueRef объект) { return отпустить(объект, структура); });
}

// Makes a result that is about to be stored own its object. When the value already brings its
// reference, adding another would leave a count that never reaches zero; for a shared one, leaving
// it out would let the first holder's release destroy the object under the second.
Итог<void> Кодогенератор::удержать_результат(LLVMValueRef запись, const ast::Выражение& значение) {
    // A call's result brings its own reference; any other result value, a container's read among them, is shared.
    if (значение.как<ast::выр::Успех>() || значение_своё(значение, РешённыйТип{})) return {};
    return с_объектом_результата(запись, "ошибка захвата (ARC)", [&](LLVMValueRef объект) { return захватить(объект); });
}

// Releases the structure variables of a frame in the order they were recorded. The slot given as
// пропустить is left alone and keeps its reference, for a value that has to outlive the frame.
Итог<void> Кодогенератор::отпустить_список_структур(const std::vector<ЗаписьФреймаСтруктур>& записи,
                                                    LLVMValueRef пропустить) {
    for (const auto& з : записи) {
        if (з.слот == пропустить) continue;
        // A variable holding a result of a structure is released as a whole value, since its
        // success flag decides whether there is an object at all.
        if (з.тип_результата) {
            auto запись = построитель.загрузить(з.тип_результата, з.слот, "результат_для_освобождения",
                                                заполнить_все("ошибка чтения '{}' для освобождения (ARC)", з.переменная));
            if (!запись) return std::unexpected(запись.error());
            if (auto и = отпустить_результат(*запись, з.структура); !и) return и;
            // Released once: a loop body's frame is released on every pass.
            if (auto и = построитель.сохранить(LLVMConstNull(з.тип_результата), з.слот, "ошибка освобождения (ARC)"); !и) {
                return и;
            }
            continue;
        }
        // Without a length the slot holds a single pointer; with one it holds an array of that
        // many pointers.
        LLVMTypeRef тип = з.длина_массива ? LLVMArrayType2(LLVMPointerTypeInContext(контекст, 0), *з.длина_массива)
                                          : LLVMPointerTypeInContext(контекст, 0);
        if (auto и = отпустить_слот(з.слот, тип, з.структура, з.длина_массива); !и) return и;
    }
    return {};
}

// Takes a value off the list of temporaries. True means it was there and its one reference now
// belongs to the caller, who must store or release it; false means the value is borrowed and the
// list is unchanged. Ignoring a true result would leak the record.
bool Кодогенератор::забрать_временную(LLVMValueRef значение) {
    // From the end: the temporary taken is nearly always the one just made, and a long literal
    // would otherwise search all those before it for each element.
    auto где = std::find_if(временные_структуры.rbegin(), временные_структуры.rend(),
                            [&](const auto& в) { return в.first == значение; });
    if (где == временные_структуры.rend()) return false;
    // The base of a reverse iterator points one past its element, so it is moved one step further
    // first. For a match at index 2 of 3, где.base() is the end and std::next(где).base() is index
    // 2, the entry to erase.
    временные_структуры.erase(std::next(где).base());
    return true;
}

// Makes a value about to be stored hold exactly one reference of its own. A temporary passes on
// the one it came with and emits no code; a borrowed value gets a new one. The value must not be
// released as a temporary afterwards, and taking it off the list ensures that.
Итог<void> Кодогенератор::удержать(LLVMValueRef значение) {
    if (забрать_временную(значение)) return {};
    return захватить(значение);
}

// Drops the latest entry for this text and does nothing if there is none. Just one entry goes,
// even if the same text was recorded more than once.
void Кодогенератор::забыть_текст(LLVMValueRef текст) {
    auto где = std::find(удерживаемые_тексты.rbegin(), удерживаемые_тексты.rend(), текст);
    if (где != удерживаемые_тексты.rend()) удерживаемые_тексты.erase(std::next(где).base());
}

// Releases the temporaries recorded since the mark с, which holds the length each list had when it
// was taken. With marks of 2 and a list of 5, entries 2, 3 and 4 are released and the first two
// stay with the enclosing code.
Итог<void> Кодогенератор::отпустить_временные(МеткаВременных с, bool забыть) {
    // After a terminator no instruction may be added, so nothing is emitted; the lists are still
    // shortened below if asked.
    if (блок_не_завершён()) {
        for (std::size_t i = с.структур; i < временные_структуры.size(); ++i) {
            if (auto и = отпустить(временные_структуры[i].first, временные_структуры[i].second); !и) return и;
        }
        for (std::size_t i = с.контрактов; i < временные_контракты.size(); ++i) {
            if (auto и = отпустить_контрактное_значение(временные_контракты[i].first, временные_контракты[i].second); !и) return и;
        }
        for (std::size_t i = с.владений; i < временные_владения.size(); ++i) {
            if (auto и = отпустить_значение(временные_владения[i].first, временные_владения[i].second); !и) return и;
        }
    }
    // Without забыть the entries stay listed, so the same temporaries can be released again in
    // code for another path. With it, they are dropped from the lists and later calls do not
    // release them twice.
    if (забыть) {
        // The minimum matters when entries older than the mark have been taken since: a list may
        // now be shorter than the mark, and resize alone would then fill it up with empty entries.
        временные_структуры.resize(std::min(с.структур, временные_структуры.size()));
        временные_контракты.resize(std::min(с.контрактов, временные_контракты.size()));
        временные_владения.resize(std::min(с.владений, временные_владения.size()));
    }
    return {};
}

// Null means that the structure or the field is unknown. The pointer leads into типы_полей, so it
// is good only while that table's entry is left unchanged.
const РешённыйТип* Кодогенератор::тип_поля(const std::string& структура, const std::string& поле) const {
    auto где = типы_полей.find(структура);
    if (где == типы_полей.end()) return nullptr;
    for (const auto& [имя, тип] : где->second) {
        if (имя == поле) return &тип;
    }
    return nullptr;
}

// Names the structure inside a result type, and gives nothing for other results or for a structure
// that was never registered. Release code relies on this, as it needs a registered record type for
// the name.
std::optional<std::string> Кодогенератор::структура_результата(const РешённыйТип& тип) const {
    const auto* рез = тип.как<р::Результат>();
    if (!рез) return std::nullopt;
    const auto* с = рез->значение->как<р::Структура>();
    if (!с || !структуры.contains(с->имя)) return std::nullopt;
    return с->имя;
}

// Names the structure a written type stands for. A plain type must be registered; a generic one
// gets the mangled name built from its arguments, and that name is not checked here, so a missing
// record shows up only when it is looked up.
std::optional<std::string> Кодогенератор::структура_типа(const ast::Тип& тип) const {
    if (const auto* п = тип.как<ast::тип::Пользовательский>(); п && структуры.contains(п->имя)) return п->имя;
    if (const auto* о = тип.как<ast::тип::Обобщённый>(); о && полученные.обобщённые_структуры.содержит(о->имя)) {
        std::vector<РешённыйТип> аргументы;
        for (const auto& т : о->параметры) аргументы.push_back(semantic::решённый_тип(т));
        return semantic::манглированное_имя_многих(о->имя, аргументы);
    }
    return std::nullopt;
}

// The structure of the value of a result any expression gives (a call's, a method's, an element's),
// as the analyser typed it.
std::optional<std::string> Кодогенератор::структура_значения_результата(const ast::Выражение& выражение) const {
    const РешённыйТип* тип = решённый_тип_выражения(выражение);
    const auto* рез = тип ? тип->как<р::Результат>() : nullptr;
    const auto* с = рез ? рез->значение->как<р::Структура>() : nullptr;
    if (!с || !структуры.contains(с->имя)) return std::nullopt;
    return с->имя;
}

// Tells which structure an expression gives without emitting any code, so it may be asked before
// generation and more than once. It follows the form of the expression: variable, call, field,
// method or index, going down into the owner where needed. Nothing means "not a structure, or not
// known to be one", and callers decide whether that is an error.
std::optional<std::string> Кодогенератор::структура_выражения(const ast::Выражение& выражение) const {
    auto из_типа = [&](const ast::Тип& тип) { return структура_типа(тип); };
    if (const auto* и = выражение.как<ast::выр::Идентификатор>()) {
        auto где = переменные.find(и->имя);
        if (где == переменные.end()) return std::nullopt;
        if (const auto* с = std::get_if<сведения::Структура>(&где->second.информация)) return с->имя;
        return std::nullopt;
    }
    if (const auto* в = выражение.как<ast::выр::ВызовФункции>()) {
        // A call of a structure's name is its constructor. This is tested before the tables of
        // functions.
        if (структуры.contains(в->имя)) return в->имя;
        if (полученные.обобщённые_структуры.содержит(в->имя)) {
            std::vector<РешённыйТип> аргументы;
            for (const auto& т : в->типовые_параметры) аргументы.push_back(semantic::решённый_тип(т));
            return semantic::манглированное_имя_многих(в->имя, аргументы);
        }
        if (полученные.обобщённые_функции.содержит(в->имя) && в->типовые_параметры.size() == 1) {
            // A generic function is looked up under its mangled name, by asking again about a call
            // with that name. The new call carries no type parameters, so this branch cannot be
            // taken twice and the recursion ends.
            return структура_выражения(ast::выр::ВызовФункции{
                .имя = semantic::манглированное_имя(в->имя, semantic::решённый_тип(в->типовые_параметры[0]))});
        }
        if (const std::string* с = полученные.функции_возвращающие_структуру.найти(в->имя)) return *с;
        if (auto где = возвраты_функций.find(в->имя); где != возвраты_функций.end()) return из_типа(где->second);
        return std::nullopt;
    }
    if (const auto* д = выражение.как<ast::выр::ДоступКПолю>()) {
        // For a variable holding a result, .значение is the result's content, and the answer is
        // final even if that content is no structure.
        if (const auto* и = д->объект->как<ast::выр::Идентификатор>(); и && д->поле == "значение") {
            auto где = переменные.find(и->имя);
            if (где != переменные.end()) {
                if (const auto* рез = std::get_if<сведения::Результат>(&где->second.информация)) return рез->структура_значения;
            }
        }
        // Other results, such as a call's, are resolved through the analyser's type. If that gives
        // nothing, the code goes on, because значение may also be an ordinary field of a
        // structure.
        if (д->поле == "значение") {
            if (auto с = структура_значения_результата(*д->объект)) return с;
        }
        auto владелец = структура_выражения(*д->объект);
        if (!владелец) return std::nullopt;
        const РешённыйТип* тип = тип_поля(*владелец, д->поле);
        if (тип && тип->есть<р::Структура>()) return тип->как<р::Структура>()->имя;
        return std::nullopt;
    }
    if (const auto* м = выражение.как<ast::выр::ВызовМетода>()) {
        if (const auto* и = м->объект->как<ast::выр::Идентификатор>(); и && м->метод == "получить") {
            auto где = переменные.find(и->имя);
            if (где != переменные.end()) {
                if (const auto* к = std::get_if<сведения::Канал>(&где->second.информация)) return к->структура_элемента;
            }
        }
        // For a dictionary this method gives no structure directly, unlike значение_по_индексу
        // below, which returns the stored value's structure.
        if (auto к = контейнер_выражения(*м->объект); к && м->метод == "получить") {
            if (к->список) return к->список->структура_элемента;
            if (к->словарь) return std::nullopt;
        }
        if (auto к = контейнер_выражения(*м->объект); к && м->метод == "значение_по_индексу" && к->словарь) {
            return к->словарь->структура_значения;
        }
        auto владелец = структура_выражения(*м->объект);
        if (!владелец) return std::nullopt;
        if (const std::string* с = полученные.методы_возвращающие_структуру.найти({*владелец, м->метод})) return *с;
        // A method's return type is kept under the structure's name, two underscores and the
        // method's name, as in Точка__сдвинуть.
        if (auto где = возвраты_функций.find(*владелец + "__" + м->метод); где != возвраты_функций.end()) {
            return из_типа(где->second);
        }
        return std::nullopt;
    }
    if (const auto* д = выражение.как<ast::выр::ДоступПоИндексу>()) {
        // Counts the indices down to what is being indexed: м[1][2] ends with м as the base and a
        // depth of 2. The depth then separates an element from a whole row.
        std::size_t глубина = 1;
        const ast::Выражение* основа = &*д->массив;
        while (const auto* в = основа->как<ast::выр::ДоступПоИндексу>()) {
            основа = &*в->массив;
            ++глубина;
        }
        if (const auto* и = основа->как<ast::выр::Идентификатор>()) {
            auto где = переменные.find(и->имя);
            if (где == переменные.end()) return std::nullopt;
            return структура_переменной_на_глубине(где->second, глубина);
        }
        if (const auto* п = основа->как<ast::выр::ДоступКПолю>()) {
            if (auto владелец = структура_выражения(*п->объект)) {
                return структура_типа_на_глубине(тип_поля(*владелец, п->поле), глубина);
            }
            // An array a result holds (к.значение[1]): the element's type is the analyser's.
            const РешённыйТип* тип = решённый_тип_выражения(выражение);
            const auto* с = тип ? тип->как<р::Структура>() : nullptr;
            if (с && структуры.contains(с->имя)) return с->имя;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// The counterpart of структура_выражения for the left side of an assignment. It follows a name, a
// chain of fields or a chain of indices down to a variable and works back up from its type, also
// without emitting code.
std::optional<std::string> Кодогенератор::структура_места(const ast::МестоЗаписи& место) const {
    if (const auto* и = место.как<ast::место::Имя>()) return структура_выражения(ast::выр::Идентификатор{и->имя});
    if (const auto* п = место.как<ast::место::Поле>()) {
        auto владелец = структура_места(*п->объект);
        if (!владелец) return std::nullopt;
        const РешённыйТип* тип = тип_поля(*владелец, п->поле);
        if (тип && тип->есть<р::Структура>()) return тип->как<р::Структура>()->имя;
        return std::nullopt;
    }
    std::size_t глубина = 1;
    // Names and fields have been dealt with above, so the place must be an index here; the cast is
    // used without a test.
    const ast::МестоЗаписи* основа = &*место.как<ast::место::Индекс>()->массив;
    while (const auto* в = основа->как<ast::место::Индекс>()) {
        основа = &*в->массив;
        ++глубина;
    }
    if (const auto* имя = основа->как<ast::место::Имя>()) {
        auto где = переменные.find(имя->имя);
        if (где == переменные.end()) return std::nullopt;
        return структура_переменной_на_глубине(где->second, глубина);
    }
    // An element of an array field of structures: a place that holds and releases like a variable's element.
    if (const auto* п = основа->как<ast::место::Поле>()) {
        auto владелец = структура_места(*п->объект);
        // An unknown owner becomes a null type, for which the helper gives nothing.
        return структура_типа_на_глубине(владелец ? тип_поля(*владелец, п->поле) : nullptr, глубина);
    }
    return std::nullopt;
}

// True when the expression reads a text field of a known structure. Such a text belongs to its
// record, so reading it does not hand over ownership.
bool Кодогенератор::это_чтение_текстового_поля(const ast::Выражение& выражение) const {
    const auto* д = выражение.как<ast::выр::ДоступКПолю>();
    if (!д) return false;
    auto владелец = структура_выражения(*д->объект);
    if (!владелец) return false;
    const РешённыйТип* тип = тип_поля(*владелец, д->поле);
    return тип && тип->есть<р::Текст>();
}

// Finds a field by name and returns its address with its element number in the record. For fields
// {имя, возраст}, возраст is at position 1 and gets number 3. The number lets the caller ask LLVM
// for the field's type. The record must be a non-null one of exactly this structure, since nothing
// checks it at run time.
Итог<std::pair<LLVMValueRef, unsigned>> Кодогенератор::адрес_поля(LLVMValueRef запись, const std::string& структура,
                                                                 const std::string& поле, const std::string& шаг) {
    auto где = структуры.find(структура);
    if (где == структуры.end()) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: структура '{}' не найдена", структура)));
    }
    const auto& имена = где->second.second;
    auto позиция = std::find(имена.begin(), имена.end(), поле);
    if (позиция == имена.end()) {
        return std::unexpected(ошибка(заполнить_все("у структуры '{}' нет поля '{}'", структура, поле)));
    }
    const unsigned номер = static_cast<unsigned>(позиция - имена.begin()) + 2;
    LLVMValueRef индексы[] = {LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false),
                              LLVMConstInt(LLVMInt32TypeInContext(контекст), номер, false)};
    auto адрес = построитель.адрес_элемента(где->second.first, запись, индексы, поле, шаг);
    if (!адрес) return std::unexpected(адрес.error());
    return std::pair{*адрес, номер};
}

// Allocates a record, sets both counts, zeroes the fields and then stores the arguments one by one
// in field order. The record exists before its arguments are computed. The result is a temporary
// with one strong reference: whoever keeps it takes that reference through забрать_временную or
// удержать.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_вызов_конструктора(const std::string& структура,
                                                                  const std::vector<ast::Выражение>& аргументы) {
    auto где = структуры.find(структура);
    if (где == структуры.end()) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: структура '{}' не зарегистрирована", структура)));
    }
    LLVMTypeRef тип = где->second.first;
    // A copy, so the loops below do not depend on the table staying as it is while the arguments
    // are generated.
    const auto имена = где->second.second;
    if (аргументы.size() != имена.size()) {
        return std::unexpected(ошибка(заполнить_все(
            "конструктор '{}' ожидает {} аргумент(ов), передано {} — это должно было быть отловлено семантическим "
            "анализатором раньше",
            структура, имена.size(), аргументы.size())));
    }
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // The size is a constant that LLVM works out from the module's data layout, so padding and
    // pointer width are those of the target.
    auto запись = выделить(LLVMSizeOf(тип), "новый_объект", заполнить_все("ошибка выделения памяти для '{}'", структура));
    if (!запись) return запись;
    // This one reference is the temporary's own. Storing the new record in a variable or field
    // moves it there without raising the count.
    if (auto и = построитель.сохранить(LLVMConstInt(i64, 1, false), *запись,
                                       заполнить_все("ошибка инициализации счётчика ссылок '{}'", структура));
        !и) {
        return std::unexpected(и.error());
    }
    // With atomic counts the strong references together own one weak reference, so the count
    // begins at 1; otherwise it covers weak references alone and begins at 0. The two release
    // functions depend on this start: the wrong value would free the record early or never.
    if (auto и = построитель.сохранить(LLVMConstInt(i64, атомарные_счётчики ? 1 : 0, false),
                                       адрес_счётчика(построитель, контекст, *запись, 1),
                                       заполнить_все("ошибка инициализации счётчика слабых ссылок '{}'", структура));
        !и) {
        return std::unexpected(и.error());
    }
    // Fields first get their zero: a release half way through must see no garbage.
    for (unsigned к = 0; к < имена.size(); ++к) {
        auto адрес = адрес_поля(*запись, структура, имена[к], заполнить_все("ошибка получения адреса поля '{}' структуры '{}'",
                                                                             имена[к], структура));
        if (!адрес) return std::unexpected(адрес.error());
        LLVMTypeRef тип_поля_llvm = LLVMStructGetTypeAtIndex(тип, к + 2);
        if (auto и = построитель.обнулить(адрес->first, тип_поля_llvm, "ошибка записи поля"); !и) {
            return std::unexpected(и.error());
        }
    }
    // A temporary from here on: a «?» failing in an argument releases the half-built record.
    временные_структуры.emplace_back(*запись, структура);
    for (unsigned к = 0; к < имена.size(); ++к) {
        // записать_поле treats this like any assignment and reads the field's old value first; the
        // zeros written above are what it finds there.
        if (auto и = записать_поле(*запись, структура, имена[к], аргументы[к]); !и) return std::unexpected(и.error());
    }
    return запись;
}

// Stores a value in a field so that the record ends up owning what it holds and the old content is
// released. The work depends on the field's type, but one order holds throughout: compute the new
// value, secure it, and only then let the old one go. Both the constructor's first write and a
// later overwrite fit this.
Итог<void> Кодогенератор::записать_поле(LLVMValueRef запись, const std::string& структура, const std::string& поле,
                                        const ast::Выражение& значение) {
    const std::string шаг = заполнить_все("ошибка записи поля '{}' структуры '{}'", поле, структура);
    const РешённыйТип* тип = тип_поля(структура, поле);
    if (!тип) return std::unexpected(ошибка(заполнить_все("у структуры '{}' нет поля '{}'", структура, поле)));
    if (значение.как<ast::выр::НеуказаноЛит>()) {
        return std::unexpected(ошибка(
            "'неуказано' можно присвоить только опциональной переменной (целое?, дробное?, верно?) — у структуры и текста "
            "пустого значения нет"));
    }
    auto адрес = адрес_поля(запись, структура, поле, шаг);
    if (!адрес) return std::unexpected(адрес.error());
    LLVMTypeRef тип_llvm = LLVMStructGetTypeAtIndex(структуры.at(структура).first, адрес->second);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    if (const auto* с = тип->как<р::Структура>()) {
        auto новое = сгенерировать_выражение(значение);
        if (!новое) return std::unexpected(новое.error());
        // Read after the new value is computed, because computing it may itself assign to this
        // field. A pointer read earlier could then be one that is already released.
        auto старое = построитель.загрузить(у, адрес->first, "старое_значение_поля", шаг);
        if (!старое) return std::unexpected(старое.error());
        const bool слабое = полученные.объявленные_слабые_поля.содержит({структура, поле});
        // The value leaves the list of temporaries in either case, so from here on its reference
        // is this function's to place or to drop.
        const bool своё = забрать_временную(*новое);
        if (слабое) {
            // A weak field raises only the weak count, even for a value that brought its own
            // strong reference; that one is dealt with at the end.
            if (auto и = захватить_слабую(*новое); !и) return и;
        } else if (!своё) {
            if (auto и = захватить(*новое); !и) return и;
        }
        if (auto и = построитель.сохранить(*новое, адрес->first, шаг); !и) return и;
        // The old value goes after the new one is held: a field given its own value survives.
        auto есть = построитель.сравнить_целые(LLVMIntNE, *старое, LLVMConstNull(у), "старое_не_пусто", шаг);
        if (!есть) return std::unexpected(есть.error());
        LLVMBasicBlockRef отпустить_блок = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "поле_отпустить_старое");
        LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "поле_продолжить");
        if (auto и = построитель.перейти_если(*есть, отпустить_блок, дальше, шаг); !и) return и;
        построитель.встать_в_конец(отпустить_блок);
        // The old value is dropped by the same kind of count that it was held with.
        if (auto и = слабое ? отпустить_слабую(*старое) : отпустить(*старое, с->имя); !и) return и;
        if (auto и = построитель.перейти(дальше, шаг); !и) return и;
        построитель.встать_в_конец(дальше);
        // An owned value only a weak field points to has nobody to keep it alive.
        if (слабое && своё) return отпустить(*новое, с->имя);
        return {};
    }
    if (тип->есть<р::Текст>()) {
        auto новое = сгенерировать_выражение(значение);
        if (!новое) return std::unexpected(новое.error());
        LLVMValueRef текст = *новое;
        // A fresh text goes in as it is; anything else as the record's own copy, made before the
        // old text is freed (the two may be the same).
        if (!является_текст_порождающим(значение)) {
            auto копия = копия_текста(*новое);
            if (!копия) return std::unexpected(копия.error());
            текст = *копия;
        }
        auto старое = построитель.загрузить(у, адрес->first, "старое_текстовое_поле_для_освобождения",
                                            "ошибка чтения старого текстового поля");
        if (!старое) return std::unexpected(старое.error());
        if (auto и = освободить(*старое, "", "ошибка освобождения старого текстового поля"); !и) return и;
        return построитель.сохранить(текст, адрес->first, шаг);
    }
    // A field of a result of a structure holds the object as a variable of it does.
    if (auto объект = структура_результата(*тип)) {
        auto новое = сгенерировать_выражение(значение);
        if (!новое) return std::unexpected(новое.error());
        // The new object is held before the old one is released, so giving the field its own value
        // does not drop the last reference in between.
        if (auto и = удержать_результат(*новое, значение); !и) return и;
        auto старое = построитель.загрузить(тип_llvm, адрес->first, "старый_результат_поля", шаг);
        if (!старое) return std::unexpected(старое.error());
        if (auto и = построитель.сохранить(*новое, адрес->first, шаг); !и) return и;
        // In a record under construction the old result is all zero, so its flag is false and
        // nothing is released.
        return отпустить_результат(*старое, *объект);
    }
    if (по_обходу(*тип)) return переписать_владеющее(адрес->first, *тип, значение);
    if (auto с = структура_в(*тип)) return записать_массив_структур(адрес->first, тип_llvm, *с, значение, true);
    // The record owns an array of results as a variable does: the old value dropped, the new one its own.
    if (по_обходу(*тип) && тип->есть<р::Массив>()) return переписать_владеющее(адрес->first, *тип, значение);
    // Arrays reach this point only when the earlier branches have not claimed them; the last
    // argument tells whether their elements are texts, which need copies of their own.
    if (LLVMGetTypeKind(тип_llvm) == LLVMArrayTypeKind) return переписать_массив(адрес->first, тип_llvm, значение, тексты_в(*тип));
    auto новое = значение_для_слота(значение, тип_llvm);
    if (!новое) return std::unexpected(новое.error());
    // Plain values such as numbers have no old content to release, so a store is enough.
    if (!владеет_чем_то(*тип)) return построитель.сохранить(*новое, адрес->first, шаг);
    // The record keeps what the value owns as its own; the old value goes after the new one is held.
    if (!значение_своё(значение, *тип)) новое = удержать_значение(*новое, *тип);
    if (!новое) return std::unexpected(новое.error());
    auto старое = построитель.загрузить(тип_llvm, адрес->first, "старое_значение_поля", шаг);
    if (!старое) return std::unexpected(старое.error());
    if (auto и = построитель.сохранить(*новое, адрес->first, шаг); !и) return и;
    return отпустить_значение(*старое, *тип);
}

// Returns the record's address together with its structure's name, which is what reading a field
// needs. The structure is settled first, so a wrong expression is refused before any code for it
// is emitted, with a message that tells an unknown variable from one that has no fields.
Итог<Кодогенератор::МестоСтруктуры> Кодогенератор::получить_структуру_из_выражения(const ast::Выражение& выражение) {
    auto структура = структура_выражения(выражение);
    if (!структура) {
        if (const auto* и = выражение.как<ast::выр::Идентификатор>()) {
            if (!переменные.contains(и->имя)) {
                return std::unexpected(ошибка(заполнить_все("переменная '{}' не найдена", и->имя)));
            }
            return std::unexpected(
                ошибка(заполнить_все("переменная '{}' не является структурой — у неё нет полей", и->имя)));
        }
        return std::unexpected(ошибка(заполнить_все(
            "доступ к полю поддержан пока только для простых переменных (юзер.поле), цепочек через поля-структуры (а.б.в), "
            "вызовов методов/функций, возвращающих структуру (объект.метод().поле), и индексации массива структур "
            "(массив[i].поле) — не для {}",
            ast::отладка(выражение))));
    }
    auto значение = сгенерировать_выражение(выражение);
    if (!значение) return std::unexpected(значение.error());
    return МестоСтруктуры{*значение, *структура};
}

// The same pair for the left side of an assignment like х.поле or м[i].поле. Only a variable or an
// array element can be the owner here; a field as the owner is refused at once with an error.
Итог<Кодогенератор::МестоСтруктуры> Кодогенератор::получить_структуру_из_места(const ast::МестоЗаписи& место) {
    if (место.как<ast::место::Поле>()) {
        return std::unexpected(ошибка(
            "присваивание в поле структуры, полученной через поле другой структуры (а.б.в = значение;), пока не "
            "поддержано — известное ограничение текущей версии"));
    }
    auto структура = структура_места(место);
    if (const auto* и = место.как<ast::место::Имя>()) {
        if (!переменные.contains(и->имя)) return std::unexpected(ошибка(заполнить_все("переменная '{}' не найдена", и->имя)));
        if (!структура) {
            return std::unexpected(
                ошибка(заполнить_все("переменная '{}' не является структурой — у неё нет полей", и->имя)));
        }
        // The slot of the variable holds a pointer, so reading it gives the record itself, and a
        // write through it is seen by every holder of that record.
        auto значение = прочитать_переменную(и->имя);
        if (!значение) return std::unexpected(значение.error());
        return МестоСтруктуры{*значение, *структура};
    }
    // Only an index is left here, as names and fields have already returned.
    const auto* и = место.как<ast::место::Индекс>();
    auto массив = получить_массив_из_места(*и->массив);
    if (!массив) return std::unexpected(массив.error());
    // Both conditions count. In an array of arrays of structures the element structure is known,
    // but the element of the outer array is a row, whose LLVM type is an array and not a pointer,
    // so it has no fields.
    if (!массив->структура_элемента || LLVMGetTypeKind(массив->тип_элемента) != LLVMPointerTypeKind) {
        return std::unexpected(ошибка(заполнить_все("элемент массива {} не является структурой — у него нет полей",
                                                    ast::отладка(*и->массив))));
    }
    auto индекс = сгенерировать_выражение(*и->индекс);
    if (!индекс) return std::unexpected(индекс.error());
    // Widened to 64 bits before the bounds check, so the check and the address below use the very
    // same value.
    auto широкий = индекс_в_i64(*индекс, *и->индекс, "индекс_запись_в_поле_структуры");
    if (!широкий) return std::unexpected(широкий.error());
    // This has to come before the address is computed: beyond the end, the load below would take
    // foreign bytes for a record's address.
    if (auto п = проверить_границы_массива(*широкий, массив->длина); !п) return std::unexpected(п.error());
    LLVMValueRef индексы[] = {LLVMConstInt(LLVMInt64TypeInContext(контекст), 0, false), *широкий};
    auto адрес = построитель.адрес_элемента(LLVMArrayType2(массив->тип_элемента, массив->длина), массив->адрес, индексы,
                                            "адрес_элемента_структуры_запись", "ошибка доступа к элементу массива");
    if (!адрес) return std::unexpected(адрес.error());
    // The element is a pointer to the record, borrowed from the array: its count is not raised,
    // because the record is only written through and not kept.
    auto элемент = построитель.загрузить(массив->тип_элемента, *адрес, "элемент_структуры_запись",
                                         "ошибка чтения элемента массива");
    if (!элемент) return std::unexpected(элемент.error());
    return МестоСтруктуры{*элемент, *массив->структура_элемента};
}

}  // namespace лирна::codegen
