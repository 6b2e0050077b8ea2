/*
 * Resolves a package name to one dependency line and appends that line to the manifest in the
 * current directory. The registry is consulted first; the git catalogue serves only a name without
 * a version that the registry did not yield. Each successful lookup ends in the same append step,
 * which refuses duplicates by name. Errors travel back as text, while warnings and progress go to
 * the streams of the environment.
 */
#include "пакеты/добавление.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "общее/файлы.h"
#include "общее/юникод.h"
#include "пакеты/каталог.h"

namespace лирна::пакеты {

namespace fs = std::filesystem;

namespace {

using юникод::обрезать;


// Reads the whole manifest, looks for the name, then rewrites the file atomically with the line
// added, so existing lines and comments stay as they were. A name that is already present counts
// as success and leaves the file untouched, even if its source or version differs. The last flag
// only adds the hint about installing.
std::expected<void, std::string> дописать(Окружение& о, const std::string& имя, const std::string& строка, bool из_каталога) {
    std::string было;
    std::error_code код;
    // Only a file that is not there counts as empty: an unreadable one is never overwritten.
    if (fs::exists(fs::symlink_status("лирна.зависимости", код))) {
        auto прочитано = файлы::прочитать_целиком("лирна.зависимости");
        if (!прочитано) return std::unexpected("не удалось прочитать 'лирна.зависимости': " + прочитано.error());
        было = std::move(*прочитано);
    }
    std::string_view остаток = было;
    while (!остаток.empty()) {
        const auto перевод = остаток.find('\n');
        const std::string с = обрезать(остаток.substr(0, перевод));
        остаток = перевод == std::string_view::npos ? std::string_view{} : остаток.substr(перевод + 1);
        // The text before the first '=' is compared whole, so "# имя = ..." does not count as the
        // package being present.
        if (обрезать(std::string_view(с).substr(0, с.find('='))) == имя) {
            о.вывод << "'" << имя << "' уже есть в 'лирна.зависимости' — ничего не меняю.\n";
            return {};
        }
    }
    std::string стало = было;
    // Without this a last line lacking its newline would merge with the new entry.
    if (!стало.empty() && !стало.ends_with('\n')) стало += "\n";
    стало += строка + "\n";
    if (auto записано = файлы::записать_атомарно("лирна.зависимости", стало); !записано) {
        return std::unexpected("не удалось записать 'лирна.зависимости': " + записано.error());
    }
    о.вывод << "Добавлено в 'лирна.зависимости': " << строка << "\n";
    if (из_каталога) о.вывод << "Дальше — 'лирна_пакеты установить', чтобы реально его поставить.\n";
    return {};
}

}  // namespace

std::expected<void, std::string> добавить_пакет_по_имени(Окружение& о, const std::string& имя_и_версия) {
    const auto собака = имя_и_версия.find('@');
    const std::string имя = имя_и_версия.substr(0, собака);
    // "имя" leaves the version absent, while "имя@" gives a present but empty one and so takes the
    // exact-version path below.
    const std::optional<std::string> версия =
        собака == std::string::npos ? std::nullopt : std::optional(имя_и_версия.substr(собака + 1));
    const auto& список = о.сеанс.загрузить_реестр();
    if (!список) о.ошибки << "Предупреждение: реестр недоступен (" << список.error() << "), ищу в git-каталоге.\n";
    std::vector<реестр::ЗаписьРеестра> записи;
    if (список) {
        for (const auto& з : *список) {
            if (з.имя == имя) записи.push_back(з);
        }
    }
    // This branch returns in every case: a request with a version never falls through to the git
    // catalogue.
    if (версия) {
        if (записи.empty()) {
            return std::unexpected("пакета '" + имя + "' нет в реестре — версию можно указать только для пакетов из реестра");
        }
        for (const auto& з : записи) {
            if (з.версия != *версия) continue;
            // A withdrawn version can still be added when named exactly; it only draws a warning.
            // The line pins that version without ^, so no other one satisfies it.
            if (з.отозван) {
                о.вывод << "⚠️  версия " << *версия << " отозвана автором или администратором — ставьте её, только если знаете зачем.\n";
            }
            return дописать(о, имя, имя + " = реестр версия=" + *версия, false);
        }
        // Withdrawn versions are left out of the suggestions, and sorting goes by version key
        // because plain text order would put 1.10.0 before 1.9.0.
        std::vector<реестр::ЗаписьРеестра> живые;
        for (const auto& з : записи) {
            if (!з.отозван) живые.push_back(з);
        }
        std::stable_sort(живые.begin(), живые.end(), [](const auto& а, const auto& б) {
            return реестр::ключ_версии(а.версия) < реестр::ключ_версии(б.версия);
        });
        std::string есть;
        for (const auto& з : живые) есть += (есть.empty() ? "" : ", ") + з.версия;
        return std::unexpected("у пакета '" + имя + "' нет версии " + *версия + " (есть: " + есть + ")");
    }
    if (!записи.empty()) {
        auto новейшая = о.сеанс.последняя_версия(имя);
        if (!новейшая) return std::unexpected(новейшая.error());
        // Success with an empty optional is a separate case from a failed query: the package
        // exists, but no version is left to offer.
        if (!*новейшая) return std::unexpected("все версии пакета '" + имя + "' отозваны");
        // The caret lets later compatible releases in: a newest version 1.4.2 is written as
        // ^1.4.2, which accepts versions up to but not including 2.0.0.
        return дописать(о, имя, имя + " = реестр версия=^" + (*новейшая)->версия, false);
    }
    auto каталог = загрузить_каталог_с_автообновлением(о);
    if (!каталог) return std::unexpected(каталог.error());
    // These pointers refer to elements of the catalogue loaded above, which must stay alive and
    // unchanged until the line is built.
    std::vector<const Зависимость*> найдено;
    for (const auto& з : *каталог) {
        if (з.имя == имя) найдено.push_back(&з);
    }
    if (найдено.empty()) {
        return std::unexpected("пакет '" + имя + "' не найден в индексе — проверь имя ('лирна_пакеты искать " + имя +
                               "') или обнови индекс ('лирна_пакеты индекс-обновить')");
    }
    if (найдено.size() > 1) {
        return std::unexpected("в индексе " + std::to_string(найдено.size()) + " записей с именем '" + имя +
                               "' — сообщите об этом ведущему индекса, это ошибка каталога, не должно происходить");
    }
    const Зависимость& з = *найдено.front();
    std::string строка = имя + " = git " + з.источник;
    if (з.ветка) строка += " ветка=" + *з.ветка;
    if (з.версия) строка += " версия=" + *з.версия;
    // The quotes are put back because the manifest parser strips them, and it needs them to keep a
    // description with spaces in one piece.
    if (з.описание) строка += " описание=\"" + *з.описание + "\"";
    return дописать(о, имя, строка, true);
}

}  // namespace лирна::пакеты
