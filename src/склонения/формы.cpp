// Case and number forms of a name, generated from its last letters by fixed ending lists.
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "общее/юникод.h"
#include "склонения/склонения.h"

namespace лирна::склонения {

namespace {

using Буквы = std::u32string;
using Окончания = std::initializer_list<std::u32string_view>;

// Every test on letters is made on lower cases; the forms themselves keep the name's letters.
char32_t строчная(char32_t c) { return юникод::в_строчную(c); }

bool одна_из(char32_t c, std::u32string_view набор) { return набор.find(c) != std::u32string_view::npos; }

// Latin letters count too: any alphabetic letter that is no vowel and none of й, ъ, ь.
bool согласная(char32_t c) {
    char32_t л = строчная(c);
    return юникод::буква(л) && !одна_из(л, U"аеёиоуыэюяйъь");
}

// The lists hold endings for a stem whose own last letters are already cut: «здание» loses «ие»,
// and «здан» + «ия» gives «здания». An empty entry gives the bare stem, as «сумма» gives «сумм».
constexpr Окончания на_ие = {U"ия", U"ию", U"ием", U"ии", U"ий", U"иям", U"иями", U"иях"};
constexpr Окончания на_ия = {U"ии", U"ию", U"ией", U"ий", U"иям", U"иями", U"иях"};
// The stem keeps its «м»: «время» -> «врем» + «ени» = «времени».
constexpr Окончания на_мя = {U"ени", U"енем", U"ена", U"ён", U"ен", U"енам", U"енами", U"енах"};
constexpr Окончания на_а_ы = {U"ы", U"е", U"у", U"ой", U"ою", U"ам", U"ами", U"ах", U""};
constexpr Окончания на_а_и = {U"и", U"е", U"у", U"ой", U"ою", U"ам", U"ами", U"ах", U""};
constexpr Окончания на_а_шипящие = {U"ей", U"ею"};
constexpr Окончания на_я = {U"и", U"е", U"ю", U"ей", U"ёй", U"ею", U"ёю", U"ям", U"ями", U"ях", U"ь"};
constexpr Окончания на_о = {U"а", U"у", U"ом", U"е", U"ам", U"ами", U"ах", U"", U"ов"};
constexpr Окончания на_е = {U"я", U"ю", U"ем", U"ём", U"е", U"и", U"ей", U"ям", U"ями", U"ях"};
constexpr Окончания на_ь = {U"я", U"ю", U"ем", U"ём", U"е", U"и", U"ью", U"ей", U"ям", U"ями", U"ях"};
constexpr Окончания на_й = {U"я", U"ю", U"ем", U"е", U"и", U"ев", U"ям", U"ями", U"ях", U"ей"};
constexpr Окончания на_согласную = {U"а",  U"у",  U"ом", U"е",   U"ы",  U"и", U"ов", U"ев",
                                    U"ем", U"ей", U"ам", U"ами", U"ах", U"я", U"ю"};

void добавить(std::unordered_set<Буквы>& множество, std::u32string_view основа, Окончания окончания) {
    for (auto окончание : окончания) {
        Буквы форма{основа};
        форма += окончание;
        множество.insert(std::move(форма));
    }
}

// «сумка» also gives «сумок», «сумек», «сумёк»: a vowel slips in between two closing consonants.
void вставить_гласную(std::unordered_set<Буквы>& множество, std::u32string_view w) {
    std::size_t m = w.size();
    // `m == 2` must be tested first, as `w[m - 3]` would then index before the start; the caller
    // rules out anything shorter. In «окно» the pair «кн» passes, and «ок» + «о» + «н» gives
    // «окон».
    if (m == 2 || !согласная(w[m - 2]) || !согласная(w[m - 3])) return;
    std::u32string_view без_двух = w.substr(0, m - 2);
    for (char32_t гласная : {U'о', U'е', U'ё'}) {
        Буквы форма{без_двух};
        форма += гласная;
        форма += w[m - 2];
        множество.insert(std::move(форма));
    }
}

// The last letter, and at times the one or two before it, picks the endings. The order of the
// branches matters, since «ие» must be caught before the plain «е». A word of one letter, or one
// ending in a letter with no rule here, such as «у», adds only itself.
void формы_варианта(std::unordered_set<Буквы>& множество, std::u32string_view w) {
    std::size_t m = w.size();
    if (m >= 2) {
        char32_t л = строчная(w[m - 1]);
        char32_t п = строчная(w[m - 2]);
        std::u32string_view без_последней = w.substr(0, m - 1);
        if (л == U'е' && п == U'и') {
            добавить(множество, w.substr(0, m - 2), на_ие);
        } else if (л == U'а') {
            // The letter before «а» decides between «и» and «ы»: «сумка» gives «сумки», but
            // «сумма» gives «суммы».
            добавить(множество, без_последней, одна_из(п, U"гкхжшчщ") ? на_а_и : на_а_ы);
            // These come on top of the list above, not in its place: «улица» gives «улицы» there
            // and «улицей» here.
            if (одна_из(п, U"цжшчщ")) добавить(множество, без_последней, на_а_шипящие);
            вставить_гласную(множество, w);
        } else if (л == U'е') {
            добавить(множество, без_последней, на_е);
        } else if (л == U'й') {
            добавить(множество, без_последней, на_й);
        } else if (л == U'о') {
            добавить(множество, без_последней, на_о);
            вставить_гласную(множество, w);
        } else if (л == U'ь') {
            добавить(множество, без_последней, на_ь);
            // «день» is cut to «ден», which drops its vowel to «дн» and then takes «я»: «дня».
            if (auto r = без_беглой(без_последней, true)) добавить(множество, *r, на_е);
        } else if (л == U'я') {
            if (п == U'и') {
                добавить(множество, w.substr(0, m - 2), на_ия);
            } else if (п == U'м' && m != 2 && одна_из(строчная(w[m - 3]), U"аеи")) {
                добавить(множество, без_последней, на_мя);
            } else {
                добавить(множество, без_последней, на_я);
            }
        } else if (согласная(л)) {
            добавить(множество, w, на_согласную);
            if (auto r = без_беглой(w, false)) добавить(множество, *r, на_согласную);
        }
    }
    // The variant itself counts as a form: for the name «окна» this lets «окно» through. The
    // caller removes the name's own base.
    множество.insert(Буквы{w});
}

}  // namespace

std::optional<std::u32string> без_беглой(std::u32string_view буквы, bool после_н) {
    std::size_t k = буквы.size();
    // A consonant must stand before the vowel, so «звонок» passes and «боек» does not; the length
    // test keeps `k - 3` from going below zero.
    if (k <= 2 || !согласная(буквы[k - 3])) return std::nullopt;
    char32_t v = строчная(буквы[k - 2]);
    char32_t e = строчная(буквы[k - 1]);
    bool беглая = после_н ? (v == U'е' && e == U'н') : ((одна_из(v, U"еоё") && e == U'к') || (v == U'е' && e == U'ц'));
    if (!беглая) return std::nullopt;
    Буквы итог{буквы.substr(0, k - 2)};
    итог += буквы[k - 1];
    return итог;
}

std::unordered_set<std::string> формы(std::string_view имя) {
    Буквы буквы = юникод::декодировать(имя);
    std::size_t черта = буквы.find(U'_');
    std::u32string_view основа = буквы;
    std::u32string_view хвост{};
    // «сумма_заказа» splits into «сумма» and «_заказа», so its forms are «суммы_заказа» and the
    // like. Both views point into `буквы`, which must not change while they are in use. A leading
    // «_» leaves the whole name as the base.
    if (черта != Буквы::npos && черта > 0) {
        основа = std::u32string_view{буквы}.substr(0, черта);
        хвост = std::u32string_view{буквы}.substr(черта);
    }

    // The base may be a plural or a form with a dropped vowel: decline its likely nominatives too.
    std::vector<Буквы> варианты{Буквы{основа}};
    std::size_t n = основа.size();
    if (n >= 3) {
        std::u32string_view s = основа.substr(0, n - 1);
        char32_t л = строчная(основа[n - 1]);
        auto вариант = [&](std::u32string_view начало, std::u32string_view конец) {
            Буквы в{начало};
            в += конец;
            варианты.push_back(std::move(в));
        };
        if (л == U'а') {
            // «окна» adds «окно» and «окн», and declining «окно» brings in «окну» and «окном».
            вариант(s, U"о");
            вариант(s, U"");
        } else if (л == U'и' || л == U'ы') {
            for (std::u32string_view конец : {U"", U"а", U"я", U"ь", U"о", U"е", U"й"}) вариант(s, конец);
            // «звонки» -> «звон» + «ок» = «звонок», which the loop above cannot reach, as its stem
            // is «звонк».
            if (n > 3 && строчная(основа[n - 2]) == U'к') {
                вариант(основа.substr(0, n - 2), U"ок");
                вариант(основа.substr(0, n - 2), U"ек");
            }
        } else if (л == U'я') {
            вариант(s, U"е");
            вариант(s, U"ь");
        }
    }

    std::unordered_set<Буквы> множество;
    for (const Буквы& w : варианты) формы_варианта(множество, w);
    // Done after all variants, since one of them may produce the name again: «поле» gets its «е»
    // back from its own list.
    множество.erase(Буквы{основа});

    std::unordered_set<std::string> итог;
    итог.reserve(множество.size());
    // A copy, because the set's elements are const and the tail is appended in place.
    for (Буквы форма : множество) {
        форма += хвост;
        итог.insert(юникод::закодировать(форма));
    }
    return итог;
}

}  // namespace лирна::склонения
