// The module leaves the compiler here: as IR text, through LLVM's verifier, as a host object file.
#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/ErrorHandling.h>
#include <llvm-c/Support.h>
#include <llvm-c/Target.h>
#include <llvm-c/TargetMachine.h>

#include <llvm-c/Transforms/PassBuilder.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>

#include "codegen/codegen.h"
#include "codegen/генератор.h"
#include "общее/файлы.h"
#include "общее/юникод.h"

namespace лирна::codegen {

namespace {

// LLVM hands its texts out in its own allocation; the trailing line feed is the driver's to add.
std::string взять_сообщение(char* сообщение) {
    std::string текст = сообщение ? сообщение : "";
    if (сообщение) LLVMDisposeMessage(сообщение);
    while (!текст.empty() && (текст.back() == '\n' || текст.back() == ' ')) текст.pop_back();
    return текст;
}

// LLVM's options are process-wide and its parser must not see one option twice: the first
// emission of a run sets them. WebAssembly's fast instruction selector keeps a 64-bit index as an
// address at level 0 and writes a module that does not validate, so wasm32 goes without it.
void настроить_параметры_llvm(bool wasm) {
    static std::once_flag однажды;
    std::call_once(однажды, [wasm] {
        const char* аргументы[] = {"лирна", "-global-isel=false", "-fast-isel=false"};
        LLVMParseCommandLineOptions(wasm ? 3 : 2, аргументы, nullptr);
    });
}

bool платформа_машины_готова() {
    static const bool готова = LLVMInitializeNativeTarget() == 0 && LLVMInitializeNativeAsmPrinter() == 0 &&
                               LLVMInitializeNativeAsmParser() == 0;
    return готова;
}

struct УдалитьМашину {
    void operator()(LLVMOpaqueTargetMachine* машина) const { LLVMDisposeTargetMachine(машина); }
};
using Машина = std::unique_ptr<LLVMOpaqueTargetMachine, УдалитьМашину>;

// A module built without a triple or layout takes the machine's, so the object and the IR agree.
void дополнить_платформой(LLVMModuleRef модуль, LLVMTargetMachineRef машина, const std::string& тройка) {
    if (std::string_view(LLVMGetTarget(модуль)).empty()) LLVMSetTarget(модуль, тройка.c_str());
    if (std::string_view(LLVMGetDataLayoutStr(модуль)).empty()) {
        LLVMTargetDataRef данные = LLVMCreateTargetDataLayout(машина);
        char* раскладка = LLVMCopyStringRepOfTargetData(данные);
        LLVMSetDataLayout(модуль, раскладка);
        LLVMDisposeMessage(раскладка);
        LLVMDisposeTargetData(данные);
    }
}

}  // namespace

void подготовить_платформу_хоста() { (void)платформа_машины_готова(); }

void задать_платформу_хоста(LLVMModuleRef модуль) {
    if (!платформа_машины_готова()) return;
    char* тройка = LLVMGetDefaultTargetTriple();
    LLVMTargetRef цель = nullptr;
    char* ошибка_цели = nullptr;
    if (LLVMGetTargetFromTriple(тройка, &цель, &ошибка_цели) == 0) {
        char* процессор = LLVMGetHostCPUName();
        char* возможности = LLVMGetHostCPUFeatures();
        Машина машина(LLVMCreateTargetMachine(цель, тройка, процессор, возможности, LLVMCodeGenLevelNone, LLVMRelocPIC,
                                              LLVMCodeModelDefault));
        if (машина) дополнить_платформой(модуль, машина.get(), тройка);
        LLVMDisposeMessage(процессор);
        LLVMDisposeMessage(возможности);
    }
    if (ошибка_цели) LLVMDisposeMessage(ошибка_цели);
    LLVMDisposeMessage(тройка);
}

std::expected<void, std::string> записать_ir(const Модуль& модуль, const std::string& путь) {
    char* сообщение = nullptr;
    if (LLVMPrintModuleToFile(модуль.модуль(), путь.c_str(), &сообщение)) {
        return std::unexpected(взять_сообщение(сообщение));
    }
    взять_сообщение(сообщение);
    return {};
}

Итог<void> проверить_модуль(const Модуль& модуль) {
    char* сообщение = nullptr;
    bool неверен = LLVMVerifyModule(модуль.модуль(), LLVMReturnStatusAction, &сообщение);
    std::string текст = взять_сообщение(сообщение);
    if (неверен) return std::unexpected(ошибка("внутренняя ошибка: модуль не прошёл проверку LLVM: " + текст));
    return {};
}

namespace {

// Every component of the chosen targets, the asm parser among them: without it LLVM ends the
// compiler on the first машинная_команда.
bool инициализировать_платформы(const std::optional<std::string>& т) {
    if (!т) return платформа_машины_готова();
    if (т->starts_with("riscv")) {
        LLVMInitializeRISCVTargetInfo();
        LLVMInitializeRISCVTarget();
        LLVMInitializeRISCVTargetMC();
        LLVMInitializeRISCVAsmPrinter();
        LLVMInitializeRISCVAsmParser();
    } else if (т->starts_with("arm") || т->starts_with("thumb")) {
        LLVMInitializeARMTargetInfo();
        LLVMInitializeARMTarget();
        LLVMInitializeARMTargetMC();
        LLVMInitializeARMAsmPrinter();
        LLVMInitializeARMAsmParser();
    } else if (т->starts_with("aarch64")) {
        LLVMInitializeAArch64TargetInfo();
        LLVMInitializeAArch64Target();
        LLVMInitializeAArch64TargetMC();
        LLVMInitializeAArch64AsmPrinter();
        LLVMInitializeAArch64AsmParser();
    } else {
        LLVMInitializeAllTargetInfos();
        LLVMInitializeAllTargets();
        LLVMInitializeAllTargetMCs();
        LLVMInitializeAllAsmPrinters();
        LLVMInitializeAllAsmParsers();
    }
    return true;
}

struct Платформа {
    std::string тройка, процессор, возможности;
};

// LLVM reads an unnormalised triple by position: in "thumbv7em-none-eabihf" "eabihf" would be the
// system, not the environment, and doubles would travel in integer registers.
std::string нормализовать(const std::string& тройка) { return взять_сообщение(LLVMNormalizeTargetTriple(тройка.c_str())); }

Платформа выбрать_платформу(const std::optional<std::string>& т, const std::optional<std::string>& avr, bool без_ос) {
    if (!т) {
        if (без_ос) return {взять_сообщение(LLVMGetDefaultTargetTriple()), "generic", ""};
        return {взять_сообщение(LLVMGetDefaultTargetTriple()), взять_сообщение(LLVMGetHostCPUName()),
                взять_сообщение(LLVMGetHostCPUFeatures())};
    }
    if (т->starts_with("riscv64")) return {нормализовать(*т), "generic-rv64", "+m,+a,+f,+d,+c"};
    if (т->starts_with("riscv32")) return {нормализовать(*т), "generic-rv32", "+m,+a,+c"};
    if (avr) return {"avr-unknown-unknown", *avr, ""};
    if (т->starts_with("thumbv7em")) return {нормализовать(*т), "cortex-m7", "+fp-armv8d16"};
    return {нормализовать(*т), "generic", ""};
}

// C functions whose sizes WebAssembly's C library takes in 32 bits: the link step supplies
// "lirna_wasm_" wrappers that take ours in 64. A host that links a library supplies the same ten,
// so generated code calls no other function under that prefix.
constexpr std::string_view ИМЕНА_WASM[] = {"malloc", "memcpy", "memmove", "strlen", "strtol",
                                           "snprintf", "fseek", "ftell", "fread", "fwrite"};

// The 24 interrupts of the ATmega328P that have names.
constexpr std::pair<std::string_view, std::uint32_t> ПРЕРЫВАНИЯ[] = {
    {"внешнее_0", 1},           {"внешнее_1", 2},           {"смена_выводов_0", 3},      {"смена_выводов_1", 4},
    {"смена_выводов_2", 5},     {"сторожевой_таймер", 6},   {"таймер2_сравнение_а", 7},  {"таймер2_сравнение_б", 8},
    {"таймер2_переполнение", 9}, {"таймер1_захват", 10},    {"таймер1_сравнение_а", 11}, {"таймер1_сравнение_б", 12},
    {"таймер1_переполнение", 13}, {"таймер0_сравнение_а", 14}, {"таймер0_сравнение_б", 15}, {"таймер0_переполнение", 16},
    {"порт_spi", 17},           {"порт_приём", 18},         {"порт_буфер_пуст", 19},     {"порт_передача", 20},
    {"ацп", 21},                {"память_eeprom", 22},      {"компаратор", 23},          {"шина_twi", 24},
};

Итог<void> назначить_векторы(LLVMModuleRef модуль) {
    constexpr std::string_view ПРЕФИКС = "прерывание_";
    std::set<std::uint32_t> занятые;
    for (LLVMValueRef ф = LLVMGetFirstFunction(модуль); ф; ф = LLVMGetNextFunction(ф)) {
        std::size_t длина = 0;
        const char* сырое = LLVMGetValueName2(ф, &длина);
        const std::string имя = юникод::закодировать(юникод::декодировать(std::string_view(сырое, длина)));
        if (!имя.starts_with(ПРЕФИКС)) continue;
        auto вектор = вектор_прерывания(std::string_view(имя).substr(ПРЕФИКС.size()));
        if (!вектор) {
            return std::unexpected(ошибка(
                "неизвестное прерывание '" + имя +
                "': после «прерывание_» нужно имя из списка (например, таймер1_сравнение_а) или номер вектора"));
        }
        if (!занятые.insert(*вектор).second) {
            return std::unexpected(ошибка("два обработчика на одно прерывание (вектор " + std::to_string(*вектор) + ")"));
        }
        const std::string новое = "__vector_" + std::to_string(*вектор);
        LLVMSetValueName2(ф, новое.data(), новое.size());
        LLVMAddAttributeAtIndex(ф, LLVMAttributeFunctionIndex,
                                   LLVMCreateStringAttribute(LLVMGetModuleContext(модуль), "signal", 6, "", 0));
    }
    return {};
}

// LLVM reports what its assembler refuses (an unknown instruction, a port instruction on AVR)
// through the context; without a handler it prints in English and ends the compiler.
void запомнить_первую_ошибку(LLVMDiagnosticInfoRef сведения, void* данные) {
    if (LLVMGetDiagInfoSeverity(сведения) != LLVMDSError) return;
    auto* куда = static_cast<std::string*>(данные);
    if (!куда->empty()) return;
    *куда = взять_сообщение(LLVMGetDiagInfoDescription(сведения));
}

}  // namespace

std::optional<std::uint32_t> вектор_прерывания(std::string_view суффикс) {
    if (суффикс.empty() || суффикс == "+" || суффикс == "-") return std::nullopt;
    std::string_view цифры = суффикс.starts_with('+') ? суффикс.substr(1) : суффикс;
    if (!цифры.empty() && std::all_of(цифры.begin(), цифры.end(), [](char с) { return с >= '0' && с <= '9'; })) {
        std::uint64_t номер = 0;
        for (char с : цифры) {
            номер = номер * 10 + static_cast<std::uint64_t>(с - '0');
            if (номер > 4294967295ULL) return std::nullopt;
        }
        return static_cast<std::uint32_t>(номер);
    }
    for (const auto& [имя, вектор] : ПРЕРЫВАНИЯ) {
        if (имя == суффикс) return вектор;
    }
    return std::nullopt;
}

namespace {

const std::string* цель_из(const std::vector<std::string>& аргументы) {
    auto где = std::find(аргументы.begin(), аргументы.end(), "--целевая-платформа");
    if (где == аргументы.end() || std::next(где) == аргументы.end()) return nullptr;
    return &*std::next(где);
}

}  // namespace

std::optional<std::string> avr_цель(const std::vector<std::string>& аргументы) {
    const std::string* т = цель_из(аргументы);
    if (!т) return std::nullopt;
    const std::string& цель = *т;
    if (цель == "avr" || цель.starts_with("avr-")) return "atmega328p";
    if (цель.starts_with("avr:")) return цель.substr(4);
    return std::nullopt;
}

bool без_операционной_системы(const std::vector<std::string>& аргументы) {
    return std::any_of(аргументы.begin(), аргументы.end(),
                       [](const std::string& а) { return а == "--автономно" || а == "--без-ос"; });
}

bool цель_без_операционной_системы(const std::vector<std::string>& аргументы) {
    if (без_операционной_системы(аргументы) || avr_цель(аргументы)) return true;
    const std::string* цель = цель_из(аргументы);
    return цель && (цель->find("-none") != std::string::npos || цель->ends_with("-elf"));
}

bool цель_wasm(const std::vector<std::string>& аргументы) {
    const std::string* цель = цель_из(аргументы);
    return цель && цель->starts_with("wasm32");
}

Итог<std::string> объектный_код(const Модуль& модуль, const std::optional<std::string>& целевая_платформа,
                                const std::vector<std::string>& аргументы_процесса) {
    LLVMModuleRef м = модуль.модуль();
    const auto avr = avr_цель(аргументы_процесса);
    const bool без_ос = без_операционной_системы(аргументы_процесса);
    // 1. WebAssembly's C library takes 32-bit sizes.
    if (целевая_платформа && целевая_платформа->starts_with("wasm32")) {
        for (std::string_view имя : ИМЕНА_WASM) {
            const std::string с(имя);
            if (LLVMValueRef ф = LLVMGetNamedFunction(м, с.c_str())) {
                const std::string новое = "lirna_wasm_" + с;
                LLVMSetValueName2(ф, новое.data(), новое.size());
            }
        }
    }
    // 2–3.
    настроить_параметры_llvm(целевая_платформа && целевая_платформа->starts_with("wasm32"));
    if (!инициализировать_платформы(целевая_платформа)) {
        return std::unexpected(ошибка(
            "не удалось инициализировать целевую платформу LLVM: в этой сборке LLVM нет платформы этой машины"));
    }
    // 4–5.
    const Платформа п = выбрать_платформу(целевая_платформа, avr, без_ос);
    if (avr) {
        if (auto и = назначить_векторы(м); !и) return std::unexpected(и.error());
    }
    // 6.
    LLVMTargetRef платформа = nullptr;
    char* сообщение = nullptr;
    if (LLVMGetTargetFromTriple(п.тройка.c_str(), &платформа, &сообщение)) {
        return std::unexpected(
            ошибка("не удалось определить целевую платформу '" + п.тройка + "': " + взять_сообщение(сообщение)));
    }
    взять_сообщение(сообщение);
    // 7. Level 0 but on AVR, whose code does not fit without optimisation. PIC by default, since the
    // host's linker makes position-independent executables; a bare x86-64 machine loads nothing.
    const LLVMCodeGenOptLevel уровень = avr ? LLVMCodeGenLevelDefault : LLVMCodeGenLevelNone;
    LLVMRelocMode перемещение = LLVMRelocDefault;
    if (!целевая_платформа && !без_ос) перемещение = LLVMRelocPIC;
    if (без_ос && п.тройка.starts_with("x86_64")) перемещение = LLVMRelocStatic;
    const LLVMCodeModel модель = п.тройка.starts_with("riscv64") ? LLVMCodeModelMedium : LLVMCodeModelDefault;
    Машина машина(LLVMCreateTargetMachine(платформа, п.тройка.c_str(), п.процессор.c_str(), п.возможности.c_str(), уровень,
                                          перемещение, модель));
    if (!машина) return std::unexpected(ошибка("не удалось создать TargetMachine для платформы '" + п.тройка + "'"));
    дополнить_платформой(м, машина.get(), п.тройка);
    // 9. (8, the debug information, was finished when the module left generation.)
    if (avr && std::find(аргументы_процесса.begin(), аргументы_процесса.end(), "--без-оптимизаций") == аргументы_процесса.end()) {
        LLVMPassBuilderOptionsRef настройки = LLVMCreatePassBuilderOptions();
        LLVMErrorRef сбой = LLVMRunPasses(м, "default<O2>", машина.get(), настройки);
        LLVMDisposePassBuilderOptions(настройки);
        if (сбой) return std::unexpected(ошибка("ошибка оптимизации: " + взять_сообщение(LLVMGetErrorMessage(сбой))));
    }
    // 10. Into memory: nothing half-written can reach the disk, whatever stops the backend.
    std::string отказ;
    LLVMContextSetDiagnosticHandler(модуль.контекст(), запомнить_первую_ошибку, &отказ);
    сообщение = nullptr;
    LLVMMemoryBufferRef буфер = nullptr;
    const bool сбой = LLVMTargetMachineEmitToMemoryBuffer(машина.get(), м, LLVMObjectFile, &сообщение, &буфер);
    LLVMContextSetDiagnosticHandler(модуль.контекст(), nullptr, nullptr);
    if (сбой || !отказ.empty()) {
        if (буфер) LLVMDisposeMemoryBuffer(буфер);
        return std::unexpected(ошибка("ошибка записи объектного файла: " + (отказ.empty() ? взять_сообщение(сообщение) : отказ)));
    }
    взять_сообщение(сообщение);
    std::string код(LLVMGetBufferStart(буфер), LLVMGetBufferSize(буфер));
    LLVMDisposeMemoryBuffer(буфер);
    return код;
}

Итог<void> записать_объектный_файл(const Модуль& модуль, const std::string& путь,
                                   const std::optional<std::string>& целевая_платформа,
                                   const std::vector<std::string>& аргументы_процесса) {
    auto код = объектный_код(модуль, целевая_платформа, аргументы_процесса);
    if (!код) return std::unexpected(код.error());
    if (auto записано = файлы::записать_атомарно(путь, *код); !записано) {
        return std::unexpected(ошибка("ошибка записи объектного файла: " + записано.error()));
    }
    return {};
}

namespace {

// LLVM's own fatal errors (a failed selection in the backend) end the compiler as an internal
// error of code generation, not with a signal. Only async-signal-safe calls: LLVM may be anywhere.
void сообщить_о_сбое_llvm(const char* причина) {
    constexpr std::string_view начало = "Ошибка кодогенерации: внутренняя ошибка: ";
    (void)!::write(STDERR_FILENO, начало.data(), начало.size());
    (void)!::write(STDERR_FILENO, причина, std::strlen(причина));
    (void)!::write(STDERR_FILENO, "\n", 1);
    ::_exit(1);
}

}  // namespace

void перехватывать_сбои_llvm() { LLVMInstallFatalErrorHandler(сообщить_о_сбое_llvm); }

}  // namespace лирна::codegen
