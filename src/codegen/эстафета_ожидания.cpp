// The relay's waits: what a relay thread does when its channel operation must wait, how threads
// outside the relay are counted, and joins. Every decision that changes the relay's order reads
// only counts kept under the relay mutex, so it depends on the program and never on how fast a
// thread outside the relay runs.
//
// Outside the relay are the main thread, plain parallel blocks and relay threads that left it for
// a join. `lirna_детерм_снаружи` counts those that can still run: a thread from before its start
// to its end, minus those blocked in a channel operation or a join. A relay thread that must wait
// in a channel operation keeps the turn while that count is above 0; at 0 only the relay can move,
// so it passes the turn on; when every active relay thread has passed it so with no channel
// operation completed since, nothing can ever move and the program stops.
#include "codegen/генератор.h"

namespace лирна::codegen {

namespace {

constexpr unsigned long long МЕСТ = 256;
// The channel record: mutex at 0, condition at 128, and at 260 the number of threads outside the
// relay that wait on it.
constexpr unsigned long long СМЕЩЕНИЕ_COND = 128;
constexpr unsigned long long СМЕЩЕНИЕ_ЖДУЩИХ = 260;

constexpr std::string_view ШАГ = "ошибка построения ожиданий эстафеты";

// The body of one runtime function, written straight through: the first failing step is kept and
// returned at the end (each later step would fail the same way, with no block to stand in).
class Тело {
public:
    Тело(Кодогенератор& г, LLVMValueRef функция) : г(г), ф(функция), тут(г, функция) { встать(блок("вход")); }

    LLVMBasicBlockRef блок(const char* имя) { return LLVMAppendBasicBlockInContext(г.контекст, ф, имя); }
    void встать(LLVMBasicBlockRef б) { г.построитель.встать_в_конец(б); }
    LLVMValueRef параметр(unsigned номер) const { return LLVMGetParam(ф, номер); }

    LLVMValueRef загрузить(LLVMTypeRef тип, LLVMValueRef адрес, const char* имя) {
        return взять(г.построитель.загрузить(тип, адрес, имя, ШАГ));
    }
    void сохранить(LLVMValueRef значение, LLVMValueRef адрес) { учесть(г.построитель.сохранить(значение, адрес, ШАГ)); }
    LLVMValueRef операция(LLVMOpcode код, LLVMValueRef а, LLVMValueRef б, const char* имя) {
        return взять(г.построитель.операция(код, а, б, имя, ШАГ));
    }
    LLVMValueRef сравнить(LLVMIntPredicate условие, LLVMValueRef а, LLVMValueRef б, const char* имя) {
        return взять(г.построитель.сравнить_целые(условие, а, б, имя, ШАГ));
    }
    LLVMValueRef выбрать(LLVMValueRef условие, LLVMValueRef да, LLVMValueRef нет, const char* имя) {
        return взять(г.построитель.выбрать(условие, да, нет, имя, ШАГ));
    }
    LLVMValueRef привести(LLVMValueRef значение, LLVMTypeRef тип, const char* имя) {
        return взять(г.построитель.привести_целое(значение, тип, true, имя, ШАГ));
    }
    // A function of the module by name: a C function or one of the relay's own.
    LLVMValueRef вызвать(const char* функция, std::initializer_list<LLVMValueRef> аргументы, const char* имя = "") {
        std::vector<LLVMValueRef> а(аргументы);
        return взять(г.вызвать_c(функция, а, имя, ШАГ));
    }
    LLVMValueRef ячейка(LLVMTypeRef элемент, LLVMValueRef таблица, LLVMValueRef индекс, const char* имя) {
        LLVMValueRef и[] = {LLVMConstInt(LLVMInt64TypeInContext(г.контекст), 0, false), индекс};
        return взять(г.построитель.адрес_элемента(LLVMArrayType2(элемент, МЕСТ), таблица, и, имя, ШАГ));
    }
    LLVMValueRef байт(LLVMValueRef основа, unsigned long long смещение, const char* имя) {
        return взять(г.адрес_в_блоке(LLVMInt8TypeInContext(г.контекст), основа,
                                      LLVMConstInt(LLVMInt64TypeInContext(г.контекст), смещение, false), имя));
    }
    void перейти(LLVMBasicBlockRef куда) { учесть(г.построитель.перейти(куда, ШАГ)); }
    void перейти_если(LLVMValueRef условие, LLVMBasicBlockRef да, LLVMBasicBlockRef нет) {
        учесть(г.построитель.перейти_если(условие, да, нет, ШАГ));
    }
    void вернуть(LLVMValueRef значение) { учесть(г.построитель.вернуть(значение, ШАГ)); }
    void вернуть_пусто() { учесть(г.построитель.вернуть_пусто(ШАГ)); }
    void недостижимо() { учесть(г.построитель.недостижимо(ШАГ)); }
    LLVMValueRef слот(LLVMTypeRef тип, const char* имя) { return взять(г.построитель.слот_в_начале(ф, тип, имя)); }
    // Adds `на` to a 64-bit counter.
    void добавить(LLVMValueRef счётчик, LLVMValueRef на, const char* имя) {
        LLVMTypeRef i64 = LLVMInt64TypeInContext(г.контекст);
        сохранить(операция(LLVMAdd, загрузить(i64, счётчик, имя), на, имя), счётчик);
    }

    Итог<void> итог() const {
        if (сбой) return std::unexpected(*сбой);
        return {};
    }

private:
    LLVMValueRef взять(Итог<LLVMValueRef> и) {
        if (и) return *и;
        учесть(std::unexpected(и.error()));
        return LLVMGetUndef(LLVMInt64TypeInContext(г.контекст));
    }
    void учесть(Итог<void> и) {
        if (!и && !сбой) сбой = и.error();
    }

    Кодогенератор& г;
    LLVMValueRef ф;
    Кодогенератор::ВДругойФункции тут;
    std::optional<ОшибкаКодогенерации> сбой;
};

LLVMValueRef глобальная(LLVMModuleRef модуль, LLVMTypeRef тип, const char* имя, LLVMValueRef начальное) {
    LLVMValueRef г = LLVMAddGlobal(модуль, тип, имя);
    LLVMSetInitializer(г, начальное);
    LLVMSetLinkage(г, LLVMInternalLinkage);
    return г;
}

}  // namespace

Итог<void> Кодогенератор::объявить_ожидания_эстафеты() {
    LLVMTypeRef пусто = LLVMVoidTypeInContext(контекст);
    LLVMTypeRef i1 = LLVMInt1TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    auto к = [&](long long значение) { return LLVMConstInt(i64, static_cast<unsigned long long>(значение), true); };
    const LLVMValueRef ноль32 = LLVMConstInt(i32, 0, false);
    std::vector<LLVMValueRef> глобальные_эстафеты;
    for (const char* имя : {"lirna_детерм_активен", "lirna_детерм_ход", "lirna_детерм_мьютекс", "lirna_детерм_cond",
                            "lirna_детерм_мой"}) {
        auto г_ = глобальная_модуля(имя);
        if (!г_) return std::unexpected(г_.error());
        глобальные_эстафеты.push_back(*г_);
    }
    const LLVMValueRef активен = глобальные_эстафеты[0], ход = глобальные_эстафеты[1], мьютекс = глобальные_эстафеты[2],
                       cond = глобальные_эстафеты[3], мой = глобальные_эстафеты[4];
    // The main thread runs from the start.
    const LLVMValueRef снаружи = глобальная(модуль, i64, "lirna_детерм_снаружи", к(1));
    // Channel operations completed: a waiter that sees it unchanged knows nothing has moved.
    const LLVMValueRef прогресс = глобальная(модуль, i64, "lirna_детерм_прогресс", к(0));
    // Per relay index: the progress count + 1 at which it last passed the turn from a failed wait.
    const LLVMValueRef застрял = глобальная(модуль, LLVMArrayType2(i64, МЕСТ), "lirna_детерм_застрял",
                                            LLVMConstNull(LLVMArrayType2(i64, МЕСТ)));
    // Per cell of the thread table: its thread's state (0 none, 1 running, 2 ended) and how many
    // threads outside the relay wait for its end; per relay index: the cell + 1 it waits for, or 0.
    const LLVMValueRef состояние = глобальная(модуль, LLVMArrayType2(i32, МЕСТ), "lirna_детерм_состояние_потока",
                                              LLVMConstNull(LLVMArrayType2(i32, МЕСТ)));
    const LLVMValueRef ждущих = глобальная(модуль, LLVMArrayType2(i64, МЕСТ), "lirna_детерм_ждущих_конца",
                                           LLVMConstNull(LLVMArrayType2(i64, МЕСТ)));
    const LLVMValueRef ждёт_ячейку = глобальная(модуль, LLVMArrayType2(i64, МЕСТ), "lirna_детерм_ждёт_ячейку",
                                                LLVMConstNull(LLVMArrayType2(i64, МЕСТ)));
    // Per relay index: the first index of its batch; per first index: whether the whole batch has
    // registered.
    const LLVMValueRef лидер = глобальная(модуль, LLVMArrayType2(i64, МЕСТ), "lirna_детерм_начало_партии",
                                          LLVMConstNull(LLVMArrayType2(i64, МЕСТ)));
    const LLVMValueRef собрана = глобальная(модуль, LLVMArrayType2(i32, МЕСТ), "lirna_детерм_партия_собрана",
                                            LLVMConstNull(LLVMArrayType2(i32, МЕСТ)));
    auto счётчик = глобальная_модуля("lirna_детерм_счётчик");
    if (!счётчик) return std::unexpected(счётчик.error());
    // Set once a deadlock is found: every later test leaves the stop to that thread.
    const LLVMValueRef остановка = глобальная(модуль, i32, "lirna_детерм_остановка", ноль32);
    // The mark of a relay thread in its batch wait.
    const LLVMValueRef В_БАРЬЕРЕ = к(-1);
    auto таблица = глобальная_модуля("lirna_id_потоков");
    if (!таблица) return std::unexpected(таблица.error());
    const LLVMValueRef РАБОТАЕТ = LLVMConstInt(i32, 1, false), ЗАВЕРШЁН = LLVMConstInt(i32, 2, false);
    auto новая = [&](const char* имя, LLVMTypeRef результат, std::vector<LLVMTypeRef> параметры) {
        LLVMValueRef ф = LLVMAddFunction(модуль, имя, LLVMFunctionType(результат, параметры.data(),
                                                                       static_cast<unsigned>(параметры.size()), false));
        LLVMSetLinkage(ф, LLVMInternalLinkage);
        return ф;
    };
    auto формат = [&](std::string_view текст) {
        const std::string с = std::string(текст) + "\n";
        LLVMValueRef строка = LLVMConstStringInContext2(контекст, с.data(), с.size(), false);
        LLVMValueRef г = LLVMAddGlobal(модуль, LLVMTypeOf(строка), "формат_ошибки");
        LLVMSetInitializer(г, строка);
        LLVMSetGlobalConstant(г, true);
        LLVMSetLinkage(г, LLVMPrivateLinkage);
        return г;
    };
    if (auto п = функция_паники(); !п) return std::unexpected(п.error());

    // Whether relay thread `idx` waits for a batch that is not complete yet (one that is complete
    // only has not woken it).
    {
        LLVMValueRef ф = новая("lirna_детерм_ждёт_партию", i1, {i64});
        Тело т(*this, ф);
        LLVMValueRef idx = т.параметр(0);
        LLVMValueRef в_барьере = т.сравнить(LLVMIntEQ, т.загрузить(i64, т.ячейка(i64, застрял, idx, "адрес_метки"), "метка"),
                                            В_БАРЬЕРЕ, "в_барьере");
        LLVMValueRef первый = т.загрузить(i64, т.ячейка(i64, лидер, idx, "адрес_начала"), "начало");
        LLVMValueRef не_собрана = т.сравнить(LLVMIntEQ, т.загрузить(i32, т.ячейка(i32, собрана, первый, "адрес_сборки"), "собрана"),
                                             ноль32, "не_собрана");
        т.вернуть(т.операция(LLVMAnd, в_барьере, не_собрана, "ждёт"));
        if (auto и = т.итог(); !и) return и;
    }

    // Whether the relay cannot move, with `метка` the mark of a wait that failed with no channel
    // operation completed since: the thread whose turn it is (or who takes a free one) waits for
    // its batch, or every active thread carries that mark or waits for its batch.
    {
        LLVMValueRef ф = новая("lirna_детерм_стоит", i1, {i64});
        Тело т(*this, ф);
        LLVMValueRef метка = т.параметр(0);
        LLVMValueRef слот = т.слот(i64, "idx");
        т.сохранить(к(0), слот);
        LLVMBasicBlockRef есть_держатель = т.блок("есть_держатель"), условие = т.блок("условие"), тело = т.блок("тело"),
                          активный = т.блок("активный"), отмечен = т.блок("отмечен"), дальше = т.блок("дальше"),
                          нет = т.блок("нет"), да = т.блок("да");
        LLVMValueRef х = т.загрузить(i64, ход, "ход");
        LLVMValueRef мин = т.вызвать("lirna_детерм_минимальный_активный", {}, "минимальный");
        LLVMValueRef кто = т.выбрать(т.сравнить(LLVMIntEQ, х, к(-1), "ход_ничей"), мин, х, "чей_ход");
        т.перейти_если(т.сравнить(LLVMIntEQ, кто, к(-1), "никого"), да, есть_держатель);
        т.встать(есть_держатель);
        т.перейти_если(т.вызвать("lirna_детерм_ждёт_партию", {кто}, "держатель_ждёт_партию"), да, условие);
        т.встать(условие);
        LLVMValueRef idx = т.загрузить(i64, слот, "idx_значение");
        т.перейти_если(т.сравнить(LLVMIntSLT, idx, к(static_cast<long long>(МЕСТ)), "в_пределах"), тело, да);
        т.встать(тело);
        LLVMValueRef флаг = т.загрузить(i32, т.ячейка(i32, активен, idx, "адрес_активности"), "активен");
        т.перейти_если(т.сравнить(LLVMIntNE, флаг, ноль32, "активен_ли"), активный, дальше);
        т.встать(активный);
        LLVMValueRef м = т.загрузить(i64, т.ячейка(i64, застрял, idx, "адрес_метки"), "метка");
        т.перейти_если(т.сравнить(LLVMIntEQ, м, метка, "застрял_ли"), дальше, отмечен);
        т.встать(отмечен);
        т.перейти_если(т.вызвать("lirna_детерм_ждёт_партию", {idx}, "ждёт_партию"), дальше, нет);
        т.встать(дальше);
        т.сохранить(т.операция(LLVMAdd, idx, к(1), "idx_плюс1"), слот);
        т.перейти(условие);
        т.встать(нет);
        т.вернуть(LLVMConstInt(i1, 0, false));
        т.встать(да);
        т.вернуть(LLVMConstInt(i1, 1, false));
        if (auto и = т.итог(); !и) return и;
    }

    // Called by a thread that has just blocked, with the relay's mutex held (and the channel's, when
    // `канал` is not null): when nothing outside the relay can run and the relay cannot move, the
    // program stops, both mutexes let go first.
    {
        LLVMValueRef ф = новая("lirna_детерм_проверить_тупик", пусто, {у});
        Тело т(*this, ф);
        LLVMValueRef канал = т.параметр(0);
        LLVMBasicBlockRef эстафета = т.блок("эстафета"), тупик = т.блок("взаимная_блокировка"),
                          отпустить_канал = т.блок("отпустить_канал"), сообщить = т.блок("сообщить"), нет = т.блок("нет"),
                          проверить = т.блок("проверить"), ждать_конца = т.блок("ждать_конца");
        // Another thread has found the deadlock and is ending the program.
        т.перейти_если(т.сравнить(LLVMIntNE, т.загрузить(i32, остановка, "остановка"), ноль32, "уже_остановка"), ждать_конца,
                       проверить);
        т.встать(ждать_конца);
        т.вызвать("pthread_cond_wait", {cond, мьютекс});
        т.перейти(ждать_конца);
        т.встать(проверить);
        LLVMValueRef бегут = т.сравнить(LLVMIntNE, т.загрузить(i64, снаружи, "снаружи"), к(0), "снаружи_бегут");
        т.перейти_если(бегут, нет, эстафета);
        т.встать(эстафета);
        LLVMValueRef метка = т.операция(LLVMAdd, т.загрузить(i64, прогресс, "прогресс"), к(1), "метка");
        т.перейти_если(т.вызвать("lirna_детерм_стоит", {метка}, "стоит"), тупик, нет);
        т.встать(тупик);
        т.сохранить(LLVMConstInt(i32, 1, false), остановка);
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.перейти_если(т.сравнить(LLVMIntEQ, канал, LLVMConstNull(у), "без_канала"), сообщить, отпустить_канал);
        т.встать(отпустить_канал);
        т.вызвать("pthread_mutex_unlock", {канал});
        т.перейти(сообщить);
        т.встать(сообщить);
        LLVMValueRef текст = формат("Ошибка выполнения: все потоки ждут друг друга (взаимная блокировка)");
        т.вызвать("lirna_паника", {текст, к(0), к(0)});
        т.недостижимо();
        т.встать(нет);
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // The thread of a table cell has ended, under the relay mutex: the threads outside the relay
    // that wait for it count as running at once, and its joiners in the relay are active again
    // before anyone computes the next turn.
    {
        LLVMValueRef ф = новая("lirna_детерм_отметить_конец", пусто, {i64});
        Тело т(*this, ф);
        LLVMValueRef ячейка = т.параметр(0);
        т.сохранить(ЗАВЕРШЁН, т.ячейка(i32, состояние, ячейка, "адрес_состояния"));
        LLVMValueRef адрес_ждущих = т.ячейка(i64, ждущих, ячейка, "адрес_ждущих");
        т.добавить(снаружи, т.загрузить(i64, адрес_ждущих, "ждущих_снаружи"), "снаружи");
        т.сохранить(к(0), адрес_ждущих);
        LLVMValueRef метка = т.операция(LLVMAdd, ячейка, к(1), "метка_ячейки");
        if (auto и = обойти(к(static_cast<long long>(МЕСТ)), "ждущие_в_эстафете", [&](LLVMValueRef индекс) -> Итог<void> {
                LLVMValueRef адрес = т.ячейка(i64, ждёт_ячейку, индекс, "адрес_ожидания");
                LLVMBasicBlockRef вернуть = т.блок("вернуть_в_эстафету"), дальше = т.блок("дальше");
                т.перейти_если(т.сравнить(LLVMIntEQ, т.загрузить(i64, адрес, "ждёт"), метка, "ждёт_ли"), вернуть, дальше);
                т.встать(вернуть);
                т.сохранить(к(0), адрес);
                т.сохранить(LLVMConstInt(i32, 1, false), т.ячейка(i32, активен, индекс, "адрес_активности"));
                т.перейти(дальше);
                т.встать(дальше);
                return т.итог();
            });
            !и) {
            return и;
        }
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // Before a thread starts: its cell is running, and a thread outside the relay counts as running
    // from now on, not from whenever it gets the processor.
    {
        LLVMValueRef ф = новая("lirna_детерм_новый_поток", пусто, {i64, i64});
        Тело т(*this, ф);
        т.вызвать("pthread_mutex_lock", {мьютекс});
        т.сохранить(РАБОТАЕТ, т.ячейка(i32, состояние, т.параметр(0), "адрес_состояния"));
        т.сохранить(к(0), т.ячейка(i64, ждущих, т.параметр(0), "адрес_ждущих"));
        т.добавить(снаружи, т.параметр(1), "снаружи");
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // The started thread's handle into its cell, where joiners take it under the same mutex.
    {
        LLVMValueRef ф = новая("lirna_детерм_записать_поток", пусто, {i64, у});
        Тело т(*this, ф);
        т.вызвать("pthread_mutex_lock", {мьютекс});
        т.сохранить(т.параметр(1), т.ячейка(у, *таблица, т.параметр(0), "адрес_ячейки_потока"));
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // The end of a thread outside the relay.
    {
        LLVMValueRef ф = новая("lirna_детерм_конец_потока", пусто, {i64});
        Тело т(*this, ф);
        т.вызвать("pthread_mutex_lock", {мьютекс});
        т.добавить(снаружи, к(-1), "снаружи");
        т.вызвать("lirna_детерм_отметить_конец", {т.параметр(0)});
        т.вызвать("pthread_cond_broadcast", {cond});
        т.вызвать("lirna_детерм_проверить_тупик", {LLVMConstNull(у)});
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // A join on a table cell takes its handle (null when another join took it first, for that one
    // to call pthread_join). A thread that is still running is waited for by every joiner: out of
    // the count, or, from the relay, out of the relay with its turn passed on; a joiner without the
    // handle waits here for the end.
    {
        LLVMValueRef ф = новая("lirna_детерм_перед_join", у, {i64});
        Тело т(*this, ф);
        LLVMValueRef ячейка = т.параметр(0);
        т.вызвать("pthread_mutex_lock", {мьютекс});
        LLVMValueRef адрес_потока = т.ячейка(у, *таблица, ячейка, "адрес_ячейки_потока");
        LLVMValueRef поток = т.загрузить(у, адрес_потока, "поток");
        т.сохранить(LLVMConstNull(у), адрес_потока);
        LLVMBasicBlockRef отдать = т.блок("отдать"), ждать = т.блок("ждать"), из_эстафеты = т.блок("из_эстафеты"),
                          извне = т.блок("снаружи"), учтён = т.блок("учтён"), конец_условие = т.блок("ждать_конца"),
                          конец_ждать = т.блок("ждать_конца_тело");
        LLVMValueRef адрес_состояния = т.ячейка(i32, состояние, ячейка, "адрес_состояния");
        LLVMValueRef работает = т.сравнить(LLVMIntEQ, т.загрузить(i32, адрес_состояния, "состояние"), РАБОТАЕТ, "работает");
        т.перейти_если(работает, ждать, отдать);
        т.встать(ждать);
        LLVMValueRef я = т.загрузить(i64, мой, "я");
        т.перейти_если(т.сравнить(LLVMIntSGE, я, к(0), "в_эстафете"), из_эстафеты, извне);
        т.встать(из_эстафеты);
        т.сохранить(ноль32, т.ячейка(i32, активен, я, "адрес_своей_активности"));
        т.сохранить(т.операция(LLVMAdd, ячейка, к(1), "метка_ячейки"), т.ячейка(i64, ждёт_ячейку, я, "адрес_ожидания"));
        т.сохранить(т.вызвать("lirna_детерм_следующий", {я}, "следующий"), ход);
        т.перейти(учтён);
        т.встать(извне);
        т.добавить(снаружи, к(-1), "снаружи");
        т.добавить(т.ячейка(i64, ждущих, ячейка, "адрес_ждущих"), к(1), "ждущих");
        т.перейти(учтён);
        т.встать(учтён);
        т.вызвать("pthread_cond_broadcast", {cond});
        т.вызвать("lirna_детерм_проверить_тупик", {LLVMConstNull(у)});
        т.перейти_если(т.сравнить(LLVMIntEQ, поток, LLVMConstNull(у), "без_потока"), конец_условие, отдать);
        т.встать(конец_условие);
        LLVMValueRef ещё = т.сравнить(LLVMIntEQ, т.загрузить(i32, адрес_состояния, "состояние_сейчас"), РАБОТАЕТ, "ещё_работает");
        т.перейти_если(ещё, конец_ждать, отдать);
        т.встать(конец_ждать);
        т.вызвать("pthread_cond_wait", {cond, мьютекс});
        т.перейти(конец_условие);
        т.встать(отдать);
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вернуть(поток);
        if (auto и = т.итог(); !и) return и;
    }

    // After a join: a relay thread waits for its turn (at once its own when it never left).
    {
        LLVMValueRef ф = новая("lirna_детерм_после_join", пусто, {});
        Тело т(*this, ф);
        LLVMBasicBlockRef вернуться = т.блок("вернуться"), готово = т.блок("готово");
        LLVMValueRef я = т.загрузить(i64, мой, "я");
        т.перейти_если(т.сравнить(LLVMIntSGE, я, к(0), "в_эстафете"), вернуться, готово);
        т.встать(вернуться);
        т.вызвать("lirna_детерм_войти", {я, к(0)});
        т.перейти(готово);
        т.встать(готово);
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // Registration of a relay thread by its starter: the next index, active at once, unmarked, in
    // the batch that starts at `начало` (−1: a new one, at this index); `последний` completes it.
    {
        LLVMValueRef ф = новая("lirna_детерм_зарегистрировать", i64, {i64, i64});
        Тело т(*this, ф);
        LLVMValueRef начало = т.параметр(0), последний = т.параметр(1);
        т.вызвать("pthread_mutex_lock", {мьютекс});
        LLVMValueRef idx = т.загрузить(i64, *счётчик, "индекс");
        т.сохранить(т.операция(LLVMAdd, idx, к(1), "следующий"), *счётчик);
        т.сохранить(LLVMConstInt(i32, 1, false), т.ячейка(i32, активен, idx, "адрес_активности"));
        т.сохранить(к(0), т.ячейка(i64, застрял, idx, "адрес_метки"));
        LLVMValueRef новая_партия = т.сравнить(LLVMIntSLT, начало, к(0), "новая_партия");
        LLVMValueRef первый = т.выбрать(новая_партия, idx, начало, "первый");
        т.сохранить(первый, т.ячейка(i64, лидер, idx, "адрес_начала"));
        т.сохранить(т.привести(последний, i32, "собрана"), т.ячейка(i32, собрана, первый, "адрес_сборки"));
        т.вызвать("pthread_cond_broadcast", {cond});
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вернуть(idx);
        if (auto и = т.итог(); !и) return и;
    }

    // The batch wait of relay thread `я`, with the relay's mutex held: until the last member of its
    // batch has registered, marked as waiting for it.
    {
        LLVMValueRef ф = новая("lirna_детерм_ждать_партию", пусто, {i64});
        Тело т(*this, ф);
        LLVMValueRef я = т.параметр(0);
        LLVMBasicBlockRef условие = т.блок("партия_в_сборе"), ждать = т.блок("ждать_партию"), готово = т.блок("готово"),
                          проверить = т.блок("проверить");
        LLVMValueRef первый = т.загрузить(i64, т.ячейка(i64, лидер, я, "адрес_начала"), "начало");
        LLVMValueRef адрес_сборки = т.ячейка(i32, собрана, первый, "адрес_сборки");
        LLVMValueRef адрес_метки = т.ячейка(i64, застрял, я, "адрес_своей_метки");
        т.перейти_если(т.сравнить(LLVMIntEQ, т.загрузить(i32, адрес_сборки, "собрана_сразу"), ноль32, "не_собрана"), проверить,
                       готово);
        т.встать(проверить);
        т.сохранить(В_БАРЬЕРЕ, адрес_метки);
        т.вызвать("lirna_детерм_проверить_тупик", {LLVMConstNull(у)});
        т.перейти(ждать);
        т.встать(ждать);
        т.вызвать("pthread_cond_wait", {cond, мьютекс});
        т.перейти(условие);
        т.встать(условие);
        т.перейти_если(т.сравнить(LLVMIntEQ, т.загрузить(i32, адрес_сборки, "собрана"), ноль32, "всё_ещё_не_собрана"), ждать,
                       готово);
        т.встать(готово);
        т.сохранить(к(0), адрес_метки);
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // A channel's state changed, with its mutex held: the threads outside the relay that wait on it
    // may go, so they count as running again; each that must wait again takes itself out.
    {
        LLVMValueRef ф = новая("lirna_детерм_канал_изменён", пусто, {у});
        Тело т(*this, ф);
        т.вызвать("pthread_mutex_lock", {мьютекс});
        LLVMValueRef адрес = т.байт(т.параметр(0), СМЕЩЕНИЕ_ЖДУЩИХ, "адрес_ждущих");
        т.добавить(снаружи, т.привести(т.загрузить(i32, адрес, "ждущих"), i64, "ждущих_i64"), "снаружи");
        т.сохранить(ноль32, адрес);
        т.добавить(прогресс, к(1), "прогресс");
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // After a channel's state changed and its mutex is free: the relay's waiters test again.
    {
        LLVMValueRef ф = новая("lirna_детерм_оповестить", пусто, {});
        Тело т(*this, ф);
        т.вызвать("pthread_mutex_lock", {мьютекс});
        т.вызвать("pthread_cond_broadcast", {cond});
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вернуть_пусто();
        if (auto и = т.итог(); !и) return и;
    }

    // A channel operation that must wait, called with the channel's mutex held and returning with it
    // held again, for the caller to test the slot once more. `прежний` is what the last call
    // returned (−1 at first): a thread outside the relay that wakes with nothing changed since is
    // still counted as waiting.
    {
        LLVMValueRef ф = новая("lirna_детерм_ждать_канал", i64, {у, i64});
        Тело т(*this, ф);
        LLVMValueRef канал = т.параметр(0), прежний = т.параметр(1);
        LLVMValueRef канал_cond = т.байт(канал, СМЕЩЕНИЕ_COND, "cond_канала");
        LLVMBasicBlockRef извне = т.блок("снаружи"), учесть = т.блок("учесть_ожидание"), спать = т.блок("ждать_на_канале"),
                          в_эстафете = т.блок("в_эстафете"), правило = т.блок("держать_ход"),
                          держать = т.блок("ждать_с_ходом"), никто = т.блок("снаружи_никто"),
                          ждать_хода = т.блок("ждать_хода"), спать_без_хода = т.блок("ждать_без_хода"),
                          готово = т.блок("готово");
        т.вызвать("pthread_mutex_lock", {мьютекс});
        LLVMValueRef было = т.загрузить(i64, прогресс, "прогресс_было");
        LLVMValueRef я = т.загрузить(i64, мой, "я");
        т.перейти_если(т.сравнить(LLVMIntSGE, я, к(0), "в_эстафете_ли"), в_эстафете, извне);

        т.встать(извне);
        т.перейти_если(т.сравнить(LLVMIntEQ, прежний, было, "уже_учтён"), спать, учесть);
        т.встать(учесть);
        т.добавить(снаружи, к(-1), "снаружи");
        LLVMValueRef адрес = т.байт(канал, СМЕЩЕНИЕ_ЖДУЩИХ, "адрес_ждущих");
        т.сохранить(т.операция(LLVMAdd, т.загрузить(i32, адрес, "ждущих"), LLVMConstInt(i32, 1, false), "ждущих_плюс1"),
                    адрес);
        // A relay thread waiting with the turn may now be the only one that can move.
        т.вызвать("pthread_cond_broadcast", {cond});
        т.вызвать("lirna_детерм_проверить_тупик", {канал});
        т.перейти(спать);
        т.встать(спать);
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вызвать("pthread_cond_wait", {канал_cond, канал});
        т.вернуть(было);

        т.встать(в_эстафете);
        т.вызвать("pthread_mutex_unlock", {канал});
        т.перейти(правило);
        // While something outside can run, the wait keeps the turn; any completed channel
        // operation sends the caller back to its test.
        т.встать(правило);
        LLVMValueRef сейчас = т.загрузить(i64, прогресс, "прогресс_сейчас");
        LLVMValueRef изменилось = т.сравнить(LLVMIntNE, сейчас, было, "что_то_изменилось");
        т.перейти_если(изменилось, готово, держать);
        т.встать(держать);
        LLVMValueRef бегут = т.сравнить(LLVMIntSGT, т.загрузить(i64, снаружи, "снаружи_бегут"), к(0), "снаружи_бегут_ли");
        т.перейти_если(бегут, спать_без_хода, никто);
        т.встать(спать_без_хода);
        т.вызвать("pthread_cond_wait", {cond, мьютекс});
        т.перейти(правило);
        // Only the relay can move: the turn passes on as at a yield, and the program stops when the
        // relay cannot move either.
        т.встать(никто);
        LLVMValueRef метка = т.операция(LLVMAdd, было, к(1), "метка");
        т.сохранить(метка, т.ячейка(i64, застрял, я, "адрес_своей_метки"));
        т.сохранить(т.вызвать("lirna_детерм_следующий", {я}, "следующий"), ход);
        т.вызвать("pthread_cond_broadcast", {cond});
        т.вызвать("lirna_детерм_проверить_тупик", {LLVMConstNull(у)});
        т.перейти(ждать_хода);
        т.встать(ждать_хода);
        LLVMValueRef мой_ли = т.сравнить(LLVMIntEQ, т.загрузить(i64, ход, "ход_сейчас"), я, "снова_мой");
        LLVMBasicBlockRef спать_до_хода = т.блок("ждать_своего_хода");
        т.перейти_если(мой_ли, готово, спать_до_хода);
        т.встать(спать_до_хода);
        т.вызвать("pthread_cond_wait", {cond, мьютекс});
        т.перейти(ждать_хода);
        т.встать(готово);
        т.вызвать("pthread_mutex_unlock", {мьютекс});
        т.вызвать("pthread_mutex_lock", {канал});
        т.вернуть(было);
        if (auto и = т.итог(); !и) return и;
    }
    return {};
}

}  // namespace лирна::codegen
