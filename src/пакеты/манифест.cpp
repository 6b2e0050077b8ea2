/*
 * Parses the line-based dependency format shared by the manifest, the lock file and the catalogue,
 * and writes the lock file back in that format. Parsing stops at the first bad line and returns
 * its number, so callers get either the full list or an error. Installed-package metadata uses a
 * simpler "key=value" format with its own writer and reader. Everything works on text in memory;
 * file access is left to the callers.
 */
#include "пакеты/манифест.h"

#include <algorithm>

#include "общее/юникод.h"

namespace лирна::пакеты {

namespace {

using юникод::обрезать;


// Words separated by runs of Unicode white space.
std::vector<std::string> слова(std::string_view текст) {
    std::vector<std::string> итог;
    std::string слово;
    // Decoding comes first because a Unicode space may take several bytes, which a byte-by-byte
    // split would miss.
    for (char32_t с : юникод::декодировать(текст)) {
        if (юникод::пробел(с)) {
            if (!слово.empty()) итог.push_back(std::move(слово));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            слово.clear();
        } else {
            юникод::дописать(слово, с);
        }
    }
    if (!слово.empty()) итог.push_back(std::move(слово));
    return итог;
}

std::string формат(std::size_t номер, std::string_view строка) {
    return "строка " + std::to_string(номер) + ": ожидался формат 'имя = git URL [ветка=ИМЯ] [описание=\"текст\"]', получено: '" +
           std::string(строка) + "'";
}

}  // namespace

bool имя_папки_пакета(std::string_view имя) {
    // A leading dot would hide the package from "список" and could take the place of пакеты/.метаданные.
    return !имя.empty() && !имя.starts_with('.') && имя.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::expected<std::vector<Зависимость>, std::string> разобрать_манифест(std::string_view текст) {
    std::vector<Зависимость> итог;
    std::size_t номер = 0;
    // The second condition lets an empty text through once; it then counts as one blank line and
    // yields an empty list, not an error.
    while (!текст.empty() || номер == 0) {
        ++номер;
        const auto перевод = текст.find('\n');
        std::string_view сырая = текст.substr(0, перевод);
        текст = перевод == std::string_view::npos ? std::string_view{} : текст.substr(перевод + 1);
        // Only the '\r' of a Windows line ending is cut here; the trimming below deals with the
        // other white space.
        if (сырая.ends_with('\r')) сырая.remove_suffix(1);
        const std::string строка = обрезать(сырая);
        if (строка.empty() || строка.starts_with('#')) {
            if (текст.empty()) break;
            continue;
        }
        // The first '=' ends the name, so later ones, as in "версия=1.2.3", stay in the value.
        const auto равно = строка.find('=');
        if (равно == std::string_view::npos) return std::unexpected(формат(номер, строка));
        Зависимость з;
        з.имя = обрезать(std::string_view(строка).substr(0, равно));
        if (!имя_папки_пакета(з.имя)) return std::unexpected(формат(номер, строка));
        const std::string значение = обрезать(std::string_view(строка).substr(равно + 1));
        std::string остаток = значение;
        constexpr std::string_view ОПИСАНИЕ = "описание=\"";
        // The description is cut out before the split into words, as it may contain spaces or text
        // like "ветка=". It ends at the next quote; there is no escape for a quote inside.
        if (const auto где = остаток.find(ОПИСАНИЕ); где != std::string::npos) {
            const auto начало = где + ОПИСАНИЕ.size();
            const auto кавычка = остаток.find('"', начало);
            if (кавычка == std::string::npos) {
                return std::unexpected("строка " + std::to_string(номер) + ": не найдена закрывающая кавычка у 'описание=\"...\"'");
            }
            з.описание = остаток.substr(начало, кавычка - начало);
            // The space keeps the neighbours apart: in 'git URL описание="а"ветка=б' the branch
            // still becomes a word of its own.
            остаток = остаток.substr(0, где) + " " + остаток.substr(кавычка + 1);
        }
        const std::vector<std::string> части = слова(остаток);
        std::size_t первое_свойство = 0;
        if (!части.empty() && части[0] == "реестр") {
            з.источник = "реестр";
            первое_свойство = 1;
        } else if (части.size() >= 2 && части[0] == "git") {
            з.источник = части[1];
            первое_свойство = 2;
        } else {
            return std::unexpected("строка " + std::to_string(номер) +
                                   ": источник должен быть 'git URL' или 'реестр', получено: '" + значение + "'");
        }
        for (std::size_t i = первое_свойство; i < части.size(); ++i) {
            const std::string_view с = части[i];
            // Each prefix is paired with the field it fills. A repeated property overwrites the
            // earlier value, and a word with no known prefix is ignored.
            for (auto [ключ, поле] : {std::pair{std::string_view("ветка="), &з.ветка},
                                      std::pair{std::string_view("версия="), &з.версия},
                                      std::pair{std::string_view("sha256="), &з.sha256}}) {
                if (с.starts_with(ключ)) *поле = std::string(с.substr(ключ.size()));
            }
        }
        if (з.источник == "реестр" && з.ветка) {
            return std::unexpected("строка " + std::to_string(номер) + ": у пакета из реестра нет веток, используйте 'версия='");
        }
        // A version takes part in range resolution while a branch names an arbitrary git ref, so
        // one entry cannot carry both. Registry entries with a branch were already refused above.
        if (з.ветка && з.версия) {
            return std::unexpected("строка " + std::to_string(номер) +
                                   ": 'ветка=' и 'версия=' взаимоисключающие — укажи только одно ('версия' — если это "
                                   "семантическая версия вида X.Y.Z, для разрешения конфликтов; 'ветка' — для "
                                   "произвольного git-рефа)");
        }
        итог.push_back(std::move(з));
        if (текст.empty()) break;
    }
    return итог;
}

// Takes the list by value so that it can sort its own copy. Ordering by name makes the output
// independent of the order of resolution, and equal names keep their relative order. The header
// lines start with '#', so the parser above skips them when the lock file is read back. Branches
// and descriptions are not written.
std::string текст_блокировки(std::vector<Зависимость> записи) {
    std::stable_sort(записи.begin(), записи.end(), [](const Зависимость& а, const Зависимость& б) { return а.имя < б.имя; });
    std::string текст =
        "# Автоматически создано и перезаписывается командой 'установить' — не редактировать руками (следующая "
        "установка перезапишет). Формат тот же, что и у 'лирна.зависимости',\n"
        "# но версии здесь ВСЕГДА уже разрешённые, конкретные теги (никогда ^/~) — так повторная установка (на любой "
        "машине) ставит ТЕ ЖЕ версии, а не тихо более новые внутри диапазона.\n"
        "# Чтобы сознательно обновиться до новейших версий, удовлетворяющих диапазонам манифеста,\n"
        "# запусти 'лирна_пакеты установить --обновить-блокировку'.\n";
    for (const auto& з : записи) {
        const std::string версия = з.версия.value_or("");
        if (з.источник == "реестр") {
            текст += з.имя + " = реестр версия=" + версия + (з.sha256 ? " sha256=" + *з.sha256 : "") + "\n";
        } else {
            текст += з.имя + " = git " + з.источник + " версия=" + версия + "\n";
        }
    }
    return текст;
}

// Nothing is escaped, so a value must not contain a newline: the reader below would end it there.
std::string текст_метаданных(const std::vector<ЗаписьМетаданных>& записи) {
    std::string текст;
    for (const auto& з : записи) текст += з.ключ + "=" + з.значение + "\n";
    return текст;
}

std::optional<std::string> значение_метаданных(std::string_view текст, std::string_view ключ) {
    while (!текст.empty()) {
        const auto перевод = текст.find('\n');
        const std::string_view строка = текст.substr(0, перевод);
        // Requiring '=' right after the key stops "имя" from matching a line such as
        // "имя_автора=...". The first matching line wins, and the value keeps any further '=' as
        // well as its spaces.
        if (строка.size() > ключ.size() && строка.starts_with(ключ) && строка[ключ.size()] == '=') {
            return std::string(строка.substr(ключ.size() + 1));
        }
        if (перевод == std::string_view::npos) break;
        текст.remove_prefix(перевод + 1);
    }
    return std::nullopt;
}

}  // namespace лирна::пакеты
