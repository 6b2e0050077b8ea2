// The tar reader of registry archives: regular files only, names from GNU long-name and pax
// records, every size compared with what is left, never added to a position.
#include "реестр_клиент/реестр.h"

#include <algorithm>

#include "общее/юникод.h"

namespace лирна::реестр {

namespace {

constexpr std::size_t БЛОК = 512;

// A text field: up to its first NUL within its length, decoded with replacement.
std::string текст_поля(std::string_view поле) {
    поле = поле.substr(0, поле.find('\0'));
    return юникод::закодировать(юникод::декодировать(поле));
}

std::expected<std::uint64_t, std::string> размер_записи(std::string_view поле) {
    const std::string отказ = "повреждён заголовок архива (размер)";
    // Base-256 sizes (the high bit of the first byte) are a GNU extension we do not take.
    if (!поле.empty() && (static_cast<unsigned char>(поле.front()) & 0x80)) return std::unexpected(отказ);
    std::string_view текст = поле.substr(0, поле.find('\0'));
    while (!текст.empty() && (текст.front() == ' ' || текст.front() == '\t')) текст.remove_prefix(1);
    while (!текст.empty() && (текст.back() == ' ' || текст.back() == '\t')) текст.remove_suffix(1);
    if (текст.empty()) return 0;
    if (текст.starts_with('+')) текст.remove_prefix(1);
    if (текст.empty()) return std::unexpected(отказ);
    std::uint64_t значение = 0;
    for (char с : текст) {
        if (с < '0' || с > '7' || значение > (UINT64_MAX >> 3)) return std::unexpected(отказ);
        значение = значение * 8 + static_cast<std::uint64_t>(с - '0');
    }
    return значение;
}

// The "path=" of a pax header, when its records give one.
std::optional<std::string> путь_pax(std::string_view записи) {
    std::optional<std::string> путь;
    std::size_t начало = 0;
    while (начало < записи.size()) {
        const auto пробел = записи.find(' ', начало);
        if (пробел == std::string_view::npos) break;
        std::uint64_t длина = 0;
        bool число = пробел > начало;
        for (std::size_t i = начало; i < пробел && число; ++i) {
            const char с = записи[i];
            if (с < '0' || с > '9' || длина > (UINT64_MAX - 9) / 10) {
                число = false;
            } else {
                длина = длина * 10 + static_cast<std::uint64_t>(с - '0');
            }
        }
        const std::uint64_t шапка = пробел - начало + 1;
        if (!число || длина == 0 || длина > записи.size() - начало || длина < шапка) break;
        std::string текст = юникод::закодировать(юникод::декодировать(записи.substr(пробел + 1, длина - шапка)));
        if (текст.starts_with("path=")) {
            текст.erase(0, 5);
            while (!текст.empty() && текст.back() == '\n') текст.pop_back();
            путь = std::move(текст);
        }
        начало += длина;
    }
    return путь;
}

}  // namespace

std::expected<std::vector<ФайлАрхива>, std::string> прочитать_архив(std::string_view данные) {
    std::vector<ФайлАрхива> итог;
    std::optional<std::string> длинное, pax;
    std::size_t место = 0;
    while (данные.size() - место >= БЛОК) {
        const std::string_view заголовок = данные.substr(место, БЛОК);
        if (std::all_of(заголовок.begin(), заголовок.end(), [](char с) { return с == '\0'; })) break;
        auto размер = размер_записи(заголовок.substr(124, 12));
        if (!размер) return std::unexpected(размер.error());
        const std::size_t начало = место + БЛОК;
        const std::size_t осталось = данные.size() - начало;
        if (*размер > осталось) return std::unexpected(std::string("архив обрезан"));
        const std::string_view содержимое = данные.substr(начало, static_cast<std::size_t>(*размер));
        const char вид = заголовок[156];
        if (вид == '0' || вид == '\0') {
            std::string имя = текст_поля(заголовок.substr(0, 100));
            const std::string приставка = текст_поля(заголовок.substr(345, 155));
            if (текст_поля(заголовок.substr(257, 5)) == "ustar" && !приставка.empty()) имя = приставка + "/" + имя;
            if (pax) имя = *pax;
            if (длинное) имя = *длинное;
            итог.push_back({std::move(имя), std::string(содержимое)});
            длинное.reset();
            pax.reset();
        } else if (вид == 'L') {
            длинное = текст_поля(содержимое);
        } else if (вид == 'x') {
            if (auto путь = путь_pax(содержимое)) pax = std::move(*путь);
        } else if (вид != 'g') {
            // Links, folders, devices: nothing of theirs is made, and the names they waited for go.
            длинное.reset();
            pax.reset();
        }
        const std::size_t с_дополнением = static_cast<std::size_t>(*размер) + (БЛОК - static_cast<std::size_t>(*размер) % БЛОК) % БЛОК;
        if (с_дополнением >= осталось) break;
        место = начало + с_дополнением;
    }
    return итог;
}

}  // namespace лирна::реестр
