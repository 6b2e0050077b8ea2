#include <unistd.h>

#include <cerrno>

#include "общее/юникод.h"
#include "отладчик/отладчик.h"

namespace лирна::отладчик {

namespace {

void записать_всё(int д, std::string_view байты) {
    while (!байты.empty()) {
        const ssize_t n = ::write(д, байты.data(), байты.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        байты.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string_view без_начала(std::string_view s, std::string_view начало) {
    while (s.starts_with(начало)) s.remove_prefix(начало.size());
    return s;
}

}  // namespace

void Связь::отправить_команду(int ввод, std::string_view команда) {
    {
        std::lock_guard з(м_эхо);
        записи_эхо.emplace_back(команда);
    }
    std::string строка(команда);
    строка += '\n';
    записать_всё(ввод, строка);
}

void Связь::отправить_метку(int ввод) {
    const std::string gdb = "echo " + std::string(МЕТКА) + "\\n", lldb = "platform shell echo " + std::string(МЕТКА);
    записать_всё(ввод, (движок == Движок::Gdb ? gdb : lldb) + "\n");
    std::lock_guard з(м_эхо);
    записи_эхо.push_back(gdb);
    записи_эхо.push_back(lldb);
}

bool Связь::дождаться_ответа() {
    std::unique_lock з(м_концы);
    у_концы.wait(з, [&] { return концов > 0 || читателей == 0; });
    if (концов == 0) return false;
    --концов;
    return true;
}

void Связь::добавить_читателя() {
    std::lock_guard з(м_концы);
    ++читателей;
}

bool Связь::эхо(const std::string& строка) {
    std::lock_guard з(м_эхо);
    for (const auto& запись : записи_эхо) {
        if (запись == строка) return true;
    }
    return false;
}

void Связь::показать(std::string_view сырая, std::string строка) {
    if (сырая.find(МЕТКА) != std::string_view::npos) {
        // The engine repeating our marker command is no end of an answer.
        if (сырая.find("echo ") == std::string_view::npos) {
            std::lock_guard з(м_концы);
            ++концов;
            у_концы.notify_all();
        }
        return;
    }
    std::string_view ч = строка;
    while (!ч.empty() && (ч.back() == '\r' || ч.back() == '\n')) ч.remove_suffix(1);
    ч = без_начала(без_начала(ч, "(null)"), "(lldb) ");
    const std::string чистая = юникод::обрезать_слева(ч);
    if (эхо(чистая) || тихо.load(std::memory_order_relaxed)) return;
    const auto перевод = перевести(чистая);
    if (!перевод) return;
    if (перевод->empty() && юникод::обрезать(сырая).empty()) return;
    записать_всё(вывод, *перевод + "\n");
}

void Связь::читать_поток(int поток) {
    char буфер[8192];
    std::string строка;
    for (;;) {
        const ssize_t n = ::read(поток, буфер, sizeof буфер);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        for (std::string_view кусок(буфер, static_cast<std::size_t>(n)); !кусок.empty();) {
            const auto конец = кусок.find('\n');
            строка.append(кусок.substr(0, конец == std::string_view::npos ? кусок.size() : конец + 1));
            if (конец == std::string_view::npos) break;
            кусок.remove_prefix(конец + 1);
            const std::string сырая = юникод::как_utf8(строка);
            показать(сырая, сырая);
            строка.clear();
        }
    }
    if (!строка.empty()) {
        const std::string сырая = юникод::как_utf8(строка);
        показать(сырая, сырая);
    }
    ::close(поток);
    std::lock_guard з(м_концы);
    --читателей;
    у_концы.notify_all();
}

}  // namespace лирна::отладчик
