// The deterministic relay: the threads of deterministic blocks take turns, one at a time, and pass
// the turn at fixed points in a fixed order, so their output is the same on every run.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

// Emits the relay's functions into the module and the calls by which generated threads use them. A
// table of 256 flags, indexes 0 to 255, tells which threads are active, and a turn variable holds
// the index that may run, or −1 when the turn is free; the entry, yield and exit built here work
// on both under one mutex and wait on one condition variable. A thread is registered first, then
// enters, yields and leaves, and each yield or exit passes the turn to the next active index in
// cyclic order. A scan of the program's bodies decides whether joins and thread handles go through
// the relay.
constexpr unsigned long long МЕСТ = 256;

// The relay's globals, all five or the error of the first missing one.
struct ГлобальныеЭстафеты {
    // These are the addresses of the globals, not their contents: generated code has to load and
    // store through them.
    LLVMValueRef активен, ход, мьютекс, cond, счётчик;
};

Итог<ГлобальныеЭстафеты> глобальные_эстафеты(const Кодогенератор& г) {
    ГлобальныеЭстафеты итог{};
    // Each name is paired with the field it fills, so the order of the list does not matter. On an
    // error the partly filled struct is dropped.
    for (auto [имя, куда] : {std::pair{"lirna_детерм_активен", &итог.активен}, std::pair{"lirna_детерм_ход", &итог.ход},
                             std::pair{"lirna_детерм_мьютекс", &итог.мьютекс}, std::pair{"lirna_детерм_cond", &итог.cond},
                             std::pair{"lirna_детерм_счётчик", &итог.счётчик}}) {
        auto г_ = г.глобальная_модуля(имя);
        if (!г_) return std::unexpected(г_.error());
        *куда = *г_;
    }
    return итог;
}

}  // namespace

// Builds the functions in the order in which they need each other: the two searches of the active
// table, the waits, then entry, yield and exit. It can be called from several places, since a
// module that already has the entry function is left as it is.
Итог<void> Кодогенератор::объявить_детерм_эстафету() {
    // The entry function is added to the module before the waits are declared, so from that step
    // on a repeated call returns here at once.
    if (LLVMGetNamedFunction(модуль, "lirna_детерм_войти")) return {};
    LLVMTypeRef пусто = LLVMVoidTypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // Element addresses are computed from this type, so it must match the type with which the
    // active table was declared.
    LLVMTypeRef таблица = LLVMArrayType2(i32, МЕСТ);
    auto глобальные = глобальные_эстафеты(*this);
    if (!глобальные) return std::unexpected(глобальные.error());
    const LLVMValueRef активен = глобальные->активен;
    const LLVMValueRef ход = глобальные->ход;
    const LLVMValueRef мьютекс = глобальные->мьютекс;
    const LLVMValueRef cond = глобальные->cond;
    // The relay index of the running thread, −1 outside the relay.
    LLVMValueRef мой_индекс = LLVMAddGlobal(модуль, i64, "lirna_детерм_мой");
    LLVMSetInitializer(мой_индекс, LLVMConstInt(i64, static_cast<unsigned long long>(-1), true));
    // Every thread has its own copy, which starts at −1. It becomes an index when the entry stores
    // one and goes back to −1 at the exit.
    LLVMSetThreadLocal(мой_индекс, true);
    LLVMSetLinkage(мой_индекс, LLVMInternalLinkage);
    // The lookups only check that the functions exist: a missing one is reported before any relay
    // body is begun.
    for (const char* имя : {"pthread_mutex_lock", "pthread_mutex_unlock", "pthread_cond_wait", "pthread_cond_broadcast"}) {
        if (auto ф = функция_модуля(имя); !ф) return std::unexpected(ф.error());
    }
    constexpr std::string_view шаг = "ошибка построения эстафеты";
    auto новая = [&](const char* имя, LLVMTypeRef результат, std::span<LLVMTypeRef> параметры) {
        LLVMValueRef ф = LLVMAddFunction(модуль, имя, LLVMFunctionType(результат, параметры.data(),
                                                                       static_cast<unsigned>(параметры.size()), false));
        return ф;
    };
    auto блок = [&](LLVMValueRef ф, const char* имя) { return LLVMAppendBasicBlockInContext(контекст, ф, имя); };
    auto c = [&](const char* имя, std::span<LLVMValueRef> а, const std::string& как) { return вызвать_c(имя, а, как, шаг); };
    // The leading 0 steps through the pointer to the array and the second index picks the flag:
    // index 5 is 20 bytes from the start. Nothing checks the range, so the index must be within 0
    // to 255.
    auto ячейка_активности = [&](LLVMValueRef индекс, const std::string& имя) {
        LLVMValueRef и[] = {LLVMConstInt(i64, 0, false), индекс};
        return построитель.адрес_элемента(таблица, активен, и, имя, шаг);
    };
    // pthread_cond_wait gives the mutex up while it sleeps and holds it again on return. It may
    // also return without a broadcast, so both users jump back to their test after it.
    auto ждать = [&](const std::string& имя) -> Итог<void> {
        LLVMValueRef а[] = {cond, мьютекс};
        if (auto и = c("pthread_cond_wait", а, имя); !и) return std::unexpected(и.error());
        return {};
    };
    // Serves for the unlock as well as for the lock: the function to call is an argument, and the
    // mutex is the same one.
    auto заблокировать = [&](const char* функция, const std::string& имя) -> Итог<void> {
        LLVMValueRef а[] = {мьютекс};
        if (auto и = c(функция, а, имя); !и) return std::unexpected(и.error());
        return {};
    };
    // All waiters share one condition variable, but a turn suits just one of them. A signal to a
    // single thread could wake the wrong one, which would sleep again while the right one never
    // learns of its turn; a broadcast lets each test for itself.
    auto оповестить = [&]() -> Итог<void> {
        LLVMValueRef а[] = {cond};
        if (auto и = c("pthread_cond_broadcast", а, "broadcast"); !и) return std::unexpected(и.error());
        return {};
    };

    // A search over the active table: from `начало(шаг)` for шаг in [первый, последний], the first
    // active index, or −1.
    auto поиск = [&](LLVMValueRef ф, const char* слот_имя, long long первый, LLVMIntPredicate пока,
                     const std::function<Итог<LLVMValueRef>(LLVMValueRef)>& индекс_из) -> Итог<void> {
        ВДругойФункции тут(*this, ф);
        построитель.встать_в_конец(блок(ф, "вход"));
        LLVMBasicBlockRef условие = блок(ф, "условие"), тело = блок(ф, "тело"), найден = блок(ф, "найден"),
                          дальше = блок(ф, "дальше"), не_найден = блок(ф, "не_найден");
        // The step lives in a stack slot, so the loop needs no phi node: the condition block loads
        // it and the continue block stores it increased by one.
        auto слот = построитель.слот_в_начале(ф, i64, слот_имя);
        if (!слот) return std::unexpected(слот.error());
        if (auto и = построитель.сохранить(LLVMConstInt(i64, первый, false), *слот, шаг); !и) return и;
        if (auto и = построитель.перейти(условие, шаг); !и) return и;
        построитель.встать_в_конец(условие);
        auto ш = построитель.загрузить(i64, *слот, "шаг_значение", шаг);
        if (!ш) return std::unexpected(ш.error());
        // Both searches make at most 256 steps: 1 to 256 with "less or equal", 0 to 255 with
        // "less".
        auto в_пределах = построитель.сравнить_целые(пока, *ш, LLVMConstInt(i64, МЕСТ, false), "в_пределах", шаг);
        if (!в_пределах) return std::unexpected(в_пределах.error());
        if (auto и = построитель.перейти_если(*в_пределах, тело, не_найден, шаг); !и) return и;
        построитель.встать_в_конец(тело);
        auto индекс = индекс_из(*ш);
        if (!индекс) return std::unexpected(индекс.error());
        auto адрес = ячейка_активности(*индекс, "адрес_активности");
        if (!адрес) return std::unexpected(адрес.error());
        auto флаг = построитель.загрузить(i32, *адрес, "активен", шаг);
        if (!флаг) return std::unexpected(флаг.error());
        auto есть = построитель.сравнить_целые(LLVMIntNE, *флаг, LLVMConstInt(i32, 0, false), "активен_ли", шаг);
        if (!есть) return std::unexpected(есть.error());
        if (auto и = построитель.перейти_если(*есть, найден, дальше, шаг); !и) return и;
        построитель.встать_в_конец(найден);
        // The index was computed in the body block, the only way into this one, so its value can
        // be used here without computing it again.
        if (auto и = построитель.вернуть(*индекс, шаг); !и) return и;
        построитель.встать_в_конец(дальше);
        auto плюс = построитель.операция(LLVMAdd, *ш, LLVMConstInt(i64, 1, false), "шаг_плюс1", шаг);
        if (!плюс) return std::unexpected(плюс.error());
        if (auto и = построитель.сохранить(*плюс, *слот, шаг); !и) return и;
        if (auto и = построитель.перейти(условие, шаг); !и) return и;
        построитель.встать_в_конец(не_найден);
        // Real indexes are never negative, so −1 cannot be mistaken for a thread.
        return построитель.вернуть(LLVMConstInt(i64, static_cast<unsigned long long>(-1), true), шаг);
    };

    LLVMTypeRef один_i64[] = {i64};
    LLVMTypeRef два_i64[] = {i64, i64};
    // Takes no lock itself: the yield and the exit call it with the mutex held, so the table
    // cannot change under the search.
    LLVMValueRef следующий = новая("lirna_детерм_следующий", i64, один_i64);
    // The index tried is (own + step) mod 256: from 254 the search goes 255, 0, 1 and so on, and
    // step 256 comes back to 254. The caller is thus tried last and gets its own index only if no
    // other thread is active; −1 means that no flag is set at all.
    if (auto и = поиск(следующий, "шаг", 1, LLVMIntSLE, [&](LLVMValueRef ш) -> Итог<LLVMValueRef> {
            auto сумма = построитель.операция(LLVMAdd, LLVMGetParam(следующий, 0), ш, "сумма", шаг);
            if (!сумма) return сумма;
            return построитель.операция(LLVMURem, *сумма, LLVMConstInt(i64, МЕСТ, false), "idx", шаг);
        });
        !и) {
        return и;
    }
    LLVMValueRef минимальный = новая("lirna_детерм_минимальный_активный", i64, {});
    // Here the step is the index itself, so the first flag found belongs to the smallest active
    // index.
    if (auto и = поиск(минимальный, "idx_минимальный", 0, LLVMIntSLT,
                       [](LLVMValueRef ш) -> Итог<LLVMValueRef> { return ш; });
        !и) {
        return и;
    }
    LLVMValueRef константа_минус_один = LLVMConstInt(i64, static_cast<unsigned long long>(-1), true);

    // The waits come first: the entry, the yield and the exit call them.
    LLVMValueRef войти = новая("lirna_детерм_войти", пусто, два_i64);
    if (auto и = объявить_ожидания_эстафеты(); !и) return и;
    {
        // The entry takes the thread's index and a barrier flag. It returns once the thread holds
        // the turn, with the mutex released again.
        ВДругойФункции тут(*this, войти);
        LLVMValueRef я = LLVMGetParam(войти, 0), с_барьером = LLVMGetParam(войти, 1);
        построитель.встать_в_конец(блок(войти, "вход"));
        LLVMBasicBlockRef барьер = блок(войти, "ждать_партию"), условие = блок(войти, "условие"),
                          ждать_входа = блок(войти, "ждать"), забрать = блок(войти, "забрать");
        if (auto и = заблокировать("pthread_mutex_lock", "lock"); !и) return и;
        // A thread back from a join has long had its batch.
        auto нужен = построитель.сравнить_целые(LLVMIntNE, с_барьером, LLVMConstInt(i64, 0, false), "нужен_барьер", шаг);
        if (!нужен) return std::unexpected(нужен.error());
        if (auto и = построитель.перейти_если(*нужен, барьер, условие, шаг); !и) return и;
        построитель.встать_в_конец(барьер);
        LLVMValueRef а[] = {я};
        // The call sits between the lock and the unlock, so the wait for the batch begins with the
        // mutex held.
        if (auto и = c("lirna_детерм_ждать_партию", а, ""); !и) return std::unexpected(и.error());
        if (auto и = построитель.перейти(условие, шаг); !и) return и;
        построитель.встать_в_конец(условие);
        // The turn is loaded anew on every pass, because other threads change it while this one
        // sleeps.
        auto х = построитель.загрузить(i64, ход, "ход", шаг);
        if (!х) return std::unexpected(х.error());
        auto мой = построитель.сравнить_целые(LLVMIntEQ, *х, я, "мой_ли_ход", шаг);
        if (!мой) return std::unexpected(мой.error());
        // A free turn goes only to the smallest active index. With the turn at −1 and threads 2
        // and 5 active, 5 sleeps and 2 goes on, whichever wakes first; if any thread could take
        // it, the order would depend on the system's scheduler. With the turn at 5, thread 5 goes
        // on whatever the smallest index is.
        auto свободен = построитель.сравнить_целые(LLVMIntEQ, *х, константа_минус_один, "ход_свободен", шаг);
        if (!свободен) return std::unexpected(свободен.error());
        auto мин = построитель.вызвать(тип_функции(минимальный), минимальный, {}, "минимальный_активный", шаг);
        if (!мин) return std::unexpected(мин.error());
        auto наименьший = построитель.сравнить_целые(LLVMIntEQ, я, *мин, "я_наименьший_активный", шаг);
        if (!наименьший) return std::unexpected(наименьший.error());
        auto свободный = построитель.операция(LLVMAnd, *свободен, *наименьший, "могу_забрать_свободный", шаг);
        if (!свободный) return std::unexpected(свободный.error());
        auto можно = построитель.операция(LLVMOr, *мой, *свободный, "можно_идти", шаг);
        if (!можно) return std::unexpected(можно.error());
        if (auto и = построитель.перейти_если(*можно, забрать, ждать_входа, шаг); !и) return и;
        построитель.встать_в_конец(ждать_входа);
        if (auto и = ждать("ожидание_входа"); !и) return и;
        if (auto и = построитель.перейти(условие, шаг); !и) return и;
        построитель.встать_в_конец(забрать);
        // This claims a turn that was free; a turn that was already ours is stored again
        // unchanged. It must come before the unlock, or another thread could still see −1 and
        // claim the turn too.
        if (auto и = построитель.сохранить(я, ход, шаг); !и) return и;
        if (auto и = построитель.сохранить(я, мой_индекс, шаг); !и) return и;
        if (auto и = заблокировать("pthread_mutex_unlock", "unlock"); !и) return и;
        if (auto и = построитель.вернуть_пусто(шаг); !и) return и;
    }

    // Passes the turn on and returns only when it has come back to the caller. The caller stays
    // active meanwhile, so the threads after it will find it again in their own searches.
    LLVMValueRef уступить = новая("lirna_детерм_yield", пусто, один_i64);
    {
        ВДругойФункции тут(*this, уступить);
        LLVMValueRef я = LLVMGetParam(уступить, 0);
        построитель.встать_в_конец(блок(уступить, "вход"));
        LLVMBasicBlockRef проверка = блок(уступить, "проверка"), ждать_хода = блок(уступить, "ждать"),
                          готово = блок(уступить, "готово");
        if (auto и = заблокировать("pthread_mutex_lock", "lock"); !и) return и;
        LLVMValueRef а[] = {я};
        // As long as the caller's flag is set the search finds at least the caller, so the turn
        // does not become −1 here.
        auto н = построитель.вызвать(тип_функции(следующий), следующий, а, "следующий", шаг);
        if (!н) return std::unexpected(н.error());
        // The new turn is stored before the broadcast: a woken thread tests this variable, and
        // with the old value in it would go back to sleep.
        if (auto и = построитель.сохранить(*н, ход, шаг); !и) return и;
        if (auto и = оповестить(); !и) return и;
        // The turn may have gone to a thread that waits for the rest of its batch.
        LLVMValueRef без_канала[] = {LLVMConstNull(LLVMPointerTypeInContext(контекст, 0))};
        if (auto и = c("lirna_детерм_проверить_тупик", без_канала, ""); !и) return std::unexpected(и.error());
        // A thread that is alone in the relay gets its own index back and leaves without sleeping.
        // Nobody else would be there to wake it.
        auto сам = построитель.сравнить_целые(LLVMIntEQ, *н, я, "это_я_сам", шаг);
        if (!сам) return std::unexpected(сам.error());
        if (auto и = построитель.перейти_если(*сам, готово, проверка, шаг); !и) return и;
        // The turn is tested before the first sleep as well as after each one, so a turn that is
        // already back is not waited for.
        построитель.встать_в_конец(проверка);
        auto сейчас = построитель.загрузить(i64, ход, "ход_сейчас", шаг);
        if (!сейчас) return std::unexpected(сейчас.error());
        auto снова = построитель.сравнить_целые(LLVMIntEQ, *сейчас, я, "снова_мой", шаг);
        if (!снова) return std::unexpected(снова.error());
        if (auto и = построитель.перейти_если(*снова, готово, ждать_хода, шаг); !и) return и;
        построитель.встать_в_конец(ждать_хода);
        if (auto и = ждать("ожидание_yield"); !и) return и;
        if (auto и = построитель.перейти(проверка, шаг); !и) return и;
        построитель.встать_в_конец(готово);
        if (auto и = заблокировать("pthread_mutex_unlock", "unlock"); !и) return и;
        if (auto и = построитель.вернуть_пусто(шаг); !и) return и;
    }

    // Takes the leaving thread's index and its cell. Unlike the yield it does not wait: it passes
    // the turn on and returns.
    LLVMValueRef выйти = новая("lirna_детерм_выйти", пусто, два_i64);
    {
        ВДругойФункции тут(*this, выйти);
        LLVMValueRef я = LLVMGetParam(выйти, 0), ячейка = LLVMGetParam(выйти, 1);
        построитель.встать_в_конец(блок(выйти, "вход"));
        if (auto и = заблокировать("pthread_mutex_lock", "lock"); !и) return и;
        auto адрес = ячейка_активности(я, "адрес_своего_флага");
        if (!адрес) return std::unexpected(адрес.error());
        // The flag must be cleared before the next turn is chosen. Otherwise a last thread would
        // find itself at step 256 and leave the turn with an index that no longer runs.
        if (auto и = построитель.сохранить(LLVMConstInt(i32, 0, false), *адрес, шаг); !и) return и;
        if (auto и = построитель.сохранить(константа_минус_один, мой_индекс, шаг); !и) return и;
        // A joiner is active again before the next turn is chosen, so it may be the next.
        LLVMValueRef к[] = {ячейка};
        if (auto и = c("lirna_детерм_отметить_конец", к, ""); !и) return std::unexpected(и.error());
        LLVMValueRef а[] = {я};
        auto н = построитель.вызвать(тип_функции(следующий), следующий, а, "следующий", шаг);
        if (!н) return std::unexpected(н.error());
        // With no active thread left the search gives −1, which leaves the turn free for the
        // smallest index that enters later.
        if (auto и = построитель.сохранить(*н, ход, шаг); !и) return и;
        if (auto и = оповестить(); !и) return и;
        // The last thread that could move may be this one.
        LLVMValueRef без_канала[] = {LLVMConstNull(LLVMPointerTypeInContext(контекст, 0))};
        if (auto и = c("lirna_детерм_проверить_тупик", без_канала, ""); !и) return std::unexpected(и.error());
        if (auto и = заблокировать("pthread_mutex_unlock", "unlock"); !и) return и;
        if (auto и = построитель.вернуть_пусто(шаг); !и) return и;
    }
    return {};
}

// Emits the registration of one thread and stores the index it gets in the thread's cell. The call
// takes the batch's first index, −1 for the first member itself, and a 1 for the last member. A
// batch of three gives (−1, 0), (first, 0), (first, 1); a batch of one gives (−1, 1). Members must
// be generated in order of their number, because the later ones read what the first has stored.
Итог<void> Кодогенератор::зарегистрировать_в_эстафете(LLVMValueRef ячейка, МестоВПартии партия) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMValueRef начало = LLVMConstInt(i64, static_cast<unsigned long long>(-1), true);
    if (партия.номер > 0) {
        // The slot is the enclosing function's: a batch lies in one statement list.
        if (!слот_начала_партии || LLVMGetBasicBlockParent(LLVMGetInstructionParent(слот_начала_партии)) != текущая_функция) {
            return std::unexpected(ошибка("внутренняя ошибка: партия без начала"));
        }
        auto н = построитель.загрузить(i64, слот_начала_партии, "начало_партии", "ошибка чтения начала партии");
        if (!н) return std::unexpected(н.error());
        начало = *н;
    }
    LLVMValueRef а[] = {начало, LLVMConstInt(i64, партия.номер + 1 == партия.размер ? 1 : 0, false)};
    auto индекс = вызвать_c("lirna_детерм_зарегистрировать", а, "мой_детерм_индекс_родитель", "ошибка регистрации в эстафете");
    if (!индекс) return std::unexpected(индекс.error());
    if (auto и = построитель.сохранить(*индекс, ячейка, "ошибка записи индекса эстафеты в буфер"); !и) return и;
    // Only a batch with further members needs its first index again, so a single thread gets no
    // slot. The next batch of several threads replaces the remembered slot with its own.
    if (партия.номер == 0 && партия.размер > 1) {
        auto слот = alloca_в_начале_функции(i64, "начало_партии");
        if (!слот) return std::unexpected(слот.error());
        слот_начала_партии = *слот;
        if (auto и = построитель.сохранить(*индекс, *слот, "ошибка записи начала партии"); !и) return и;
    }
    return {};
}

// Emitted in the thread's own function: reads the index that registration stored, copies it to a
// local slot and waits for the turn. The code after this call runs only while the thread holds the
// turn.
Итог<void> Кодогенератор::войти_в_эстафету(LLVMValueRef ячейка) {
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    auto индекс = построитель.загрузить(i64, ячейка, "детерм_индекс_значение", "ошибка чтения индекса эстафеты в потоке");
    if (!индекс) return std::unexpected(индекс.error());
    auto слот = alloca_в_начале_функции(i64, "мой_детерм_индекс");
    if (!слот) return std::unexpected(слот.error());
    if (auto и = построитель.сохранить(*индекс, *слот, "ошибка сохранения индекса эстафеты"); !и) return и;
    // From here on yields and the exit are generated for the relay, since both look at
    // детерм_слот. The slot is a local of this function, so the field is valid only while this
    // function is being built.
    детерм_слот = *слот;
    // The 1 is the barrier flag: a new thread waits for its batch before it competes for the turn.
    LLVMValueRef а[] = {*индекс, LLVMConstInt(i64, 1, false)};
    if (auto и = вызвать_c("lirna_детерм_войти", а, "", "ошибка вызова lirna_детерм_войти"); !и) return std::unexpected(и.error());
    return {};
}

namespace {

// One call of a relay function with this thread's index, read from its slot.
Итог<void> вызвать_с_индексом(Кодогенератор& г, LLVMValueRef слот, const char* функция, const std::string& имя,
                              std::string_view шаг_чтения, std::string_view шаг_вызова) {
    auto индекс = г.построитель.загрузить(LLVMInt64TypeInContext(г.контекст), слот, имя, шаг_чтения);
    if (!индекс) return std::unexpected(индекс.error());
    LLVMValueRef а[] = {*индекс};
    if (auto и = г.вызвать_c(функция, а, "", шаг_вызова); !и) return std::unexpected(и.error());
    return {};
}

}  // namespace

// Picks one of three endings. Without a thread cell nothing is emitted; a thread outside the relay
// only reports its end with its cell; a relay thread calls the exit with index and cell, and that
// function marks the end itself, under the mutex.
Итог<void> Кодогенератор::выйти_из_эстафеты() {
    if (!ячейка_потока) return {};
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    auto ячейка = построитель.загрузить(i64, ячейка_потока, "моя_ячейка_на_выходе", "ошибка чтения ячейки потока на выходе");
    if (!ячейка) return std::unexpected(ячейка.error());
    if (!детерм_слот) {
        LLVMValueRef а[] = {*ячейка};
        if (auto и = вызвать_c("lirna_детерм_конец_потока", а, "", "ошибка вызова lirna_детерм_конец_потока"); !и) {
            return std::unexpected(и.error());
        }
        return {};
    }
    auto индекс = построитель.загрузить(i64, детерм_слот, "мой_детерм_индекс_на_выходе", "ошибка чтения индекса эстафеты на выходе");
    if (!индекс) return std::unexpected(индекс.error());
    LLVMValueRef а[] = {*индекс, *ячейка};
    if (auto и = вызвать_c("lirna_детерм_выйти", а, "", "ошибка вызова lirna_детерм_выйти"); !и) return std::unexpected(и.error());
    return {};
}

Итог<void> Кодогенератор::вставить_детерм_yield_если_нужно() {
    // Outside a relay thread this emits nothing, so callers can ask for a yield at any point
    // without testing first.
    if (!детерм_слот) return {};
    return вызвать_с_индексом(*this, детерм_слот, "lirna_детерм_yield", "мой_детерм_индекс", "ошибка чтения индекса эстафеты",
                              "ошибка вызова lirna_детерм_yield");
}

// Gives the thread handle for a join. Without a relay it is loaded from адрес and номер is not
// used; with one the relay is asked by номер and адрес is not used.
Итог<LLVMValueRef> Кодогенератор::поток_для_join(LLVMValueRef адрес, LLVMValueRef номер, const std::string& имя,
                                                 std::string_view шаг) {
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    if (!есть_эстафета) return построитель.загрузить(у, адрес, имя, шаг);
    // A join may be generated before any deterministic block, so the relay is declared here if it
    // is not there yet.
    if (auto и = объявить_детерм_эстафету(); !и) return std::unexpected(и.error());
    LLVMValueRef а[] = {номер};
    return вызвать_c("lirna_детерм_перед_join", а, имя, шаг);
}

// Declares nothing itself, so it has to follow поток_для_join, which has made sure that the relay
// exists.
Итог<void> Кодогенератор::после_join() {
    if (!есть_эстафета) return {};
    if (auto и = вызвать_c("lirna_детерм_после_join", {}, "", "ошибка возвращения в эстафету после ожидания"); !и) {
        return std::unexpected(и.error());
    }
    return {};
}

// The counterpart of поток_для_join: both choose by есть_эстафета, so a handle is read back from
// where it was written. The flag must therefore be settled before the first thread is generated
// and not change afterwards.
Итог<void> Кодогенератор::записать_поток(LLVMValueRef адрес, LLVMValueRef номер, LLVMValueRef поток) {
    if (!есть_эстафета) return построитель.сохранить(поток, адрес, "ошибка сохранения id потока");
    LLVMValueRef а[] = {номер, поток};
    if (auto и = вызвать_c("lirna_детерм_записать_поток", а, "", "ошибка сохранения id потока"); !и) return std::unexpected(и.error());
    return {};
}

namespace {

// Whether the block holds a parallel statement, only a deterministic one when `детерминированный`.
bool есть_параллельный(const ast::Блок& блок, bool детерминированный) {
    auto в = [&](const ast::Блок& б) { return есть_параллельный(б, детерминированный); };
    for (const auto& [оператор, строка] : блок) {
        if (const auto* п = оператор->как<ast::опер::Параллельно>()) {
            // When any parallel statement counts, the first one ends the search. When only
            // deterministic ones count, a plain one is searched inside, so a deterministic block
            // nested in it is still found.
            if (п->детерминированно || !детерминированный || в(п->тело)) return true;
        } else if (const auto* е = оператор->как<ast::опер::Если>()) {
            if (в(е->тогда) || (е->иначе && в(*е->иначе))) return true;
            for (const auto& звено : е->иначе_если)
                if (в(звено.тогда)) return true;
        } else if (const auto* ц = оператор->как<ast::опер::ЦиклПока>()) {
            if (в(ц->тело)) return true;
        } else if (const auto* ц = оператор->как<ast::опер::ЦиклДляКаждого>()) {
            if (в(ц->тело)) return true;
        }
    }
    // Statement kinds not named above count as holding no parallel statement; a new kind with a
    // body of its own has to be added to the chain.
    return false;
}

}  // namespace

// Looks through the bodies of functions, structure methods and instances before code is generated,
// because a join may come earlier in the program than the deterministic block that makes it a
// relay join. The two fields are only ever raised here, so they must be false at the start.
void Кодогенератор::найти_эстафету(const std::vector<ast::ВерхнийУзел>& узлы, const Экземпляры& экземпляры) {
    auto учесть = [&](const ast::Блок& тело) {
        // A deterministic block is a parallel one too, so whenever the first flag is raised the
        // second is raised with it.
        if (есть_параллельный(тело, true)) есть_эстафета = true;
        if (есть_параллельный(тело, false)) есть_параллельные_блоки = true;
    };
    for (const auto& узел : узлы) {
        if (const auto* ф = узел.как<ast::верх::Функция>()) учесть(ф->объявление.тело);
        if (const auto* с = узел.как<ast::верх::Структура>()) {
            for (const auto& м : с->объявление.методы) учесть(м.тело);
        }
    }
    // Instances are kept apart from the source nodes, so their bodies need a pass of their own:
    // functions, methods of structures, then single methods.
    for (const auto& [имя, ф] : экземпляры.функции) учесть(ф.тело);
    for (const auto& [имя, с] : экземпляры.структуры) {
        for (const auto& м : с.методы) учесть(м.тело);
    }
    for (const auto& [имя, м] : экземпляры.методы) учесть(м.second.тело);
}

}  // namespace лирна::codegen
