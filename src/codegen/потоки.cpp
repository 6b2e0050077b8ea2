// Parallel blocks: each block becomes a thread function of its own that receives the channels in
// scope; the thread table holds the handles until a join.
#include <algorithm>

#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

// Must equal the length of the global array lirna_id_потоков, which is addressed below as 256
// pointers, and agree with the 256 and 255 written out in the panic messages.
constexpr unsigned long long МЕСТ = 256;

}  // namespace

// Ends a thread's body in a fixed order: leave the relay, release what the body still holds, then
// return. The returned pointer is null because pthread_create requires a function that returns a
// pointer, and both joins below ignore it.
Итог<void> Кодогенератор::закончить_тело_потока() {
    if (auto и = выйти_из_эстафеты(); !и) return и;
    if (auto и = освободить_при_возврате(nullptr); !и) return и;
    return построитель.вернуть(LLVMConstNull(LLVMPointerTypeInContext(контекст, 0)),
                               "ошибка генерации возврата из функции потока");
}

// Emits code into two functions. The enclosing one checks that the table has room, fills a heap
// buffer for the thread, takes a table cell, calls pthread_create and records the handle. In
// between, the block's body is generated as a new function that unpacks the buffer, frees it and
// runs. The buffer's layout is the contract between the two halves, so a change to the writing
// side needs the same change on the reading side.
Итог<void> Кодогенератор::сгенерировать_параллельно(const ast::опер::Параллельно& параллельно) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    if (!текущая_функция || !построитель.текущий_блок()) {
        return std::unexpected(ошибка("внутренняя ошибка: 'параллельно' вызван вне тела функции"));
    }
    const bool детерм = параллельно.детерминированно;
    if (детерм) {
        if (auto и = объявить_детерм_эстафету(); !и) return и;
    }
    // A block outside any batch is registered with a default place.
    const МестоВПартии партия = текущая_партия.value_or(МестоВПартии{});
    auto г_количество = глобальная_модуля("lirna_количество_потоков");
    if (!г_количество) return std::unexpected(г_количество.error());
    auto г_таблица = глобальная_модуля("lirna_id_потоков");
    if (!г_таблица) return std::unexpected(г_таблица.error());

    // The table has 256 cells and the relay 256 indices; the relay never counts past the table.
    auto занято = построитель.загрузить(i64, *г_количество, "занято_потоков", "ошибка чтения счётчика потоков");
    if (!занято) return std::unexpected(занято.error());
    // With 255 cells taken the block still starts and gets cell 255; with 256 the program panics.
    // The loaded count then serves as this block's number throughout: it goes into the buffer, is
    // what the counter is raised from, and selects the table cell.
    auto полна = построитель.сравнить_целые(LLVMIntSGE, *занято, LLVMConstInt(i64, МЕСТ, false), "таблица_потоков_полна",
                                            "ошибка чтения счётчика потоков");
    if (!полна) return std::unexpected(полна.error());
    LLVMValueRef ноль = LLVMConstInt(i64, 0, false);
    if (auto и = вставить_проверку_с_паникой(*полна, "Ошибка выполнения: запущено больше 256 параллельных блоков без "
                                                     "дождаться_все_потоки()", ноль, ноль);
        !и) {
        return и;
    }

    // Channels in declaration order, so the buffer's layout and the IR are the same on every build.
    std::vector<std::pair<std::string, Переменная>> каналы;
    // Channels are the only variables that cross into the thread. They are copied out here because
    // the map itself is moved away before the body is generated.
    for (const auto& [имя, п] : переменные) {
        if (std::holds_alternative<сведения::Канал>(п.информация)) каналы.emplace_back(имя, п);
    }
    // The name breaks ties between equal порядок values, so the result does not depend on how the
    // map is iterated.
    std::sort(каналы.begin(), каналы.end(), [](const auto& а, const auto& б) {
        return std::pair{а.second.порядок, а.first} < std::pair{б.second.порядок, б.first};
    });
    const std::uint64_t n = каналы.size();
    // In a program with a relay every thread learns its table cell: its end is marked there for a joiner.
    const std::uint64_t d = детерм ? 1 : 0, c = есть_эстафета ? 1 : 0;
    // Stays null when there is nothing to pass; the thread function then never reads its
    // parameter.
    LLVMValueRef буфер = LLVMConstNull(у);
    // One 8-byte cell each: the channels, then the relay index if the block is deterministic, then
    // the table number if the program has a relay. Two channels in a deterministic block take 8 *
    // (2 + 1 + 1) = 32 bytes: cells 0 and 1 for the channels, 2 for the relay index and 3 for the
    // table number.
    if (n + d + c > 0) {
        auto б = выделить(LLVMConstInt(i64, 8 * (n + d + c), false), "буфер_каналов_потока",
                          "ошибка выделения буфера для каналов потока");
        if (!б) return std::unexpected(б.error());
        буфер = *б;
        for (std::uint64_t i = 0; i < n; ++i) {
            const auto& [имя, п] = каналы[i];
            // The channel's pointer is read at launch, so assigning another channel to the
            // variable later does not affect this thread.
            auto канал = построитель.загрузить(п.тип, п.указатель, "загрузка_канала_для_потока",
                                               заполнить_все("ошибка чтения канала '{}' для передачи в поток", имя));
            if (!канал) return std::unexpected(канал.error());
            // All cells are i64, so the pointer travels as an integer and the thread function
            // turns it back.
            auto число = построитель.привести(LLVMPtrToInt, *канал, i64, "канал_в_i64",
                                              заполнить_все("ошибка приведения канала '{}'", имя));
            if (!число) return std::unexpected(число.error());
            auto ячейка = адрес_в_блоке(i64, буфер, LLVMConstInt(i64, i, false), "ячейка_буфера_каналов");
            if (!ячейка) return std::unexpected(ячейка.error());
            if (auto и = построитель.сохранить(*число, *ячейка, заполнить_все("ошибка записи канала '{}' в буфер", имя)); !и) {
                return и;
            }
        }
        // Registration is emitted on the starting side, before the thread exists, so a block's
        // place in the relay does not depend on when its thread is scheduled.
        if (детерм) {
            auto ячейка = адрес_в_блоке(i64, буфер, LLVMConstInt(i64, n, false), "ячейка_детерм_индекса");
            if (!ячейка) return std::unexpected(ячейка.error());
            if (auto и = зарегистрировать_в_эстафете(*ячейка, партия); !и) return и;
        }
        if (есть_эстафета) {
            // A block that is not deterministic skipped this declaration above, yet it still has
            // to report itself to the relay's bookkeeping below.
            if (auto и = объявить_детерм_эстафету(); !и) return и;
            // The offset moves with the relay index: with two channels the number sits in cell 3
            // of a deterministic block and in cell 2 of any other.
            auto ячейка = адрес_в_блоке(i64, буфер, LLVMConstInt(i64, n + d, false), "ячейка_номера_потока");
            if (!ячейка) return std::unexpected(ячейка.error());
            if (auto и = построитель.сохранить(*занято, *ячейка, "ошибка записи номера потока в буфер"); !и) return и;
            // A thread outside the relay counts as running from here, not from when it is scheduled.
            LLVMValueRef а[] = {*занято, LLVMConstInt(i64, детерм ? 0 : 1, false)};
            if (auto и = вызвать_c("lirna_детерм_новый_поток", а, "", "ошибка учёта нового потока"); !и) {
                return std::unexpected(и.error());
            }
        }
    }

    // The counter rises before use, so the first block is named параллельно_блок_1, and blocks
    // nested in this body take later numbers.
    const std::string имя_функции = заполнить_все("параллельно_блок_{}", ++счётчик_потоков);
    // One pointer in, one pointer out: the shape pthread_create calls.
    LLVMValueRef функция = LLVMAddFunction(модуль, имя_функции.c_str(), LLVMFunctionType(у, &у, 1, false));
    {
        // The block is a body of its own: the enclosing function's state waits until it is done.
        struct Отложенное {
            // Must stay the first member: the initializers below run in declaration order and read
            // through it.
            Кодогенератор& г;
            decltype(г.переменные) переменные = std::move(г.переменные);
            decltype(г.неизменные_переменные) неизменные = std::move(г.неизменные_переменные);
            decltype(г.беззнаковые_переменные) беззнаковые = std::move(г.беззнаковые_переменные);
            decltype(г.фреймы_структур) фс = std::move(г.фреймы_структур);
            decltype(г.фреймы_текстов) фт = std::move(г.фреймы_текстов);
            decltype(г.фреймы_контрактов) фк = std::move(г.фреймы_контрактов);
            decltype(г.стек_циклов) циклы = std::move(г.стек_циклов);
            decltype(г.откаты) откаты = std::move(г.откаты);
            decltype(г.откаты_имена) откаты_имена = std::move(г.откаты_имена);
            decltype(г.временные_структуры) вс = std::move(г.временные_структуры);
            decltype(г.временные_контракты) вк = std::move(г.временные_контракты);
            decltype(г.временные_владения) вв = std::move(г.временные_владения);
            decltype(г.тип_значения_результата) тип_результата = г.тип_значения_результата;
            decltype(г.контракт_возврата) контракт_возврата = г.контракт_возврата;
            bool возврат_текст = г.тип_возврата_текст, возврат_результат_текст = г.тип_возврата_результат_текст;
            decltype(г.тип_возврата_результат_структуры) возврат_структуры = г.тип_возврата_результат_структуры;
            decltype(г.тип_возврата_результат_контракта) возврат_контракта = г.тип_возврата_результат_контракта;
            decltype(г.текущая_партия) партия = г.текущая_партия;
            LLVMValueRef начало_партии = г.слот_начала_партии;
            // The places an array or a large result leaves through are the enclosing function's.
            LLVMValueRef слот_результата = г.слот_результата;
            LLVMTypeRef тип_слота = г.тип_слота_результата;
            bool тексты_результата = г.тексты_результата;
            decltype(г.владение_результата) владение_результата = г.владение_результата;
            decltype(г.структура_массива_результата) структура_массива = г.структура_массива_результата;
            // These slots are instructions of the enclosing function, and LLVM does not allow one
            // function to use the instructions of another. They are put aside here and replaced
            // before the body is generated.
            LLVMValueRef детерм_слот = г.детерм_слот;
            LLVMValueRef ячейка_потока = г.ячейка_потока;
            bool тело_потока = г.тело_потока;
            // Debug locations refer to the current subprogram. If the thread's one stayed in
            // place, later instructions of the enclosing function would point at the wrong
            // function, which the verifier rejects.
            LLVMMetadataRef подпрограмма = г.отладка.подпрограмма;
            std::uint32_t строка = г.текущая_строка;
            // Being a destructor, this also runs on the early error returns below. Whatever is
            // saved above has to be restored here: per-function state added to one list and not
            // the other would leak from the block into the enclosing function.
            ~Отложенное() {
                г.переменные = std::move(переменные);
                г.неизменные_переменные = std::move(неизменные);
                г.беззнаковые_переменные = std::move(беззнаковые);
                г.фреймы_структур = std::move(фс);
                г.фреймы_текстов = std::move(фт);
                г.фреймы_контрактов = std::move(фк);
                г.стек_циклов = std::move(циклы);
                г.откаты = std::move(откаты);
                г.откаты_имена = std::move(откаты_имена);
                г.временные_структуры = std::move(вс);
                г.временные_контракты = std::move(вк);
                г.временные_владения = std::move(вв);
                г.тип_значения_результата = тип_результата;
                г.контракт_возврата = контракт_возврата;
                г.тип_возврата_текст = возврат_текст;
                г.тип_возврата_результат_текст = возврат_результат_текст;
                г.тип_возврата_результат_структуры = возврат_структуры;
                г.тип_возврата_результат_контракта = возврат_контракта;
                г.текущая_партия = партия;
                г.слот_начала_партии = начало_партии;
                г.слот_результата = слот_результата;
                г.тип_слота_результата = тип_слота;
                г.тексты_результата = тексты_результата;
                г.владение_результата = std::move(владение_результата);
                г.структура_массива_результата = std::move(структура_массива);
                г.детерм_слот = детерм_слот;
                г.ячейка_потока = ячейка_потока;
                г.тело_потока = тело_потока;
                г.отладка.подпрограмма = подпрограмма;
                г.текущая_строка = строка;
            }
        } отложенное{*this};
        // Declared after отложенное, so it is destroyed before it. The steps after this scope use
        // values of the enclosing function, so by then the builder must stand there again.
        ВДругойФункции тут(*this, функция);
        построитель.встать_в_конец(LLVMAppendBasicBlockInContext(контекст, функция, "вход"));
        if (auto и = сбросить_состояние_функции(функция, std::nullopt); !и) return и;
        // A moved-from container has no promised content, so these are emptied explicitly before
        // the body starts to fill them.
        временные_структуры.clear();
        временные_контракты.clear();
        временные_владения.clear();
        // Blocks started inside this body do not belong to the batch of the enclosing function.
        текущая_партия.reset();
        // The next three are slots of the enclosing function. ячейка_потока gets a slot of the
        // thread's own further down, if the program has a relay.
        слот_начала_партии = nullptr;
        детерм_слот = nullptr;
        ячейка_потока = nullptr;
        тело_потока = true;
        открыть_отладочную_область_функции(имя_функции, 1, 1, функция);
        // The same condition under which the buffer was allocated; without it the thread would
        // read through a null pointer.
        if (n + d + c > 0) {
            if (LLVMCountParams(функция) < 1) return std::unexpected(ошибка("внутренняя ошибка: у функции потока нет параметра"));
            LLVMValueRef параметр = LLVMGetParam(функция, 0);
            // Reads the cells in the order they were written: cell i holds каналы[i].
            for (std::uint64_t i = 0; i < n; ++i) {
                auto [имя, п] = каналы[i];
                auto ячейка = адрес_в_блоке(i64, параметр, LLVMConstInt(i64, i, false), "чтение_ячейки_буфера_каналов");
                if (!ячейка) return std::unexpected(ячейка.error());
                auto число = построитель.загрузить(i64, *ячейка, "значение_канала_i64",
                                                   заполнить_все("ошибка чтения канала '{}' внутри потока", имя));
                if (!число) return std::unexpected(число.error());
                auto канал = построитель.привести(LLVMIntToPtr, *число, п.тип, "i64_в_канал",
                                                  заполнить_все("ошибка приведения канала '{}' внутри потока", имя));
                if (!канал) return std::unexpected(канал.error());
                // The thread keeps the channel in a slot on its own stack, so the body uses it
                // like any other variable and it outlives the buffer.
                auto слот = alloca_в_начале_функции(п.тип, "канал_" + имя);
                if (!слот) return std::unexpected(слот.error());
                if (auto и = построитель.сохранить(*канал, *слот, заполнить_все("ошибка записи канала '{}' внутри потока", имя)); !и) {
                    return и;
                }
                // Type and channel information are carried over, but the address is the new slot,
                // since the old one lies in the enclosing function's frame.
                ввести_переменную(имя, Переменная{*слот, п.тип, п.информация}, false);
            }
            if (детерм) {
                auto ячейка = адрес_в_блоке(i64, параметр, LLVMConstInt(i64, n, false), "чтение_ячейки_детерм_индекса");
                if (!ячейка) return std::unexpected(ячейка.error());
                // Receives the address of the cell, not its value, so this has to come before the
                // buffer is freed.
                if (auto и = войти_в_эстафету(*ячейка); !и) return и;
            }
            if (есть_эстафета) {
                auto ячейка = адрес_в_блоке(i64, параметр, LLVMConstInt(i64, n + d, false), "чтение_номера_потока");
                if (!ячейка) return std::unexpected(ячейка.error());
                auto номер = построитель.загрузить(i64, *ячейка, "номер_потока", "ошибка чтения номера потока");
                if (!номер) return std::unexpected(номер.error());
                auto слот = alloca_в_начале_функции(i64, "моя_ячейка_потока");
                if (!слот) return std::unexpected(слот.error());
                // Copied out of the buffer for the same reason: the number is still needed when
                // the buffer is gone.
                if (auto и = построитель.сохранить(*номер, *слот, "ошибка сохранения номера потока"); !и) return и;
                ячейка_потока = *слот;
            }
            // The last use of the buffer. The thread frees it, not the starter, because the
            // starter cannot tell when the thread has finished reading.
            if (auto и = освободить(параметр, "", "ошибка освобождения буфера каналов"); !и) return и;
        }
        // The body may contain parallel blocks of its own; each of them comes back through this
        // method and puts aside the state set up here.
        if (auto и = сгенерировать_блок(параллельно.тело, функция); !и) return и;
        // A body that ends in its own return already has a terminator, and a block may hold only
        // one.
        if (блок_не_завершён()) {
            if (auto и = закончить_тело_потока(); !и) return и;
        }
    }

    // The cell is taken before the thread exists: a block the new thread starts gets the next one.
    auto следующий = построитель.операция(LLVMAdd, *занято, LLVMConstInt(i64, 1, false), "новый_индекс_потока",
                                          "ошибка увеличения счётчика потоков");
    if (!следующий) return std::unexpected(следующий.error());
    // Raised from the value loaded at the start, so the counter becomes this block's number plus
    // one. A failed launch panics below, so the count is not taken back.
    if (auto и = построитель.сохранить(*следующий, *г_количество, "ошибка записи счётчика потоков"); !и) return и;
    // Receives the handle from pthread_create. It is read back as a pointer, so a null pointer can
    // stand for an empty cell in the table.
    auto слот = alloca_в_начале_функции(у, "id_потока");
    if (!слот) return std::unexpected(слот.error());
    // The null attribute argument asks for default settings, under which a thread can be joined.
    // The buffer passes to the new thread with this call.
    LLVMValueRef а[] = {*слот, LLVMConstNull(у), функция, буфер};
    auto статус = вызвать_c("pthread_create", а, "запуск_потока", "ошибка запуска потока");
    if (!статус) return std::unexpected(статус.error());
    // A thread that never started would leave its batch waiting for it forever.
    auto не_запущен = построитель.сравнить_целые(LLVMIntNE, *статус, LLVMConstInt(LLVMInt32TypeInContext(контекст), 0, false),
                                                 "поток_не_запущен", "ошибка запуска потока");
    if (!не_запущен) return std::unexpected(не_запущен.error());
    // pthread_create returns the error number directly, and zero means success, so the status
    // itself goes into the message.
    if (auto и = вставить_проверку_с_паникой(*не_запущен, "Ошибка выполнения: не удалось запустить поток (код ошибки %lld)",
                                             *статус, ноль);
        !и) {
        return и;
    }
    // Read only past the check, since the slot holds a handle only if the launch succeeded.
    auto id = построитель.загрузить(у, *слот, "id_потока_значение", "ошибка чтения id потока");
    if (!id) return std::unexpected(id.error());
    LLVMValueRef и_[] = {ноль, *занято};
    // The leading zero steps into the global array and занято selects the cell, the same number
    // the thread found in its buffer if the program has a relay.
    auto ячейка = построитель.адрес_элемента(LLVMArrayType2(у, МЕСТ), *г_таблица, и_, "адрес_ячейки_потока",
                                             "ошибка адресации массива потоков");
    if (!ячейка) return std::unexpected(ячейка.error());
    // Goes through записать_поток, which also gets the cell number, instead of a plain store; the
    // joins below read the cell through its counterpart поток_для_join.
    return записать_поток(*ячейка, *занято, *id);
}

// Yields an i64: the code of pthread_join, or 0 when the cell holds no handle. Waiting twice for
// the same number is therefore harmless to the program: the second call finds the cell empty and
// skips the join.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_дождаться_поток(const std::vector<ast::Выражение>& аргументы) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    if (аргументы.size() != 1) {
        return std::unexpected(ошибка(
            "внутренняя ошибка: дождаться_поток(номер) ожидает один аргумент (семантика должна была отклонить это раньше)"));
    }
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: 'дождаться_поток' вызван вне тела функции"));
    auto г_таблица = глобальная_модуля("lirna_id_потоков");
    if (!г_таблица) return г_таблица;
    auto номер = сгенерировать_выражение(аргументы[0]);
    if (!номер) return номер;
    // The argument's own signedness decides the widening: an unsigned 8-bit 200 stays 200, while
    // sign extension would make it -56 and fail the range check.
    auto номер64 = построитель.привести_целое(*номер, i64, !беззнаковое_ли(аргументы[0]), "номер_потока_i64",
                                              "ошибка приведения номера потока");
    if (!номер64) return номер64;
    // Unsigned: a negative number is out of range as well.
    auto вне = построитель.сравнить_целые(LLVMIntUGE, *номер64, LLVMConstInt(i64, МЕСТ, false), "номер_вне_таблицы",
                                          "ошибка приведения номера потока");
    if (!вне) return вне;
    // As an unsigned number -1 is 2^64 - 1, far above 255, yet the message prints it as signed and
    // shows the number the program gave. The check must come before the address computation, which
    // promises LLVM an index inside the table.
    if (auto и = вставить_проверку_с_паникой(*вне, "Ошибка выполнения: нет потока с номером %lld (номера от 0 до 255)", *номер64,
                                             LLVMConstInt(i64, 0, false));
        !и) {
        return std::unexpected(и.error());
    }
    // Both branches store their result here and the code after them loads it once, so no phi is
    // needed.
    auto результат = alloca_в_начале_функции(i64, "результат_дождаться_поток");
    if (!результат) return результат;
    LLVMValueRef и_[] = {LLVMConstInt(i64, 0, false), *номер64};
    auto ячейка = построитель.адрес_элемента(LLVMArrayType2(у, МЕСТ), *г_таблица, и_, "адрес_ячейки_join",
                                             "ошибка адресации массива потоков для join");
    if (!ячейка) return ячейка;
    // With a relay this call also removes the handle from the cell; without one the cell is
    // cleared by hand after the join.
    auto id = поток_для_join(*ячейка, *номер64, "id_потока_для_join", "ошибка чтения id потока для join");
    if (!id) return id;
    auto пусто = построитель.сравнить_целые(LLVMIntEQ, *id, LLVMConstNull(у), "поток_уже_присоединён_ранее",
                                            "ошибка проверки на NULL при join");
    if (!пусто) return пусто;
    LLVMBasicBlockRef пропустить = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "дождаться_поток_пропустить");
    LLVMBasicBlockRef выполнить = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "дождаться_поток_выполнить");
    LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "дождаться_поток_продолжить");
    // A null handle names no thread and must not reach pthread_join.
    if (auto и = построитель.перейти_если(*пусто, пропустить, выполнить, "ошибка условного перехода при join"); !и) {
        return std::unexpected(и.error());
    }
    построитель.встать_в_конец(пропустить);
    if (auto и = построитель.сохранить(LLVMConstInt(i64, 0, false), *результат, "ошибка записи результата (пропуск join)"); !и) {
        return std::unexpected(и.error());
    }
    if (auto и = построитель.перейти(дальше, "ошибка перехода после пропуска join"); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(выполнить);
    // The null second argument discards the thread's return value, which закончить_тело_потока
    // makes null anyway.
    LLVMValueRef а[] = {*id, LLVMConstNull(у)};
    auto код = вызвать_c("pthread_join", а, "join_одного_потока", "ошибка вызова pthread_join");
    if (!код) return код;
    // pthread_join returns a C int, which is signed, hence the sign extension.
    auto код64 = построитель.привести_целое(*код, i64, true, "код_join_i64", "ошибка приведения кода возврата join");
    if (!код64) return код64;
    if (auto и = построитель.сохранить(*код64, *результат, "ошибка записи результата join"); !и) return std::unexpected(и.error());
    // With a relay the join took the handle out of its cell already.
    if (!есть_эстафета) {
        // Joining the same thread twice is undefined, so the handle is erased once it has been
        // used.
        if (auto и = построитель.сохранить(LLVMConstNull(у), *ячейка, "ошибка обнуления ячейки после join"); !и) {
            return std::unexpected(и.error());
        }
    }
    if (auto и = построитель.перейти(дальше, "ошибка перехода после join"); !и) return std::unexpected(и.error());
    построитель.встать_в_конец(дальше);
    // Emitted where both branches meet, so it also runs when the join was skipped.
    if (auto и = после_join(); !и) return std::unexpected(и.error());
    return построитель.загрузить(i64, *результат, "итоговый_результат_дождаться_поток", "ошибка чтения итогового результата");
}

// Waits for each started thread in turn and then resets the numbering. The call yields a constant
// 0 whatever the separate joins returned.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_дождаться_все_потоки() {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    if (!текущая_функция) return std::unexpected(ошибка("внутренняя ошибка: 'дождаться_все_потоки' вызван вне тела функции"));
    auto г_количество = глобальная_модуля("lirna_количество_потоков");
    if (!г_количество) return г_количество;
    auto г_таблица = глобальная_модуля("lirna_id_потоков");
    if (!г_таблица) return г_таблица;
    auto г_счётчик = глобальная_модуля("lirna_детерм_счётчик");
    if (!г_счётчик) return г_счётчик;
    // Read once, before the walk; the cells visited are those below this count, so with three
    // blocks started they are 0, 1 and 2.
    auto количество = построитель.загрузить(i64, *г_количество, "количество_потоков_для_ожидания", "ошибка чтения счётчика потоков");
    if (!количество) return количество;
    // Joined in start order; a cell already joined by дождаться_поток is null and skipped.
    auto обход = обойти(*количество, "ждать_потоки", [&](LLVMValueRef индекс) -> Итог<void> {
        LLVMValueRef и_[] = {LLVMConstInt(i64, 0, false), индекс};
        auto ячейка = построитель.адрес_элемента(LLVMArrayType2(у, МЕСТ), *г_таблица, и_, "адрес_ячейки_ожидания",
                                                 "ошибка адресации массива потоков при ожидании");
        if (!ячейка) return std::unexpected(ячейка.error());
        // Reads and, with a relay, empties the cell in the same way as the single join above.
        auto id = поток_для_join(*ячейка, индекс, "id_потока_для_ожидания", "ошибка чтения id потока при ожидании");
        if (!id) return std::unexpected(id.error());
        auto пусто = построитель.сравнить_целые(LLVMIntEQ, *id, LLVMConstNull(у), "поток_уже_присоединён_ранее",
                                                "ошибка проверки на NULL при ожидании");
        if (!пусто) return std::unexpected(пусто.error());
        LLVMBasicBlockRef выполнить = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "ждать_потоки_выполнить_join");
        LLVMBasicBlockRef дальше = LLVMAppendBasicBlockInContext(контекст, текущая_функция, "ждать_потоки_продолжить");
        // Unlike the single join there is no result to store for an empty cell, so the null case
        // jumps straight to the common block.
        if (auto и = построитель.перейти_если(*пусто, дальше, выполнить, "ошибка условного перехода при ожидании"); !и) return и;
        построитель.встать_в_конец(выполнить);
        LLVMValueRef а[] = {*id, LLVMConstNull(у)};
        // Here в only tells whether the call could be emitted. The code that pthread_join returns
        // at run time is not looked at.
        if (auto в = вызвать_c("pthread_join", а, "ожидание_потока", "ошибка вызова pthread_join"); !в) return std::unexpected(в.error());
        if (!есть_эстафета) {
            // Leaves the cell empty, so that a later дождаться_поток with this number does not
            // join a finished thread again.
            if (auto и = построитель.сохранить(LLVMConstNull(у), *ячейка, "ошибка обнуления ячейки после join"); !и) return и;
        }
        if (auto и = построитель.перейти(дальше, "ошибка перехода при пропуске join"); !и) return и;
        // The lambda has to leave the builder in an open block, because обойти goes on emitting
        // the loop from there.
        построитель.встать_в_конец(дальше);
        return после_join();
    });
    if (!обход) return std::unexpected(обход.error());
    // The next parallel block takes cell 0 again, so a thread number kept from before this point
    // may come to name a different thread.
    if (auto и = построитель.сохранить(LLVMConstInt(i64, 0, false), *г_количество, "ошибка сброса счётчика потоков"); !и) {
        return std::unexpected(и.error());
    }
    // Reset together with the table: if only the thread count restarted, the relay counter would
    // go on rising and could pass the 256 indices it has.
    if (auto и = построитель.сохранить(LLVMConstInt(i64, 0, false), *г_счётчик, "ошибка сброса счётчика эстафеты"); !и) {
        return std::unexpected(и.error());
    }
    // Gives the call a value of the same type as дождаться_поток, so both can be used as
    // expressions.
    return LLVMConstInt(i64, 0, false);
}

}  // namespace лирна::codegen
