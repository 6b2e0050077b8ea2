/*
 * Owns an LLVM context and at most one module made in it, and frees both. A move takes both
 * handles and leaves nulls behind, which the destructor skips.
 */
#include <llvm-c/Core.h>

#include <utility>

#include "codegen/codegen.h"

namespace лирна::codegen {

Модуль::Модуль() : контекст_(LLVMContextCreate()) {}

Модуль::Модуль(Модуль&& другой) noexcept
    : контекст_(std::exchange(другой.контекст_, nullptr)), модуль_(std::exchange(другой.модуль_, nullptr)) {}

Модуль& Модуль::operator=(Модуль&& другой) noexcept {
    if (this != &другой) {
        // The old pair goes to a local whose destructor frees it, module first, at the end of this
        // block.
        Модуль старый(std::move(*this));
        контекст_ = std::exchange(другой.контекст_, nullptr);
        модуль_ = std::exchange(другой.модуль_, nullptr);
    }
    return *this;
}

// The module lives in the context, so it must go first.
Модуль::~Модуль() {
    if (модуль_) LLVMDisposeModule(модуль_);
    if (контекст_) LLVMContextDispose(контекст_);
}

void Модуль::принять(LLVMModuleRef модуль) {
    // Passing the module already held must not dispose of it; null just drops the held one.
    if (модуль_ && модуль_ != модуль) LLVMDisposeModule(модуль_);
    модуль_ = модуль;
}

}  // namespace лирна::codegen
