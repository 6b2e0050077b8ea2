// Any byte string must lex and parse to a tree or to one error, never crash or hang; edit mode
// changes only what is recorded.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lexer/lexer.h"
#include "parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* данные, std::size_t размер) {
    std::string_view текст(reinterpret_cast<const char*>(данные), размер);
    auto токены = лирна::lexer::Лексер::новый(текст).токенизировать();
    if (!токены) return 0;
    auto без = лирна::parser::Парсер::новый(*токены);
    auto с = лирна::parser::Парсер::новый(std::move(*токены));
    с.записывать_правки = true;
    auto а = без.разобрать_программу();
    auto б = с.разобрать_программу();
    if (а.has_value() != б.has_value()) __builtin_trap();
    if (а && *а != *б) __builtin_trap();
    if (!а && а.error() != б.error()) __builtin_trap();
    if (!без.правки.empty()) __builtin_trap();
    for (const auto& правка : с.правки) (void)лирна::parser::отладка(правка);
    if (а) (void)лирна::ast::отладка(*а);
    return 0;
}
