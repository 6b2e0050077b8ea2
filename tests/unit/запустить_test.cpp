// The built compiler started with no arguments at all, which a .код case cannot ask for (it always
// passes at least its file). The program is started by its bare name, as a user would, so the
// help names it "запустить".
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>

#include "main/командная_строка.h"
#include "общее/процесс.h"

namespace fs = std::filesystem;

TEST(Запустить, БезАргументов) {
    std::error_code код;
    // Two levels up from the running test binary, then bin: a test at /b/tests/x looks in /b/bin.
    // If the link cannot be read, the path is empty and the search falls back to the relative
    // "bin"; where the program is not there, the test is skipped.
    const fs::path папка_программы = fs::read_symlink("/proc/self/exe", код).parent_path().parent_path() / "bin";
    if (!fs::exists(папка_программы / "запустить")) GTEST_SKIP() << "нет " << папка_программы / "запустить";
    // With SIGPIPE ignored, a write to a pipe whose reader has gone returns an error instead of
    // ending the whole test process.
    std::signal(SIGPIPE, SIG_IGN);

    // mkdtemp overwrites the six X in place, so the string must be writable, and from then on it
    // holds the real folder name used below.
    std::string шаблон = (fs::temp_directory_path() / "lirna-zap-XXXXXX").string();
    ASSERT_NE(mkdtemp(шаблон.data()), nullptr);
    // The program is looked up on this process's own PATH.
    const char* path = std::getenv("PATH");
    // The ":" in the comparison keeps /b/bin2 from passing for /b/bin. A PATH that already starts
    // with the folder stays as it is, so repeated runs in one process do not lengthen it.
    if (!path || !std::string_view(path).starts_with(папка_программы.string() + ":")) {
        const std::string новый_path = папка_программы.string() + ":" + (path ? path : "/usr/bin:/bin");
        setenv("PATH", новый_path.c_str(), 1);
    }
    лирна::процесс::Запуск запуск{.аргументы = {"запустить"}, .папка = шаблон};
    запуск.вывод = лирна::процесс::Поток::Перехватить;
    запуск.ошибки = лирна::процесс::Поток::Перехватить;
    запуск.предел_времени = std::chrono::seconds(60);
    auto итог = лирна::процесс::выполнить(запуск);
    // Removed before the checks, because a failed ASSERT returns at once and would leave the
    // folder behind.
    fs::remove_all(шаблон, код);
    ASSERT_TRUE(итог) << итог.error();
    EXPECT_EQ(итог->ошибки, "Не указан файл для компиляции.\n\n" + лирна::драйвер::текст_подсказки("запустить"));
    EXPECT_EQ(итог->вывод, "");
    EXPECT_EQ(итог->код, 1);
}

// A build started in a folder it cannot write: the note, "Готово: " with the absolute fallback
// path, and a run from there. As root the compiler runs as nobody, since root writes anywhere.
TEST(Запустить, ПапкаТолькоДляЧтения) {
    std::error_code код;
    const fs::path папка_программы = fs::read_symlink("/proc/self/exe", код).parent_path().parent_path() / "bin";
    if (!fs::exists(папка_программы / "запустить")) GTEST_SKIP() << "нет " << папка_программы / "запустить";
    std::signal(SIGPIPE, SIG_IGN);
    std::string шаблон = (fs::temp_directory_path() / "lirna-ro-XXXXXX").string();
    ASSERT_NE(mkdtemp(шаблон.data()), nullptr);
    const fs::path корень = шаблон, папка = корень / "только_чтение", временная = корень / "временная";
    fs::create_directories(папка);
    fs::create_directories(временная);
    {
        // The inner scope closes the file, so its text is on disk before the compiler reads it.
        std::ofstream файл(папка / "привет.код");
        файл << "функция главная()\n    вывести(\"из запасной папки\")\nконец\n";
    }
    std::vector<std::string> начало;
    // The root folder changes owner too: mkdtemp makes it with mode 0700, and user 65534 could not
    // enter it otherwise.
    if (geteuid() == 0) {
        for (const auto& путь : {корень, папка, временная, папка / "привет.код"}) {
            ASSERT_EQ(chown(путь.c_str(), 65534, 65534), 0);
        }
        начало = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    // Comes after the source is written, since from here on even the folder's owner can create
    // nothing in it.
    fs::permissions(папка, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const char* path = std::getenv("PATH");
    const std::string путь_поиска = папка_программы.string() + ":" + (path ? path : "/usr/bin:/bin");
    auto запустить = [&](std::vector<std::string> аргументы) {
        std::vector<std::string> всё = начало;
        всё.push_back((папка_программы / "запустить").string());
        всё.insert(всё.end(), аргументы.begin(), аргументы.end());
        лирна::процесс::Запуск запуск{.аргументы = всё, .папка = папка.string()};
        запуск.окружение = {{"TMPDIR", временная.string()}, {"PATH", путь_поиска}};
        запуск.вывод = лирна::процесс::Поток::Перехватить;
        запуск.ошибки = лирна::процесс::Поток::Перехватить;
        запуск.предел_времени = std::chrono::seconds(120);
        return лирна::процесс::выполнить(запуск);
    };
    const fs::path запасная = временная / "lirna-сборка";
    const std::string заметка = "Текущая папка только для чтения: результат сборки лежит в " + запасная.string() + "\n";
    // With -c the program is built but not run, so standard output carries the "Готово: " line.
    // The second call runs it, and there the note must stay on the error stream, leaving standard
    // output to the program.
    auto сборка = запустить({"-c", "привет.код"});
    ASSERT_TRUE(сборка) << сборка.error();
    EXPECT_EQ(сборка->код, 0) << сборка->ошибки;
    EXPECT_EQ(сборка->ошибки, заметка);
    EXPECT_EQ(сборка->вывод, "Готово: " + (запасная / "привет").string() + "\n");
    auto запуск = запустить({"привет.код"});
    ASSERT_TRUE(запуск) << запуск.error();
    EXPECT_EQ(запуск->код, 0) << запуск->ошибки;
    EXPECT_EQ(запуск->ошибки, заметка);
    EXPECT_EQ(запуск->вывод, "из запасной папки\n");
    // Deleting a file needs write permission on its folder, so the permission comes back before
    // the removal.
    fs::permissions(папка, fs::perms::owner_all);
    fs::remove_all(корень, код);
}
