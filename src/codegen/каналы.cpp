// Channels: a record of 272 bytes with a mutex, a condition variable, a full flag and one slot of
// 64 bits. A sender waits while the slot is full, a receiver while it is empty.
#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

// The mutex lies at 0, the condition variable at 128, the 32-bit flag at 256, the 32-bit count of
// waiters at 260 and the slot at 264, ending at 272. The slot's offset is 33 × 8, so its 64-bit
// word stays aligned. The generated code reaches the fields by these byte offsets, so moving one
// must not make it overlap its neighbours.
constexpr unsigned long long РАЗМЕР_КАНАЛА = 272;
constexpr unsigned long long СМЕЩЕНИЕ_COND = 128;
constexpr unsigned long long СМЕЩЕНИЕ_ФЛАГА = 256;
constexpr unsigned long long СМЕЩЕНИЕ_ЖДУЩИХ = 260;
constexpr unsigned long long СМЕЩЕНИЕ_СЛОТА = 264;

}  // namespace

// Accepts the kinds that сгенерировать_метод_канала can turn into a 64-bit word and back. A new
// kind added here needs its own conversion there, for the send and for the receive, or it falls
// into the integer case.
Итог<void> Кодогенератор::проверить_элемент_канала(LLVMTypeRef тип_элемента) {
    switch (LLVMGetTypeKind(тип_элемента)) {
        case LLVMIntegerTypeKind:
        case LLVMFloatTypeKind:
        case LLVMDoubleTypeKind:
        case LLVMPointerTypeKind:
            return {};
        default:
            return std::unexpected(
                ошибка("канал из …: поддерживаются целые, дробные и указатели (структуры и текст — как указатели)"));
    }
}

// Emits the allocation, then sets up the record in place and yields its pointer. The slot is left
// unwritten: flag 0 marks it as empty, and a receiver loads it only after seeing the flag set.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_создать_канал() {
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef i8 = LLVMInt8TypeInContext(контекст);
    LLVMValueRef нет = LLVMConstNull(LLVMPointerTypeInContext(контекст, 0));
    auto канал = выделить(LLVMConstInt(i64, РАЗМЕР_КАНАЛА, false), "канал_память", "ошибка выделения памяти для канала");
    if (!канал) return канал;
    // The mutex sits at offset 0, so the channel's pointer serves as the mutex's pointer too; the
    // null second argument asks for default attributes.
    LLVMValueRef м[] = {*канал, нет};
    if (auto и = вызвать_c("pthread_mutex_init", м, "init_мьютекса", "ошибка инициализации мьютекса"); !и) return и;
    auto cond = адрес_в_блоке(i8, *канал, LLVMConstInt(i64, СМЕЩЕНИЕ_COND, false), "указатель_на_cond");
    if (!cond) return cond;
    LLVMValueRef у[] = {*cond, нет};
    if (auto и = вызвать_c("pthread_cond_init", у, "init_условной_переменной", "ошибка инициализации условной переменной"); !и) {
        return и;
    }
    auto флаг = адрес_в_блоке(i8, *канал, LLVMConstInt(i64, СМЕЩЕНИЕ_ФЛАГА, false), "указатель_на_флаг");
    if (!флаг) return флаг;
    if (auto и = построитель.сохранить(LLVMConstInt(i32, 0, false), *флаг, "ошибка записи начального значения флага"); !и) {
        return std::unexpected(и.error());
    }
    if (есть_эстафета) {
        // Nobody outside the relay waits on a new channel.
        auto ждущих = адрес_в_блоке(i8, *канал, LLVMConstInt(i64, СМЕЩЕНИЕ_ЖДУЩИХ, false), "указатель_на_ждущих");
        if (!ждущих) return ждущих;
        if (auto и = построитель.сохранить(LLVMConstInt(i32, 0, false), *ждущих, "ошибка записи начального числа ждущих"); !и) {
            return std::unexpected(и.error());
        }
    }
    return канал;
}

// Fills the waiting block and closes it with a jump back to the test, so the flag is read again
// after a spurious wakeup or when another thread got to the slot first. The builder must already
// stand in that block, and the mutex must be held at run time. прогресс is null without a relay
// and is not touched then.
Итог<void> Кодогенератор::ждать_канал(LLVMValueRef канал, LLVMValueRef cond, LLVMValueRef прогресс, bool ждать_пока_полон,
                                      LLVMBasicBlockRef проверка, const std::string& имя) {
    if (!есть_эстафета) {
        // pthread_cond_wait lets the mutex go while it sleeps and takes it again before it
        // returns, so the repeated test still runs under the lock.
        LLVMValueRef а[] = {cond, канал};
        if (auto и = вызвать_c("pthread_cond_wait", а, имя, ждать_пока_полон ? "ошибка ожидания места в канале"
                                                                             : "ошибка ожидания условной переменной");
            !и) {
            return std::unexpected(и.error());
        }
        return построитель.перейти(проверка, ждать_пока_полон ? "ошибка перехода обратно" : "ошибка перехода обратно к проверке");
    }
    // Decided at run time, since a called function may run on either side of the relay: a relay
    // thread waits by the relay's rules, any other thread on the channel, counted as blocked.
    constexpr std::string_view шаг = "ошибка ожидания канала в эстафете";
    // Each wait hands over the value the previous one returned and stores the new answer for the
    // next turn of the loop.
    auto было = построитель.загрузить(LLVMInt64TypeInContext(контекст), прогресс, "прогресс_ожидания", шаг);
    if (!было) return std::unexpected(было.error());
    LLVMValueRef а[] = {канал, *было};
    auto стало = вызвать_c("lirna_детерм_ждать_канал", а, имя, шаг);
    if (!стало) return std::unexpected(стало.error());
    if (auto и = построитель.сохранить(*стало, прогресс, шаг); !и) return и;
    return построитель.перейти(проверка, "ошибка перехода обратно к проверке");
}

// The checks come first, so a wrong call is refused before this method emits an instruction.
// отправить and получить then share one course: wait for the slot under the mutex, move the word,
// change the flag and unlock. получить yields a value of the element's type, the other two a
// 32-bit 0.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_метод_канала(LLVMValueRef канал, const сведения::Канал& с,
                                                             const std::string& метод,
                                                             const std::vector<ast::Выражение>& аргументы) {
    LLVMTypeRef i8 = LLVMInt8TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    if (метод != "отправить" && метод != "получить" && метод != "освободить") {
        return std::unexpected(ошибка(заполнить_все("у канал из … нет метода '{}'", метод)));
    }
    if (метод == "отправить" && аргументы.size() != 1) return std::unexpected(ошибка("канал.отправить(...) ожидает ровно один аргумент"));
    if (метод != "отправить" && !аргументы.empty()) {
        return std::unexpected(ошибка(заполнить_все("канал из ….{}() не принимает аргументов", метод)));
    }
    if (!текущая_функция) {
        return std::unexpected(ошибка(метод == "получить" ? "внутренняя ошибка: получить() вне функции"
                                                           : "внутренняя ошибка: нет текущей функции"));
    }
    if (auto и = проверить_элемент_канала(с.тип_элемента); !и) return std::unexpected(и.error());
    // The addresses are computed before a branch is emitted, so they dominate the test, waiting
    // and ready blocks that use them.
    auto cond = адрес_в_блоке(i8, канал, LLVMConstInt(i64, СМЕЩЕНИЕ_COND, false), "указатель_на_cond");
    if (!cond) return cond;
    auto флаг = адрес_в_блоке(i8, канал, LLVMConstInt(i64, СМЕЩЕНИЕ_ФЛАГА, false), "указатель_на_флаг");
    if (!флаг) return флаг;
    auto слот = адрес_в_блоке(i8, канал, LLVMConstInt(i64, СМЕЩЕНИЕ_СЛОТА, false), "указатель_на_слот");
    if (!слот) return слот;
    LLVMValueRef м[] = {канал};
    LLVMValueRef у[] = {*cond};
    const LLVMTypeKind вид = LLVMGetTypeKind(с.тип_элемента);

    // Both objects live inside the block, so they are destroyed before the memory is given back.
    // POSIX leaves destroying a locked mutex, or a condition variable with waiters, undefined: the
    // program must free a channel only once no thread uses it.
    if (метод == "освободить") {
        if (auto и = вызвать_c("pthread_mutex_destroy", м, "уничтожение_мьютекса", "ошибка уничтожения мьютекса канала"); !и) return и;
        if (auto и = вызвать_c("pthread_cond_destroy", у, "уничтожение_условной_переменной",
                               "ошибка уничтожения условной переменной канала");
            !и) {
            return и;
        }
        if (auto и = освободить(канал, "", "ошибка освобождения буфера канала"); !и) return std::unexpected(и.error());
        return LLVMConstInt(i32, 0, false);
    }

    // Waits under the channel's mutex until the slot is ready: empty for a send, full for a receive.
    struct Имена {
        const char* проверка, *ожидание, *готово, *флаг, *сравнение, *ждать;
    };
    // The emitted code locks once, then loops between the test and the waiting block. On return
    // the builder stands in the ready block and the mutex is held on that path, so the caller must
    // go on to отпустить_канал, which unlocks it.
    auto дождаться = [&](bool ждать_пока_полон, const Имена& н) -> Итог<void> {
        LLVMBasicBlockRef проверка = LLVMAppendBasicBlockInContext(контекст, текущая_функция, н.проверка);
        LLVMBasicBlockRef ожидание = LLVMAppendBasicBlockInContext(контекст, текущая_функция, н.ожидание);
        LLVMBasicBlockRef готово = LLVMAppendBasicBlockInContext(контекст, текущая_функция, н.готово);
        LLVMValueRef прогресс = nullptr;
        if (есть_эстафета) {
            if (auto и = объявить_детерм_эстафету(); !и) return и;
            // The cell is placed at the start of the function so that a channel call inside a loop
            // reuses one cell rather than taking more stack on each turn. This слот hides the
            // channel's own slot address up to the end of the block.
            auto слот = alloca_в_начале_функции(i64, "прогресс_канала");
            if (!слот) return std::unexpected(слот.error());
            прогресс = *слот;
            // The cell outlives one turn of a surrounding loop, so each operation resets it to -1
            // before its first wait; otherwise it would start from the progress of an earlier
            // operation.
            if (auto и = построитель.сохранить(LLVMConstInt(i64, static_cast<unsigned long long>(-1), true), прогресс,
                                              "ошибка ожидания канала в эстафете");
                !и) {
                return и;
            }
        }
        if (auto и = вызвать_c("pthread_mutex_lock", м, "блокировка", "ошибка блокировки мьютекса"); !и) {
            return std::unexpected(и.error());
        }
        if (auto и = построитель.перейти(проверка, "ошибка условного перехода"); !и) return и;
        построитель.встать_в_конец(проверка);
        auto значение = построитель.загрузить(i32, *флаг, н.флаг, "ошибка чтения флага канала");
        if (!значение) return std::unexpected(значение.error());
        auto полон = построитель.сравнить_целые(LLVMIntNE, *значение, LLVMConstInt(i32, 0, false), н.сравнение,
                                                "ошибка сравнения флага");
        if (!полон) return std::unexpected(полон.error());
        // The two directions differ only in which target is taken. With flag 1 a sender goes to
        // the waiting block and a receiver to the ready one; with flag 0 it is the other way
        // round.
        if (auto и = построитель.перейти_если(*полон, ждать_пока_полон ? ожидание : готово, ждать_пока_полон ? готово : ожидание,
                                              "ошибка условного перехода");
            !и) {
            return и;
        }
        построитель.встать_в_конец(ожидание);
        if (auto и = ждать_канал(канал, *cond, прогресс, ждать_пока_полон, проверка, н.ждать); !и) return и;
        построитель.встать_в_конец(готово);
        return {};
    };
    // The slot changed: every waiter tests again, then the mutex is let go. With a relay, the
    // change is counted and the threads outside it that wait here count as running again; the
    // relay's waiters hear of it once the channel is free to test.
    auto отпустить_канал = [&](std::uint32_t новый_флаг, const char* сигнал_имя) -> Итог<void> {
        if (auto и = построитель.сохранить(LLVMConstInt(i32, новый_флаг, false), *флаг, "ошибка установки флага канала"); !и) {
            return и;
        }
        if (есть_эстафета) {
            if (auto и = вызвать_c("lirna_детерм_канал_изменён", м, "", "ошибка сигнала эстафете"); !и) {
                return std::unexpected(и.error());
            }
        }
        // Senders and receivers sleep on the same condition variable. Waking a single one could
        // pick a thread of the same side, which would test the flag and sleep again while the one
        // able to go on slept too.
        if (auto и = вызвать_c("pthread_cond_broadcast", у, сигнал_имя, "ошибка сигнала условной переменной"); !и) {
            return std::unexpected(и.error());
        }
        if (auto и = вызвать_c("pthread_mutex_unlock", м, "разблокировка", "ошибка разблокировки мьютекса"); !и) {
            return std::unexpected(и.error());
        }
        if (есть_эстафета) {
            if (auto и = вызвать_c("lirna_детерм_оповестить", {}, "", "ошибка сигнала эстафете"); !и) return std::unexpected(и.error());
        }
        return {};
    };

    if (метод == "отправить") {
        // A text goes as a text of the channel's own, a structure with a reference of its own.
        const std::string ключ = с.элемент_текст ? "текст" : "";
        // The argument is computed before the lock is taken. Under the lock, an argument that
        // receives from this same channel would block on a mutex its own thread holds.
        auto значение = (с.элемент_текст || с.структура_элемента)
                            ? элемент_для_контейнера(аргументы[0], ключ, с.структура_элемента, std::nullopt)
                            : значение_для_слота(аргументы[0], с.тип_элемента);
        if (!значение) return значение;
        if (auto и = дождаться(true, {"канал_место_проверка", "канал_место_ожидание", "канал_есть_место",
                                      "флаг_занятости_слота", "слот_занят", "ожидание_места"});
            !и) {
            return std::unexpected(и.error());
        }
        Итог<LLVMValueRef> слово = std::unexpected(ошибка(""));
        if (вид == LLVMPointerTypeKind) {
            слово = построитель.привести(LLVMPtrToInt, *значение, i64, "указатель_в_i64", "ошибка приведения указателя для канала");
        } else if (вид == LLVMDoubleTypeKind) {
            слово = построитель.привести(LLVMBitCast, *значение, i64, "дробное_в_i64", "ошибка приведения дробного для канала");
        } else if (вид == LLVMFloatTypeKind) {
            // A bit cast needs equal widths, so a 32-bit float goes through a 32-bit integer
            // first. 1.5 has the bits 0x3FC00000 and travels as 0x000000003FC00000.
            auto биты = построитель.привести(LLVMBitCast, *значение, i32, "дробное32_в_биты", "ошибка приведения дробного для канала");
            if (!биты) return биты;
            слово = построитель.привести_целое(*биты, i64, false, "биты_в_i64", "ошибка приведения дробного для канала");
        } else {
            // Zero extension serves signed values too, as the receiver cuts the word back to the
            // same width: an 8-bit -1 travels as 255 and is read back as 0xFF, which is -1 again.
            слово = построитель.привести_целое(*значение, i64, false, "целое_в_i64", "ошибка приведения целого для канала");
        }
        if (!слово) return слово;
        // The word is written before the flag says the slot is full, and both under the mutex, so
        // a receiver that sees 1 finds a complete value.
        if (auto и = построитель.сохранить(*слово, *слот, "ошибка записи значения в канал"); !и) return std::unexpected(и.error());
        if (auto и = отпустить_канал(1, "сигнал"); !и) return std::unexpected(и.error());
        // Comes after the unlock, so that whatever it emits does not run with the channel's mutex
        // held.
        if (auto и = вставить_детерм_yield_если_нужно(); !и) return std::unexpected(и.error());
        return LLVMConstInt(i32, 0, false);
    }

    if (auto и = дождаться(false, {"канал_проверка_флага", "канал_ожидание", "канал_значение_готово", "текущий_флаг",
                                   "флаг_установлен", "ожидание"});
        !и) {
        return std::unexpected(и.error());
    }
    // The word is loaded before the flag is cleared: once the mutex is free with flag 0, a waiting
    // sender may overwrite the slot.
    auto слово = построитель.загрузить(i64, *слот, "значение_из_канала", "ошибка чтения значения из канала");
    if (!слово) return слово;
    Итог<LLVMValueRef> значение = std::unexpected(ошибка(""));
    if (вид == LLVMPointerTypeKind) {
        значение = построитель.привести(LLVMIntToPtr, *слово, с.тип_элемента, "i64_в_указатель",
                                        "ошибка приведения к указателю из канала");
    } else if (вид == LLVMDoubleTypeKind) {
        значение = построитель.привести(LLVMBitCast, *слово, с.тип_элемента, "i64_в_дробное", "ошибка приведения дробного из канала");
    } else if (вид == LLVMFloatTypeKind) {
        // The reverse of the send: the low 32 bits are cut out and then read as a float, so
        // 0x000000003FC00000 gives 1.5 again.
        auto биты = построитель.привести_целое(*слово, i32, false, "i64_в_биты32", "ошибка приведения дробного из канала");
        if (!биты) return биты;
        значение = построитель.привести(LLVMBitCast, *биты, с.тип_элемента, "биты_в_дробное32", "ошибка приведения дробного из канала");
    } else {
        значение = построитель.привести_целое(*слово, с.тип_элемента, false, "i64_в_целое", "ошибка приведения к целому из канала");
    }
    if (!значение) return значение;
    if (auto и = отпустить_канал(0, "сигнал_слот_свободен"); !и) return std::unexpected(и.error());
    if (auto и = вставить_детерм_yield_если_нужно(); !и) return std::unexpected(и.error());
    // The received structure brought its reference: the statement lets it go unless a place keeps it.
    if (с.структура_элемента) временные_структуры.emplace_back(*значение, *с.структура_элемента);
    return значение;
}

}  // namespace лирна::codegen
