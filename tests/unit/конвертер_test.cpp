// Converter mode of the driver: usage, the run over several files, and the in-place writer, whose
// effect on the files an end-to-end case cannot inspect.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "main/конвертер.h"

namespace fs = std::filesystem;
using namespace лирна;

namespace {

// Holds the exit code and the complete text of both streams, so a test can compare exact wording,
// including the order in which messages came.
struct Прогон {
    int код = 0;
    std::string вывод;
    std::string ошибки;
};

// Puts a program name and the mode switch in front, so a test passes just the words that follow
// them. The name differs on purpose from the "запустить" of the expected usage text, which
// therefore cannot be taken from the first argument.
Прогон прогнать(std::vector<std::string> после_программы, bool вывод_ломается = false, bool отладка = false) {
    std::vector<std::string> аргументы{"запустить-как-угодно", "--в-русский"};
    аргументы.insert(аргументы.end(), после_программы.begin(), после_программы.end());
    Прогон п;
    // Both callbacks write into п by reference, so п has to outlive the call below. With
    // вывод_ломается set, the output callback refuses before it appends, and п.вывод stays empty.
    драйвер::ПотокиКонвертера потоки{
        .вывод =
            [&](std::string_view т) -> std::expected<void, std::string> {
            if (вывод_ломается) return std::unexpected("на диске нет места");
            п.вывод += т;
            return {};
        },
        .ошибки = [&](std::string_view т) { п.ошибки += т; },
    };
    п.код = драйвер::запустить_конвертер(аргументы, потоки, отладка);
    return п;
}

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string, not
// a failure.
std::string прочитать(const fs::path& путь) {
    std::ifstream ф(путь, std::ios::binary);
    std::stringstream б;
    б << ф.rdbuf();
    return б.str();
}

void записать(const fs::path& путь, std::string_view текст, fs::perms права = fs::perms(0644)) {
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // permissions change. Setting them explicitly makes the result independent of the umask.
    std::ofstream(путь, std::ios::binary) << текст;
    fs::permissions(путь, права);
}

class ПапкаКонвертера : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in this buffer, so the string must be writable, and
        // папка may be set only after the call.
        std::string шаблон = (fs::temp_directory_path() / "lirna-конвертер-XXXXXX").string();
        ASSERT_NE(::mkdtemp(шаблон.data()), nullptr);
        папка = шаблон;
    }
    void TearDown() override {
        // Gives the owner full rights first, because a test that stops while the folder is
        // read-only would leave files that cannot be removed. The error_code overloads keep the
        // cleanup from throwing.
        std::error_code к;
        fs::permissions(папка, fs::perms::owner_all, к);
        fs::remove_all(папка, к);
    }
    // Nothing but the named files is left in the folder: no temporary file survives.
    std::vector<std::string> содержимое() const {
        std::vector<std::string> имена;
        for (const auto& з : fs::directory_iterator(папка)) имена.push_back(з.path().filename().string());
        // Directory iteration has no guaranteed order, so the names are sorted before anyone
        // compares them.
        std::sort(имена.begin(), имена.end());
        return имена;
    }
    fs::path папка;
};

const std::string ИСПОЛЬЗОВАНИЕ =
    "Использование: запустить --в-русский файл.код [--на-месте]\n"
    "Без --на-месте результат печатается на экран (один файл); с --на-месте файлы перезаписываются.\n";

}  // namespace

TEST(РежимКонвертера, ОшибкиИспользования) {
    // The cases are no words at all, the switch without a file, two files without the switch, and
    // an unknown "--" word that does not count as a file. Code 2 is for wrong usage; a failure
    // with a file gives 1.
    for (const auto& аргументы : std::vector<std::vector<std::string>>{{}, {"--на-месте"}, {"а.код", "б.код"}, {"--что-то"}}) {
        const Прогон п = прогнать(аргументы);
        EXPECT_EQ(п.код, 2);
        EXPECT_EQ(п.ошибки, ИСПОЛЬЗОВАНИЕ);
        EXPECT_EQ(п.вывод, "");
    }
}

TEST_F(ПапкаКонвертера, ОдинФайлНаСтандартныйВывод) {
    const fs::path ф = папка / "а.код";
    записать(ф, "a<b\n");
    // An unknown "--" word is no file; a word with a single "-" is one.
    Прогон п = прогнать({"--лишнее", ф.string()});
    EXPECT_EQ(п.код, 0) << п.ошибки;
    // The printed operator gets spaces that the source "a<b" did not have, so the text is laid out
    // anew, not patched in place.
    EXPECT_EQ(п.вывод, "a меньше b\n");
    EXPECT_EQ(прочитать(ф), "a<b\n");
    п = прогнать({"-x"});
    // Code 1 and not 2 shows that "-x" was accepted as a file name and failed later, on reading.
    EXPECT_EQ(п.код, 1);
    EXPECT_EQ(п.ошибки, "-x: не удалось прочитать: нет такого файла или папки\n");
}

TEST_F(ПапкаКонвертера, ОшибкиФайловИдутВСвоёмПорядке) {
    const fs::path плохой = папка / "плохой.код", хороший = папка / "хороший.код";
    записать(плохой, "a +\n");
    записать(хороший, "!a\n");
    // The two failing files come before the good one, so its conversion proves that the run goes
    // on after an error. The switch stands last to show that its position does not matter.
    const Прогон п = прогнать({(папка / "нет.код").string(), плохой.string(), хороший.string(), "--на-месте"});
    EXPECT_EQ(п.код, 1);
    EXPECT_EQ(п.вывод, хороший.string() + ": готово\n");
    EXPECT_TRUE(п.ошибки.starts_with((папка / "нет.код").string() + ": не удалось прочитать: нет такого файла или папки\n" +
                                     плохой.string() + ": строка 2, столбец 1: "))
        << п.ошибки;
    EXPECT_EQ(прочитать(хороший), "не a\n");
    EXPECT_EQ(прочитать(плохой), "a +\n");
}

TEST_F(ПапкаКонвертера, НаМестеПереписываетИСохраняетПрава) {
    const fs::path ф = папка / "права.код";
    // 0751 is an unusual mode, so a replacement file created with default permissions would be
    // noticed.
    записать(ф, "a && b\n", fs::perms(0751));
    const Прогон п = прогнать({"--на-месте", ф.string()});
    EXPECT_EQ(п.код, 0) << п.ошибки;
    EXPECT_EQ(п.вывод, ф.string() + ": готово\n");
    EXPECT_EQ(прочитать(ф), "a и b\n");
    EXPECT_EQ(fs::status(ф).permissions(), fs::perms(0751));
    EXPECT_EQ(содержимое(), std::vector<std::string>{"права.код"});
}

TEST_F(ПапкаКонвертера, НаМестеЧерезСимволическуюСсылку) {
    const fs::path ф = папка / "цель.код", ссылка = папка / "ссылка.код";
    записать(ф, "a || b\n");
    // The link's target is relative. The writer has to resolve it against the link's folder, not
    // the current directory of the test process.
    fs::create_symlink("цель.код", ссылка);
    ASSERT_TRUE(драйвер::записать_на_месте(ссылка, "a или b\n"));
    EXPECT_TRUE(fs::is_symlink(ссылка)) << "the link stays a link";
    EXPECT_EQ(прочитать(ф), "a или b\n");
}

// The name takes 242 + 7 = 249 bytes, as each Cyrillic letter is two bytes, and fits the usual
// limit of 255. The temporary name adds 1 + 7 bytes and reaches 257, so creating it fails before
// the original is touched.
TEST_F(ПапкаКонвертера, НеудачнаяЗаписьНеТрогаетФайл) {
    // The temporary file's name ("." + name + ".XXXXXX") is too long for the folder, whoever runs this.
    const fs::path ф = папка / (std::string(242, 'x') + ".код");
    записать(ф, "a < b\n", fs::perms(0600));
    const Прогон п = прогнать({"--на-месте", ф.string()});
    EXPECT_EQ(п.код, 1);
    EXPECT_EQ(п.вывод, "");
    EXPECT_EQ(п.ошибки, ф.string() + ": не удалось записать: слишком длинное имя\n");
    EXPECT_EQ(прочитать(ф), "a < b\n");
    EXPECT_EQ(fs::status(ф).permissions(), fs::perms(0600));
    EXPECT_EQ(содержимое().size(), 1u);
}

TEST_F(ПапкаКонвертера, ПапкаТолькоДляЧтения) {
    if (::geteuid() == 0) GTEST_SKIP() << "a privileged run writes into any folder";
    const fs::path ф = папка / "а.код";
    записать(ф, "a > b\n");
    // The file itself stays writable; only the folder refuses new entries. The write must fail
    // because it needs a temporary file beside the target.
    fs::permissions(папка, fs::perms(0500));
    auto итог = драйвер::записать_на_месте(ф, "a больше b\n");
    // Restored before the assertions, since a failed ASSERT leaves the test at once.
    fs::permissions(папка, fs::perms::owner_all);
    ASSERT_FALSE(итог);
    EXPECT_EQ(итог.error(), "нет доступа");
    EXPECT_EQ(прочитать(ф), "a > b\n");
}

TEST_F(ПапкаКонвертера, НеОбычныйФайлНеЗаменяется) {
    const fs::path канал = папка / "канал";
    // A plain open of a pipe with nobody at the other end can wait forever, so the kind of file
    // has to be checked before its contents are touched.
    ASSERT_EQ(::mkfifo(канал.c_str(), 0644), 0);
    auto итог = драйвер::записать_на_месте(канал, "x");
    ASSERT_FALSE(итог);
    EXPECT_EQ(итог.error(), "это не обычный файл");
    EXPECT_TRUE(fs::is_fifo(канал));
}

TEST_F(ПапкаКонвертера, СбойСтандартногоВыводаЭтоОтказ) {
    const fs::path ф = папка / "а.код";
    записать(ф, "a<b\n");
    Прогон п = прогнать({ф.string()}, true);
    EXPECT_EQ(п.код, 1);
    EXPECT_EQ(п.ошибки, "не удалось записать в стандартный вывод: на диске нет места\n");
    // In place, the file is replaced first and "готово" is printed afterwards. A broken output
    // therefore still gives code 1, although the conversion is already on disk.
    п = прогнать({"--на-месте", ф.string()}, true);
    EXPECT_EQ(п.код, 1);
    EXPECT_EQ(прочитать(ф), "a меньше b\n") << "the file itself was written";
}

TEST_F(ПапкаКонвертера, ОтладкаНеПишетНебезопасноеНаМесто) {
    const fs::path ф = папка / "а.код";
    // The conversion turns %$x% into %%x%%, and the program tree it yields differs from the
    // original one. That is what triggers the refusal.
    const std::string текст = "x = \"%$x%\"\n";
    записать(ф, текст);
    // To standard output the trace switch shows what the first attempt made, with its traces.
    Прогон п = прогнать({ф.string()}, false, true);
    EXPECT_EQ(п.код, 0);
    EXPECT_EQ(п.вывод, "x = \"%%x%%\"\n");
    EXPECT_TRUE(п.ошибки.starts_with("РАСХОЖДЕНИЕ:\n")) << п.ошибки;
    // In place the refusal stands and the file keeps its text.
    п = прогнать({"--на-месте", ф.string()}, false, true);
    EXPECT_EQ(п.код, 1);
    EXPECT_EQ(п.вывод, "");
    EXPECT_TRUE(п.ошибки.ends_with(ф.string() +
                                   ": конвертация небезопасна: дерево программы после конвертации отличается от исходного\n"))
        << п.ошибки;
    EXPECT_EQ(прочитать(ф), текст);
}

// The process's own standard output: a full device and a pipe nobody reads are failures, seen
// as such (SIGPIPE does not end the run).
TEST_F(ПапкаКонвертера, НастоящийСтандартныйВывод) {
    const fs::path ф = папка / "а.код";
    записать(ф, "a<b\n");
    const std::vector<std::string> аргументы{"запустить", "--в-русский", ф.string()};
    // Text still waiting in either buffer would otherwise go to the substituted descriptor and be
    // lost or spoil the result.
    std::cout.flush();
    std::fflush(stdout);
    const int прежний = ::dup(STDOUT_FILENO);
    ASSERT_GE(прежний, 0);

    // Each write to /dev/full fails with "no space left", which imitates a full disk without
    // filling one.
    const int полный = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(полный, 0);
    ::dup2(полный, STDOUT_FILENO);
    ::close(полный);
    // Called without streams, so the driver uses its own default ones, which end at descriptor 1.
    const int код_полный = драйвер::запустить_конвертер(аргументы);

    int трубка[2];
    // The read end is closed before the run, so writing meets a broken pipe at once.
    ASSERT_EQ(::pipe(трубка), 0);
    ::close(трубка[0]);
    ::dup2(трубка[1], STDOUT_FILENO);
    ::close(трубка[1]);
    const int код_трубка = драйвер::запустить_конвертер(аргументы);

    ::dup2(прежний, STDOUT_FILENO);
    ::close(прежний);
    // Checked only after the real output is back, because a failed expectation prints its message
    // there.
    EXPECT_EQ(код_полный, 1);
    EXPECT_EQ(код_трубка, 1);
}
