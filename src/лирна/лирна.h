// `лирна`, the front command: the command word, the help and the version, the sibling programs,
// Android packaging and the HTTP request tool. The pure parts return values; `ошибка` and
// `запустить_и_выйти` are the two places that end the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace лирна::команда {

namespace fs = std::filesystem;

// The build's own version: the update compares releases with it.
inline constexpr std::string_view ВЕРСИЯ = "0.4.16";
inline constexpr std::string_view СТРОКА_ВЕРСИИ = "Лирна 0.4.16\n";
// The catalogue's page for people; a placeholder host, like the registry's default.
inline constexpr std::string_view АДРЕС_КАТАЛОГА = "https://lirna.example.org/пакеты/";

// The host this build runs on, as the outside world spells it: the NDK's prebuilt folder and the
// release archive's name.
inline constexpr std::string_view ПАПКА_ХОСТА_NDK = "linux-x86_64";
inline constexpr std::string_view ПЛАТФОРМА_ВЫПУСКА = "Linux-x86_64";

// ---- Dispatch ----

enum class Действие { Помощь, Версия, Пакеты, Компилятор, Отладчик, Обновить, Запрос, Android, Неизвестная };

// Only the first argument counts, compared byte for byte with the whole word.
Действие действие_команды(const std::vector<std::string>& аргументы);
// The help, ended by the catalogue line.
std::string текст_помощи();

// ---- Shared services ----

// The running program as it was started, not resolved through links: argv[0] when it holds a '/',
// else the first PATH entry that has such an executable file. Made absolute against the current
// folder, since children start elsewhere. None when neither tells.
std::optional<fs::path> путь_исполняемого(std::string_view нулевой_аргумент, const char* PATH);
// Whatever stands beside the running program under that name (any kind of entry), else the bare name.
std::string соседняя_программа(std::string_view имя, const std::optional<fs::path>& исполняемый);
// Starts the sibling with the three streams inherited and ends with its exit code (1 after a signal).
[[noreturn]] void запустить_и_выйти(std::string_view имя, const std::vector<std::string>& аргументы,
                                    const std::optional<fs::path>& исполняемый);
// "Ошибка: {}" on standard error, exit code 1.
[[noreturn]] void ошибка(std::string_view сообщение);
// The whole text on standard output; the error is errno.
std::expected<void, int> вывести(std::string_view текст);

// ---- Android packaging ----

struct ПараметрыAndroid {
    std::string файл;
    std::optional<std::string> имя, выход, пакет, ndk, шаблон;
};

std::expected<ПараметрыAndroid, std::string> разобрать_параметры_android(const std::vector<std::string>& аргументы);
// HOME, else USERPROFILE, else "."; an empty value counts as none.
std::string домашняя_папка(const char* HOME, const char* USERPROFILE);
// The first candidate that exists (any kind of entry): the option, LIRNA_ANDROID_ШАБЛОН, the home
// folder's ".lirna/android", the running program's folder.
std::optional<std::string> найти_шаблон(const std::optional<std::string>& параметр, const char* из_окружения,
                                        const std::string& дом, const std::optional<fs::path>& исполняемый);
// The option, else ANDROID_NDK, else ANDROID_NDK_HOME; empty values count as none.
std::optional<std::string> папка_ndk(const std::optional<std::string>& параметр, const char* ANDROID_NDK,
                                     const char* ANDROID_NDK_HOME);
// NDK/toolchains/llvm/prebuilt/<host>: its "sysroot" and its "bin".
fs::path папка_инструментов_ndk(const fs::path& ndk);
// The compiler's PATH: the NDK's "bin", then the inherited non-empty entries.
std::string путь_для_компилятора(const fs::path& bin, const char* PATH);
// The whole command; the step lines go to `вывод`. An error leaves the temporary folder behind.
std::expected<void, std::string> собрать_android(const std::vector<std::string>& аргументы,
                                                 const std::optional<fs::path>& исполняемый, std::ostream& вывод);

// ---- HTTP request tool ----

struct РазобранныйАдрес {
    std::string хост;  // never empty
    std::uint16_t порт = 80;
    std::string путь;  // begins with "/", percent-encoded
    bool operator==(const РазобранныйАдрес&) const = default;
};

struct ПараметрыЗапроса {
    std::string адрес;
    std::optional<std::string> данные, метод;
    std::vector<std::string> заголовки;
    std::uint64_t повторы = 1;
    bool с_заголовками = false;
};

// An answer is read up to this many bytes; the rest is cut with a warning.
inline constexpr std::size_t ПРЕДЕЛ_ОТВЕТА = 64u * 1024 * 1024;

std::expected<ПараметрыЗапроса, std::string> разобрать_параметры_запроса(const std::vector<std::string>& аргументы);
std::string метод_запроса(const std::optional<std::string>& метод, bool есть_данные);
std::expected<РазобранныйАдрес, std::string> разобрать_адрес(std::string_view адрес);
// Letters, digits and "-._~:/?#[]@!$&'()*+,;=%" stay; every other byte becomes "%XX".
std::string закодировать_путь(std::string_view путь);
std::string текст_запроса(std::string_view метод, const РазобранныйАдрес& адрес, const std::vector<std::string>& заголовки,
                          const std::optional<std::string>& данные);
std::string раскодировать_куски(std::string_view тело);
// What one answer prints; an empty answer is an error.
std::expected<std::string, std::string> вывод_ответа(std::string_view ответ, bool с_заголовками);
// The whole tool: answers on standard output, a cut answer's warning on standard error.
std::expected<void, std::string> запрос(const std::vector<std::string>& аргументы);

}  // namespace лирна::команда
