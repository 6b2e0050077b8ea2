#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "общее/юникод.h"

using namespace лирна;

namespace {

std::string конв(std::string_view текст) {
    auto итог = converter::конвертировать(текст);
    return итог ? *итог : "ОШИБКА: " + итог.error();
}

struct Случай {
    const char* вход;
    const char* ожидается;
};

void проверить_таблицу(const std::vector<Случай>& случаи) {
    for (const auto& с : случаи) {
        EXPECT_EQ(конв(с.вход), с.ожидается) << "вход: " << с.вход;
        // What the converter writes is already canonical: a second run changes nothing.
        if (auto первый = converter::конвертировать(с.вход)) {
            EXPECT_EQ(конв(*первый), *первый) << "вход: " << с.вход;
        }
    }
}

// `применить` over the tokens of the text, with no edits of the parser: only the converter's own
// token rewrites.
std::string без_правок(std::string_view текст) {
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    EXPECT_TRUE(токены.has_value()) << текст;
    return converter::применить(текст, токены ? *токены : std::vector<token::ТокенСПозицией>{}, {}, false, true);
}

std::vector<ast::ВерхнийУзел> дерево(std::string_view текст) {
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    if (!токены) return {};
    auto узлы = parser::Парсер::новый(std::move(*токены)).разобрать_программу();
    if (!узлы) return {};
    converter::очистить_разметку(*узлы);
    return std::move(*узлы);
}

}  // namespace

TEST(Конвертер, СравненияИЛогикаСловами) {
    проверить_таблицу({
        {"x = a<b\n", "x = a меньше b\n"},
        {"x = a < b", "x = a меньше b"},
        {"x = a>b", "x = a больше b"},
        {"x = a<=b", "x = a не больше b"},
        {"x = a >= b", "x = a не меньше b"},
        {"x = a==b", "x = a==b"},
        {"x = a != b", "x = a != b"},
        {"x = a && !b", "x = a и не b"},
        {"x = a||b", "x = a или b"},
        {"x = !(a)", "x = не (a)"},
        {"x = a меньше b и не c", "x = a меньше b и не c"},
    });
}

TEST(Конвертер, БитовыеОператорыВВызовы) {
    проверить_таблицу({
        {"x = a & b", "x = наложить_маску(a, b)"},
        {"x = a|b", "x = включить_биты(a, b)"},
        {"x = a ^ b", "x = переключить_биты(a, b)"},
        {"x = x << 2", "x = сдвинуть_влево(x, 2)"},
        {"x = x >> 2", "x = сдвинуть_вправо(x, 2)"},
        {"x = ~a", "x = инвертировать_биты(a)"},
        // The wider construct opens first and closes last.
        {"x = a & b & c", "x = наложить_маску(наложить_маску(a, b), c)"},
        {"x = a | b & c", "x = включить_биты(a, наложить_маску(b, c))"},
        {"x = ~a & b", "x = наложить_маску(инвертировать_биты(a), b)"},
        // The "<" of a shift is claimed by its edit and never becomes «меньше».
        {"x = a << b < c", "x = сдвинуть_влево(a, b) меньше c"},
    });
}

TEST(Конвертер, МассивыИТиповыеАргументы) {
    проверить_таблицу({
        {"x = [1, 2]", "x = массив(1, 2)"},
        {"x = f<целое>(x)", "x = f из целое(x)"},
        {"x = f<целое, текст>(x)", "x = f из целое и текст(x)"},
        // Indexing of a name that is no visible variable would read as a call: attempt 2 keeps it.
        {"x = a[i]", "x = a[i]"},
        {"x = a[i] < b", "x = a[i] меньше b"},
    });
}

TEST(Конвертер, ВставкиВТекстах) {
    проверить_таблицу({
        {R"(x = "Привет, $имя!")", R"(x = "Привет, %имя%!")"},
        {R"(x = "${a+b}")", R"(x = "%(a+b)%")"},
        {R"(x = "\$имя")", R"(x = "\$имя")"},
        {R"(x = "$5 и $ x")", R"(x = "$5 и $ x")"},
        {R"(x = "100% $x")", R"(x = "100% %x%")"},
        {R"(x = "нет вставок")", R"(x = "нет вставок")"},
        // An insertion whose expression cannot stand in a function of its own is kept as written.
        {R"(x = "${a // x}")", R"(x = "%(a // x)%")"},
    });
}

TEST(Конвертер, БлокиВФигурныхСкобкахВКонец) {
    проверить_таблицу({
        {"если a {\n    b()\n}\n", "если a\n    b()\nконец\n"},
        // A "{" alone on its line goes with its line break, also a CR LF one.
        {"если a\n{\n    b()\n}\n", "если a\n    b()\nконец\n"},
        {"если a\r\n  {\r\n    b()\r\n}\r\n", "если a\r\n    b()\r\nконец\r\n"},
        {"пока a < b {\n    b = b - 1\n}\n", "пока a меньше b\n    b = b - 1\nконец\n"},
        {"если a { b(); } иначе { c(); }\n", "если a b(); иначе c(); конец\n"},
        {"если а {\n    б()\n} иначе {\n    если г {\n        д()\n    }\n}\n",
         "если а\n    б()\nиначе\n    если г\n        д()\n    конец\nконец\n"},
        // «иначе» and «если» on two lines are joined; the "}" before «иначе» leaves its empty line.
        {"если a {\n    b()\n}\nиначе\nесли c {\n    d()\n}\n", "если a\n    b()\n\nиначе если c\n    d()\nконец\n"},
        // An «если» that opens the else block on the line of its "{" is moved to a line of its own.
        {"если а { б(); } иначе { если г { д(); } }\n", "если а б(); иначе\n если г д(); конец конец\n"},
    });
}

TEST(Конвертер, ОбъявленияИТипы) {
    проверить_таблицу({
        {"функция f() -> целое {\n    вернуть 1\n}\n", "функция f(): целое\n    вернуть 1\nконец\n"},
        {"функция ф<Т, У>(Т а) -> У {\n    вернуть а\n}\n", "функция ф из Т и У (Т а): У\n    вернуть а\nконец\n"},
        {"структура Пара<А, Б> {\n    А первый\n    Б второй\n}\n", "структура Пара из А и Б\n    А первый\n    Б второй\nконец\n"},
        {"целое[3] м = [1, 2, 3]\n", "целое(3) м = массив(1, 2, 3)\n"},
        {"Список<целое> с = Список<целое>()\n", "Список из целое с = Список из целое()\n"},
        // A constructor's type reads no size in parentheses: its brackets stay.
        {"Список из целое[2] с = Список из целое[2]()\n", "Список из целое(2) с = Список из целое[2]()\n"},
        {"Список<Список<целое>> с = неуказано\n", "Список из Список из целое с = неуказано\n"},
        // An array or an optional of results, channels or lists keeps its brackets: the word form
        // would read the size or the mark into the inner type.
        {"результат<текст>[3] р = неуказано\n", "результат<текст>(3) р = неуказано\n"},
        {"канал<целое>[2] к = неуказано\n", "канал<целое>(2) к = неуказано\n"},
        {"Список<целое>? с = неуказано\n", "Список<целое>? с = неуказано\n"},
        {"результат<целое> р = неуказано\n", "результат из целое р = неуказано\n"},
        // Nested after the last comma: both lists are rewritten.
        {"Словарь<текст, Список<целое>> с = неуказано\n", "Словарь из текст и Список из целое с = неуказано\n"},
        // Nested before a comma the outer list keeps its brackets, and the inner «из» list would then
        // read on across the comma: a different type, so the text is refused.
        {"Словарь<Список<целое>, текст> с = неуказано\n",
         "ОШИБКА: конвертация небезопасна: дерево программы после конвертации отличается от исходного"},
    });
}

TEST(Конвертер, ВложенныеВставкиПереводятся) {
    проверить_таблицу({
        {R"(x = "${a<b}")", R"(x = "%(a меньше b)%")"},
        {R"(x = "${a & b} и $c")", R"(x = "%(наложить_маску(a, b))% и %c%")"},
    });
}

TEST(Конвертер, СдвигПеречисленияИлиВыбораЭтоОтказ) {
    const std::string отказ =
        "ОШИБКА: конвертация небезопасна: дерево программы после конвертации отличается от исходного";
    EXPECT_EQ(конв("функция ф()\n{\n    вернуть\n}\nперечисление Цвет\n    красный\nконец\n"), отказ);
    EXPECT_EQ(конв("функция ф()\n{\n    выбрать x\n        когда а\n            вернуть\n    конец\n}\n"), отказ);
    // The same braces on the lines of their neighbours move nothing.
    EXPECT_EQ(конв("функция ф() {\n    вернуть\n}\nперечисление Цвет\n    красный\nконец\n"),
              "функция ф()\n    вернуть\nконец\nперечисление Цвет\n    красный\nконец\n");
}

TEST(Конвертер, ИндексацияОстаётсяВоВторойПопытке) {
    std::vector<std::string> трассы;
    auto итог = converter::конвертировать("x = a[i] && b\n", true, [&](std::string_view т) { трассы.emplace_back(т); });
    ASSERT_TRUE(итог.has_value()) << итог.error();
    EXPECT_EQ(*итог, "x = a[i] и b\n");
    ASSERT_EQ(трассы.size(), 1u) << "attempt 1 read a[i] as a call";
    EXPECT_NE(трассы[0].find("ВызовФункции"), std::string::npos) << трассы[0];
}

TEST(Конвертер, ТекстБезПеределокВозвращаетсяКакЕсть) {
    const std::string текст = "// комментарий <b>\r\nf(a, \"x < y\")   \n\n  g()\n";
    EXPECT_EQ(конв(текст), текст);
}

TEST(Конвертер, ПереписываниеТокеновБезПравокПарсера) {
    // Without a closing brace the "$" stays and the "{" goes on as an ordinary character.
    EXPECT_EQ(без_правок(R"("${a")"), R"("${a")");
    EXPECT_EQ(без_правок(R"("${a}${")"), R"("%(a)%${")");
    EXPECT_EQ(без_правок(R"("$")"), R"("$")");
    EXPECT_EQ(без_правок(R"("a\\$b")"), R"("a\\%b%")") << "an escaped backslash does not hide the dollar";
    EXPECT_EQ(без_правок(R"("${{a}}")"), R"("%({a})%")") << "nested braces are counted";
    EXPECT_EQ(без_правок(R"("$имя_1x.")"), R"("%имя_1x%.")");
}

TEST(Конвертер, ОшибкаВходаБезПрефикса) {
    EXPECT_EQ(конв("а @"), "ОШИБКА: строка 1: неожиданный символ: '@'");
    const std::string ошибка = конв("a +");
    EXPECT_TRUE(ошибка.starts_with("ОШИБКА: строка 1, столбец 4: ")) << ошибка;
    EXPECT_EQ(ошибка.find("небезопасна"), std::string::npos) << ошибка;
    EXPECT_EQ(конв("\"a\xff\""), "ОШИБКА: текст не в кодировке UTF-8");
}

TEST(Конвертер, ОтказКогдаДеревоМеняется) {
    // «%$x%»: "%", the name x, "%". Rewritten, «%%x%%» would be the plain text «%x%».
    EXPECT_EQ(конв(R"("%$x%")"),
              "ОШИБКА: конвертация небезопасна: дерево программы после конвертации отличается от исходного");
}

TEST(Конвертер, ОтладкаПечатаетРасхождениеИВозвращаетПервуюПопытку) {
    std::vector<std::string> трассы;
    std::string отказ = "прежний";
    auto итог =
        converter::конвертировать(R"("%$x%")", true, [&](std::string_view т) { трассы.emplace_back(т); }, &отказ);
    ASSERT_TRUE(итог.has_value()) << итог.error();
    EXPECT_EQ(*итог, R"("%%x%%")");
    EXPECT_EQ(отказ, "конвертация небезопасна: дерево программы после конвертации отличается от исходного");
    ASSERT_TRUE(converter::конвертировать("x = a<b", true, {}, &отказ));
    EXPECT_EQ(отказ, "") << "a safe conversion leaves no refusal behind";
    ASSERT_EQ(трассы.size(), 4u) << "one trace for each rejected attempt";
    const std::string& т = трассы.front();
    EXPECT_TRUE(т.starts_with("РАСХОЖДЕНИЕ:\n  было: …Функция")) << т;
    EXPECT_NE(т.find("\n  стало: …Функция"), std::string::npos) << т;
    EXPECT_TRUE(т.ends_with("\n")) << т;
    // Without the switch nothing is traced.
    трассы.clear();
    EXPECT_FALSE(converter::конвертировать(R"("%$x%")", false, [&](std::string_view т) { трассы.emplace_back(т); }));
    EXPECT_TRUE(трассы.empty());
}

TEST(Конвертер, ОтрывокТрассыВокругПервогоРасхождения) {
    // A long common start: the excerpt begins 150 characters before the first difference.
    std::string длинное;
    for (int i = 0; i < 400; ++i) длинное += "ж";
    const std::string вход = "f(\"" + длинное + "\", \"%$x%\")";
    std::vector<std::string> трассы;
    auto итог = converter::конвертировать(вход, true, [&](std::string_view т) { трассы.emplace_back(т); });
    ASSERT_TRUE(итог.has_value());
    ASSERT_FALSE(трассы.empty());
    const std::string& т = трассы.front();
    auto отрывок = [&](std::string_view метка) {
        const auto начало = т.find(метка) + метка.size();
        return юникод::декодировать(std::string_view(т).substr(начало, т.find('\n', начало) - начало));
    };
    const std::u32string было = отрывок("  было: …"), стало = отрывок("  стало: …");
    ASSERT_GT(было.size(), 150u);
    ASSERT_GT(стало.size(), 150u);
    EXPECT_EQ(было.substr(0, 150), стало.substr(0, 150));
    EXPECT_NE(было[150], стало[150]);
    EXPECT_EQ(было[0], U'ж') << "the start of the node's text is skipped";
    EXPECT_LE(было.size(), 400u);
}

TEST(Конвертер, РазметкаОчищается) {
    ast::Блок тело;
    ast::Блок внутри;
    внутри.emplace_back(ast::Оператор{ast::опер::Прервать{}}, 7);
    тело.emplace_back(ast::Оператор{ast::опер::ЦиклПока{.условие = ast::выр::ВерноЛит{true}, .тело = внутри}}, 5);
    ast::опер::Выбрать выбор{.значение = ast::выр::Идентификатор{"x"}};
    выбор.ветки.push_back(ast::ВеткаВыбора{.вариант = "а", .тело = внутри, .строка = 9});
    тело.emplace_back(ast::Оператор{std::move(выбор)}, 8);
    converter::нормализовать_блок(тело);
    EXPECT_EQ(тело[0].second, 0u);
    EXPECT_EQ(тело[0].first->как<ast::опер::ЦиклПока>()->тело[0].second, 0u);
    EXPECT_EQ(тело[1].second, 0u);
    const auto& ветка = тело[1].first->как<ast::опер::Выбрать>()->ветки[0];
    EXPECT_EQ(ветка.строка, 9u) << "«выбрать» keeps its lines";
    EXPECT_EQ(ветка.тело[0].second, 7u);

    std::vector<ast::ВерхнийУзел> узлы;
    узлы.push_back(ast::верх::Функция{{.имя = "f", .тело = тело, .позиция = ast::Позиция{1, 1}}});
    узлы.push_back(ast::верх::Перечисление{{.имя = "Ц", .позиция = ast::Позиция{3, 1}}});
    converter::очистить_разметку(узлы);
    EXPECT_FALSE(узлы[0].как<ast::верх::Функция>()->объявление.позиция.has_value());
    EXPECT_TRUE(узлы[1].как<ast::верх::Перечисление>()->объявление.позиция.has_value());
}

TEST(Конвертер, ПорядокИзмененийВОднойТочке) {
    // Hand-made edits at one offset: after-insertions (narrow first), before-insertions (wide
    // first), then replacements in the order they were produced.
    const std::string текст = "a b";
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    ASSERT_TRUE(токены.has_value());
    using namespace parser::правка;
    std::vector<parser::Правка> правки{
        Заменить{.текст = "Б", .номер_токена = 1},
        ВставитьПеред{.текст = "<узко", .номер_токена = 1, .охват = 1},
        ВставитьПеред{.текст = "<широко", .номер_токена = 1, .охват = 5},
        ВставитьПосле{.текст = "широко>", .номер_токена = 0, .охват = 5},
        ВставитьПосле{.текст = "узко>", .номер_токена = 0, .охват = 1},
    };
    EXPECT_EQ(converter::применить(текст, *токены, правки, false, true), "aузко>широко> <широко<узкоБ");
}

TEST(Конвертер, УдалениеСУчётомСтрок) {
    const std::string текст = "a\n  {\nb {  c\r\n{\r\nd";
    auto токены = lexer::Лексер::новый(текст).токенизировать();
    ASSERT_TRUE(токены.has_value());
    // Tokens: a { b { c { d
    using namespace parser::правка;
    std::vector<parser::Правка> правки{Удалить{.номер_токена = 1}, Удалить{.номер_токена = 3}, Удалить{.номер_токена = 5}};
    EXPECT_EQ(converter::применить(текст, *токены, правки, false, true), "a\nb  c\r\nd");
    // With the blanks after it.
    EXPECT_EQ(converter::применить("a {  b", *lexer::Лексер::новый("a {  b").токенизировать(),
                                   {Удалить{.номер_токена = 1, .с_пробелами_после = true}}, false, true),
              "a b");
    // A lone token on the last line takes the rest of the text.
    EXPECT_EQ(converter::применить("a\n{  ", *lexer::Лексер::новый("a\n{  ").токенизировать(),
                                   {Удалить{.номер_токена = 1}}, false, true),
              "a\n");
}

TEST(Конвертер, ЗаменаИСклейка) {
    using namespace parser::правка;
    auto применить = [](std::string_view т, std::vector<parser::Правка> п, bool сохранить = false) {
        return converter::применить(т, *lexer::Лексер::новый(т).токенизировать(), п, сохранить, true);
    };
    EXPECT_EQ(применить("a  & b", {Заменить{.текст = ",", .номер_токена = 1, .убрать_пробелы_перед = true, .пробел_после = true}}),
              "a, b");
    EXPECT_EQ(применить("a\n  &b", {Заменить{.текст = ",", .номер_токена = 1, .убрать_пробелы_перед = true, .пробел_после = true}}),
              "a\n  , b")
        << "indentation stays";
    EXPECT_EQ(применить("a[", {Заменить{.текст = "(", .номер_токена = 1, .индексация = true}}, true), "a[");
    EXPECT_EQ(применить("a\n \n b", {Склеить{.номер_токена = 0}}), "a b");
    EXPECT_EQ(применить("a// x\nb", {Склеить{.номер_токена = 0}}), "a// x\nb");
    EXPECT_EQ(применить("ab", {Склеить{.номер_токена = 5}}), "ab") << "an edit past the tokens is ignored";
}

TEST(Конвертер, УголкиСВложеннымСписком) {
    using namespace parser::правка;
    // С<А<б>, в>: the inner list stands before the comma, so the outer keeps its brackets.
    const std::string т1 = "С<А<б>, в>";
    auto токены1 = *lexer::Лексер::новый(т1).токенизировать();
    // Tokens: С < А < б > , в >   (indexes 0..8)
    std::vector<parser::Правка> п1{УголкиВИз{.открывающая = 3, .закрывающая = 5},
                                   УголкиВИз{.запятые = {6}, .открывающая = 1, .закрывающая = 8}};
    EXPECT_EQ(converter::применить(т1, токены1, п1, false, true), "С<А из б, в>");
    // С<в, А<б>>: nested after the last comma, both are rewritten.
    const std::string т2 = "С<в, А<б> >(x)";
    auto токены2 = *lexer::Лексер::новый(т2).токенизировать();
    // Tokens: С < в , А < б > > ( x )
    std::vector<parser::Правка> п2{УголкиВИз{.открывающая = 5, .закрывающая = 7},
                                   УголкиВИз{.запятые = {3}, .открывающая = 1, .закрывающая = 8, .пробел_перед_скобкой = true}};
    EXPECT_EQ(converter::применить(т2, токены2, п2, false, true), "С из в и А из б (x)");
}

// The converter's promise over every program of the end-to-end suite and the examples: whatever
// parses converts, to a text with the same tree, and the converted text is a fixed point.
TEST(Конвертер, КругОбратноПоВсемПрограммамНабора) {
    namespace fs = std::filesystem;
    // CMake compiles this file by its absolute path, so the suite lies beside it.
    const fs::path тесты = fs::path(__FILE__).parent_path().parent_path();
    ASSERT_TRUE(fs::exists(тесты / "программы")) << тесты;
    int проверено = 0;
    for (const fs::path& корень : {тесты / "программы", тесты.parent_path() / "examples"}) {
        if (!fs::exists(корень)) continue;
        for (const auto& запись : fs::recursive_directory_iterator(корень)) {
            if (!запись.is_regular_file() || запись.path().extension() != ".код") continue;
            std::ifstream файл(запись.path(), std::ios::binary);
            std::stringstream буфер;
            буфер << файл.rdbuf();
            const std::string текст = буфер.str();
            if (!юникод::правильный_utf8(текст) || !converter::разобрать_с_правками(текст)) continue;
            auto итог = converter::конвертировать(текст);
            ASSERT_TRUE(итог.has_value()) << запись.path() << ": " << итог.error();
            EXPECT_EQ(дерево(*итог), дерево(текст)) << запись.path();
            EXPECT_EQ(конв(*итог), *итог) << запись.path();
            ++проверено;
        }
    }
    EXPECT_GT(проверено, 10);
}
