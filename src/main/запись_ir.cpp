#include "main/запись_ir.h"

#include <utility>

namespace лирна::драйвер {

ЗаписьIr::~ЗаписьIr() {
    if (!разрешено) разрешение.set_value(false);
    поток.дождаться();
}

bool ЗаписьIr::начать(std::string путь, Генерация генерация) {
    return поток.запустить([this, путь = std::move(путь), генерация = std::move(генерация)] {
        auto модуль = генерация();
        if (!ждать_разрешения.get()) return;
        if (!модуль) {
            готово.set_value(std::unexpected("внутренняя ошибка: повторная генерация не удалась: " + модуль.error()));
            return;
        }
        готово.set_value(codegen::записать_ir(*модуль, путь));
    });
}

void ЗаписьIr::разрешить() {
    разрешено = true;
    разрешение.set_value(true);
}

std::expected<void, std::string> ЗаписьIr::дождаться() { return ждать_готовности.get(); }

}  // namespace лирна::драйвер
