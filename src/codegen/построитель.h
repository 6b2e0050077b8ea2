// A thin layer over LLVM's IR builder. The C interface crashes on a step without an insertion
// block and names the result of a void call, which the verifier then rejects; every step here
// refuses the first and never does the second, and reports failures as values.
#pragma once

#include <llvm-c/Core.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codegen/codegen.h"

namespace лирна::codegen {

class Построитель {
public:
    explicit Построитель(LLVMContextRef контекст);
    Построитель(const Построитель&) = delete;
    Построитель& operator=(const Построитель&) = delete;
    ~Построитель();

    LLVMBuilderRef сырой() const { return построитель; }
    LLVMBasicBlockRef текущий_блок() const { return LLVMGetInsertBlock(построитель); }
    void встать_в_конец(LLVMBasicBlockRef блок) { LLVMPositionBuilderAtEnd(построитель, блок); }

    // A new slot at the top of the function's entry block; the builder returns to the end of the
    // block it was in, with the debug location it had (positioning before an instruction resets it).
    Итог<LLVMValueRef> слот_в_начале(LLVMValueRef функция, LLVMTypeRef тип, const std::string& имя);

    // `шаг` opens the message of a failure: "{шаг}: {причина}".
    Итог<LLVMValueRef> загрузить(LLVMTypeRef тип, LLVMValueRef указатель, const std::string& имя, std::string_view шаг);
    Итог<void> сохранить(LLVMValueRef значение, LLVMValueRef указатель, std::string_view шаг);
    // An atomic read-modify-write: the value before it.
    Итог<LLVMValueRef> атомарно(LLVMAtomicRMWBinOp операция, LLVMValueRef указатель, LLVMValueRef значение,
                                LLVMAtomicOrdering порядок, const std::string& имя, std::string_view шаг);
    // The call instruction; a void call gets no name.
    Итог<LLVMValueRef> вызвать(LLVMTypeRef тип_функции, LLVMValueRef функция, std::span<LLVMValueRef> аргументы,
                               const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> операция(LLVMOpcode код, LLVMValueRef левое, LLVMValueRef правое, const std::string& имя,
                                std::string_view шаг);
    Итог<LLVMValueRef> сравнить_целые(LLVMIntPredicate условие, LLVMValueRef левое, LLVMValueRef правое,
                                      const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> сравнить_дробные(LLVMRealPredicate условие, LLVMValueRef левое, LLVMValueRef правое,
                                        const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> привести(LLVMOpcode код, LLVMValueRef значение, LLVMTypeRef тип, const std::string& имя,
                                std::string_view шаг);
    // Truncation, or sign or zero extension; nothing when the widths agree.
    Итог<LLVMValueRef> привести_целое(LLVMValueRef значение, LLVMTypeRef тип, bool со_знаком, const std::string& имя,
                                      std::string_view шаг);
    Итог<LLVMValueRef> минус(LLVMValueRef значение, const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> дробный_минус(LLVMValueRef значение, const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> не(LLVMValueRef значение, const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> вставить_значение(LLVMValueRef составное, LLVMValueRef элемент, unsigned номер,
                                         const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> извлечь_значение(LLVMValueRef составное, unsigned номер, const std::string& имя,
                                        std::string_view шаг);
    Итог<LLVMValueRef> адрес_элемента(LLVMTypeRef тип, LLVMValueRef указатель, std::span<LLVMValueRef> индексы,
                                      const std::string& имя, std::string_view шаг);
    Итог<LLVMValueRef> выбрать(LLVMValueRef условие, LLVMValueRef да, LLVMValueRef нет, const std::string& имя,
                               std::string_view шаг);
    Итог<LLVMValueRef> фи(LLVMTypeRef тип, std::span<LLVMValueRef> значения, std::span<LLVMBasicBlockRef> блоки,
                          const std::string& имя, std::string_view шаг);
    Итог<void> вернуть(LLVMValueRef значение, std::string_view шаг);
    // Zeros over a place of this type: a null stored, or bytes set for an aggregate of any size.
    Итог<void> обнулить(LLVMValueRef адрес, LLVMTypeRef тип, std::string_view шаг);
    Итог<void> вернуть_пусто(std::string_view шаг);
    Итог<void> перейти(LLVMBasicBlockRef куда, std::string_view шаг);
    Итог<void> перейти_если(LLVMValueRef условие, LLVMBasicBlockRef да, LLVMBasicBlockRef нет, std::string_view шаг);
    Итог<void> недостижимо(std::string_view шаг);

private:
    Итог<void> проверить_место(std::string_view шаг) const;
    LLVMBuilderRef построитель;
};

// How many scalars a value of this type holds, through arrays and records (counted up to just past
// what LLVM can take whole).
std::uint64_t скаляров_в(LLVMTypeRef тип);

// Whether a value of this type is too large for LLVM to take whole: after generation no such value
// remains one (крупные_значения.cpp), and C, which would take it whole, is refused it.
bool велико_целиком(LLVMTypeRef тип);

// Whether a call of a function of this type yields a value.
bool возвращает_значение(LLVMTypeRef тип_функции);

// Hidden visibility for a function with a body; a declaration keeps the default, since hiding an
// external symbol would make the link fail.
void сделать_скрытой(LLVMValueRef функция);

// LLVM's printed form of a type, for messages.
std::string текст_типа(LLVMTypeRef тип);

}  // namespace лирна::codegen
