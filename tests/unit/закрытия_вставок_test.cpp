// The one-pass table of "%(" insertion ends against the plain rescanning it replaced: the same
// answer for every start, on random texts of the characters that matter, with and without line
// feeds as a stop.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lexer/lexer.h"

namespace {

using лирна::lexer::ЗакрытияВставок;

// The scan as the lexer and the parser used to run it from each start.
std::size_t пересканировать(const std::u32string& т, std::size_t i, bool перевод_строки_обрывает) {
    std::size_t глубина = 1;
    const std::size_t n = т.size();
    while (i < n) {
        const char32_t c = т[i];
        if (перевод_строки_обрывает && c == U'\n') return ЗакрытияВставок::нет;
        if (c == U'"') {
            ++i;
            while (true) {
                if (i >= n || (перевод_строки_обрывает && т[i] == U'\n')) return ЗакрытияВставок::нет;
                if (т[i] == U'\\') {
                    i += 2;
                    continue;
                }
                if (т[i] == U'"') break;
                ++i;
            }
        } else if (c == U'(') {
            ++глубина;
        } else if (c == U')' && --глубина == 0) {
            return i;
        }
        ++i;
    }
    return ЗакрытияВставок::нет;
}

TEST(ЗакрытияВставок, КакПересканирование) {
    std::mt19937 случай(12345);
    const std::u32string буквы = U"%()\"\\\na";
    for (int опыт = 0; опыт < 3000; ++опыт) {
        std::u32string т(случай() % 40, U'a');
        for (auto& c : т) c = буквы[случай() % буквы.size()];
        for (bool обрыв : {false, true}) {
            const ЗакрытияВставок з(т, 0, т.size(), обрыв);
            for (std::size_t i = 0; i < т.size(); ++i) {
                ASSERT_EQ(з.закрытие(i), пересканировать(т, i, обрыв)) << "текст " << опыт << ", начало " << i << ", обрыв " << обрыв;
            }
        }
    }
}

// The lexer cuts the table at a line feed that no backslash escapes; a quoted text may run past
// one that a backslash does. "%(" right before a line feed once read past an empty table (found by
// the pipeline fuzzer). Random literals of the same characters must lex without a fault.
TEST(ЗакрытияВставок, Лексер) {
    const auto токены = лирна::lexer::Лексер::новый("т = \"%( \\\"\\\n\\\" )%\"\n").токенизировать();
    ASSERT_TRUE(токены.has_value()) << токены.error().сообщение;
    for (const char* текст : {"т = \"%(\n\"\n", "т = \"%(", "\"%(\"", "\"а %(\n%(б)%\"\n"}) {
        (void)лирна::lexer::Лексер::новый(текст).токенизировать();
    }
    std::mt19937 случай(2026);
    const std::string буквы[] = {"%", "(", ")", "\"", "\\", "\n", "а"};
    for (int опыт = 0; опыт < 3000; ++опыт) {
        std::string т = "\"";
        for (std::size_t i = случай() % 30; i > 0; --i) т += буквы[случай() % std::size(буквы)];
        (void)лирна::lexer::Лексер::новый(т).токенизировать();
    }
}

}  // namespace
