/*
 * Installs one registry package in a fixed order: look up a recorded checksum among the lock
 * entries, make an empty пакеты/ИМЯ, let the registry session fill it, check that it brought code,
 * parse its own dependency file, write its metadata. The name is checked before the folder is
 * made, because making it deletes whatever stood there. The parsed dependencies go back to the
 * caller, so nothing here installs them.
 */
#include "пакеты/установка_из_реестра.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "общее/файлы.h"

namespace лирна::пакеты {

namespace fs = std::filesystem;

std::string недопустимое_имя_пакета(const std::string& имя) {
    return "недопустимое имя пакета '" + имя + "' — оно должно быть именем одной папки внутри 'пакеты/'";
}

// Does not check the name itself: it must have passed имя_папки_пакета, since ".." would aim
// remove_all outside "пакеты/".
std::expected<fs::path, std::string> новая_папка_пакета(const std::string& имя) {
    const fs::path папка = fs::path("пакеты") / имя;
    std::error_code код;
    // symlink_status looks at a link itself, so a dangling one is found too; remove_all then
    // deletes the link and not its target.
    if (fs::exists(fs::symlink_status(папка, код))) {
        fs::remove_all(папка, код);
        if (код) return std::unexpected("не удалось очистить старую версию пакета '" + имя + "': " + код.message());
    }
    fs::create_directories(папка, код);
    if (код) return std::unexpected("не удалось создать папку пакета '" + имя + "': " + код.message());
    return папка;
}

std::expected<std::vector<Зависимость>, std::string> установить_из_реестра(
    реестр::Сеанс& сеанс, const Зависимость& з, const std::optional<std::string>& требующий,
    const std::vector<Зависимость>& блокировка, std::ostream& вывод) {
    if (!з.версия) return std::unexpected("у пакета '" + з.имя + "' не определена версия");
    std::optional<std::string> ожидаемая;
    // Name, source and version must all agree: a sum locked for 1.0.0 says nothing about 1.1.0.
    // Without a match ожидаемая stays empty.
    for (const auto& б : блокировка) {
        if (б.имя == з.имя && б.источник == "реестр" && б.версия == з.версия && б.sha256) {
            ожидаемая = б.sha256;
            break;
        }
    }
    if (!имя_папки_пакета(з.имя)) return std::unexpected(недопустимое_имя_пакета(з.имя));
    auto новая = новая_папка_пакета(з.имя);
    if (!новая) return std::unexpected(новая.error());
    const fs::path папка = *новая;
    std::error_code код;
    auto убрать = [&] {
        std::error_code к;
        fs::remove_all(папка, к);
    };
    auto сумма = сеанс.установить_из_реестра(з.имя, *з.версия, ожидаемая, папка);
    if (!сумма) {
        убрать();
        return std::unexpected(сумма.error());
    }
    // Just the top level counts: a package whose ".код" files all lie in subfolders is refused and
    // its folder removed.
    std::size_t файлов_кода = 0;
    for (fs::directory_iterator и(папка, код), конец; !код && и != конец; и.increment(код)) {
        if (и->path().extension() == ".код") {
            вывод << "  -> пакеты/" << з.имя << "/" << и->path().filename().string() << "\n";
            ++файлов_кода;
        }
    }
    if (код || файлов_кода == 0) {
        убрать();
        return std::unexpected("в пакете '" + з.имя + "' не найдено ни одного .код файла");
    }
    // Stays empty when the package has no dependency file, which is not an error.
    std::vector<Зависимость> свои;
    const fs::path файл_зависимостей = папка / "лирна.зависимости";
    if (fs::exists(файл_зависимостей, код)) {
        auto текст = файлы::прочитать_обычный_файл(файл_зависимостей, 1 << 20);
        if (!текст) {
            return std::unexpected("не удалось прочитать 'лирна.зависимости' внутри пакета '" + з.имя + "': " + текст.error());
        }
        auto разобрано = разобрать_манифест(*текст);
        if (!разобрано) {
            return std::unexpected("у пакета '" + з.имя + "' некорректный собственный 'лирна.зависимости': " + разобрано.error());
        }
        свои = std::move(*разобрано);
    }
    std::vector<ЗаписьМетаданных> метаданные = {{"имя", з.имя}, {"источник", "реестр"}, {"версия", *з.версия}, {"сумма", *сумма}};
    if (требующий) метаданные.push_back({"транзитивная_через", *требующий});
    if (!свои.empty()) метаданные.push_back({"собственных_зависимостей", std::to_string(свои.size())});
    if (auto записано = файлы::записать_атомарно(папка / ".метаданные", текст_метаданных(метаданные)); !записано) {
        return std::unexpected("не удалось записать метаданные для '" + з.имя + "': " + записано.error());
    }
    return свои;
}

}  // namespace лирна::пакеты
