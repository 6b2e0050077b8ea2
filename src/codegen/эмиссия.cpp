// The module leaves the compiler here: as IR text, through LLVM's verifier, as a host object file.
#include <llvm-c/Analysis.h>
#include <llvm-c/Core.h>
#include <llvm-c/Support.h>
#include <llvm-c/Target.h>
#include <llvm-c/TargetMachine.h>

#include <filesystem>
#include <memory>
#include <mutex>

#include "codegen/codegen.h"
#include "codegen/генератор.h"

namespace лирна::codegen {

namespace {

// LLVM hands its texts out in its own allocation; the trailing line feed is the driver's to add.
std::string взять_сообщение(char* сообщение) {
    std::string текст = сообщение ? сообщение : "";
    if (сообщение) LLVMDisposeMessage(сообщение);
    while (!текст.empty() && (текст.back() == '\n' || текст.back() == ' ')) текст.pop_back();
    return текст;
}

// LLVM's options are process-wide and its parser must not see one option twice.
void настроить_параметры_llvm() {
    static std::once_flag однажды;
    std::call_once(однажды, [] {
        const char* аргументы[] = {"лирна", "-global-isel=false"};
        LLVMParseCommandLineOptions(2, аргументы, nullptr);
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

Итог<void> записать_объектный_файл(const Модуль& модуль, const std::string& путь) {
    настроить_параметры_llvm();
    if (!платформа_машины_готова()) {
        return std::unexpected(ошибка(
            "не удалось инициализировать целевую платформу LLVM: в этой сборке LLVM нет платформы этой машины"));
    }
    const std::string тройка = взять_сообщение(LLVMGetDefaultTargetTriple());
    const std::string процессор = взять_сообщение(LLVMGetHostCPUName());
    const std::string возможности = взять_сообщение(LLVMGetHostCPUFeatures());

    LLVMTargetRef платформа = nullptr;
    char* сообщение = nullptr;
    if (LLVMGetTargetFromTriple(тройка.c_str(), &платформа, &сообщение)) {
        return std::unexpected(
            ошибка("не удалось определить целевую платформу '" + тройка + "': " + взять_сообщение(сообщение)));
    }
    взять_сообщение(сообщение);
    // Level 0 and no IR pipeline: the object is the module as built. PIC, since the host's linker
    // makes position-independent executables by default.
    Машина машина(LLVMCreateTargetMachine(платформа, тройка.c_str(), процессор.c_str(), возможности.c_str(),
                                          LLVMCodeGenLevelNone, LLVMRelocPIC, LLVMCodeModelDefault));
    if (!машина) return std::unexpected(ошибка("не удалось создать TargetMachine для платформы '" + тройка + "'"));

    дополнить_платформой(модуль.модуль(), машина.get(), тройка);
    std::string файл = путь;  // the C interface takes a mutable name
    сообщение = nullptr;
    // LLVM reports what its assembler refuses (a machine instruction it does not know) through the
    // context; without a handler it prints in English and ends the compiler.
    std::string отказ;
    LLVMContextSetDiagnosticHandler(
        модуль.контекст(),
        [](LLVMDiagnosticInfoRef сведения, void* данные) {
            if (LLVMGetDiagInfoSeverity(сведения) != LLVMDSError) return;
            auto* куда = static_cast<std::string*>(данные);
            if (!куда->empty()) return;
            char* текст = LLVMGetDiagInfoDescription(сведения);
            *куда = текст ? текст : "";
            LLVMDisposeMessage(текст);
            while (!куда->empty() && (куда->back() == '\n' || куда->back() == ' ')) куда->pop_back();
        },
        &отказ);
    const bool сбой = LLVMTargetMachineEmitToFile(машина.get(), модуль.модуль(), файл.data(), LLVMObjectFile, &сообщение);
    LLVMContextSetDiagnosticHandler(модуль.контекст(), nullptr, nullptr);
    if (сбой || !отказ.empty()) {
        std::error_code код;
        std::filesystem::remove(путь, код);
        return std::unexpected(ошибка("ошибка записи объектного файла: " + (отказ.empty() ? взять_сообщение(сообщение) : отказ)));
    }
    взять_сообщение(сообщение);
    return {};
}

}  // namespace лирна::codegen
