// The release feed: downloads of small texts, the newest usable release, the version key, and the
// release notes built from the same feed.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "лирна/лирна.h"
#include "обновление/обновление.h"
#include "общее/процесс.h"
#include "общее/сеть.h"
#include "общее/юникод.h"

namespace лирна::обновление {

namespace {

using json = nlohmann::json;

// Turns the GitHub release feed into either the newest installable release or readable release
// notes. The network entry points найти_новейший and журнал pick the address, download through
// скачать_текст and pass the text to выбрать_новейший and журнал_из_ленты, which need no network
// themselves. Both of those parse here, read members through helpers that treat a wrongly typed
// value as absent, and rank versions by номер. Failures travel up as finished messages in
// std::expected, while a feed without a fitting release is a success with an empty choice or a
// short notice.
std::expected<json, std::string> разобрать_ленту(std::string_view текст) {
    json лента;
    try {
        лента = json::parse(текст);
    } catch (const json::exception& сбой) {
        // The reader's own words without its "[json.exception.…] " tag.
        std::string_view описание = сбой.what();
        if (const auto конец = описание.find("] "); описание.starts_with('[') && конец != std::string_view::npos) {
            описание.remove_prefix(конец + 2);
        }
        return std::unexpected("ответ GitHub не разобран: " + std::string(описание));
    }
    // An object such as {"message": "…"} is valid JSON but holds no releases. Rejecting it here
    // lets callers loop over the elements directly.
    if (!лента.is_array()) return std::unexpected(std::string("ответ GitHub не похож на список релизов"));
    return лента;
}

// A member of another JSON type counts as absent.
const std::string* текст_члена(const json& объект, const char* имя) {
    if (!объект.is_object()) return nullptr;
    const auto член = объект.find(имя);
    // The pointer leads into `объект` itself, so it stays valid only while that JSON value lives
    // unchanged. Callers that keep the text copy it.
    return член != объект.end() && член->is_string() ? &член->get_ref<const std::string&>() : nullptr;
}

// Only a JSON true counts: "true" as a string does not.
bool истинно(const json& объект, const char* имя) {
    if (!объект.is_object()) return false;
    const auto член = объект.find(имя);
    // The type test has to precede get<bool>(), which throws on a value of another type.
    return член != объект.end() && член->is_boolean() && член->get<bool>();
}

// The version text after the tag prefix, when the tag carries it.
std::optional<std::string> версия_тега(const json& релиз) {
    const std::string* тег = текст_члена(релиз, "tag_name");
    if (!тег || !тег->starts_with(ПРИСТАВКА_ТЕГА)) return std::nullopt;
    // What follows the prefix is not checked: a tag equal to the prefix alone gives an empty
    // version, which номер turns into zeros.
    return тег->substr(ПРИСТАВКА_ТЕГА.size());
}

// The download address of the first asset of that name; later ones of the same name are not looked at.
std::optional<std::string> адрес_ассета(const json& релиз, std::string_view имя) {
    if (!релиз.is_object()) return std::nullopt;
    const auto ассеты = релиз.find("assets");
    if (ассеты == релиз.end() || !ассеты->is_array()) return std::nullopt;
    for (const auto& ассет : *ассеты) {
        const std::string* его_имя = текст_члена(ассет, "name");
        if (!его_имя || *его_имя != имя) continue;
        const std::string* адрес = текст_члена(ассет, "browser_download_url");
        // A matching asset without a textual address ends the search, so the release counts as
        // lacking that asset.
        if (!адрес) return std::nullopt;
        return *адрес;
    }
    return std::nullopt;
}

std::string описание_релиза(const json& релиз) {
    const std::string* тело = текст_члена(релиз, "body");
    return тело ? *тело : std::string();
}

std::uint64_t число_куска(std::string_view кусок) {
    const std::string обрезанный = юникод::обрезать(кусок);
    // A view into `обрезанный`, which therefore has to stay alive until parsing is done.
    std::string_view цифры = обрезанный;
    // std::from_chars does not accept a leading plus, so one is taken off first: "+7" reads as 7,
    // while "++7" gives 0.
    if (цифры.starts_with('+')) цифры.remove_prefix(1);
    std::uint64_t число = 0;
    const auto [конец, сбой] = std::from_chars(цифры.data(), цифры.data() + цифры.size(), число);
    // The whole chunk must be a number that fits 64 bits, else it counts as 0: "16" gives 16, but
    // "16-beta" stops at the hyphen and gives 0, not 16.
    if (цифры.empty() || сбой != std::errc() || конец != цифры.data() + цифры.size()) return 0;
    return число;
}

// The first `сколько` characters, not bytes: a date in the feed is text like any other.
std::string первые_символы(std::string_view текст, std::size_t сколько) {
    // Cutting code points rather than bytes cannot split a Cyrillic letter: "абвг" cut to 2 gives
    // "аб". A shorter text comes back whole.
    const std::u32string символы = юникод::декодировать(текст);
    return юникод::закодировать(std::u32string_view(символы).substr(0, сколько));
}

}  // namespace

// Splits at the dots and fills the slots from the left. Slots without a chunk stay 0, so "0.4"
// equals "0.4.0", and chunks beyond the last slot are ignored. Comparing numbers puts "10.0" above
// "9.0", which comparing text would reverse.
Номер номер(std::string_view версия) {
    Номер итог{};
    for (std::size_t i = 0; i < итог.size(); ++i) {
        const auto точка = версия.find('.');
        итог[i] = число_куска(версия.substr(0, точка));
        // Without this stop, npos + 1 would wrap to 0, nothing would be removed, and the last
        // chunk would fill all the remaining slots.
        if (точка == std::string_view::npos) break;
        версия.remove_prefix(точка + 1);
    }
    return итог;
}

// Gives "Lirna-Compiler-Linux-x86_64.tar.gz" for this build. Assets are matched by exact name, so
// the release archives must be named the same way.
std::string имя_архива() { return "Lirna-Compiler-" + std::string(команда::ПЛАТФОРМА_ВЫПУСКА) + ".tar.gz"; }

std::string адрес_ленты(const char* из_окружения) {
    // Only an unset variable selects the default; one set to an empty string is passed on as it
    // is.
    return из_окружения ? std::string(из_окружения) : std::string(АДРЕС_ЛЕНТЫ);
}

std::expected<std::string, std::string> скачать_текст(const std::string& адрес) {
    // -f turns an HTTP error into a failing exit code, so an error page is not taken for a feed.
    // -sS hides the progress display but keeps error messages, which end up in the failure text
    // below. -L follows redirects.
    auto запуск = сеть::запуск_curl({"-fsSL", "--max-time", "30", "--max-filesize", "5000000", "-H",
                                     "Accept: application/vnd.github+json", "-H", "User-Agent: lirna"},
                                    адрес);
    // curl does not hold its size limit against an answer without a length: what arrives is counted.
    запуск.предел_вывода = ПРЕДЕЛ_ТЕКСТА;
    auto итог = процесс::выполнить(запуск);
    if (!итог) return std::unexpected("не удалось запустить curl (установлен ли он?): " + итог.error());
    // Tested before the exit code so that an oversized answer gets its own message, however curl
    // itself ended.
    if (итог->вывод_превышен) return std::unexpected("не удалось загрузить " + адрес + ": ответ больше 5000000 байт");
    if (итог->код != 0 || итог->сигнал) {
        return std::unexpected("не удалось загрузить " + адрес + ": " + юникод::обрезать(юникод::как_utf8(итог->ошибки)));
    }
    return юникод::как_utf8(итог->вывод);
}

std::expected<std::optional<Релиз>, std::string> выбрать_новейший(std::string_view текст) {
    auto лента = разобрать_ленту(текст);
    if (!лента) return std::unexpected(лента.error());
    const std::string архив = имя_архива();
    std::optional<Релиз> выбранный;
    for (const auto& элемент : *лента) {
        if (истинно(элемент, "draft") || истинно(элемент, "prerelease")) continue;
        auto версия = версия_тега(элемент);
        if (!версия) continue;
        auto адрес = адрес_ассета(элемент, архив);
        // A release without an archive for this platform is passed over even if it is the newest,
        // so an older one that has it can win.
        if (!адрес) continue;
        // Only a strictly newer release replaces the chosen one: of equals, the first in the feed stays.
        if (выбранный && номер(выбранный->версия) >= номер(*версия)) continue;
        // The order of ИМЕНА_СУММ is the order of preference. When no name matches, the address
        // stays empty and the release is still chosen.
        std::string суммы;
        for (const auto имя : ИМЕНА_СУММ) {
            if (auto найден = адрес_ассета(элемент, имя)) {
                суммы = std::move(*найден);
                break;
            }
        }
        выбранный = Релиз{std::move(*версия), std::move(*адрес), std::move(суммы), архив, описание_релиза(элемент)};
    }
    return выбранный;
}

std::expected<std::optional<Релиз>, std::string> найти_новейший() {
    auto текст = скачать_текст(адрес_ленты(std::getenv("LIRNA_RELEASES_URL")));
    if (!текст) return std::unexpected(текст.error());
    return выбрать_новейший(*текст);
}

// Reduces release notes to plain lines. For example, "## Итог", an empty line, "### Новое" and "-
// быстрее" become "Новое:" and "• быстрее": the first heading is dropped, and the empty line after
// it has nothing before it to separate.
std::string простой_текст(std::string_view markdown) {
    std::vector<std::string> строки;
    while (true) {
        const auto перевод = markdown.find('\n');
        std::string_view строка = markdown.substr(0, перевод);
        if (перевод != std::string_view::npos && строка.ends_with('\r')) строка.remove_suffix(1);
        std::string с = юникод::обрезать_справа(строка);
        // Left empty on purpose: second-level headings vanish here instead of reaching the last
        // case and being copied. "### " does not match, as its third character is not a space.
        if (с.starts_with("## ")) {
        } else if (с.starts_with("### ")) {
            строки.push_back(с.substr(4) + ":");
        } else if (с.starts_with("- ")) {
            строки.push_back("• " + с.substr(2));
        } else if (с.empty()) {
            // Runs of empty lines shrink to one, and none leads.
            if (!строки.empty() && !строки.back().empty()) строки.emplace_back();
        } else {
            строки.push_back(std::move(с));
        }
        // Checked after the line is handled, so a last line without a newline is kept. Going on
        // would wrap npos + 1 to 0 and repeat that line forever.
        if (перевод == std::string_view::npos) break;
        markdown.remove_prefix(перевод + 1);
    }
    std::string итог;
    for (std::size_t i = 0; i < строки.size(); ++i) {
        if (i > 0) итог += '\n';
        итог += строки[i];
    }
    return юникод::обрезать(итог);
}

std::expected<std::string, std::string> журнал_из_ленты(std::string_view текст, std::size_t сколько) {
    auto лента = разобрать_ленту(текст);
    if (!лента) return std::unexpected(лента.error());
    struct Запись {
        Номер ключ;
        std::string текст;
    };
    std::vector<Запись> записи;
    for (const auto& элемент : *лента) {
        // Pre-releases are listed, and no asset is needed: these are notes, not installs.
        if (истинно(элемент, "draft")) continue;
        auto версия = версия_тега(элемент);
        if (!версия) continue;
        const std::string* время = текст_члена(элемент, "published_at");
        // The feed's timestamps begin with a ten-character calendar date; the time of day is cut
        // off. Without a timestamp the heading has no brackets.
        const std::string дата = время ? первые_символы(*время, 10) : std::string();
        std::string запись = "Версия " + *версия;
        if (!дата.empty()) запись += " (" + дата + ")";
        запись += '\n';
        запись += простой_текст(описание_релиза(элемент));
        записи.push_back({номер(*версия), std::move(запись)});
    }
    // Newest first. The stable sort keeps releases with equal keys in feed order.
    std::stable_sort(записи.begin(), записи.end(), [](const Запись& а, const Запись& б) { return а.ключ > б.ключ; });
    // Cutting after the sort keeps the highest versions, not merely the first ones in the feed.
    if (записи.size() > сколько) записи.resize(сколько);
    // Reached for a feed without usable releases and also when `сколько` is 0.
    if (записи.empty()) return std::string("Релизов компилятора пока нет.");
    std::string итог;
    for (std::size_t i = 0; i < записи.size(); ++i) {
        if (i > 0) итог += "\n\n";
        итог += записи[i].текст;
    }
    return итог;
}

std::expected<std::string, std::string> журнал(std::size_t сколько) {
    auto текст = скачать_текст(адрес_ленты(std::getenv("LIRNA_RELEASES_URL")));
    if (!текст) return std::unexpected(текст.error());
    return журнал_из_ленты(*текст, сколько);
}

}  // namespace лирна::обновление
