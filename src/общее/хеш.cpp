/*
 * Computes SHA-256 with OpenSSL as lowercase hex, over a string at once or over a file in blocks.
 */
#include "общее/хеш.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>

namespace лирна::хеш {

namespace {

// One digest from start to finish: итог finalises the context, so nothing may be added after it
// and each digest needs a fresh object.
struct Контекст {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> к{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    Контекст() { EVP_DigestInit_ex(к.get(), EVP_sha256(), nullptr); }
    void добавить(const char* данные, std::size_t размер) { EVP_DigestUpdate(к.get(), данные, размер); }
    std::string итог() {
        unsigned char сумма[EVP_MAX_MD_SIZE];
        unsigned int длина = 0;
        EVP_DigestFinal_ex(к.get(), сумма, &длина);
        static constexpr char ЦИФРЫ[] = "0123456789abcdef";
        std::string текст;
        for (unsigned int i = 0; i < длина; ++i) {
            // The high half of the byte goes first: 0xAF gives "af".
            текст += ЦИФРЫ[сумма[i] >> 4];
            текст += ЦИФРЫ[сумма[i] & 15];
        }
        return текст;
    }
};

}  // namespace

std::string sha256_hex(std::string_view данные) {
    Контекст к;
    к.добавить(данные.data(), данные.size());
    return к.итог();
}

std::expected<std::string, std::string> sha256_файла(const std::filesystem::path& путь) {
    std::ifstream файл(путь, std::ios::binary);
    if (!файл) return std::unexpected(std::string(std::strerror(errno)));
    Контекст к;
    // The final short read fails yet still delivers bytes, hence the gcount test below: 70000
    // bytes arrive as 65536 and 4464, and the next read brings none.
    char буфер[65536];
    while (файл.read(буфер, sizeof буфер) || файл.gcount() > 0) к.добавить(буфер, static_cast<std::size_t>(файл.gcount()));
    // The loop also stops on a read error, and bad() tells that from a plain end of file.
    if (файл.bad()) return std::unexpected(std::string("ошибка чтения"));
    return к.итог();
}

}  // namespace лирна::хеш
