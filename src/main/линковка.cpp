/*
 * Turns an object file into a finished program by running outside compilers and linkers as child
 * processes. слинковать_исполняемый_файл picks the route from the target string: WebAssembly
 * first, then Android, and the native linker for whatever is left. Each route builds its argument
 * list, runs it with both output streams captured, and turns a failed start or a failed exit into
 * one complete error message. The WebAssembly route also writes and compiles a small C file that
 * must be linked in beside the program. Environment variables, read through переменная at each
 * link, can replace or add to the default folders.
 */
#include "main/линковка.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>

#include <unistd.h>

#include "общее/процесс.h"
#include "общее/юникод.h"

namespace лирна::драйвер {

namespace fs = std::filesystem;

namespace {

#if defined(__APPLE__)
// An ordinary constant rather than a preprocessor guard around the call, so собрать_dsym is still
// compiled on hosts that never run it.
constexpr bool хост_darwin = true;
#else
constexpr bool хост_darwin = false;
#endif

// Outside programs may print anything; what we show must stay valid UTF-8.
using юникод::как_utf8;

// The usual homes of a separately installed SDL, which the default search path may miss.
std::vector<std::string> папки_sdl() {
    // The order here becomes the order of the -L options, and the linker searches folders in that
    // order: a library present in two of them is taken from the earlier one.
    static constexpr std::array<std::string_view, 5> папки = {
        "/opt/homebrew/lib", "/usr/local/lib", "/opt/local/lib", "/usr/lib/x86_64-linux-gnu",
        "/usr/lib/aarch64-linux-gnu"};
    // Finding one of these names is enough to accept a folder. With only libSDL2_ttf.so in
    // /usr/local/lib, that folder is still added, and the linker itself decides whether the rest
    // is there.
    static constexpr std::array<std::string_view, 5> файлы = {
        "libSDL2.dylib", "libSDL2.so", "libSDL2-2.0.0.dylib", "libSDL2_ttf.dylib", "libSDL2_ttf.so"};
    std::vector<std::string> найденные;
    for (std::string_view папка : папки) {
        bool есть = std::any_of(файлы.begin(), файлы.end(), [&](std::string_view файл) {
            std::error_code код;
            // The error_code overload returns false where the other one would throw, so a folder
            // that cannot be read counts as one without SDL.
            return fs::exists(fs::path(папка) / файл, код);
        });
        if (есть) найденные.emplace_back(папка);
    }
    return найденные;
}

// Both streams are captured because the callers need the text: error messages quote it, and the
// search for clang's resource folder reads its answer from standard output.
процесс::Запуск запуск_с_перехватом(std::vector<std::string> аргументы) {
    return процесс::Запуск{.аргументы = std::move(аргументы),
                           .вывод = процесс::Поток::Перехватить,
                           .ошибки = процесс::Поток::Перехватить};
}

// dsymutil never fails the build: the program is there, only the debugger's symbols may be missing.
void собрать_dsym(const std::string& путь_результата, std::ostream& ошибки) {
    // On macOS the linker leaves debug information in the object files, and dsymutil gathers it
    // into a .dSYM bundle next to the program. Each outcome below only prints a line; nothing is
    // returned to the caller.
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

// A process ended by a signal counts as failed whatever its code says. This judges only a process
// that did start, so callers first check that the expected holds a value.
bool неудача(const процесс::Итог& итог) { return итог.код != 0 || итог.сигнал.has_value(); }

// A file named "-v.код" must stay a file to a tool, never an option.
std::string путь_для_инструмента(const std::string& путь) { return путь.starts_with("-") ? "./" + путь : путь; }

// The non-empty pieces of a list of folders separated by ":".
std::vector<std::string> куски_пути(std::string_view пути) {
    // For "/a::/b:" the result is "/a" and "/b": empty pieces are dropped, since each piece
    // becomes an -L option and a bare -L would take the next argument as its folder.
    std::vector<std::string> куски;
    while (!пути.empty()) {
        auto конец = пути.find(':');
        std::string_view кусок = пути.substr(0, конец);
        if (!кусок.empty()) куски.emplace_back(кусок);
        // Without a further colon the whole remainder is removed, which ends the loop; otherwise
        // the piece goes together with its colon.
        пути.remove_prefix(конец == std::string_view::npos ? пути.size() : конец + 1);
    }
    return куски;
}

// LLVM's own tools (clang, wasm-ld) from the LLVM the compiler was built with, when its folder has
// them: a bare "clang" on PATH may be an older LLVM, or missing. Otherwise the bare name, through PATH.
std::string инструмент_llvm(const std::string& имя, const std::optional<std::string>& папка_llvm) {
    if (!папка_llvm) return имя;
    const fs::path путь = fs::path(*папка_llvm) / имя;
    std::error_code код;
    // Both tests are needed: a directory can pass the X_OK check, and a regular file may lack the
    // right to be executed. Either failure falls back to the bare name.
    if (fs::is_regular_file(путь, код) && access(путь.c_str(), X_OK) == 0) return путь.string();
    return имя;
}

std::optional<std::string> переменная(const char* имя) {
    const char* значение = std::getenv(имя);
    // An unset variable and one set to an empty string stay different: the second returns an empty
    // string, so value_or and the fallbacks in the callers do not apply to it.
    if (!значение) return std::nullopt;
    return std::string(значение);
}

// WASI has no threads, and its C library takes sizes in 32 bits where generated code passes 64.
constexpr std::string_view ЗАГЛУШКИ_WASM = R"C(/* Лирна под WebAssembly: вход WASI, потоки без потоков, обёртки с 64-битными размерами. */
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

extern int lirna_main(int argc, char** argv) __asm__("main");

int __main_argc_argv(int argc, char** argv) { return lirna_main(argc, argv); }

int pthread_mutex_init(void* m, const void* a) { (void)m; (void)a; return 0; }
int pthread_mutex_lock(void* m) { (void)m; return 0; }
int pthread_mutex_unlock(void* m) { (void)m; return 0; }
int pthread_mutex_destroy(void* m) { (void)m; return 0; }
int pthread_cond_init(void* c, const void* a) { (void)c; (void)a; return 0; }
int pthread_cond_signal(void* c) { (void)c; return 0; }
int pthread_cond_broadcast(void* c) { (void)c; return 0; }
int pthread_cond_wait(void* c, void* m) { (void)c; (void)m; return 0; }
int pthread_cond_destroy(void* c) { (void)c; return 0; }

/* A size past the 32-bit address space is memory that is not there, never a smaller block. */
void* lirna_wasm_malloc(long long size) { return size < 0 || (unsigned long long)size > SIZE_MAX ? NULL : malloc((size_t)size); }
void* lirna_wasm_memcpy(void* to, const void* from, long long size) { return memcpy(to, from, (size_t)size); }
void* lirna_wasm_memmove(void* to, const void* from, long long size) { return memmove(to, from, (size_t)size); }
long long lirna_wasm_strlen(const char* text) { return (long long)strlen(text); }
long long lirna_wasm_strtol(const char* text, char** end, int base) { return strtoll(text, end, base); }
int lirna_wasm_snprintf(char* buffer, long long size, const char* format, ...) {
    va_list values;
    va_start(values, format);
    int length = vsnprintf(buffer, (size_t)size, format, values);
    va_end(values);
    return length;
}
int lirna_wasm_fseek(FILE* file, long long offset, int origin) { return fseek(file, (long)offset, origin); }
long long lirna_wasm_ftell(FILE* file) { return (long long)ftell(file); }
long long lirna_wasm_fread(void* buffer, long long size, long long count, FILE* file) {
    return (long long)fread(buffer, (size_t)size, (size_t)count, file);
}
long long lirna_wasm_fwrite(const void* buffer, long long size, long long count, FILE* file) {
    return (long long)fwrite(buffer, (size_t)size, (size_t)count, file);
}
)C";

std::expected<void, std::string> слинковать_wasm(const std::string& путь_объекта, const std::string& путь_результата,
                                                 const std::vector<std::string>& линковать,
                                                 const std::vector<std::string>& аргументы_процесса,
                                                 const std::optional<std::string>& папка_llvm) {
    // Shared by the filesystem calls below and never read: passing it makes them report failure
    // through their result instead of throwing.
    std::error_code код;
    const std::string корень = переменная("LIRNA_WASI_SYSROOT").value_or("/usr/lib/wasm32-wasi");
    // Checked before anything is written, so a missing sysroot ends with installation advice and
    // leaves no temporary files behind.
    if (!fs::exists(fs::path(корень) / "libc.a", код)) {
        return std::unexpected("Для сборки под WebAssembly нужен wasi-libc: не найден " + корень +
                               "/libc.a.\nУстановите его (Debian/Ubuntu: apt install wasi-libc lld clang) или укажите "
                               "папку переменной LIRNA_WASI_SYSROOT.");
    }
    // Both temporary names are built on the result's path, so they lie beside it: "игра" gives
    // "игра.wasm-заглушки.c" and the matching .o. Builds with different results therefore do not
    // overwrite each other's stubs.
    const std::string исходник = путь_результата + ".wasm-заглушки.c";
    const std::string объект_заглушек = путь_результата + ".wasm-заглушки.o";
    {
        std::ofstream файл(исходник, std::ios::binary | std::ios::trunc);
        файл << ЗАГЛУШКИ_WASM;
        // Closed before the stream is tested: buffered text may reach the disk only now, and a
        // full disk would otherwise go unnoticed.
        файл.close();
        if (!файл) {
            return std::unexpected("Не удалось записать временный файл: " + std::string(std::strerror(errno)));
        }
    }
    // The variable wins without a check. Failing that, the folder is derived from the sysroot, for
    // layouts that keep headers and libraries in separate trees.
    std::optional<std::string> заголовки = переменная("LIRNA_WASI_INCLUDE");
    if (!заголовки) {
        std::string замена = корень;
        bool заменено = false;
        // The default "/usr/lib/wasm32-wasi" becomes "/usr/include/wasm32-wasi". The text replaced
        // is 16 bytes long and its replacement 20, so the search resumes just past what was
        // inserted.
        for (std::size_t где = замена.find("/lib/wasm32-wasi"); где != std::string::npos;
             где = замена.find("/lib/wasm32-wasi", где + 20)) {
            замена.replace(где, 16, "/include/wasm32-wasi");
            заменено = true;
        }
        // A derived folder that does not exist is ignored, and clang is then left to its own
        // header search.
        if (заменено && fs::is_directory(замена, код)) заголовки = замена;
    }
    std::vector<std::string> сборка = {инструмент_llvm("clang", папка_llvm), "--target=wasm32-wasi", "-O1"};
    if (заголовки) сборка.insert(сборка.end(), {"-isystem", *заголовки});
    сборка.insert(сборка.end(), {"-c", путь_для_инструмента(исходник), "-o", путь_для_инструмента(объект_заглушек)});
    auto итог = процесс::выполнить(запуск_с_перехватом(сборка));
    // Removed before the result is examined, so the stub source disappears on the failing paths as
    // well.
    fs::remove(исходник, код);
    if (!итог) return std::unexpected("Не удалось запустить clang: " + итог.error());
    if (неудача(*итог)) return std::unexpected("Не удалось собрать заглушки для WebAssembly:\n" + как_utf8(итог->ошибки));

    // The compiler-rt builtins hold helper routines that compiled code may call for operations the
    // target has no instruction for. When neither the variable nor clang's resource folder leads
    // to them, the link is tried without them and no error is raised here.
    std::optional<std::string> встроенные = переменная("LIRNA_WASI_BUILTINS");
    if (!встроенные) {
        auto папка = процесс::выполнить(запуск_с_перехватом({инструмент_llvm("clang", папка_llvm), "--print-resource-dir"}));
        if (папка && !неудача(*папка)) {
            // The printed path ends with a line feed, which would become part of the folder name;
            // whitespace is therefore trimmed from both ends before the subfolder is added.
            std::string путь = папка->вывод;
            while (!путь.empty() && std::isspace(static_cast<unsigned char>(путь.back()))) путь.pop_back();
            while (!путь.empty() && std::isspace(static_cast<unsigned char>(путь.front()))) путь.erase(0, 1);
            путь += "/lib/wasi";
            if (fs::exists(fs::path(путь) / "libclang_rt.builtins-wasm32.a", код)) встроенные = путь;
        }
    }
    // crt1.o brings the WASI start code. The stub object defines __main_argc_argv, which forwards
    // to the program's own "main", and the mutex, condition and 64-bit size wrappers that
    // generated code can call.
    std::vector<std::string> команда = {инструмент_llvm("wasm-ld", папка_llvm), "-o", путь_для_инструмента(путь_результата),
                                        путь_для_инструмента(корень + "/crt1.o"),
                                        путь_для_инструмента(путь_объекта), путь_для_инструмента(объект_заглушек),
                                        "-L" + корень, "-lc"};
    if (встроенные) команда.insert(команда.end(), {"-L" + *встроенные, "-lclang_rt.builtins-wasm32"});
    if (std::any_of(аргументы_процесса.begin(), аргументы_процесса.end(),
                    [](const std::string& а) { return а == "--хост-браузера" || а == "--wasm-хост"; })) {
        // Here the program may call functions that the page provides: --allow-undefined turns
        // unresolved symbols into imports instead of errors, and --export-dynamic lets the host
        // call back into the module's visible functions.
        команда.insert(команда.end(), {"--allow-undefined", "--export-dynamic"});
    }
    for (const std::string& библиотека : линковать) {
        // Only the mathematics library is passed on; other requested names do not reach wasm-ld,
        // so a symbol that only they define stays unresolved.
        if (библиотека == "m") команда.emplace_back("-lm");
    }
    итог = процесс::выполнить(запуск_с_перехватом(команда));
    // As with the source, the stub object goes before the checks, so a failed link does not leave
    // it behind.
    fs::remove(объект_заглушек, код);
    if (!итог) return std::unexpected("Не удалось запустить wasm-ld (apt install lld): " + итог.error());
    if (неудача(*итог)) return std::unexpected("Ошибка при линковке под WebAssembly:\n" + как_utf8(итог->ошибки));
    return {};
}

std::expected<void, std::string> слинковать_android(const std::string& путь_объекта, const std::string& путь_результата,
                                                    const std::vector<std::string>& линковать,
                                                    const std::string& платформа,
                                                    const std::optional<std::string>& системная_папка,
                                                    bool библиотека) {
    // There is no default to fall back on: without the NDK's sysroot clang would have no Android
    // libraries to link against.
    if (!системная_папка) {
        return std::unexpected(
            "Компиляция под Android требует флаг --системная-папка-андроид ПУТЬ —\n"
            "путь к папке \"sysroot\" из настоящего Android NDK\n"
            "(toolchains/llvm/prebuilt/linux-x86_64/sysroot/).");
    }
    // With -nodefaultlibs clang adds no libraries of its own, which is why libc, libm and libdl
    // are named explicitly at the end of the command.
    std::vector<std::string> команда = {"clang", "--target=" + платформа, "--sysroot=" + *системная_папка,
                                        "-fuse-ld=lld", "-nodefaultlibs"};
    // A library build yields a shared object that another process loads, instead of an executable.
    if (библиотека) команда.insert(команда.end(), {"-shared", "-fPIC"});
    команда.push_back(путь_для_инструмента(путь_объекта));
    if (auto папки = переменная("LIRNA_ANDROID_LIBDIR")) {
        for (std::string& папка : куски_пути(*папки)) команда.push_back("-L" + папка);
    }
    for (const std::string& б : линковать) команда.push_back("-l" + б);
    команда.insert(команда.end(), {"-lc", "-lm", "-ldl", "-o", путь_для_инструмента(путь_результата)});
    auto итог = процесс::выполнить(запуск_с_перехватом(команда));
    if (!итог) return std::unexpected("Не удалось запустить clang для линковки под Android: " + итог.error());
    if (неудача(*итог)) {
        std::string сообщение = "Ошибка при линковке под Android:\n";
        const std::string вывод = как_utf8(итог->вывод);
        // Standard output goes first and only when there is some, so the usual message has no
        // empty line under its heading.
        if (!вывод.empty()) сообщение += вывод + "\n";
        сообщение += как_utf8(итог->ошибки);
        return std::unexpected(std::move(сообщение));
    }
    return {};
}

}  // namespace

std::optional<std::string> папка_llvm_сборки() {
#ifdef LIRNA_LLVM_BINDIR
    std::error_code код;
    // The path is fixed when the compiler is built, but the folder may be absent on the machine
    // where it runs; then the tools are looked up through PATH.
    if (fs::is_directory(LIRNA_LLVM_BINDIR, код)) return std::string(LIRNA_LLVM_BINDIR);
#endif
    return std::nullopt;
}

std::vector<std::string> команда_линковки(const std::string& путь_объекта, const std::string& путь_результата,
                                          const std::vector<std::string>& линковать,
                                          const std::optional<std::string>& автономно,
                                          const std::optional<std::string>& пути_библиотек, bool без_pie,
                                          const std::optional<std::string>& целевая_платформа) {
    // "aarch64-linux-gnu" selects the cross compiler; no target, or one without "aarch64" in it,
    // gives clang. слинковать_исполняемый_файл compares this first element with "clang" to decide
    // whether a full path may replace it.
    const std::string линковщик =
        целевая_платформа && целевая_платформа->find("aarch64") != std::string::npos ? "aarch64-linux-gnu-gcc" : "clang";
    std::vector<std::string> команда = {линковщик, путь_для_инструмента(путь_объекта), "-o",
                                        путь_для_инструмента(путь_результата)};
    if (без_pie) команда.emplace_back("-no-pie");
    if (автономно) {
        // -nostdlib leaves out the usual start files and libraries, and the path held in автономно
        // goes to the linker as one more input.
        команда.insert(команда.end(), {"-ffreestanding", "-nostdlib", "-static", путь_для_инструмента(*автономно)});
    }
    if (!целевая_платформа) {
        // Skipped for a named target, because these folders hold libraries of the host.
        for (std::string& папка : папки_sdl()) команда.push_back("-L" + папка);
    }
    if (пути_библиотек) {
        for (std::string& папка : куски_пути(*пути_библиотек)) команда.push_back("-L" + папка);
    }
    // Libraries follow the object file because traditional linkers resolve archives from left to
    // right: one named before its user may contribute nothing.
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
    // Both conditions must hold. A program linking "SDL2" whose output says "cannot find -lSDL2"
    // gets the hint; the same program failing over an unrelated symbol does not.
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
    const std::optional<std::string>& системная_папка_андроид, bool библиотека_андроид, bool отладка,
    const std::vector<std::string>& аргументы_процесса, std::ostream& ошибки,
    const std::optional<std::string>& папка_llvm) {
    if (целевая_платформа && целевая_платформа->size() > 5 && целевая_платформа->starts_with("wasm32")) {
        return слинковать_wasm(путь_объекта, путь_результата, линковать, аргументы_процесса, папка_llvm);
    }
    // This must come before the native route: "aarch64-linux-android" also contains "aarch64" and
    // would otherwise go to the Linux cross compiler.
    if (целевая_платформа && целевая_платформа->find("android") != std::string::npos) {
        return слинковать_android(путь_объекта, путь_результата, линковать, *целевая_платформа, системная_папка_андроид,
                                  библиотека_андроид);
    }
    const std::optional<std::string> пути_библиотек = переменная("LIRNA_LIB_PATHS");
    auto первая =
        команда_линковки(путь_объекта, путь_результата, линковать, автономно, пути_библиотек, false, целевая_платформа);
    // The message names the linker as the command line does; only the file started may be LLVM's own.
    const std::string линковщик = первая.front();
    auto запустить = [&](std::vector<std::string> команда) {
        // Takes the command by value, so первая stays intact. A front element such as
        // "aarch64-linux-gnu-gcc" is left alone and found through PATH.
        if (команда.front() == "clang") команда.front() = инструмент_llvm("clang", папка_llvm);
        return процесс::выполнить(запуск_с_перехватом(std::move(команда)));
    };
    auto итог = запустить(первая);
    if (!итог) {
        return std::unexpected("Не удалось запустить " + линковщик + " (нужен для линковки): " + итог.error() +
                               "\nПроверь, что он установлен и доступен в PATH.");
    }
    if (неудача(*итог) &&
        (итог->ошибки.find("PIE") != std::string::npos || итог->ошибки.find("R_X86_64_32") != std::string::npos)) {
        // One retry with -no-pie, for an object whose absolute addresses a position-independent
        // executable cannot hold. Its outcome replaces the first, so a second failure reports only
        // the second linker output.
        итог = запустить(команда_линковки(путь_объекта, путь_результата, линковать, автономно, пути_библиотек, true,
                                          целевая_платформа));
        if (!итог) return std::unexpected("Не удалось повторно запустить clang: " + итог.error());
    }
    if (неудача(*итог)) {
        const std::string вывод = как_utf8(итог->вывод), ошибки_линковщика = как_utf8(итог->ошибки);
        std::string сообщение = "Ошибка при линковке:\n";
        if (!вывод.empty()) сообщение += вывод + "\n";
        сообщение += ошибки_линковщика + "\n";
        // The hint ends with a line feed just as the text before it does, so exactly one is left
        // to remove whether or not a hint was added.
        сообщение += подсказать_если_нет_sdl(линковать, ошибки_линковщика + вывод);
        сообщение.pop_back();  // the driver ends every message with its own line feed
        return std::unexpected(std::move(сообщение));
    }
    if (отладка && хост_darwin) собрать_dsym(путь_результата, ошибки);
    return {};
}

}  // namespace лирна::драйвер
