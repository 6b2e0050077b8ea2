/*
 * Keeps a local copy of the package catalogue and answers searches from it and from the registry.
 * The configured address decides the transport: a catalogue file is fetched with curl, anything
 * else is treated as a git repository. Both routes leave the catalogue under the same file name in
 * one folder, so reading and parsing are shared. Searching goes through the loader, which
 * refreshes or creates that copy when needed. A source that fails may be reduced to a warning if
 * there is still something to show.
 */
#include "пакеты/каталог.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "общее/сеть.h"
#include "общее/файлы.h"
#include "общее/юникод.h"
#include "реестр_клиент/автор.h"

namespace лирна::пакеты {

namespace fs = std::filesystem;
using юникод::как_utf8;

namespace {

using юникод::обрезать;

constexpr std::string_view КАТАЛОГ_ПО_УМОЛЧАНИЮ =
    "https://lirna.example.org/%D0%BF%D0%B0%D0%BA%D0%B5%D1%82%D1%8B/"
    "%D0%BA%D0%B0%D1%82%D0%B0%D0%BB%D0%BE%D0%B3.%D0%BF%D0%B0%D0%BA%D0%B5%D1%82%D1%8B";
constexpr std::size_t ПРЕДЕЛ_КАТАЛОГА = 2000000;



// The query must arrive already lower-cased; only the searched text is folded here, so the caller
// converts the query once for the whole catalogue.
bool содержит_без_регистра(std::string_view где, const std::string& строчный_запрос) {
    return юникод::в_строчные_полностью(где).find(строчный_запрос) != std::string::npos;
}

}  // namespace

// The second ending is the percent-encoded UTF-8 form of the first, for addresses copied in
// encoded form. The comparison is exact, so a query string after the file name makes the address
// count as git.
bool адрес_файла(std::string_view адрес) {
    return (адрес.starts_with("http://") || адрес.starts_with("https://")) &&
           (адрес.ends_with(".пакеты") || адрес.ends_with("%D0%BF%D0%B0%D0%BA%D0%B5%D1%82%D1%8B"));
}

std::expected<std::string, std::string> прочитать_url_индекса() {
    auto папка = реестр::папка_настроек();
    if (!папка) return std::unexpected(папка.error());
    // A settings file that cannot be read and one holding only white space both lead to the
    // default address. Trimming also drops a newline left by a text editor.
    if (auto текст = файлы::прочитать_целиком(*папка / "индекс_url.txt")) {
        std::string адрес = обрезать(*текст);
        if (!адрес.empty()) return адрес;
    }
    return std::string(КАТАЛОГ_ПО_УМОЛЧАНИЮ);
}

std::expected<void, std::string> настроить_индекс(const std::string& адрес, std::ostream& вывод) {
    auto папка = реестр::папка_настроек();
    if (!папка) return std::unexpected(папка.error());
    std::error_code код;
    // The settings folder may not exist on first use, and the atomic write below needs it in
    // place.
    fs::create_directories(*папка, код);
    if (код) return std::unexpected("не удалось создать '" + папка->string() + "': " + код.message());
    if (auto записано = файлы::записать_атомарно(*папка / "индекс_url.txt", адрес); !записано) {
        return std::unexpected("не удалось сохранить адрес индекса: " + записано.error());
    }
    вывод << "Индекс настроен: " << адрес << "\nДальше — 'лирна_пакеты индекс-обновить', чтобы скачать его локально.\n";
    return {};
}

std::expected<std::vector<Зависимость>, std::string> прочитать_каталог_индекса(const fs::path& папка) {
    const fs::path файл = папка / "каталог.пакеты";
    std::error_code код;
    // The status is taken without following links, so a dangling link counts as present and fails
    // in the read below, not with the "not found" message.
    if (!fs::exists(fs::symlink_status(файл, код))) {
        return std::unexpected(std::string(
            "в индексе не найден файл каталога 'каталог.пакеты' — это не тот репозиторий, или его формат ещё не готов"));
    }
    // A cloned catalogue could be a link to any file of the user: only a regular file is read.
    auto текст = файлы::прочитать_обычный_файл(файл, ПРЕДЕЛ_КАТАЛОГА);
    if (!текст) return std::unexpected("не удалось прочитать '" + файл.string() + "': " + текст.error());
    return разобрать_манифест(*текст);
}

// Brings the local copy up to date by clone, pull or download, then parses it, so success also
// means that the catalogue is readable. The package count printed at the end comes from that
// parse.
std::expected<void, std::string> обновить_индекс(Окружение& о) {
    auto адрес = прочитать_url_индекса();
    if (!адрес) return std::unexpected(адрес.error());
    auto настройки = реестр::папка_настроек();
    if (!настройки) return std::unexpected(настройки.error());
    const fs::path копия = *настройки / "индекс";
    std::error_code код;
    if (!адрес_файла(*адрес)) {
        if (!fs::exists(копия / ".git", код)) {
            о.вывод << "Скачиваю индекс впервые (" << *адрес << ")...\n";
            // git refuses to clone into a folder that is not empty, such as one left by the file
            // transport, so the folder is cleared first.
            fs::remove_all(копия, код);
            // This call overwrites the error code of the two calls before it, so the check below
            // concerns only the creation of the settings folder.
            fs::create_directories(*настройки, код);
            if (код) return std::unexpected("не удалось создать папку настроек: " + код.message());
            // "--" ends the options, so an address starting with a dash is not read as one. Depth
            // 1 fetches only the latest commit, as no history is used here.
            auto итог = процесс::выполнить(запуск_git({"clone", "--depth", "1", "--", *адрес, копия.string()}));
            if (!итог) return std::unexpected("не удалось запустить git (установлен ли он?): " + итог.error());
            if (итог->код != 0 || итог->сигнал) return std::unexpected("git clone индекса не удался: " + как_utf8(итог->ошибки));
        } else {
            о.вывод << "Обновляю локальную копию индекса (" << *адрес << ")...\n";
            // With --ff-only the pull fails instead of creating a merge commit when the local and
            // remote histories have diverged.
            auto итог = процесс::выполнить(запуск_git({"-C", копия.string(), "pull", "--ff-only"}));
            if (!итог) return std::unexpected("не удалось запустить git: " + итог.error());
            if (итог->код != 0 || итог->сигнал) return std::unexpected("git pull не удался: " + как_utf8(итог->ошибки));
        }
    } else {
        о.вывод << "Скачиваю каталог пакетов (" << *адрес << ")...\n";
        // A clone left from a git address is removed whole. Otherwise its .git folder would make a
        // later switch back to git pull into this folder instead of cloning afresh.
        if (fs::exists(копия / ".git", код)) fs::remove_all(копия, код);
        fs::create_directories(копия, код);
        if (код) return std::unexpected("не удалось создать папку '" + копия.string() + "': " + код.message());
        // Counted as it arrives, then written whole: the old copy survives any failed download.
        auto запуск = сеть::запуск_curl({"-fsSL", "--max-time", "30", "--max-filesize", "2000000"}, *адрес);
        запуск.предел_вывода = ПРЕДЕЛ_КАТАЛОГА;
        auto итог = процесс::выполнить(запуск);
        if (!итог) return std::unexpected("не удалось запустить curl (установлен ли он?): " + итог.error());
        // Tested before the exit code, so that an oversized answer gets its own message and not
        // the general download failure.
        if (итог->вывод_превышен) return std::unexpected(std::string("не удалось скачать каталог: ответ больше 2000000 байт"));
        if (итог->код != 0 || итог->сигнал) return std::unexpected("не удалось скачать каталог: " + обрезать(как_utf8(итог->ошибки)));
        if (auto записано = файлы::записать_атомарно(копия / "каталог.пакеты", итог->вывод); !записано) {
            return std::unexpected("не удалось сохранить каталог: " + записано.error());
        }
    }
    auto записи = прочитать_каталог_индекса(копия);
    if (!записи) return std::unexpected(записи.error());
    о.вывод << "Готово: в индексе " << записи->size() << " пакет(ов).\n";
    return {};
}

// A file address is downloaded again on each call, whereas a git copy is fetched only when its
// catalogue file is missing; later git updates need an explicit index update.
std::expected<std::vector<Зависимость>, std::string> загрузить_каталог_с_автообновлением(Окружение& о) {
    auto настройки = реестр::папка_настроек();
    if (!настройки) return std::unexpected(настройки.error());
    auto адрес = прочитать_url_индекса();
    if (!адрес) return std::unexpected(адрес.error());
    const fs::path копия = *настройки / "индекс";
    std::error_code код;
    if (адрес_файла(*адрес)) {
        if (auto обновлено = обновить_индекс(о); !обновлено) {
            // A failed refresh is fatal only if no earlier catalogue file exists; otherwise the
            // user gets a warning and the saved copy is read.
            if (!fs::exists(копия / "каталог.пакеты", код)) return std::unexpected(обновлено.error());
            о.ошибки << "Предупреждение: " << обновлено.error() << " — использую сохранённую копию.\n";
        }
    } else if (!fs::exists(копия / "каталог.пакеты", код)) {
        if (auto обновлено = обновить_индекс(о); !обновлено) return std::unexpected(обновлено.error());
    }
    return прочитать_каталог_индекса(копия);
}

// Registry hits are printed before the catalogue is loaded, so they remain visible even if the
// second source fails.
std::expected<void, std::string> искать_пакеты(Окружение& о, const std::string& запрос) {
    bool реестр_показан = false;
    auto найдено = о.сеанс.искать(запрос);
    if (!найдено) {
        о.ошибки << "Предупреждение: реестр недоступен (" << найдено.error() << ")\n";
    } else if (!найдено->empty()) {
        реестр_показан = true;
        о.вывод << "В реестре (" << найдено->size() << "):\n";
        for (const auto& з : *найдено) {
            о.вывод << "  " << з.имя << " " << з.версия << "  (" << з.автор << ")\n    " << з.описание << "\n    лирна установить "
                    << з.имя << "\n\n";
        }
    }
    std::vector<Зависимость> каталог;
    if (auto загружено = загрузить_каталог_с_автообновлением(о)) {
        каталог = std::move(*загружено);
    } else if (реестр_показан) {
        о.ошибки << "Предупреждение: git-каталог недоступен (" << загружено.error() << ")\n";
    } else {
        return std::unexpected(загружено.error());
    }
    const std::string строчный = юникод::в_строчные_полностью(запрос);
    std::vector<const Зависимость*> совпадения;
    for (const auto& з : каталог) {
        // A match in either the name or the description is enough, and an entry without a
        // description is judged by its name alone.
        if (содержит_без_регистра(з.имя, строчный) || (з.описание && содержит_без_регистра(*з.описание, строчный))) {
            совпадения.push_back(&з);
        }
    }
    if (!совпадения.empty()) {
        о.вывод << "В git-каталоге (" << совпадения.size() << "):\n";
        for (const auto* з : совпадения) {
            о.вывод << "  " << з->имя << "\n    " << з->источник << "\n";
            if (з->описание) о.вывод << "    " << *з->описание << "\n";
            о.вывод << "\n";
        }
        о.вывод << "Установить: добавь в 'лирна.зависимости' командой 'лирна_пакеты добавить ИМЯ'.\n";
    }
    // "Nothing found" must consider both sources, since registry hits were printed earlier and are
    // not in this list.
    if (совпадения.empty() && !реестр_показан) о.вывод << "Ничего не найдено по запросу '" << запрос << "'.\n";
    return {};
}

// Lists the registry alone: its failure is returned as an error, with no fallback to the git
// catalogue.
std::expected<void, std::string> показать_каталог(Окружение& о) {
    auto все = о.сеанс.искать("");
    if (!все) return std::unexpected(все.error());
    о.вывод << "Каталог пакетов на сервере (" << все->size() << "):\n";
    for (const auto& з : *все) {
        о.вывод << "  " << з.имя << "\n    источник: реестр " << з.версия << "\n    описание: " << з.описание << " (автор " << з.автор
                << ")\n";
    }
    return {};
}

}  // namespace лирна::пакеты
