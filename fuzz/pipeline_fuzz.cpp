// The whole compiler on any byte string, without files: lexer, parser, the tree passes, the
// semantic check and, for a program that passes them, code generation, LLVM's verifier and the
// host object code in memory. Every phase may refuse; none may crash, hang, leak or abort LLVM.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "codegen/codegen.h"
#include "main/загрузка.h"
#include "main/конвейер.h"
#include "main/фазы.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* данные, std::size_t размер) {
    namespace д = лирна::драйвер;
    auto узлы = д::разобрать_текст(std::string_view(reinterpret_cast<const char*>(данные), размер));
    if (!узлы) return 0;
    // Imports would be read from disk: such a program stops after parsing.
    for (const auto& узел : *узлы) {
        if (узел.как<лирна::ast::верх::Подключение>()) return 0;
    }
    д::Программа программа;
    программа.модули_узлов.assign(узлы->size(), std::nullopt);
    программа.узлы = std::move(*узлы);
    д::выделить_начальный_код_модулей(программа, false);
    auto результаты = д::проверить_программу(программа, {});
    if (!результаты) return 0;
    const д::ПараметрыКоманднойСтроки параметры{.файл = "вход.код"};
    auto модуль = д::сгенерировать(std::move(*результаты), программа, параметры, д::Окружение{});
    if (!модуль) return 0;
    if (!лирна::codegen::проверить_модуль(*модуль)) __builtin_trap();  // generated code must always verify
    (void)лирна::codegen::объектный_код(*модуль);
    return 0;
}
