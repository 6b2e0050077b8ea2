/*
 * Turns a source path into one flat program by walking its imports recursively. собрать_рекурсивно
 * canonicalises the path, reads and checks the text, parses it and goes through the nodes: an
 * import is resolved to a path and loaded on the spot, any other node is appended to the shared
 * program. Nested calls work on the same Загрузка, whose set of loaded paths ends cycles and whose
 * module map catches name clashes. The first error stops the walk and is passed up unchanged;
 * nodes appended before it stay in the program.
 */
#include "main/загрузка.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "main/фазы.h"
#include "общее/юникод.h"

namespace лирна::драйвер {

namespace {

// The error_code overload does not throw: a path that cannot be examined counts as absent, and the
// search goes on to the next candidate.
bool существует(const fs::path& путь) {
    std::error_code код;
    return fs::exists(путь, код);
}

// Dots separate folders and the last part names the file: "а.б.в" becomes "а/б/в.код", and "а"
// becomes "а.код".
fs::path относительный_путь(std::string_view текст) {
    if (текст.find('.') == std::string_view::npos) return fs::path(std::string(текст) + ".код");
    fs::path путь;
    std::size_t начало = 0;
    for (std::size_t точка; (точка = текст.find('.', начало)) != std::string_view::npos; начало = точка + 1) {
        путь /= std::string(текст.substr(начало, точка - начало));
    }
    путь /= std::string(текст.substr(начало)) + ".код";
    return путь;
}

fs::path папка_файла(const fs::path& путь) {
    fs::path папка = путь.parent_path();
    return папка.empty() ? fs::path(".") : папка;
}

}  // namespace

// The whole file by POSIX calls, so a folder or an unreadable file gives its own errno.
std::expected<std::string, std::error_code> прочитать_файл(const fs::path& путь) {
    // Non-blocking only for the open: a named pipe without a writer must not hang the build.
    int fd = ::open(путь.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    // The error number arrives by value, so it is fixed before close can change errno.
    auto отказ = [fd](int номер) {
        ::close(fd);
        return std::unexpected(std::error_code(номер, std::system_category()));
    };
    struct stat сведения {};
    if (::fstat(fd, &сведения) != 0) return отказ(errno);
    // Opening a folder read-only succeeds, so it has to be refused here by its type.
    if (S_ISDIR(сведения.st_mode)) return отказ(EISDIR);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (S_ISREG(сведения.st_mode) && static_cast<std::uint64_t>(сведения.st_size) > наибольший_исходный_файл) {
        return отказ(EFBIG);
    }
    std::string текст;
    // The size is only a hint for the allocation; the loop reads to the end of input, so a file
    // whose size changes meanwhile is still read by what read returns.
    if (S_ISREG(сведения.st_mode) && сведения.st_size > 0) текст.reserve(static_cast<std::size_t>(сведения.st_size));
    char буфер[1 << 16];
    for (;;) {
        ssize_t прочитано = ::read(fd, буфер, sizeof буфер);
        if (прочитано < 0) {
            if (errno == EINTR) continue;
            return отказ(errno);
        }
        if (прочитано == 0) break;
        // A device or pipe that never ends (say /dev/zero) must not eat the memory.
        if (текст.size() + static_cast<std::size_t>(прочитано) > наибольший_исходный_файл) return отказ(EFBIG);
        текст.append(буфер, static_cast<std::size_t>(прочитано));
    }
    ::close(fd);
    return текст;
}


// Both categories carry errno values on this platform, so one table serves the codes from POSIX
// calls and from std::filesystem; anything else keeps the library's own text.
std::string причина(std::error_code код) {
    if (код.category() == std::system_category() || код.category() == std::generic_category()) {
        switch (код.value()) {
            case ENOENT:
                return "нет такого файла или папки";
            case EACCES:
                return "нет доступа";
            case EPERM:
                return "операция не разрешена";
            case EISDIR:
                return "это папка, а не файл";
            case ENOTDIR:
                return "часть пути не является папкой";
            case ELOOP:
                return "слишком много символических ссылок";
            case ENAMETOOLONG:
                return "слишком длинное имя";
            case EROFS:
                return "файловая система только для чтения";
            case ENOSPC:
                return "на диске нет места";
            case EEXIST:
                return "файл уже существует";
            case EIO:
                return "ошибка ввода-вывода";
            case EFBIG:
                return "файл слишком большой";
            default:
                break;
        }
    }
    return код.message();
}

std::string не_найден(std::string_view путь, std::error_code код) {
    return "Не удалось найти файл '" + std::string(путь) + "': " + причина(код) +
           "\nПроверь, что путь указан верно и файл существует.";
}

fs::path разрешить_путь_подключения(std::string_view текст, const fs::path& папка, const fs::path& корень,
                                    const МестаПоиска& места) {
    // An import written as a path is taken relative to the importing folder alone, without a
    // search. An absolute one replaces that folder, as operator/ does.
    if (текст.find('/') != std::string_view::npos || текст.ends_with(".код")) return папка / std::string(текст);
    const fs::path относительный = относительный_путь(текст);
    // Order is priority: the first existing candidate wins, so a file beside the importer hides a
    // package or library file of the same name.
    std::vector<fs::path> кандидаты{папка / относительный, корень / "пакеты" / относительный};
    // An undotted name may also mean a package's own main file: "сеть" is tried as
    // "пакеты/сеть/сеть.код" under the root.
    if (текст.find('.') == std::string_view::npos) {
        кандидаты.push_back(корень / "пакеты" / std::string(текст) / (std::string(текст) + ".код"));
    }
    if (места.стандартная_библиотека) кандидаты.push_back(*места.стандартная_библиотека / относительный);
    if (места.папка_программы) {
        const fs::path& п = *места.папка_программы;
        кандидаты.push_back(п / ".." / "lib" / "lirna" / "стандартная_библиотека" / относительный);
        кандидаты.push_back(п / ".." / ".." / "стандартная_библиотека" / относительный);
    }
    for (const auto& кандидат : кандидаты) {
        if (существует(кандидат)) return кандидат;
    }
    return кандидаты.front();
}

std::optional<std::string> имя_модуля(const fs::path& путь, const fs::path& корень) {
    if (путь.filename().empty()) return std::nullopt;
    std::string основа = путь.stem().string();
    if (!юникод::правильный_utf8(основа)) return std::nullopt;
    const fs::path папка = путь.parent_path();
    const std::string пакет = папка.filename().string();
    // With the root "/п", "/п/пакеты/сеть/клиент.код" gives "сеть_клиент" and
    // "/п/пакеты/сеть/сеть.код" gives "сеть". A deeper folder, or a package name that is not
    // UTF-8, leaves the bare stem.
    if (папка.parent_path() == корень / "пакеты" && юникод::правильный_utf8(пакет) && !пакет.empty() &&
        пакет != основа) {
        return пакет + "_" + основа;
    }
    return основа;
}

void зарегистрировать_экспорты(const ast::ВерхнийУзел& узел, std::unordered_set<std::string>& имена) {
    if (const auto* ф = узел.как<ast::верх::Функция>()) {
        имена.insert(ф->объявление.имя);
    } else if (const auto* с = узел.как<ast::верх::Структура>()) {
        имена.insert(с->объявление.имя);
    } else if (const auto* п = узел.как<ast::верх::Перечисление>()) {
        имена.insert(п->объявление.имя);
        // A constructor is exported under its enumeration's name: variant "Красный" of "Цвет"
        // becomes "Цвет__Красный".
        for (const auto& вариант : п->объявление.варианты) имена.insert(п->объявление.имя + "__" + вариант.имя);
    }
}

std::expected<void, std::string> собрать_рекурсивно(const fs::path& путь, Загрузка& загрузка, bool главный) {
    const std::string как_передан = путь.string();
    std::error_code код;
    fs::path канонический = fs::canonical(путь, код);
    if (код) return std::unexpected(не_найден(как_передан, код));
    // The path is recorded before the file's imports are followed, so a file that imports itself,
    // directly or through others, meets its own entry and returns with success instead of
    // recursing forever.
    if (!загрузка.загруженные.insert(канонический).second) return {};

    auto текст = прочитать_файл(путь);
    if (!текст) return std::unexpected("Не удалось прочитать файл '" + как_передан + "': " + причина(текст.error()));
    if (!юникод::правильный_utf8(*текст)) {
        return std::unexpected("Не удалось прочитать файл '" + как_передан + "': текст не в кодировке UTF-8");
    }
    // A parser supplied in Загрузка takes the place of the real one.
    auto узлы = загрузка.разобрать ? загрузка.разобрать(*текст) : разобрать_текст(*текст);
    if (!узлы) {
        const auto& о = узлы.error();
        return std::unexpected(std::string(о.лексер ? "Ошибка лексера" : "Ошибка парсера") + " в файле '" +
                               как_передан + "' на строке " + std::to_string(о.строка) + ", столбец " +
                               std::to_string(о.столбец) + ": " + о.сообщение);
    }

    // Imports are looked up beside the real file: for a source reached through a symbolic link,
    // that is the folder of the link's target.
    const fs::path папка = папка_файла(канонический);
    std::optional<std::string> модуль;
    // The name comes from the path as handed over, not the canonical one, so a link's own name
    // counts. Without a name the nodes are tagged like those of the main file.
    if (!главный) модуль = имя_модуля(путь, загрузка.корень);
    if (модуль) {
        // One module name for two files would merge their exports and their generated symbols.
        auto [место, новое] = загрузка.файлы_модулей.emplace(*модуль, путь);
        if (!новое) {
            return std::unexpected("Два разных файла дают один модуль '" + *модуль + "': '" + место->second.string() +
                                   "' и '" + как_передан + "'. Переименуй один из них.");
        }
    }

    Программа& п = загрузка.программа;
    // The loop runs over this file's own list, so nested calls may grow the shared one. An
    // import's nodes land where the import stood, before the nodes that follow it.
    for (auto& узел : *узлы) {
        if (const auto* подключение = узел.как<ast::верх::Подключение>()) {
            fs::path найден = разрешить_путь_подключения(подключение->путь, папка, загрузка.корень, загрузка.места);
            if (auto итог = собрать_рекурсивно(найден, загрузка, false); !итог) return итог;
            continue;
        }
        if (модуль) {
            std::unordered_set<std::string> имена;
            зарегистрировать_экспорты(узел, имена);
            if (!имена.empty()) п.экспорты[*модуль].merge(имена);
        }
        // The two vectors are parallel: node i belongs to module i, so both must grow together.
        п.модули_узлов.push_back(модуль);
        п.узлы.push_back(std::move(узел));
    }
    return {};
}

}  // namespace лирна::драйвер
