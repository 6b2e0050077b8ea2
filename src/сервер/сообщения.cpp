/*
 * Turns JSON-RPC bodies into checked values and builds the JSON the server writes back. A body is
 * first sorted into request, notification or response by its `method` and `id`; its params pass
 * through unchecked and are left to the reader for that kind of message. The readers apply small
 * tests to named members, and the first member that fails gives the error text with its path. Each
 * member is tested before it is read, as a typed read of the wrong type would throw.
 */
#include "сервер/протокол.h"

namespace лирна::сервер {

using nlohmann::json;

namespace {

// A fraction such as 1.5 is no id, and null is refused here; a response's null id is let through
// by its own test.
bool годный_id(const json& id) { return id.is_string() || id.is_number_integer(); }

std::unexpected<std::string> не_то(std::string_view где, std::string_view ожидалось) {
    return std::unexpected(std::string(где) + ": expected " + std::string(ожидалось));
}

// A member that must be present, of the type the test accepts.
template <class Проверка>
std::expected<const json*, std::string> член(const json& объект, std::string_view путь, const char* имя, Проверка годен,
                                              std::string_view ожидалось) {
    // An empty path stands for the params themselves, giving `position`; with the path `position`
    // the member `line` is named `position.line`.
    const std::string где = std::string(путь) + (путь.empty() ? "" : ".") + имя;
    const auto it = объект.find(имя);
    if (it == объект.end()) return std::unexpected("missing field `" + где + "`");
    if (!годен(*it)) return не_то(где, ожидалось);
    // The pointer leads into `объект`, so it holds only while that value lives and is not changed.
    return &*it;
}

// A member that may be absent; when present it must pass the test.
template <class Проверка>
std::expected<void, std::string> необязательный(const json& объект, std::string_view путь, const char* имя, Проверка годен,
                                                 std::string_view ожидалось) {
    const auto it = объект.find(имя);
    if (it != объект.end() && !годен(*it)) return не_то(std::string(путь) + (путь.empty() ? "" : ".") + имя, ожидалось);
    return {};
}

bool объект(const json& j) { return j.is_object(); }
bool строка(const json& j) { return j.is_string(); }
bool целое(const json& j) {
    // The parser keeps non-negative integers as unsigned, so these are compared first:
    // 18446744073709551615 read as a signed number would turn into -1 and pass the range below.
    if (j.is_number_unsigned()) return j.get<std::uint64_t>() <= INT32_MAX;
    return j.is_number_integer() && j.get<std::int64_t>() >= INT32_MIN && j.get<std::int64_t>() <= INT32_MAX;
}
bool беззнаковое(const json& j) { return j.is_number_unsigned() && j.get<std::uint64_t>() <= UINT32_MAX; }
bool адрес(const json& j) { return j.is_string() && адрес_допустим(j.get_ref<const std::string&>()); }

std::expected<void, std::string> корень(const json& параметры) {
    if (!параметры.is_object()) return std::unexpected(std::string("params: expected an object"));
    return {};
}

std::expected<Позиция, std::string> позиция(const json& j, std::string_view путь) {
    if (!j.is_object()) return не_то(путь, "an object");
    auto строка_ = член(j, путь, "line", беззнаковое, "an unsigned 32-bit integer");
    if (!строка_) return std::unexpected(строка_.error());
    auto символ = член(j, путь, "character", беззнаковое, "an unsigned 32-bit integer");
    if (!символ) return std::unexpected(символ.error());
    return Позиция{(*строка_)->get<std::uint32_t>(), (*символ)->get<std::uint32_t>()};
}

bool диапазон(const json& j) {
    // `contains` must come before `[]`: on a const value nlohmann's `[]` requires the key to
    // exist. Only yes or no is wanted, so the path is empty and the inner reasons are dropped.
    return j.is_object() && j.contains("start") && j.contains("end") && позиция(j["start"], "").has_value() &&
           позиция(j["end"], "").has_value();
}

// "textDocument": an identifier with an address; `ещё` checks its other members.
std::expected<std::string, std::string> документ(const json& параметры, bool (*ещё)(const json&, std::string&)) {
    if (auto к = корень(параметры); !к) return std::unexpected(к.error());
    auto д = член(параметры, "", "textDocument", объект, "an object");
    if (!д) return std::unexpected(д.error());
    auto а = член(**д, "textDocument", "uri", адрес, "a URL");
    if (!а) return std::unexpected(а.error());
    std::string ошибка;
    // A null `ещё` means the address is all that matters. When it returns false it must have
    // filled `ошибка`, which is handed on as the reason.
    if (ещё && !ещё(**д, ошибка)) return std::unexpected(ошибка);
    return (*а)->get<std::string>();
}

// Turns a result into a flag, so checks can be chained with `&&`: the chain stops at the first
// failure and `ошибка` keeps that one's text.
template <class Т>
bool запомнить(const std::expected<Т, std::string>& итог, std::string& ошибка) {
    if (!итог) ошибка = итог.error();
    return итог.has_value();
}

}  // namespace

Входящее разобрать_сообщение(const std::string& тело) {
    // With exceptions off, bad JSON comes back as a discarded value instead of a throw.
    json j = json::parse(тело, nullptr, false);
    if (j.is_discarded()) return Неразобранное{ошибка_разбора, "Parse error"};
    const Неразобранное неверное{неверный_запрос, "Invalid request"};
    if (!j.is_object()) return неверное;
    Сообщение с;
    const auto метод = j.find("method");
    const auto id = j.find("id");
    // `method` decides first: with an `id` it is a request, without one a notification, and a null
    // `id` makes the body invalid rather than a notification. A body that has no `method` can only
    // be a response.
    if (метод != j.end()) {
        if (!метод->is_string()) return неверное;
        с.метод = метод->get<std::string>();
        if (id != j.end()) {
            if (!годный_id(*id)) return неверное;
            с.вид = Сообщение::Вид::Запрос;
            с.id = std::move(*id);
        }
        if (auto п = j.find("params"); п != j.end()) с.параметры = std::move(*п);
        return с;
    }
    // A response's id may be null (the answer to a body we could not read), never a structure.
    if (id != j.end() && (годный_id(*id) || id->is_null()) && (j.contains("result") || j.contains("error"))) {
        с.вид = Сообщение::Вид::Ответ;
        с.id = std::move(*id);
        return с;
    }
    return неверное;
}

std::string описание(const Сообщение& с) {
    switch (с.вид) {
        // Id and name go through the serialiser, so a string id is quoted and a line break is
        // escaped: `request 7 "textDocument/hover"` stays on one line.
        case Сообщение::Вид::Запрос: return "request " + в_текст(Исходящее(с.id)) + " " + в_текст(Исходящее(с.метод));
        case Сообщение::Вид::Уведомление: return "notification " + в_текст(Исходящее(с.метод));
        case Сообщение::Вид::Ответ: return "response " + в_текст(Исходящее(с.id));
    }
    return {};
}

// An indent of -1 puts everything on one line, and `false` leaves non-ASCII text as UTF-8 instead
// of escapes.
std::string в_текст(const Исходящее& значение) { return значение.dump(-1, ' ', false, Исходящее::error_handler_t::replace); }

Исходящее ответ(const json& id, Исходящее результат) {
    return {{"jsonrpc", "2.0"}, {"id", Исходящее(id)}, {"result", std::move(результат)}};
}

Исходящее ответ_с_ошибкой(const json& id, int код, std::string_view текст) {
    // nlohmann reads a braced list as an object when each element is a pair starting with a
    // string, so `error` becomes an object too. A null `id` is written out as null.
    return {{"jsonrpc", "2.0"}, {"id", Исходящее(id)}, {"error", {{"code", код}, {"message", текст}}}};
}

Исходящее уведомление(std::string_view метод, Исходящее параметры) {
    return {{"jsonrpc", "2.0"}, {"method", метод}, {"params", std::move(параметры)}};
}

std::expected<void, std::string> проверить_инициализацию(const json& п) {
    if (auto к = корень(п); !к) return к;
    const auto целое_или_null = [](const json& j) { return j.is_null() || целое(j); };
    const auto адрес_или_null = [](const json& j) { return j.is_null() || адрес(j); };
    const auto строка_или_null = [](const json& j) { return j.is_null() || j.is_string(); };
    // These three must be present even where null is accepted: a missing `rootUri` is an error, a
    // null one is not.
    if (auto м = член(п, "", "processId", целое_или_null, "an integer or null"); !м) return std::unexpected(м.error());
    if (auto м = член(п, "", "rootUri", адрес_или_null, "a URL or null"); !м) return std::unexpected(м.error());
    if (auto м = член(п, "", "capabilities", объект, "an object"); !м) return std::unexpected(м.error());
    if (auto м = необязательный(п, "", "rootPath", строка_или_null, "a string or null"); !м) return м;
    if (auto м = необязательный(п, "", "locale", строка, "a string"); !м) return м;
    if (auto м = необязательный(п, "", "trace", [](const json& j) { return j == "off" || j == "messages" || j == "verbose"; },
                                "\"off\", \"messages\" or \"verbose\"");
        !м) {
        return м;
    }
    if (auto м = необязательный(п, "", "clientInfo", [](const json& j) { return j.is_object() && j.contains("name") && j["name"].is_string(); },
                                "an object with a string `name`");
        !м) {
        return м;
    }
    return необязательный(
        п, "", "workspaceFolders",
        [](const json& j) {
            if (j.is_null()) return true;
            if (!j.is_array()) return false;
            // One bad folder refuses the whole list; an empty list passes.
            for (const auto& папка : j) {
                if (!папка.is_object() || !папка.contains("uri") || !адрес(папка["uri"]) || !папка.contains("name") || !папка["name"].is_string()) {
                    return false;
                }
            }
            return true;
        },
        "an array of workspace folders or null");
}

std::expected<Открытие, std::string> прочитать_открытие(json& п) {
    auto адрес_ = документ(п, [](const json& д, std::string& ошибка) {
        return запомнить(член(д, "textDocument", "languageId", строка, "a string"), ошибка) &&
               запомнить(член(д, "textDocument", "version", целое, "an integer"), ошибка) &&
               запомнить(член(д, "textDocument", "text", строка, "a string"), ошибка);
    });
    if (!адрес_) return std::unexpected(адрес_.error());
    // The checks above make sure this chain finds a string; without them `[]` would insert a
    // missing member and `get_ref` would throw. The text is moved out, not copied, so `п` no
    // longer holds it afterwards.
    return Открытие{std::move(*адрес_), std::move(п["textDocument"]["text"].get_ref<std::string&>())};
}

std::expected<Изменение, std::string> прочитать_изменение(json& п) {
    auto адрес_ = документ(п, [](const json& д, std::string& ошибка) {
        return запомнить(член(д, "textDocument", "version", целое, "an integer"), ошибка);
    });
    if (!адрес_) return std::unexpected(адрес_.error());
    auto изменения = член(п, "", "contentChanges", [](const json& j) { return j.is_array(); }, "an array");
    if (!изменения) return std::unexpected(изменения.error());
    for (const auto& и : **изменения) {
        const std::string путь = "contentChanges[]";
        if (!и.is_object()) return не_то(путь, "an object");
        if (auto т = член(и, путь, "text", строка, "a string"); !т) return std::unexpected(т.error());
        if (auto р = необязательный(и, путь, "range", диапазон, "a range"); !р) return std::unexpected(р.error());
        if (auto д = необязательный(и, путь, "rangeLength", беззнаковое, "an unsigned 32-bit integer"); !д) return std::unexpected(д.error());
    }
    Изменение итог{std::move(*адрес_), std::nullopt};
    auto& список = п["contentChanges"];
    // The last text is taken whole, with no range applied: changes «а», «б» give «б». An empty
    // array leaves `текст` without a value, which differs from a change to empty text.
    if (!список.empty()) итог.текст = std::move(список.back()["text"].get_ref<std::string&>());
    return итог;
}

std::expected<std::string, std::string> прочитать_закрытие(const json& п) { return документ(п, nullptr); }

std::expected<МестоВДокументе, std::string> прочитать_место(const json& п) {
    auto адрес_ = документ(п, nullptr);
    if (!адрес_) return std::unexpected(адрес_.error());
    // This test passes anything, as `позиция` makes the type check itself; `член` is here only to
    // report an absent member.
    auto м = член(п, "", "position", [](const json&) { return true; }, "");
    if (!м) return std::unexpected(м.error());
    auto поз = позиция(**м, "position");
    if (!поз) return std::unexpected(поз.error());
    return МестоВДокументе{std::move(*адрес_), *поз};
}

}  // namespace лирна::сервер
