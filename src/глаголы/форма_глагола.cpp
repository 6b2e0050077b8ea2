// The verb-form rule: strip a known ending, undo the stem's consonant alternation, glue the
// infinitive endings on. Endings are matched as byte suffixes (a suffix that begins with a letter
// of valid UTF-8 begins on a character boundary); lengths are counted in characters.
#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "глаголы/глаголы.h"
#include "общее/юникод.h"

namespace лирна::глаголы {

namespace {

using namespace std::string_view_literals;

// The five tables drive неопределённые_формы, which scans them in the order я, а, у, past tense,
// the rest. No scan stops at a hit, so a word may match in several tables: «удаляет» fits both
// "яет" here and "ет" in прочие_окончания. The order of tables and endings therefore never hides a
// candidate, but it does set the order of the result, which matters to a caller that takes the
// first one that suits.
constexpr std::array я_окончания = {"яйте"sv, "яете"sv, "яют"sv, "яем"sv, "яет"sv, "яла"sv,
                                    "яли"sv,  "яло"sv,  "яй"sv,  "яю"sv,  "ял"sv};
constexpr std::array а_окончания = {"айте"sv, "аете"sv, "ают"sv, "аем"sv, "ает"sv, "ала"sv,
                                    "али"sv,  "ало"sv,  "ай"sv,  "аю"sv,  "ал"sv};
constexpr std::array у_окончания = {"уйте"sv, "уете"sv, "уют"sv, "уем"sv, "ует"sv, "уй"sv, "ую"sv};
constexpr std::array окончания_прошедшего = {"ла"sv, "ли"sv, "ло"sv, "л"sv};
constexpr std::array прочие_окончания = {"ьте"sv, "ите"sv, "ете"sv, "ёте"sv, "ишь"sv, "ешь"sv,
                                         "ит"sv,  "ет"sv,  "ёт"sv,  "ут"sv,  "ят"sv,  "им"sv,
                                         "ем"sv,  "ём"sv,  "ь"sv,   "и"sv,   "ю"sv,   "у"sv};
// Counts 11 + 11 + 18 endings. The у_окончания and окончания_прошедшего tables are outside the
// sum, so a new ending there passes unnoticed, while one in these three needs the number changed
// too.
static_assert(я_окончания.size() + а_окончания.size() + прочие_окончания.size() == 40);

// Lower case only, like the endings: a word in capitals matches nothing in this file.
constexpr std::u32string_view гласные = U"аеёиоуыэюя";
constexpr std::u32string_view губные = U"бвпмф";

// Byte offset where the last character starts (0 for an empty text).
std::size_t начало_последнего(std::string_view текст) {
    // Steps back over UTF-8 continuation bytes, which have the form 10xxxxxx, until a lead byte.
    // «пиш» takes 6 bytes: byte 5 is a continuation, byte 4 is a lead, so the answer is 4.
    std::size_t i = текст.size();
    while (i > 0) {
        --i;
        if ((static_cast<unsigned char>(текст[i]) & 0xC0) != 0x80) break;
    }
    return i;
}

// The zero returned for an empty text is in neither гласные nor губные, so the searches that use
// it simply fail.
char32_t последний_символ(std::string_view текст) {
    const std::u32string символы = юникод::декодировать(текст.substr(начало_последнего(текст)));
    return символы.empty() ? U'\0' : символы.front();
}

// The stem left by the ending, when at least two characters stay in front of it.
std::optional<std::string_view> основа_без(std::string_view слово, std::string_view окончание) {
    if (!слово.ends_with(окончание)) return std::nullopt;
    // Counted in characters, since a Cyrillic letter takes two bytes. «пил» without "л" leaves
    // «пи» and passes (3 > 2); «ел» would leave one letter and is refused (2 <= 2). The result is
    // a view into слово and lives no longer than its text.
    if (юникод::длина(слово) <= юникод::длина(окончание) + 1) return std::nullopt;
    return слово.substr(0, слово.size() - окончание.size());
}

std::string сложить(std::string_view а, std::string_view б) {
    std::string итог;
    итог.reserve(а.size() + б.size());
    итог.append(а);
    итог.append(б);
    return итог;
}

// Goes variant by variant, then ending by ending: the stem «пиш» with "ать" and "ить" gives
// «пишать», «пишить», «писать», «писить».
void добавить_варианты(std::vector<std::string>& список, std::string_view основа,
                       std::initializer_list<std::string_view> концы) {
    for (const std::string& вариант : основы(основа))
        for (std::string_view конец : концы) добавить_уникально(список, сложить(вариант, конец));
}

}  // namespace

void добавить_уникально(std::vector<std::string>& список, std::string_view текст) {
    if (текст.empty()) return;
    for (const std::string& было : список)
        if (было == текст) return;
    список.emplace_back(текст);
}

// The unchanged stem comes first, so forms without an alternation are offered before the altered
// ones. «ж» and «ч» each have two possible sources, hence three entries: «вож», «воз», «вог». An
// «л» is dropped only after a labial, so «купл» also gives «куп» but «удал» stays alone.
std::vector<std::string> основы(std::string_view основа) {
    std::vector<std::string> итог{std::string(основа)};
    if (основа.empty()) return итог;
    const std::size_t начало = начало_последнего(основа);
    const std::string_view без_последнего = основа.substr(0, начало);
    const std::string_view последний = основа.substr(начало);
    if (последний == "ж") {
        итог.push_back(сложить(без_последнего, "з"));
        итог.push_back(сложить(без_последнего, "г"));
    } else if (последний == "ч") {
        итог.push_back(сложить(без_последнего, "т"));
        итог.push_back(сложить(без_последнего, "к"));
    } else if (последний == "ш") {
        итог.push_back(сложить(без_последнего, "с"));
    } else if (последний == "щ") {
        итог.push_back(сложить(без_последнего, "ст"));
    } else if (последний == "л" && !без_последнего.empty() &&
               губные.find(последний_символ(без_последнего)) != std::u32string_view::npos) {
        итог.emplace_back(без_последнего);
    }
    return итог;
}

// Collects the candidates of all five tables into one list. For «удали» the ending "али" gives
// «удать», «удить», «удять», the past ending "ли" repeats «удать», and the bare "и" then gives
// «удалить» as the fourth entry.
std::vector<std::string> неопределённые_формы(std::string_view слово) {
    std::vector<std::string> итог;
    for (std::string_view окончание : я_окончания) {
        const auto основа = основа_без(слово, окончание);
        if (!основа) continue;
        // «добавляй» leaves «добавл», whose variant «добав» yields «добавить»; the plain stem with
        // "ять" then yields «добавлять».
        добавить_варианты(итог, *основа, {"ить"});
        добавить_уникально(итог, сложить(*основа, "ять"));
    }
    for (std::string_view окончание : а_окончания) {
        const auto основа = основа_без(слово, окончание);
        if (!основа) continue;
        // «рассказывает» is «рассказать» as often as «рассказывать»: try the stem without the suffix.
        for (std::string_view суффикс : {"ыв"sv, "ив"sv})
            if (основа->ends_with(суффикс))
                добавить_варианты(итог, основа->substr(0, основа->size() - суффикс.size()), {"ать", "ить"});
        // Comes after the shortened stem, so «рассказывает» offers «рассказать» first and
        // «рассказывать» third.
        добавить_варианты(итог, *основа, {"ать", "ить"});
        добавить_уникально(итог, сложить(*основа, "ять"));
    }
    for (std::string_view окончание : у_окончания) {
        const auto основа = основа_без(слово, окончание);
        if (!основа) continue;
        // «рисуй» leaves «рис» and so reaches «рисовать».
        for (std::string_view конец : {"овать"sv, "евать"sv, "уть"sv})
            добавить_уникально(итог, сложить(*основа, конец));
    }
    for (std::string_view окончание : окончания_прошедшего) {
        const auto основа = основа_без(слово, окончание);
        // The past ending replaces "ть" only after a vowel: «читал» gives «читать», while «везла»
        // leaves «вез» and is skipped.
        if (!основа || гласные.find(последний_символ(*основа)) == std::u32string_view::npos) continue;
        добавить_уникально(итог, сложить(*основа, "ть"));
    }
    for (std::string_view окончание : прочие_окончания) {
        const auto основа = основа_без(слово, окончание);
        if (!основа) continue;
        for (const std::string& вариант : основы(*основа)) {
            for (std::string_view конец : {"ить"sv, "ать"sv, "еть"sv, "уть"sv, "ыть"sv})
                добавить_уникально(итог, сложить(вариант, конец));
            // «переводит» -> «перевести»: the «вод/вести» alternation.
            const std::string_view в = вариант;
            if (в.ends_with("од")) добавить_уникально(итог, сложить(в.substr(0, в.size() - "од"sv.size()), "ести"));
        }
    }
    std::erase(итог, слово);
    return итог;
}

// The word itself must be tested first, because the candidate list excludes it. The list is built
// anew on each call, so to test one word against many infinitives it is cheaper to call
// неопределённые_формы once. A true answer means possible, not certain: «удали» also counts as a
// form of «удать».
bool форма_глагола(std::string_view слово, std::string_view инфинитив) {
    if (слово == инфинитив) return true;
    for (const std::string& кандидат : неопределённые_формы(слово))
        if (кандидат == инфинитив) return true;
    return false;
}

}  // namespace лирна::глаголы
