#include "main/линковка.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "общее/процесс.h"
#include "общее/юникод.h"

namespace лирна::драйвер {

namespace fs = std::filesystem;

namespace {

#if defined(__APPLE__)
constexpr bool хост_darwin = true;
#else
constexpr bool хост_darwin = false;
#endif

// Outside programs may print anything; what we show must stay valid UTF-8.
std::string как_utf8(std::string_view байты) { return юникод::закодировать(юникод::декодировать(байты)); }

// The usual homes of a separately installed SDL, which the default search path may miss.
std::vector<std::string> папки_sdl() {
    static constexpr std::array<std::string_view, 5> папки = {
        "/opt/homebrew/lib", "/usr/local/lib", "/opt/local/lib", "/usr/lib/x86_64-linux-gnu",
        "/usr/lib/aarch64-linux-gnu"};
    static constexpr std::array<std::string_view, 5> файлы = {
        "libSDL2.dylib", "libSDL2.so", "libSDL2-2.0.0.dylib", "libSDL2_ttf.dylib", "libSDL2_ttf.so"};
    std::vector<std::string> найденные;
    for (std::string_view папка : папки) {
        bool есть = std::any_of(файлы.begin(), файлы.end(), [&](std::string_view файл) {
            std::error_code код;
            return fs::exists(fs::path(папка) / файл, код);
        });
        if (есть) найденные.emplace_back(папка);
    }
    return найденные;
}

процесс::Запуск запуск_с_перехватом(std::vector<std::string> аргументы) {
    return процесс::Запуск{.аргументы = std::move(аргументы),
                           .вывод = процесс::Поток::Перехватить,
                           .ошибки = процесс::Поток::Перехватить};
}

// dsymutil never fails the build: the program is there, only the debugger's symbols may be missing.
void собрать_dsym(const std::string& путь_результата, std::ostream& ошибки) {
    auto итог = процесс::выполнить(запуск_с_перехватом({"dsymutil", путь_результата}));
    if (!итог) {
        ошибки << "Предупреждение: не удалось запустить dsymutil (" << итог.error()
               << ") — программа собрана,\nно для отладки в lldb на macOS обычно нужен .dSYM (входит в Xcode "
                  "Command\nLine Tools; попробуй установить их через 'xcode-select --install').\n";
    } else if (итог->код != 0 || итог->сигнал) {
        ошибки << "Предупреждение: dsymutil завершился с ошибкой (программа всё равно собрана):\n"
               << как_utf8(итог->ошибки) << "\n";
    } else {
        ошибки << "Отладочная информация: собран " << путь_результата << ".dSYM (для lldb).\n";
    }
}

bool неудача(const процесс::Итог& итог) { return итог.код != 0 || итог.сигнал.has_value(); }

}  // namespace

std::vector<std::string> команда_линковки(const std::string& путь_объекта, const std::string& путь_результата,
                                          const std::vector<std::string>& линковать,
                                          const std::optional<std::string>& автономно,
                                          const std::optional<std::string>& пути_библиотек, bool без_pie) {
    // A file named "-v.код" must stay a file to clang, never an option.
    auto путь = [](const std::string& п) { return п.starts_with("-") ? "./" + п : п; };
    std::vector<std::string> команда = {"clang", путь(путь_объекта), "-o", путь(путь_результата)};
    if (без_pie) команда.emplace_back("-no-pie");
    if (автономно) команда.insert(команда.end(), {"-ffreestanding", "-nostdlib", "-static", *автономно});
    for (std::string& папка : папки_sdl()) команда.push_back("-L" + папка);
    if (пути_библиотек) {
        std::string_view пути = *пути_библиотек;
        while (!пути.empty()) {
            auto конец = пути.find(':');
            std::string_view кусок = пути.substr(0, конец);
            if (!кусок.empty()) команда.push_back("-L" + std::string(кусок));
            пути.remove_prefix(конец == std::string_view::npos ? пути.size() : конец + 1);
        }
    }
    for (const std::string& библиотека : линковать) команда.push_back("-l" + библиотека);
    // Generated code calls the C mathematics library; a freestanding program has no C library for
    // libm to lean on, so it goes without.
    if (!автономно && std::find(линковать.begin(), линковать.end(), "m") == линковать.end()) {
        команда.emplace_back("-lm");
    }
    return команда;
}

std::string подсказать_если_нет_sdl(const std::vector<std::string>& линковать, std::string_view вывод_линковщика) {
    bool нужна_sdl = std::any_of(линковать.begin(), линковать.end(),
                                 [](const std::string& б) { return б == "SDL2" || б == "SDL2_ttf"; });
    if (!нужна_sdl || вывод_линковщика.find("SDL") == std::string_view::npos) return {};
    return "\n"
           "Похоже, не установлены SDL2 или SDL2_ttf — они нужны для «подключить графика».\n"
           "Самый простой способ: открой Панель Лирны → Среда → Установить компоненты,\n"
           "поставь галочки «SDL2» и «SDL2_ttf» и нажми «Установить».\n"
           "Или вручную:\n"
           "  macOS:  brew install sdl2 sdl2_ttf\n"
           "  Ubuntu: sudo apt install libsdl2-dev libsdl2-ttf-dev\n"
           "  Fedora: sudo dnf install SDL2-devel SDL2_ttf-devel\n"
           "После установки снова выполни: запустить файл.код\n";
}

std::expected<void, std::string> слинковать_исполняемый_файл(
    const std::string& путь_объекта, const std::string& путь_результата, const std::vector<std::string>& линковать,
    const std::optional<std::string>& автономно, const std::optional<std::string>& целевая_платформа,
    const std::optional<std::string>& /*системная_папка_андроид*/, bool /*библиотека_андроид*/, bool отладка,
    std::ostream& ошибки) {
    if (целевая_платформа) {
        return std::unexpected("Линковка под платформу '" + *целевая_платформа +
                               "' пока не поддерживается: компилятор собирает программы только для этой машины.");
    }
    std::optional<std::string> пути_библиотек;
    if (const char* пути = std::getenv("LIRNA_LIB_PATHS")) пути_библиотек = пути;

    auto первая = команда_линковки(путь_объекта, путь_результата, линковать, автономно, пути_библиотек, false);
    auto итог = процесс::выполнить(запуск_с_перехватом(первая));
    if (!итог) {
        return std::unexpected("Не удалось запустить " + первая.front() + " (нужен для линковки): " + итог.error() +
                               "\nПроверь, что он установлен и доступен в PATH.");
    }
    if (неудача(*итог) &&
        (итог->ошибки.find("PIE") != std::string::npos || итог->ошибки.find("R_X86_64_32") != std::string::npos)) {
        итог = процесс::выполнить(запуск_с_перехватом(
            команда_линковки(путь_объекта, путь_результата, линковать, автономно, пути_библиотек, true)));
        if (!итог) return std::unexpected("Не удалось повторно запустить clang: " + итог.error());
    }
    if (неудача(*итог)) {
        const std::string вывод = как_utf8(итог->вывод), ошибки_линковщика = как_utf8(итог->ошибки);
        std::string сообщение = "Ошибка при линковке:\n";
        if (!вывод.empty()) сообщение += вывод + "\n";
        сообщение += ошибки_линковщика + "\n";
        сообщение += подсказать_если_нет_sdl(линковать, ошибки_линковщика + вывод);
        сообщение.pop_back();  // the driver ends every message with its own line feed
        return std::unexpected(std::move(сообщение));
    }
    if (отладка && хост_darwin) собрать_dsym(путь_результата, ошибки);
    return {};
}

}  // namespace лирна::драйвер
