// `запустить`.
#include <malloc.h>

#include "codegen/codegen.h"
#include "main/драйвер.h"
#include "общее/поток.h"

int main(int argc, char** argv) {
    лирна::codegen::перехватывать_сбои_llvm();
    // One run builds and drops large trees phase after phase: memory handed back to the system
    // would only be faulted in again by the next phase. The heap grows in large steps: LLVM's
    // many small allocations would otherwise extend a thread's arena a page range at a time.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_TOP_PAD, 64 << 20);
    int код = 1;
    auto сборка = [&] { код = лирна::драйвер::запустить(argc, argv); };
    лирна::поток::ПотокФаз поток;
    if (поток.запустить(сборка)) {
        поток.дождаться();
    } else {
        сборка();
    }
    return код;
}
