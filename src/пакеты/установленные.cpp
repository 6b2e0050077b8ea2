/*
 * Lists what "пакеты/" holds and removes one package from it, working from the disk alone, without
 * the lock file. Two layouts are handled: a folder пакеты/ИМЯ with ".метаданные" inside it, and a
 * single file пакеты/ИМЯ.код whose metadata lies in the shared folder пакеты/.метаданные. Both
 * commands cut metadata into lines with the same helper and match keys together with their "=".
 * The "требуется_пакетами" line is shown by the list and decides whether a removal needs to be
 * forced.
 */
#include "пакеты/установленные.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "общее/файлы.h"
#include "пакеты/манифест.h"
#include "пакеты/установка_из_реестра.h"

namespace лирна::пакеты {

namespace fs = std::filesystem;

namespace {


// Cuts off one line per turn and drops a trailing "\r", so "а\r\nб\n" gives "а" and "б". A final
// newline adds no empty line, but a blank line in the middle is kept.
std::vector<std::string> строки(std::string_view текст) {
    std::vector<std::string> итог;
    while (!текст.empty()) {
        const auto перевод = текст.find('\n');
        std::string_view строка = текст.substr(0, перевод);
        текст = перевод == std::string_view::npos ? std::string_view{} : текст.substr(перевод + 1);
        if (строка.ends_with('\r')) строка.remove_suffix(1);
        итог.emplace_back(строка);
    }
    return итог;
}

}  // namespace

std::expected<void, std::string> показать_список(std::ostream& вывод) {
    std::error_code код;
    if (!fs::exists("пакеты", код)) {
        вывод << "Папка 'пакеты/' не найдена — ничего не установлено.\n";
        return {};
    }
    std::vector<std::string> пакеты, файлы;
    fs::directory_iterator и("пакеты", код);
    if (код) return std::unexpected("не удалось прочитать 'пакеты/': " + код.message());
    for (; и != fs::directory_iterator(); и.increment(код)) {
        if (код) return std::unexpected("ошибка чтения записи каталога: " + код.message());
        const std::string имя = и->path().filename().string();
        std::error_code к;
        // The shared ".метаданные" folder belongs to single-file packages and is not a package.
        // is_directory follows links, so a link to a folder is listed as a package.
        if (fs::is_directory(и->path(), к) && имя != ".метаданные") {
            пакеты.push_back(имя);
        } else if (и->path().extension() == ".код") {
            файлы.push_back(имя);
        }
    }
    // A failed increment turns the iterator into the end one and the loop simply stops; this check
    // tells a broken listing from a complete one.
    if (код) return std::unexpected("ошибка чтения записи каталога: " + код.message());
    // Directory order is unspecified, so sorting makes the output repeatable.
    std::sort(пакеты.begin(), пакеты.end());
    std::sort(файлы.begin(), файлы.end());
    if (!пакеты.empty()) {
        вывод << "Установленные пакеты (" << пакеты.size() << "):\n";
        // Each key carries its "=", so a longer key that merely starts with the same word does not
        // match. The table picks the captions only: lines are printed in the order of the metadata
        // file, and those with other keys, such as "имя" or "сумма", are passed over.
        static constexpr std::pair<std::string_view, std::string_view> КЛЮЧИ[] = {
            {"описание=", "описание"},
            {"источник=", "источник"},
            {"версия=", "версия"},
            {"транзитивная_через=", "поставлен как зависимость пакета"},
            {"собственных_зависимостей=", "у самого пакета собственных зависимостей"},
            {"требуется_пакетами=", "требуется установленным пакетам"},
        };
        for (const auto& имя : пакеты) {
            const fs::path папка = fs::path("пакеты") / имя;
            std::error_code к;
            const fs::path полный = fs::canonical(папка, к);
            // canonical fails, for example, when the folder has vanished since the listing; the
            // relative path is shown then.
            вывод << "  " << имя << "\n    расположение: " << (к ? папка.string() : полный.string()) << "\n";
            if (auto метаданные = файлы::прочитать_целиком(папка / ".метаданные")) {
                for (const auto& строка : строки(*метаданные)) {
                    for (const auto& [ключ, подпись] : КЛЮЧИ) {
                        if (!строка.starts_with(ключ)) continue;
                        std::string значение = строка.substr(ключ.size());
                        if (ключ == "требуется_пакетами=") {
                            // Only the display changes: "а,б" is printed as "а, б", while the file
                            // keeps bare commas, which удалить_пакет splits on.
                            std::string с_пробелами;
                            for (char с : значение) с_пробелами += с == ',' ? std::string(", ") : std::string(1, с);
                            значение = с_пробелами;
                        }
                        вывод << "    " << подпись << ": " << значение << "\n";
                    }
                }
            }
            std::vector<std::string> основы;
            for (fs::directory_iterator ф(папка, к); !к && ф != fs::directory_iterator(); ф.increment(к)) {
                if (ф->path().extension() == ".код") основы.push_back(ф->path().stem().string());
            }
            std::sort(основы.begin(), основы.end());
            for (const auto& основа : основы) {
                // The file named like its package is imported by the package name alone: in
                // "геометрия", "геометрия.код" gives "подключить геометрия;" and "фигуры.код"
                // gives "подключить геометрия.фигуры;".
                вывод << "    подключить " << имя << (основа == имя ? std::string() : "." + основа) << ";\n";
            }
            вывод << "\n";
        }
    }
    if (!файлы.empty()) {
        вывод << "⚠️ Файлы напрямую в 'пакеты/' (не в подпапке, " << файлы.size() << "):\n"
              << "   Такие файлы либо положены вручную (не через 'установить'), либо остались от\n"
              << "   старой, дособачной установки без изоляции пространства имён — переустанови\n"
              << "   зависимость ('лирна_пакеты установить'), чтобы получить изолированную папку.\n";
        for (const auto& ф : файлы) вывод << "  " << ф << "\n";
        вывод << "\n";
    }
    if (пакеты.empty() && файлы.empty()) вывод << "В 'пакеты/' ничего не установлено.\n";
    return {};
}

// Tries the folder layout first and looks for the single file only when there is no such folder,
// so one call removes one of the two. The requirers are checked for a folder only, before anything
// is deleted: a refusal leaves the disk as it was.
std::expected<void, std::string> удалить_пакет(const std::string& имя, bool принудительно, std::ostream& вывод) {
    // The name goes into paths: "..", "." or "" would remove the project or the whole folder.
    if (!имя_папки_пакета(имя)) return std::unexpected(недопустимое_имя_пакета(имя));
    const fs::path папка = fs::path("пакеты") / имя;
    std::error_code код;
    if (fs::is_directory(папка, код)) {
        std::vector<std::string> требующие;
        if (auto метаданные = файлы::прочитать_целиком(папка / ".метаданные")) {
            for (const auto& строка : строки(*метаданные)) {
                if (!строка.starts_with("требуется_пакетами=")) continue;
                std::string_view значение = std::string_view(строка).substr(std::string_view("требуется_пакетами=").size());
                // Splits at commas: "а,,б" gives "а", an empty piece and "б". The last piece has
                // no comma after it, so the npos test comes after the piece is handled, not
                // before.
                while (true) {
                    const auto запятая = значение.find(',');
                    const std::string кусок(значение.substr(0, запятая));
                    std::error_code к;
                    // A recorded requirer counts only while its folder exists, so removing the
                    // requirer first frees this package without rewriting its metadata. The name
                    // check keeps out a piece such as "..", which is a folder as well and would
                    // otherwise count as a requirer.
                    if (!кусок.empty() && имя_папки_пакета(кусок) && fs::is_directory(fs::path("пакеты") / кусок, к)) {
                        требующие.push_back(кусок);
                    }
                    if (запятая == std::string_view::npos) break;
                    значение.remove_prefix(запятая + 1);
                }
            }
        }
        if (!требующие.empty()) {
            std::string список;
            for (const auto& т : требующие) список += (список.empty() ? "" : ", ") + т;
            if (!принудительно) {
                return std::unexpected(
                    "пакет '" + имя + "' требуется другим установленным пакетам: " + список +
                    " — удаление может их сломать (они не найдут его файлы при следующей компиляции). Если это осознанный "
                    "выбор — сам поправишь или переустановишь их зависимости — повтори команду с флагом --принудительно. "
                    "(Список основан на данных последнего 'установить', а не на живом графе зависимостей — если "
                    "зависимости с тех пор менялись вручную, он может быть неточным.)");
            }
            вывод << "⚠️  '" << имя << "' всё ещё требуется пакетам: " << список << " — удаляю принудительно (--force).\n";
        }
        // If the package folder is itself a link, only the link goes; the folder it points to
        // stays.
        fs::remove_all(папка, код);
        if (код) return std::unexpected("не удалось удалить '" + папка.string() + "': " + код.message());
        вывод << "Удалено: " << папка.string() << "\n";
        return {};
    }
    const fs::path файл = fs::path("пакеты") / (имя + ".код");
    // Asks about the entry itself, so a link whose target is gone can still be removed.
    if (!fs::exists(fs::symlink_status(файл, код))) return std::unexpected("пакет '" + имя + "' не найден в 'пакеты/'");
    // remove returns false without an error code when the file was already gone, so both results
    // are tested.
    if (!fs::remove(файл, код) || код) return std::unexpected("не удалось удалить '" + файл.string() + "': " + код.message());
    вывод << "Удалено: " << файл.string() << "\n";
    const fs::path метаданные = fs::path("пакеты") / ".метаданные" / (имя + ".метаданные");
    // A single-file package may have no metadata file; that is not an error.
    if (fs::exists(fs::symlink_status(метаданные, код))) {
        if (!fs::remove(метаданные, код) || код) {
            return std::unexpected("не удалось удалить метаданные '" + метаданные.string() + "': " + код.message());
        }
        вывод << "Удалены метаданные: " << метаданные.string() << "\n";
    }
    return {};
}

}  // namespace лирна::пакеты
