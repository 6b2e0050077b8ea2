// The shared tools under the package manager and the front command: digests, gzip, atomic files,
// temporary folders, curl's command line.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "общее/процесс.h"
#include "общее/сеть.h"
#include "общее/сжатие.h"
#include "общее/файлы.h"
#include "общее/хеш.h"
#include "общее/юникод.h"

#include "файлы_теста.h"

namespace {

using лирна::тесты::прочитать;
using лирна::тесты::записать;

namespace fs = std::filesystem;
using namespace лирна;


TEST(Хеш, РавенSha256sum) {
    auto папка = файлы::ВременнаяПапка::создать("lirna-хеш-");
    ASSERT_TRUE(папка.has_value());
    std::mt19937 случай(7);
    std::string случайные(100000, '\0');
    for (char& с : случайные) с = static_cast<char>(случай());
    // 55 and 56 bytes straddle the padding block; 64 is one whole block.
    for (const std::string& данные : {std::string(), std::string(55, 'a'), std::string(56, 'b'), std::string(64, 'c'), случайные}) {
        const fs::path файл = папка->путь() / "данные";
        std::ofstream(файл, std::ios::binary) << данные;
        auto итог = процесс::выполнить({.аргументы = {"sha256sum", файл.string()}, .вывод = процесс::Поток::Перехватить});
        ASSERT_TRUE(итог.has_value());
        const std::string ждали = итог->вывод.substr(0, 64);
        EXPECT_EQ(хеш::sha256_hex(данные), ждали) << данные.size();
        EXPECT_EQ(хеш::sha256_файла(файл).value_or(""), ждали) << данные.size();
    }
    EXPECT_FALSE(хеш::sha256_файла(папка->путь() / "нет").has_value());
}

std::string gzip(const std::string& данные) {
    z_stream поток{};
    deflateInit2(&поток, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string итог(deflateBound(&поток, данные.size()), '\0');
    поток.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(данные.data()));
    поток.avail_in = static_cast<uInt>(данные.size());
    поток.next_out = reinterpret_cast<Bytef*>(итог.data());
    поток.avail_out = static_cast<uInt>(итог.size());
    deflate(&поток, Z_FINISH);
    итог.resize(поток.total_out);
    deflateEnd(&поток);
    return итог;
}

TEST(Сжатие, GzipСПределом) {
    const std::string текст = "строка\n" + std::string(10000, 'x');
    EXPECT_EQ(сжатие::распаковать_gzip(gzip(текст), 1 << 20).value_or(""), текст);
    // A bomb: a little gzip that grows past the bound stops there.
    const std::string бомба = gzip(std::string(10 << 20, '\0'));
    auto итог = сжатие::распаковать_gzip(бомба, 1 << 20);
    ASSERT_FALSE(итог.has_value());
    EXPECT_TRUE(итог.error().больше_предела);
    const std::string сжатый = gzip(текст);
    for (const std::string& плохой : {сжатый.substr(0, сжатый.size() / 2), std::string("просто байты"), std::string()}) {
        auto и = сжатие::распаковать_gzip(плохой, 1 << 20);
        ASSERT_FALSE(и.has_value());
        EXPECT_FALSE(и.error().больше_предела);
    }
}

TEST(Файлы, АтомарнаяЗапись) {
    auto папка = файлы::ВременнаяПапка::создать("lirna-атом-");
    ASSERT_TRUE(папка.has_value());
    const fs::path файл = папка->путь() / "лирна.блокировка";
    std::ofstream(файл) << "старое\n";
    fs::permissions(файл, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(файлы::записать_атомарно(файл, "новое\n").has_value());
    EXPECT_EQ(прочитать(файл), "новое\n");
    EXPECT_EQ(fs::status(файл).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A write that fails halfway (the file size limit) leaves the old file and no temporary.
    const pid_t ребёнок = fork();
    ASSERT_GE(ребёнок, 0);
    if (ребёнок == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit предел{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &предел);
        _exit(файлы::записать_атомарно(файл, std::string(100000, 'x')).has_value() ? 0 : 3);
    }
    int состояние = 0;
    waitpid(ребёнок, &состояние, 0);
    EXPECT_EQ(WEXITSTATUS(состояние), 3);
    EXPECT_EQ(прочитать(файл), "новое\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(папка->путь()), fs::directory_iterator{}), 1);
    EXPECT_FALSE(файлы::записать_атомарно(папка->путь() / "нет" / "ф", "x").has_value());
}

TEST(Файлы, ВременнаяПапкаУходитЦеликом) {
    fs::path где;
    {
        auto папка = файлы::ВременнаяПапка::создать("lirna-врем-");
        ASSERT_TRUE(папка.has_value());
        где = папка->путь();
        std::ofstream(где / "файл") << "x";
        fs::create_directory(где / "вложенная");
        EXPECT_TRUE(fs::is_directory(где));
    }
    EXPECT_FALSE(fs::exists(где));
}

TEST(Сеть, АдресПоследнимИТолькоHttp) {
    const auto запуск = сеть::запуск_curl({"-sS", "--max-time", "30"}, "-o/etc/passwd");
    EXPECT_EQ(запуск.аргументы, (std::vector<std::string>{"curl", "-sS", "--max-time", "30", "--proto", "=http,https", "--url",
                                                            "-o/etc/passwd"}));
}

TEST(Процесс, ПределВывода) {
    auto итог = процесс::выполнить({.аргументы = {"yes"}, .вывод = процесс::Поток::Перехватить, .предел_вывода = 100000});
    ASSERT_TRUE(итог.has_value());
    EXPECT_TRUE(итог->вывод_превышен);
    EXPECT_GT(итог->вывод.size(), 100000u);
    auto малый = процесс::выполнить({.аргументы = {"printf", "abc"}, .вывод = процесс::Поток::Перехватить, .предел_вывода = 3});
    ASSERT_TRUE(малый.has_value());
    EXPECT_FALSE(малый->вывод_превышен);
    EXPECT_EQ(малый->вывод, "abc");
}

// Three pipes kept open; the child meets a closed pipe with the default SIGPIPE, ours ignored.
TEST(Процесс, ЗапускСТрубами) {
    const auto прежний = std::signal(SIGPIPE, SIG_IGN);
    auto р = процесс::начать({.аргументы = {"sh", "-c", "read s; echo \"<$s>\"; yes | head -c 1 >/dev/null; echo конец >&2"}});
    ASSERT_TRUE(р.has_value()) << р.error();
    ASSERT_EQ(write(р->ввод, "ввод\n", std::strlen("ввод\n")), static_cast<ssize_t>(std::strlen("ввод\n")));
    const auto прочитать = [](int д) {
        std::string всё;
        char б[256];
        for (ssize_t n; (n = read(д, б, sizeof б)) > 0;) всё.append(б, static_cast<std::size_t>(n));
        return всё;
    };
    EXPECT_EQ(прочитать(р->вывод), "<ввод>\n");
    EXPECT_EQ(прочитать(р->ошибки), "конец\n");  // `yes` said nothing of a broken pipe
    EXPECT_EQ(процесс::дождаться(*р).код, 0);
    EXPECT_EQ(р->ввод, -1);
    std::signal(SIGPIPE, прежний);
    EXPECT_FALSE(процесс::начать({.аргументы = {"/нет/такой/программы"}}).has_value());
}

// A name PATH does not know never runs from the child's folder, even when a file there has it.
TEST(Процесс, НеИзТекущейПапки) {
    auto папка = файлы::ВременнаяПапка::создать("лирна-процесс-");
    ASSERT_TRUE(папка.has_value());
    const auto прога = папка->путь() / "подложная";
    std::ofstream(прога) << "#!/bin/sh\necho подложная\n";
    std::filesystem::permissions(прога, std::filesystem::perms::owner_all);
    for (const char* путь : {"/нет/такой/папки", ""}) {
        auto итог = процесс::выполнить({.аргументы = {"подложная"}, .папка = папка->путь().string(),
                                        .окружение = {{"PATH", путь}}, .вывод = процесс::Поток::Перехватить});
        ASSERT_FALSE(итог.has_value()) << путь << ": " << итог->вывод;
        EXPECT_EQ(итог.error(), std::strerror(ENOENT));
    }
    // Found but not executable: the system's own refusal.
    std::filesystem::permissions(прога, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto итог = процесс::выполнить({.аргументы = {"подложная"}, .окружение = {{"PATH", папка->путь().string()}}});
    ASSERT_FALSE(итог.has_value());
    EXPECT_EQ(итог.error(), std::strerror(EACCES));
}

// An ignored SIGCHLD inherited from the parent must not turn a child's failure into success.
TEST(Процесс, SigchldПроигнорирован) {
    const auto прежний = std::signal(SIGCHLD, SIG_IGN);
    auto итог = процесс::выполнить({.аргументы = {"sh", "-c", "exit 3"}});
    std::signal(SIGCHLD, прежний);
    ASSERT_TRUE(итог.has_value());
    EXPECT_EQ(итог->код, 3);
}

// Outside bytes become valid UTF-8 with one U+FFFD for each maximal invalid subsequence; full
// case mappings may change a text's length.
TEST(Юникод, РемонтИРегистр) {
    const std::string з = "\xEF\xBF\xBD";
    const std::pair<std::string, std::string> случаи[] = {
        {"ж\xE2\x82" "A", "ж" + з + "A"},              // a cut three-byte character: one replacement
        {"\xF0\x80", з + з},                          // F0 cannot go on with 80
        {"\xED\xA0\x80", з + з + з},                    // a surrogate is no character
        {"\xC0\xAF", з + з},                          // nor an overlong form
        {"\xF4\x90\x80\x80", з + з + з + з},              // nor anything above U+10FFFF
        {"😀\xF0\x9F\x98", "😀" + з},
    };
    for (const auto& [байты, ожидается] : случаи) EXPECT_EQ(юникод::как_utf8(байты), ожидается) << байты;
    EXPECT_EQ(юникод::в_заглавные_полностью("straße ёж"), "STRASSE ЁЖ");
    EXPECT_EQ(юникод::в_строчные_полностью("ÄÖ İ"), "äö i\u0307");
}

}  // namespace
