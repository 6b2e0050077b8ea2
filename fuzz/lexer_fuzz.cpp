// Any byte string must lex to tokens or to one error, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "lexer/lexer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* данные, std::size_t размер) {
    std::string_view текст(reinterpret_cast<const char*>(данные), размер);
    auto лексер = лирна::lexer::Лексер::новый(текст);
    auto итог = лексер.токенизировать();
    if (итог) {
        // The list ends with exactly one end-of-file token, and spans stay inside the text.
        const auto& т = *итог;
        if (т.empty() || т.back().токен.вид != лирна::token::Вид::КонецФайла) __builtin_trap();
        for (std::size_t i = 0; i + 1 < т.size(); ++i) {
            if (т[i].токен.вид == лирна::token::Вид::КонецФайла) __builtin_trap();
            if (т[i].индекс_начала >= т[i].индекс_конца) __builtin_trap();
            if (т[i].индекс_конца > т.back().индекс_начала) __builtin_trap();
        }
    }
    return 0;
}
