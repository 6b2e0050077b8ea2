/*
 * Finds the registry's address, downloads its list of packages and answers questions about it. The
 * text goes from curl through the line parser into records, which the session keeps; the
 * newest-version lookup and the search both read that stored list and order versions by a numeric
 * key. The first of these calls triggers the download, and later ones reuse its result, whether a
 * list or an error.
 */
#include "реестр_клиент/реестр.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <cstdlib>

#include "общее/процесс.h"
#include "общее/сеть.h"
#include "общее/юникод.h"

namespace лирна::реестр {

namespace {

// Already percent-encoded and without a trailing slash, because callers append "/" and a further
// segment as they are.
constexpr std::string_view ПУБЛИЧНЫЙ_РЕЕСТР = "https://lirna.example.org/%D0%BF%D0%B0%D0%BA%D0%B5%D1%82%D1%8B";
// The same number stands in curl's --max-filesize argument and in the error text of скачать_текст;
// change all three together.
constexpr std::size_t ПРЕДЕЛ_СПИСКА = 5000000;

bool пробел(char с) { return с == ' ' || с == '\t' || с == '\n' || с == '\r' || с == '\v' || с == '\f'; }

// The result is a view into the argument, so a caller that passes a temporary must copy it within
// the same expression, as скачать_текст does.
std::string_view обрезать(std::string_view т) {
    while (!т.empty() && пробел(т.front())) т.remove_prefix(1);
    while (!т.empty() && пробел(т.back())) т.remove_suffix(1);
    return т;
}

using юникод::как_utf8;

}  // namespace

// A value that is blank, made of slashes alone or not valid UTF-8 falls back to the public
// registry without a message.
std::string адрес_реестра() {
    if (const char* значение = std::getenv("LIRNA_REGISTRY"); значение && юникод::правильный_utf8(значение)) {
        std::string_view адрес = обрезать(значение);
        while (адрес.ends_with('/')) адрес.remove_suffix(1);
        if (!адрес.empty()) return std::string(адрес);
    }
    return std::string(ПУБЛИЧНЫЙ_РЕЕСТР);
}

// Works on bytes, so п, which is D0 BF in UTF-8, becomes %D0%BF. A slash becomes %2F, so one
// segment cannot turn into two. The loop variable is unsigned because a negative char would index
// outside the digit table.
std::string закодировать(std::string_view сегмент) {
    static constexpr char ЦИФРЫ[] = "0123456789ABCDEF";
    std::string итог;
    for (unsigned char с : сегмент) {
        if ((с >= 'a' && с <= 'z') || (с >= 'A' && с <= 'Z') || (с >= '0' && с <= '9') || с == '-' || с == '.' || с == '_' ||
            с == '~') {
            итог += static_cast<char>(с);
        } else {
            итог += '%';
            итог += ЦИФРЫ[с >> 4];
            итог += ЦИФРЫ[с & 15];
        }
    }
    return итог;
}

std::expected<std::string, std::string> скачать_текст(const std::string& адрес) {
    auto запуск = сеть::запуск_curl({"-fsSL", "--max-time", "30", "--max-filesize", "5000000"}, адрес);
    // curl does not enforce its size limit on an answer without a length: what arrives is counted.
    запуск.предел_вывода = ПРЕДЕЛ_СПИСКА;
    auto итог = процесс::выполнить(запуск);
    if (!итог) return std::unexpected("не удалось запустить curl (установлен ли он?): " + итог.error());
    // Tested before the exit code, so that an oversized answer is reported as such and not as a
    // general curl failure.
    if (итог->вывод_превышен) return std::unexpected("не удалось загрузить " + адрес + ": ответ больше 5000000 байт");
    if (итог->код != 0 || итог->сигнал) {
        return std::unexpected("не удалось загрузить " + адрес + ": " + std::string(обрезать(как_utf8(итог->ошибки))));
    }
    return как_utf8(итог->вывод);
}

// Blank lines, lines starting with # and lines with fewer than 8 fields are skipped without an
// error. Counting from 0, fields 3 and 4 are not kept and those past 7 are ignored. A version is
// revoked when field 7 is exactly 1.
std::vector<ЗаписьРеестра> разобрать_реестр(std::string_view текст) {
    std::vector<ЗаписьРеестра> итог;
    while (!текст.empty()) {
        const auto перевод = текст.find('\n');
        std::string_view строка = текст.substr(0, перевод);
        текст = перевод == std::string_view::npos ? std::string_view{} : текст.substr(перевод + 1);
        строка = обрезать(строка);
        if (строка.empty() || строка.starts_with('#')) continue;
        std::vector<std::string_view> поля;
        while (true) {
            const auto черта = строка.find('|');
            поля.push_back(обрезать(строка.substr(0, черта)));
            if (черта == std::string_view::npos) break;
            строка.remove_prefix(черта + 1);
        }
        if (поля.size() < 8) continue;
        итог.push_back({std::string(поля[0]), std::string(поля[1]), std::string(поля[2]), std::string(поля[5]),
                        std::string(поля[6]), поля[7] == "1"});
    }
    return итог;
}

// Arrays compare element by element, so 1.10.0 gives (1, 10, 0) and sorts above 1.9.0, which plain
// text order would get wrong. Parts after the third are ignored.
std::array<std::uint64_t, 3> ключ_версии(std::string_view версия) {
    std::array<std::uint64_t, 3> ключ{0, 0, 0};
    for (std::size_t i = 0; i < 3 && !версия.empty(); ++i) {
        const auto точка = версия.find('.');
        std::string_view часть = версия.substr(0, точка);
        версия = точка == std::string_view::npos ? std::string_view{} : версия.substr(точка + 1);
        if (часть.starts_with('+')) часть.remove_prefix(1);
        std::uint64_t значение = 0;
        bool число = !часть.empty();
        for (char с : часть) {
            // Tests for overflow before multiplying: 1844674407370955161 may still take a 5, which
            // gives UINT64_MAX, but a 6 is refused and the whole part counts 0.
            if (с < '0' || с > '9' || значение > (UINT64_MAX - static_cast<std::uint64_t>(с - '0')) / 10) {
                число = false;
                break;
            }
            значение = значение * 10 + static_cast<std::uint64_t>(с - '0');
        }
        ключ[i] = число ? значение : 0;
    }
    return ключ;
}

// The reference points into the session, so it must not outlive it. Pointers to records stay valid
// between calls because a filled list is not replaced.
const std::expected<std::vector<ЗаписьРеестра>, std::string>& Сеанс::загрузить_реестр() {
    if (!список_) {
        auto текст = скачать_текст(адрес_реестра() + "/" + закодировать("реестр.txt"));
        if (текст) {
            список_ = разобрать_реестр(*текст);
        } else {
            список_ = std::unexpected(текст.error());
        }
    }
    return *список_;
}

std::expected<std::optional<ЗаписьРеестра>, std::string> Сеанс::последняя_версия(const std::string& имя) {
    const auto& список = загрузить_реестр();
    if (!список) return std::unexpected(список.error());
    std::vector<const ЗаписьРеестра*> версии;
    for (const auto& з : *список) {
        if (з.имя == имя && !з.отозван) версии.push_back(&з);
    }
    if (версии.empty()) return std::optional<ЗаписьРеестра>{};
    // Versions such as 1.2 and 1.2.0 share a key; the stable sort keeps them in list order, so the
    // later line is at the back and wins.
    std::stable_sort(версии.begin(), версии.end(),
                     [](const ЗаписьРеестра* а, const ЗаписьРеестра* б) { return ключ_версии(а->версия) < ключ_версии(б->версия); });
    return std::optional<ЗаписьРеестра>(*версии.back());
}

// An empty query matches every name. A revoked line can still bring its package in through its
// description, but the record returned is the newest live one.
std::expected<std::vector<ЗаписьРеестра>, std::string> Сеанс::искать(std::string_view запрос) {
    const std::string строчный = юникод::в_строчные_полностью(запрос);
    const auto& список = загрузить_реестр();
    if (!список) return std::unexpected(список.error());
    // One pass: the names in the order they first match, and each name's newest live version
    // (among equal keys the later line), so a list of many packages stays linear.
    std::vector<std::string> имена;
    std::unordered_set<std::string> собранные;
    std::unordered_map<std::string, const ЗаписьРеестра*> новейшие;
    for (const auto& з : *список) {
        if (!з.отозван) {
            auto& лучшая = новейшие[з.имя];
            if (!лучшая || ключ_версии(з.версия) >= ключ_версии(лучшая->версия)) лучшая = &з;
        }
        // This skip must stay below the update of the newest version, or a package would be stuck
        // at the version that first matched.
        if (собранные.contains(з.имя)) continue;
        if (юникод::в_строчные_полностью(з.имя).find(строчный) != std::string::npos ||
            юникод::в_строчные_полностью(з.описание).find(строчный) != std::string::npos) {
            собранные.insert(з.имя);
            имена.push_back(з.имя);
        }
    }
    std::vector<ЗаписьРеестра> итог;
    for (const auto& имя : имена) {
        // A package whose versions are all revoked has no entry here and drops out of the result.
        if (auto где = новейшие.find(имя); где != новейшие.end() && где->second) итог.push_back(*где->second);
    }
    return итог;
}

}  // namespace лирна::реестр
