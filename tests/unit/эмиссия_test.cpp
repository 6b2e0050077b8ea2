// The back of a build over modules made by hand, so it does not wait on the generator: IR text,
// verifier, object file, native link, the run and the driver's closing lines.
#include <gtest/gtest.h>
#include <llvm-c/Core.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/codegen.h"
#include "main/линковка.h"
#include "main/сборка.h"
#include "общее/процесс.h"

using namespace лирна;
namespace fs = std::filesystem;

namespace {

// Builds tiny LLVM modules by hand and takes them through verification, IR text, object emission,
// the clang link and the driver's finish, checking results, messages and the files left on disk.
// построить gives a codegen::Модуль a main whose body decides how the later stages end. Scope
// guards keep the tests apart: one owns a temporary folder, the others switch the working folder
// and PATH, which belong to the whole process, and put them back. A guard that uses a temporary
// folder is declared after it, so it is undone before the folder is removed.
class ВременнаяПапка {
public:
    ВременнаяПапка() {
        std::string шаблон = (fs::temp_directory_path() / "lirna-emit-XXXXXX").string();
        // mkdtemp writes the chosen name over the six X in the string's own buffer, so шаблон has
        // to be a mutable string. canonical resolves links on the way to the temporary folder and
        // leaves an absolute path.
        путь = fs::canonical(mkdtemp(шаблон.data()));
    }
    ~ВременнаяПапка() {
        std::error_code код;
        // The overload with an error code does not throw on a file system failure; an exception
        // leaving a destructor would end the whole test process.
        fs::remove_all(путь, код);
    }
    fs::path путь;
};

// Runs the test in another folder and comes back, since the driver names its outputs relative to it.
class ВПапке {
public:
    // прежняя is filled in the initialiser list, before the body changes the folder; the other way
    // round the way back would be lost.
    explicit ВПапке(const fs::path& папка) : прежняя(fs::current_path()) { fs::current_path(папка); }
    ~ВПапке() { fs::current_path(прежняя); }

private:
    fs::path прежняя;
};

// Each body steers the later stages: Вернуть7 is valid and exits with 7, Прервать is valid but
// dies by a signal when run, and БезТерминатора is refused by the verifier.
enum class Тело { Вернуть7, Прервать, БезТерминатора };

// "main" of the given body, made in the module's own context.
void построить(codegen::Модуль& м, Тело тело) {
    // The module, types, block and builder all come from this one context, since LLVM does not let
    // values of different contexts meet in one module.
    LLVMContextRef к = м.контекст();
    LLVMModuleRef модуль = LLVMModuleCreateWithNameInContext("проба", к);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(к);
    LLVMValueRef главная = LLVMAddFunction(модуль, "main", LLVMFunctionType(i32, nullptr, 0, 0));
    LLVMBuilderRef п = LLVMCreateBuilderInContext(к);
    LLVMPositionBuilderAtEnd(п, LLVMAppendBasicBlockInContext(к, главная, "вход"));
    // БезТерминатора matches neither this branch nor the next, so the block "вход" stays empty.
    // Building it raises no error; the fault shows only when the module is verified.
    if (тело == Тело::Вернуть7) LLVMBuildRet(п, LLVMConstInt(i32, 7, 0));
    if (тело == Тело::Прервать) {
        LLVMTypeRef тип = LLVMFunctionType(LLVMVoidTypeInContext(к), nullptr, 0, 0);
        LLVMBuildCall2(п, тип, LLVMAddFunction(модуль, "abort", тип), nullptr, 0, "");
        // A call does not end a basic block, so the path after abort needs a terminator of its own
        // for the module to pass the verifier.
        LLVMBuildUnreachable(п);
    }
    // The builder is separate from the module and is released here, while the module is handed to
    // м and not disposed of in this function.
    LLVMDisposeBuilder(п);
    м.принять(модуль);
}

// A file that cannot be opened reads as an empty string, so a missing output shows up as a failed
// search or comparison in the caller.
std::string прочитать(const fs::path& путь) {
    std::ifstream файл(путь);
    return {std::istreambuf_iterator<char>(файл), {}};
}

// A source named like an option ("-v.код") must reach clang as a file.
TEST(Линковка, ИмяСДефисомОстаётсяФайлом) {
    const auto команда = драйвер::команда_линковки("-v.o", "-v", {}, std::nullopt, std::nullopt, false);
    // The words are reached by index below, so a shorter command has to stop the test here.
    ASSERT_GE(команда.size(), 4u);
    // Word 1 is the object and word 3 the output that follows "-o". The "./" in front keeps a
    // leading dash from being read as an option.
    EXPECT_EQ(команда[1], "./-v.o");
    EXPECT_EQ(команда[3], "./-v");
}

// All stages work on one module in the order a build needs them, and each ASSERT stops the test
// before a stage that would lack its input. The exit code 7 at the end shows that the body made by
// построить came through unchanged.
TEST(Эмиссия, ОтМодуляДоЗапущеннойПрограммы) {
    ВременнаяПапка т;
    codegen::Модуль модуль;
    построить(модуль, Тело::Вернуть7);
    const std::string база = (т.путь / "семь").string();

    ASSERT_TRUE(codegen::проверить_модуль(модуль).has_value());
    ASSERT_TRUE(codegen::записать_ir(модуль, база + ".ll").has_value());
    EXPECT_NE(прочитать(база + ".ll").find("define i32 @main()"), std::string::npos);
    // The IR text is the module as generated: no triple until emission sets the host's.
    EXPECT_STREQ(LLVMGetTarget(модуль.модуль()), "");
    // Emission changes the module itself: the same target triple that was empty just above is
    // filled after this call, so the two checks cannot trade places.
    auto объект = codegen::записать_объектный_файл(модуль, база + ".o");
    ASSERT_TRUE(объект.has_value()) << объект.error().сообщение;
    EXPECT_STRNE(LLVMGetTarget(модуль.модуль()), "");
    EXPECT_STRNE(LLVMGetDataLayoutStr(модуль.модуль()), "");

    std::ostringstream предупреждения;
    // With no platform and no Android folder this is the native link, done by the real clang found
    // on the machine.
    auto линковка = драйвер::слинковать_исполняемый_файл(база + ".o", база, {}, std::nullopt, std::nullopt,
                                                         std::nullopt, false, false, {}, предупреждения);
    ASSERT_TRUE(линковка.has_value()) << линковка.error();
    EXPECT_EQ(предупреждения.str(), "");
    // база is absolute, being built on the canonical temporary folder, so the start depends
    // neither on PATH nor on the working folder.
    auto запуск = процесс::выполнить({.аргументы = {база}});
    ASSERT_TRUE(запуск.has_value()) << запуск.error();
    EXPECT_EQ(запуск->код, 7);
}

TEST(Эмиссия, ОтказыВыводаИПроверки) {
    codegen::Модуль неверный;
    построить(неверный, Тело::БезТерминатора);
    auto проверка = codegen::проверить_модуль(неверный);
    ASSERT_FALSE(проверка.has_value());
    const std::string начало = "внутренняя ошибка: модуль не прошёл проверку LLVM: ";
    EXPECT_TRUE(проверка.error().сообщение.starts_with(начало)) << проверка.error().сообщение;
    // The message has to go on past the fixed prefix, which shows that the verifier's own
    // explanation was added to it.
    EXPECT_GT(проверка.error().сообщение.size(), начало.size());
    // LLVM ends its verifier messages with a line feed; it must be cut so that whoever prints the
    // error decides how the line ends.
    EXPECT_NE(проверка.error().сообщение.back(), '\n');

    codegen::Модуль модуль;
    построить(модуль, Тело::Вернуть7);
    // The module is valid here, so both refusals below can come only from the output path, whose
    // folder does not exist.
    auto ir = codegen::записать_ir(модуль, "/нет/такой/папки/м.ll");
    ASSERT_FALSE(ir.has_value());
    EXPECT_FALSE(ir.error().empty());
    auto объект = codegen::записать_объектный_файл(модуль, "/нет/такой/папки/м.o");
    ASSERT_FALSE(объект.has_value());
    EXPECT_TRUE(объект.error().сообщение.starts_with("ошибка записи объектного файла: ")) << объект.error().сообщение;
}

// The backend's own fatal error (here: an instruction the host cannot select) ends the compiler
// as an internal error with code 1, and no object file is left.
TEST(Эмиссия, ФатальнаяОшибкаLLVM) {
    ВременнаяПапка папка;
    const fs::path объект = папка.путь / "сбой.o";
    int ошибки[2];
    ASSERT_EQ(pipe(ошибки), 0);
    // The fatal error ends the process it happens in, so emission runs in a child and the test
    // looks at its exit status, its error stream and the folder from outside.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        dup2(ошибки[1], STDERR_FILENO);
        // Installed in the child only and before emission, so the test process keeps its own LLVM
        // error handling.
        codegen::перехватывать_сбои_llvm();
        codegen::Модуль м;
        LLVMContextRef к = м.контекст();
        LLVMModuleRef модуль = LLVMModuleCreateWithNameInContext("сбой", к);
        LLVMTypeRef i64 = LLVMInt64TypeInContext(к), ук = LLVMPointerTypeInContext(к, 0);
        LLVMTypeRef тип_чтения = LLVMFunctionType(i64, &ук, 1, 0);
        // An AArch64 intrinsic with a valid signature: it can be declared and called in any module
        // and fails only when a backend for another architecture has to choose an instruction. The
        // expected text therefore presumes a host that is not AArch64.
        LLVMValueRef чтение = LLVMAddFunction(модуль, "llvm.aarch64.ldxr.p0", тип_чтения);
        LLVMValueRef ф = LLVMAddFunction(модуль, "ф", тип_чтения);
        LLVMBuilderRef п = LLVMCreateBuilderInContext(к);
        LLVMPositionBuilderAtEnd(п, LLVMAppendBasicBlockInContext(к, ф, "вход"));
        LLVMValueRef аргумент = LLVMGetParam(ф, 0);
        LLVMBuildRet(п, LLVMBuildCall2(п, тип_чтения, чтение, &аргумент, 1, "значение"));
        LLVMDisposeBuilder(п);
        м.принять(модуль);
        (void)codegen::записать_объектный_файл(м, объект.string());
        _exit(0);  // not reached: the handler ends the process
    }
    // The parent's copy of the write end has to go first: while it is open, the read loop would
    // never see the end of the stream.
    close(ошибки[1]);
    std::string текст;
    char б[512];
    // The pipe is emptied before waitpid, so a child with much to say cannot block on a full pipe
    // while the parent waits for it.
    for (ssize_t n; (n = read(ошибки[0], б, sizeof б)) > 0;) текст.append(б, static_cast<std::size_t>(n));
    close(ошибки[0]);
    int статус = 0;
    ASSERT_EQ(waitpid(pid, &статус, 0), pid);
    // A normal exit is required, which tells the handler's orderly end from a death by signal.
    ASSERT_TRUE(WIFEXITED(статус)) << текст;
    EXPECT_EQ(WEXITSTATUS(статус), 1);
    EXPECT_EQ(текст, "Ошибка кодогенерации: внутренняя ошибка: Cannot select: intrinsic %llvm.aarch64.ldxr\n");
    EXPECT_FALSE(fs::exists(объект));
    // The folder must be entirely empty, so a partial output under some other name would fail the
    // test as well.
    EXPECT_EQ(std::distance(fs::directory_iterator(папка.путь), fs::directory_iterator{}), 0);
}

TEST(Эмиссия, ВекторыПрерываний) {
    // A suffix is a known name or a whole decimal number with an optional plus, and it has to fit
    // 32 bits: 4294967295 passes and 4294967296, one more, does not. A minus, a lone sign, an
    // empty suffix or a trailing letter gives no value rather than the part that could be read.
    const std::vector<std::pair<std::string_view, std::optional<std::uint32_t>>> случаи = {
        {"таймер1_переполнение", 13}, {"шина_twi", 24}, {"13", 13}, {"+7", 7}, {"0", 0}, {"4294967295", 4294967295U},
        {"4294967296", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"", std::nullopt}, {"-7", std::nullopt},
        {"луна", std::nullopt}, {"7а", std::nullopt},
    };
    for (const auto& [суффикс, вектор] : случаи) EXPECT_EQ(codegen::вектор_прерывания(суффикс), вектор) << суффикс;
}

// Only AVR optimises: a native object is the same with "--без-оптимизаций" or without it.
TEST(Эмиссия, БезОптимизацийНеМеняетОбъектХоста) {
    ВременнаяПапка т;
    auto объект = [&](const std::vector<std::string>& аргументы, const std::string& имя) {
        // Made anew for each call, because emission writes the target into the module and a second
        // run would not start from the same state.
        codegen::Модуль модуль;
        построить(модуль, Тело::Вернуть7);
        const std::string путь = (т.путь / имя).string();
        EXPECT_TRUE(codegen::записать_объектный_файл(модуль, путь, std::nullopt, аргументы).has_value());
        std::ifstream файл(путь, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(файл)), std::istreambuf_iterator<char>());
    };
    const std::string без = объект({"запустить", "ф.код", "--без-оптимизаций"}, "а.o");
    // Without this check two empty results would compare equal and the test would prove nothing.
    EXPECT_FALSE(без.empty());
    // The two objects have different file names, so equal bytes also mean that the output name is
    // not stored in the object.
    EXPECT_EQ(без, объект({"запустить", "ф.код"}, "б.o"));
}

TEST(Эмиссия, МодульПереходитКНовомуВладельцу) {
    codegen::Модуль первый;
    построить(первый, Тело::Вернуть7);
    // Remembered before the moves, so that the checks follow one and the same module through all
    // three owners.
    LLVMModuleRef сам = первый.модуль();
    codegen::Модуль второй(std::move(первый));
    EXPECT_EQ(второй.модуль(), сам);
    // The old owner has to let go of the pointer, otherwise two owners would hold one module when
    // their destructors run.
    EXPECT_EQ(первый.модуль(), nullptr);
    codegen::Модуль третий;
    третий = std::move(второй);
    EXPECT_EQ(третий.модуль(), сам);
    // Verification walks the module's types and values, which live in its context, so the context
    // must have reached the last owner too.
    EXPECT_TRUE(codegen::проверить_модуль(третий).has_value());
}

// ---- The native link ----

TEST(Линковка, Команда) {
    // The SDL folders depend on the machine; everything else is fixed.
    auto без_папок_sdl = [](std::vector<std::string> команда) {
        // Only these exact words are dropped; the folders that a case passes through пути stay in
        // the comparison.
        std::erase_if(команда, [](const std::string& а) {
            return а == "-L/opt/homebrew/lib" || а == "-L/usr/local/lib" || а == "-L/opt/local/lib" ||
                   а == "-L/usr/lib/x86_64-linux-gnu" || а == "-L/usr/lib/aarch64-linux-gnu";
        });
        return команда;
    };
    struct Случай {
        std::vector<std::string> линковать;
        std::optional<std::string> автономно, пути;
        bool без_pie;
        std::vector<std::string> ожидается;
    };
    // The rows fix the rules of the command: "m" given by the user is not doubled by the closing
    // -lm, empty pieces of ":/а::/б:" leave just two -L words, and a runtime object brings the
    // freestanding flags and takes -lm away.
    const std::vector<Случай> случаи = {
        {{}, {}, {}, false, {"clang", "п.o", "-o", "п", "-lm"}},
        {{"SDL2", "m"}, {}, {}, true, {"clang", "п.o", "-o", "п", "-no-pie", "-lSDL2", "-lm"}},
        {{"z"}, {}, ":/а::/б:", false, {"clang", "п.o", "-o", "п", "-L/а", "-L/б", "-lz", "-lm"}},
        {{}, "рт.o", {}, false, {"clang", "п.o", "-o", "п", "-ffreestanding", "-nostdlib", "-static", "рт.o"}},
    };
    for (const auto& с : случаи) {
        EXPECT_EQ(без_папок_sdl(драйвер::команда_линковки("п.o", "п", с.линковать, с.автономно, с.пути, с.без_pie)),
                  с.ожидается);
    }
}

// A stand-in "clang" first on PATH, so the retry and the messages can be checked to the letter.
class ПоддельныйЛинковщик {
public:
    // PATH becomes this folder alone, not a prefix to the old value. With an empty script no clang
    // can be found at all, and a script can use only what the shell has built in, such as echo,
    // case and exit.
    explicit ПоддельныйЛинковщик(const fs::path& папка, std::string_view сценарий) : прежний(std::getenv("PATH")) {
        if (!сценарий.empty()) {
            // The temporary stream is closed at the end of the statement, so the script is
            // complete and no longer open for writing when it is run.
            std::ofstream(папка / "clang") << "#!/bin/sh\n" << сценарий;
            // A new file has no execute permission, and without it the script could not be started
            // as clang.
            fs::permissions(папка / "clang", fs::perms::owner_all);
        }
        ::setenv("PATH", папка.c_str(), 1);
    }
    ~ПоддельныйЛинковщик() { ::setenv("PATH", прежний.c_str(), 1); }

private:
    std::string прежний;
};

TEST(Линковка, ПовторБезPieИСообщения) {
    // Taken from the function itself, so this test checks only where the hint lands in the
    // message. It ends in a line feed that the error does not keep, hence the substr below that
    // drops one character.
    const std::string подсказка = драйвер::подсказать_если_нет_sdl({"SDL2"}, "SDL");
    struct Случай {
        const char* сценарий;  // empty: no linker at all
        std::optional<std::string> платформа;
        std::optional<std::string> ошибка;  // none: the link succeeds
        std::optional<std::string> папка_андроид = std::nullopt;
    };
    // The first script fails unless -no-pie is among its words, so success there proves a second
    // attempt. The 'PIE' script fails every time, and its text must appear once. Standard output
    // precedes the error stream with a line feed between them: "вывод\n" and "ld: ..." are joined
    // by an empty line. The last script would succeed, so that failure comes from the absent
    // Android folder.
    const std::vector<Случай> случаи = {
        {"case \"$*\" in *-no-pie*) exit 0;; esac\necho 'relocation R_X86_64_32 against .rodata' >&2\nexit 1\n",
         {}, {}},
        {"echo вывод\necho 'ld: cannot find -lSDL2' >&2\nexit 1\n", {},
         "Ошибка при линковке:\nвывод\n\nld: cannot find -lSDL2\n\n" + подсказка.substr(0, подсказка.size() - 1)},
        {"echo 'PIE' >&2\nexit 1\n", {}, "Ошибка при линковке:\nPIE\n"},
        {"", {}, "Не удалось запустить clang (нужен для линковки): No such file or directory\n"
                 "Проверь, что он установлен и доступен в PATH."},
        // Android: the NDK's clang gets exactly these words, and its failure shows both of its streams.
        {"echo из clang\necho \"$*\" >&2\nexit 1\n", "aarch64-linux-android21",
         "Ошибка при линковке под Android:\nиз clang\n\n--target=aarch64-linux-android21 --sysroot=ndk -fuse-ld=lld "
         "-nodefaultlibs п.o -lSDL2 -lc -lm -ldl -o п\n",
         "ndk"},
        {"exit 0\n", "armv7a-linux-androideabi",
         "Компиляция под Android требует флаг --системная-папка-андроид ПУТЬ —\nпуть к папке \"sysroot\" из "
         "настоящего Android NDK\n(toolchains/llvm/prebuilt/linux-x86_64/sysroot/)."},
    };
    for (const auto& с : случаи) {
        // A new folder for each case keeps an earlier script from standing in for the one that is
        // meant to be absent.
        ВременнаяПапка т;
        ПоддельныйЛинковщик линковщик(т.путь, с.сценарий);
        std::ostringstream предупреждения;
        auto итог = драйвер::слинковать_исполняемый_файл("п.o", "п", {"SDL2"}, std::nullopt, с.платформа,
                                                         с.папка_андроид, false, false, {}, предупреждения,
                                                         std::nullopt);
        if (с.ошибка) {
            ASSERT_FALSE(итог.has_value()) << с.сценарий;
            EXPECT_EQ(итог.error(), *с.ошибка) << с.сценарий;
        } else {
            EXPECT_TRUE(итог.has_value()) << с.сценарий << итог.error();
        }
        // The warnings stay empty in each case, including the one that links only at the second
        // attempt.
        EXPECT_EQ(предупреждения.str(), "");
    }
}

// LLVM's folder, when given, comes before PATH for the native clang; the NDK's clang stays PATH's.
TEST(Линковка, ClangИзПапкиLlvm) {
    ВременнаяПапка путь, llvm;
    // The clang on PATH fails and the one in LLVM's folder succeeds, so the outcome alone tells
    // which of them was run.
    ПоддельныйЛинковщик линковщик(путь.путь, "exit 1\n");
    std::ofstream(llvm.путь / "clang") << "#!/bin/sh\nexit 0\n";
    fs::permissions(llvm.путь / "clang", fs::perms::owner_all);
    std::ostringstream предупреждения;
    auto родной = драйвер::слинковать_исполняемый_файл("п.o", "п", {}, std::nullopt, std::nullopt, std::nullopt, false,
                                                       false, {}, предупреждения, llvm.путь.string());
    EXPECT_TRUE(родной.has_value()) << родной.error();
    auto android = драйвер::слинковать_исполняемый_файл("п.o", "п", {}, std::nullopt, "aarch64-linux-android21", "ndk",
                                                        false, false, {}, предупреждения, llvm.путь.string());
    ASSERT_FALSE(android.has_value());
    EXPECT_TRUE(android.error().starts_with("Ошибка при линковке под Android:")) << android.error();
    // A folder without the tool leaves the bare name, so the message is the one PATH's absence gives.
    ВременнаяПапка пустая, пустой_путь;
    // Guards nest: this one remembers the folder set by линковщик and is destroyed before it, so
    // PATH goes back step by step to its first value.
    ПоддельныйЛинковщик без_линковщика(пустой_путь.путь, "");
    auto нет = драйвер::слинковать_исполняемый_файл("п.o", "п", {}, std::nullopt, std::nullopt, std::nullopt, false,
                                                    false, {}, предупреждения, пустая.путь.string());
    ASSERT_FALSE(нет.has_value());
    EXPECT_TRUE(нет.error().starts_with("Не удалось запустить clang (нужен для линковки)")) << нет.error();
}

TEST(Линковка, ПодсказкаSdl) {
    struct Случай {
        std::vector<std::string> линковать;
        std::string вывод;
        bool подсказка;
    };
    // The hint needs both an SDL2 library among those linked and a trace of SDL in the linker's
    // output. A complaint about -lfoo is not enough, and neither is a library named just "SDL".
    const std::vector<Случай> случаи = {
        {{"SDL2"}, "ld: cannot find -lSDL2", true},
        {{"m", "SDL2_ttf"}, "undefined reference to `TTF_Init' in SDL", true},
        {{"SDL2"}, "ld: cannot find -lfoo", false},
        {{"SDL"}, "ld: cannot find -lSDL", false},
    };
    for (const auto& с : случаи) {
        std::string текст = драйвер::подсказать_если_нет_sdl(с.линковать, с.вывод);
        EXPECT_EQ(!текст.empty(), с.подсказка) << с.вывод;
        if (с.подсказка) {
            EXPECT_TRUE(текст.starts_with("\nПохоже, не установлены SDL2 или SDL2_ttf")) << текст;
            EXPECT_TRUE(текст.ends_with("После установки снова выполни: запустить файл.код\n")) << текст;
        }
    }
}

// ---- The driver's finish ----

TEST(ЗавершениеСборки, ИтогиИСообщения) {
    const std::string библиотека =
        "Готово: проба.o (объектный файл библиотеки)\nЭту библиотеку пока нужно линковать вручную в другой проект — "
        "настоящая система пакетов ещё не реализована.\n";
    struct Случай {
        const char* имя;
        Тело тело;
        драйвер::ПараметрыКоманднойСтроки параметры;
        std::vector<std::string> аргументы;
        std::string база;
        int код;
        std::string вывод, ошибки;  // the error text is a prefix
    };
    // A program's own code is passed on, as with 7, while a death by signal becomes 128 plus its
    // number: abort raises 6, giving 134. "без ос" is chosen by the process arguments, not by
    // параметры. The base "нет/проба" points into a folder that does not exist.
    const std::vector<Случай> случаи = {
        {"запуск", Тело::Вернуть7, {}, {}, "проба", 7, "", ""},
        {"сигнал", Тело::Прервать, {}, {}, "проба", 134, "",
         "Программа './проба' завершена сигналом 6 (см. man 7 signal)\n"},
        {"только собрать", Тело::Вернуть7, {.только_собрать = true}, {}, "проба", 0, "Готово: ./проба\n", ""},
        {"библиотека", Тело::Вернуть7, {.библиотека = true}, {}, "проба", 0, библиотека, ""},
        {"без ос", Тело::Вернуть7, {}, {"запустить", "--без-ос", "ф.код"}, "проба", 0,
         "Готово: проба.o (объектный файл без операционной системы; слинкуйте его со стартовым кодом платы)\n", ""},
        {"неверный модуль", Тело::БезТерминатора, {}, {}, "проба", 1, "",
         "Ошибка кодогенерации: внутренняя ошибка: модуль не прошёл проверку LLVM: "},
        {"неизвестная платформа", Тело::Вернуть7, {.целевая_платформа = "луна-unknown-none"}, {}, "проба", 1, "",
         "Ошибка компиляции в машинный код: не удалось определить целевую платформу 'луна-unknown-none': "},
        {"нет папки", Тело::Вернуть7, {}, {}, "нет/проба", 1, "",
         "Предупреждение: не удалось записать нет/проба.ll: "},
    };
    // Each case twice: the text printed from the module itself, and by a writer of its own from a
    // second module made the same way; both end alike, and the two texts are the same.
    for (const auto& с : случаи) {
        // Lives across both rounds of a case: the first round that leaves a file fills it, and the
        // second is compared with it.
        std::optional<std::string> текст;
        for (const bool отдельно : {false, true}) {
            const std::string имя = std::string(с.имя) + (отдельно ? " (отдельная запись)" : "");
            ВременнаяПапка т;
            ВПапке здесь(т.путь);
            codegen::Модуль модуль;
            построить(модуль, с.тело);
            драйвер::ЗаписьIr запись;
            if (отдельно) {
                // The function makes a module with its own context and captures only с, which
                // outlives запись, so it shares nothing with модуль.
                ASSERT_TRUE(запись.начать(с.база + ".ll", [&с]() -> std::expected<codegen::Модуль, std::string> {
                    codegen::Модуль второй;
                    построить(второй, с.тело);
                    return второй;
                }));
            }
            std::ostringstream вывод, ошибки;
            int код = драйвер::завершить_сборку(модуль, с.параметры, {.основа = с.база},
                                                 {.аргументы_процесса = с.аргументы}, вывод, ошибки,
                                                 отдельно ? &запись : nullptr);
            EXPECT_EQ(код, с.код) << имя << ": " << ошибки.str();
            EXPECT_EQ(вывод.str(), с.вывод) << имя;
            EXPECT_TRUE(ошибки.str().starts_with(с.ошибки)) << имя << ": " << ошибки.str();
            // Each text starts with an empty prefix, so the check above would accept any message;
            // a case that expects silence needs an exact comparison.
            if (с.ошибки.empty()) {
                EXPECT_EQ(ошибки.str(), "") << имя;
            }
            // The IR text comes first and stays, whatever happens after it.
            EXPECT_EQ(fs::exists(с.база + ".ll"), с.база == "проба") << имя;
            if (с.база != "проба") continue;
            if (!текст) текст = прочитать(с.база + ".ll");
            EXPECT_EQ(прочитать(с.база + ".ll"), *текст) << имя;
        }
    }
}

// A writer that is never allowed to write leaves no file, whatever its generation made.
TEST(ЗавершениеСборки, ЗаписьБезРазрешенияНичегоНеПишет) {
    ВременнаяПапка т;
    ВПапке здесь(т.путь);
    {
        // The inner block ends the writer's life before the check, so anything its destructor
        // might still do has been done by then. завершить_сборку is not called here.
        драйвер::ЗаписьIr запись;
        ASSERT_TRUE(запись.начать("проба.ll", []() -> std::expected<codegen::Модуль, std::string> {
            codegen::Модуль м;
            построить(м, Тело::Вернуть7);
            return м;
        }));
    }
    EXPECT_FALSE(fs::exists("проба.ll"));
}

}  // namespace
