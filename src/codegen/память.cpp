// Memory the language does not own: registers at numeric addresses, x86 ports, one machine
// instruction, and byte-wise reads and writes through raw pointers. Nothing here allocates, frees
// or checks an address.
#include "codegen/генератор.h"
#include "общее/шаблон.h"
#include "semantic/аппаратные.h"

namespace лирна::codegen {

using шаблон::заполнить_все;

namespace {

struct ФормаПорта {
    const char* суффикс;
    const char* регистр;
};

// Gives the instruction suffix and the accumulator name for a port width: 8 is "b" with al, 16 is
// "w" with ax, and every other width falls to "l" with eax. The register has to match the integer
// type of the same width that the caller passes or receives.
ФормаПорта форма_порта(std::uint32_t ширина) {
    if (ширина == 8) return {"b", "al"};
    if (ширина == 16) return {"w", "ax"};
    return {"l", "eax"};
}

}  // namespace

// Turns the name into a kind and a width, then emits a volatile access or inline assembly. The
// machine instruction is handled first, because its argument is text built into the code and not a
// value computed at run time. The kinds that produce nothing return a 32-bit zero, since the
// caller expects a value.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_аппаратную(const std::string& имя, const std::vector<ast::Выражение>& аргументы) {
    auto аппаратная = semantic::разобрать_аппаратную_функцию(имя);
    if (!аппаратная) return std::unexpected(ошибка("внутренняя ошибка: не аппаратная функция"));
    LLVMTypeRef пусто = LLVMVoidTypeInContext(контекст);
    LLVMTypeRef i16 = LLVMInt16TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    // The first flag marks side effects: without it LLVM could drop an instruction whose result is
    // unused. The AT&T dialect fixes the operand order in the strings below, source first, and the
    // % before registers.
    auto встроить = [&](LLVMTypeRef тип, const std::string& код, const std::string& ограничения) {
        return LLVMGetInlineAsm(тип, код.data(), код.size(), ограничения.data(), ограничения.size(), true, false,
                                LLVMInlineAsmDialectATT, false);
    };
    if (аппаратная->вид == "команда") {
        const auto* текст = аргументы.size() == 1 ? аргументы[0].как<ast::выр::ТекстЛит>() : nullptr;
        if (!текст) return std::unexpected(ошибка("машинная_команда(...) принимает только текстовый литерал"));
        // '$' opens an operand in LLVM's inline assembly: a literal dollar is written twice.
        std::string код;
        // For example, "movl $1, %eax" is passed on as "movl $$1, %eax".
        for (char с : текст->значение) {
            if (с == '$') код += '$';
            код += с;
        }
        LLVMTypeRef тип = LLVMFunctionType(пусто, nullptr, 0, false);
        // The memory clobber tells LLVM that the instruction may read or write any memory, so
        // values are not kept in registers across it.
        auto и = построитель.вызвать(тип, встроить(тип, код, "~{memory}"), {}, "", "ошибка вставки машинной команды");
        if (!и) return и;
        return LLVMConstInt(i32, 0, false);
    }
    std::vector<LLVMValueRef> значения;
    for (const auto& а : аргументы) {
        auto з = сгенерировать_выражение(а);
        if (!з) return з;
        // The casts below work on integers only; a pointer or a floating value stops here with an
        // error instead of reaching them.
        if (LLVMGetTypeKind(LLVMTypeOf(*з)) != LLVMIntegerTypeKind) {
            return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: {} ожидает целые аргументы", имя)));
        }
        значения.push_back(*з);
    }
    // Writes take an address or port and then a value; reads take just the address or port. The
    // check protects значения[0] and значения[1] below.
    const std::size_t нужно = (аппаратная->вид == "запись" || аппаратная->вид == "вывод") ? 2 : 1;
    if (значения.size() != нужно) return std::unexpected(ошибка(заполнить_все("внутренняя ошибка: {}: число аргументов", имя)));
    LLVMTypeRef T = LLVMIntTypeInContext(контекст, аппаратная->ширина);
    const std::string шаг = имя;

    if (аппаратная->вид == "чтение" || аппаратная->вид == "запись") {
        // Widened without sign: a 32-bit address 0xFEE00000 must stay itself and not become
        // 0xFFFFFFFFFEE00000.
        auto адрес = построитель.привести_целое(значения[0], i64, false, "аппаратный_адрес", шаг);
        if (!адрес) return адрес;
        auto указатель = построитель.привести(LLVMIntToPtr, *адрес, LLVMPointerTypeInContext(контекст, 0),
                                              "аппаратный_указатель", шаг);
        if (!указатель) return указатель;
        if (аппаратная->вид == "чтение") {
            auto значение = построитель.загрузить(T, *указатель, "аппаратное_чтение", шаг);
            if (!значение) return значение;
            // LLVMSetVolatile accepts only a memory instruction, so a result that is not a load
            // has to stop here.
            if (!LLVMIsALoadInst(*значение)) return std::unexpected(ошибка("внутренняя ошибка: чтение"));
            // Reading a device register can have an effect or give a new value each time, so LLVM
            // may not remove, merge or repeat the load.
            LLVMSetVolatile(*значение, true);
            return значение;
        }
        // The value is cut or zero-extended to the register's width: 300 written to an 8-bit
        // register becomes 44.
        auto значение = построитель.привести_целое(значения[1], T, false, "аппаратное_значение", шаг);
        if (!значение) return значение;
        if (auto и = построитель.сохранить(*значение, *указатель, шаг); !и) return std::unexpected(и.error());
        // The store is the last instruction of the current block.
        LLVMSetVolatile(LLVMGetLastInstruction(построитель.текущий_блок()), true);
        return LLVMConstInt(i32, 0, false);
    }

    const ФормаПорта форма = форма_порта(аппаратная->ширина);
    // The port number travels in dx, which has 16 bits; higher bits are lost, so 0x103F8 addresses
    // port 0x3F8.
    auto порт = построитель.привести_целое(значения[0], i16, false, "номер_порта", шаг);
    if (!порт) return порт;
    if (аппаратная->вид == "ввод") {
        // The filler replaces the inner {} and the outer braces stay for LLVM. Width 8 gives "inb
        // %dx, %al" with the constraints "={al},{dx},~{memory}": the result in al, the port in dx.
        LLVMTypeRef тип = LLVMFunctionType(T, &i16, 1, false);
        LLVMValueRef а[] = {*порт};
        auto значение = построитель.вызвать(тип,
                                            встроить(тип, заполнить_все("in{} %dx, %{}", форма.суффикс, форма.регистр),
                                                     заполнить_все("={{}},{dx},~{memory}", форма.регистр)),
                                            а, "порт_ввод", шаг);
        if (!значение) return значение;
        if (!*значение) return std::unexpected(ошибка("внутренняя ошибка: порт_ввод"));
        return значение;
    }
    auto значение = построитель.привести_целое(значения[1], T, false, "значение_порта", шаг);
    if (!значение) return значение;
    // The order follows the constraints: the value first, in the accumulator, then the port in dx.
    // Width 16 gives "outw %ax, %dx" with "{ax},{dx},~{memory}". The argument array must keep the
    // same order.
    LLVMTypeRef параметры[] = {T, i16};
    LLVMTypeRef тип = LLVMFunctionType(пусто, параметры, 2, false);
    LLVMValueRef а[] = {*значение, *порт};
    auto и = построитель.вызвать(тип,
                                 встроить(тип, заполнить_все("out{} %{}, %dx", форма.суффикс, форма.регистр),
                                          заполнить_все("{{}},{dx},~{memory}", форма.регистр)),
                                 а, "", шаг);
    if (!и) return и;
    return LLVMConstInt(i32, 0, false);
}

// Checks the argument count against the table, generates the arguments in order, then adds the
// byte offset to the base pointer and loads or stores there. The two conversions between numbers
// and pointers leave before any offset is touched. Writes return a 32-bit zero.
Итог<LLVMValueRef> Кодогенератор::сгенерировать_сырую_память(const std::string& имя, const std::vector<ast::Выражение>& аргументы) {
    LLVMTypeRef i8 = LLVMInt8TypeInContext(контекст);
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    LLVMTypeRef i64 = LLVMInt64TypeInContext(контекст);
    LLVMTypeRef у = LLVMPointerTypeInContext(контекст, 0);
    struct Вид {
        std::string_view имя;
        std::size_t аргументов;
        const char* сообщение;  // the count message of the four with generators of their own
    };
    // The message does double duty: where it is not null, the offset also skips the widening to 64
    // bits and errors carry a fixed step text instead of the function's name. A new entry has to
    // be given one with both effects in mind.
    static constexpr Вид ВИДЫ[] = {
        {"указатель_по_адресу", 1, nullptr},
        {"адрес_текста", 1, nullptr},
        {"записать_байт", 3, nullptr},
        {"прочитать_целое64", 2, nullptr},
        {"записать_целое64", 3, nullptr},
        {"прочитать_целое32", 2, "прочитать_целое32(...) ожидает ровно два аргумента (указатель, смещение)"},
        {"записать_целое32", 3, "записать_целое32(...) ожидает ровно три аргумента (указатель, смещение, значение)"},
        {"прочитать_указатель", 2, "прочитать_указатель(...) ожидает ровно два аргумента (буфер, смещение)"},
        {"прочитать_текст_по_смещению", 2, "прочитать_текст_по_смещению(...) ожидает ровно два аргумента (указатель, смещение)"},
    };
    const Вид* вид = nullptr;
    for (const auto& в : ВИДЫ) {
        if (в.имя == имя) вид = &в;
    }
    if (!вид) return std::unexpected(ошибка("внутренняя ошибка: не функция сырой памяти"));
    if (аргументы.size() != вид->аргументов) {
        return std::unexpected(ошибка(вид->сообщение ? вид->сообщение
                                                    : заполнить_все("внутренняя ошибка: {}: число аргументов", имя)));
    }
    std::vector<LLVMValueRef> з;
    for (const auto& а : аргументы) {
        auto значение = сгенерировать_выражение(а);
        if (!значение) return значение;
        з.push_back(*значение);
    }
    const std::string шаг = имя;
    // These three hand the program a pointer made from a number, read from memory or shifted by an
    // offset. The flag is only raised here and stays raised for the generator.
    if (имя == "указатель_по_адресу" || имя == "прочитать_указатель" || имя == "прочитать_текст_по_смещению") {
        тексты_из_сырой_памяти = true;
    }
    if (имя == "указатель_по_адресу") {
        auto адрес = построитель.привести_целое(з[0], i64, false, "адрес_64", шаг);
        if (!адрес) return адрес;
        return построитель.привести(LLVMIntToPtr, *адрес, у, "указатель_из_числа", шаг);
    }
    // The last operation with a single argument: it has to return before з[1] is read.
    if (имя == "адрес_текста") return построитель.привести(LLVMPtrToInt, з[0], i64, "адрес_числом", шаг);
    // The four with generators of their own take the offset in its own width, as a signed index.
    const bool своё_смещение = вид->сообщение != nullptr;
    LLVMValueRef смещение = з[1];
    if (!своё_смещение) {
        // Sign-extended so that an offset may point back: a 32-bit -4 stays -4. On the other path
        // LLVM itself sign-extends a narrower index, with the same outcome.
        auto ш = построитель.привести_целое(з[1], i64, true, "смещение_64", шаг);
        if (!ш) return ш;
        смещение = *ш;
    }
    const std::string имя_адреса = имя == "прочитать_целое32"            ? "адрес_чтения_целое32"
                                   : имя == "записать_целое32"           ? "адрес_записи_целое32"
                                   : имя == "прочитать_указатель"        ? "адрес_для_чтения_указателя"
                                   : имя == "прочитать_текст_по_смещению" ? "адрес_текста_по_смещению"
                                                                          : "адрес_ячейки";
    LLVMValueRef индекс[] = {смещение};
    // The element type is one byte, so offsets count bytes whatever is read: offset 8 for a 64-bit
    // number covers bytes 8 to 15.
    auto адрес = построитель.адрес_элемента(i8, з[0], индекс, имя_адреса, своё_смещение ? "ошибка вычисления адреса" : шаг);
    if (!адрес) return адрес;
    // The text is the shifted pointer itself; nothing is loaded.
    if (имя == "прочитать_текст_по_смещению") return адрес;
    // Offsets are the program's: an access claims no alignment, so a strict machine does not trap.
    auto без_выравнивания = [](Итог<LLVMValueRef> загрузка) {
        // A load otherwise gets the natural alignment of its type, which an odd offset would
        // break. An error passes through untouched.
        if (загрузка) LLVMSetAlignment(*загрузка, 1);
        return загрузка;
    };
    if (имя == "прочитать_целое64") return без_выравнивания(построитель.загрузить(i64, *адрес, "целое64", шаг));
    if (имя == "прочитать_целое32") {
        return без_выравнивания(построитель.загрузить(i32, *адрес, "значение_целое32", "ошибка чтения памяти"));
    }
    if (имя == "прочитать_указатель") {
        return без_выравнивания(построитель.загрузить(у, *адрес, "прочитанный_указатель", "ошибка чтения памяти"));
    }
    // Only the three writes reach this point, so the last choice stands for записать_целое64.
    LLVMTypeRef тип = имя == "записать_байт" ? i8 : имя == "записать_целое32" ? i32 : i64;
    const char* имя_значения = имя == "записать_байт"      ? "байт"
                               : имя == "записать_целое32" ? "приведение_к_записи_целое32"
                                                           : "целое64_значение";
    // The sign comes from the source expression, as the LLVM value has none. A signed 32-bit -1 is
    // written to a 64-bit cell as -1, an unsigned 4294967295 as 4294967295. A byte is converted
    // without sign: 300 is stored as 44, and a one-bit true as 1, not 255.
    auto значение = построитель.привести_целое(з[2], тип, имя != "записать_байт" && !беззнаковое_ли(аргументы[2]),
                                               имя_значения, своё_смещение ? "ошибка приведения значения для записи" : шаг);
    if (!значение) return значение;
    if (auto и = построитель.сохранить(*значение, *адрес, своё_смещение ? "ошибка записи памяти" : шаг); !и) {
        return std::unexpected(и.error());
    }
    // Done before the next call, while the store is surely the last instruction of the block.
    LLVMSetAlignment(LLVMGetLastInstruction(построитель.текущий_блок()), 1);
    // A raw write can land inside a text, so lengths remembered before it no longer hold.
    if (auto и = забыть_длины_текстов(); !и) return std::unexpected(и.error());
    return LLVMConstInt(i32, 0, false);
}

}  // namespace лирна::codegen
