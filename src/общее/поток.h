// A thread with a large stack for the phases, which recurse over the tree down to the parser's
// nesting limit: the stack is reserved, and touched only as deep as a program goes. The compiler
// and the language server both run their front end on one.
#pragma once

#include <pthread.h>

#include <functional>

namespace лирна::поток {

class ПотокФаз {
public:
    ПотокФаз() = default;
    ПотокФаз(const ПотокФаз&) = delete;
    ПотокФаз& operator=(const ПотокФаз&) = delete;
    ~ПотокФаз() { дождаться(); }

    // Starts `работа` on a new thread; false when the system would give none, and nothing runs.
    bool запустить(std::function<void()> работа);
    // Waits for the work to end; nothing when none was started.
    void дождаться();

private:
    std::function<void()> работа_;
    pthread_t поток_{};
    bool запущен_ = false;
};

}  // namespace лирна::поток
