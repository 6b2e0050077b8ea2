// The debugger front end's pipe protocol: commands and markers as written, and the readers over
// scripted engine output (the marker, its echo, the echo list, silence, the engine's end).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "отладчик/отладчик.h"

namespace {

using namespace лирна::отладчик;

struct Труба {
    int ч = -1, з = -1;
    Труба() {
        int п[2];
        EXPECT_EQ(pipe2(п, O_CLOEXEC), 0);
        ч = п[0];
        з = п[1];
    }
};

void написать(int д, const std::string& s) { ASSERT_EQ(write(д, s.data(), s.size()), static_cast<ssize_t>(s.size())); }

// What is in the pipe now (its writers may still be open).
std::string забрать(int д) {
    std::string всё;
    fcntl(д, F_SETFL, O_NONBLOCK);
    char б[4096];
    for (ssize_t n; (n = read(д, б, sizeof б)) > 0;) всё.append(б, static_cast<std::size_t>(n));
    return всё;
}

TEST(ОтладчикСвязь, КомандыИМетки) {
    for (const auto движок : {Движок::Gdb, Движок::Lldb}) {
        Труба ввод;
        Связь связь(движок, -1);
        связь.отправить_команду(ввод.з, "break сложить");
        связь.отправить_метку(ввод.з);
        EXPECT_EQ(забрать(ввод.ч), движок == Движок::Gdb ? "break сложить\necho ЛИРНА_КОНЕЦ_ОТВЕТА\\n\n"
                                                         : "break сложить\nplatform shell echo ЛИРНА_КОНЕЦ_ОТВЕТА\n");
        close(ввод.ч);
        close(ввод.з);
    }
}

TEST(ОтладчикСвязь, ЧитателиПоСценарию) {
    Труба вывод, движок_вывод, движок_ошибки;
    // The detached readers may touch it until their last unlock: it outlives the test.
    static Связь связь(Движок::Lldb, вывод.з);
    // A command sent earlier: a program line equal to it is swallowed like the engine's echo.
    Труба ввод;
    связь.отправить_команду(ввод.з, "continue");
    связь.отправить_метку(ввод.з);
    for (int поток : {движок_вывод.ч, движок_ошибки.ч}) {
        связь.добавить_читателя();
        std::thread([поток] { связь.читать_поток(поток); }).detach();
    }
    // The marker's echo neither shows nor ends the wait; the bare marker does.
    написать(движок_вывод.з,
             "(lldb) continue\n(lldb) platform shell echo ЛИРНА_КОНЕЦ_ОТВЕТА\nпросто строка\r\n(lldb) \n   \na\xff" "b\n"
             "(null)(null)(lldb) строка после префиксов\nчужое ЛИРНА_КОНЕЦ_ОТВЕТА в строке\n");
    EXPECT_TRUE(связь.дождаться_ответа());
    EXPECT_EQ(забрать(вывод.ч), "просто строка\n\na\xEF\xBF\xBD" "b\nстрока после префиксов\n");
    // Error output is shown too; a marker with no wait pending ends the next wait at once.
    написать(движок_ошибки.з, "с ошибкой\nЛИРНА_КОНЕЦ_ОТВЕТА\n");
    EXPECT_TRUE(связь.дождаться_ответа());
    EXPECT_EQ(забрать(вывод.ч), "с ошибкой\n");
    // Silenced: read, the marker still counted, nothing shown.
    связь.замолчать();
    написать(движок_вывод.з, "ещё строка\nЛИРНА_КОНЕЦ_ОТВЕТА\n");
    EXPECT_TRUE(связь.дождаться_ответа());
    // The engine's end: a last line without its line feed, then no senders left.
    написать(движок_вывод.з, "без конца строки");
    close(движок_вывод.з);
    close(движок_ошибки.з);
    EXPECT_FALSE(связь.дождаться_ответа());
    EXPECT_EQ(забрать(вывод.ч), "");
    close(вывод.ч);
    close(вывод.з);
    close(ввод.ч);
    close(ввод.з);
}

// A line without an end in sight is kept only up to 1 MiB, yet the marker past that still counts.
TEST(ОтладчикСвязь, ДлиннаяСтрока) {
    const int вывод = memfd_create("вывод", MFD_CLOEXEC);
    ASSERT_GE(вывод, 0);
    Труба движок;
    static Связь связь(Движок::Gdb, вывод);
    связь.добавить_читателя();
    std::thread([поток = движок.ч] { связь.читать_поток(поток); }).detach();
    std::thread писатель([&] {
        написать(движок.з, std::string(3 << 20, 'x') + "\n" + std::string(2 << 20, 'y') + "ЛИРНА_КОНЕЦ_ОТВЕТА\n");
    });
    EXPECT_TRUE(связь.дождаться_ответа());
    писатель.join();
    close(движок.з);
    EXPECT_FALSE(связь.дождаться_ответа());
    EXPECT_EQ(lseek(вывод, 0, SEEK_END), (1 << 20) + 1);  // the kept part and its line feed; the marker line unshown
    close(вывод);
}

}  // namespace
