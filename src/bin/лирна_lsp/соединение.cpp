/*
 * Carries messages between two file descriptors and the main thread. The reader thread cuts input
 * bytes into bodies, parses each and hands it over; the writer thread takes answers one by one,
 * frames them and writes them out. The channels are unbuffered, so a slow side holds the other
 * back. An error is stored under `м` before the matching channel closes, so whoever the closing
 * wakes finds the cause.
 */
#include "соединение.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "общее/файлы.h"

namespace лирна::lsp {

Соединение::Соединение(int вход, int выход)
    : читатель([this, вход] { читать(вход); }), писатель([this, выход] { писать(выход); }) {}

std::expected<void, std::string> Соединение::отправить(сервер::Исходящее сообщение) {
    // Success means the writer took the message, not that it was written. A later write error
    // shows up in the next send or in `завершить`.
    if (исходящие.отправить(std::move(сообщение))) return {};
    std::lock_guard з(м);
    return std::unexpected(ошибка_записи.value_or("the writer thread has stopped"));
}

std::expected<void, std::string> Соединение::завершить() {
    исходящие.закрыть();
    // Returns only once the reader has ended by itself, at end of input, an error or "exit";
    // nothing here interrupts its read.
    читатель.join();
    писатель.join();
    if (сбой_чтения) return std::unexpected(*сбой_чтения);
    if (ошибка_записи) return std::unexpected(*ошибка_записи);
    return {};
}

void Соединение::дописать(std::chrono::milliseconds срок) {
    исходящие.закрыть();
    std::unique_lock з(м);
    писатель_закончил.wait_for(з, срок, [&] { return писатель_ушёл; });
}

namespace {

// Standard streams a parent left non-blocking: wait until they are ready instead of failing.
bool подождать(int д, short событие) {
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd п{д, событие, 0};
    // An interrupted poll counts as ready: the caller reads again and, if need be, comes back
    // here.
    return ::poll(&п, 1, -1) >= 0 || errno == EINTR;
}

}  // namespace

void Соединение::читать(int вход) {
    сервер::РазборКадров разбор;
    std::vector<std::string> тела;
    std::string буфер(64 * 1024, '\0');
    const auto закончить = [&](std::optional<std::string> ошибка) {
        if (ошибка) {
            std::lock_guard з(м);
            сбой_чтения = std::move(ошибка);
        }
        входящие.закрыть();
    };
    for (;;) {
        const ssize_t n = ::read(вход, буфер.data(), буфер.size());
        if (n < 0 && (errno == EINTR || подождать(вход, POLLIN))) continue;
        if (n < 0) return закончить("failed to read standard input: " + std::string(std::strerror(errno)));
        if (n == 0) {
            return закончить(разбор.пусто() ? std::nullopt : std::optional<std::string>("unexpected end of input inside a message"));
        }
        auto итог = разбор.добавить(std::string_view(буфер.data(), static_cast<std::size_t>(n)), тела);
        // Bodies before a framing error are still handed on, in order.
        for (auto& тело : тела) {
            auto сообщение = сервер::разобрать_сообщение(тело);
            // Frees the body now, since the send below may wait long for the main thread.
            std::string().swap(тело);
            const auto* с = std::get_if<сервер::Сообщение>(&сообщение);
            const bool выход = с && с->вид == сервер::Сообщение::Вид::Уведомление && с->метод == "exit";
            // Reading stops at "exit": another read could block and keep `завершить` from joining
            // this thread.
            if (!входящие.отправить(std::move(сообщение)) || выход) return закончить(std::nullopt);
        }
        тела.clear();
        if (!итог) return закончить(итог.error());
    }
}

void Соединение::писать(int выход) {
    const auto уйти = [&] {
        std::lock_guard з(м);
        писатель_ушёл = true;
        писатель_закончил.notify_all();
    };
    for (сервер::Исходящее сообщение;;) {
        if (исходящие.принять(сообщение) != Канал<сервер::Исходящее>::Итог::Есть) return уйти();
        if (auto записано = файлы::записать_всё(выход, сервер::кадр(сервер::в_текст(сообщение))); !записано) {
            {
                // The inner block releases `м` before `уйти` locks it again; the mutex is not
                // recursive.
                std::lock_guard з(м);
                ошибка_записи = "failed to write standard output: " + std::string(std::strerror(записано.error()));
            }
            // Refuses a sender that would otherwise wait for ever for a writer that is gone.
            исходящие.закрыть();
            return уйти();
        }
    }
}

}  // namespace лирна::lsp
