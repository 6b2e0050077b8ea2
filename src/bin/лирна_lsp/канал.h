// A channel without a buffer: a send waits until the other side has taken the value.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace лирна::lsp {

template <class Т>
class Канал {
public:
    // False when the channel was closed before the value was taken.
    bool отправить(Т значение) {
        std::unique_lock з(м);
        у.wait(з, [&] { return закрыт || !слот; });
        if (закрыт) return false;
        слот = std::move(значение);
        const auto мой = ++отправлено;
        у.notify_all();
        у.wait(з, [&] { return закрыт || взято >= мой; });
        return взято >= мой;
    }

    enum class Итог { Есть, Закрыт, Время };
    // Waits until a value comes, the channel closes or the deadline passes.
    Итог принять(Т& куда, std::optional<std::chrono::steady_clock::time_point> срок = std::nullopt) {
        std::unique_lock з(м);
        const auto готово = [&] { return закрыт || слот.has_value(); };
        if (срок) {
            if (!у.wait_until(з, *срок, готово)) return Итог::Время;
        } else {
            у.wait(з, готово);
        }
        if (!слот) return Итог::Закрыт;
        куда = std::move(*слот);
        слот.reset();
        ++взято;
        у.notify_all();
        return Итог::Есть;
    }

    // A value already handed over stays taken; one still waiting is refused.
    void закрыть() {
        std::lock_guard з(м);
        закрыт = true;
        слот.reset();
        у.notify_all();
    }

private:
    std::mutex м;
    std::condition_variable у;
    std::optional<Т> слот;
    unsigned long long отправлено = 0, взято = 0;
    bool закрыт = false;
};

}  // namespace лирна::lsp
