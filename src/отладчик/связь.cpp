/*
 * Sends commands to the engine and turns its output streams into translated lines and
 * end-of-answer signals. Each reader thread cuts its stream into lines; a marker line raises
 * `концов`, which `дождаться_ответа` takes back one at a time, and other lines pass the echo
 * filter and `перевести`. `м_эхо` guards the list of sent commands, `м_концы` the counters and the
 * engine flag. Readers must be counted before waiting begins, or a wait could find none and give
 * up at once.
 */
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "общее/файлы.h"
#include "общее/юникод.h"
#include "отладчик/отладчик.h"

namespace лирна::отладчик {

namespace {

std::string_view без_начала(std::string_view s, std::string_view начало) {
    while (s.starts_with(начало)) s.remove_prefix(начало.size());
    return s;
}

}  // namespace

void Связь::отправить_команду(int ввод, std::string_view команда) {
    {
        // Recorded before the write, so a reader cannot meet the echo first. The lock ends before
        // the write, because a blocked write would otherwise hold up the readers.
        std::lock_guard з(м_эхо);
        записи_эхо.emplace_back(команда);
    }
    std::string строка(команда);
    строка += '\n';
    (void)файлы::записать_всё(ввод, строка);  // a failure is noticed through the readers' end
}

void Связь::отправить_метку(int ввод) {
    const std::string gdb = "echo " + std::string(МЕТКА) + "\\n", lldb = "platform shell echo " + std::string(МЕТКА);
    (void)файлы::записать_всё(ввод, (движок == Движок::Gdb ? gdb : lldb) + "\n");
    std::lock_guard з(м_эхо);
    // A repeated marker command holds both the marker and "echo ", so `показать` drops it before
    // this list is consulted.
    записи_эхо.push_back(gdb);
    записи_эхо.push_back(lldb);
}

bool Связь::дождаться_ответа() {
    std::unique_lock з(м_концы);
    у_концы.wait(з, [&] { return концов > 0 || читателей == 0 || движка_нет; });
    // A marker already counted is still delivered after the readers or the engine have ended.
    if (концов == 0) return false;
    --концов;
    return true;
}

void Связь::движок_завершился() {
    std::lock_guard з(м_концы);
    движка_нет = true;
    у_концы.notify_all();
}

bool Связь::дождаться_движка(std::chrono::milliseconds срок) {
    std::unique_lock з(м_концы);
    // Returns at once if the engine has already ended, and false when the time runs out.
    return у_концы.wait_for(з, срок, [&] { return движка_нет; });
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

void Связь::показать(const std::string& сырая, bool метка, bool эхо_команды) {
    if (метка) {
        // The engine repeating our marker command is no end of an answer.
        if (!эхо_команды) {
            std::lock_guard з(м_концы);
            ++концов;
            у_концы.notify_all();
        }
        return;
    }
    std::string_view ч = сырая;
    while (!ч.empty() && (ч.back() == '\r' || ч.back() == '\n')) ч.remove_suffix(1);
    ч = без_начала(без_начала(ч, "(null)"), "(lldb) ");
    const std::string чистая = юникод::обрезать_слева(ч);
    // Silence is checked after the marker branch, so answers are still counted while nothing is
    // printed.
    if (эхо(чистая) || тихо.load(std::memory_order_relaxed)) return;
    const auto перевод = перевести(чистая);
    if (!перевод) return;
    // A blank engine line is dropped, but a line emptied by removing its prompt still prints an
    // empty one.
    if (перевод->empty() && юникод::обрезать(сырая).empty()) return;
    (void)файлы::записать_всё(вывод, *перевод + "\n");
}

void Связь::читать_поток(int поток) {
    // A line is kept up to this size; past it only the two words that decide its fate are looked
    // for, so output without line feeds cannot exhaust memory.
    constexpr std::size_t наибольшая_строка = 1 << 20;
    const std::string_view эхо_слово = "echo ";
    char буфер[8192];
    std::string строка, хвост;
    bool обрезана = false, метка = false, эхо_команды = false;
    const auto дописать = [&](std::string_view кусок) {
        if (!обрезана) {
            const std::size_t место = наибольшая_строка - std::min(наибольшая_строка, строка.size());
            строка.append(кусок.substr(0, место));
            if (кусок.size() <= место) return;
            кусок.remove_prefix(место);
            обрезана = true;
            // The end of the kept part is carried over, so a word split by the size limit is still
            // found.
            хвост = строка.substr(строка.size() - std::min(строка.size(), МЕТКА.size()));
        }
        // If one piece ends in "ec" and the next begins with "ho ", the joined window still shows
        // the whole word.
        std::string окно = хвост;
        окно.append(кусок);
        метка = метка || окно.find(МЕТКА) != std::string::npos;
        эхо_команды = эхо_команды || окно.find(эхо_слово) != std::string::npos;
        хвост = окно.substr(окно.size() - std::min(окно.size(), МЕТКА.size()));
    };
    const auto закончить_строку = [&] {
        // Converted only once the line is complete, so a character split between two reads stays
        // whole.
        const std::string сырая = юникод::как_utf8(строка);
        показать(сырая, метка || сырая.find(МЕТКА) != std::string::npos, эхо_команды || сырая.find(эхо_слово) != std::string::npos);
        строка.clear();
        хвост.clear();
        обрезана = метка = эхо_команды = false;
    };
    try {
        for (;;) {
            const ssize_t n = ::read(поток, буфер, sizeof буфер);
            // A signal interrupted the read; the stream itself is still good.
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            for (std::string_view кусок(буфер, static_cast<std::size_t>(n)); !кусок.empty();) {
                const auto конец = кусок.find('\n');
                дописать(кусок.substr(0, конец == std::string_view::npos ? кусок.size() : конец + 1));
                if (конец == std::string_view::npos) break;
                кусок.remove_prefix(конец + 1);
                закончить_строку();
            }
        }
        // The last line may come without a line feed.
        if (!строка.empty()) закончить_строку();
    } catch (const std::exception&) {
        // Out of memory on the way: this stream ends like a read error.
    }
    ::close(поток);
    // Outside the `try`, so a reader that failed is also counted out and nobody waits for it
    // forever.
    std::lock_guard з(м_концы);
    --читателей;
    у_концы.notify_all();
}

}  // namespace лирна::отладчик
