// gzip streams unpacked in memory, with a bound on what they may grow to.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace лирна::сжатие {

struct ОшибкаРаспаковки {
    bool больше_предела = false;  // else the stream is damaged or cut
    std::string текст;            // zlib's words for a damaged stream
};

// Unpacks one gzip stream; more than `предел` bytes of output stop it.
std::expected<std::string, ОшибкаРаспаковки> распаковать_gzip(std::string_view данные, std::size_t предел);

}  // namespace лирна::сжатие
