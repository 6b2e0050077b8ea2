// Code generation: the checked program becomes one LLVM module, which is verified and emitted as an
// object file. The door of the room; the generator itself (генератор.h) is private to it.
//
//   auto модуль = codegen::сгенерировать_модуль(std::move(результаты), узлы, модули, параметры);
//   codegen::записать_ir(*модуль, "база.ll");        // a failure here only warns
//   codegen::проверить_модуль(*модуль);              // before any emission
//   codegen::записать_объектный_файл(*модуль, "база.o");
#pragma once

#include <llvm-c/Types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "semantic/semantic.h"

namespace лирна::codegen {

struct ОшибкаКодогенерации {
    std::string сообщение;
    bool operator==(const ОшибкаКодогенерации&) const = default;
};

// Copies the message: the caller keeps its text.
ОшибкаКодогенерации ошибка(std::string_view сообщение);

template <class T>
using Итог = std::expected<T, ОшибкаКодогенерации>;

// An LLVM context with the module it owns; the module dies first.
class Модуль {
public:
    Модуль();
    Модуль(Модуль&& другой) noexcept;
    Модуль& operator=(Модуль&& другой) noexcept;
    Модуль(const Модуль&) = delete;
    Модуль& operator=(const Модуль&) = delete;
    ~Модуль();

    LLVMContextRef контекст() const { return контекст_; }
    LLVMModuleRef модуль() const { return модуль_; }
    // Takes over a module made in this context.
    void принять(LLVMModuleRef модуль);

private:
    LLVMContextRef контекст_ = nullptr;
    LLVMModuleRef модуль_ = nullptr;
};

struct ПараметрыГенерации {
    bool библиотека = false;                        // no entry wrapper
    bool android_so = false;                        // the entry wrapper is "SDL_main"
    std::optional<std::string> путь_для_отладки{};  // the main source; debug information when given
    std::vector<std::string> аргументы_процесса{};  // the compiler's own: target options are read there
    // Local values and blocks go unnamed (LLVM drops their names): for a module that is only
    // verified and emitted while its text comes from another generation of the same program.
    bool без_локальных_имён = false;
};

// Which of the two phases failed: the driver prints them with different prefixes.
struct ОтказГенерации {
    bool при_инициализации = false;  // "Ошибка инициализации кодогенератора: " else "Ошибка кодогенерации: "
    std::string сообщение;
};

// The whole of code generation for one build: the generator's construction over the analysis
// results, then the program with its instances and entry wrapper.
std::expected<Модуль, ОтказГенерации> сгенерировать_модуль(semantic::РезультатыАнализа результаты,
                                                          const std::vector<ast::ВерхнийУзел>& узлы,
                                                          const std::vector<std::optional<std::string>>& модули,
                                                          const ПараметрыГенерации& параметры);

// ---- Output (эмиссия.cpp) ----

// The module's IR text. The error is the reason the file could not be written.
std::expected<void, std::string> записать_ir(const Модуль& модуль, const std::string& путь);
// LLVM's verifier: a failing module is an internal error of code generation, never emitted.
Итог<void> проверить_модуль(const Модуль& модуль);
// The object file for the target (the host when none is given), prepared as the target needs:
// C functions renamed for WebAssembly, interrupt vectors on AVR. `аргументы_процесса` are the
// compiler's own, where the options of a build without an operating system are read.
Итог<void> записать_объектный_файл(const Модуль& модуль, const std::string& путь,
                                   const std::optional<std::string>& целевая_платформа = std::nullopt,
                                   const std::vector<std::string>& аргументы_процесса = {});

// The object code itself, in memory; the file is then written in one piece.
Итог<std::string> объектный_код(const Модуль& модуль, const std::optional<std::string>& целевая_платформа = std::nullopt,
                                const std::vector<std::string>& аргументы_процесса = {});
// LLVM's registry of the host's target, filled once per process: a build that generates on two
// threads fills it before the second one starts.
void подготовить_платформу_хоста();
// Once per process: an LLVM fatal error prints "Ошибка кодогенерации: внутренняя ошибка: …" and
// ends the process with code 1.
void перехватывать_сбои_llvm();

// The AVR microcontroller of "--целевая-платформа avr", "avr-…" or "avr:ИМЯ", or none.
std::optional<std::string> avr_цель(const std::vector<std::string>& аргументы_процесса);
// "--автономно" or "--без-ос" among the compiler's arguments.
bool без_операционной_системы(const std::vector<std::string>& аргументы_процесса);
// Those flags, or a target with no operating system: AVR, or a triple whose system is "none" or
// a bare "elf" (thumbv7em-none-eabihf, riscv32-unknown-elf).
bool цель_без_операционной_системы(const std::vector<std::string>& аргументы_процесса);
// "--целевая-платформа wasm32…".
bool цель_wasm(const std::vector<std::string>& аргументы_процесса);
// The vector of "прерывание_{суффикс}": a number ("+" allowed before it) or a name of the table.
std::optional<std::uint32_t> вектор_прерывания(std::string_view суффикс);

}  // namespace лирна::codegen
