// A program built with -g, looked at with the real gdb: lines in order, Russian type names,
// locals and parameters, a method by its dotted name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "общее/процесс.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* ПРОГРАММА = R"(структура Точка
    целое x
    функция сдвинуть(целое д): целое
        вернуть это.x + д
    конец
конец

функция главная()
    целое счётчик = 1
    беззнак16 флаги = 7
    дробное доля = 0.25
    шаг = 2
    т = Точка(1)
    вывести(т.сдвинуть(шаг))
конец
)";

}  // namespace

TEST(Отладка, GdbВидитСтрокиПеременныеИМетод) {
    std::error_code код;
    // Going up two levels from the running binary and down into bin means that /сборка/tests/тест
    // looks for /сборка/bin/запустить.
    const fs::path папка_программы = fs::read_symlink("/proc/self/exe", код).parent_path().parent_path() / "bin";
    if (!fs::exists(папка_программы / "запустить")) GTEST_SKIP() << "нет " << папка_программы / "запустить";
    std::signal(SIGPIPE, SIG_IGN);
    // mkdtemp writes the unique name over the six X in place, so it needs a writable string, and
    // папка is taken from it only afterwards.
    std::string шаблон = (fs::temp_directory_path() / "lirna-dbg-XXXXXX").string();
    ASSERT_NE(mkdtemp(шаблон.data()), nullptr);
    const fs::path папка = шаблон;
    std::ofstream(папка / "т.код") << ПРОГРАММА;
    // Each command runs inside the temporary folder, which is why the calls below can use bare
    // names such as т.код and ./т.
    auto выполнить = [&](std::vector<std::string> аргументы) {
        лирна::процесс::Запуск запуск{.аргументы = std::move(аргументы), .папка = папка.string()};
        запуск.вывод = лирна::процесс::Поток::Перехватить;
        запуск.ошибки = лирна::процесс::Поток::Перехватить;
        запуск.предел_времени = std::chrono::seconds(120);
        return лирна::процесс::выполнить(запуск);
    };
    auto сборка = выполнить({(папка_программы / "запустить").string(), "-g", "-c", "т.код"});
    ASSERT_TRUE(сборка) << сборка.error();
    ASSERT_EQ(сборка->код, 0) << сборка->ошибки;
    auto шаги = выполнить({"gdb", "-batch", "-ex", "break главная", "-ex", "run", "-ex", "next", "-ex", "next", "-ex", "next",
                           "-ex", "next", "-ex", "info locals", "-ex", "whatis флаги", "./т"});
    ASSERT_TRUE(шаги) << шаги.error();
    const std::string& г = шаги->вывод;
    EXPECT_NE(г.find("т.код:9"), std::string::npos) << г;
    // gdb prints a source line as its number and a tab; the newline in front keeps 10 from
    // matching the end of a longer number.
    const auto с10 = г.find("\n10\t"), с11 = г.find("\n11\t"), с12 = г.find("\n12\t"), с13 = г.find("\n13\t");
    EXPECT_TRUE(с10 != std::string::npos && с10 < с11 && с11 < с12 && с12 < с13) << г;
    for (const char* строка : {"счётчик = 1", "флаги = 7", "доля = 0.25", "шаг = 2", "type = беззнак16"}) {
        EXPECT_NE(г.find(строка), std::string::npos) << строка << "\n" << г;
    }
    // The DWARF itself, and the .ll that LLVM's own tools read back.
    auto dwarf = выполнить({"llvm-dwarfdump-19", "--debug-info", "./т"});
    ASSERT_TRUE(dwarf) << dwarf.error();
    EXPECT_NE(dwarf->вывод.find("\"Lirna\""), std::string::npos) << dwarf->вывод;
    EXPECT_NE(dwarf->вывод.find("DW_LANG_C"), std::string::npos) << dwarf->вывод;
    auto as = выполнить({"llvm-as-19", "т.ll", "-o", "/dev/null"});
    ASSERT_TRUE(as) << as.error();
    EXPECT_EQ(as->код, 0) << as->ошибки;
    std::ifstream с_отладкой(папка / "т.ll");
    const std::string ir((std::istreambuf_iterator<char>(с_отладкой)), std::istreambuf_iterator<char>());
    EXPECT_NE(ir.find("#dbg_declare"), std::string::npos);
    EXPECT_NE(ir.find("retainedNodes"), std::string::npos);
    auto метод = выполнить({"gdb", "-batch", "-ex", "break Точка.сдвинуть", "-ex", "run", "-ex", "info args", "./т"});
    ASSERT_TRUE(метод) << метод.error();
    // шаг is 2 when главная calls the method, so the parameter must show 2 at the stop.
    EXPECT_NE(метод->вывод.find("д = 2"), std::string::npos) << метод->вывод;
    // Without -g the module carries no debug metadata.
    auto без = выполнить({(папка_программы / "запустить").string(), "-c", "т.код"});
    ASSERT_TRUE(без) << без.error();
    std::ifstream ll(папка / "т.ll");
    const std::string текст((std::istreambuf_iterator<char>(ll)), std::istreambuf_iterator<char>());
    EXPECT_EQ(текст.find("Debug Info Version"), std::string::npos);
    EXPECT_EQ(текст.find("!dbg"), std::string::npos);
    fs::remove_all(папка, код);
}
