// The command line of `запустить`: one source file and options. A pure function of the argument
// list, so every decision about it can be read in a table of cases.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace лирна::драйвер {

struct ПараметрыКоманднойСтроки {
    std::string имя_программы = "запустить";
    std::string файл{};  // exactly as written
    bool только_собрать = false;
    bool библиотека = false;
    bool отладка = false;
    bool библиотека_андроид = false;
    std::optional<std::string> системная_папка_андроид{};
    std::optional<std::string> целевая_платформа{};
    std::optional<std::string> автономно{};
    std::vector<std::string> линковать{};
    bool без_консоли = false;  // the caller sets LIRNA_NO_CONSOLE=1: the environment is not ours to touch here
    bool operator==(const ПараметрыКоманднойСтроки&) const = default;
};

// A run that ends at the command line: the exact texts for both streams and the exit code.
struct Завершение {
    std::string вывод{};
    std::string ошибки{};
    int код = 0;
    bool operator==(const Завершение&) const = default;
};

// Whether a file or folder of that name exists in the current folder ("помощь", "версия").
using ЕстьВПапке = std::function<bool(std::string_view имя)>;

// `аргументы` are the whole process arguments, the program's own name first; they are only read,
// since code generation and linking look for some options in them later.
std::expected<ПараметрыКоманднойСтроки, Завершение> разобрать_аргументы_командной_строки(
    std::span<const std::string> аргументы, const ЕстьВПапке& есть_в_папке);

// The 26 lines of help, each ending with a line feed.
std::string текст_подсказки(std::string_view имя_программы);

}  // namespace лирна::драйвер
