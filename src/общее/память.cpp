/*
 * Narrows a buffer to the 2 MiB blocks lying wholly inside it and advises the kernel on that
 * range.
 */
#include "общее/память.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace лирна::память {

void крупными_страницами([[maybe_unused]] void* начало, [[maybe_unused]] std::size_t размер) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t страница = 2u << 20;
    if (размер < 2 * страница) return;
    // The start rounds up and the end down: 5 MiB at address 1 MiB become the range from 2 to 6
    // MiB.
    auto от = (reinterpret_cast<std::uintptr_t>(начало) + страница - 1) & ~(страница - 1);
    auto до = (reinterpret_cast<std::uintptr_t>(начало) + размер) & ~(страница - 1);
    if (до > от) ::madvise(reinterpret_cast<void*>(от), до - от, MADV_HUGEPAGE);
#endif
}

}  // namespace лирна::память
