// The language server's wire: framing, JSON-RPC messages, the standard params it reads, document
// addresses and UTF-16 positions. Pure: bytes and JSON in, values or an English error out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace лирна::сервер {

inline constexpr std::size_t наибольший_заголовок = 64 * 1024;
inline constexpr std::uint64_t наибольшее_тело = 64ull * 1024 * 1024;

// Splits the byte stream into message bodies; bytes may arrive cut anywhere.
class РазборКадров {
public:
    // Appends bytes and moves out every body completed by them, or the stream's error.
    std::expected<void, std::string> добавить(std::string_view байты, std::vector<std::string>& тела);
    // Nothing half-read: the input may end here.
    bool пусто() const { return буфер.size() == начало; }

private:
    std::string буфер;
    std::size_t начало = 0;                 // the first byte not yet consumed
    std::size_t просмотрено = 0;            // header bytes already searched for the blank line
    std::optional<std::size_t> длина_тела;  // known once the headers are read
};

// The frame written for one body.
std::string кадр(std::string_view тело);

// One message as the server sees it.
struct Сообщение {
    enum class Вид { Запрос, Уведомление, Ответ };
    Вид вид = Вид::Уведомление;
    nlohmann::json id;          // integer or string; requests and responses
    std::string метод;          // requests and notifications
    nlohmann::json параметры;   // null when absent
};
// A body that is no message: answered with this error and the id null.
struct Неразобранное {
    int код = 0;
    std::string текст;
};
using Входящее = std::variant<Сообщение, Неразобранное>;

Входящее разобрать_сообщение(const std::string& тело);
// A short readable form for error texts; never the params, which may be huge.
std::string описание(const Сообщение& сообщение);

// What the server writes keeps its members in the order they were added.
using Исходящее = nlohmann::ordered_json;
// Serialised with invalid UTF-8 replaced, so no value can make it throw.
std::string в_текст(const Исходящее& значение);

Исходящее ответ(const nlohmann::json& id, Исходящее результат);
Исходящее ответ_с_ошибкой(const nlohmann::json& id, int код, std::string_view текст);
Исходящее уведомление(std::string_view метод, Исходящее параметры);

inline constexpr int ошибка_разбора = -32700, неверный_запрос = -32600, неверные_параметры = -32602,
                     не_инициализирован = -32002;

// The standard params the server reads; a value that does not fit gives the reason.
struct Позиция {
    std::uint32_t строка = 0, символ = 0;
    bool operator==(const Позиция&) const = default;
};
struct МестоВДокументе {
    std::string адрес;
    Позиция позиция;
};
struct Открытие {
    std::string адрес, текст;
};
struct Изменение {
    std::string адрес;
    std::optional<std::string> текст;  // the last change's; none when there was no change
};
std::expected<void, std::string> проверить_инициализацию(const nlohmann::json& параметры);
std::expected<Открытие, std::string> прочитать_открытие(nlohmann::json& параметры);
std::expected<Изменение, std::string> прочитать_изменение(nlohmann::json& параметры);
std::expected<std::string, std::string> прочитать_закрытие(const nlohmann::json& параметры);
// Hover, definition and completion: a document and a position.
std::expected<МестоВДокументе, std::string> прочитать_место(const nlohmann::json& параметры);

// An address starts with a scheme and ":"; two addresses name one document when they are equal
// after percent-decoding what encodes UTF-8 or unreserved characters, with the scheme lower-cased.
bool адрес_допустим(std::string_view адрес);
std::string ключ_адреса(std::string_view адрес);

// Columns on a 0-based line between code points (the front end's) and UTF-16 units (the
// protocol's). A unit inside a surrogate pair is that character; past the line's end each
// counts one.
std::uint32_t в_utf16(std::string_view текст, std::uint32_t строка, std::uint32_t символ);
std::uint32_t из_utf16(std::string_view текст, std::uint32_t строка, std::uint32_t единица);

}  // namespace лирна::сервер
