/*
 * Emits LLVM instructions through one C builder, and answers a few questions about LLVM types for
 * the rest of code generation. The instruction steps share a single piece of state, the builder's
 * insertion point, which a caller must set with встать_в_конец before the first step and move
 * again once a return, jump or unreachable has closed the block. A step first asks проверить_место
 * for a block and passes its error up unchanged; only then does it call LLVM and hand back the new
 * value. слот_в_начале is the one step that moves the insertion point, and it restores it before
 * returning.
 */
#include "codegen/построитель.h"

#include <algorithm>

#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

// Second half of the message that проверить_место builds, after the caller's step name and a
// colon.
constexpr std::string_view НЕТ_БЛОКА = "построитель не стоит ни в одном базовом блоке";

// Instruction selection splits a whole aggregate into one operand per scalar, and a node of more
// operands than this crashes LLVM.
constexpr std::uint64_t ПРЕДЕЛ_СКАЛЯРОВ = 65535;

}  // namespace

// Counts recursively: an array multiplies, a struct adds up its fields, and any other kind,
// vectors and pointers included, counts as one. A struct of [3 x i32] and a pointer gives 3 * 1 +
// 1 = 4; an empty struct or a zero-length array gives 0. The result saturates at 65536, so that
// number means "more than 65535" and is not an exact count.
std::uint64_t скаляров_в(LLVMTypeRef тип) {
    switch (LLVMGetTypeKind(тип)) {
    case LLVMArrayTypeKind:
        // For [300 x [300 x i8]] the inner call returns 300, the product is 90000, and the clamp
        // makes it 65536.
        return std::min<std::uint64_t>(LLVMGetArrayLength2(тип) * скаляров_в(LLVMGetElementType(тип)), ПРЕДЕЛ_СКАЛЯРОВ + 1);
    case LLVMStructTypeKind: {
        std::uint64_t всего = 0;
        for (unsigned к = 0, n = LLVMCountStructElementTypes(тип); к < n; ++к) {
            // Clamped after every field, so the running sum starts each round at no more than
            // 65536 however many fields follow.
            всего = std::min(всего + скаляров_в(LLVMStructGetTypeAtIndex(тип, к)), ПРЕДЕЛ_СКАЛЯРОВ + 1);
        }
        return всего;
    }
    default:
        return 1;
    }
}

// The limit is on scalars, not bytes: [65535 x i64] still fits, while [65536 x i8] is already too
// large. A type that is not an array or struct is answered false without counting.
bool велико_целиком(LLVMTypeRef тип) {
    const LLVMTypeKind вид = LLVMGetTypeKind(тип);
    return (вид == LLVMArrayTypeKind || вид == LLVMStructTypeKind) && скаляров_в(тип) > ПРЕДЕЛ_СКАЛЯРОВ;
}

// A new builder stands in no block, so every step fails with an error until встать_в_конец is
// called. The context must outlive this object.
Построитель::Построитель(LLVMContextRef контекст) : построитель(LLVMCreateBuilderInContext(контекст)) {}

// The object is the sole owner of the builder, which is why copying is deleted: two copies would
// dispose of it twice. Instructions already built belong to their blocks and stay.
Построитель::~Построитель() { LLVMDisposeBuilder(построитель); }

// Tests only that a block is set, not that the block is still open. A step taken after a
// terminator is built all the same, so callers must check for that themselves.
Итог<void> Построитель::проверить_место(std::string_view шаг) const {
    if (!LLVMGetInsertBlock(построитель)) return std::unexpected(ошибка(заполнить_все("{}: {}", шаг, НЕТ_БЛОКА)));
    return {};
}

// Placing the alloca in the entry block makes it run once per call of the function, even when the
// slot is requested from inside a loop, where an alloca on the spot would grow the stack on each
// round. Because the builder goes back to the end of its block, a caller must not be in the middle
// of one. The function passed in must be the one that holds the current block.
Итог<LLVMValueRef> Построитель::слот_в_начале(LLVMValueRef функция, LLVMTypeRef тип, const std::string& имя) {
    LLVMBasicBlockRef было = LLVMGetInsertBlock(построитель);
    if (!было || !функция) {
        return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: alloca для '{}' создаётся вне тела функции", имя)));
    }
    LLVMBasicBlockRef вход = LLVMGetFirstBasicBlock(функция);
    if (!вход) return std::unexpected(ошибка("внутренняя ошибка: у функции нет ни одного базового блока"));
    LLVMMetadataRef место = LLVMGetCurrentDebugLocation2(построитель);
    // A new slot goes before whatever the entry block already holds, so later slots stand above
    // earlier ones. An entry block that is still empty has no instruction to stand before, hence
    // the other branch.
    if (LLVMValueRef первая = LLVMGetFirstInstruction(вход)) {
        LLVMPositionBuilderBefore(построитель, первая);
    } else {
        LLVMPositionBuilderAtEnd(построитель, вход);
    }
    // The slot belongs to no statement, so it is built without a source line.
    LLVMSetCurrentDebugLocation2(построитель, nullptr);
    LLVMValueRef слот = LLVMBuildAlloca(построитель, тип, имя.c_str());
    LLVMPositionBuilderAtEnd(построитель, было);
    // Without this, the clearing above would leave the instructions that follow without a source
    // line.
    LLVMSetCurrentDebugLocation2(построитель, место);
    return слот;
}

// LLVM pointers do not carry the type they point to, so the caller states what is to be read.
Итог<LLVMValueRef> Построитель::загрузить(LLVMTypeRef тип, LLVMValueRef указатель, const std::string& имя,
                                          std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildLoad2(построитель, тип, указатель, имя.c_str());
}

// Accepts integers only; a float or pointer operand becomes an error that names its type, before
// LLVM sees the operation.
Итог<LLVMValueRef> Построитель::атомарно(LLVMAtomicRMWBinOp операция, LLVMValueRef указатель, LLVMValueRef значение,
                                         LLVMAtomicOrdering порядок, const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    if (LLVMGetTypeKind(LLVMTypeOf(значение)) != LLVMIntegerTypeKind) {
        return std::unexpected(ошибка(заполнить_все("{}: атомарная операция над {}", шаг, текст_типа(LLVMTypeOf(значение)))));
    }
    // The last argument, false, asks for ordering between threads, not merely within one.
    LLVMValueRef и = LLVMBuildAtomicRMW(построитель, операция, указатель, значение, порядок, false);
    // LLVMBuildAtomicRMW has no name parameter, so the name is set afterwards.
    LLVMSetValueName2(и, имя.data(), имя.size());
    return и;
}

Итог<void> Построитель::сохранить(LLVMValueRef значение, LLVMValueRef указатель, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return м;
    LLVMBuildStore(построитель, значение, указатель);
    return {};
}

// Checks the number of arguments but not their types. A variadic function with one fixed parameter
// accepts one argument or three, but not zero; a function that is not variadic needs the exact
// count.
Итог<LLVMValueRef> Построитель::вызвать(LLVMTypeRef тип_функции, LLVMValueRef функция,
                                        std::span<LLVMValueRef> аргументы, const std::string& имя,
                                        std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    const unsigned ожидается = LLVMCountParamTypes(тип_функции);
    if (аргументы.size() < ожидается || (аргументы.size() > ожидается && !LLVMIsFunctionVarArg(тип_функции))) {
        return std::unexpected(ошибка(заполнить_все("{}: функция ожидает {} аргументов, передано {}", шаг, ожидается,
                                                  аргументы.size())));
    }
    const char* название = возвращает_значение(тип_функции) ? имя.c_str() : "";
    return LLVMBuildCall2(построитель, тип_функции, функция, аргументы.data(),
                          static_cast<unsigned>(аргументы.size()), название);
}

// LLVM keeps one object per integer or float type in a context, so comparing the handles compares
// the types. An i32 with an i64 is refused here, and the caller has to convert one of them first.
Итог<LLVMValueRef> Построитель::операция(LLVMOpcode код, LLVMValueRef левое, LLVMValueRef правое,
                                         const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    if (LLVMTypeOf(левое) != LLVMTypeOf(правое)) {
        return std::unexpected(ошибка(заполнить_все("{}: операнды разных типов {} и {}", шаг, текст_типа(LLVMTypeOf(левое)),
                                                  текст_типа(LLVMTypeOf(правое)))));
    }
    return LLVMBuildBinOp(построитель, код, левое, правое, имя.c_str());
}

Итог<LLVMValueRef> Построитель::сравнить_целые(LLVMIntPredicate условие, LLVMValueRef левое, LLVMValueRef правое,
                                               const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildICmp(построитель, условие, левое, правое, имя.c_str());
}

Итог<LLVMValueRef> Построитель::сравнить_дробные(LLVMRealPredicate условие, LLVMValueRef левое, LLVMValueRef правое,
                                                 const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildFCmp(построитель, условие, левое, правое, имя.c_str());
}

// The caller picks the opcode to suit both types, such as LLVMPtrToInt from a pointer to i64; it
// is passed on unchanged.
Итог<LLVMValueRef> Построитель::привести(LLVMOpcode код, LLVMValueRef значение, LLVMTypeRef тип,
                                         const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildCast(построитель, код, значение, тип, имя.c_str());
}

// со_знаком describes the source value and matters when widening: the i8 bits 0xFF become -1 in
// i64 when it is true and 255 when it is false.
Итог<LLVMValueRef> Построитель::привести_целое(LLVMValueRef значение, LLVMTypeRef тип, bool со_знаком,
                                               const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildIntCast2(построитель, значение, тип, со_знаком, имя.c_str());
}

// Integer negation wraps, so the smallest value of a width is its own negation: -128 stays -128 in
// i8.
Итог<LLVMValueRef> Построитель::минус(LLVMValueRef значение, const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildNeg(построитель, значение, имя.c_str());
}

// Flips the sign bit, so 0.0 becomes -0.0, which subtracting from zero would not give.
Итог<LLVMValueRef> Построитель::дробный_минус(LLVMValueRef значение, const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildFNeg(построитель, значение, имя.c_str());
}

// Inverts every bit: on an i1 this is logical negation, on a wider integer it turns 0 into -1.
Итог<LLVMValueRef> Построитель::не(LLVMValueRef значение, const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildNot(построитель, значение, имя.c_str());
}

// Yields a new aggregate and leaves the given one unchanged, so filling several fields means
// passing each result into the next call.
Итог<LLVMValueRef> Построитель::вставить_значение(LLVMValueRef составное, LLVMValueRef элемент, unsigned номер,
                                                  const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildInsertValue(построитель, составное, элемент, номер, имя.c_str());
}

Итог<LLVMValueRef> Построитель::извлечь_значение(LLVMValueRef составное, unsigned номер, const std::string& имя,
                                                 std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildExtractValue(построитель, составное, номер, имя.c_str());
}

// Computes an address and reads no memory. The first index steps over whole objects of the type,
// so element 5 of an array takes the indices 0 and 5. The in-bounds form promises LLVM that the
// result stays inside the object, so a run-time index has to be checked beforehand.
Итог<LLVMValueRef> Построитель::адрес_элемента(LLVMTypeRef тип, LLVMValueRef указатель,
                                               std::span<LLVMValueRef> индексы, const std::string& имя,
                                               std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildInBoundsGEP2(построитель, тип, указатель, индексы.data(), static_cast<unsigned>(индексы.size()),
                                 имя.c_str());
}

// Both operands are computed before the choice, so work that must happen on one side only needs
// перейти_если instead.
Итог<LLVMValueRef> Построитель::выбрать(LLVMValueRef условие, LLVMValueRef да, LLVMValueRef нет,
                                        const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    return LLVMBuildSelect(построитель, условие, да, нет, имя.c_str());
}

// A phi has to stand at the top of its block, before ordinary instructions, and needs an entry for
// each block that jumps there.
Итог<LLVMValueRef> Построитель::фи(LLVMTypeRef тип, std::span<LLVMValueRef> значения,
                                   std::span<LLVMBasicBlockRef> блоки, const std::string& имя, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return std::unexpected(м.error());
    LLVMValueRef фи = LLVMBuildPhi(построитель, тип, имя.c_str());
    // Pairs value i with block i. The count comes from the values alone, so блоки must be at least
    // as long.
    LLVMAddIncoming(фи, значения.data(), блоки.data(), static_cast<unsigned>(значения.size()));
    return фи;
}

Итог<void> Построитель::вернуть(LLVMValueRef значение, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return м;
    LLVMBuildRet(построитель, значение);
    return {};
}

// Chooses by the kind of type, not by its size, so even a two-field struct is zeroed by bytes.
Итог<void> Построитель::обнулить(LLVMValueRef адрес, LLVMTypeRef тип, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return м;
    const LLVMTypeKind вид = LLVMGetTypeKind(тип);
    if (вид != LLVMArrayTypeKind && вид != LLVMStructTypeKind) return сохранить(LLVMConstNull(тип), адрес, шаг);
    // An aggregate may be too large to be one value.
    LLVMContextRef контекст = LLVMGetTypeContext(тип);
    // The size covers padding between fields too. Alignment 1 assumes nothing about the address.
    LLVMBuildMemSet(построитель, адрес, LLVMConstInt(LLVMInt8TypeInContext(контекст), 0, false), LLVMSizeOf(тип), 1);
    return {};
}

Итог<void> Построитель::вернуть_пусто(std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return м;
    LLVMBuildRetVoid(построитель);
    return {};
}

Итог<void> Построитель::перейти(LLVMBasicBlockRef куда, std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return м;
    LLVMBuildBr(построитель, куда);
    return {};
}

// The condition must be an i1, which is what сравнить_целые yields for two integers.
Итог<void> Построитель::перейти_если(LLVMValueRef условие, LLVMBasicBlockRef да, LLVMBasicBlockRef нет,
                                     std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return м;
    LLVMBuildCondBr(построитель, условие, да, нет);
    return {};
}

// Tells the optimizer that control cannot arrive here; arriving anyway is undefined behaviour.
Итог<void> Построитель::недостижимо(std::string_view шаг) {
    if (auto м = проверить_место(шаг); !м) return м;
    LLVMBuildUnreachable(построитель);
    return {};
}

bool возвращает_значение(LLVMTypeRef тип_функции) {
    return LLVMGetTypeKind(LLVMGetReturnType(тип_функции)) != LLVMVoidTypeKind;
}

// Call this once the body exists: a function without blocks still counts as a declaration and
// would be left as it is.
void сделать_скрытой(LLVMValueRef функция) {
    if (!LLVMIsDeclaration(функция)) LLVMSetVisibility(функция, LLVMHiddenVisibility);
}

// LLVM allocates the text and the caller must release it, so it is copied into a string first.
std::string текст_типа(LLVMTypeRef тип) {
    char* сырой = LLVMPrintTypeToString(тип);
    std::string итог(сырой);
    LLVMDisposeMessage(сырой);
    return итог;
}

}  // namespace лирна::codegen
