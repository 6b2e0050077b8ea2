/*
 * Generates a module on a second thread and holds the result back until the driver decides whether
 * it is written. Both sides meet through one mutex and condition variable: решение travels to the
 * thread, итог comes back.
 */
#include "main/запись_ir.h"

#include <utility>

namespace лирна::драйвер {

ЗаписьIr::~ЗаписьIr() {
    {
        std::lock_guard з(замок);
        // An undecided thread would wait forever and block the join below. A decision already made
        // is kept, so a permitted write still completes.
        if (решение == Решение::Нет) решение = Решение::НеПисать;
        перемена.notify_all();
    }
    поток.дождаться();
}

bool ЗаписьIr::начать(std::string путь, Генерация генерация) {
    return поток.запустить([this, путь = std::move(путь), генерация = std::move(генерация)] {
        auto модуль = генерация();
        {
            std::unique_lock з(замок);
            перемена.wait(з, [this] { return решение != Решение::Нет; });
            if (решение == Решение::НеПисать) return;
        }
        auto записано = модуль ? codegen::записать_ir(*модуль, путь)
                               : std::unexpected("внутренняя ошибка: повторная генерация не удалась: " + модуль.error());
        std::lock_guard з(замок);
        итог = std::move(записано);
        перемена.notify_all();
    });
}

void ЗаписьIr::разрешить() {
    std::lock_guard з(замок);
    решение = Решение::Писать;
    перемена.notify_all();
}

std::expected<void, std::string> ЗаписьIr::дождаться() {
    std::unique_lock з(замок);
    перемена.wait(з, [this] { return итог.has_value(); });
    return *итог;
}

}  // namespace лирна::драйвер
