// Linking the object file into the program: natively (the host, or aarch64 through its cross
// compiler), for Android through the NDK's clang, for WebAssembly through wasm-ld and WASI.
#pragma once

#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace лирна::драйвер {

// The bin folder of the LLVM the compiler was built with, when it is there.
std::optional<std::string> папка_llvm_сборки();

// Links `путь_объекта` into `путь_результата`, the linker chosen by the target. The error is the
// complete message, linker output included; warnings that do not fail the build go to `ошибки`.
// `аргументы_процесса` are the compiler's own, where the browser-host option is read. A native
// clang and WebAssembly's clang and wasm-ld are taken from `папка_llvm` when it has them, else
// through PATH; Android's clang (the NDK's) and aarch64's cross compiler always through PATH.
std::expected<void, std::string> слинковать_исполняемый_файл(
    const std::string& путь_объекта, const std::string& путь_результата, const std::vector<std::string>& линковать,
    const std::optional<std::string>& автономно, const std::optional<std::string>& целевая_платформа,
    const std::optional<std::string>& системная_папка_андроид, bool библиотека_андроид, bool отладка,
    const std::vector<std::string>& аргументы_процесса, std::ostream& ошибки,
    const std::optional<std::string>& папка_llvm = папка_llvm_сборки());

// The native linker's command; `без_pie` is the retry after a complaint about position-independent
// code. `пути_библиотек` is LIRNA_LIB_PATHS as set, or none. A target names no option: it only
// chooses aarch64's cross compiler and skips the search for SDL's folders.
std::vector<std::string> команда_линковки(const std::string& путь_объекта, const std::string& путь_результата,
                                          const std::vector<std::string>& линковать,
                                          const std::optional<std::string>& автономно,
                                          const std::optional<std::string>& пути_библиотек, bool без_pie,
                                          const std::optional<std::string>& целевая_платформа = std::nullopt);

// The SDL installation hint, with its leading empty line, when the program asked for SDL and the
// linker's output mentions it; empty otherwise.
std::string подсказать_если_нет_sdl(const std::vector<std::string>& линковать, std::string_view вывод_линковщика);

}  // namespace лирна::драйвер
