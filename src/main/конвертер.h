// Converter mode, `запустить --в-русский файл.код [--на-месте]`: each file converted in turn, to
// standard output or rewritten in place; a failed file is reported and the run goes on.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace лирна::драйвер {

namespace fs = std::filesystem;

// The two streams of the mode. Writing to standard output can fail (a full disk, a closed pipe):
// `вывод` then returns the system's reason, and the run counts a failure.
struct ПотокиКонвертера {
    std::function<std::expected<void, std::string>(std::string_view текст)> вывод;
    std::function<void(std::string_view текст)> ошибки;
};

// `аргументы` are the whole process arguments: the program's name, then "--в-русский", then the
// rest. Returns the exit code: 0, 1 when any file failed, 2 for a usage error. `отладка` is the
// converter's trace switch (ЛИРНА_ОТЛАДКА_КОНВЕРТЕРА); its trace goes to `ошибки`.
int запустить_конвертер(std::span<const std::string> аргументы, const ПотокиКонвертера& потоки, bool отладка);

// The same over the process's own streams and environment. SIGPIPE is ignored from here on, so
// that a closed pipe is seen as a failed write instead of ending the process unreported.
int запустить_конвертер(std::span<const std::string> аргументы);

// Replaces the file's contents without ever leaving it half written: the text goes to a new file in
// the same folder, which then takes the old one's place (through a symbolic link, the file it
// names), with the old permission bits. On failure the file is untouched; the error is the reason.
std::expected<void, std::string> записать_на_месте(const fs::path& путь, std::string_view текст);

}  // namespace лирна::драйвер
