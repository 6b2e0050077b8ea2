// The IR text of a build, written while the object file is emitted instead of before it. The text
// comes from a second generation of the same program into an LLVM context of its own: emission
// changes the driver's module in place, and one context is never used by two threads. Generation
// is deterministic, so the text is the one the driver's own module would print.
#pragma once

#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "codegen/codegen.h"
#include "общее/поток.h"

namespace лирна::драйвер {

class ЗаписьIr {
public:
    using Генерация = std::function<std::expected<codegen::Модуль, std::string>()>;

    ЗаписьIr() = default;
    ЗаписьIr(const ЗаписьIr&) = delete;
    ЗаписьIr& operator=(const ЗаписьIr&) = delete;
    // Waits for the thread, which releases its module once the file is complete.
    ~ЗаписьIr();

    // Starts the second generation; false when no thread could be had.
    bool начать(std::string путь, Генерация генерация);
    // The driver's own generation succeeded: the text may be written. Without it nothing is.
    void разрешить();
    // After `разрешить`: waits until the file is complete; the reason when it could not be written.
    std::expected<void, std::string> дождаться();

private:
    enum class Решение { Нет, Писать, НеПисать };
    std::mutex замок;
    std::condition_variable перемена;
    Решение решение = Решение::Нет;
    std::optional<std::expected<void, std::string>> итог;  // set once the file is complete
    поток::ПотокФаз поток;
};

}  // namespace лирна::драйвер
