// Applying edits: every edit and every token rewrite becomes a change of a span of characters; the
// changes are sorted and spliced into the text in one pass.
#include <algorithm>
#include <cstdint>
#include <tuple>

#include "converter/converter.h"
#include "converter/внутреннее.h"
#include "общее/юникод.h"

namespace лирна::converter {

namespace {

// One change of the half-open span from `начало` to `конец`, counted in code points of the
// original text. An insertion has both ends equal; a deletion is a replacement with empty text.
struct Изменение {
    std::u32string текст;
    std::uint64_t начало = 0;
    std::uint64_t конец = 0;
    // Orders insertions that share a place and a kind, so that nested wrappers open and close in
    // the right order.
    std::int64_t ключ_порядка = 0;
    std::uint8_t вид = 2;  // 0 insertion after a token, 1 insertion before a token, 2 replacement
    std::uint64_t номер = 0;  // order of production: the last key, so the sort is stable
};

// The values are the sort order at one position. Where two tokens touch, text belonging after the
// left one must come out before text belonging before the right one, and both before a replacement
// that starts there.
constexpr std::uint8_t ПОСЛЕ = 0, ПЕРЕД = 1, ЗАМЕНА = 2;

// Line breaks are left out on purpose: the scans built on this stop at the edge of the line.
bool пробел_или_табуляция(char32_t c) { return c == U' ' || c == U'\t'; }

std::u32string в_символы(std::string_view текст) { return юникод::декодировать(текст); }

// Meant for a single run, because the changes pile up in a member. It keeps references to the
// characters, tokens and edits, so these must outlive it.
class Применение {
public:
    Применение(const std::u32string& символы, const std::vector<token::ТокенСПозицией>& токены,
               const std::vector<parser::Правка>& правки, bool сохранить_индексацию, bool переводить_вставки,
               std::uint32_t глубина)
        : с(символы),
          токены(токены),
          правки(правки),
          сохранить_индексацию(сохранить_индексацию),
          переводить_вставки(переводить_вставки),
          глубина(глубина),
          затронутые(токены.size(), false) {}

    // The order matters: edits and angle brackets first mark the tokens they decide on, and only
    // unmarked tokens get the general rewrite. Otherwise the "<" of a type list could also become
    // «меньше».
    std::u32string выполнить() {
        for (const auto& п : правки) правка_фазы_1(п);
        уголки();
        for (std::size_t i = 0; i < токены.size(); ++i) {
            if (!затронутые[i]) переписать_токен(i);
        }
        return сшить();
    }

private:
    const std::u32string& с;
    const std::vector<token::ТокенСПозицией>& токены;
    const std::vector<parser::Правка>& правки;
    const bool сохранить_индексацию;
    const bool переводить_вставки;
    const std::uint32_t глубина;
    std::vector<bool> затронутые;
    std::vector<Изменение> изменения;

    bool есть(std::uint64_t номер) const { return номер < токены.size(); }
    // Spans are clamped to the text: tokens of one parse never pass its end, but nothing here trusts that.
    std::uint64_t начало(std::uint64_t номер) const { return std::min<std::uint64_t>(токены[номер].индекс_начала, с.size()); }
    // Never less than the token's start, so the unsigned length of a span cannot wrap around.
    std::uint64_t конец(std::uint64_t номер) const {
        return std::clamp<std::uint64_t>(токены[номер].индекс_конца, начало(номер), с.size());
    }
    // False at the end of the text, so no trailing space is added there.
    bool не_пробел_в(std::uint64_t i) const { return i < с.size() && !юникод::пробел(с[i]); }

    // The start moved back over the blanks before it, unless only blanks stand between it and the
    // start of its line: indentation is never taken.
    std::uint64_t начало_с_пробелами_перед(std::uint64_t начало_токена) const {
        // For "а  {" the brace at 3 gives 1, so both blanks go with it; for a brace after four
        // blanks of indentation the result stays 4.
        std::uint64_t j = начало_токена;
        while (j > 0 && пробел_или_табуляция(с[j - 1])) --j;
        if (j == 0 || с[j - 1] == U'\n') return начало_токена;
        return j;
    }

    void добавить(std::u32string текст, std::uint64_t от, std::uint64_t до, std::int64_t ключ, std::uint8_t вид) {
        изменения.push_back({.текст = std::move(текст),
                             .начало = от,
                             .конец = до,
                             .ключ_порядка = ключ,
                             .вид = вид,
                             .номер = изменения.size()});
    }

    // Turns one edit into at most one change and ignores edits whose token does not exist. Angle
    // bracket edits fall through here, since `уголки` needs to see all of them together.
    void правка_фазы_1(const parser::Правка& правка) {
        if (const auto* з = правка.как<parser::правка::Заменить>()) {
            // An indexing edit skipped here leaves its token unmarked, so the general token
            // rewrite still looks at it.
            if (!есть(з->номер_токена) || (сохранить_индексацию && з->индексация)) return;
            затронутые[з->номер_токена] = true;
            std::uint64_t от = начало(з->номер_токена);
            const std::uint64_t до = конец(з->номер_токена);
            if (з->убрать_пробелы_перед) от = начало_с_пробелами_перед(от);
            std::u32string текст = в_символы(з->текст);
            // Keeps a word from running into the next character, without doubling a blank that is
            // already there.
            if (з->пробел_после && не_пробел_в(до)) текст += U' ';
            добавить(std::move(текст), от, до, 0, ЗАМЕНА);
        } else if (const auto* у = правка.как<parser::правка::Удалить>()) {
            if (!есть(у->номер_токена)) return;
            затронутые[у->номер_токена] = true;
            удалить(у->номер_токена, у->с_пробелами_после);
        } else if (const auto* п = правка.как<parser::правка::ВставитьПеред>()) {
            if (!есть(п->номер_токена)) return;
            const std::uint64_t место = начало(п->номер_токена);
            // The span is negated so that the wider insertion comes first: spans 5 and 2 before
            // one token give keys -5 and -2, and the outer text opens before the inner one.
            добавить(в_символы(п->текст), место, место, -static_cast<std::int64_t>(п->охват), ПЕРЕД);
        } else if (const auto* п = правка.как<parser::правка::ВставитьПосле>()) {
            if (!есть(п->номер_токена)) return;
            const std::uint64_t место = конец(п->номер_токена);
            // The mirror case: spans 2 and 5 sort as 2, 5, so the inner text closes before the
            // outer one.
            добавить(в_символы(п->текст), место, место, static_cast<std::int64_t>(п->охват), ПОСЛЕ);
        } else if (const auto* ск = правка.как<parser::правка::Склеить>()) {
            if (!есть(ск->номер_токена) || !есть(ск->номер_токена + 1)) return;
            const std::uint64_t от = конец(ск->номер_токена);
            const std::uint64_t до = std::max(от, начало(ск->номер_токена + 1));
            // A comment in the gap keeps the lines apart: the words are then left as written.
            for (std::uint64_t i = от; i < до; ++i) {
                if (!юникод::пробел(с[i])) return;
            }
            // The whole gap, line breaks included, shrinks to one space; an empty gap receives one
            // too.
            добавить(U" ", от, до, 0, ЗАМЕНА);
        }
    }

    void удалить(std::uint64_t номер, bool с_пробелами_после) {
        const std::uint64_t от = начало(номер);
        const std::uint64_t до = конец(номер);
        std::uint64_t после = до;
        while (после < с.size() && пробел_или_табуляция(с[после])) ++после;
        // Returns before the line checks, so a token alone on its line leaves its indentation and
        // line break behind.
        if (с_пробелами_после) {
            добавить({}, от, после, 0, ЗАМЕНА);
            return;
        }
        std::uint64_t начало_строки = от;
        while (начало_строки > 0 && пробел_или_табуляция(с[начало_строки - 1])) --начало_строки;
        const bool первый_в_строке = начало_строки == 0 || с[начало_строки - 1] == U'\n';
        const bool последний_в_строке = после == с.size() || с[после] == U'\n' || с[после] == U'\r';
        if (первый_в_строке && последний_в_строке) {
            // The token is the whole line: the line goes, its line break too.
            std::uint64_t конец_строки = после;
            if (конец_строки < с.size()) {
                // Takes "\r\n" as one break of two characters, and a single "\n" or "\r" as one.
                // At the end of the text there is no break to take.
                конец_строки += (с[конец_строки] == U'\r' && конец_строки + 1 < с.size() && с[конец_строки + 1] == U'\n') ? 2 : 1;
            }
            добавить({}, начало_строки, конец_строки, 0, ЗАМЕНА);
            return;
        }
        // At the start of a line the indentation stays and only the token goes. Elsewhere the
        // blanks before it go too, while those after it remain: "а ; б" becomes "а б".
        добавить({}, первый_в_строке ? от : начало_строки, до, 0, ЗАМЕНА);
    }

    void уголки() {
        std::vector<std::uint64_t> открывающие;
        for (const auto& п : правки) {
            if (const auto* у = п.как<parser::правка::УголкиВИз>()) открывающие.push_back(у->открывающая);
        }
        // Sorted for the binary search below, because edits come in recording order and not by
        // token number.
        std::sort(открывающие.begin(), открывающие.end());
        for (const auto& п : правки) {
            const auto* у = п.как<parser::правка::УголкиВИз>();
            if (!у || !есть(у->открывающая) || !есть(у->закрывающая) ||
                std::any_of(у->запятые.begin(), у->запятые.end(), [&](std::uint64_t з) { return !есть(з); })) {
                continue;
            }
            // Marked before the nesting check, so brackets and commas of a list that stays as
            // written are not rewritten as comparisons either.
            затронутые[у->открывающая] = true;
            затронутые[у->закрывающая] = true;
            for (std::uint64_t з : у->запятые) затронутые[з] = true;
            // A list nested before a comma would end up with «и» words that read as its own: the outer
            // list keeps its brackets. Nested in the last part, it is read correctly.
            std::uint64_t прежняя = у->открывающая;
            bool вложенный = false;
            for (std::uint64_t з : у->запятые) {
                // Looks for an opening bracket between the previous separator and this comma. In
                // «А<Б<В>, Г>» the openings are tokens 1 and 3 and the comma is 6: the first
                // opening after 1 is 3, below 6, so the outer list is kept. This relies on the
                // commas being in ascending order.
                auto и = std::upper_bound(открывающие.begin(), открывающие.end(), прежняя);
                if (и != открывающие.end() && *и < з) вложенный = true;
                прежняя = з;
            }
            if (вложенный) continue;

            // Swallows the blanks before the bracket, since the new word brings its own: both
            // «Список<Число>» and «Список <Число>» give «Список из Число».
            добавить(U" из ", начало_с_пробелами_перед(начало(у->открывающая)), конец(у->открывающая), 0, ЗАМЕНА);
            for (std::uint64_t з : у->запятые) {
                std::u32string текст = U" и";
                // «<А,Б>» has no blank after the comma and needs one added; in «<А, Б>» the
                // existing blank is used.
                if (не_пробел_в(конец(з))) текст += U' ';
                добавить(std::move(текст), начало_с_пробелами_перед(начало(з)), конец(з), 0, ЗАМЕНА);
            }
            const std::uint64_t до = конец(у->закрывающая);
            std::u32string текст;
            // With the bracket gone, the type name would otherwise touch the "(" that follows it.
            if (у->пробел_перед_скобкой && до < с.size() && с[до] == U'(') текст.assign(1, U' ');
            добавить(std::move(текст), начало_с_пробелами_перед(начало(у->закрывающая)), до, 0, ЗАМЕНА);
        }
    }

    // Picks the word by token kind, then checks the source character where a kind can also be
    // written as a word. A literal goes to its own method, and other kinds stay as they are.
    void переписать_токен(std::size_t номер) {
        using token::Вид;
        const auto& т = токены[номер];
        const std::uint64_t от = начало(номер);
        const std::uint64_t до = конец(номер);
        // An empty span has no character to look at, and at the end of the text the read below
        // would go out of bounds.
        if (от >= до) return;
        const char32_t первый = с[от];
        std::u32string_view слово;
        switch (т.токен.вид) {
            // A token already written as a word does not start with "<", leaves `слово` empty and
            // so stays untouched.
            case Вид::Меньше: if (первый == U'<') слово = U"меньше"; break;
            case Вид::Больше: if (первый == U'>') слово = U"больше"; break;
            // "<=" is expressed as the negated opposite: "а <= б" becomes "а не больше б", and
            // ">=" likewise becomes "не меньше".
            case Вид::МеньшеРавно: слово = U"не больше"; break;
            case Вид::БольшеРавно: слово = U"не меньше"; break;
            case Вид::И: if (первый == U'&') слово = U"и"; break;
            case Вид::Или: if (первый == U'|') слово = U"или"; break;
            case Вид::Не: if (первый == U'!') слово = U"не"; break;
            case Вид::ТекстЛит: переписать_текст(от, до); return;
            default: return;
        }
        if (слово.empty()) return;
        std::u32string текст;
        // Blanks are added only where a neighbour touches the symbol: "а<б" becomes "а меньше б",
        // while "а < б" keeps its own blanks.
        if (от > 0 && !юникод::пробел(с[от - 1])) текст += U' ';
        текст += слово;
        if (не_пробел_в(до)) текст += U' ';
        добавить(std::move(текст), от, до, 0, ЗАМЕНА);
    }

    // Digits cannot start a name, so "$5" in a literal stays ordinary text.
    static bool начало_имени(char32_t c) { return c == U'_' || юникод::буква(c); }
    static bool знак_имени(char32_t c) { return c == U'_' || юникод::буква(c) || юникод::цифра_или_число(c); }

    // The "$" notation inside a literal, rewritten into the "%" one; the literal's quotes stay.
    void переписать_текст(std::uint64_t от, std::uint64_t до) {
        // Both quotes must be there; with fewer than two characters the inner end would fall
        // before the inner start.
        if (до - от < 2) return;
        const std::uint64_t н = от + 1, к = до - 1;
        // A literal without "$" records no change at all and comes through exactly as written.
        if (std::find(с.begin() + static_cast<std::ptrdiff_t>(н), с.begin() + static_cast<std::ptrdiff_t>(к), U'$') ==
            с.begin() + static_cast<std::ptrdiff_t>(к)) {
            return;
        }
        std::u32string итог;
        итог.reserve(к - н + 8);
        std::uint64_t i = н;
        while (i < к) {
            const char32_t c = с[i];
            // A backslash and the character after it are copied as a pair, so an escaped "$" never
            // starts an insertion. The step of two may pass `к`, which simply ends the loop.
            if (c == U'\\') {
                итог += c;
                if (i + 1 < к) итог += с[i + 1];
                i += 2;
                continue;
            }
            if (c != U'$' || i + 1 >= к) {
                итог += c;
                ++i;
                continue;
            }
            const char32_t дальше = с[i + 1];
            if (дальше == U'{') {
                // Starts at 1 for the brace right after "$". In "${а{б}в}" the count goes 1, 2, 1,
                // 0, so the insertion ends at the last brace and the expression is "а{б}в".
                std::uint64_t глубина_скобок = 1, j = i + 2;
                for (; j < к; ++j) {
                    if (с[j] == U'{') ++глубина_скобок;
                    if (с[j] == U'}' && --глубина_скобок == 0) break;
                }
                if (j >= к) {
                    итог += c;  // no closing brace: the "{" goes on as an ordinary character
                    ++i;
                    continue;
                }
                const std::u32string_view выражение(с.data() + i + 2, j - (i + 2));
                итог += U"%(";
                итог += переводить_вставки ? перевести_вставку(выражение) : std::u32string(выражение);
                итог += U")%";
                i = j + 1;
                continue;
            }
            if (начало_имени(дальше)) {
                // Takes the longest name: "$имя!" becomes "%имя%!", and the scan resumes at the
                // "!".
                std::uint64_t j = i + 1;
                while (j < к && знак_имени(с[j])) ++j;
                итог += U'%';
                итог.append(с, i + 1, j - (i + 1));
                итог += U'%';
                i = j;
                continue;
            }
            итог += c;
            ++i;
        }
        // The span covers only the text between the quotes.
        добавить(std::move(итог), н, к, 0, ЗАМЕНА);
    }

    // A braced insertion is converted as the expression of a function of its own; whatever does not
    // parse, or comes back in a shape we cannot cut out again, stays as written.
    std::u32string перевести_вставку(std::u32string_view выражение) const {
        // The fallback for every way out below; one insertion that cannot be converted does not
        // stop the rest of the literal.
        std::u32string как_есть(выражение);
        if (глубина >= предел_вложенных_вставок) return как_есть;
        // The wrapper makes the expression a complete program, and «вернуть» before it and the
        // closing brace after it give the marks used to cut it out again.
        const std::string обёртка = "функция _в() { вернуть " + юникод::закодировать(выражение) + "; }";
        auto разбор = разобрать_с_правками(обёртка);
        if (!разбор) return как_есть;
        // Passes `true` because this method is reached only with insertion conversion on. The
        // depth grows by one per level, which is what brings the recursion to the limit above.
        const std::string итог =
            применить_на_глубине(обёртка, разбор->токены, разбор->правки, сохранить_индексацию, true, глубина + 1);
        constexpr std::string_view начало_ = "вернуть ", конец_ = "; конец";
        // The first mark is sought from the left and the last from the right, so the same words
        // inside the expression do not shorten the cut.
        const auto первое = итог.find(начало_);
        const auto последнее = итог.rfind(конец_);
        // The last condition rejects marks that overlap or come in the wrong order, for which the
        // unsigned length below would wrap around.
        if (первое == std::string::npos || последнее == std::string::npos || последнее < первое + начало_.size()) {
            return как_есть;
        }
        return юникод::декодировать(std::string_view(итог).substr(первое + начало_.size(), последнее - первое - начало_.size()));
    }

    std::u32string сшить() {
        // Stable by the production number (std::stable_sort draws a deprecation warning from clang).
        std::sort(изменения.begin(), изменения.end(), [](const Изменение& а, const Изменение& б) {
            // Position decides first, then the kind, then the nesting key. The production number
            // settles the remaining ties, so the result does not depend on how std::sort treats
            // equal elements.
            return std::tie(а.начало, а.вид, а.ключ_порядка, а.номер) < std::tie(б.начало, б.вид, б.ключ_порядка, б.номер);
        });
        std::u32string итог;
        итог.reserve(с.size() + с.size() / 8);
        // The end of the original text already copied or replaced. For "а<б" with a change of 1 to
        // 2, "а" is copied, " меньше " is added, the cursor moves to 2 and the tail "б" follows.
        std::uint64_t курсор = 0;
        for (const auto& и : изменения) {
            if (курсор < и.начало) итог.append(с, курсор, и.начало - курсор);
            итог += и.текст;
            // Never moves back: if spans overlap, the later change still adds its text, but
            // original characters already passed are not copied again.
            курсор = std::max(курсор, и.конец);
        }
        if (курсор < с.size()) итог.append(с, курсор, с.size() - курсор);
        return итог;
    }
};

}  // namespace

std::string применить_на_глубине(std::string_view текст, const std::vector<token::ТокенСПозицией>& токены,
                                 const std::vector<parser::Правка>& правки, bool сохранить_индексацию,
                                 bool переводить_вставки, std::uint32_t глубина) {
    // Token positions index code points and not bytes, so the text is decoded first. The named
    // variable also keeps the characters alive while the object below refers to them.
    const std::u32string символы = юникод::декодировать(текст);
    return юникод::закодировать(
        Применение(символы, токены, правки, сохранить_индексацию, переводить_вставки, глубина).выполнить());
}

std::string применить(std::string_view текст, const std::vector<token::ТокенСПозицией>& токены,
                      const std::vector<parser::Правка>& правки, bool сохранить_индексацию, bool переводить_вставки) {
    return применить_на_глубине(текст, токены, правки, сохранить_индексацию, переводить_вставки, 0);
}

}  // namespace лирна::converter
