// The registry client against a registry of the tests' own: a Python server on 127.0.0.1 over
// archives that Python's tarfile and gzip wrote.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "общее/процесс.h"
#include "общее/файлы.h"
#include "общее/хеш.h"
#include "пакеты/установка_из_реестра.h"
#include "реестр_клиент/реестр.h"

namespace {

namespace fs = std::filesystem;
using namespace лирна;
using реестр::ЗаписьРеестра;

// The Python scripts that build the archives and serve them; the base path is a macro defined
// outside the sources.
const std::string СЕРВЕРЫ = std::string(LIRNA_TESTS_DIR) + "/серверы";

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// so a comparison with expected text fails rather than throws.
std::string прочитать(const fs::path& путь) {
    std::ifstream файл(путь, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(файл)), std::istreambuf_iterator<char>());
}

// The server over `корень`, from its start to the end of the test; LIRNA_REGISTRY points to it.
class Сервер {
public:
    // Starts the server as a child process whose standard output is a pipe. The first line it
    // prints is used as the port, so the parent waits on that line and needs no sleep or fixed
    // port number.
    explicit Сервер(const fs::path& корень) {
        int труба[2];
        if (pipe(труба) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(труба[1], 1);
            close(труба[0]);
            execlp("python3", "python3", (СЕРВЕРЫ + "/реестр.py").c_str(), корень.c_str(), static_cast<char*>(nullptr));
            // Reached when python3 could not be started. _exit skips the exit handlers and stream
            // buffers copied from the test process, which must run and be flushed there alone.
            _exit(127);
        }
        // The parent's copy of the write end must be closed before reading. Otherwise a child that
        // dies without printing a line would leave read waiting forever instead of seeing the end
        // of the pipe.
        close(труба[1]);
        std::string строка;
        char с;
        while (read(труба[0], &с, 1) == 1 && с != '\n') строка += с;
        close(труба[0]);
        адрес_ = "http://127.0.0.1:" + строка;
        // The client takes its registry address from this variable, so a test creates the server
        // before it uses a session.
        setenv("LIRNA_REGISTRY", адрес_.c_str(), 1);
    }
    ~Сервер() {
        // pid_ is still -1 if no child was started, and kill with -1 would signal every process
        // the user is allowed to signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Reaps the child so that it does not stay behind as a zombie.
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("LIRNA_REGISTRY");
    }
    // Asks the server itself how many requests it has seen; -1 means curl could not be run. The
    // totals the tests expect do not include this query: one list and three archives make 4.
    int запросов() const {
        auto итог = процесс::выполнить({.аргументы = {"curl", "-sS", "--url", адрес_ + "/__запросы"},
                                        .вывод = процесс::Поток::Перехватить});
        return итог ? std::atoi(итог->вывод.c_str()) : -1;
    }
    const std::string& адрес() const { return адрес_; }

private:
    pid_t pid_ = -1;
    std::string адрес_;
};

// A project folder to install into, the current folder while the object lives.
class Проект {
public:
    // The previous folder is recorded before the switch, because the destructor needs it to get
    // back.
    Проект() : папка_(*файлы::ВременнаяПапка::создать("lirna-проект-")), прежняя_(fs::current_path()) {
        fs::current_path(папка_.путь());
    }
    // A destructor's body runs before the members are destroyed, so the process has already left
    // the temporary folder when папка_ goes.
    ~Проект() { fs::current_path(прежняя_); }
    const fs::path& путь() const { return папка_.путь(); }

private:
    файлы::ВременнаяПапка папка_;
    fs::path прежняя_;
};

// The archives are generated once for the suite and shared. Each test starts its own server over
// them, so request counts begin at zero every time.
class Реестр : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        корень_ = new файлы::ВременнаяПапка(*файлы::ВременнаяПапка::создать("lirna-реестр-"));
        // The script writes the registry into this folder; the suite needs it to exit with 0.
        auto итог = процесс::выполнить({.аргументы = {"python3", СЕРВЕРЫ + "/архивы.py", корень_->путь().string()}});
        ASSERT_TRUE(итог && итог->код == 0);
    }
    static void TearDownTestSuite() {
        delete корень_;
        корень_ = nullptr;
    }
    static inline файлы::ВременнаяПапка* корень_ = nullptr;
};

TEST(РеестрСписок, РазборКлючИАдрес) {
    // Fields are separated by "|" and trimmed, and a line may end in \r\n. Comments, blank lines
    // and lines with fewer than eight fields are dropped, while a ninth field is ignored. The
    // fourth and fifth fields do not reach the record. In the last field "1" marks a withdrawn
    // version, and "true" does not.
    const auto записи = реестр::разобрать_реестр(
        "# шапка\r\n"
        "  а | 1.2 | s1 | - | - | автор | описание | 0\r\n"
        "а|1.2.0|s2|||автор2|другое| 1 \n"
        "семь|полей|x|x|x|x|x\n"
        "\n"
        "б | 2 | s3 | 4 | 5 | в | г | true | лишнее\n");
    ASSERT_EQ(записи.size(), 3u);
    EXPECT_EQ(записи[0], (ЗаписьРеестра{"а", "1.2", "s1", "автор", "описание", false}));
    EXPECT_TRUE(записи[1].отозван);
    EXPECT_FALSE(записи[2].отозван);
    EXPECT_EQ(реестр::ключ_версии("1.10.0"), (std::array<std::uint64_t, 3>{1, 10, 0}));
    EXPECT_EQ(реестр::ключ_версии("2"), (std::array<std::uint64_t, 3>{2, 0, 0}));
    // A version becomes three numbers, with 0 for a missing part. A part that is not wholly a
    // number also counts as 0, so "3-beta" and "v2" give 0, and so does a number too big for 64
    // bits.
    EXPECT_EQ(реестр::ключ_версии("1.2.3-beta"), (std::array<std::uint64_t, 3>{1, 2, 0}));
    EXPECT_EQ(реестр::ключ_версии("+1.v2.99999999999999999999"), (std::array<std::uint64_t, 3>{1, 0, 0}));
    // Each UTF-8 byte outside the unreserved ASCII set becomes an escape. The slash is encoded
    // too, so a name cannot add a level to the path.
    EXPECT_EQ(реестр::закодировать("реестр.txt"), "%D1%80%D0%B5%D0%B5%D1%81%D1%82%D1%80.txt");
    EXPECT_EQ(реестр::закодировать("a-b_c.~ /"), "a-b_c.~%20%2F");
    // Spaces around the value and slashes at its end are removed, so a path can be joined on with
    // a single slash.
    for (auto [значение, адрес] : {std::pair{"http://x///", "http://x"}, std::pair{"  http://y/ ", "http://y"}}) {
        setenv("LIRNA_REGISTRY", значение, 1);
        EXPECT_EQ(реестр::адрес_реестра(), адрес);
    }
    // When nothing is left after trimming, the default address is used, as if the variable were
    // not set.
    for (const char* значение : {"   ", "/"}) {
        setenv("LIRNA_REGISTRY", значение, 1);
        EXPECT_TRUE(реестр::адрес_реестра().ends_with("/%D0%BF%D0%B0%D0%BA%D0%B5%D1%82%D1%8B"));
    }
    // The environment belongs to the whole process, and later tests must not inherit the last
    // value.
    unsetenv("LIRNA_REGISTRY");
}

TEST_F(Реестр, УстановкаГеометрии) {
    Сервер сервер(корень_->путь());
    Проект проект;
    реестр::Сеанс сеанс;
    std::ostringstream вывод;
    // On success the call returns the dependencies the package itself declares, here one called
    // "числа", and writes the path of each installed code file to the stream.
    auto свои = пакеты::установить_из_реестра(сеанс, {"геометрия", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод);
    ASSERT_TRUE(свои.has_value()) << свои.error();
    ASSERT_EQ(свои->size(), 1u);
    EXPECT_EQ((*свои)[0].имя, "числа");
    EXPECT_EQ(вывод.str(), "  -> пакеты/геометрия/геометрия.код\n");
    std::vector<std::string> файлы;
    for (const auto& ф : fs::directory_iterator("пакеты/геометрия")) файлы.push_back(ф.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before comparing.
    std::sort(файлы.begin(), файлы.end());
    EXPECT_EQ(файлы, (std::vector<std::string>{".метаданные", "README.md", "геометрия.код", "лирна.зависимости"}));
    // The digest is computed from the archive in the server's own folder, so the metadata must
    // hold the sum of the compressed file as it was downloaded.
    const std::string сумма = *хеш::sha256_файла(корень_->путь() / "архив/геометрия/1.0.0.tar.gz");
    EXPECT_EQ(прочитать("пакеты/геометрия/.метаданные"),
              "имя=геометрия\nисточник=реестр\nверсия=1.0.0\nсумма=" + сумма + "\nсобственных_зависимостей=1\n");
    // The lock file's digest is checked before anything is unpacked.
    std::ostringstream тихо;
    // The same package again, now with a lock entry whose digest has the right length but another
    // value.
    auto подмена = пакеты::установить_из_реестра(сеанс, {"геометрия", "реестр", {}, "1.0.0", {}, {}}, std::nullopt,
                                                 {{"геометрия", "реестр", {}, "1.0.0", {}, std::string(64, 'a')}}, тихо);
    ASSERT_FALSE(подмена.has_value());
    EXPECT_EQ(подмена.error(), "'геометрия' 1.0.0: содержимое пакета отличается от записанного в 'лирна.блокировка' (там " +
                                   std::string(64, 'a') + ", сейчас " + сумма +
                                   "). Версии в реестре неизменны, так что это подмена или ошибка. Если уверены, что так и "
                                   "надо, выполните 'установить --обновить-блокировку'.");
    // The first install had put this folder in place, so a refused install also leaves no older
    // copy behind.
    EXPECT_FALSE(fs::exists("пакеты/геометрия"));
    // One fetch of the list for the whole run.
    EXPECT_EQ(сервер.запросов(), 3);
}

TEST_F(Реестр, СуммыОтзывИПустойПакет) {
    Сервер сервер(корень_->путь());
    Проект проект;
    реестр::Сеанс сеанс;
    std::ostringstream вывод;
    auto заглавная = пакеты::установить_из_реестра(сеанс, {"заглавная", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод);
    ASSERT_FALSE(заглавная.has_value());
    // The digest written in the registry's list is checked as well, apart from any lock file, and
    // a mismatch cancels the install.
    EXPECT_TRUE(заглавная.error().starts_with("контрольная сумма 'заглавная' 1.0.0 не совпала с реестром (ожидалась ")) << заглавная.error();
    EXPECT_TRUE(заглавная.error().ends_with(") — архив повреждён по пути, установка отменена"));
    auto отозванный = пакеты::установить_из_реестра(сеанс, {"отозванный", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод);
    // A withdrawn version can still be installed when it is asked for by number, so projects
    // pinned to it keep working. It is skipped when looking for the newest version, which here
    // leaves none; that is an empty value and not an error.
    EXPECT_TRUE(отозванный.has_value());
    EXPECT_EQ(сеанс.последняя_версия("отозванный").value(), std::nullopt);
    auto без_кода = пакеты::установить_из_реестра(сеанс, {"без_кода", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод);
    ASSERT_FALSE(без_кода.has_value());
    // The archive itself is fine but has no .код file, so the package is refused and its folder
    // must not remain.
    EXPECT_EQ(без_кода.error(), "в пакете 'без_кода' не найдено ни одного .код файла");
    EXPECT_FALSE(fs::exists("пакеты/без_кода"));
    auto нет = пакеты::установить_из_реестра(сеанс, {"нет", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод);
    EXPECT_EQ(нет.error(), "в реестре нет пакета 'нет' версии 1.0.0");
    EXPECT_EQ(пакеты::установить_из_реестра(сеанс, {"нет", "реестр", {}, {}, {}, {}}, std::nullopt, {}, вывод).error(),
              "у пакета 'нет' не определена версия");
    // The name becomes a folder under «пакеты/», and ".." would point at the project itself.
    EXPECT_EQ(пакеты::установить_из_реестра(сеанс, {"..", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод).error(),
              "недопустимое имя пакета '..' — оно должно быть именем одной папки внутри 'пакеты/'");
    // The search ignores letter case for Cyrillic too, which lowering ASCII letters alone would
    // not do.
    auto найдено = сеанс.искать("ГЕОМ");
    ASSERT_TRUE(найдено.has_value());
    ASSERT_EQ(найдено->size(), 1u);
    EXPECT_EQ((*найдено)[0].имя, "геометрия");
    // The list once, then the three archives.
    EXPECT_EQ(сервер.запросов(), 4);
}

TEST_F(Реестр, ВраждебныеАрхивы) {
    Сервер сервер(корень_->путь());
    Проект проект;
    реестр::Сеанс сеанс;
    // Repeats a string and not a char, because a Cyrillic letter takes two bytes.
    auto повтор = [](const char* буква, int раз) {
        std::string т;
        for (int i = 0; i < раз; ++i) т += буква;
        return т;
    };
    auto недопустимый = [](const std::string& пакет, const std::string& имя) {
        return "в архиве '" + пакет + "' недопустимый путь '" + имя + "' — установка отменена";
    };
    // Each archive is paired with the exact error it must give. A path has to be a plain file
    // name: folders, a leading dot, a backslash and ".." are refused, even in "a..b.код", which
    // would stay inside the folder. In «плохой_приставка» the path takes 188 bytes, more than the
    // 100 of a tar name field, so it is split over the prefix field and the check must see the two
    // joined.
    const std::vector<std::pair<std::string, std::string>> случаи = {
        {"плохой_папка", недопустимый("плохой_папка", "a/b.код")},
        {"плохой_точка", недопустимый("плохой_точка", ".x.код")},
        {"плохой_точка_черта", недопустимый("плохой_точка_черта", "./x.код")},
        {"плохой_две_точки", недопустимый("плохой_две_точки", "a..b.код")},
        {"плохой_обратная", недопустимый("плохой_обратная", "a\\b.код")},
        {"плохой_корень", недопустимый("плохой_корень", "/x.код")},
        {"плохой_выше", недопустимый("плохой_выше", "../x.код")},
        {"плохой_приставка", недопустимый("плохой_приставка", повтор("п", 60) + "/" + повтор("и", 30) + ".код")},
        {"плохой_пустое", недопустимый("плохой_пустое", "")},
        {"плохой_размер8", "повреждён заголовок архива (размер)"},
        {"плохой_размер9", "повреждён заголовок архива (размер)"},
        {"плохой_обрезан", "архив обрезан"},
        {"плохой_сжатие", "архив повреждён или это не .tar.gz"},
        {"плохой_байты", "архив повреждён или это не .tar.gz"},
        {"плохой_бомба", "архив 'плохой_бомба' 1.0.0 после распаковки больше 64 МБ — установка отменена"},
    };
    // All cases share one session, so a refused archive must not spoil the next install.
    for (const auto& [пакет, ошибка] : случаи) {
        std::ostringstream вывод;
        auto итог = пакеты::установить_из_реестра(сеанс, {пакет, "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод);
        ASSERT_FALSE(итог.has_value()) << пакет;
        EXPECT_EQ(итог.error(), ошибка) << пакет;
        // No half-unpacked package may remain under its name.
        EXPECT_FALSE(fs::exists(fs::path("пакеты") / пакет)) << пакет;
    }
    // Nothing landed beside the project.
    EXPECT_EQ(std::distance(fs::directory_iterator(проект.путь()), fs::directory_iterator{}), 1);
    // The project holds just «пакеты», and that folder is empty, so no temporary leftovers stay in
    // it either.
    EXPECT_EQ(std::distance(fs::directory_iterator(проект.путь() / "пакеты"), fs::directory_iterator{}), 0);

    std::ostringstream вывод;
    // Link entries are skipped without failing the install. The ordinary files that follow them
    // must still be unpacked, which shows that the reader finds the next header correctly after a
    // skipped entry.
    ASSERT_TRUE(пакеты::установить_из_реестра(сеанс, {"ссылки", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод));
    EXPECT_FALSE(fs::exists("пакеты/ссылки/x.код"));
    EXPECT_FALSE(fs::exists("пакеты/ссылки/жёсткая.код"));
    EXPECT_TRUE(fs::is_regular_file("пакеты/ссылки/после_ссылки.код"));
    EXPECT_TRUE(fs::is_regular_file("пакеты/ссылки/после_жёсткой.код"));
    // 80 Cyrillic letters and the extension make 167 bytes, too long for the tar name field, so
    // the full name has to come from a GNU or pax extension record.
    auto длинное = [&](const char* буква) { return повтор(буква, 80) + ".код"; };
    ASSERT_TRUE(пакеты::установить_из_реестра(сеанс, {"длинные_gnu", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод));
    EXPECT_TRUE(fs::exists("пакеты/длинные_gnu/" + длинное("д")));
    ASSERT_TRUE(пакеты::установить_из_реестра(сеанс, {"длинные_pax", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод));
    EXPECT_TRUE(fs::exists("пакеты/длинные_pax/" + длинное("п")));
    ASSERT_TRUE(пакеты::установить_из_реестра(сеанс, {"длинные_оба", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод));
    // This archive carries a long name of each kind. The one under which the GNU archive's file
    // was installed wins, and the pax one is not used.
    EXPECT_TRUE(fs::exists("пакеты/длинные_оба/" + длинное("д")));
    EXPECT_FALSE(fs::exists("пакеты/длинные_оба/" + длинное("п")));
}

TEST(РеестрСеть, РазмерыОтветовИОднаОшибкаНаЗапуск) {
    auto корень = *файлы::ВременнаяПапка::создать("lirna-большой-");
    const std::string строка = "большой | 1.0.0 | ";
    // One byte over the limit for archives. The content is no real archive, but the list carries
    // its correct digest, so the size is the only thing left to refuse.
    std::string архив(6000001, 'x');
    fs::create_directories(корень.путь() / "архив/большой");
    std::ofstream(корень.путь() / "архив/большой/1.0.0.tar.gz", std::ios::binary) << архив;
    std::ofstream(корень.путь() / "архив/большой/1.0.0.tar.gz.частями") << "";
    // Writes a list of exactly `размер` bytes: the record, then a comment line as padding. The 2
    // taken off stands for the first "#" and the line end. Since the padding is a comment, the
    // record still parses.
    auto список = [&](std::size_t размер) {
        std::string текст = строка + хеш::sha256_hex(архив) + " | - | - | т | о | 0\n";
        текст += "#" + std::string(размер - текст.size() - 2, '#') + "\n";
        std::ofstream(корень.путь() / "реестр.txt", std::ios::binary) << текст;
        std::ofstream(корень.путь() / "реестр.txt.частями") << "";
    };
    {
        // One byte over the limit for the list. Each block has its own server and session, so no
        // earlier answer is reused.
        список(5000001);
        Сервер сервер(корень.путь());
        реестр::Сеанс сеанс;
        const auto& итог = сеанс.загрузить_реестр();
        ASSERT_FALSE(итог.has_value());
        EXPECT_EQ(итог.error(), "не удалось загрузить " + сервер.адрес() + "/%D1%80%D0%B5%D0%B5%D1%81%D1%82%D1%80.txt: ответ больше 5000000 байт");
    }
    {
        // Exactly at the limit, so the list is accepted and the archive becomes the part that is
        // too large.
        список(5000000);
        Сервер сервер(корень.путь());
        реестр::Сеанс сеанс;
        ASSERT_TRUE(сеанс.загрузить_реестр().has_value());
        auto папка = *файлы::ВременнаяПапка::создать("lirna-большой-пакет-");
        auto итог = сеанс.установить_из_реестра("большой", "1.0.0", std::nullopt, папка.путь());
        ASSERT_FALSE(итог.has_value());
        // An oversized archive is reported as a size error, not as a digest mismatch or a damaged
        // file.
        EXPECT_EQ(итог.error(), "не удалось скачать 'большой' 1.0.0: архив больше 6000000 байт");
    }
    {
        // With this file beside the list, loading the list must fail for the session below.
        std::ofstream(корень.путь() / "реестр.txt.статус") << "500\n";
        Сервер сервер(корень.путь());
        реестр::Сеанс сеанс;
        Проект проект;
        std::ostringstream вывод;
        // Three different operations each need the list. The first one fails to load it, and the
        // others must return the same error from the session.
        auto новейшая = сеанс.последняя_версия("большой");
        auto поиск = сеанс.искать("");
        auto установка = пакеты::установить_из_реестра(сеанс, {"большой", "реестр", {}, "1.0.0", {}, {}}, std::nullopt, {}, вывод);
        ASSERT_FALSE(новейшая.has_value());
        EXPECT_TRUE(новейшая.error().starts_with("не удалось загрузить " + сервер.адрес())) << новейшая.error();
        EXPECT_EQ(поиск.error(), новейшая.error());
        EXPECT_EQ(установка.error(), новейшая.error());
        // A failed load is remembered just like a successful one: a single request, with no retry
        // by the search or the install.
        EXPECT_EQ(сервер.запросов(), 1);
    }
}

}  // namespace
