// Aggregates of more than a few dozen scalars live in memory, never as one LLVM value. Instruction
// selection splits a whole aggregate into one node per scalar, and its scheduling of those nodes is
// quadratic in their number: a result of an array of 35,000 integers took minutes to emit. So,
// after generation, every SSA value of such a type gets a home, a place that holds it and is never
// written again once it is filled (like clang, which never loads a large aggregate whole):
// - a load copies its place into a fresh slot (or reads the fields it is taken apart into, right
//   where the load was); a store of such a value copies its home;
// - insertvalue fills a fresh slot (the one of its operand when nothing else reads that), and
//   extractvalue is an address in its operand's home, or a load from there;
// - phi and select choose between homes; constants live in a constant global or a zeroed slot;
// - the program's own functions, called only directly, take such parameters by address and leave
//   such a result in the caller's slot, their last parameter. Functions C can reach keep their
//   signature: there the value is loaded whole, as before.
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

// Past this many scalars an aggregate is kept in memory.
constexpr std::uint64_t СКАЛЯРОВ_ЗНАЧЕНИЕМ = 64;

bool в_памяти(LLVMTypeRef тип) {
    const LLVMTypeKind вид = LLVMGetTypeKind(тип);
    return (вид == LLVMArrayTypeKind || вид == LLVMStructTypeKind) && скаляров_в(тип) > СКАЛЯРОВ_ЗНАЧЕНИЕМ;
}

bool вызов(LLVMValueRef и) { return LLVMIsACallInst(и) != nullptr; }

LLVMValueRef единственный_пользователь(LLVMValueRef з) {
    LLVMUseRef у = LLVMGetFirstUse(з);
    return у && !LLVMGetNextUse(у) ? LLVMGetUser(у) : nullptr;
}

// Whether nothing between the two instructions of one block can write memory.
bool ничего_не_пишет_между(LLVMValueRef от, LLVMValueRef до) {
    if (LLVMGetInstructionParent(от) != LLVMGetInstructionParent(до)) return false;
    for (LLVMValueRef и = LLVMGetNextInstruction(от); и != до; и = LLVMGetNextInstruction(и)) {
        if (!и) return false;
        switch (LLVMGetInstructionOpcode(и)) {
        case LLVMStore:
        case LLVMCall:
        case LLVMInvoke:
        case LLVMAtomicRMW:
        case LLVMAtomicCmpXchg:
        case LLVMFence:
        case LLVMVAArg:
            return false;
        default:
            break;
        }
    }
    return true;
}

struct Перенос {
    LLVMValueRef новая = nullptr;
    LLVMTypeRef тип = nullptr;
    bool слот_результата = false;
};

class Развёртка {
public:
    Развёртка(LLVMModuleRef модуль, bool библиотека)
        : модуль(модуль), контекст(LLVMGetModuleContext(модуль)), б(LLVMCreateBuilderInContext(контекст)),
          библиотека(библиотека) {}
    ~Развёртка() { LLVMDisposeBuilder(б); }

    void выполнить() {
        std::vector<LLVMValueRef> функции;
        for (LLVMValueRef ф = LLVMGetFirstFunction(модуль); ф; ф = LLVMGetNextFunction(ф)) функции.push_back(ф);
        for (LLVMValueRef ф : функции) перенести_подпись(ф);
        for (LLVMValueRef ф = LLVMGetFirstFunction(модуль); ф; ф = LLVMGetNextFunction(ф)) {
            if (LLVMGetFirstBasicBlock(ф)) развернуть(ф);
        }
        for (auto& [старая, п] : переносы) LLVMDeleteFunction(старая);
    }

private:
    LLVMModuleRef модуль;
    LLVMContextRef контекст;
    LLVMBuilderRef б;
    bool библиотека;
    std::unordered_map<LLVMValueRef, Перенос> переносы;
    std::unordered_map<LLVMValueRef, LLVMValueRef> слоты_результата;  // new function → its result slot
    std::unordered_map<LLVMValueRef, LLVMValueRef> дома;
    std::unordered_set<LLVMValueRef> свои;  // homes nothing else reads: fresh slots
    std::unordered_set<LLVMValueRef> удалить;
    std::vector<LLVMValueRef> порядок_удаления;
    std::unordered_map<LLVMValueRef, LLVMValueRef> константы;
    std::unordered_map<LLVMTypeRef, LLVMValueRef> общие_слоты;  // per function
    std::unordered_set<LLVMValueRef> новые;  // the moved functions' new selves
    std::unordered_map<LLVMTypeRef, LLVMValueRef> слоты_возврата;  // per function
    LLVMValueRef функция = nullptr;

    LLVMTypeRef указатель() { return LLVMPointerTypeInContext(контекст, 0); }
    LLVMValueRef размер(LLVMTypeRef т) { return LLVMSizeOf(т); }

    void убрать(LLVMValueRef и) {
        if (удалить.insert(и).second) порядок_удаления.push_back(и);
    }

    void перед(LLVMValueRef и) {
        LLVMPositionBuilderBefore(б, и);
        LLVMSetCurrentDebugLocation2(б, LLVMInstructionGetDebugLoc(и));
    }

    LLVMValueRef слот(LLVMTypeRef т) {
        LLVMBasicBlockRef вход = LLVMGetFirstBasicBlock(функция);
        LLVMMetadataRef место = LLVMGetCurrentDebugLocation2(б);
        LLVMValueRef первая = LLVMGetFirstInstruction(вход);
        if (первая) {
            LLVMPositionBuilderBefore(б, первая);
        } else {
            LLVMPositionBuilderAtEnd(б, вход);
        }
        LLVMSetCurrentDebugLocation2(б, nullptr);
        LLVMValueRef с = LLVMBuildAlloca(б, т, "");
        LLVMSetCurrentDebugLocation2(б, место);
        return с;
    }

    // Back to where the mark stands, the mark gone.
    void вернуться(LLVMValueRef метка) {
        LLVMBasicBlockRef блок = LLVMGetInstructionParent(метка);
        LLVMValueRef после = LLVMGetNextInstruction(метка);
        LLVMInstructionEraseFromParent(метка);
        if (после) {
            LLVMPositionBuilderBefore(б, после);
        } else {
            LLVMPositionBuilderAtEnd(б, блок);
        }
    }

    // A fresh slot; the builder stands where it stood before.
    LLVMValueRef слот_здесь(LLVMTypeRef т) {
        // The builder's point is kept by an instruction placed there: the C API has no other way.
        LLVMValueRef метка = LLVMBuildFreeze(б, LLVMConstNull(LLVMInt8TypeInContext(контекст)), "");
        LLVMValueRef с = слот(т);
        вернуться(метка);
        return с;
    }

    void копировать(LLVMValueRef куда, LLVMValueRef откуда, LLVMTypeRef т) {
        LLVMBuildMemMove(б, куда, 1, откуда, 1, размер(т));
    }

    LLVMValueRef адрес(LLVMTypeRef т, LLVMValueRef дом, LLVMValueRef извлечение) {
        const unsigned n = LLVMGetNumIndices(извлечение);
        const unsigned* номера = LLVMGetIndices(извлечение);
        std::vector<LLVMValueRef> индексы{LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false)};
        for (unsigned к = 0; к < n; ++к) индексы.push_back(LLVMConstInt(LLVMInt32TypeInContext(контекст), номера[к], false));
        return LLVMBuildInBoundsGEP2(б, т, дом, индексы.data(), static_cast<unsigned>(индексы.size()), "");
    }

    // Where the program's own function may take its large values by address.
    bool переносима(LLVMValueRef ф) {
        if (!LLVMGetFirstBasicBlock(ф) || LLVMIsFunctionVarArg(LLVMGlobalGetValueType(ф))) return false;
        std::size_t длина = 0;
        const char* имя = LLVMGetValueName2(ф, &длина);
        if (std::string_view(имя, длина) == "main") return false;
        const LLVMLinkage связь = LLVMGetLinkage(ф);
        if (библиотека && связь != LLVMInternalLinkage && связь != LLVMPrivateLinkage) return false;
        LLVMTypeRef тип = LLVMGlobalGetValueType(ф);
        bool крупное = в_памяти(LLVMGetReturnType(тип));
        std::vector<LLVMTypeRef> параметры(LLVMCountParamTypes(тип));
        LLVMGetParamTypes(тип, параметры.data());
        for (LLVMTypeRef п : параметры) крупное = крупное || в_памяти(п);
        if (!крупное) return false;
        for (LLVMUseRef у = LLVMGetFirstUse(ф); у; у = LLVMGetNextUse(у)) {
            LLVMValueRef кто = LLVMGetUser(у);
            if (!вызов(кто) || LLVMGetCalledValue(кто) != ф) return false;
            for (unsigned к = 0, n = LLVMGetNumArgOperands(кто); к < n; ++к) {
                if (LLVMGetOperand(кто, к) == ф) return false;
            }
        }
        return true;
    }

    void перенести_подпись(LLVMValueRef ф) {
        if (!переносима(ф)) return;
        LLVMTypeRef тип = LLVMGlobalGetValueType(ф);
        std::vector<LLVMTypeRef> параметры(LLVMCountParamTypes(тип));
        LLVMGetParamTypes(тип, параметры.data());
        for (LLVMTypeRef& п : параметры) {
            if (в_памяти(п)) п = указатель();
        }
        LLVMTypeRef возврат = LLVMGetReturnType(тип);
        const bool слот_результата = в_памяти(возврат);
        if (слот_результата) {
            возврат = LLVMVoidTypeInContext(контекст);
            параметры.push_back(указатель());
        }
        LLVMTypeRef новый = LLVMFunctionType(возврат, параметры.data(), static_cast<unsigned>(параметры.size()), false);
        std::size_t длина = 0;
        const char* имя_с = LLVMGetValueName2(ф, &длина);
        const std::string имя(имя_с, длина);
        LLVMSetValueName2(ф, "", 0);
        LLVMValueRef н = LLVMAddFunction(модуль, имя.c_str(), новый);
        LLVMSetLinkage(н, LLVMGetLinkage(ф));
        LLVMSetFunctionCallConv(н, LLVMGetFunctionCallConv(ф));
        const unsigned атрибутов = LLVMGetAttributeCountAtIndex(ф, LLVMAttributeFunctionIndex);
        std::vector<LLVMAttributeRef> атрибуты(атрибутов);
        if (атрибутов) LLVMGetAttributesAtIndex(ф, LLVMAttributeFunctionIndex, атрибуты.data());
        for (LLVMAttributeRef а : атрибуты) LLVMAddAttributeAtIndex(н, LLVMAttributeFunctionIndex, а);
        if (LLVMMetadataRef п = LLVMGetSubprogram(ф)) {
            LLVMSetSubprogram(ф, nullptr);
            LLVMSetSubprogram(н, п);
        }
        while (LLVMBasicBlockRef блок = LLVMGetFirstBasicBlock(ф)) {
            LLVMRemoveBasicBlockFromParent(блок);
            LLVMAppendExistingBasicBlock(н, блок);
        }
        for (unsigned к = 0, n = LLVMCountParams(ф); к < n; ++к) {
            LLVMValueRef старый = LLVMGetParam(ф, к);
            LLVMValueRef новый_п = LLVMGetParam(н, к);
            if (в_памяти(LLVMTypeOf(старый))) {
                дома[старый] = новый_п;
            } else {
                LLVMReplaceAllUsesWith(старый, новый_п);
            }
        }
        if (слот_результата) слоты_результата[н] = LLVMGetParam(н, LLVMCountParams(н) - 1);
        переносы[ф] = Перенос{н, новый, слот_результата};
        новые.insert(н);
    }

    // The home of a constant: a zeroed slot, or a constant global.
    LLVMValueRef дом_константы(LLVMValueRef к) {
        LLVMTypeRef т = LLVMTypeOf(к);
        if (LLVMIsNull(к) || LLVMIsUndef(к) || LLVMIsPoison(к)) {
            LLVMValueRef с = слот_здесь(т);
            // Zeroed at the entry, right after the slot.
            LLVMValueRef метка = LLVMBuildFreeze(б, LLVMConstNull(LLVMInt8TypeInContext(контекст)), "");
            LLVMMetadataRef место = LLVMGetCurrentDebugLocation2(б);
            LLVMPositionBuilderBefore(б, LLVMGetNextInstruction(с));
            LLVMSetCurrentDebugLocation2(б, nullptr);
            LLVMBuildMemSet(б, с, LLVMConstInt(LLVMInt8TypeInContext(контекст), 0, false), размер(т), 1);
            LLVMSetCurrentDebugLocation2(б, место);
            вернуться(метка);
            return с;
        }
        auto& г = константы[к];
        if (!г) {
            г = LLVMAddGlobal(модуль, т, "крупная_константа");
            LLVMSetInitializer(г, к);
            LLVMSetGlobalConstant(г, 1);
            LLVMSetLinkage(г, LLVMPrivateLinkage);
            LLVMSetUnnamedAddress(г, LLVMGlobalUnnamedAddr);
        }
        return г;
    }

    LLVMValueRef дом(LLVMValueRef з) {
        if (auto где = дома.find(з); где != дома.end()) return где->second;
        if (!LLVMIsAInstruction(з)) {
            if (LLVMIsConstant(з)) {
                // Never written, so one per function serves every use.
                LLVMValueRef д = дом_константы(з);
                дома[з] = д;
                return д;
            }
            // A parameter of a function C calls: stored once at the entry.
            LLVMBasicBlockRef вход = LLVMGetFirstBasicBlock(функция);
            LLVMValueRef с = слот(LLVMTypeOf(з));
            LLVMValueRef после = LLVMGetNextInstruction(с);
            if (после) {
                LLVMPositionBuilderBefore(б, после);
            } else {
                LLVMPositionBuilderAtEnd(б, вход);
            }
            LLVMBuildStore(б, з, с);
            дома[з] = с;
            return с;
        }
        LLVMTypeRef т = LLVMTypeOf(з);
        LLVMValueRef д = nullptr;
        switch (LLVMGetInstructionOpcode(з)) {
        case LLVMLoad: {
            LLVMValueRef откуда = LLVMGetOperand(з, 0);
            // Read where its one use is, when nothing can change the place in between.
            if (LLVMValueRef у = единственный_пользователь(з); у && !LLVMGetVolatile(з) && ничего_не_пишет_между(з, у)) {
                const LLVMOpcode код = LLVMGetInstructionOpcode(у);
                // A function of the program's own only reads its parameters, and no call sees a closed local.
                const bool в_свою = код == LLVMCall && переносы.contains(LLVMGetCalledValue(у)) &&
                                    LLVMIsAAllocaInst(откуда) && закрытый_слот(откуда);
                // A part as large is an address its own users read later: only a small one is read here.
                const bool поле = код == LLVMExtractValue && !в_памяти(LLVMTypeOf(у));
                if (код == LLVMStore || поле || код == LLVMRet || в_свою ||
                    (код == LLVMInsertValue && LLVMGetOperand(у, 1) == з)) {
                    д = откуда;
                    убрать(з);
                    break;
                }
            }
            bool только_поля = LLVMGetFirstUse(з) != nullptr && !LLVMGetVolatile(з);
            for (LLVMUseRef у = LLVMGetFirstUse(з); у; у = LLVMGetNextUse(у)) {
                if (!LLVMIsAExtractValueInst(LLVMGetUser(у))) только_поля = false;
            }
            if (только_поля) {
                // Read right where the whole would have been.
                std::vector<LLVMValueRef> поля;
                for (LLVMUseRef у = LLVMGetFirstUse(з); у; у = LLVMGetNextUse(у)) поля.push_back(LLVMGetUser(у));
                for (LLVMValueRef поле : поля) {
                    перед(з);
                    LLVMTypeRef тп = LLVMTypeOf(поле);
                    LLVMValueRef а = адрес(т, откуда, поле);
                    if (в_памяти(тп)) {
                        LLVMValueRef с = слот_здесь(тп);
                        копировать(с, а, тп);
                        дома[поле] = с;
                        свои.insert(с);
                    } else {
                        LLVMValueRef значение = LLVMBuildLoad2(б, тп, а, "");
                        LLVMReplaceAllUsesWith(поле, значение);
                    }
                    убрать(поле);
                }
                убрать(з);
                д = LLVMGetPoison(указатель());
                break;
            }
            перед(з);
            д = слот_здесь(т);
            копировать(д, откуда, т);
            свои.insert(д);
            убрать(з);
            break;
        }
        case LLVMInsertValue: {
            LLVMValueRef основа = LLVMGetOperand(з, 0);
            LLVMValueRef элемент = LLVMGetOperand(з, 1);
            LLVMValueRef дом_основы = nullptr;
            const bool одна = LLVMGetFirstUse(основа) && !LLVMGetNextUse(LLVMGetFirstUse(основа));
            if (LLVMIsAInstruction(основа) && одна) {
                дом_основы = дом(основа);
                if (!свои.contains(дом_основы)) дом_основы = nullptr;
            }
            LLVMValueRef дом_элемента = в_памяти(LLVMTypeOf(элемент)) ? дом(элемент) : nullptr;
            перед(з);
            if (дом_основы) {
                д = дом_основы;
            } else {
                // A record built in one block for its «ret»: one slot serves all of them.
                LLVMValueRef& возвратный = цепочка_до_возврата(з) ? слоты_возврата[т] : д;
                if (!возвратный) возвратный = слот_здесь(т);
                д = возвратный;
                if (LLVMIsConstant(основа) && (LLVMIsNull(основа) || LLVMIsUndef(основа) || LLVMIsPoison(основа))) {
                    LLVMBuildMemSet(б, д, LLVMConstInt(LLVMInt8TypeInContext(контекст), 0, false), размер(т), 1);
                } else {
                    LLVMValueRef откуда = дом(основа);
                    перед(з);
                    копировать(д, откуда, т);
                }
                свои.insert(д);
            }
            LLVMValueRef а = адрес(т, д, з);
            if (дом_элемента) {
                копировать(а, дом_элемента, LLVMTypeOf(элемент));
            } else {
                LLVMBuildStore(б, элемент, а);
            }
            убрать(з);
            break;
        }
        case LLVMExtractValue: {
            LLVMValueRef из = LLVMGetOperand(з, 0);
            LLVMValueRef дом_из = дом(из);
            перед(з);
            д = адрес(LLVMTypeOf(из), дом_из, з);
            убрать(з);
            break;
        }
        case LLVMPHI: {
            перед(з);
            д = LLVMBuildPhi(б, указатель(), "");
            дома[з] = д;
            for (unsigned к = 0, n = LLVMCountIncoming(з); к < n; ++к) {
                LLVMValueRef входящее = дом(LLVMGetIncomingValue(з, к));
                LLVMBasicBlockRef блок = LLVMGetIncomingBlock(з, к);
                LLVMAddIncoming(д, &входящее, &блок, 1);
            }
            убрать(з);
            return д;
        }
        case LLVMSelect: {
            LLVMValueRef да = дом(LLVMGetOperand(з, 1));
            LLVMValueRef нет = дом(LLVMGetOperand(з, 2));
            перед(з);
            д = LLVMBuildSelect(б, LLVMGetOperand(з, 0), да, нет, "");
            убрать(з);
            break;
        }
        case LLVMFreeze:
            д = дом(LLVMGetOperand(з, 0));
            убрать(з);
            break;
        case LLVMCall:
            if (auto где = переносы.find(LLVMGetCalledValue(з)); где != переносы.end()) {
                д = перевызвать(з, где->second);
                break;
            }
            [[fallthrough]];
        default: {
            // Whatever else makes such a value is stored once, right after it.
            LLVMValueRef после = LLVMGetNextInstruction(з);
            перед(после);
            д = слот_здесь(т);
            LLVMBuildStore(б, з, д);
            свои.insert(д);
            break;
        }
        }
        дома[з] = д;
        return д;
    }

    // A local whose address reaches only loads, stores into it and copies: no call can see it.
    bool закрытый_слот(LLVMValueRef адрес) {
        for (LLVMUseRef у = LLVMGetFirstUse(адрес); у; у = LLVMGetNextUse(у)) {
            LLVMValueRef кто = LLVMGetUser(у);
            switch (LLVMGetInstructionOpcode(кто)) {
            case LLVMLoad:
                break;
            case LLVMStore:
                if (LLVMGetOperand(кто, 0) == адрес) return false;
                break;
            case LLVMGetElementPtr:
                if (!закрытый_слот(кто)) return false;
                break;
            case LLVMCall: {
                LLVMValueRef что = LLVMGetCalledValue(кто);
                if (!LLVMIsAFunction(что)) return false;
                std::size_t длина = 0;
                const char* имя = LLVMGetValueName2(что, &длина);
                const std::string_view и(имя, длина);
                // The result slot of the program's own function is written once, as it returns.
                if (новые.contains(что) && LLVMGetOperand(кто, LLVMGetNumArgOperands(кто) - 1) == адрес) {
                    bool ещё = false;
                    for (unsigned к = 0; к + 1 < LLVMGetNumArgOperands(кто); ++к) ещё = ещё || LLVMGetOperand(кто, к) == адрес;
                    if (!ещё) break;
                }
                if (LLVMGetIntrinsicID(что) == 0 && и != "memmove" && и != "memcpy" && и != "memset") return false;
                break;
            }
            default:
                return false;
            }
        }
        return true;
    }

    // Whether the insertion starts a chain of them in its block that ends in the block's «ret».
    static bool цепочка_до_возврата(LLVMValueRef вставка) {
        LLVMValueRef конец = вставка;
        while (LLVMValueRef у = единственный_пользователь(конец)) {
            if (LLVMGetInstructionParent(у) != LLVMGetInstructionParent(вставка)) return false;
            if (LLVMGetInstructionOpcode(у) == LLVMRet) return true;
            if (LLVMGetInstructionOpcode(у) != LLVMInsertValue || LLVMGetOperand(у, 0) != конец) return false;
            конец = у;
        }
        return false;
    }

    // Whether every use of the call only reads a field, stores it or passes it to the program's
    // own function, in its block, before any other call of a function that leaves such a result
    // in a slot.
    bool прочтён_сразу(LLVMValueRef в) {
        LLVMValueRef последний = nullptr;
        for (LLVMUseRef у = LLVMGetFirstUse(в); у; у = LLVMGetNextUse(у)) {
            LLVMValueRef кто = LLVMGetUser(у);
            if (LLVMGetInstructionParent(кто) != LLVMGetInstructionParent(в)) return false;
            const LLVMOpcode код = LLVMGetInstructionOpcode(кто);
            // A function of the program's own reads its parameter before it writes its own slot, once, as it returns.
            if (код == LLVMCall && переносы.contains(LLVMGetCalledValue(кто))) continue;
            if (код == LLVMExtractValue ? в_памяти(LLVMTypeOf(кто)) : (код != LLVMStore || LLVMGetOperand(кто, 0) != в)) {
                return false;
            }
        }
        for (LLVMValueRef и = LLVMGetNextInstruction(в); и; и = LLVMGetNextInstruction(и)) {
            for (LLVMUseRef у = LLVMGetFirstUse(в); у; у = LLVMGetNextUse(у)) {
                if (LLVMGetUser(у) == и) последний = и;
            }
            if (вызов(и)) {
                auto где = переносы.find(LLVMGetCalledValue(и));
                if (где != переносы.end() && где->second.слот_результата) break;
            }
        }
        std::size_t всего = 0, найдено = 0;
        for (LLVMUseRef у = LLVMGetFirstUse(в); у; у = LLVMGetNextUse(у)) ++всего;
        if (!последний) return всего == 0;
        for (LLVMValueRef и = LLVMGetNextInstruction(в); и; и = LLVMGetNextInstruction(и)) {
            for (LLVMUseRef у = LLVMGetFirstUse(в); у; у = LLVMGetNextUse(у)) {
                if (LLVMGetUser(у) == и) ++найдено;
            }
            if (и == последний) break;
        }
        return найдено == всего;
    }

    // A call of a function that now takes its large values by address.
    LLVMValueRef перевызвать(LLVMValueRef в, const Перенос& п) {
        std::vector<LLVMValueRef> аргументы;
        for (unsigned к = 0, n = LLVMGetNumArgOperands(в); к < n; ++к) {
            LLVMValueRef а = LLVMGetOperand(в, к);
            аргументы.push_back(в_памяти(LLVMTypeOf(а)) ? дом(а) : а);
        }
        перед(в);
        LLVMValueRef слот_р = nullptr;
        if (п.слот_результата) {
            // Straight into the place it is stored to right after: the callee writes its slot only
            // once, as it returns, from a value complete by then, so the place changes when the store
            // would have changed it.
            LLVMValueRef у = единственный_пользователь(в);
            if (у && LLVMGetInstructionOpcode(у) == LLVMStore && LLVMGetNextInstruction(в) == у &&
                LLVMGetOperand(у, 0) == в) {
                слот_р = LLVMGetOperand(у, 1);
                убрать(у);
            } else if (прочтён_сразу(в)) {
                // Read in its block before the next such call: one slot serves them all.
                LLVMValueRef& общий = общие_слоты[LLVMTypeOf(в)];
                if (!общий) общий = слот_здесь(LLVMTypeOf(в));
                слот_р = общий;
            } else {
                слот_р = слот_здесь(LLVMTypeOf(в));
                свои.insert(слот_р);
            }
            аргументы.push_back(слот_р);
        }
        LLVMValueRef новый = LLVMBuildCall2(б, п.тип, п.новая, аргументы.data(), static_cast<unsigned>(аргументы.size()), "");
        LLVMSetInstructionCallConv(новый, LLVMGetInstructionCallConv(в));
        if (!п.слот_результата && LLVMGetTypeKind(LLVMTypeOf(в)) != LLVMVoidTypeKind) LLVMReplaceAllUsesWith(в, новый);
        убрать(в);
        return слот_р;
    }

    void развернуть(LLVMValueRef ф) {
        функция = ф;
        // A point in this function for the builder's marks.
        LLVMPositionBuilderAtEnd(б, LLVMGetFirstBasicBlock(ф));
        std::vector<LLVMValueRef> все;
        for (LLVMBasicBlockRef блок = LLVMGetFirstBasicBlock(ф); блок; блок = LLVMGetNextBasicBlock(блок)) {
            for (LLVMValueRef и = LLVMGetFirstInstruction(блок); и; и = LLVMGetNextInstruction(и)) все.push_back(и);
        }
        // Homes first, for every value of such a type and every call that changed its signature.
        for (LLVMValueRef и : все) {
            if (удалить.contains(и)) continue;
            if (вызов(и)) {
                if (auto где = переносы.find(LLVMGetCalledValue(и)); где != переносы.end()) {
                    if (!дома.contains(и)) дома[и] = перевызвать(и, где->second);
                    continue;
                }
            }
            if (в_памяти(LLVMTypeOf(и))) дом(и);
        }
        // Then every use of such a value that is not itself replaced.
        const auto слот_возврата = слоты_результата.find(ф);
        for (LLVMValueRef и : все) {
            if (удалить.contains(и)) continue;
            const unsigned операндов = static_cast<unsigned>(LLVMGetNumOperands(и));
            bool есть = false;
            for (unsigned к = 0; к < операндов; ++к) есть = есть || в_памяти(LLVMTypeOf(LLVMGetOperand(и, к)));
            if (!есть) continue;
            switch (LLVMGetInstructionOpcode(и)) {
            case LLVMStore: {
                LLVMValueRef значение = LLVMGetOperand(и, 0);
                if (LLVMIsConstant(значение) && (LLVMIsNull(значение) || LLVMIsUndef(значение) || LLVMIsPoison(значение))) {
                    перед(и);
                    LLVMBuildMemSet(б, LLVMGetOperand(и, 1), LLVMConstInt(LLVMInt8TypeInContext(контекст), 0, false),
                                    размер(LLVMTypeOf(значение)), 1);
                    убрать(и);
                    break;
                }
                LLVMValueRef д = дом(значение);
                перед(и);
                копировать(LLVMGetOperand(и, 1), д, LLVMTypeOf(значение));
                убрать(и);
                break;
            }
            case LLVMExtractValue: {
                LLVMValueRef из = LLVMGetOperand(и, 0);
                LLVMValueRef д = дом(из);
                перед(и);
                LLVMValueRef а = адрес(LLVMTypeOf(из), д, и);
                LLVMReplaceAllUsesWith(и, LLVMBuildLoad2(б, LLVMTypeOf(и), а, ""));
                убрать(и);
                break;
            }
            case LLVMRet:
                if (слот_возврата != слоты_результата.end()) {
                    LLVMValueRef значение = LLVMGetOperand(и, 0);
                    LLVMValueRef д = дом(значение);
                    перед(и);
                    копировать(слот_возврата->second, д, LLVMTypeOf(значение));
                    LLVMBuildRetVoid(б);
                    убрать(и);
                    break;
                }
                [[fallthrough]];
            default:
                // Reached from C, or anything else: the value whole, as before.
                for (unsigned к = 0; к < операндов; ++к) {
                    LLVMValueRef о = LLVMGetOperand(и, к);
                    if (!в_памяти(LLVMTypeOf(о))) continue;
                    LLVMValueRef д = дом(о);
                    перед(и);
                    LLVMSetOperand(и, к, LLVMBuildLoad2(б, LLVMTypeOf(о), д, ""));
                }
                break;
            }
        }
        for (LLVMValueRef и : порядок_удаления) {
            LLVMTypeRef т = LLVMTypeOf(и);
            if (LLVMGetTypeKind(т) != LLVMVoidTypeKind) LLVMReplaceAllUsesWith(и, LLVMGetPoison(т));
        }
        for (LLVMValueRef и : порядок_удаления) LLVMInstructionEraseFromParent(и);
        порядок_удаления.clear();
        общие_слоты.clear();
        слоты_возврата.clear();
        удалить.clear();
        дома.clear();
        свои.clear();
        // The parameters of moved functions stay homed by their new addresses.
        for (auto& [старая, п] : переносы) {
            for (unsigned к = 0, n = LLVMCountParams(старая); к < n; ++к) {
                LLVMValueRef старый = LLVMGetParam(старая, к);
                if (в_памяти(LLVMTypeOf(старый))) дома[старый] = LLVMGetParam(п.новая, к);
            }
        }
    }
};

}  // namespace

std::optional<std::string> развернуть_крупные_значения(LLVMModuleRef модуль, bool библиотека) {
    Развёртка(модуль, библиотека).выполнить();
    // What stays whole is only what C takes whole; LLVM would crash on one too large for it.
    for (LLVMValueRef ф = LLVMGetFirstFunction(модуль); ф; ф = LLVMGetNextFunction(ф)) {
        for (LLVMBasicBlockRef блок = LLVMGetFirstBasicBlock(ф); блок; блок = LLVMGetNextBasicBlock(блок)) {
            for (LLVMValueRef и = LLVMGetFirstInstruction(блок); и; и = LLVMGetNextInstruction(и)) {
                LLVMTypeRef т = LLVMTypeOf(и);
                for (int к = 0, n = LLVMGetNumOperands(и); к < n && !велико_целиком(т); ++к) т = LLVMTypeOf(LLVMGetOperand(и, к));
                if (!велико_целиком(т)) continue;
                std::size_t длина = 0;
                const char* имя = LLVMGetValueName2(ф, &длина);
                return заполнить_все("значение больше чем из 65535 элементов одним целым пока не поддерживается "
                                     "кодогенератором: {} ({})",
                                     std::string_view(имя, длина), текст_типа(т));
            }
        }
    }
    return std::nullopt;
}

}  // namespace лирна::codegen
