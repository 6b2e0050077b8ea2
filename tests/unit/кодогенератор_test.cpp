// Code generation over hand-built trees: what no checked program reaches, and pure decisions.
#include "codegen/генератор.h"

#include <gtest/gtest.h>
#include <llvm-c/Analysis.h>
#include <llvm-c/TargetMachine.h>

namespace {

using namespace лирна;
using namespace лирна::codegen;

// Gives each test its own LLVM context and a generator with empty tables. A test passes a tree
// through главная and сгенерировать, then asks проверка whether the resulting module is valid, or
// it reads and fills г->модуль directly.
struct Генерация : ::testing::Test {
    LLVMContextRef контекст = LLVMContextCreate();
    std::unique_ptr<Кодогенератор> г;
    Генерация() {
        // EXPECT and not ASSERT: the fatal form contains a return with a value, which a
        // constructor does not allow.
        auto новый = Кодогенератор::новый(контекст, "проба", {}, {}, {}, {}, {}, std::nullopt, {});
        EXPECT_TRUE(новый);
        г = std::move(*новый);
    }
    ~Генерация() override {
        // The module lives in the context, so the generator has to go first; a defaulted
        // destructor would not dispose of the context at all.
        г.reset();
        LLVMContextDispose(контекст);
    }
    // Wraps one expression as the argument of вывести, the sole statement of the program's
    // главная, so a test has to build no more than the expression it is about.
    static ast::ВерхнийУзел главная(ast::Выражение напечатать) {
        ast::Блок тело;
        тело.emplace_back(ast::Оператор(ast::опер::ВыражениеОператор{ast::выр::ВызовФункции{
                              .имя = "вывести", .аргументы = {std::move(напечатать)}}}),
                          1);
        return ast::верх::Функция{ast::ОбъявлениеФункции{.имя = "главная", .тело = std::move(тело)}};
    }
    Итог<void> сгенерировать(ast::ВерхнийУзел узел) {
        std::vector<ast::ВерхнийУзел> узлы;
        узлы.push_back(std::move(узел));
        // The braces with one nullopt are the module list: one entry for the one node, as the
        // contract test sizes its list by the number of nodes.
        return г->сгенерировать_программу(узлы, false, Экземпляры{}, {std::nullopt}, false);
    }
    // Returns the verifier's complaint, or an empty text for a valid module.
    // LLVMReturnStatusAction makes LLVM report a broken module instead of aborting the process.
    // The message belongs to LLVM and is released in both cases, so it is copied first.
    std::string проверка() {
        char* сообщение = nullptr;
        const bool сбой = LLVMVerifyModule(г->модуль, LLVMReturnStatusAction, &сообщение);
        std::string текст = сбой ? сообщение : "";
        LLVMDisposeMessage(сообщение);
        return текст;
    }
};

// Semantic analysis refuses the pairing, but the literal beside a дробное32 must still become a
// float constant, never a double in a float instruction.
TEST_F(Генерация, ЦелыйЛитералРядомСДробным32БерётЕгоТип) {
    // дробное32(1.5) + 1: the left side is a float, and LLVM demands equal operand types, so a
    // double made from the 1 would show up as a verifier message.
    ast::Выражение сумма = ast::выр::Бинарное{
        ast::выр::ВызовФункции{.имя = "дробное32", .аргументы = {ast::выр::ДробноеЛит{1.5}}}, ast::БинарныйОператор::Плюс,
        ast::выр::ЦелоеЛит{1}};
    ASSERT_TRUE(сгенерировать(главная(std::move(сумма))));
    EXPECT_EQ(проверка(), "");
}

// Works on a bare function made by hand, with the current function and the builder's position set
// as generation would have them. Two slots are requested, and the later one must be the first
// instruction: a new slot goes to the head of the entry block, not after the earlier ones. The
// block gets no terminator, so the module is not verified here.
TEST_F(Генерация, ПоследнийСлотСтоитПервымВоВходе) {
    LLVMValueRef ф = LLVMAddFunction(г->модуль, "ф", LLVMFunctionType(LLVMVoidTypeInContext(контекст), nullptr, 0, false));
    г->текущая_функция = ф;
    LLVMBasicBlockRef вход = LLVMAppendBasicBlockInContext(контекст, ф, "вход");
    г->построитель.встать_в_конец(вход);
    ASSERT_TRUE(г->alloca_в_начале_функции(LLVMInt64TypeInContext(контекст), "первый"));
    ASSERT_TRUE(г->alloca_в_начале_функции(LLVMInt64TypeInContext(контекст), "второй"));
    std::size_t длина = 0;
    EXPECT_STREQ(LLVMGetValueName2(LLVMGetFirstInstruction(вход), &длина), "второй");
}

// Every consumer frees an interpolation, so even one without fragments is a heap text.
TEST_F(Генерация, ПустаяИнтерполяцияВКуче) {
    ASSERT_TRUE(сгенерировать(главная(ast::выр::ИнтерполированныйТекст{})));
    EXPECT_EQ(проверка(), "");
    int выделений = 0, освобождений = 0;
    LLVMValueRef ф = LLVMGetNamedFunction(г->модуль, "главная");
    for (LLVMBasicBlockRef б = LLVMGetFirstBasicBlock(ф); б; б = LLVMGetNextBasicBlock(б)) {
        for (LLVMValueRef и = LLVMGetFirstInstruction(б); и; и = LLVMGetNextInstruction(и)) {
            // LLVMGetCalledValue is valid for calls alone, so other instructions are passed over
            // before the name is read.
            if (!LLVMIsACallInst(и)) continue;
            std::size_t длина = 0;
            const std::string имя = LLVMGetValueName2(LLVMGetCalledValue(и), &длина);
            выделений += имя == "lirna_выделить";
            освобождений += имя == "free";
        }
    }
    // The two counts belong together: a constant text would give no allocation and one free of
    // memory that is not on the heap, while a forgotten release would give 1 and 0.
    EXPECT_EQ(выделений, 1);
    EXPECT_EQ(освобождений, 1);
}

// The release of a contract value tests the implementations in byte order of their names.
TEST(Контракты, ОсвобождениеПроверяетРеализацииПоПорядкуИмён) {
    LLVMContextRef к = LLVMContextCreate();
    {
        // This scope destroys the generator, and its module with it, before the context is
        // disposed of below.
        semantic::Таблица<std::string, semantic::ПоляСтруктуры> поля;
        // Entered in reverse, and declared in reverse again below, so neither table order nor
        // source order can produce the expected А, Б, В by accident. In UTF-8 these letters differ
        // in their last byte: 90, 91, 92.
        for (const char* имя : {"В", "Б", "А"}) поля.записать(имя, {});
        auto г = Кодогенератор::новый(к, "проба", {}, поля, {}, {}, {}, std::nullopt, {});
        ASSERT_TRUE(г);
        std::vector<ast::ВерхнийУзел> узлы;
        узлы.push_back(ast::верх::Контракт{ast::ОбъявлениеКонтракта{.имя = "Ф"}});
        for (const char* имя : {"В", "Б", "А"}) {
            узлы.push_back(ast::верх::Структура{ast::ОбъявлениеСтруктуры{.имя = имя, .контракты = {"Ф"}}});
        }
        ast::Блок тело;
        // The variable has the contract's type Ф although it holds a Б, so its release has to pick
        // the implementation by comparing vtables.
        тело.emplace_back(ast::Оператор(ast::опер::ОбъявлениеСТипом{
                              .тип = ast::тип::Пользовательский{"Ф"}, .имя = "ф", .значение = ast::выр::ВызовФункции{.имя = "Б"}}),
                          1);
        узлы.push_back(ast::верх::Функция{ast::ОбъявлениеФункции{.имя = "главная", .тело = std::move(тело)}});
        std::vector<std::optional<std::string>> модули(узлы.size());
        ASSERT_TRUE((*г)->сгенерировать_программу(узлы, false, Экземпляры{}, модули, false));
        std::vector<std::string> порядок;
        LLVMValueRef ф = LLVMGetNamedFunction((*г)->модуль, "главная");
        for (LLVMBasicBlockRef б = LLVMGetFirstBasicBlock(ф); б; б = LLVMGetNextBasicBlock(б)) {
            for (LLVMValueRef и = LLVMGetFirstInstruction(б); и; и = LLVMGetNextInstruction(и)) {
                // Of the comparisons in главная, those whose right side is a constant expression
                // are collected. Its first operand is the vtable global, and that global's name
                // goes into the list in the order the checks were emitted.
                if (LLVMGetInstructionOpcode(и) != LLVMICmp) continue;
                LLVMValueRef кандидат = LLVMGetOperand(и, 1);
                if (!LLVMIsAConstantExpr(кандидат)) continue;
                std::size_t длина = 0;
                порядок.push_back(LLVMGetValueName2(LLVMGetOperand(кандидат, 0), &длина));
            }
        }
        EXPECT_EQ(порядок, (std::vector<std::string>{"vtable__А__Ф", "vtable__Б__Ф", "vtable__В__Ф"}));
        char* сообщение = nullptr;
        EXPECT_FALSE(LLVMVerifyModule((*г)->модуль, LLVMReturnStatusAction, &сообщение)) << сообщение;
        LLVMDisposeMessage(сообщение);
    }
    LLVMContextDispose(к);
}

// A native module carries the host's triple and layout from the start, and nested dictionaries
// name their records by one underscore inside, two outside.
TEST(Контейнеры, ПлатформаХостаИИменаЗаписей) {
    LLVMContextRef к = LLVMContextCreate();
    {
        namespace р = semantic::решённый;
        // The outer dictionary alone is put into the set, yet a record for the inner one is
        // expected too. Both are found right after construction, with no program generated,
        // because named types are looked up in the context.
        semantic::Множество<std::pair<semantic::РешённыйТип, semantic::РешённыйТип>> словари;
        словари.вставить({р::Текст{}, р::Словарь{р::Целое{}, р::Текст{}}});
        auto г = Кодогенератор::новый(к, "проба", {}, {}, {}, словари, {}, std::nullopt, {});
        ASSERT_TRUE(г);
        EXPECT_TRUE(LLVMGetTypeByName2(к, "Словарь__текст__словарь_целое_текст"));
        EXPECT_TRUE(LLVMGetTypeByName2(к, "Словарь__целое__текст"));
        // This string is allocated by LLVM and must be given back, whereas the module's own target
        // string stays the module's.
        char* тройка = LLVMGetDefaultTargetTriple();
        EXPECT_STREQ(LLVMGetTarget((*г)->модуль), тройка);
        LLVMDisposeMessage(тройка);
        EXPECT_STRNE(LLVMGetDataLayoutStr((*г)->модуль), "");
    }
    LLVMContextDispose(к);
}

// The result has one entry per statement: the size of the batch, then the place in it. The first
// three deterministic blocks get {3,0}, {3,1}, {3,2}; the ordinary block among them gets nothing
// but does not split the batch. The wait for all threads does, so the last two start again as
// {2,0} and {2,1}.
TEST(Партии, ДетерминированныеБлокиДелятсяОжиданиемВсехПотоков) {
    ast::Блок блок;
    auto параллельно = [&](bool д) { блок.emplace_back(ast::Оператор(ast::опер::Параллельно{.детерминированно = д}), 1); };
    параллельно(true);
    параллельно(false);
    параллельно(true);
    параллельно(true);
    блок.emplace_back(ast::Оператор(ast::опер::ВыражениеОператор{ast::выр::ВызовФункции{.имя = "дождаться_все_потоки"}}),
                      1);
    параллельно(true);
    параллельно(true);
    const auto партии = Кодогенератор::партии_блока(блок);
    const std::vector<std::optional<МестоВПартии>> ожидается{
        МестоВПартии{3, 0}, std::nullopt, МестоВПартии{3, 1}, МестоВПартии{3, 2}, std::nullopt, МестоВПартии{2, 0},
        МестоВПартии{2, 1}};
    EXPECT_EQ(партии, ожидается);
}

TEST(Цели, МикроконтроллерИСборкаБезОс) {
    struct Случай {
        std::vector<std::string> аргументы;
        std::optional<std::string> avr;
        bool без_ос;
    };
    // A chip is named after a colon: "avr-atmega2560" still gives the default atmega328p, and
    // "avr:" gives an empty name, which differs from no AVR target at all. Of two platform options
    // the first wins, and one without a value counts for nothing. "--автономно-нет" shows that the
    // flag is matched whole, not by its beginning.
    const Случай случаи[] = {
        {{"запустить", "а.код", "--целевая-платформа", "avr"}, "atmega328p", false},
        {{"запустить", "--целевая-платформа", "avr-atmega2560", "а.код"}, "atmega328p", false},
        {{"запустить", "--целевая-платформа", "avr:"}, "", false},
        {{"запустить", "--целевая-платформа", "avr:attiny85", "--целевая-платформа", "avr"}, "attiny85", false},
        {{"запустить", "а.код", "--целевая-платформа"}, std::nullopt, false},
        {{"запустить", "а.код", "--автономно", "рт.o"}, std::nullopt, true},
        {{"запустить", "а.код", "--без-ос"}, std::nullopt, true},
        {{"запустить", "а.код", "--автономно-нет"}, std::nullopt, false},
    };
    for (const auto& с : случаи) {
        LLVMContextRef к = LLVMContextCreate();
        {
            auto г = Кодогенератор::новый(к, "проба", {}, {}, {}, {}, {}, std::nullopt, с.аргументы);
            ASSERT_TRUE(г);
            EXPECT_EQ((*г)->avr_цель(), с.avr) << с.аргументы.back();
            EXPECT_EQ((*г)->сборка_без_операционной_системы(), с.без_ос) << с.аргументы.back();
        }
        LLVMContextDispose(к);
    }
}

// целое8(300) yields 300, so the value is not narrowed to eight bits. A call of целое and the sum
// 2 + 3 are not treated as constants. Negating the smallest 64-bit integer would need
// 9223372036854775808, one above the largest, so it yields no value instead of overflowing.
TEST(ПостоянноеЧисло, ТолькоЛитералыМинусИПриведения) {
    using ast::выр::ЦелоеЛит;
    EXPECT_EQ(Кодогенератор::постоянное_число(ast::выр::Унарное{ast::УнарныйОператор::Минус, ЦелоеЛит{5}}), -5);
    EXPECT_EQ(Кодогенератор::постоянное_число(ast::выр::ВызовФункции{.имя = "целое8", .аргументы = {ЦелоеЛит{300}}}), 300);
    EXPECT_EQ(Кодогенератор::постоянное_число(ast::выр::ВызовФункции{.имя = "целое", .аргументы = {ЦелоеЛит{3}}}),
              std::nullopt);
    EXPECT_EQ(Кодогенератор::постоянное_число(ast::выр::Бинарное{ЦелоеЛит{2}, ast::БинарныйОператор::Плюс, ЦелоеЛит{3}}),
              std::nullopt);
    EXPECT_EQ(Кодогенератор::постоянное_число(
                  ast::выр::Унарное{ast::УнарныйОператор::Минус, ЦелоеЛит{std::numeric_limits<std::int64_t>::min()}}),
              std::nullopt);
}

}  // namespace
