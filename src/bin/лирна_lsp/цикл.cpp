/*
 * Answers an editor's language-server messages one at a time, in the order they arrive. After the
 * handshake the loop keeps a store of whole document texts: notifications fill, replace and erase
 * them and send diagnostics, while requests only read them. Failures travel up as an `Итог` whose
 * error ends the server. In the loop, a request with unfit params or a body that is no message
 * gets an error answer instead and the loop goes on.
 */
#include "цикл.h"

#include <unordered_map>

#include "сервер/диагностики.h"
#include "сервер/ответы.h"

namespace лирна::lsp {

using сервер::Исходящее;
using сервер::Сообщение;
using nlohmann::json;

namespace {

using Итог = std::expected<void, std::string>;

struct Документ {
    std::string текст;
};
// Keyed by the decoded address, so two spellings of one address are one document.
using Хранилище = std::unordered_map<std::string, Документ>;

// Sync kind 1 is the protocol's full sync: a change carries the whole text, which is what the
// didChange branch of `уведомление` stores.
Исходящее возможности() {
    return {{"capabilities",
             {{"textDocumentSync", 1}, {"hoverProvider", true}, {"completionProvider", Исходящее::object()}, {"definitionProvider", true}}}};
}

Исходящее позиция(std::uint32_t строка, std::uint32_t символ) { return {{"line", строка}, {"character", символ}}; }

Итог отправить_диагностики(Соединение& с, const std::string& адрес, Исходящее диагностики) {
    return с.отправить(сервер::уведомление("textDocument/publishDiagnostics", {{"uri", адрес}, {"diagnostics", std::move(диагностики)}}));
}

Итог проверить_и_отправить_диагностики(Соединение& с, const std::string& адрес, const std::string& текст, const глаголы::Трасса& трасса) {
    Исходящее список = Исходящее::array();
    for (const auto& д : сервер::получить_диагностики(текст, трасса)) {
        // Columns are converted against the same text the diagnostics came from; severity 1 is the
        // protocol's error level.
        список.push_back({{"range",
                           {{"start", позиция(д.строка_начала, сервер::в_utf16(текст, д.строка_начала, д.символ_начала))},
                            {"end", позиция(д.строка_конца, сервер::в_utf16(текст, д.строка_конца, д.символ_конца))}}},
                          {"severity", 1},
                          {"source", "Лирна"},
                          {"message", д.сообщение}});
    }
    // Sent even when empty: the new list replaces the old one at the client, so fixed errors
    // disappear.
    return отправить_диагностики(с, адрес, std::move(список));
}

Итог ответить_пусто(Соединение& с, const json& id) { return с.отправить(сервер::ответ(id, nullptr)); }

// An unknown address gives the static empty string, so the reference stays valid and a request for
// a document that is not open runs on empty text. A reference into the store holds until that
// entry is erased, which a request cannot do through the const store.
const std::string& текст_документа(const Хранилище& х, const std::string& адрес) {
    static const std::string пусто;
    const auto it = х.find(сервер::ключ_адреса(адрес));
    return it == х.end() ? пусто : it->second.текст;
}

// Routes one request; params that do not fit are answered with an error and the loop goes on.
Итог обработать_запрос(Соединение& с, const Хранилище& х, const Сообщение& запрос) {
    const bool hover = запрос.метод == "textDocument/hover", определение = запрос.метод == "textDocument/definition";
    if (!hover && !определение && запрос.метод != "textDocument/completion") return ответить_пусто(с, запрос.id);
    auto место = сервер::прочитать_место(запрос.параметры);
    if (!место) return с.отправить(сервер::ответ_с_ошибкой(запрос.id, сервер::неверные_параметры, "invalid params: " + место.error()));
    const std::string& текст = текст_документа(х, место->адрес);
    // The client counts columns in UTF-16 units: they are converted on the way in here and back
    // with `в_utf16` for a definition.
    const std::uint32_t строка = место->позиция.строка, символ = сервер::из_utf16(текст, строка, место->позиция.символ);
    if (hover) {
        auto markdown = сервер::собрать_hover(текст, строка, символ);
        if (!markdown) return ответить_пусто(с, запрос.id);
        return с.отправить(сервер::ответ(запрос.id, {{"contents", {{"kind", "markdown"}, {"value", std::move(*markdown)}}}}));
    }
    if (определение) {
        const auto м = сервер::найти_определение(текст, строка, символ);
        if (!м) return ответить_пусто(с, запрос.id);
        const auto п = позиция(м->строка, сервер::в_utf16(текст, м->строка, м->символ));
        // Start and end are the same point, an empty range, and the address is the request's own:
        // the search saw only this document's text.
        return с.отправить(сервер::ответ(запрос.id, {{"uri", место->адрес}, {"range", {{"start", п}, {"end", п}}}}));
    }
    Исходящее пункты = Исходящее::array();
    for (auto& п : сервер::собрать_автодополнение(текст)) {
        Исходящее пункт = {{"label", std::move(п.метка)}, {"kind", п.вид}, {"detail", std::move(п.пояснение)}};
        // The key is left out, not set to null, when there is no documentation.
        if (п.документация) пункт["documentation"] = std::move(*п.документация);
        пункты.push_back(std::move(пункт));
    }
    return с.отправить(сервер::ответ(запрос.id, std::move(пункты)));
}

// The input ended early: the reader's error, when it met one, is the real cause.
std::string отключено(Соединение& с, std::string_view чего) {
    const auto причина = с.ошибка_чтения();
    // With a reader error the result reads, for example, "channel disconnected waiting for
    // initialize request: unexpected end of input inside a message"; after a plain end of input
    // the last part is missing.
    return "channel disconnected waiting for " + std::string(чего) + (причина ? ": " + *причина : std::string());
}

Итог ответить_неразобранному(Соединение& с, const сервер::Неразобранное& н) {
    return с.отправить(сервер::ответ_с_ошибкой(nullptr, н.код, н.текст));
}

// The next message; a body that is no message is answered on the way. Fails when the input
// ends (`чего` names what was awaited) or an answer cannot be passed on.
std::expected<Сообщение, std::string> следующее(Соединение& с, std::string_view чего) {
    for (сервер::Входящее входящее;;) {
        if (с.принять(входящее) != Соединение::Итог::Есть) return std::unexpected(отключено(с, чего));
        if (auto* сообщение = std::get_if<Сообщение>(&входящее)) return std::move(*сообщение);
        if (auto и = ответить_неразобранному(с, std::get<сервер::Неразобранное>(входящее)); !и) return std::unexpected(и.error());
    }
}

// Waits for "initialize", answers it, then takes the "initialized" notification.
Итог рукопожатие(Соединение& с) {
    for (;;) {
        auto сообщение = следующее(с, "initialize request");
        if (!сообщение) return std::unexpected(сообщение.error());
        const auto описание = [&] { return "expected initialize request, got " + сервер::описание(*сообщение); };
        if (сообщение->вид == Сообщение::Вид::Запрос && сообщение->метод == "initialize") {
            // Unfit params do not end the handshake: the client may send "initialize" again.
            if (auto п = сервер::проверить_инициализацию(сообщение->параметры); !п) {
                if (auto и = с.отправить(сервер::ответ_с_ошибкой(сообщение->id, сервер::неверные_параметры, "invalid params: " + п.error())); !и) return и;
                continue;
            }
            if (auto и = с.отправить(сервер::ответ(сообщение->id, возможности())); !и) return и;
            break;
        }
        if (сообщение->вид == Сообщение::Вид::Запрос) {
            if (auto и = с.отправить(сервер::ответ_с_ошибкой(сообщение->id, сервер::не_инициализирован, описание())); !и) return и;
            continue;
        }
        // A notification has no id to answer, so an early one is dropped. "exit" and a stray
        // response fall through and end the server with an error.
        if (сообщение->вид == Сообщение::Вид::Уведомление && сообщение->метод != "exit") continue;
        return std::unexpected(описание());
    }
    // Strict from here: the next parsed message must be "initialized", or the server ends.
    auto сообщение = следующее(с, "initialized notification");
    if (!сообщение) return std::unexpected(сообщение.error());
    if (сообщение->вид == Сообщение::Вид::Уведомление && сообщение->метод == "initialized") return {};
    return std::unexpected("expected initialized notification, got: " + сервер::описание(*сообщение));
}

// After "shutdown" was answered, the next message must be "exit", within 30 seconds.
Итог дождаться_выхода(Соединение& с) {
    сервер::Входящее входящее;
    // Takes from the channel directly, not through `следующее`, so the deadline applies and a body
    // that is no message ends the wait with an error instead of being answered.
    switch (с.принять(входящее, std::chrono::steady_clock::now() + std::chrono::seconds(30))) {
        case Соединение::Итог::Закрыт: return std::unexpected(отключено(с, "exit notification"));
        case Соединение::Итог::Время: return std::unexpected(std::string("timed out waiting for exit notification"));
        case Соединение::Итог::Есть: break;
    }
    const auto* с_ = std::get_if<Сообщение>(&входящее);
    if (с_ && с_->вид == Сообщение::Вид::Уведомление && с_->метод == "exit") return {};
    return std::unexpected("unexpected message during shutdown: " + (с_ ? сервер::описание(*с_) : std::string("a body that is no message")));
}

Итог уведомление(Соединение& с, Хранилище& х, Сообщение& у, const глаголы::Трасса& трасса) {
    // A notification cannot be answered, so unfit params become an error that `обслужить` returns.
    const auto ошибка = [&](const std::string& текст) { return std::unexpected("invalid params of " + у.метод + ": " + текст); };
    if (у.метод == "textDocument/didOpen") {
        auto о = сервер::прочитать_открытие(у.параметры);
        if (!о) return ошибка(о.error());
        // Creates the entry or reuses it, so opening a document twice keeps the later text.
        auto& д = х[сервер::ключ_адреса(о->адрес)];
        д.текст = std::move(о->текст);
        return проверить_и_отправить_диагностики(с, о->адрес, д.текст, трасса);
    }
    if (у.метод == "textDocument/didChange") {
        auto и = сервер::прочитать_изменение(у.параметры);
        if (!и) return ошибка(и.error());
        // Without a new text the stored one and its diagnostics stay as they are.
        if (!и->текст) return {};
        auto& д = х[сервер::ключ_адреса(и->адрес)];
        д.текст = std::move(*и->текст);
        return проверить_и_отправить_диагностики(с, и->адрес, д.текст, трасса);
    }
    if (у.метод == "textDocument/didClose") {
        auto адрес = сервер::прочитать_закрытие(у.параметры);
        if (!адрес) return ошибка(адрес.error());
        х.erase(сервер::ключ_адреса(*адрес));
        // The empty list clears what the client still shows; the entry is gone, so later requests
        // see empty text.
        return отправить_диагностики(с, *адрес, Исходящее::array());
    }
    // Other notifications are ignored. "exit" too: the reader stops after it, so the next
    // `принять` in the loop finds the channel closed.
    return {};
}

}  // namespace

std::expected<void, std::string> обслужить(Соединение& с, const глаголы::Трасса& трасса) {
    if (auto и = рукопожатие(с); !и) return и;
    Хранилище хранилище;
    for (сервер::Входящее входящее;;) {
        // Not an error here: a read failure is reported by `завершить`, which the caller runs
        // after success.
        if (с.принять(входящее) != Соединение::Итог::Есть) return {};
        if (const auto* н = std::get_if<сервер::Неразобранное>(&входящее)) {
            if (auto и = ответить_неразобранному(с, *н); !и) return и;
            continue;
        }
        auto& сообщение = std::get<Сообщение>(входящее);
        // Starts as success, so a response, which is dropped, lets the loop go on.
        Итог итог;
        switch (сообщение.вид) {
            case Сообщение::Вид::Запрос:
                if (сообщение.метод == "shutdown") {
                    if (auto и = ответить_пусто(с, сообщение.id); !и) return и;
                    return дождаться_выхода(с);
                }
                итог = обработать_запрос(с, хранилище, сообщение);
                break;
            case Сообщение::Вид::Уведомление: итог = уведомление(с, хранилище, сообщение, трасса); break;
            case Сообщение::Вид::Ответ: break;
        }
        if (!итог) return итог;
    }
}

}  // namespace лирна::lsp
