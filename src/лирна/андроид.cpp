// Android packaging: the packer takes the SDL libraries out of the application template, the
// compiler builds the program as an arm64 shared library against them, the packer packs and signs.
#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "лирна/лирна.h"
#include "общее/процесс.h"
#include "общее/шаблон.h"
#include "общее/юникод.h"

namespace лирна::команда {

namespace {

// найти_шаблон looks for this exact name in the home folder and beside the executable; the
// --шаблон option and the environment variable give a whole path and may use another name.
constexpr std::string_view ИМЯ_ШАБЛОНА = "Lirna-App-Template.apk";

// Looks at the entry itself without following a link. An error such as a folder that may not be
// searched counts as absent, so the search can go on to its next candidate.
bool есть(const fs::path& путь) {
    std::error_code код;
    return !путь.empty() && fs::symlink_status(путь, код).type() != fs::file_type::not_found && !код;
}

// Treats an environment variable set to nothing like one that is not set, and takes the null that
// getenv returns for a missing one.
std::optional<std::string> непустое(const char* значение) {
    if (значение && *значение) return std::string(значение);
    return std::nullopt;
}

// The compiler runs in the program's folder: a path handed to it must not depend on ours.
std::string абсолютный(const fs::path& путь) {
    // Makes the path absolute against the current folder without needing it to exist; on failure
    // the path goes on unchanged.
    std::error_code код;
    fs::path итог = fs::absolute(путь, код);
    return (код ? путь : итог).string();
}

// One of the two programs, the streams inherited, to its end.
std::expected<void, std::string> выполнить(процесс::Запуск запуск, std::string_view показ) {
    // The program is looked up with our own PATH before the start, because the run may carry a
    // different PATH: the compiler's puts the NDK folder first. The argument list must not be
    // empty, as its first entry is the program and is replaced by the path found. Messages use
    // показ, so the user sees a short name instead of that path.
    auto программа = процесс::найти_программу(запуск.аргументы.front(), std::getenv("PATH"));
    if (!программа) return std::unexpected(шаблон::заполнить("не удалось запустить {}: {}", {показ, программа.error()}));
    запуск.аргументы.front() = std::move(*программа);
    auto итог = процесс::выполнить(запуск);
    if (!итог) return std::unexpected(шаблон::заполнить("не удалось запустить {}: {}", {показ, итог.error()}));
    // A program ended by a signal has no exit code of its own, so it is reported as -1. This test
    // must precede the one for the code.
    if (итог->сигнал) return std::unexpected(шаблон::заполнить_все("{} завершилось с кодом {}", показ, -1));
    if (итог->код != 0) return std::unexpected(шаблон::заполнить_все("{} завершилось с кодом {}", показ, итог->код));
    return {};
}

// A fresh folder of mkdtemp (mode 0700): a fixed name in the shared temporary folder could be
// prepared by anyone, and clearing it first would delete whatever stands there.
std::expected<fs::path, std::string> создать_папку_сборки() {
    std::error_code код;
    fs::path корень = fs::temp_directory_path(код);
    // Without a usable temporary folder from the system the build still goes on under /tmp.
    if (код) корень = "/tmp";
    std::string образец = (корень / "lirna-android-XXXXXX").string();
    // mkdtemp overwrites the six X in place, which is why the text must be writable and why the
    // same string names the new folder afterwards.
    if (!mkdtemp(образец.data())) {
        return std::unexpected(std::string("не удалось создать временную папку сборки: ") + std::strerror(errno));
    }
    return fs::path(образец);
}

}  // namespace

// One pass over the arguments. Options may stand before or after the file, and a repeated option
// keeps its last value. Nothing is looked up on disk here; собрать_android checks the paths.
std::expected<ПараметрыAndroid, std::string> разобрать_параметры_android(const std::vector<std::string>& аргументы) {
    ПараметрыAndroid параметры;
    bool есть_файл = false;
    for (std::size_t i = 0; i < аргументы.size(); ++i) {
        const std::string& а = аргументы[i];
        // Points at the field the option fills, and stays null for anything that takes no value.
        // That way the missing-value check and the assignment are written once for all the
        // options.
        std::optional<std::string>* поле = nullptr;
        if (а == "--имя") поле = &параметры.имя;
        else if (а == "--выход") поле = &параметры.выход;
        else if (а == "--пакет") поле = &параметры.пакет;
        else if (а == "--ndk" || а == "--ндк") поле = &параметры.ndk;
        else if (а == "--шаблон") поле = &параметры.шаблон;
        if (поле) {
            // The following argument is taken whatever it looks like, so a value may itself begin
            // with "--".
            if (i + 1 == аргументы.size()) return std::unexpected(шаблон::заполнить("после {} нужно значение", {а}));
            *поле = аргументы[++i];
        } else if (а.starts_with("--")) {
            return std::unexpected(шаблон::заполнить("неизвестный параметр '{}'", {а}));
        } else if (есть_файл) {
            return std::unexpected(std::string("нужен один файл программы"));
        } else {
            параметры.файл = а;
            есть_файл = true;
        }
    }
    if (!есть_файл) return std::unexpected(std::string("укажите файл программы: лирна собрать-android файл.код"));
    return параметры;
}

// The dot makes the template search fall back to .lirna/android under the current folder when
// neither variable is set.
std::string домашняя_папка(const char* HOME, const char* USERPROFILE) {
    if (auto дом = непустое(HOME)) return *дом;
    if (auto дом = непустое(USERPROFILE)) return *дом;
    return ".";
}

// Tries, in this order, the option, the environment variable, the home folder and the folder of
// the executable, and returns the first that exists. A candidate that does not exist is passed
// over, even the one from the option. Nothing means that no candidate was found.
std::optional<std::string> найти_шаблон(const std::optional<std::string>& параметр, const char* из_окружения,
                                        const std::string& дом, const std::optional<fs::path>& исполняемый) {
    std::vector<std::string> кандидаты;
    if (параметр) кандидаты.push_back(*параметр);
    if (auto путь = непустое(из_окружения)) кандидаты.push_back(*путь);
    кандидаты.push_back((fs::path(дом) / ".lirna" / "android" / ИМЯ_ШАБЛОНА).string());
    if (исполняемый && исполняемый->has_parent_path()) кандидаты.push_back((исполняемый->parent_path() / ИМЯ_ШАБЛОНА).string());
    for (auto& кандидат : кандидаты) {
        if (есть(кандидат)) return std::move(кандидат);
    }
    return std::nullopt;
}

// The option wins over both variables, and ANDROID_NDK over ANDROID_NDK_HOME. Unlike найти_шаблон
// this does not look at the disk: собрать_android finds a wrong folder when its sysroot is
// missing.
std::optional<std::string> папка_ndk(const std::optional<std::string>& параметр, const char* ANDROID_NDK,
                                     const char* ANDROID_NDK_HOME) {
    if (параметр) return параметр;
    if (auto папка = непустое(ANDROID_NDK)) return папка;
    return непустое(ANDROID_NDK_HOME);
}

fs::path папка_инструментов_ndk(const fs::path& ndk) {
    return ndk / "toolchains" / "llvm" / "prebuilt" / std::string(ПАПКА_ХОСТА_NDK);
}

// Puts the NDK folder in front, so its tools are found before others of the same name, and keeps
// the old entries in their order. With bin "/n/bin" and PATH "/usr/bin::/bin" the result is
// "/n/bin:/usr/bin:/bin".
std::string путь_для_компилятора(const fs::path& bin, const char* PATH) {
    std::string путь = bin.string();
    // A ':' inside the folder's own name cannot be written into PATH.
    if (путь.find(':') != std::string::npos) return {};
    // A PATH that is not set gives a result of the NDK folder alone.
    std::string_view прежний = PATH ? PATH : "";
    while (!прежний.empty()) {
        const auto конец = прежний.find(':');
        const std::string_view папка = прежний.substr(0, конец);
        // An empty entry would send the compiler's own lookups into the program's folder.
        if (!папка.empty()) {
            путь += ':';
            путь += папка;
        }
        // Must come before the cut below: npos + 1 wraps to 0, nothing would be removed, and the
        // loop would never end on the last entry.
        if (конец == std::string_view::npos) break;
        прежний.remove_prefix(конец + 1);
    }
    return путь;
}

// Runs the build in three steps, each a separate program, and stops at the first that fails. The
// arguments, the program file, the template and the NDK are all checked before the temporary
// folder is made, so a refusal for any of them leaves nothing on disk.
std::expected<void, std::string> собрать_android(const std::vector<std::string>& аргументы,
                                                 const std::optional<fs::path>& исполняемый, std::ostream& вывод) {
    auto параметры = разобрать_параметры_android(аргументы);
    if (!параметры) return std::unexpected(параметры.error());

    std::error_code код;
    if (!fs::exists(параметры->файл, код)) return std::unexpected("нет файла " + параметры->файл);
    // Resolves links and gives an absolute path. Both the name and the folder below come from the
    // real file, so a program reached through a link is built where it really stands, and the path
    // stays right when the compiler runs in another folder.
    fs::path файл = fs::canonical(параметры->файл, код);
    if (код) файл = параметры->файл;
    // For игра.код this is «игра», the default application name, with игра.apk as the default
    // output.
    std::string основа = юникод::как_utf8(файл.stem().string());
    if (основа.empty()) основа = "программа";
    fs::path папка = файл.parent_path();
    if (папка.empty()) папка = ".";

    const std::string имя = параметры->имя.value_or(основа);
    const std::string выход = параметры->выход.value_or(основа + ".apk");

    const auto приложение = найти_шаблон(параметры->шаблон, std::getenv("LIRNA_ANDROID_ШАБЛОН"),
                                     домашняя_папка(std::getenv("HOME"), std::getenv("USERPROFILE")), исполняемый);
    if (!приложение) {
        return std::unexpected(std::string(
            "не найден шаблон приложения Lirna-App-Template.apk (скачайте его со страницы «Скачать» на сайте и "
            "положите в ~/.lirna/android/ или укажите --шаблон)"));
    }
    const auto ndk = папка_ndk(параметры->ndk, std::getenv("ANDROID_NDK"), std::getenv("ANDROID_NDK_HOME"));
    if (!ndk) return std::unexpected(std::string("не найден Android NDK: укажите --ndk ПАПКА или задайте ANDROID_NDK"));
    const fs::path инструменты = папка_инструментов_ndk(*ndk);
    const fs::path sysroot = инструменты / "sysroot";
    // Doubles as the check that the given folder really is an NDK with tools for this host.
    if (!fs::exists(sysroot, код)) {
        return std::unexpected(шаблон::заполнить("в NDK нет {} — неверный путь к NDK?", {sysroot.string()}));
    }

    auto сборка = создать_папку_сборки();
    if (!сборка) return std::unexpected(сборка.error());
    // Absolute because the compiler receives it in LIRNA_ANDROID_LIBDIR while running in the
    // program's folder, where a relative path would point elsewhere.
    const std::string библиотеки = абсолютный(*сборка / "lib");
    // A failure here is the packer's to report: it is the one that writes into the folder.
    ::mkdir(библиотеки.c_str(), 0700);
    // SDL's Android activity by default loads the application from a library called "main", which
    // on disk is libmain.so.
    const std::string главная = (*сборка / "libmain.so").string();
    const std::string упаковщик = соседняя_программа("лирна_apk", исполняемый);

    вывод << "1/3  Достаю библиотеки SDL из шаблона...\n" << std::flush;
    процесс::Запуск извлечь;
    // Has to be the first step: the next one links against SDL2 and SDL2_ttf, and this is what
    // fills the folder with them.
    извлечь.аргументы = {упаковщик, "извлечь-библиотеки", *приложение, библиотеки};
    if (auto итог = выполнить(std::move(извлечь), "лирна_apk"); !итог) return итог;

    вывод << "2/3  Компилирую программу под Android (arm64)...\n" << std::flush;
    процесс::Запуск собрать;
    // The target stands for 64-bit ARM with Android API level 21 as the lowest. The sysroot is
    // made absolute because the user may have given a relative NDK path.
    собрать.аргументы = {соседняя_программа("запустить", исполняемый),
                         файл.string(),
                         "--только-собрать",
                         "--целевая-платформа",
                         "aarch64-linux-android21",
                         "--android-sysroot",
                         абсолютный(sysroot),
                         "--android-so",
                         "--линковать",
                         "SDL2",
                         "--линковать",
                         "SDL2_ttf"};
    собрать.папка = папка.string();
    собрать.окружение = {{"PATH", путь_для_компилятора(абсолютный(инструменты / "bin"), std::getenv("PATH"))},
                         {"LIRNA_ANDROID_LIBDIR", библиотеки}};
    if (auto итог = выполнить(std::move(собрать), "компилятор"); !итог) return итог;

    // The result is expected beside the source under its name without the extension: /a/игра.код
    // gives /a/игра.
    const fs::path библиотека = папка / основа;
    if (!fs::exists(библиотека, код)) return std::unexpected("компилятор не создал " + библиотека.string());
    // Copied and then removed, not renamed: the temporary folder may be on another file system,
    // where a rename fails. Failing to remove the original is not an error, since the copy is what
    // gets packed.
    fs::copy_file(библиотека, главная, fs::copy_options::overwrite_existing, код);
    if (код) return std::unexpected("не удалось скопировать результат: " + код.message());
    fs::remove(библиотека, код);

    вывод << "3/3  Упаковываю и подписываю...\n" << std::flush;
    процесс::Запуск упаковать;
    упаковать.аргументы = {упаковщик, "упаковать", "--шаблон", *приложение, "--библиотека", главная,
                           "--имя",    имя,         "--выход",  выход};
    // Passed on only when the user gave one; otherwise the packer gets no such option at all.
    if (параметры->пакет) {
        упаковать.аргументы.push_back("--пакет");
        упаковать.аргументы.push_back(*параметры->пакет);
    }
    if (auto итог = выполнить(std::move(упаковать), "лирна_apk"); !итог) return итог;

    // The package is finished by now, so a folder that cannot be removed does not turn success
    // into failure.
    fs::remove_all(*сборка, код);
    вывод << шаблон::заполнить(
                 "Готово. Скопируйте {} на телефон и установите (разрешите установку из неизвестных источников).\n",
                 {выход})
          << std::flush;
    return {};
}

}  // namespace лирна::команда
