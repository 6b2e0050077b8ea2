// Installing a release over the running installation and rolling back to the one it replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "лирна/лирна.h"
#include "обновление/обновление.h"
#include "общее/процесс.h"
#include "общее/сеть.h"
#include "общее/файлы.h"
#include "общее/хеш.h"
#include "общее/шаблон.h"
#include "общее/юникод.h"

namespace лирна::обновление {

namespace {

constexpr std::string_view ПРЕЖНЕЙ_НЕТ =
    "прежней версии нет: откатываться не к чему (резервная копия остаётся после обновления)";

// Paths in messages: a name that is not UTF-8 must not break the user's terminal.
std::string текст(const fs::path& путь) { return юникод::как_utf8(путь.string()); }

fs::path папка_библиотеки(const fs::path& корень) { return корень / "lib" / "lirna" / "стандартная_библиотека"; }

bool есть(const fs::path& путь) {
    std::error_code код;
    return fs::exists(fs::symlink_status(путь, код));
}

// Leftovers of an earlier attempt; nothing here may stop the attempt.
void удалить_старые(const fs::path& bin) {
    std::error_code код;
    std::vector<fs::path> старые;
    for (fs::directory_iterator и(bin, код), конец; !код && и != конец; и.increment(код)) {
        if (и->path().extension() == ".old") старые.push_back(и->path());
    }
    for (const auto& путь : старые) fs::remove_all(путь, код);
}

// A copy under a temporary name beside the target, renamed onto it: no half-written file ever
// stands under its name. Content and permission bits; a folder or a device is refused. From a
// release (`из_архива`) a link is refused, since it could point anywhere on the machine, and no
// set-id or group- and world-writable bit is installed.
std::expected<void, std::string> скопировать_файл(const fs::path& откуда, const fs::path& куда, bool из_архива = false) {
    const int вход = open(откуда.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (из_архива ? O_NOFOLLOW : 0));
    if (вход < 0 && из_архива && errno == ELOOP) return std::unexpected(std::string("в архиве есть ссылка"));
    if (вход < 0) return std::unexpected(std::string(std::strerror(errno)));
    auto отказ = [&](std::string причина, const std::string& временный) -> std::expected<void, std::string> {
        close(вход);
        if (!временный.empty()) unlink(временный.c_str());
        return std::unexpected(std::move(причина));
    };
    struct stat сведения {};
    if (fstat(вход, &сведения) != 0) return отказ(std::strerror(errno), {});
    if (S_ISDIR(сведения.st_mode)) return отказ(std::strerror(EISDIR), {});
    if (!S_ISREG(сведения.st_mode)) return отказ("это не обычный файл", {});
    std::string имя = ".";
    имя += куда.filename().string();
    имя += ".XXXXXX";
    std::string временный = (куда.parent_path() / имя).string();
    const int выход = mkstemp(временный.data());
    if (выход < 0) return отказ(std::strerror(errno), {});
    auto отказ_записи = [&](int код) {
        close(выход);
        return отказ(std::strerror(код), временный);
    };
    char буфер[65536];
    while (true) {
        const ssize_t прочитано = read(вход, буфер, sizeof буфер);
        if (прочитано < 0 && errno == EINTR) continue;
        if (прочитано < 0) return отказ_записи(errno);
        if (прочитано == 0) break;
        if (auto записано = файлы::записать_всё(выход, std::string_view(буфер, static_cast<std::size_t>(прочитано))); !записано) {
            return отказ_записи(записано.error());
        }
    }
    const mode_t права = сведения.st_mode & (из_архива ? 07777 & ~(S_ISUID | S_ISGID | S_IWGRP | S_IWOTH) : 07777);
    if (fchmod(выход, права) != 0 || fsync(выход) != 0) return отказ_записи(errno);
    if (close(выход) != 0) return отказ(std::strerror(errno), временный);
    if (rename(временный.c_str(), куда.c_str()) != 0) return отказ(std::strerror(errno), временный);
    close(вход);
    return {};
}

// The work folder of one attempt: a fresh mkdtemp folder in the root, gone whatever the outcome.
class РабочаяПапка {
public:
    static std::expected<РабочаяПапка, std::string> создать(const fs::path& корень) {
        // An attempt ended by a signal leaves its folder, archive and all: the next one clears it.
        std::error_code код;
        std::vector<fs::path> брошенные;
        for (fs::directory_iterator и(корень, код), конец; !код && и != конец; и.increment(код)) {
            const std::string имя = и->path().filename().string();
            if (имя.starts_with(".обновление-") || имя == ".обновление") брошенные.push_back(и->path());
        }
        for (const auto& путь : брошенные) fs::remove_all(путь, код);
        std::string шаблон = (корень / ".обновление-XXXXXX").string();
        if (!mkdtemp(шаблон.data())) {
            const std::string причина = std::strerror(errno);
            return std::unexpected(шаблон::заполнить("не удалось создать {}: {}", {текст(шаблон), причина}));
        }
        return РабочаяПапка(fs::path(шаблон));
    }
    РабочаяПапка(РабочаяПапка&& другая) noexcept : путь_(std::exchange(другая.путь_, {})) {}
    РабочаяПапка& operator=(РабочаяПапка&&) = delete;
    ~РабочаяПапка() {
        if (путь_.empty()) return;
        std::error_code код;
        fs::remove_all(путь_, код);
    }
    const fs::path& путь() const { return путь_; }

private:
    explicit РабочаяПапка(fs::path путь) : путь_(std::move(путь)) {}
    fs::path путь_;
};

// The first entry of the unpacked archive that holds both "bin" and "lib".
std::expected<fs::path, std::string> папка_релиза(const fs::path& файлы) {
    std::error_code код;
    fs::directory_iterator и(файлы, код);
    if (код) return std::unexpected(код.message());
    for (fs::directory_iterator конец; и != конец; и.increment(код)) {
        // Real folders only: a link could make any folder of the machine the release.
        std::error_code к;
        const auto папка = [&](const fs::path& п) { return fs::symlink_status(п, к).type() == fs::file_type::directory; };
        if (папка(и->path()) && папка(и->path() / "bin") && папка(и->path() / "lib")) return и->path();
    }
    if (код) return std::unexpected(код.message());
    return std::unexpected(std::string("в архиве нет папок bin и lib"));
}

struct Перемещение {
    fs::path установленный;
    fs::path сохранённый;  // empty: nothing stood there before, so the restore only removes
};

constexpr std::string_view ССЫЛКА = "это символическая ссылка";

// The release's tree laid over the installation's: a folder merges into a folder, a file replaces
// a file after the old one is moved into `запас` (at its own path, for the restore and the
// rollback), and what the release does not have stays. Anything else at a place the release
// fills — a folder where it has a file or the other way round, a link, a device — ends the copy:
// nothing of the user's is moved away and nothing is written through a link.
std::expected<void, std::string> копировать_папку(const fs::path& откуда, const fs::path& куда, const fs::path& запас,
                                                  const Переименовать& переименовать, std::vector<Перемещение>& записи) {
    const auto не_создать = [&](std::string_view причина) {
        return std::unexpected(шаблон::заполнить("не удалось создать {}: {}", {текст(куда), std::string(причина)}));
    };
    std::error_code код;
    const fs::file_type вид = fs::symlink_status(куда, код).type();
    if (вид == fs::file_type::symlink) return не_создать(ССЫЛКА);
    if (вид != fs::file_type::not_found && вид != fs::file_type::directory) return не_создать(std::strerror(EEXIST));
    if (вид == fs::file_type::not_found) {
        fs::create_directories(куда, код);
        if (код) return не_создать(код.message());
        записи.push_back({куда, {}});
    }
    fs::directory_iterator и(откуда, код);
    if (код) return std::unexpected(шаблон::заполнить("не удалось прочитать {}: {}", {текст(откуда), код.message()}));
    for (fs::directory_iterator конец; и != конец; и.increment(код)) {
        const fs::path цель = куда / и->path().filename();
        const auto не_скопировать = [&](std::string_view причина) -> std::expected<void, std::string> {
            return std::unexpected(шаблон::заполнить("не удалось скопировать {}: {}", {текст(цель), std::string(причина)}));
        };
        std::error_code к;
        const fs::file_type источник = fs::symlink_status(и->path(), к).type();
        if (источник == fs::file_type::directory) {
            if (auto итог = копировать_папку(и->path(), цель, запас / и->path().filename(), переименовать, записи); !итог) return итог;
            continue;
        }
        // A link could make any file of the machine part of the installation.
        if (источник == fs::file_type::symlink) return не_скопировать("в архиве есть ссылка");
        switch (fs::symlink_status(цель, к).type()) {
            case fs::file_type::not_found:
                записи.push_back({цель, {}});
                break;
            case fs::file_type::regular: {
                const fs::path сохранить = запас / и->path().filename();
                fs::create_directories(сохранить.parent_path(), к);
                if (к) return std::unexpected("не удалось создать резервную копию: " + к.message());
                if (const auto к2 = переименовать(цель, сохранить)) {
                    return std::unexpected(шаблон::заполнить("не удалось заменить {}: {}", {текст(цель), к2.message()}));
                }
                записи.push_back({цель, сохранить});
                break;
            }
            case fs::file_type::symlink:
                return не_скопировать(ССЫЛКА);
            case fs::file_type::directory:
                return не_скопировать(std::strerror(EISDIR));
            default:
                return не_скопировать("это не обычный файл");
        }
        if (auto итог = скопировать_файл(и->path(), цель, true); !итог) return не_скопировать(итог.error());
    }
    if (код) return std::unexpected(код.message());
    return {};
}

// The replacement proper; every move aside is recorded before the next step.
std::expected<void, std::string> заменить(const fs::path& релиз, const fs::path& корень, const Переименовать& переименовать,
                                         std::vector<Перемещение>& записи) {
    const fs::path bin = корень / "bin";
    std::error_code код;
    fs::directory_iterator и(релиз / "bin", код);
    if (код) return std::unexpected(код.message());
    for (fs::directory_iterator конец; и != конец; и.increment(код)) {
        const fs::path цель = bin / и->path().filename();
        if (есть(цель)) {
            const fs::path старый = bin / (юникод::как_utf8(и->path().filename().string()) + ".old");
            if (const auto к = переименовать(цель, старый)) {
                return std::unexpected(шаблон::заполнить("не удалось заменить {}: {}", {текст(цель), к.message()}));
            }
            записи.push_back({цель, старый});
        }
        if (auto итог = скопировать_файл(и->path(), цель, true); !итог) {
            return std::unexpected(шаблон::заполнить("не удалось записать {}: {}", {текст(цель), итог.error()}));
        }
    }
    const fs::path библиотека = папка_библиотеки(корень);
    std::error_code к;
    if (fs::is_directory(библиотека, к)) {
        if (const auto к2 = переименовать(библиотека, папка_библиотеки(корень / ".предыдущая"))) {
            return std::unexpected("не удалось заменить библиотеку: " + к2.message());
        }
        записи.push_back({библиотека, папка_библиотеки(корень / ".предыдущая")});
    }
    return копировать_папку(релиз / "lib" / "lirna", корень / "lib" / "lirna", корень / ".предыдущая" / "lib" / "lirna", переименовать,
                    записи);
}

// The installation's own files that an update replaced go back to their places under lib/lirna
// (the library itself goes back whole, before this). Nothing is written through a link, and a
// place the user has since filled with a folder stops the rollback before the saved copy is lost.
std::expected<void, std::string> вернуть_сохранённые(const fs::path& прежняя, const fs::path& корень) {
    const fs::path откуда = прежняя / "lib" / "lirna";
    const fs::path куда = корень / "lib" / "lirna";
    std::error_code код;
    std::vector<fs::path> файлы;
    for (fs::recursive_directory_iterator и(откуда, код), конец; !код && и != конец; и.increment(код)) {
        std::error_code к;
        const fs::file_type вид = и->symlink_status(к).type();
        if (и.depth() == 0 && и->path().filename() == "стандартная_библиотека") {
            и.disable_recursion_pending();
        } else if (вид == fs::file_type::regular) {
            файлы.push_back(и->path().lexically_relative(откуда));
        }
    }
    for (const fs::path& путь : файлы) {
        const fs::path цель = куда / путь;
        const auto отказ = [&](const std::string& причина) -> std::expected<void, std::string> {
            return std::unexpected(шаблон::заполнить("не удалось вернуть {}: {}", {текст(цель), причина}));
        };
        fs::path папка = куда;
        for (const auto& часть : путь.parent_path()) {
            папка /= часть;
            std::error_code к;
            const fs::file_type вид = fs::symlink_status(папка, к).type();
            if (вид == fs::file_type::not_found && (fs::create_directory(папка, к), !к)) continue;
            if (вид == fs::file_type::symlink) return отказ(std::string(ССЫЛКА));
            if (вид != fs::file_type::directory) return отказ(к ? к.message() : std::string(std::strerror(ENOTDIR)));
        }
        std::error_code к;
        if (fs::symlink_status(цель, к).type() == fs::file_type::directory) return отказ(std::strerror(EISDIR));
        // rename replaces a file or a link at the target itself, never what a link points to.
        if (fs::rename(откуда / путь, цель, к); к) return отказ(к.message());
    }
    return {};
}

}  // namespace

std::expected<fs::path, std::string> корень_по_пути(const fs::path& исполняемый) {
    std::error_code код;
    fs::path путь = fs::canonical(исполняемый, код);
    if (код) путь = исполняемый;
    if (!путь.has_parent_path()) return std::unexpected(std::string("не удалось определить папку программы"));
    const fs::path папка = путь.parent_path();
    if (!папка.has_parent_path()) return std::unexpected(std::string("не удалось определить папку установки"));
    fs::path корень = папка.parent_path();
    if (папка.filename() != "bin" || !fs::is_directory(корень / "lib" / "lirna", код)) {
        return std::unexpected(шаблон::заполнить("компилятор лежит в {}, это не установка из релиза (нужны папки bin и "
                                                 "lib/lirna). Обновите его сборкой из исходников: git pull && ",
                                                 {текст(папка)}) +
                               std::string(КОМАНДА_СБОРКИ));
    }
    return корень;
}

std::expected<fs::path, std::string> корень_установки() {
    std::error_code код;
    const fs::path себя = fs::read_symlink("/proc/self/exe", код);
    if (код) return std::unexpected("не удалось определить путь программы: " + код.message());
    return корень_по_пути(себя);
}

std::optional<std::string> ожидаемая_сумма(std::string_view список, std::string_view имя) {
    while (!список.empty()) {
        const auto перевод = список.find('\n');
        std::string_view строка = список.substr(0, перевод);
        список = перевод == std::string_view::npos ? std::string_view{} : список.substr(перевод + 1);
        if (строка.ends_with('\r')) строка.remove_suffix(1);
        std::vector<std::u32string> слова;
        bool в_слове = false;
        for (const char32_t с : юникод::декодировать(строка)) {
            if (юникод::пробел(с)) {
                в_слове = false;
                continue;
            }
            if (!в_слове) слова.emplace_back();
            в_слове = true;
            слова.back() += с;
        }
        if (слова.empty()) continue;
        std::u32string_view последнее = слова.back();
        while (последнее.starts_with(U'*')) последнее.remove_prefix(1);
        if (юникод::закодировать(последнее) == имя) return юникод::в_строчные_полностью(юникод::закодировать(слова.front()));
    }
    return std::nullopt;
}

std::expected<void, std::string> распаковать_архив(const fs::path& архив, const fs::path& папка) {
    // Run as root, tar would keep the archive's owners and hand the programs to whoever packed them.
    const процесс::Запуск запуск{.аргументы = {"tar", "--no-same-owner", "-xf", архив.string(), "-C", папка.string()},
                                 .ввод = "",
                                 .вывод = процесс::Поток::Перехватить,
                                 .ошибки = процесс::Поток::Перехватить};
    auto итог = процесс::выполнить(запуск);
    if (!итог) return std::unexpected("не удалось распаковать архив: не удалось запустить tar: " + итог.error());
    if (итог->код != 0 || итог->сигнал) {
        return std::unexpected("не удалось распаковать архив: tar: " + юникод::обрезать(юникод::как_utf8(итог->ошибки)));
    }
    return {};
}

std::error_code переименовать_в_системе(const fs::path& откуда, const fs::path& куда) {
    std::error_code код;
    fs::rename(откуда, куда, код);
    return код;
}

std::expected<void, std::string> установить_в(const fs::path& релиз, const fs::path& корень,
                                             const Переименовать& переименовать) {
    const fs::path bin = корень / "bin";
    const fs::path прежняя = корень / ".предыдущая";
    удалить_старые(bin);
    std::error_code код;
    fs::remove_all(прежняя, код);
    if (std::error_code к; fs::create_directories(прежняя / "bin", к), к) {
        return std::unexpected("не удалось создать резервную копию: " + к.message());
    }
    // What cannot be listed or looked at is passed over; a copy that fails is not.
    for (fs::directory_iterator и(bin, код), конец; !код && и != конец; и.increment(код)) {
        std::error_code к;
        if (!fs::is_regular_file(и->path(), к)) continue;
        fs::copy_file(и->path(), прежняя / "bin" / и->path().filename(), fs::copy_options::overwrite_existing, к);
        if (к) return std::unexpected("не удалось сохранить прежнюю версию: " + к.message());
    }
    (void)файлы::записать_атомарно(прежняя / "версия.txt", команда::ВЕРСИЯ);
    if (std::error_code к; fs::create_directories(прежняя / "lib" / "lirna", к), к) {
        return std::unexpected("не удалось создать резервную копию: " + к.message());
    }

    std::vector<Перемещение> записи;
    auto итог = заменить(релиз, корень, переименовать, записи);
    if (итог) {
        for (const auto& з : записи) {
            if (з.сохранённый.extension() == ".old") fs::remove_all(з.сохранённый, код);
        }
        return {};
    }
    // Back from the last move to the first; every restoring step is tried, the first failure told.
    std::optional<std::string> сбой_возврата;
    for (auto з = записи.rbegin(); з != записи.rend(); ++з) {
        std::error_code к;
        fs::remove_all(з->установленный, к);
        if (з->сохранённый.empty()) {
            if (к && !сбой_возврата) сбой_возврата = шаблон::заполнить("не удалось убрать {}: {}", {текст(з->установленный), к.message()});
            continue;
        }
        if (const auto к2 = переименовать(з->сохранённый, з->установленный); к2 && !сбой_возврата) {
            сбой_возврата = шаблон::заполнить("не удалось вернуть {}: {}", {текст(з->установленный), к2.message()});
        }
    }
    if (сбой_возврата) return std::unexpected(итог.error() + " (прежнюю версию вернуть не удалось: " + *сбой_возврата + ")");
    return std::unexpected(итог.error() + " (прежняя версия возвращена)");
}

std::expected<void, std::string> установить(const Релиз& релиз, const std::function<void(std::string_view)>& сообщить) {
    auto корень = корень_установки();
    if (!корень) return std::unexpected(корень.error());
    auto папка = РабочаяПапка::создать(*корень);
    if (!папка) return std::unexpected(папка.error());
    сообщить("Скачиваю " + релиз.имя_архива + "...\n");
    const fs::path архив = папка->путь() / релиз.имя_архива;
    auto загрузка = процесс::выполнить(сеть::запуск_curl({"-fsSL", "--max-time", "900", "-o", архив.string()}, релиз.адрес_архива));
    if (!загрузка) return std::unexpected("не удалось запустить curl: " + загрузка.error());
    if (загрузка->код != 0 || загрузка->сигнал) {
        return std::unexpected("не удалось скачать архив: " + юникод::обрезать(юникод::как_utf8(загрузка->ошибки)));
    }
    if (релиз.адрес_сумм.empty()) return std::unexpected(std::string("в релизе нет файла сумм, установка отменена"));
    auto список = скачать_текст(релиз.адрес_сумм);
    if (!список) return std::unexpected(список.error());
    const auto ожидаемая = ожидаемая_сумма(*список, релиз.имя_архива);
    if (!ожидаемая) return std::unexpected(std::string("в файле сумм нет нужного архива, установка отменена"));
    const auto сумма = хеш::sha256_файла(архив);
    if (!сумма) return std::unexpected(шаблон::заполнить("не удалось прочитать {}: {}", {текст(архив), сумма.error()}));
    if (*сумма != *ожидаемая) {
        return std::unexpected(std::string("контрольная сумма не совпала: архив повреждён или подменён, установка отменена"));
    }
    сообщить("Контрольная сумма совпала. Распаковываю...\n");
    const fs::path файлы = папка->путь() / "файлы";
    std::error_code код;
    fs::create_directories(файлы, код);
    if (код) return std::unexpected(код.message());
    if (auto итог = распаковать_архив(архив, файлы); !итог) return итог;
    auto релиз_папка = папка_релиза(файлы);
    if (!релиз_папка) return std::unexpected(релиз_папка.error());
    // An interrupt half-way through would leave a mix of versions that the next attempt clears
    // away with the only saved copies: the replacement and its restore run to their end first.
    sigset_t сигналы, прежние;
    sigemptyset(&сигналы);
    for (int с : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&сигналы, с);
    pthread_sigmask(SIG_BLOCK, &сигналы, &прежние);
    auto итог = установить_в(*релиз_папка, *корень);
    pthread_sigmask(SIG_SETMASK, &прежние, nullptr);
    return итог;
}

std::optional<std::string> версия_отката_в(const fs::path& корень) {
    const auto содержимое = файлы::прочитать_целиком(корень / ".предыдущая" / "версия.txt");
    if (!содержимое) return std::nullopt;
    std::string версия = юникод::обрезать(юникод::как_utf8(*содержимое));
    std::error_code код;
    if (версия.empty() || !fs::is_directory(корень / ".предыдущая" / "bin", код)) return std::nullopt;
    return версия;
}

std::optional<std::string> версия_отката() {
    const auto корень = корень_установки();
    if (!корень) return std::nullopt;
    return версия_отката_в(*корень);
}

std::expected<std::string, std::string> откатить_в(const fs::path& корень) {
    auto версия = версия_отката_в(корень);
    if (!версия) return std::unexpected(std::string(ПРЕЖНЕЙ_НЕТ));
    const fs::path bin = корень / "bin";
    const fs::path прежняя = корень / ".предыдущая";
    std::error_code код;
    fs::directory_iterator и(прежняя / "bin", код);
    if (код) return std::unexpected(код.message());
    for (fs::directory_iterator конец; и != конец; и.increment(код)) {
        const fs::path цель = bin / и->path().filename();
        if (есть(цель)) {
            const fs::path старый = bin / (юникод::как_utf8(и->path().filename().string()) + ".old");
            std::error_code к;
            fs::remove_all(старый, к);
            fs::rename(цель, старый, к);
            if (к) return std::unexpected(шаблон::заполнить("не удалось заменить {}: {}", {текст(цель), к.message()}));
        }
        if (auto итог = скопировать_файл(и->path(), цель); !итог) {
            // The program stays under its name: the one that stood there goes back.
            std::error_code к;
            const fs::path старый = bin / (юникод::как_utf8(и->path().filename().string()) + ".old");
            if (есть(старый)) fs::rename(старый, цель, к);
            return std::unexpected(шаблон::заполнить("не удалось вернуть {}: {}", {текст(цель), итог.error()}));
        }
    }
    const fs::path сохранённая = папка_библиотеки(прежняя);
    if (std::error_code к; fs::is_directory(сохранённая, к)) {
        // The current library steps aside before the saved one moves in, and comes back if it cannot.
        const fs::path текущая = папка_библиотеки(корень);
        const fs::path в_сторону = текущая.parent_path() / ".стандартная_библиотека.откат";
        fs::remove_all(в_сторону, к);
        const bool отодвинута = есть(текущая) && (fs::rename(текущая, в_сторону, к), !к);
        if (есть(текущая)) return std::unexpected("не удалось вернуть стандартную библиотеку: " + к.message());
        if (std::error_code к2; fs::rename(сохранённая, текущая, к2), к2) {
            if (отодвинута) fs::rename(в_сторону, текущая, к);
            return std::unexpected("не удалось вернуть стандартную библиотеку: " + к2.message());
        }
        fs::remove_all(в_сторону, к);
    }
    if (auto итог = вернуть_сохранённые(прежняя, корень); !итог) return std::unexpected(итог.error());
    fs::remove_all(прежняя, код);
    удалить_старые(bin);
    return std::move(*версия);
}

std::expected<std::string, std::string> откатить() {
    auto корень = корень_установки();
    if (!корень) return std::unexpected(корень.error());
    return откатить_в(*корень);
}

}  // namespace лирна::обновление
