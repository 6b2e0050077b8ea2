/*
 * Inflates gzip data through a fixed buffer into a string, checking size and completeness after
 * each round.
 */
#include "общее/сжатие.h"

#include <zlib.h>

namespace лирна::сжатие {

std::expected<std::string, ОшибкаРаспаковки> распаковать_gzip(std::string_view данные, std::size_t предел) {
    z_stream поток{};
    // 16 + MAX_WBITS: a gzip header and trailer, not a bare zlib stream.
    if (inflateInit2(&поток, 16 + MAX_WBITS) != Z_OK) return std::unexpected(ОшибкаРаспаковки{false, "zlib не запустился"});
    std::string итог;
    поток.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(данные.data()));
    поток.avail_in = static_cast<uInt>(данные.size());
    int код = Z_OK;
    char буфер[65536];
    while (код != Z_STREAM_END) {
        поток.next_out = reinterpret_cast<Bytef*>(буфер);
        поток.avail_out = sizeof буфер;
        код = inflate(&поток, Z_NO_FLUSH);
        if (код != Z_OK && код != Z_STREAM_END) {
            // Z_BUF_ERROR means inflate could make no progress, which happens when the input ran
            // out just as the previous round filled the buffer.
            const std::string текст = поток.msg ? поток.msg : (код == Z_BUF_ERROR ? "поток обрезан" : "поток повреждён");
            inflateEnd(&поток);
            return std::unexpected(ОшибкаРаспаковки{false, текст});
        }
        итог.append(буфер, sizeof буфер - поток.avail_out);
        // Tested once per round, so at most one buffer, 65536 bytes, is held beyond the limit
        // before everything is dropped.
        if (итог.size() > предел) {
            inflateEnd(&поток);
            return std::unexpected(ОшибкаРаспаковки{true, ""});
        }
        // Input used up with output room to spare means the stream stops short. A full buffer
        // proves nothing, since zlib may still hold output, so the loop goes round again.
        if (код != Z_STREAM_END && поток.avail_in == 0 && поток.avail_out != 0) {
            inflateEnd(&поток);
            return std::unexpected(ОшибкаРаспаковки{false, "поток обрезан"});
        }
    }
    inflateEnd(&поток);
    return итог;
}

}  // namespace лирна::сжатие
