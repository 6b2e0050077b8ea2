// The safety net around `применить`: the rewritten text is parsed again and kept only when its
// tree, apart from layout, is the tree of the input.
#include <algorithm>
#include <array>
#include <utility>

#include "converter/converter.h"
#include "lexer/lexer.h"
#include "общее/юникод.h"

namespace лирна::converter {

namespace {

std::string ошибка_лексера(const lexer::ОшибкаЛексера& о) {
    return "строка " + std::to_string(о.строка) + ": " + о.сообщение;
}

std::string ошибка_парсера(const parser::ОшибкаПарсера& о) {
    return "строка " + std::to_string(о.строка) + ", столбец " + std::to_string(о.столбец) + ": " + о.сообщение;
}

// Serves free functions and structure methods alike, so both lose their position and the lines of
// their body before trees are compared.
void нормализовать_функцию(ast::ОбъявлениеФункции& функция) {
    функция.позиция.reset();
    нормализовать_блок(функция.тело);
}

// The first differing nodes around their first differing character; empty when the lists agree
// over their common length.
std::string трасса_расхождения(const std::vector<ast::ВерхнийУзел>& было, const std::vector<ast::ВерхнийУзел>& стало) {
    // Only the common length is compared, so lists that differ just by extra nodes at the end give
    // an empty trace.
    const std::size_t общая = std::min(было.size(), стало.size());
    std::size_t i = 0;
    while (i < общая && было[i] == стало[i]) ++i;
    if (i == общая) return {};
    // Decoding to code points lets the comparison and the cuts below work by index without
    // splitting a multi-byte character.
    const std::u32string а = юникод::декодировать(ast::отладка(было[i]));
    const std::u32string б = юникод::декодировать(ast::отладка(стало[i]));
    std::size_t p = 0;
    while (p < а.size() && p < б.size() && а[p] == б[p]) ++p;
    // The excerpt starts up to 150 characters before the difference: for p = 500 it starts at 350
    // and shows at most 400 characters, for p = 100 it starts at 0.
    const std::size_t пропуск = p > 150 ? p - 150 : 0;
    auto отрывок = [&](const std::u32string& т) {
        return юникод::закодировать(std::u32string_view(т).substr(std::min(пропуск, т.size()), 400));
    };
    return "РАСХОЖДЕНИЕ:\n  было: …" + отрывок(а) + "\n  стало: …" + отрывок(б) + "\n";
}

// The verdict on one rewritten text. The reason is filled only on rejection, and the trace only
// when both texts parse, the trees differ and debugging is on.
struct Проверка {
    bool принята = false;
    std::string причина{};
    std::string трасса{};
};

// Expects `исходные` to be cleared of layout already: only the new tree is cleared here, and
// leftover lines or positions on the other side would make equal programs look different.
Проверка проверить(const std::string& новый, const std::vector<ast::ВерхнийУзел>& исходные, bool отладка) {
    auto токены = lexer::Лексер::новый(новый).токенизировать();
    if (!токены) return {.причина = "новый текст не разбирается: " + ошибка_лексера(токены.error())};
    auto парсер = parser::Парсер::новый(std::move(*токены));
    auto узлы = парсер.разобрать_программу();
    if (!узлы) return {.причина = "новый текст не разбирается: " + ошибка_парсера(узлы.error())};
    очистить_разметку(*узлы);
    if (*узлы == исходные) return {.принята = true};
    return {.причина = "дерево программы после конвертации отличается от исходного",
            .трасса = отладка ? трасса_расхождения(исходные, *узлы) : std::string{}};
}

}  // namespace

std::expected<РазборСПравками, std::string> разобрать_с_правками(std::string_view текст) {
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    if (!токены) return std::unexpected(ошибка_лексера(токены.error()));
    // The tokens are not moved into the parser, because the result hands them out below: the edits
    // name tokens by their index in this list.
    auto парсер = parser::Парсер::новый(*токены);
    // Must be set before the parse, since the edits are recorded while it runs.
    парсер.записывать_правки = true;
    auto узлы = парсер.разобрать_программу();
    if (!узлы) return std::unexpected(ошибка_парсера(узлы.error()));
    return РазборСПравками{.токены = std::move(*токены), .правки = std::move(парсер.правки), .узлы = std::move(*узлы)};
}

void нормализовать_блок(ast::Блок& блок) {
    for (auto& [оператор, строка] : блок) {
        // Conversion can drop a whole line with its line break, so later statements move up
        // without changing their meaning; zeroing the lines hides that from the comparison.
        строка = 0;
        if (auto* е = оператор->как<ast::опер::Если>()) {
            нормализовать_блок(е->тогда);
            for (auto& звено : е->иначе_если) {
                // Each link of the chain has a line of its own besides those inside its block.
                звено.строка = 0;
                нормализовать_блок(звено.тогда);
            }
            if (е->иначе) нормализовать_блок(*е->иначе);
        } else if (auto* ц = оператор->как<ast::опер::ЦиклДляКаждого>()) {
            нормализовать_блок(ц->тело);
        } else if (auto* п = оператор->как<ast::опер::ЦиклПока>()) {
            нормализовать_блок(п->тело);
        } else if (auto* п = оператор->как<ast::опер::Параллельно>()) {
            нормализовать_блок(п->тело);
        }
    }
}

void очистить_разметку(std::vector<ast::ВерхнийУзел>& узлы) {
    for (auto& узел : узлы) {
        if (auto* ф = узел.как<ast::верх::Функция>()) {
            нормализовать_функцию(ф->объявление);
        } else if (auto* в = узел.как<ast::верх::ВнешняяФункция>()) {
            в->объявление.позиция.reset();
        } else if (auto* с = узел.как<ast::верх::Структура>()) {
            с->объявление.позиция.reset();
            for (auto& метод : с->объявление.методы) нормализовать_функцию(метод);
        }
    }
}

std::expected<std::string, std::string> конвертировать(std::string_view текст, bool отладка, const Трасса& трасса,
                                                       std::string* отказ) {
    // Emptied before the first early return, so a refusal left over from an earlier call cannot be
    // taken for this one's.
    if (отказ) отказ->clear();
    // Invalid bytes would come back as U+FFFD: a comment could change and no tree would show it.
    if (!юникод::правильный_utf8(текст)) return std::unexpected("текст не в кодировке UTF-8");
    auto разбор = разобрать_с_правками(текст);
    if (!разбор) return std::unexpected(std::move(разбор.error()));
    // Done once before the attempts, as every check compares against this same cleared tree.
    очистить_разметку(разбор->узлы);

    struct Попытка {
        bool сохранить_индексацию;
        bool переводить_вставки;
    };
    // Tried from the fullest conversion to the most cautious: everything, then with indexing kept,
    // then with braced insertions left as written, then both restraints. The first accepted text
    // wins.
    constexpr std::array<Попытка, 4> попытки{{{false, true}, {true, true}, {false, false}, {true, false}}};
    // Most texts have neither indexing nor braced insertions, so several attempts give one text:
    // its verdict (and trace) is taken over instead of parsing it again.
    std::vector<std::pair<std::string, Проверка>> сделанные;
    std::string причина;
    for (const auto& попытка : попытки) {
        std::string новый =
            применить(текст, разбор->токены, разбор->правки, попытка.сохранить_индексацию, попытка.переводить_вставки);
        auto прежняя = std::find_if(сделанные.begin(), сделанные.end(), [&](const auto& с) { return с.first == новый; });
        Проверка проверка = прежняя != сделанные.end() ? прежняя->second : проверить(новый, разбор->узлы, отладка);
        if (проверка.принята) return новый;
        // A verdict taken over from an equal text still carries its trace, so the trace is sent
        // again for each such attempt. An empty std::function would throw when called, hence the
        // last condition.
        if (отладка && !проверка.трасса.empty() && трасса) трасса(проверка.трасса);
        // Overwritten on each pass, so the final message gives the reason of the last attempt. It
        // is copied before the verdict is moved into the list below.
        причина = проверка.причина;
        if (прежняя == сделанные.end()) сделанные.emplace_back(std::move(новый), std::move(проверка));
    }
    std::string сообщение = "конвертация небезопасна: " + причина;
    if (!отладка) return std::unexpected(std::move(сообщение));
    if (отказ) *отказ = std::move(сообщение);
    // The list cannot be empty here: the first attempt finds nothing to reuse, so its rejected
    // text was stored.
    return сделанные.front().first;
}

}  // namespace лирна::converter
