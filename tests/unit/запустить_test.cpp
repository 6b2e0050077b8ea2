// The built compiler started with no arguments at all, which a .код case cannot ask for (it always
// passes at least its file). The program is started by its bare name, as a user would, so the
// help names it "запустить".
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/командная_строка.h"
#include "общее/процесс.h"

namespace fs = std::filesystem;

TEST(Запустить, БезАргументов) {
    std::error_code код;
    const fs::path папка_программы = fs::read_symlink("/proc/self/exe", код).parent_path().parent_path() / "bin";
    if (!fs::exists(папка_программы / "запустить")) GTEST_SKIP() << "нет " << папка_программы / "запустить";
    std::signal(SIGPIPE, SIG_IGN);

    std::string шаблон = (fs::temp_directory_path() / "lirna-zap-XXXXXX").string();
    ASSERT_NE(mkdtemp(шаблон.data()), nullptr);
    // The program is looked up on this process's own PATH.
    const char* path = std::getenv("PATH");
    if (!path || !std::string_view(path).starts_with(папка_программы.string() + ":")) {
        const std::string новый_path = папка_программы.string() + ":" + (path ? path : "/usr/bin:/bin");
        setenv("PATH", новый_path.c_str(), 1);
    }
    лирна::процесс::Запуск запуск{.аргументы = {"запустить"}, .папка = шаблон};
    запуск.вывод = лирна::процесс::Поток::Перехватить;
    запуск.ошибки = лирна::процесс::Поток::Перехватить;
    запуск.предел_времени = std::chrono::seconds(60);
    auto итог = лирна::процесс::выполнить(запуск);
    fs::remove_all(шаблон, код);
    ASSERT_TRUE(итог) << итог.error();
    EXPECT_EQ(итог->ошибки, "Не указан файл для компиляции.\n\n" + лирна::драйвер::текст_подсказки("запустить"));
    EXPECT_EQ(итог->вывод, "");
    EXPECT_EQ(итог->код, 1);
}
