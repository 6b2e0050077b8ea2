// The debugger front end's vocabulary (typed lines into gdb and lldb commands) and its translation
// of engine output, the latter also over lines recorded from gdb 13 and lldb-19.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "общее/юникод.h"
#include "отладчик/отладчик.h"

#include "файлы_теста.h"

namespace {

using namespace лирна::отладчик;
using Строки = std::vector<std::string>;

// Runs tables of sample lines through both directions of the debugger front end. On the way in,
// разобрать splits a typed line into words and arguments, and действие turns the line into
// commands for one engine, or into exit, help or not understood. On the way out, перевести takes
// one line of engine output and gives its Russian text, or no value when the line is to be
// dropped. The file name here is passed to действие and shows up in the expected breakpoints by
// line. The last test repeats the outward check over recorded sessions.
constexpr std::string_view ПРОГРАММА = "отладка.код";

// Flattens an action to text so that two of them can be compared and printed on failure. Each
// command gets its own brackets: info args and info locals give "Команды [info args] [info
// locals]", which one joined command could not match. An empty list gives plain "Команды" and so
// stays distinct from "Непонятно". The three checks before std::get matter, since it throws when
// the variant holds another type.
std::string описать(const Действие& д) {
    if (std::holds_alternative<Выход>(д)) return "Выход";
    if (std::holds_alternative<Помощь>(д)) return "Помощь";
    if (std::holds_alternative<Непонятно>(д)) return "Непонятно";
    std::string итог = "Команды";
    for (const auto& с : std::get<Команды>(д).строки) итог += " [" + с + "]";
    return итог;
}

// Lets a table row spell out its commands in place. К({}) is an understood line with nothing to
// send, as for a blank line.
Действие К(Строки строки) { return Команды{std::move(строки)}; }

// The first word picks the command and is left out of the arguments; filler words after it, such
// as "на", "во" and "строку", are dropped from them too but stay in слова. So "Остановка   НА 12"
// gives two words after the first and the single argument 12.
TEST(ОтладчикСловарь, Разбор) {
    // аргументы and исходные hold the same arguments, lower-cased and as typed. The typed form is
    // needed because names go to the engine with their case kept: "Счётчик.прибавить" must not
    // become "счётчик.прибавить".
    struct Случай {
        std::string строка;
        Строки слова, аргументы, исходные;
    };
    const std::vector<Случай> случаи{
        {"", {}, {}, {}},
        {" \t\u00A0", {}, {}, {}},
        {"  Остановка   НА 12  ", {"остановка", "на", "12"}, {"12"}, {"12"}},
        {"остановка в Счётчик.прибавить", {"остановка", "в", "счётчик.прибавить"}, {"счётчик.прибавить"}, {"Счётчик.прибавить"}},
        // Unicode blanks separate words; a blank inside the line is no word.
        {"шаг\u00A0\u2003Дальше", {"шаг", "дальше"}, {"дальше"}, {"Дальше"}},
        // Full lower-casing: one letter may become two, the typed form keeps the one.
        {"значение İ", {"значение", "i\u0307"}, {"i\u0307"}, {"İ"}},
        {"стоп ВО Функции Перед строку строке строка главная", {"стоп", "во", "функции", "перед", "строку", "строке", "строка", "главная"},
         {"главная"}, {"главная"}},
        {"убрать ВСЁ все остановку остановка точку функцию на 2 остановки",
         {"убрать", "всё", "все", "остановку", "остановка", "точку", "функцию", "на", "2", "остановки"}, {"2", "остановки"}, {"2", "остановки"}},
        {"значение А Б", {"значение", "а", "б"}, {"а", "б"}, {"А", "Б"}},
    };
    for (const auto& с : случаи) {
        // EXPECT does not stop the loop, so the trace is what tells which typed line a failure
        // belongs to.
        SCOPED_TRACE(с.строка);
        const auto р = разобрать(с.строка);
        EXPECT_EQ(р.слова, с.слова);
        EXPECT_EQ(р.аргументы, с.аргументы);
        EXPECT_EQ(р.исходные_аргументы, с.исходные);
    }
}

// A number is one or more ASCII digits, leading zeros included; signs, blanks and digits of other
// scripts are refused. This decides how a breakpoint is read: "остановись 12" would mean a line,
// while "остановись 1а" means a function named 1а.
TEST(ОтладчикСловарь, Число) {
    for (const std::string_view да : {"0", "12", "00099"}) EXPECT_TRUE(число(да)) << да;
    for (const std::string_view нет : {"", "1а", "-1", "+2", " 3", "٣", "1.5"}) EXPECT_FALSE(число(нет)) << нет;
}

TEST(ОтладчикСловарь, ЗапускЛлдбПоТерминалу) {
    // Opening /dev/tty succeeds only when the process has a controlling terminal, so the expected
    // command depends on where the test runs. O_NOCTTY keeps the open itself from giving the
    // process one.
    const int д = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (д >= 0) ::close(д);
    EXPECT_EQ(запуск_лддб(), д >= 0 ? "process launch -i /dev/tty -o /dev/tty -e /dev/tty" : "process launch --no-stdio");
}

// A breakpoint argument made of digits becomes file and line, anything else a function name, and
// only the first argument counts: "стоп 7 9" stops at 7. Extra words are ignored after "запуск" or
// "помощь", but an exit word must stand alone, so "пока всё" does not quit. For "старт" the
// one-time breakpoint must come before the run command, or the program would start with nothing to
// hold it in главная.
TEST(ОтладчикСловарь, Действия) {
    // Taken from the function rather than written out, because the lldb launch command differs
    // with and without a terminal.
    const std::string запуск = запуск_лддб();
    const Действие Н = Непонятно{}, В = Выход{}, П = Помощь{};
    // Both engines share one typed line per row, so a word that one engine knows and the other
    // does not would show here.
    struct Случай {
        std::string строка;
        Действие gdb, lldb;
    };
    // Expressions are rebuilt from the typed words with single blanks, so "ЗНАЧЕНИЕ   а + б  "
    // sends "а + б". The words "равно" and "такое" fall out when typed in lower case, as in "чему
    // равно сумма", but "РАВНО" stays, and so does the word when nothing else is left. An
    // assignment needs an equals sign: "присвоить сумма 5" is not understood. For removal, "ВСЕ"
    // wins over a number after it. In lldb's expression command the two dashes end the options, so
    // an expression that begins with a minus is not read as one.
    const std::vector<Случай> случаи{
        {"", К({}), К({})},
        {"  \t ", К({}), К({})},
        {"абракадабра", Н, Н},
        {"?", П, П},
        {"Справка", П, П},
        {"помощь по остановкам", П, П},
        {"выход", В, В},
        {"  ХВАТИТ ", В, В},
        {"пока всё", Н, Н},
        {"остановка на 12", К({"break отладка.код:12"}), К({"breakpoint set --file отладка.код --line 12"})},
        {"ОСТАНОВКА НА 12", К({"break отладка.код:12"}), К({"breakpoint set --file отладка.код --line 12"})},
        {"стоп 7 9", К({"break отладка.код:7"}), К({"breakpoint set --file отладка.код --line 7"})},
        {"остановка в Счётчик.прибавить", К({"break Счётчик.прибавить"}), К({"breakpoint set --name Счётчик.прибавить"})},
        {"Поставить точку в функции Сложить", К({"break Сложить"}), К({"breakpoint set --name Сложить"})},
        {"остановись 1а", К({"break 1а"}), К({"breakpoint set --name 1а"})},
        {"остановка", Н, Н},
        {"остановка на", Н, Н},
        {"точка на остановку", Н, Н},
        {"запуск", К({"run"}), К({запуск})},
        {"поехали быстрее", К({"run"}), К({запуск})},
        {"старт", К({"tbreak главная", "run"}), К({"breakpoint set --name главная --one-shot true", запуск})},
        {"дальше", К({"continue"}), К({"continue"})},
        {"продолжай быстрее", К({"continue"}), К({"continue"})},
        {"вперёд", К({"continue"}), К({"continue"})},
        {"вперед", К({"continue"}), К({"continue"})},
        {"шаг", К({"next"}), К({"thread step-over"})},
        {"внутрь", К({"step"}), К({"thread step-in"})},
        {"наружу", К({"finish"}), К({"thread step-out"})},
        {"где", К({"backtrace"}), К({"thread backtrace"})},
        {"вверх", К({"up"}), К({"up"})},
        {"вниз", К({"down"}), К({"down"})},
        {"код", К({"list"}), К({"source list"})},
        {"переменные", К({"info args", "info locals"}), К({"frame variable"})},
        {"остановки", К({"info breakpoints"}), К({"breakpoint list"})},
        {"убрать", К({"delete"}), К({"breakpoint delete -f"})},
        {"убрать все", К({"delete"}), К({"breakpoint delete -f"})},
        {"убрать всё", К({"delete"}), К({"breakpoint delete -f"})},
        {"убрать остановки", К({"delete"}), К({"breakpoint delete -f"})},
        {"снять ВСЕ 3", К({"delete"}), К({"breakpoint delete -f"})},
        {"убрать остановку 2", К({"delete 2"}), К({"breakpoint delete 2"})},
        {"убери эту 3 4", К({"delete 3"}), К({"breakpoint delete 3"})},
        {"убрать вторую", Н, Н},
        // Only the plural means all: the singular is a filler word and leaves no number.
        {"убрать остановка", Н, Н},
        {"значение сумма", К({"print сумма"}), К({"expression -- сумма"})},
        {"значение Сумма", К({"print Сумма"}), К({"expression -- Сумма"})},
        {"ЗНАЧЕНИЕ   а + б  ", К({"print а + б"}), К({"expression -- а + б"})},
        {"чему равно сумма", К({"print сумма"}), К({"expression -- сумма"})},
        {"что такое сумма", К({"print сумма"}), К({"expression -- сумма"})},
        {"покажи такое такое х", К({"print х"}), К({"expression -- х"})},
        {"печать а равно б", К({"print а б"}), К({"expression -- а б"})},
        {"значение РАВНО х", К({"print РАВНО х"}), К({"expression -- РАВНО х"})},
        {"чему равно", К({"print равно"}), К({"expression -- равно"})},
        {"что такое", К({"print такое"}), К({"expression -- такое"})},
        {"что", Н, Н},
        {"чему равно ", К({"print равно"}), К({"expression -- равно"})},
        {"присвоить сумма = 5", К({"set var сумма = 5"}), К({"expression -- сумма = 5"})},
        {"пусть Сумма=5", К({"set var Сумма=5"}), К({"expression -- Сумма=5"})},
        {"присвоить сумма 5", Н, Н},
        {"изменить", Н, Н},
        {"наблюдать сумма", К({"watch сумма"}), К({"watchpoint set variable сумма"})},
        {"следи за Сумма", К({"watch за Сумма"}), К({"watchpoint set variable за Сумма"})},
        {"наблюдать", Н, Н},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.строка);
        EXPECT_EQ(описать(действие(с.строка, Движок::Gdb, ПРОГРАММА)), описать(с.gdb));
        EXPECT_EQ(описать(действие(с.строка, Движок::Lldb, ПРОГРАММА)), описать(с.lldb));
    }
}

// The help lists commands the vocabulary really knows, in one column.
TEST(ОтладчикСловарь, ТекстПомощи) {
    const std::string текст(ТЕКСТ_ПОМОЩИ);
    ASSERT_FALSE(текст.empty());
    // Checked before the text is split, because getline gives no extra line for a final newline
    // and would hide it.
    EXPECT_NE(текст.back(), '\n');
    std::vector<std::string> строки;
    std::istringstream поток(текст);
    for (std::string с; std::getline(поток, с);) строки.push_back(с);
    // One heading, nineteen command lines and one closing note; a command added to the help
    // changes this count.
    ASSERT_EQ(строки.size(), 21u);
    EXPECT_EQ(строки.front(), "Команды отладчика (пишите по-русски, как удобно):");
    EXPECT_EQ(строки.back(), "Значения видны у целых, дробных и «верно»; текст и структуры пока не описаны.");
    // Skips the heading and the closing note, which do not follow the column layout.
    for (std::size_t i = 1; i + 1 < строки.size(); ++i) {
        SCOPED_TRACE(строки[i]);
        // Columns are counted in code points, since a Cyrillic letter takes two bytes in UTF-8 and
        // byte offsets would not line up. The size check below must stop the test first, as the
        // indexes up to 29 rely on it.
        const std::u32string с = лирна::юникод::декодировать(строки[i]);
        ASSERT_GT(с.size(), 30u);
        EXPECT_EQ(с.substr(0, 2), U"  ");
        // Positions 27 and 28 must be blank and 29 must not be, so a command list that grows too
        // long or a description that is shifted fails here.
        EXPECT_EQ(с[27], U' ');
        EXPECT_EQ(с[28], U' ');
        EXPECT_NE(с[29], U' ');
        const std::string команды = лирна::юникод::обрезать(лирна::юникод::закодировать(с.substr(0, 29)));
        // Walks the list separated by a comma and a blank. When no comma is left, min turns npos
        // into the end of the text, and the step of 2 then passes the end and stops the loop. For
        // "стоп, шаг", 16 bytes long, the pieces are 0 to 8 and 10 to 16, and the next start is
        // 18.
        for (std::size_t от = 0; от <= команды.size();) {
            const auto запятая = std::min(команды.find(", ", от), команды.size());
            const std::string команда = команды.substr(от, запятая - от);
            EXPECT_NE(описать(действие(команда, Движок::Gdb, ПРОГРАММА)), "Непонятно") << команда;
            от = запятая + 2;
        }
    }
}

// Four different engine messages in the table below, from gdb and lldb alike, must come out as
// this one sentence.
constexpr std::string_view НЕ_ЗАПУЩЕНА = "Программа не запущена. Скажите «запуск» или «старт».";

// Trailing line ends go first, then one engine prompt at the very start: "(gdb) (lldb) x" keeps
// the second prompt, and a prompt after a blank is left alone. What remains is matched against the
// known forms, and a line that fits none passes through unchanged, so output of the debugged
// program such as "Что-то своё" is still shown.
TEST(ОтладчикПеревод, Правила) {
    // No value means that the line is dropped, while an empty string is a line that is kept and
    // empty. The optional comparison tells the two apart, so a row must choose the right one.
    const std::optional<std::string> Ничего;
    struct Случай {
        std::string строка;
        std::optional<std::string> перевод;
    };
    // Many rows pin the edges of a match. "$3 = 5\tx" loses its prefix and is then read as a
    // source line, its number padded to four columns; 12345 is wider and is not cut. A bare "true"
    // is translated but "truer" is not, whereas after a type in brackets the replacement works on
    // plain text and makes "unда" of "untrue". "Breakpoint 1 at 0x5" has no file part and stays as
    // it is. An exit code keeps its digits, so "03" remains "03", and status 0 counts as a normal
    // end.
    const std::vector<Случай> случаи{
        {"", ""},
        {"\r\n", ""},
        {"(gdb) ", ""},
        {"(lldb) ", ""},
        {"42\r\n\r", "42"},
        {"(gdb) (lldb) x", "(lldb) x"},
        {"(lldb) $1 = 42", "42"},
        {" (gdb) x", " (gdb) x"},
        {"[Thread debugging using libthread_db enabled]", Ничего},
        {"Starting program: /tmp/отладка ", Ничего},
        {"Process 7 launched: '/tmp/отладка' (x86_64)", Ничего},
        {"[Thread 0x7ffff7d8 (LWP 5) exited]", Ничего},
        {"[Thread 0x7ffff7d8 (LWP 5) created]", "[Thread 0x7ffff7d8 (LWP 5) created]"},
        {"Target 0: (отладка) stopped.", Ничего},
        {"    frame #3: 0x7f libc.so.6`__libc_start_call_main + 122", Ничего},
        {"frame #1: 0x18 dyld`start + 6", Ничего},
        {"frame #2: 0x18 отладка`_start + 33", Ничего},
        {"Enable debuginfod for this session? (y or [n])", Ничего},
        {"Debuginfod has been disabled.", Ничего},
        {"(lldb) target create \"./отладка\"", Ничего},
        {"Breakpoint 1 at 0x1139: file t.код, line 4.", "Остановка 1: файл t.код, строка 4"},
        {"Breakpoint 1 at 0x1: file a, line 1, line 2..", "Остановка 1: файл a, строка 1, строка 2"},
        {"Breakpoint 1, главная () at t.код:4", "Остановились (остановка 1): главная (), файл t.код:4"},
        {"Breakpoint , ф (а=1, б=2) at t.код:4 at x", "Остановились (остановка ): ф (а=1, б=2), файл t.код:4, файл x"},
        {"Breakpoint 1 at 0x5", "Breakpoint 1 at 0x5"},
        {"Breakpoint 2a, x", "Breakpoint 2a, x"},
        {"Temporary breakpoint 1, главная () at t.код:3", "Остановились в начале: главная (), файл t.код:3"},
        {"Temporary breakpoint 1 at 0x1149: file t.код, line 3.", "Остановились в начале: line 3."},
        {"Temporary breakpoint 1", Ничего},
        {"Continuing.", "Продолжаем."},
        {"Run till exit from #0  ф () at t.код:3", "Выходим из функции: #0  ф (), файл t.код:3"},
        {"[Inferior 1 (process 4242) exited normally]", "Программа завершилась."},
        {"[Inferior 1 (process 4242) exited with code 03]", "Программа завершилась с кодом 03."},
        {"[Inferior 1 (process 4242) detached]", "[Inferior 1 (process 4242) detached]"},
        {"Process 4242 exited with status = 0 (0x0)", "Программа завершилась."},
        {"Process 4242 exited with status = 3 (0x00000003)", "Программа завершилась с кодом 3."},
        {"Process 4242 exited with status = ", "Программа завершилась с кодом ."},
        {"Process 4242 stopped", Ничего},
        {"Process 4242 resuming", Ничего},
        {"Process 4242 detached", "Process 4242 detached"},
        {"* thread #1, queue = 'q', stop reason = breakpoint 1.1", "  поток #1, причина: остановка 1.1"},
        {"* thread #1, queue = 'q', name = 'отладка', stop reason = step over", "  поток #1, причина: шаг"},
        {"* thread #1, name = 'a, stop reason = step in", "  поток #1, name = 'a, причина: внутрь"},
        {"  thread #2, stop reason = step out", "  thread #2, причина: наружу"},
        {"error: invalid process", std::string(НЕ_ЗАПУЩЕНА)},
        {"The program is not being run.", std::string(НЕ_ЗАПУЩЕНА)},
        {"No symbol \"сумма\" in current context.",
         "Нет переменной «сумма» в этом месте. Скажите «переменные», чтобы увидеть, какие есть."},
        {"No symbol \"x", "Нет переменной «» в этом месте. Скажите «переменные», чтобы увидеть, какие есть."},
        {"No symbol table is loaded.", "No symbol table is loaded."},
        {"No frame selected.", "Программа не запущена: стека нет."},
        {"No stack.", "Программа не запущена: стека нет."},
        {"No locals.", "Здесь нет переменных."},
        {"No arguments.", "У функции нет параметров."},
        {"No breakpoints or watchpoints.", "Остановок нет."},
        {"Value returned is $1 = 6", "Вернулось: 6"},
        {"1       breakpoint     keep y   0x1139 in главная at t.код:4", "  1  остановка в главная  t.код:4"},
        {"12 breakpoint k in ф at a at b in в at c", "  12  остановка в ф  a  b"},
        {"x breakpoint in ф at a", "x breakpoint in ф at a"},
        {"Num     Type           Disp Enb Address            What", Ничего},
        {"Initial frame selected; you cannot go down.", "Ниже спускаться некуда."},
        {"Initial frame selected; you cannot go up.", "Выше подниматься некуда."},
        {"Initial frame", "Выше подниматься некуда."},
        {"Hardware watchpoint 2: сумма", "Наблюдение 2: сумма"},
        {"Hardware watchpointx Watchpoint", "Hardware watchpointx Наблюдение"},
        {"Watchpoint 1 hit: Watchpoint", "Наблюдение 1 hit: Наблюдение"},
        {"Old value = 0", "Было: 0"},
        {"New value = 9", "Стало: 9"},
        {"0x0000555555555212 in главная () at t.код:16", "Вернулись в главная (), файл t.код:16"},
        {"error: Process must be launched.", std::string(НЕ_ЗАПУЩЕНА)},
        {"error: Command requires a process which is currently stopped.", std::string(НЕ_ЗАПУЩЕНА)},
        {"Return value: (long) $3 = 6", "Вернулось: 6"},
        {"Return value: a = b = c", "Вернулось: c"},
        {"Breakpoint 1: where = t`главная + 4 at t.код:4:3, address = 0x1", "Остановка 1: t`главная + 4, файл t.код:4:3"},
        {"Breakpoint 2: where = t`ф", "Остановка 2: t`ф"},
        {"-> 4 \t  x = 1", "   4 ▶ x = 1"},
        {"-> 12345\tx\t ", "12345 ▶ x\t "},
        {"-> x\ty", "-> x\ty"},
        {"frame #0: 0x3f8f главная at t.код:4:3", "#0: 0x3f8f главная, файл t.код:4:3"},
        {"  * frame #1: 0x1 t`ф at t.код:2", "#1: 0x1 t`ф, файл t.код:2"},
        {"(int) $0 = 42", "42"},
        {"(bool) $1 = false", "нет"},
        {"(a) $1 = untrue, false", "unда, нет"},
        {"$1 = 42", "42"},
        {"$2 = true", "да"},
        {"$3 = 5\tx", "   5 │ x"},
        // The value of "$N = " never counts as a frame.
        {"$4 = #0  0x1 in ф", "#0  0x1 in ф"},
        {"#1  0x5189 in главная () at t.код:9", "#1  главная (), файл t.код:9"},
        {"#0  главная () at t.код:4", "#0  главная (), файл t.код:4"},
        {"#2 0x1", "#2 0x1"},
        {"#1  ф () at a in 0x2", "#1  ф (), файл a in 0x2"},
        {"4\t  x = 1", "   4 │   x = 1"},
        {"12345\tx", "12345 │ x"},
        {" 7 \t", "   7 │ "},
        {"a\tb", "a\tb"},
        {"\tb", "\tb"},
        {"(long) x = 5", "(целое) x = 5"},
        {"(int) i = 1, (double) d = 0.5, (float) f = 1", "(целое32) i = 1, (дробное) d = 0.5, (дробное32) f = 1"},
        {"(bool) b = true", "(верно) b = да"},
        {"(bool) b = false", "(верно) b = нет"},
        {"true", "да"},
        {"false", "нет"},
        {"truer", "truer"},
        {"Что-то своё", "Что-то своё"},
    };
    for (const auto& с : случаи) {
        SCOPED_TRACE(с.строка);
        EXPECT_EQ(перевести(с.строка), с.перевод);
    }
}

// Lines as gdb 13 and lldb-19 printed them in a session on tests/данные/отладчик/отладка.код.
TEST(ОтладчикПеревод, ЗаписанныйВыводДвижков) {
    // Each recording starts with a heading marked by #, followed by pairs of lines: what the
    // engine printed, then "=>" and the expected translation. A file with an odd line left over
    // fails instead of losing its last case.
    for (const std::string имя : {"gdb.txt", "lldb.txt"}) {
        const std::string путь = std::string(LIRNA_TESTS_DIR) + "/данные/отладчик/" + имя;
        std::istringstream файл(лирна::тесты::прочитать(путь));
        std::string заголовок, строка, ожидание;
        ASSERT_TRUE(std::getline(файл, заголовок)) << путь;
        ASSERT_TRUE(заголовок.starts_with("#")) << путь;
        int номер = 1, пар = 0;
        while (std::getline(файл, строка)) {
            ASSERT_TRUE(std::getline(файл, ожидание)) << путь << ":" << номер + 1 << ": строка без ожидания";
            номер += 2;
            ASSERT_TRUE(ожидание.starts_with("=>")) << путь << ":" << номер;
            std::optional<std::string> нужно;
            // "=> (ничего)" leaves the value unset, for a dropped line. A bare "=>" stands for an
            // empty translation, and cutting 2 characters instead of 3 lets it work without the
            // blank at the end.
            if (ожидание != "=> (ничего)") нужно = ожидание.substr(ожидание.starts_with("=> ") ? 3 : 2);
            EXPECT_EQ(перевести(строка), нужно) << путь << ":" << номер - 1 << ": " << строка;
            ++пар;
        }
        // Without this, a recording cut down to its heading would pass with nothing compared.
        EXPECT_GT(пар, 50) << путь;
    }
}

}  // namespace
