/*
 * Cuts a byte stream into message bodies by their Content-Length headers and writes the same
 * framing back. Each call appends to one buffer and loops between two states: with no length known
 * it looks for the blank line and reads the headers, with a length known it waits for that many
 * bytes. Whatever is incomplete stays buffered for the next call, so one object must serve one
 * stream, fed in order.
 */
#include <algorithm>
#include <cctype>

#include "сервер/протокол.h"

namespace лирна::сервер {

namespace {

// Only `а` is lower-cased, so `б` must already be in lower case.
bool равны_без_регистра(std::string_view а, std::string_view б) {
    return а.size() == б.size() &&
           std::equal(а.begin(), а.end(), б.begin(), [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == y; });
}

std::string_view без_пробелов(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The body length from a header block without its blank line; other headers are ignored.
std::expected<std::size_t, std::string> длина_из_заголовков(std::string_view блок) {
    std::optional<std::uint64_t> длина;
    while (!блок.empty()) {
        const auto конец = блок.find("\r\n");
        const auto строка = блок.substr(0, конец);
        блок = конец == std::string_view::npos ? std::string_view() : блок.substr(конец + 2);
        const auto двоеточие = строка.find(':');
        if (двоеточие == std::string_view::npos) return std::unexpected("malformed header line: " + std::string(строка));
        if (!равны_без_регистра(без_пробелов(строка.substr(0, двоеточие)), "content-length")) continue;
        const auto значение = без_пробелов(строка.substr(двоеточие + 1));
        if (длина) return std::unexpected(std::string("duplicate Content-Length header"));
        if (значение.empty() || !std::all_of(значение.begin(), значение.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            return std::unexpected("invalid Content-Length: " + std::string(значение));
        }
        std::uint64_t n = 0;
        for (char c : значение) {
            n = n * 10 + static_cast<std::uint64_t>(c - '0');
            // Checked after each digit: `n` is at most 64 MiB before the next multiplication, so
            // it cannot overflow 64 bits however long the digit string is.
            if (n > наибольшее_тело) return std::unexpected("Content-Length too large: " + std::string(значение));
        }
        длина = n;
    }
    if (!длина) return std::unexpected(std::string("missing Content-Length header"));
    return static_cast<std::size_t>(*длина);
}

}  // namespace

// On an error the bodies completed earlier in the same call are already in `тела`, and `начало`
// still stands at the refused header.
std::expected<void, std::string> РазборКадров::добавить(std::string_view байты, std::vector<std::string>& тела) {
    буфер.append(байты);
    for (;;) {
        const std::size_t есть = буфер.size() - начало;
        if (!длина_тела) {
            // Search only the new bytes, three back for a blank line cut across reads.
            const std::size_t с = начало + (просмотрено > 3 ? просмотрено - 3 : 0);
            const auto конец = буфер.find("\r\n\r\n", с);
            const std::size_t заголовок = конец == std::string::npos ? есть : конец + 4 - начало;
            if (заголовок > наибольший_заголовок) return std::unexpected(std::string("message header too long"));
            if (конец == std::string::npos) {
                // Counted from `начало`, so it stays right when the compaction below moves the
                // buffer.
                просмотрено = есть;
                break;
            }
            auto длина = длина_из_заголовков(std::string_view(буфер).substr(начало, конец - начало));
            if (!длина) return std::unexpected(длина.error());
            длина_тела = *длина;
            начало = конец + 4;
            просмотрено = 0;
            continue;
        }
        // A length of 0 passes at once and yields an empty body.
        if (есть < *длина_тела) break;
        тела.emplace_back(буфер, начало, *длина_тела);
        начало += *длина_тела;
        длина_тела.reset();
    }
    // Keep the buffer from growing with everything ever read.
    if (начало == буфер.size()) {
        буфер.clear();
        начало = 0;
    } else if (начало > буфер.size() / 2) {
        // Erasing only past the halfway mark moves fewer bytes than it drops: with 60 of 100
        // consumed, 40 move.
        буфер.erase(0, начало);
        начало = 0;
    }
    return {};
}

std::string кадр(std::string_view тело) {
    // The length counts bytes, not characters: «да» in UTF-8 is 4.
    std::string к = "Content-Length: " + std::to_string(тело.size()) + "\r\n\r\n";
    к.append(тело);
    return к;
}

}  // namespace лирна::сервер
