// DWARF for a build with debug information: a compile unit, a subprogram per function, a line on
// every statement, and the numeric variables with Russian type names.
#include <llvm-c/DebugInfo.h>

#include <filesystem>

#include "codegen/генератор.h"
#include "общее/шаблон.h"

namespace лирна::codegen {

// Fills отладка with the builder, file and compile unit that the later calls hang their metadata
// on. Until it has run отладка.строитель is null, and the public steps below return at once, so a
// build without debug information can call them freely.
void Кодогенератор::начать_отладку(const std::string& путь) {
    LLVMTypeRef i32 = LLVMInt32TypeInContext(контекст);
    // LLVM drops the debug metadata of a module that lacks this flag or carries another version.
    // 18 is the length of the key.
    LLVMAddModuleFlag(модуль, LLVMModuleFlagBehaviorWarning, "Debug Info Version", 18,
                      LLVMValueAsMetadata(LLVMConstInt(i32, LLVMDebugMetadataVersion(), false)));
    const std::filesystem::path п(путь);
    // "src/a" is split into the name "a" and the folder "src"; a bare "a" gets the folder "."; a
    // path that ends in a separator has no file name and is used whole.
    std::string имя = п.has_filename() ? п.filename().string() : путь;
    std::string папка = п.has_parent_path() && !п.parent_path().empty() ? п.parent_path().string() : ".";
    отладка.строитель = LLVMCreateDIBuilder(модуль);
    отладка.файл = LLVMDIBuilderCreateFile(отладка.строитель, имя.data(), имя.size(), папка.data(), папка.size());
    отладка.единица = LLVMDIBuilderCreateCompileUnit(отладка.строитель, LLVMDWARFSourceLanguageC, отладка.файл, "Lirna", 5,
                                                     false, "", 0, 0, "", 0, LLVMDWARFEmissionFull, 0, false, false, "", 0,
                                                     "", 0);
}

// Finalizing completes the metadata the builder still holds open, so it comes after the last
// function and before the module is verified or emitted. The null left behind makes a second call
// do nothing.
void Кодогенератор::закончить_отладку() {
    if (!отладка.строитель) return;
    LLVMDIBuilderFinalize(отладка.строитель);
    LLVMDisposeDIBuilder(отладка.строитель);
    отладка.строитель = nullptr;
}

// The length is in bytes, not letters: "целое" takes 10 in UTF-8. There is no null check here, so
// callers test the builder first.
LLVMMetadataRef Кодогенератор::отладочный_тип(const char* имя, std::uint64_t биты, unsigned кодировка) {
    return LLVMDIBuilderCreateBasicType(отладка.строитель, имя, std::char_traits<char>::length(имя), биты, кодировка,
                                        LLVMDIFlagPublic);
}

// Call it for each function before its statements: it sets the subprogram that отметить_строку and
// описать_переменную_для_отладки use as their scope.
void Кодогенератор::открыть_отладочную_область_функции(const std::string& имя, std::uint32_t строка, unsigned параметров,
                                                       LLVMValueRef функция) {
    if (!отладка.строитель) return;
    текущая_строка = строка;
    // Coarse on purpose: every parameter and result is described as a 64-bit integer.
    LLVMMetadataRef целое = отладочный_тип("целое", 64, 0x05);
    // Element 0 is the result and the parameters follow, so two parameters make three entries.
    std::vector<LLVMMetadataRef> типы(параметров + 1, целое);
    LLVMMetadataRef тип = LLVMDIBuilderCreateSubroutineType(отладка.строитель, отладка.файл, типы.data(),
                                                           static_cast<unsigned>(типы.size()), LLVMDIFlagZero);
    отладка.подпрограмма = LLVMDIBuilderCreateFunction(отладка.строитель, отладка.единица, имя.data(), имя.size(), "", 0,
                                                       отладка.файл, строка, тип, false, true, строка, LLVMDIFlagZero,
                                                       false);
    LLVMSetSubprogram(функция, отладка.подпрограмма);
    // gdb's step into a call finds the end of the prologue only past a frame set-up it recognises
    // (push and mov of the frame pointer), as in clang's -O0 output; without one it stops on the
    // first instruction, before the parameters are in their slots.
    constexpr std::string_view ключ = "frame-pointer", значение = "all";
    LLVMAddAttributeAtIndex(функция, LLVMAttributeFunctionIndex,
                            LLVMCreateStringAttribute(контекст, ключ.data(), ключ.size(), значение.data(), значение.size()));
    // Code emitted before the first statement needs a location too: LLVM's verifier rejects a call
    // without one to an inlinable function when the caller has a subprogram. Column 0 means that
    // no column is known.
    LLVMSetCurrentDebugLocation2(построитель.сырой(),
                                 LLVMDIBuilderCreateDebugLocation(контекст, строка, 0, отладка.подпрограмма, nullptr));
}

void Кодогенератор::отметить_строку(std::uint64_t строка) {
    if (!отладка.строитель) return;
    // The line is kept even when no subprogram is open yet, because variable descriptions take
    // their line from here.
    текущая_строка = static_cast<std::uint32_t>(строка);
    if (!отладка.подпрограмма) return;
    LLVMSetCurrentDebugLocation2(построитель.сырой(),
                                 LLVMDIBuilderCreateDebugLocation(контекст, текущая_строка, 0, отладка.подпрограмма, nullptr));
}

// Ties a name to the stack slot that holds its value. Parameters are numbered from 1, and 0 marks
// an ordinary local. The declaration takes the current line, so отметить_строку has to come first.
void Кодогенератор::описать_переменную_для_отладки(const std::string& имя, LLVMValueRef слот, LLVMTypeRef тип,
                                                   unsigned номер_параметра) {
    // The record is appended to the current block, so without one there is nowhere to put it.
    if (!отладка.строитель || !отладка.подпрограмма || !построитель.текущий_блок()) return;
    // An LLVM integer type has no sign, so signedness is looked up by the variable's name.
    const bool беззнаковая = беззнаковые_переменные.contains(имя);
    LLVMMetadataRef описание = nullptr;
    std::uint64_t биты = 0;
    switch (LLVMGetTypeKind(тип)) {
        case LLVMIntegerTypeKind:
            switch (LLVMGetIntTypeWidth(тип)) {
                // A one-bit value still takes a whole byte in memory, so it is described as 8 bits
                // wide.
                case 1: описание = отладочный_тип("верно", 8, 0x02), биты = 8; break;
                case 8: описание = отладочный_тип(беззнаковая ? "беззнак8" : "целое8", 8, беззнаковая ? 0x08 : 0x06), биты = 8; break;
                case 16: описание = отладочный_тип(беззнаковая ? "беззнак16" : "целое16", 16, беззнаковая ? 0x07 : 0x05), биты = 16; break;
                case 32: описание = отладочный_тип(беззнаковая ? "беззнак32" : "целое32", 32, беззнаковая ? 0x07 : 0x05), биты = 32; break;
                case 64: описание = отладочный_тип(беззнаковая ? "беззнак64" : "целое", 64, беззнаковая ? 0x07 : 0x05), биты = 64; break;
                default: return;
            }
            break;
        case LLVMFloatTypeKind: описание = отладочный_тип("дробное32", 32, 0x04), биты = 32; break;
        case LLVMDoubleTypeKind: описание = отладочный_тип("дробное", 64, 0x04), биты = 64; break;
        // Pointers, structures and other kinds get no description, and the debugger does not list
        // such variables.
        default: return;
    }
    LLVMMetadataRef переменная =
        номер_параметра ? LLVMDIBuilderCreateParameterVariable(отладка.строитель, отладка.подпрограмма, имя.data(), имя.size(),
                                                                номер_параметра, отладка.файл, текущая_строка, описание, true,
                                                                LLVMDIFlagZero)
                        : LLVMDIBuilderCreateAutoVariable(отладка.строитель, отладка.подпрограмма, имя.data(), имя.size(),
                                                          отладка.файл, текущая_строка, описание, true, LLVMDIFlagZero,
                                                          static_cast<std::uint32_t>(биты));
    LLVMMetadataRef место = LLVMDIBuilderCreateDebugLocation(контекст, текущая_строка, 0, отладка.подпрограмма, nullptr);
    // The empty expression means that the variable lies at the slot's address itself, with no
    // offset or further dereference.
    LLVMDIBuilderInsertDeclareRecordAtEnd(отладка.строитель, слот, переменная,
                                          LLVMDIBuilderCreateExpression(отладка.строитель, nullptr, 0), место,
                                          построитель.текущий_блок());
}

}  // namespace лирна::codegen
