// What a value owns, read off its resolved type: the texts it frees and the structures it holds.
// One walk over the type serves every place that keeps, copies or drops such a value, whatever
// nesting of results and arrays leads to them.
#include "codegen/генератор.h"

namespace лирна::codegen {

namespace р = semantic::решённый;

// Answers from the type alone, and decides whether the walk, the retaining and the dropping emit
// anything. Arrays and results answer for what they hold: an array of three results of text goes
// array, result, text and gives true, while a result of an integer gives false. A structure counts
// only when its name is registered in `структуры`. Its fields are not looked into, so a structure
// that refers to itself cannot make the recursion endless.
bool Кодогенератор::владеет_чем_то(const РешённыйТип& тип) const {
    if (тип.есть<р::Текст>()) return true;
    if (const auto* с = тип.как<р::Структура>()) return структуры.contains(с->имя);
    if (const auto* м = тип.как<р::Массив>()) return владеет_чем_то(*м->элемент);
    if (const auto* рез = тип.как<р::Результат>()) return владеет_чем_то(*рез->значение);
    return false;
}

// Emits code that visits the owned leaves stored at `адрес`, which must point to storage laid out
// as `тип`. `действие` gets the address of a leaf, not its value, so it can replace what lies
// there. It sees only texts and registered structures; arrays and results are taken apart here. A
// type that owns nothing emits nothing, so callers need no check of their own.
Итог<void> Кодогенератор::обойти_владение(LLVMValueRef адрес, const РешённыйТип& тип, const ДействиеВладения& действие) {
    if (!владеет_чем_то(тип)) return {};
    if (тип.есть<р::Текст>() || тип.есть<р::Структура>()) return действие(адрес, тип);
    constexpr std::string_view шаг = "ошибка обхода владеемых значений";
    auto тип_llvm = решённый_тип_в_llvm(тип);
    if (!тип_llvm) return std::unexpected(тип_llvm.error());
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    if (const auto* м = тип.как<р::Массив>()) {
        // The array's length is part of its type, so the bound is a constant. The element goes
        // through the same walk, which is how arrays of arrays or of results are covered.
        return обойти(LLVMConstInt(i64, м->размер, false), "обход_владения", [&](LLVMValueRef i) -> Итог<void> {
            // The first index stays at the array itself, the second picks the element inside it.
            LLVMValueRef индексы[] = {LLVMConstInt(i64, 0, false), i};
            auto элемент = построитель.адрес_элемента(*тип_llvm, адрес, индексы, "владеемый_элемент", шаг);
            if (!элемент) return std::unexpected(элемент.error());
            return обойти_владение(*элемент, *м->элемент, действие);
        });
    }
    // A result owns its value only after a success.
    const auto& значение = *тип.как<р::Результат>()->значение;
    // A result lies in memory as a struct: field 0 is the i1 success flag, field 1 the value. The
    // flag is read first because after a failure field 1 holds nothing that may be freed or
    // copied.
    LLVMValueRef к_успеху[] = {LLVMConstInt(i32, 0, false), LLVMConstInt(i32, 0, false)};
    auto где_успех = построитель.адрес_элемента(*тип_llvm, адрес, к_успеху, "адрес_успеха", шаг);
    if (!где_успех) return std::unexpected(где_успех.error());
    auto успешно = построитель.загрузить(LLVMInt1TypeInContext(контекст), *где_успех, "успешно_владеет", шаг);
    if (!успешно) return std::unexpected(успешно.error());
    LLVMBasicBlockRef внутри = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "владение_успеха");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "владение_дальше");
    if (auto и = построитель.перейти_если(*успешно, внутри, дальше, шаг); !и) return и;
    построитель.встать_в_конец(внутри);
    LLVMValueRef к_значению[] = {LLVMConstInt(i32, 0, false), LLVMConstInt(i32, 1, false)};
    auto где_значение = построитель.адрес_элемента(*тип_llvm, адрес, к_значению, "адрес_значения_результата", шаг);
    if (!где_значение) return std::unexpected(где_значение.error());
    // The nested walk may open blocks of its own and leave the builder in the last of them. The
    // jump that follows is therefore emitted from wherever the walk ended: for a result of a
    // result of text, the inner "владение_дальше" jumps to the outer one.
    if (auto и = обойти_владение(*где_значение, значение, действие); !и) return и;
    if (auto и = построитель.перейти(дальше, шаг); !и) return и;
    // Both paths meet here, so the caller goes on emitting as if the walk were straight-line code.
    построитель.встать_в_конец(дальше);
    return {};
}

// Runs `тело` on the pointer at `адрес` when it is not null.
Итог<void> Кодогенератор::если_не_пусто(LLVMValueRef адрес, const std::function<Итог<void>(LLVMValueRef)>& тело) {
    // `тело` receives the loaded pointer, while the address stays with the caller. The run-time
    // test is what lets zeroed slots and already dropped values pass through retaining and
    // dropping without effect.
    constexpr std::string_view шаг = "ошибка чтения владеемого значения";
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    auto значение = построитель.загрузить(у, адрес, "владеемое", шаг);
    if (!значение) return std::unexpected(значение.error());
    auto есть = построитель.сравнить_целые(LLVMIntNE, *значение, LLVMConstNull(у), "владеемое_есть", шаг);
    if (!есть) return std::unexpected(есть.error());
    LLVMBasicBlockRef да = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "владеемое_не_пусто");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "владеемое_дальше");
    if (auto и = построитель.перейти_если(*есть, да, дальше, шаг); !и) return и;
    построитель.встать_в_конец(да);
    // The body may move the builder to another block; the jump to the common continuation is added
    // after it, wherever it stopped.
    if (auto и = тело(*значение); !и) return и;
    if (auto и = построитель.перейти(дальше, шаг); !и) return и;
    построитель.встать_в_конец(дальше);
    return {};
}

// Turns a bitwise copy already lying at `адрес` into an owner of its own. Until this runs, the
// copy and its source share the same pointers, and dropping both would free one text twice.
Итог<void> Кодогенератор::удержать_по_типу(LLVMValueRef адрес, const РешённыйТип& тип) {
    return обойти_владение(адрес, тип, [&](LLVMValueRef где, const РешённыйТип& лист) -> Итог<void> {
        return если_не_пусто(где, [&](LLVMValueRef значение) -> Итог<void> {
            // A structure is shared: it is captured once more and the pointer in the slot stays
            // the same. A text is duplicated instead, so its slot must be overwritten with the
            // copy, while the source keeps the original.
            if (лист.есть<р::Структура>()) return захватить(значение);
            auto копия = копия_текста(значение);
            if (!копия) return std::unexpected(копия.error());
            return построитель.сохранить(*копия, где, "ошибка копирования владеемого текста");
        });
    });
}

// Gives up everything owned at `адрес`: structures are released under their type's name, texts are
// freed. The storage itself stays, and so does a result's success flag. A second drop of the same
// place enters the success branch again, finds null and does nothing.
Итог<void> Кодогенератор::отпустить_по_типу(LLVMValueRef адрес, const РешённыйТип& тип) {
    return обойти_владение(адрес, тип, [&](LLVMValueRef где, const РешённыйТип& лист) -> Итог<void> {
        if (auto и = если_не_пусто(где, [&](LLVMValueRef значение) -> Итог<void> {
                if (const auto* с = лист.как<р::Структура>()) return отпустить(значение, с->имя);
                return освободить(значение, "", "ошибка освобождения владеемого текста");
            });
            !и) {
            return и;
        }
        // What is dropped is owned no more: a loop body's frame drops on every pass.
        return построитель.сохранить(LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)), где,
                                     "ошибка сброса владеемого значения");
    });
}

// The walk works on addresses, so a value held in a register is first stored in a temporary slot.
// Callers must go on with the returned value, not the one they passed: its texts are now the fresh
// copies, and the old pointers still belong to the source.
Итог<LLVMValueRef> Кодогенератор::удержать_значение(LLVMValueRef значение, const РешённыйТип& тип) {
    if (!владеет_чем_то(тип)) return значение;
    auto слот = alloca_в_начале_функции(LLVMTypeOf(значение), "удерживаемое");
    if (!слот) return слот;
    if (auto и = построитель.сохранить(значение, *слот, "ошибка удержания значения"); !и) return std::unexpected(и.error());
    if (auto и = удержать_по_типу(*слот, тип); !и) return std::unexpected(и.error());
    // Loaded again because retaining has replaced the text pointers inside the slot.
    return построитель.загрузить(LLVMTypeOf(значение), *слот, "удержанное", "ошибка удержания значения");
}

// Drops a value that is not necessarily in memory. Except for an array given by its address, the
// nulls are written into a temporary slot only. The place the value was loaded from still holds
// the old pointers, so the caller must not drop it again.
Итог<void> Кодогенератор::отпустить_значение(LLVMValueRef значение, const РешённыйТип& тип) {
    if (!владеет_чем_то(тип)) return {};
    // An array stands for its place: it is dropped there.
    if (тип.есть<р::Массив>() && LLVMGetTypeKind(LLVMTypeOf(значение)) == LLVMPointerTypeKind) {
        return отпустить_по_типу(значение, тип);
    }
    auto слот = alloca_в_начале_функции(LLVMTypeOf(значение), "отпускаемое");
    if (!слот) return std::unexpected(слот.error());
    if (auto и = построитель.сохранить(значение, *слот, "ошибка отпускания значения"); !и) return и;
    return отпустить_по_типу(*слот, тип);
}

// Tells whether the expression hands its value over, so that a plain store is enough, or only
// lends it, so that the stored copy must be retained. The answer has to be exact: a false "yes"
// gives one text two owners, a false "no" leaves the original without anyone to free it.
bool Кодогенератор::значение_своё(const ast::Выражение& выражение, const РешённыйТип& тип) const {
    if (тип.есть<р::Текст>()) return является_текст_порождающим(выражение);
    // Wrapping in a success changes nothing about ownership, so the wrapped expression is judged
    // by the result's value type.
    if (const auto* у = выражение.как<ast::выр::Успех>()) {
        const auto* рез = тип.как<р::Результат>();
        return рез && значение_своё(*у->значение, *рез->значение);
    }
    if (является_результат_текст_порождающим(выражение)) return true;
    // A call hands over what its value owns; a list's or a dictionary's read only lends it, and a
    // constructor's object is the statement's until something holds it.
    if (const auto* м = выражение.как<ast::выр::ВызовМетода>()) return !контейнер_выражения(*м->объект);
    const auto* в = выражение.как<ast::выр::ВызовФункции>();
    // Constructors look like function calls, so plain and generic structure names are excluded
    // here. Any other kind of expression also ends as lent.
    return в && !структуры.contains(в->имя) && !полученные.обобщённые_структуры.содержит(в->имя);
}

// Picks the nested types that are kept by the walk. An array counts when its inner element is a
// result, a result when its value is another result or an array. A result of an array of texts is
// accepted; a plain result of text or an array of texts is not, although both own something.
bool Кодогенератор::по_обходу(const РешённыйТип& тип) const {
    if (!владеет_чем_то(тип)) return false;
    if (тип.есть<р::Массив>()) return внутренний_элемент(тип).есть<р::Результат>();
    const auto* рез = тип.как<р::Результат>();
    return рез && (рез->значение->есть<р::Результат>() || рез->значение->есть<р::Массив>());
}

// Evaluates `значение` straight into `слот` and leaves the slot as owner. What the slot held
// before is overwritten without being freed, so both declaring and rewriting hand in zeroed
// storage.
Итог<void> Кодогенератор::записать_владеющее(LLVMValueRef слот, const РешённыйТип& тип, const ast::Выражение& значение) {
    auto тип_llvm = решённый_тип_в_llvm(тип);
    if (!тип_llvm) return std::unexpected(тип_llvm.error());
    const auto* м = тип.как<р::Массив>();
    if (const auto* лит = значение.как<ast::выр::МассивЛит>(); лит && м) {
        LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
        // Each element is written by the same rules, nested literals included. With a length of 3
        // and two elements given, only 0 and 1 are written; the last keeps the zeros of the slot,
        // which the walk reads as a failed result or a null pointer.
        for (std::size_t i = 0; i < лит->элементы.size() && i < м->размер; ++i) {
            LLVMValueRef индексы[] = {LLVMConstInt(i64, 0, false), LLVMConstInt(i64, i, false)};
            auto адрес = построитель.адрес_элемента(*тип_llvm, слот, индексы, "адрес_элемента_литерала",
                                                    "ошибка построения литерала массива");
            if (!адрес) return std::unexpected(адрес.error());
            if (auto и = записать_владеющее(*адрес, *м->элемент, лит->элементы[i]); !и) return и;
        }
        return {};
    }
    // A success is written in place, its value by the same rules: a literal's fresh elements are kept as they are.
    if (const auto* у = значение.как<ast::выр::Успех>(); у && тип.есть<р::Результат>()) {
        LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
        LLVMValueRef индексы[] = {LLVMConstInt(i32, 0, false), LLVMConstInt(i32, 1, false)};
        auto адрес = построитель.адрес_элемента(*тип_llvm, слот, индексы, "значение_успеха", "ошибка записи успеха");
        if (!адрес) return std::unexpected(адрес.error());
        // The value goes into field 1 before the success mark is written, so a zeroed slot reads
        // as a failure until its value is complete.
        if (auto и = записать_владеющее(*адрес, *тип.как<р::Результат>()->значение, *у->значение); !и) return и;
        return записать_поля_результата(слот, *тип_llvm, true, nullptr);
    }
    if (м) {
        auto место = адрес_массива(значение, *тип_llvm);
        if (!место) return std::unexpected(место.error());
        LLVMValueRef к[] = {слот, место->адрес, LLVMSizeOf(*тип_llvm)};
        // The bytes are moved whole, pointers included, so at this point both arrays name the same
        // texts and structures. Which of them owns these is settled right after.
        if (auto и = вызвать_c("memmove", к, "", "ошибка копирования массива"); !и) return std::unexpected(и.error());
        // A call's result slot hands over what it holds; any other array keeps its own.
        if (свежие_массивы.contains(место->адрес)) return {};
        return удержать_по_типу(слот, тип);
    }
    auto v = значение_для_слота(значение, *тип_llvm);
    if (!v) return std::unexpected(v.error());
    if (auto и = построитель.сохранить(*v, слот, "ошибка записи владеющего значения"); !и) return и;
    // A handed-over value already belongs to the slot after the store. A lent one is still shared
    // with its lender, so the slot must get its own copies before anything else can drop either
    // side.
    if (значение_своё(значение, тип)) return {};
    return удержать_по_типу(слот, тип);
}

// Declares a variable whose type is kept by the walk. The initial value is generated before the
// name is entered, so an expression that mentions the same name still sees the outer variable.
Итог<void> Кодогенератор::объявить_владеющую(const std::string& имя, const РешённыйТип& тип, const ast::Выражение& значение,
                                             bool неизменная) {
    auto тип_llvm = решённый_тип_в_llvm(тип);
    if (!тип_llvm) return std::unexpected(тип_llvm.error());
    auto слот = слот_с_нулём(*тип_llvm, имя);
    if (!слот) return std::unexpected(слот.error());
    if (auto и = записать_владеющее(*слот, тип, значение); !и) return и;
    auto информация = дополнительная_информация_для_решённого_типа(тип);
    if (!информация) return std::unexpected(информация.error());
    ввести_переменную(имя, Переменная{*слот, *тип_llvm, std::move(*информация)}, неизменная);
    отметить_знаковость_типа(имя, тип);
    // The frame's record keeps the slot together with its full type. That type is what later finds
    // the variable as an owning place and tells how to walk it.
    if (!фреймы_текстов.empty()) фреймы_текстов.back().push_back(ЗаписьТекста{имя, *слот, nullptr, *тип_llvm, false, тип});
    return {};
}

// Replaces the value in an owning slot. The new value is completed in a temporary before the old
// one is dropped, because the expression may read the very variable being assigned: with the order
// reversed, x = x would copy freed texts.
Итог<void> Кодогенератор::переписать_владеющее(LLVMValueRef слот, const РешённыйТип& тип, const ast::Выражение& значение) {
    auto тип_llvm = решённый_тип_в_llvm(тип);
    if (!тип_llvm) return std::unexpected(тип_llvm.error());
    auto новое = alloca_в_начале_функции(*тип_llvm, "новое_владеющее");
    if (!новое) return std::unexpected(новое.error());
    // Inside a loop the same temporary serves each pass, so it has to be cleared here by code that
    // runs every time. Otherwise parts not written this time would still hold pointers given away
    // on the previous pass.
    if (auto и = построитель.обнулить(*новое, *тип_llvm, "ошибка обнуления нового значения"); !и) return и;
    if (auto и = записать_владеющее(*новое, тип, значение); !и) return и;
    if (auto и = отпустить_по_типу(слот, тип); !и) return и;
    // Ownership moves along with the bytes. The temporary is not dropped afterwards, since its
    // pointers now belong to `слот`.
    LLVMValueRef к[] = {слот, *новое, LLVMSizeOf(*тип_llvm)};
    if (auto и = вызвать_c("memmove", к, "", "ошибка записи владеющего значения"); !и) return std::unexpected(и.error());
    return {};
}

// Searches all open frames by slot, not by name, so variables that shadow each other are not
// confused. Records of types outside the walk are passed over. The result points into the frame's
// own storage and should be used before that frame changes.
const ЗаписьТекста* Кодогенератор::владеющая_запись(LLVMValueRef слот) const {
    for (const auto& фрейм : фреймы_текстов) {
        for (const auto& з : фрейм) {
            if (з.слот == слот && по_обходу(з.владение)) return &з;
        }
    }
    return nullptr;
}

// Finds the owning variable or field that a written place lies in. Indices are peeled off first,
// so for а[1][2] the returned type is that of the whole а, not of the element. Null means the walk
// does not keep this place.
const РешённыйТип* Кодогенератор::владеющее_место(const ast::МестоЗаписи& место) const {
    const ast::МестоЗаписи* м = &место;
    while (const auto* и = м->как<ast::место::Индекс>()) м = &*и->массив;
    // An element of a record's field the walk keeps (с.тексты[0]): the field's type tells.
    if (const auto* п = м->как<ast::место::Поле>(); п && м != &место) {
        // Reached only when at least one index was peeled off; a write to the field itself does
        // not pass here and ends with null below.
        auto структура = структура_места(*п->объект);
        const РешённыйТип* тип = структура ? тип_поля(*структура, п->поле) : nullptr;
        return тип && по_обходу(*тип) ? тип : nullptr;
    }
    const auto* имя = м->как<ast::место::Имя>();
    auto где = имя ? переменные.find(имя->имя) : переменные.end();
    // The map gives the slot the name currently stands for, and the frames then tell whether that
    // slot is kept by the walk. An unknown name gives null as well.
    const ЗаписьТекста* запись = где == переменные.end() ? nullptr : владеющая_запись(где->second.указатель);
    return запись ? &запись->владение : nullptr;
}

}  // namespace лирна::codegen
