// The connection: a reader thread turning standard input into messages and a writer thread
// framing answers onto standard output, joined to the main thread by two unbuffered channels.
#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "канал.h"
#include "сервер/протокол.h"

namespace лирна::lsp {

class Соединение {
public:
    Соединение(int вход, int выход);
    Соединение(const Соединение&) = delete;
    Соединение& operator=(const Соединение&) = delete;

    // Fails when the writer has stopped.
    std::expected<void, std::string> отправить(сервер::Исходящее сообщение);
    using Итог = Канал<сервер::Входящее>::Итог;
    Итог принять(сервер::Входящее& куда, std::optional<std::chrono::steady_clock::time_point> срок = std::nullopt) {
        return входящие.принять(куда, срок);
    }
    // The orderly end: the writer finishes what it took, both threads are joined, then the
    // error either of them met. Only after this may the connection be destroyed.
    std::expected<void, std::string> завершить();
    // On the error path: lets the writer finish what it took, for at most `срок`; the threads
    // are neither joined nor stopped.
    void дописать(std::chrono::milliseconds срок);
    // Why the input ended early, if it did: the real cause behind a disconnected channel.
    std::optional<std::string> ошибка_чтения() {
        std::lock_guard з(м);
        return сбой_чтения;
    }

private:
    void читать(int вход);
    void писать(int выход);

    Канал<сервер::Входящее> входящие;
    Канал<сервер::Исходящее> исходящие;
    std::mutex м;
    std::condition_variable писатель_закончил;
    bool писатель_ушёл = false;
    std::optional<std::string> сбой_чтения, ошибка_записи;
    std::thread читатель, писатель;
};

}  // namespace лирна::lsp
