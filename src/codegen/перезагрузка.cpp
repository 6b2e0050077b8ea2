// Locals loaded in one block and used in a later one. The code is generated at level 0, whose
// register allocator keeps nothing in a register past the end of a block: such a value is
// stored to a stack slot of its own right after it is loaded and loaded back at its use. When
// nothing can have written the local in between, loading the local itself in the use's block
// costs the same load and saves the store, and the first load too when nothing else in its block
// needs it.
// The locals and every store into them stay, so the debugger sees them as before.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "codegen/генератор.h"

namespace лирна::codegen {

namespace {

constexpr std::size_t ДАЛЬШЕ_НЕ_ИСКАТЬ = 32;  // blocks between the load and the use

bool простой_доступ(LLVMValueRef и) {
    return !LLVMGetVolatile(и) && LLVMGetOrdering(и) == LLVMAtomicOrderingNotAtomic;
}

// A local whose address goes nowhere but into plain loads and stores: only a store through the
// slot itself changes it, never a call.
bool закрытая(LLVMValueRef ячейка, std::unordered_set<LLVMBasicBlockRef>& блоки_записей) {
    for (LLVMUseRef у = LLVMGetFirstUse(ячейка); у; у = LLVMGetNextUse(у)) {
        LLVMValueRef кто = LLVMGetUser(у);
        switch (LLVMGetInstructionOpcode(кто)) {
            case LLVMLoad:
                if (!простой_доступ(кто)) return false;
                break;
            case LLVMStore:
                if (LLVMGetOperand(кто, 0) == ячейка || !простой_доступ(кто)) return false;
                блоки_записей.insert(LLVMGetInstructionParent(кто));
                break;
            default:
                return false;
        }
    }
    return true;
}

bool пишет_в(LLVMValueRef и, LLVMValueRef ячейка) {
    return LLVMGetInstructionOpcode(и) == LLVMStore && LLVMGetOperand(и, 1) == ячейка;
}

// Whether a store into the slot lies in [от, до) of one block (до null: to the block's end).
bool запись_между(LLVMValueRef от, LLVMValueRef до, LLVMValueRef ячейка) {
    for (LLVMValueRef и = от; и && и != до; и = LLVMGetNextInstruction(и)) {
        if (пишет_в(и, ячейка)) return true;
    }
    return false;
}

class Перезагрузка {
public:
    void функция(LLVMValueRef ф) {
        std::vector<LLVMValueRef> ячейки;
        for (LLVMBasicBlockRef б = LLVMGetFirstBasicBlock(ф); б; б = LLVMGetNextBasicBlock(б)) {
            for (LLVMValueRef и = LLVMGetFirstInstruction(б); и; и = LLVMGetNextInstruction(и)) {
                if (LLVMGetInstructionOpcode(и) == LLVMAlloca) ячейки.push_back(и);
            }
        }
        LLVMBuilderRef построитель = LLVMCreateBuilderInContext(LLVMGetTypeContext(LLVMTypeOf(ф)));
        for (LLVMValueRef ячейка : ячейки) {
            std::unordered_set<LLVMBasicBlockRef> блоки_записей;
            if (!закрытая(ячейка, блоки_записей)) continue;
            std::vector<LLVMValueRef> загрузки;
            for (LLVMUseRef у = LLVMGetFirstUse(ячейка); у; у = LLVMGetNextUse(у)) {
                if (LLVMGetInstructionOpcode(LLVMGetUser(у)) == LLVMLoad) загрузки.push_back(LLVMGetUser(у));
            }
            for (LLVMValueRef загрузка : загрузки) перенести(загрузка, ячейка, блоки_записей, построитель);
        }
        LLVMDisposeBuilder(построитель);
    }

private:
    std::vector<LLVMBasicBlockRef> путь_;
    std::unordered_set<LLVMBasicBlockRef> между_;

    // The blocks a run passes through from the load's block to the use's, each whole: every
    // predecessor reached back from the use's block short of the load's. False when there are
    // too many, or a predecessor is not known from a branch.
    bool собрать_между(LLVMBasicBlockRef откуда, LLVMBasicBlockRef куда) {
        путь_.assign(1, куда);
        между_.clear();
        while (!путь_.empty()) {
            LLVMBasicBlockRef б = путь_.back();
            путь_.pop_back();
            for (LLVMUseRef у = LLVMGetFirstUse(LLVMBasicBlockAsValue(б)); у; у = LLVMGetNextUse(у)) {
                LLVMValueRef переход = LLVMGetUser(у);
                if (!LLVMIsAInstruction(переход) || !LLVMIsATerminatorInst(переход)) return false;
                LLVMBasicBlockRef предшественник = LLVMGetInstructionParent(переход);
                if (предшественник == откуда || !между_.insert(предшественник).second) continue;
                if (между_.size() > ДАЛЬШЕ_НЕ_ИСКАТЬ) return false;
                путь_.push_back(предшественник);
            }
        }
        return true;
    }

    void перенести(LLVMValueRef загрузка, LLVMValueRef ячейка, const std::unordered_set<LLVMBasicBlockRef>& блоки_записей,
                   LLVMBuilderRef построитель) {
        LLVMBasicBlockRef свой = LLVMGetInstructionParent(загрузка);
        std::vector<LLVMValueRef> дальние;
        for (LLVMUseRef у = LLVMGetFirstUse(загрузка); у; у = LLVMGetNextUse(у)) {
            LLVMValueRef кто = LLVMGetUser(у);
            if (!LLVMIsAInstruction(кто) || LLVMIsAPHINode(кто) || LLVMGetInstructionParent(кто) == свой) continue;
            if (std::find(дальние.begin(), дальние.end(), кто) == дальние.end()) дальние.push_back(кто);
        }
        if (дальние.empty()) return;
        // After the load in its own block.
        if (блоки_записей.contains(свой) && запись_между(LLVMGetNextInstruction(загрузка), nullptr, ячейка)) return;
        for (LLVMValueRef кто : дальние) {
            LLVMBasicBlockRef там = LLVMGetInstructionParent(кто);
            if (!собрать_между(свой, там)) continue;
            bool записано = false;
            for (LLVMBasicBlockRef б : между_) {
                if (блоки_записей.contains(б)) записано = true;
            }
            // The use's block before the use (all of it is in between when a loop leads back to it).
            if (!записано && блоки_записей.contains(там) && !между_.contains(там)) {
                записано = запись_между(LLVMGetFirstInstruction(там), кто, ячейка);
            }
            if (записано) continue;
            // At the block's head, not right before the use: level 0 folds a load just before its
            // use into it, and a folded load of a local stored the step before is a slow one.
            LLVMValueRef начало = LLVMGetFirstInstruction(там);
            while (LLVMIsAPHINode(начало)) начало = LLVMGetNextInstruction(начало);
            LLVMPositionBuilderBefore(построитель, начало);
            LLVMValueRef заново = LLVMBuildLoad2(построитель, LLVMTypeOf(загрузка), ячейка, "");
            LLVMSetAlignment(заново, LLVMGetAlignment(загрузка));
            if (LLVMMetadataRef где = LLVMInstructionGetDebugLoc(кто)) LLVMInstructionSetDebugLoc(заново, где);
            const int операндов = LLVMGetNumOperands(кто);
            for (int н = 0; н < операндов; ++н) {
                if (LLVMGetOperand(кто, static_cast<unsigned>(н)) == загрузка) LLVMSetOperand(кто, static_cast<unsigned>(н), заново);
            }
        }
    }
};

}  // namespace

void перезагрузить_локальные(LLVMModuleRef модуль) {
    Перезагрузка перезагрузка;
    for (LLVMValueRef ф = LLVMGetFirstFunction(модуль); ф; ф = LLVMGetNextFunction(ф)) {
        if (LLVMGetFirstBasicBlock(ф)) перезагрузка.функция(ф);
    }
}

}  // namespace лирна::codegen
