// The update's pure parts: the version key, the feed's choice, the checksum line, the release notes,
// the command's options and texts, the installation root, and the replacement with its restore.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "обновление/обновление.h"
#include "общее/файлы.h"

#include "файлы_теста.h"

namespace {

using namespace лирна::обновление;
using лирна::тесты::записать;
using лирна::тесты::прочитать;

// The expected name is fixed for Linux on x86_64, and имя_архива() must return the same, so these
// tests are tied to that platform.
const std::string ИМЯ = "Lirna-Compiler-Linux-x86_64.tar.gz";

// The caller's optional owns the folder object and must live as long as the returned path is used.
// The path is made canonical because the installation root is compared after links are resolved,
// and the temporary directory may itself be reached through a link.
fs::path временная(std::optional<лирна::файлы::ВременнаяПапка>& папка) {
    папка.emplace(*лирна::файлы::ВременнаяПапка::создать("обновление-тест-"));
    return fs::canonical(папка->путь());
}

// The key has three numbers. A missing part or one that is not wholly a number counts as 0, outer
// spaces and a single plus are accepted, and a fourth part is ignored. The largest 64-bit value,
// 18446744073709551615, is kept, while one more overflows and becomes 0.
TEST(Обновление, Номер) {
    const std::vector<std::pair<std::string, Номер>> случаи = {
        {"1.2", {1, 2, 0}},
        {"1.x.3", {1, 0, 3}},
        {" 1 . 2 . 3 ", {1, 2, 3}},
        {"1.2.3.4", {1, 2, 3}},
        {"+1.+2.++3", {1, 2, 0}},
        {"-1.1e3.0x10", {0, 0, 0}},
        {"", {0, 0, 0}},
        {"1..2", {1, 0, 2}},
        {"18446744073709551615.18446744073709551616.7", {18446744073709551615u, 0, 7}},
    };
    for (const auto& [текст, ключ] : случаи) EXPECT_EQ(номер(текст), ключ) << текст;
    // Parts compare as numbers: 10 is greater than 9, although "0.10.0" sorts before "0.9.9" as
    // text.
    EXPECT_GT(номер("0.10.0"), номер("0.9.9"));
    EXPECT_EQ(номер("1.2.3.4"), номер("1.2.3"));
}

TEST(Обновление, АдресИИмя) {
    EXPECT_EQ(имя_архива(), ИМЯ);
    // A null pointer, as getenv gives for an unset variable, selects the built-in address; a given
    // string is returned unchanged.
    EXPECT_EQ(адрес_ленты(nullptr), АДРЕС_ЛЕНТЫ);
    EXPECT_EQ(адрес_ленты(""), "");
    EXPECT_EQ(адрес_ленты("http://127.0.0.1:1/r"), "http://127.0.0.1:1/r");
}

// The address is inserted as raw JSON, so a caller supplies the quotes itself. This lets cases
// pass 7 or null where a string is expected.
std::string ассет(const std::string& имя, const std::string& адрес) {
    return R"({"name":")" + имя + R"(","browser_download_url":)" + адрес + "}";
}
// The fields and the assets are raw JSON too, which allows a bare number among the assets. The
// comma before "assets" appears only when there are fields, otherwise the text would not parse.
std::string релиз(const std::string& поля, const std::vector<std::string>& ассеты) {
    std::string текст = "{" + поля + (поля.empty() ? "" : ",") + R"("assets":[)";
    for (std::size_t i = 0; i < ассеты.size(); ++i) текст += (i ? "," : "") + ассеты[i];
    return текст + "]}";
}

TEST(Обновление, ВыборНовейшего) {
    const std::string архив = ассет(ИМЯ, R"("http://h/a")");
    const std::string суммы = ассет("SHA256SUMS", R"("http://h/s")");
    // Builds the expected value. The file name is ИМЯ throughout, since a release without this
    // platform's archive is never chosen.
    auto р = [](std::string версия, std::string архив, std::string суммы, std::string описание = "") {
        return std::optional<Релиз>(Релиз{std::move(версия), std::move(архив), std::move(суммы), ИМЯ, std::move(описание)});
    };
    // The first member names the case in failure messages. An empty optional means that no release
    // fits, which is a successful answer and not an error.
    struct Случай {
        std::string что, лента;
        std::optional<Релиз> релиз;
    };
    // A candidate needs a tag starting with "compiler-v" and a string address on the first asset
    // named like the archive; a later asset of that name does not help. Draft and prerelease
    // exclude a release only as the JSON value true, so "true" and 1 do not. The greatest key
    // wins, and on a tie the earlier entry stays: 1.0 and 1.0.0 both give {1, 0, 0}. Checksum
    // files are tried by name, not by feed position: SHA256SUMS.txt beats a default.txt listed
    // before it. If the first SHA256SUMS has no string address, the search goes on to the next
    // name, not to the second SHA256SUMS.
    const std::vector<Случай> случаи = {
        {"пустой список", "[]", std::nullopt},
        {"черновик и проба не в счёт",
         "[" + релиз(R"("tag_name":"compiler-v9.0","draft":true)", {архив}) + "," +
             релиз(R"("tag_name":"compiler-v8.0","prerelease":true)", {архив}) + "," +
             релиз(R"("tag_name":"compiler-v1.0","body":"заметки")", {архив, суммы}) + "]",
         р("1.0", "http://h/a", "http://h/s", "заметки")},
        {"draft строкой — не черновик", "[" + релиз(R"("tag_name":"compiler-v2.0","draft":"true","prerelease":1)", {архив}) + "]",
         р("2.0", "http://h/a", "")},
        {"теги без приставки",
         "[" + релиз(R"("tag_name":"0.5.0")", {архив}) + "," + релиз(R"("tag_name":"compiler-0.6.0")", {архив}) + "," +
             релиз(R"("tag_name":5)", {архив}) + "]",
         std::nullopt},
        {"тег из одной приставки", "[" + релиз(R"("tag_name":"compiler-v")", {архив}) + "]", р("", "http://h/a", "")},
        {"новее, но без архива этой платформы",
         "[" + релиз(R"("tag_name":"compiler-v3.0")", {ассет("Lirna-Compiler-macOS-Intel.tar.gz", R"("http://h/m")")}) + "," +
             релиз(R"("tag_name":"compiler-v1.0")", {архив}) + "]",
         р("1.0", "http://h/a", "")},
        {"только первый ассет с именем",
         "[" + релиз(R"("tag_name":"compiler-v3.0")", {ассет(ИМЯ, "7"), архив}) + "]", std::nullopt},
        {"равные: первый в ленте",
         "[" + релиз(R"("tag_name":"compiler-v1.0")", {ассет(ИМЯ, R"("http://h/первый")")}) + "," +
             релиз(R"("tag_name":"compiler-v1.0.0")", {архив}) + "]",
         р("1.0", "http://h/первый", "")},
        {"строго новее позже в ленте",
         "[" + релиз(R"("tag_name":"compiler-v0.9.9")", {архив}) + "," +
             релиз(R"("tag_name":"compiler-v0.10.0","body":7)", {ассет(ИМЯ, R"("http://h/б")")}) + "]",
         р("0.10.0", "http://h/б", "")},
        {"суммы по порядку имён",
         "[" + релиз(R"("tag_name":"compiler-v1.0")", {ассет("default.txt", R"("http://h/d")"), архив,
                                                           ассет("SHA256SUMS.txt", R"("http://h/t")")}) +
             "]",
         р("1.0", "http://h/a", "http://h/t")},
        {"имя сумм без адреса-строки уступает следующему",
         "[" + релиз(R"("tag_name":"compiler-v1.0")", {ассет("SHA256SUMS", "null"), ассет("SHA256SUMS", R"("http://h/2")"), архив,
                                                           ассет("суммы.txt", R"("http://h/р")")}) +
             "]",
         р("1.0", "http://h/a", "http://h/р")},
        {"только default.txt", "[" + релиз(R"("tag_name":"compiler-v1.0")", {архив, ассет("default.txt", R"("http://h/d")")}) + "]",
         р("1.0", "http://h/a", "http://h/d")},
        {"assets не список и чужие элементы",
         R"([{"tag_name":"compiler-v2.0","assets":{"name":"x"}}, 5, "строка", )" +
             релиз(R"("tag_name":"compiler-v1.0")", {"3", архив}) + "]",
         р("1.0", "http://h/a", "")},
    };
    for (const auto& с : случаи) {
        const auto итог = выбрать_новейший(с.лента);
        // Stops on an error, because the next check dereferences the result.
        ASSERT_TRUE(итог) << с.что << ": " << итог.error();
        EXPECT_EQ(*итог, с.релиз) << с.что;
    }
    // Valid JSON of the wrong shape has its own message, apart from text that does not parse at
    // all. For the latter only the beginning is compared, as the rest is the JSON parser's
    // wording.
    EXPECT_EQ(выбрать_новейший("{}").error(), "ответ GitHub не похож на список релизов");
    EXPECT_EQ(выбрать_новейший("5").error(), "ответ GitHub не похож на список релизов");
    EXPECT_TRUE(выбрать_новейший("<html>").error().starts_with("ответ GitHub не разобран: parse error at line 1, column 1"));
    EXPECT_TRUE(выбрать_новейший("").error().starts_with("ответ GitHub не разобран: "));
}

TEST(Обновление, ПростойТекст) {
    // Line by line, a "## " heading is dropped, "### X" becomes "X:" and a leading "- " becomes a
    // bullet; other heading levels, indented items and asterisks stay. Trailing spaces are cut
    // before the markers are matched, so "- " alone shrinks to "-" and is no bullet. Runs of blank
    // lines collapse to one, and those at either end vanish. In the first case the heading goes
    // with the blank line after it, and the two blank lines before the thanks become one.
    const std::vector<std::pair<std::string, std::string>> случаи = {
        {"## Лирна 0.4.17\n\n### Исправлено\n- печать чисел\n\n\nСпасибо!", "Исправлено:\n• печать чисел\n\nСпасибо!"},
        {"## Заголовок\r\n\r\n### Новое\r\n- пункт\r\n\r\n\r\nКонец\r\n", "Новое:\n• пункт\n\nКонец"},
        {"#### четыре\n# один\n  - отступ\n* звёздочка", "#### четыре\n# один\n  - отступ\n* звёздочка"},
        {"-\n- \nтекст", "-\n-\nтекст"},
        {"## а\n\n## б\n\n", ""},
        {"\n\n  \nначало   \t\n\n\n\nконец", "начало\n\nконец"},
        {"##без пробела\n###\n### ", "##без пробела\n###\n###"},
        {"", ""},
    };
    for (const auto& [markdown, текст] : случаи) EXPECT_EQ(простой_текст(markdown), текст) << markdown;
}

TEST(Обновление, ЖурналИзЛенты) {
    EXPECT_EQ(*журнал_из_ленты("[]", 10), "Релизов компилятора пока нет.");
    // Neither tag begins with "compiler-v", so the answer is the same as for an empty list.
    EXPECT_EQ(*журнал_из_ленты(R"([{"tag_name":"v1.0"},{"tag_name":"compiler-1.0"}])", 10), "Релизов компилятора пока нет.");
    EXPECT_EQ(журнал_из_ленты("{}", 10).error(), "ответ GitHub не похож на список релизов");
    // Dates are the first ten characters, not bytes; equal keys keep the feed's order.
    const std::string лента = R"([
        {"tag_name":"compiler-v1.0","published_at":"２０２６-０３-０１T10:00:00Z","body":"- а"},
        {"tag_name":"compiler-v1.0.0","published_at":7,"body":"## только заголовок"},
        {"tag_name":"compiler-v2.0","draft":true,"body":"- черновик"},
        {"tag_name":"compiler-v1.5","prerelease":true,"published_at":"2026-04-01T10:00:00Z"},
        {"tag_name":"compiler-v0.9","published_at":"","body":"- старое"}
    ])";
    // Each entry is a heading, a newline and the notes, and entries are joined by two newlines.
    // Empty notes therefore leave three newlines in a row, as after 1.5. A date that is missing,
    // empty or not a string drops the brackets as well.
    EXPECT_EQ(*журнал_из_ленты(лента, 10),
              "Версия 1.5 (2026-04-01)\n\n\nВерсия 1.0 (２０２６-０３-０１)\n• а\n\nВерсия 1.0.0\n\n\nВерсия 0.9\n• старое");
    // The limit applies after sorting: 1.5 is the fourth entry in the feed, yet it is the one
    // kept.
    EXPECT_EQ(*журнал_из_ленты(лента, 1), "Версия 1.5 (2026-04-01)\n");
    // Twelve releases in any order: the ten greatest, greatest first.
    std::string двенадцать = "[";
    for (int i : {3, 11, 1, 7, 12, 5, 9, 2, 10, 4, 8, 6}) {
        // A size above 1 means that something already follows the opening bracket, so a comma is
        // needed.
        двенадцать += std::string(двенадцать.size() > 1 ? "," : "") + R"({"tag_name":"compiler-v0.)" + std::to_string(i) + R"(.0"})";
    }
    std::string ожидается;
    // Counting from 12 down to 3 gives ten entries, so 0.2.0 and 0.1.0 fall outside the limit.
    // Sorting by text would have put 0.9.0 first.
    for (int i = 12; i >= 3; --i) ожидается += (i < 12 ? "\n\n" : "") + ("Версия 0." + std::to_string(i) + ".0\n");
    EXPECT_EQ(*журнал_из_ленты(двенадцать + "]", 10), ожидается);
}

TEST(Обновление, ОжидаемаяСумма) {
    const std::string цифры(64, 'a');
    // The name must match the whole rest of the line, after any leading asterisks and without
    // trailing blanks or a carriage return; a ".sig" ending or a folder in front is another file.
    // The digits come back in lower case, and the first matching line wins. Their number is not
    // checked here: "bbb" is returned as it stands.
    const std::vector<std::pair<std::string, std::optional<std::string>>> случаи = {
        {цифры + "  " + ИМЯ + "\n", цифры},
        {цифры + " *" + ИМЯ, цифры},
        {цифры + " **" + ИМЯ + "\r\n", цифры},
        {std::string(64, 'A') + "  " + ИМЯ, цифры},
        {"ABCDEF\t" + ИМЯ + "  \r\n", "abcdef"},
        {цифры + "  Lirna-Compiler-macOS-Intel.tar.gz\n", std::nullopt},
        {цифры + "  " + ИМЯ + ".sig\n" + цифры + "  другой/" + ИМЯ, std::nullopt},
        {"\n\n  \nbbb  " + ИМЯ + "\nccc  " + ИМЯ, "bbb"},
        {"", std::nullopt},
    };
    for (const auto& [список, сумма] : случаи) EXPECT_EQ(ожидаемая_сумма(список, ИМЯ), сумма) << список;
}

TEST(Обновление, Параметры) {
    using П = Параметры;
    // Words match exactly, including case, and unknown ones are ignored without an error. The log
    // wins over the rollback whichever is written first, and the other two switches combine with
    // any order of words.
    const std::vector<std::pair<std::vector<std::string>, П>> случаи = {
        {{}, {}},
        {{"--проверить"}, {.проверить = true}},
        {{"x", "--для-панели", "--проверить"}, {.проверить = true, .для_панели = true}},
        {{"--откатить", "--журнал"}, {.режим = Режим::Журнал}},
        {{"--журнал", "--откатить", "--для-панели"}, {.режим = Режим::Журнал, .для_панели = true}},
        {{"--откатить", "--для-панели"}, {.режим = Режим::Откат, .для_панели = true}},
        {{"--журнал=1", "-журнал", "--Откатить", "проверить"}, {}},
    };
    // A vector of strings cannot be streamed into the message, so the number of arguments is
    // printed instead.
    for (const auto& [аргументы, параметры] : случаи) EXPECT_EQ(разобрать_параметры(аргументы), параметры) << аргументы.size();
}

TEST(Обновление, ТекстыКоманды) {
    // The expectations below contain the compiler's own version, 0.4.16, and have to change
    // together with it.
    const Релиз новый{"0.4.17", "http://h/a", "http://h/s", ИМЯ, "\n## Лирна\n- пункт\n\n"};
    EXPECT_EQ(более_новый(новый), новый);
    EXPECT_EQ(более_новый(Релиз{.версия = "0.4.16"}), std::nullopt);
    EXPECT_EQ(более_новый(Релиз{.версия = " 0.4.16.9"}), std::nullopt);
    EXPECT_EQ(более_новый(std::nullopt), std::nullopt);
    // The panel gets key=value lines, with the notes last because they may span several lines.
    // They pass through the plain text form, so the heading is gone and the item has a bullet. The
    // "откат" line appears only when there is a version to return to.
    EXPECT_EQ(текст_для_панели(новый, "0.4.15"),
              "установлена=0.4.16\nоткат=0.4.15\nверсия=0.4.17\nфайл=" + ИМЯ + "\nизменения=\n• пункт\n");
    EXPECT_EQ(текст_для_панели(std::nullopt, std::nullopt), "установлена=0.4.16\nверсия=\n");
    // Here the notes keep their markdown and lose only the blank space around them. Two newlines
    // stand on each side, so a release without notes ends in four.
    EXPECT_EQ(текст_обновления(новый), "Обновление компилятора с 0.4.16 на 0.4.17\n\n## Лирна\n- пункт\n\n");
    EXPECT_EQ(текст_обновления(Релиз{.версия = "1.0"}), "Обновление компилятора с 0.4.16 на 1.0\n\n\n\n");
}

TEST(Обновление, КореньУстановки) {
    std::optional<лирна::файлы::ВременнаяПапка> п;
    const fs::path т = временная(п);
    // Three layouts are built: "уст" has both bin and lib/lirna, "дерево" has the library but
    // keeps the program outside bin, and "голый" has bin but no library. Just the first is an
    // installation.
    записать(т / "уст/bin/лирна", "");
    fs::create_directories(т / "уст/lib/lirna");
    записать(т / "дерево/сборка/лирна", "");
    fs::create_directories(т / "дерево/lib/lirna");
    записать(т / "голый/bin/лирна", "");
    fs::create_directories(т / "ссылки");
    fs::create_symlink(т / "уст/bin/лирна", т / "ссылки/лирна");
    EXPECT_EQ(*корень_по_пути(т / "уст/bin/лирна"), т / "уст");
    // The link is followed first, so the root is that of the real program and not the folder
    // holding the link.
    EXPECT_EQ(*корень_по_пути(т / "ссылки/лирна"), т / "уст");
    for (const fs::path& папка : {т / "дерево/сборка", т / "голый/bin"}) {
        EXPECT_EQ(корень_по_пути(папка / "лирна").error(),
                  "компилятор лежит в " + папка.string() +
                      ", это не установка из релиза (нужны папки bin и lib/lirna). Обновите его сборкой из исходников: "
                      "git pull && " + std::string(КОМАНДА_СБОРКИ));
    }
    // A bare name has no folder part to start from, which is reported differently from a program
    // in the wrong place.
    EXPECT_EQ(корень_по_пути("лирна").error(), "не удалось определить папку программы");
}

// A root with запустить, a library and a folder K beside it; a release that replaces a file of
// K and then fails on a pipe there.
struct Замена {
    // Keeps the temporary folder for the lifetime of the fixture; корень and релиз point inside it
    // and are of no use afterwards.
    std::optional<лирна::файлы::ВременнаяПапка> п;
    fs::path корень, релиз;
    Замена() {
        const fs::path т = временная(п);
        корень = т / "уст";
        релиз = т / "релиз";
        записать(корень / "bin/запустить", "старый");
        записать(корень / "lib/lirna/стандартная_библиотека/ввод.код", "старый");
        записать(корень / "lib/lirna/K/внутри.код", "папка");
        // Exists only in the installation, so the tests can see whether files unknown to the
        // release survive.
        записать(корень / "lib/lirna/K/своё.код", "своё");
        записать(релиз / "bin/запустить", "новый");
        записать(релиз / "lib/lirna/стандартная_библиотека/ввод.код", "новый");
        записать(релиз / "lib/lirna/K/внутри.код", "новый");
        // A pipe is refused by its kind, so the copy fails for a privileged user too, unlike a
        // failure made with permissions. EXPECT is used because ASSERT returns from the function
        // and cannot stand in a constructor.
        EXPECT_EQ(mkfifo((релиз / "lib/lirna/K/труба").c_str(), 0600), 0);
    }
    // The path lies under the installation root, not the release, because the copy error names the
    // destination.
    std::string труба() const { return (корень / "lib/lirna/K/труба").string(); }
};

TEST(Обновление, ВозвратНеУдался) {
    Замена з;
    // Replaces the rename step. Moving a saved ".old" program back is refused, while other renames
    // really happen, so the update runs normally up to the pipe and just the return of the program
    // fails.
    const auto отказ = [](const fs::path& откуда, const fs::path& куда) {
        if (откуда.extension() == ".old") return std::make_error_code(std::errc::permission_denied);
        return переименовать_в_системе(откуда, куда);
    };
    const auto итог = установить_в(з.релиз, з.корень, отказ);
    ASSERT_FALSE(итог);
    // The message carries both causes: first why the update stopped, then in brackets why the old
    // version could not be put back.
    EXPECT_EQ(итог.error(), "не удалось скопировать " + з.труба() +
                                ": это не обычный файл (прежнюю версию вернуть не удалось: не удалось вернуть " +
                                (з.корень / "bin/запустить").string() + ": Permission denied)");
    // Every restoring step is still tried: the library is back.
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/стандартная_библиотека/ввод.код"), "старый");
    // The old program is still there under its temporary name, so nothing is lost even though the
    // return failed.
    EXPECT_EQ(прочитать(з.корень / "bin/запустить.old"), "старый");
}

TEST(Обновление, ВозвратУдался) {
    Замена з;
    const auto итог = установить_в(з.релиз, з.корень);
    ASSERT_FALSE(итог);
    EXPECT_EQ(итог.error(), "не удалось скопировать " + з.труба() + ": это не обычный файл (прежняя версия возвращена)");
    EXPECT_EQ(прочитать(з.корень / "bin/запустить"), "старый");
    // Beside the library too, what the release replaced is back and nothing it added stays.
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/K/внутри.код"), "папка");
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/K/своё.код"), "своё");
    // symlink_status looks at the entry itself without following it, so even a dangling link left
    // behind would count.
    EXPECT_FALSE(fs::exists(fs::symlink_status(з.труба())));
    EXPECT_FALSE(fs::exists(з.корень / "bin/запустить.old"));
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/стандартная_библиотека/ввод.код"), "старый");
    // The backup remains after a failed update as well, marked with the version that made it,
    // 0.4.16.
    EXPECT_EQ(*версия_отката_в(з.корень), "0.4.16");
}

// The release's tree is laid over the installation's: what it replaces is saved, what it does not
// have stays, and a file may take the place of a folder.
TEST(Обновление, НаложениеДерева) {
    // Folders merge, a file replaces a file and is kept for the rollback, what the release lacks stays.
    Замена з;
    // Without the pipe nothing in the release is refused, and the update runs to its end.
    fs::remove(з.релиз / "lib/lirna/K/труба");
    записать(з.релиз / "lib/lirna/L/новое.код", "новое");
    ASSERT_TRUE(установить_в(з.релиз, з.корень));
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/K/внутри.код"), "новый");
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/K/своё.код"), "своё");
    EXPECT_EQ(прочитать(з.корень / ".предыдущая/lib/lirna/K/внутри.код"), "папка");
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/L/новое.код"), "новое");
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/стандартная_библиотека/ввод.код"), "новый");
    EXPECT_EQ(прочитать(з.корень / ".предыдущая/lib/lirna/стандартная_библиотека/ввод.код"), "старый");
    // The saved version is overwritten so that the answer below can come only from this file and
    // not from the built-in 0.4.16.
    записать(з.корень / ".предыдущая/версия.txt", "0.4.15");
    EXPECT_EQ(*откатить_в(з.корень), "0.4.15");
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/K/внутри.код"), "папка");
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/стандартная_библиотека/ввод.код"), "старый");
}

TEST(Обновление, ФайлРелизаНаМестеПапки) {
    // The user's folder is neither moved aside nor replaced: the update fails and puts all back.
    Замена з;
    // The same name is now a file in the release and a folder in the installation.
    fs::remove_all(з.релиз / "lib/lirna/K");
    записать(з.релиз / "lib/lirna/K", "файл");
    const auto итог = установить_в(з.релиз, з.корень);
    ASSERT_FALSE(итог);
    EXPECT_EQ(итог.error(), "не удалось скопировать " + (з.корень / "lib/lirna/K").string() +
                                ": Is a directory (прежняя версия возвращена)");
    // This file is in no release, so there would be no copy to bring it back from if the folder
    // had been removed.
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/K/своё.код"), "своё");
    EXPECT_EQ(прочитать(з.корень / "lib/lirna/стандартная_библиотека/ввод.код"), "старый");
    EXPECT_EQ(прочитать(з.корень / "bin/запустить"), "старый");
}

TEST(Обновление, НеБылоБиблиотеки) {
    // With no library before, half a new one must not stay behind.
    Замена з;
    fs::remove_all(з.корень / "lib/lirna/стандартная_библиотека");
    // Removes the fixture's own pipe, so the copy can fail only on the one placed inside the
    // library below.
    fs::remove_all(з.релиз / "lib/lirna/K");
    записать(з.релиз / "lib/lirna/стандартная_библиотека/а.код", "а");
    ASSERT_EQ(mkfifo((з.релиз / "lib/lirna/стандартная_библиотека/труба").c_str(), 0600), 0);
    const auto итог = установить_в(з.релиз, з.корень);
    ASSERT_FALSE(итог);
    EXPECT_EQ(итог.error(), "не удалось скопировать " + (з.корень / "lib/lirna/стандартная_библиотека/труба").string() +
                                ": это не обычный файл (прежняя версия возвращена)");
    // Where nothing stood before, going back means deleting what was copied; even an empty library
    // folder must not remain.
    EXPECT_FALSE(fs::exists(з.корень / "lib/lirna/стандартная_библиотека"));
    EXPECT_EQ(прочитать(з.корень / "bin/запустить"), "старый");
}

TEST(Обновление, ВерсияОтката) {
    std::optional<лирна::файлы::ВременнаяПапка> п;
    const fs::path корень = временная(п);
    // A rollback is offered only if .предыдущая holds both a bin folder and a version file with
    // visible text. The steps add these one at a time: the version alone is not enough, bin
    // completes it, and a file of blanks cancels it again. The version is returned without the
    // spaces and newline around it.
    EXPECT_EQ(версия_отката_в(корень), std::nullopt);
    записать(корень / ".предыдущая/версия.txt", " 0.4.15\n");
    EXPECT_EQ(версия_отката_в(корень), std::nullopt);
    fs::create_directories(корень / ".предыдущая/bin");
    EXPECT_EQ(версия_отката_в(корень), "0.4.15");
    записать(корень / ".предыдущая/версия.txt", " \n\t");
    EXPECT_EQ(версия_отката_в(корень), std::nullopt);
    // The rollback applies the same condition and refuses before changing anything.
    EXPECT_EQ(откатить_в(корень).error(),
              "прежней версии нет: откатываться не к чему (резервная копия остаётся после обновления)");
}

TEST(Обновление, ОткатБезСохранённойБиблиотеки) {
    std::optional<лирна::файлы::ВременнаяПапка> п;
    const fs::path корень = временная(п);
    // The backup made here has a program but no library, so the rollback must restore the one and
    // leave the other as it is.
    записать(корень / "bin/запустить", "новый");
    записать(корень / "bin/новая", "новая");
    // A leftover from some earlier replacement occupies the name used for setting the program
    // aside; it must neither block the rollback nor survive it.
    записать(корень / "bin/запустить.old", "забытый");
    записать(корень / "lib/lirna/стандартная_библиотека/ввод.код", "новый");
    записать(корень / ".предыдущая/версия.txt", "0.4.15\n");
    записать(корень / ".предыдущая/bin/запустить", "старый");
    // An unusual mode shows that permissions return together with the contents.
    ASSERT_EQ(chmod((корень / ".предыдущая/bin/запустить").c_str(), 0751), 0);
    EXPECT_EQ(*откатить_в(корень), "0.4.15");
    EXPECT_EQ(прочитать(корень / "bin/запустить"), "старый");
    EXPECT_EQ(fs::status(корень / "bin/запустить").permissions(), static_cast<fs::perms>(0751));
    // A program that has no saved copy stays, since the rollback puts back what was saved and does
    // not clear bin.
    EXPECT_EQ(прочитать(корень / "bin/новая"), "новая");
    EXPECT_EQ(прочитать(корень / "lib/lirna/стандартная_библиотека/ввод.код"), "новый");
    // The backup is used up by a successful rollback, so a second one in a row would find nothing
    // to return to.
    EXPECT_FALSE(fs::exists(корень / ".предыдущая"));
    EXPECT_FALSE(fs::exists(корень / "bin/запустить.old"));
}

}  // namespace
