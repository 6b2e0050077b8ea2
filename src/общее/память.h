// Hints to the kernel about large buffers.
#pragma once

#include <cstddef>

namespace лирна::память {

// Asks for transparent huge pages over the whole pages inside [начало, начало + размер): a large
// buffer filled once (the token list of a big file) then costs a few page faults instead of
// thousands. Only a hint; where the system has no such pages nothing changes.
void крупными_страницами(void* начало, std::size_t размер);

}  // namespace лирна::память
