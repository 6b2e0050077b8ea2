// The program meets its process: a line of standard input, a shell command, its own arguments,
// and two clocks.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

// Emits one builtin chosen by name. The last part has no test of its own: a name matched by none
// of the branches is compiled as прочитать_строку, so a new builtin needs its branch above it.
// выполнить_команду and прочитать_строку can fail at run time and yield a result with a success
// and an error side; the others yield a plain value.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_консольную(const std::string& имя,
                                                          const std::vector<ast::Выражение>& аргументы) {
    LLVMTypeRef i8 = LLVMInt8TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    if (!текущая_функция) return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: '{}' вызван вне тела функции", имя)));

    if (имя == "юникс_время") {
        LLVMValueRef а[] = {LLVMConstNull(у)};
        return вызвать_c("time", а, "юникс_время", "ошибка вызова time()");
    }

    // This branch must stand before the next one, which tests the same name without the target.
    if (имя == "монотонное_время_нс" && цель_wasm(аргументы_процесса)) {
        // WASI's clock_gettime names its clocks by pointers and fills a 32-bit tv_nsec; the WASI
        // call under it gives the nanoseconds whole, and its hosts need no wrapper for it.
        LLVMValueRef ф = LLVMGetNamedFunction(модуль, "__wasi_clock_time_get");
        // A declaration already in the module is reused: LLVM would give a second function of the
        // same name a numbered suffix, and the linker would then look for a symbol that does not
        // exist.
        if (!ф) {
            LLVMTypeRef параметры[] = {i32, i64, у};
            ф = LLVMAddFunction(модуль, "__wasi_clock_time_get",
                                LLVMFunctionType(LLVMInt16TypeInContext(контекст), параметры, 3, false));
        }
        auto время = alloca_в_начале_функции(i64, "время_wasi");
        if (!время) return время;
        // The monotonic clock, to the nanosecond.
        LLVMValueRef а[] = {LLVMConstInt(i32, 1, false), LLVMConstInt(i64, 1, false), *время};
        // The call returns a 16-bit error number; the time itself arrives through the pointer in
        // the third argument, as one 64-bit count of nanoseconds.
        if (auto и = построитель.вызвать(тип_функции(ф), ф, а, "clock_time_get_вызов", "ошибка вызова clock_time_get()");
            !и) {
            return и;
        }
        return построитель.загрузить(i64, *время, "монотонное_время_нс", "ошибка чтения времени");
    }

    if (имя == "монотонное_время_нс") {
        // Two 64-bit words stand for struct timespec: tv_sec in the first 8 bytes, tv_nsec in the
        // next 8. This fits targets where both fields are 64 bits wide.
        auto буфер = alloca_в_начале_функции(LLVMArrayType2(i64, 2), "timespec_буфер");
        if (!буфер) return буфер;
        // CLOCK_MONOTONIC of Linux and Android.
        LLVMValueRef а[] = {LLVMConstInt(i32, 1, false), *буфер};
        if (auto и = вызвать_c("clock_gettime", а, "clock_gettime_вызов", "ошибка вызова clock_gettime()"); !и) return и;
        auto секунды = построитель.загрузить(i64, *буфер, "tv_sec", "ошибка чтения tv_sec");
        if (!секунды) return секунды;
        auto адрес = адрес_в_блоке(i64, *буфер, LLVMConstInt(i64, 1, false), "адрес_tv_nsec");
        if (!адрес) return адрес;
        auto нс = построитель.загрузить(i64, *адрес, "tv_nsec", "ошибка чтения tv_nsec");
        if (!нс) return нс;
        // 5 seconds and 250 nanoseconds give 5 × 1000000000 + 250 = 5000000250. The sum needs 64
        // bits: a signed 32-bit count of nanoseconds overflows after about 2 seconds.
        auto в_нс = построитель.операция(LLVMMul, *секунды, LLVMConstInt(i64, 1000000000, false), "секунды_в_нс",
                                         "ошибка умножения секунд");
        if (!в_нс) return в_нс;
        return построитель.операция(LLVMAdd, *в_нс, *нс, "монотонное_время_нс", "ошибка сложения наносекунд");
    }

    if (имя == "аргументы_командной_строки") {
        auto тип = получить_или_создать_тип_списка(semantic::решённый::Текст{});
        if (!тип) return std::unexpected(тип.error());
        // argc and argv are read from module globals at run time, so the call works outside the
        // entry function without passing its parameters down.
        auto г_argc = глобальная_модуля("глобальный_argc");
        if (!г_argc) return std::unexpected(г_argc.error());
        auto г_argv = глобальная_модуля("глобальный_argv");
        if (!г_argv) return std::unexpected(г_argv.error());
        auto argc = построитель.загрузить(i32, *г_argc, "argc", "ошибка чтения argc");
        if (!argc) return argc;
        auto argv = построитель.загрузить(у, *г_argv, "argv", "ошибка чтения argv");
        if (!argv) return argv;
        auto argc64 = построитель.привести_целое(*argc, i64, true, "argc_i64", "ошибка приведения argc");
        if (!argc64) return argc64;
        // The program's own name in argv[0] is not counted. An argc of 3 gives 2 texts and an argc
        // of 1 none; an argc of 0 gives -1, which the signed comparison below catches and turns
        // into 0. An unsigned comparison would let it through as a huge count.
        auto минус_один = построитель.операция(LLVMSub, *argc64, LLVMConstInt(i64, 1, false), "argc_минус_один",
                                               "ошибка вычисления количества аргументов");
        if (!минус_один) return минус_один;
        auto меньше = построитель.сравнить_целые(LLVMIntSLT, *минус_один, LLVMConstInt(i64, 0, false), "меньше_нуля",
                                                 "ошибка вычисления количества аргументов");
        if (!меньше) return меньше;
        auto количество = построитель.выбрать(*меньше, LLVMConstInt(i64, 0, false), *минус_один, "количество_аргументов",
                                              "ошибка вычисления количества аргументов");
        if (!количество) return количество;
        auto список = выделить(LLVMSizeOf(*тип), "новый_список_аргументов", "ошибка выделения памяти для списка аргументов");
        if (!список) return список;
        if (auto и = записать_поле_списка(*тип, *список, 0, LLVMConstInt(i64, 1, false)); !и) return std::unexpected(и.error());
        auto байт = построитель.операция(LLVMMul, *количество, LLVMSizeOf(у), "размер_буфера_аргументов",
                                         "ошибка вычисления размера буфера аргументов");
        if (!байт) return байт;
        auto буфер = выделить(*байт, "буфер_аргументов", "ошибка выделения буфера аргументов");
        if (!буфер) return буфер;
        // Place i of the list takes argv[i + 1]: with argc 3, places 0 and 1 get argv[1] and
        // argv[2].
        auto обход = обойти(*количество, "аргументы", [&](LLVMValueRef i) -> Итог<void> {
            auto в_argv = построитель.операция(LLVMAdd, i, LLVMConstInt(i64, 1, false), "индекс_в_argv",
                                               "ошибка вычисления индекса в argv");
            if (!в_argv) return std::unexpected(в_argv.error());
            auto адрес = адрес_в_блоке(у, *argv, *в_argv, "адрес_в_argv");
            if (!адрес) return std::unexpected(адрес.error());
            auto значение = построитель.загрузить(у, *адрес, "значение_argv", "ошибка чтения значения argv");
            if (!значение) return std::unexpected(значение.error());
            // The list owns its texts, like any other text list: освободить frees them.
            auto копия = копия_текста(*значение);
            if (!копия) return std::unexpected(копия.error());
            auto куда = адрес_в_блоке(у, *буфер, i, "адрес_в_буфере_аргументов");
            if (!куда) return std::unexpected(куда.error());
            return построитель.сохранить(*копия, *куда, "ошибка записи аргумента в буфер");
        });
        if (!обход) return std::unexpected(обход.error());
        // Fields 1 and 2 both get the count, for the buffer is cut to exactly that many pointers;
        // field 3 gets the buffer. They are written after the loop, once the places hold their
        // copies.
        for (auto [поле, значение] : {std::pair{1u, *количество}, std::pair{2u, *количество}, std::pair{3u, *буфер}}) {
            if (auto и = записать_поле_списка(*тип, *список, поле, значение); !и) return std::unexpected(и.error());
        }
        return список;
    }

    if (имя == "выполнить_команду") {
        if (аргументы.size() != 1) return std::unexpected(ошибка("выполнить_команду(...) ожидает ровно один аргумент (текст команды)"));
        // The command text is computed before the flush, so anything printed while computing it
        // also goes out ahead of the command.
        auto команда = сгенерировать_выражение(аргументы[0]);
        if (!команда) return команда;
        // What the program printed so far goes out before the command prints anything.
        LLVMValueRef fflush = LLVMGetNamedFunction(модуль, "fflush");
        if (!fflush) fflush = LLVMAddFunction(модуль, "fflush", LLVMFunctionType(i32, &у, 1, false));
        // A null stream makes fflush write out all open output streams, not just standard output.
        LLVMValueRef все[] = {LLVMConstNull(у)};
        if (auto и = построитель.вызвать(тип_функции(fflush), fflush, все, "fflush_вызов", "ошибка запуска команды"); !и) return и;
        LLVMValueRef а[] = {*команда};
        // system returns -1 if no child could be started, and otherwise a wait status that packs
        // the exit code and the signal into one number, taken apart below.
        auto статус = вызвать_c("system", а, "статус_команды", "ошибка запуска команды");
        if (!статус) return статус;
        // Done as soon as system has returned and before the branch, so a temporary text is
        // released on the failing path as well.
        if (auto и = освободить_если_временный_текст(аргументы[0], *команда); !и) return std::unexpected(и.error());
        auto провал = построитель.сравнить_целые(LLVMIntEQ, *статус, LLVMConstInt(i32, static_cast<unsigned long long>(-1), true),
                                                 "команда_не_запущена", "ошибка проверки запуска команды");
        if (!провал) return провал;
        // начать_результат provides the two blocks, the branch picks one at run time, and
        // закончить_результат completes the result. In between, only the success block is filled
        // here.
        auto в = начать_результат(i64, "выполнить_команду_результат", "выполнить_команду");
        if (!в) return std::unexpected(в.error());
        if (auto и = построитель.перейти_если(*провал, в->ошибка, в->успех, "ошибка ветвления 'выполнить_команду'"); !и) {
            return std::unexpected(и.error());
        }
        построитель.встать_в_конец(в->успех);
        auto с64 = построитель.привести_целое(*статус, i64, true, "статус_i64", "ошибка приведения статуса команды");
        if (!с64) return с64;
        // The exit code is in bits 8 to 15: a command that exits with 3 has the status 0x0300 =
        // 768, and 768 >> 8 = 3. The mask with 255 drops the bits above, including those set by
        // sign extension.
        auto сдвиг = построитель.операция(LLVMLShr, *с64, LLVMConstInt(i64, 8, false), "статус_сдвинутый",
                                          "ошибка вычисления кода завершения команды");
        if (!сдвиг) return сдвиг;
        auto выход = построитель.операция(LLVMAnd, *сдвиг, LLVMConstInt(i64, 255, false), "код_завершения_команды",
                                          "ошибка вычисления кода завершения команды");
        if (!выход) return выход;
        // A command ended by a signal is 128 + the signal, as the compiler reports its own child,
        // never the 0 of a success.
        auto сигнал = построитель.операция(LLVMAnd, *с64, LLVMConstInt(i64, 0x7f, false), "сигнал_команды",
                                           "ошибка вычисления кода завершения команды");
        if (!сигнал) return сигнал;
        auto есть_сигнал = построитель.сравнить_целые(LLVMIntNE, *сигнал, LLVMConstInt(i64, 0, false), "команда_убита",
                                                      "ошибка вычисления кода завершения команды");
        if (!есть_сигнал) return есть_сигнал;
        auto со_сдвигом = построитель.операция(LLVMAdd, *сигнал, LLVMConstInt(i64, 128, false), "код_по_сигналу",
                                               "ошибка вычисления кода завершения команды");
        if (!со_сдвигом) return со_сдвигом;
        // Both codes are computed and one is selected, so no further blocks are needed. Status 768
        // has no signal bits and gives 3; status 9, a command killed by signal 9, gives 9 + 128 =
        // 137.
        auto код = построитель.выбрать(*есть_сигнал, *со_сдвигом, *выход, "код_команды",
                                       "ошибка вычисления кода завершения команды");
        if (!код) return код;
        return закончить_результат(*в, i64, *код, "не удалось запустить команду", "выполнить_команду");
    }

    // прочитать_строку: one line of standard input, its line feed dropped.
    auto буфер = выделить(LLVMConstInt(i64, 1024, false), "буфер_строки", "ошибка выделения буфера для прочитать_строку");
    if (!буфер) return буфер;
    // One stream is kept in a module global and opened on first use. A stream reads ahead into its
    // own buffer, so opening a new one for each call would lose the lines already buffered in the
    // old one.
    auto г_поток = глобальная_модуля("глобальный_поток_ввода");
    if (!г_поток) return std::unexpected(г_поток.error());
    auto поток = построитель.загрузить(у, *г_поток, "поток_ввода", "ошибка чтения глобального потока ввода");
    if (!поток) return поток;
    auto нет_потока = построитель.сравнить_целые(LLVMIntEQ, *поток, LLVMConstNull(у), "поток_не_создан",
                                                 "ошибка проверки потока ввода");
    if (!нет_потока) return нет_потока;
    LLVMBasicBlockRef создать = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "поток_создать");
    LLVMBasicBlockRef есть = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "поток_готов");
    if (auto и = построитель.перейти_если(*нет_потока, создать, есть, "ошибка ветвления при инициализации потока ввода"); !и) {
        return std::unexpected(и.error());
    }
    построитель.встать_в_конец(создать);
    auto режим = сгенерировать_текстовый_литерал("r");
    if (!режим) return режим;
    LLVMValueRef ф[] = {LLVMConstInt(i32, 0, false), *режим};
    auto новый = вызвать_c("fdopen", ф, "поток_stdin", "ошибка открытия потока стандартного ввода");
    if (!новый) return новый;
    if (auto и = построитель.сохранить(*новый, *г_поток, "ошибка сохранения потока ввода"); !и) return std::unexpected(и.error());
    if (auto и = построитель.перейти(есть, "ошибка перехода после создания потока ввода"); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(есть);
    // Loaded again rather than reused: this block is reached both from the creating block and
    // straight from the test, and a value made in only one of them could not be used here.
    auto поток2 = построитель.загрузить(у, *г_поток, "поток_ввода", "ошибка чтения потока ввода");
    if (!поток2) return поток2;
    // fgets takes at most 1023 bytes and adds the closing 0. The rest of a longer line stays in
    // the stream for the next call, and such a piece has no line feed at its end.
    LLVMValueRef г[] = {*буфер, LLVMConstInt(i32, 1024, false), *поток2};
    auto прочитано = вызвать_c("fgets", г, "fgets_вызов", "ошибка чтения строки");
    if (!прочитано) return прочитано;
    // fgets gives null when the input ends before a byte is read, or on a read error. A last line
    // without a line feed is still a success.
    auto конец_ввода = построитель.сравнить_целые(LLVMIntEQ, *прочитано, LLVMConstNull(у), "конец_ввода",
                                                  "ошибка проверки результата чтения");
    if (!конец_ввода) return конец_ввода;
    auto в = начать_результат(у, "прочитать_строку_результат", "прочитать_строку");
    if (!в) return std::unexpected(в.error());
    if (auto и = построитель.перейти_если(*конец_ввода, в->ошибка, в->успех, "ошибка ветвления 'прочитать_строку'"); !и) {
        return std::unexpected(и.error());
    }
    построитель.встать_в_конец(в->успех);
    LLVMValueRef с[] = {*буфер};
    // Measured only in the success block, since without a read the fresh buffer holds no text yet.
    auto длина = вызвать_c("strlen", с, "длина_строки", "ошибка вычисления длины прочитанной строки");
    if (!длина) return длина;
    auto не_пусто = построитель.сравнить_целые(LLVMIntUGT, *длина, LLVMConstInt(i64, 0, false), "строка_не_пуста",
                                               "ошибка сравнения длины");
    if (!не_пусто) return не_пусто;
    // An empty line still has its 0 at index 0: the last index is clamped there.
    auto единица = построитель.привести_целое(*не_пусто, i64, false, "единица", "ошибка вычисления индекса");
    if (!единица) return единица;
    // The text "abc" with its line feed has length 4 and gives index 3, the line feed. Length 0,
    // which a line starting with a zero byte yields, gives 0 - 0 = 0 instead of an index before
    // the buffer.
    auto последний = построитель.операция(LLVMSub, *длина, *единица, "индекс_последнего", "ошибка вычисления индекса");
    if (!последний) return последний;
    auto адрес = адрес_в_блоке(i8, *буфер, *последний, "адрес_последнего_байта");
    if (!адрес) return адрес;
    auto байт = построитель.загрузить(i8, *адрес, "последний_байт", "ошибка чтения последнего байта");
    if (!байт) return байт;
    // Only the line feed is dropped: a carriage return before it stays in the text, and a last
    // line that ended without a line feed is left as it is.
    auto перевод = построитель.сравнить_целые(LLVMIntEQ, *байт, LLVMConstInt(i8, '\n', false), "это_перевод_строки",
                                              "ошибка сравнения с переводом строки");
    if (!перевод) return перевод;
    // The byte is written back in either case, as 0 or as it was, which spares a branch.
    auto новый_байт = построитель.выбрать(*перевод, LLVMConstInt(i8, 0, false), *байт, "новый_последний_байт",
                                          "ошибка вычисления нового значения байта");
    if (!новый_байт) return новый_байт;
    if (auto и = построитель.сохранить(*новый_байт, *адрес, "ошибка записи обрезанного байта"); !и) return std::unexpected(и.error());
    // Nothing was read into the buffer at the end of input: it is freed rather than left behind.
    return закончить_результат(*в, у, *буфер, "не удалось прочитать строку (конец ввода)", "прочитать_строку",
                               [&] { return освободить(*буфер, "", "ошибка освобождения буфера строки"); });
}

}  // namespace лирна::codegen
