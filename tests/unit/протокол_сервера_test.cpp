// The language server's wire: framing cut anywhere, messages, params, addresses, UTF-16 columns.
#include <gtest/gtest.h>

#include "сервер/протокол.h"

namespace {

using namespace лирна::сервер;
using nlohmann::json;

// Feeds the stream to one parser in pieces of `кусок` bytes and collects the bodies it completes.
// Cuts may fall inside a header name, between \r and \n or in the middle of a Cyrillic letter. The
// stream ends on a frame boundary, so the parser must hold nothing at the end.
std::vector<std::string> тела_по_кускам(const std::string& поток, std::size_t кусок) {
    РазборКадров р;
    std::vector<std::string> тела;
    // The last piece may be shorter, as substr stops at the end of the stream.
    for (std::size_t i = 0; i < поток.size(); i += кусок) EXPECT_TRUE(р.добавить(std::string_view(поток).substr(i, кусок), тела));
    EXPECT_TRUE(р.пусто());
    return тела;
}

TEST(ПротоколСервера, КадрыВЛюбыхКусках) {
    // Lengths on the wire count bytes. The first body has 14 characters but 20 bytes, because each
    // of the six Cyrillic letters takes two, so a count of characters would cut it short and upset
    // the frame after it.
    const std::string первое = R"({"a":"привет"})", второе = "{}";
    // The middle frame is written by hand to show what the parser tolerates: any letter case in
    // the header name, spaces around the colon and the value, and a second header.
    const std::string поток = кадр(первое) + "content-LENGTH :  2 \r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n" +
                              второе + кадр(первое);
    // Pieces of 1 byte split every separator, while 1000 is longer than the whole stream, so one
    // call must then deliver all three bodies.
    for (std::size_t кусок : {1u, 2u, 3u, 5u, 7u, 1000u}) {
        EXPECT_EQ(тела_по_кускам(поток, кусок), (std::vector<std::string>{первое, второе, первое})) << кусок;
    }
}

// The limit for a body is 67108864 bytes, and one more is refused. The 23-digit length does not
// fit in 64 bits and still has to be reported as too large, with its digits as sent. Repeating the
// length is an error even when both values agree. The last case has no line end at all, so the
// header limit must apply while the line is still incomplete.
TEST(ПротоколСервера, ОшибкиКадров) {
    const struct {
        std::string поток, ошибка;
    } случаи[] = {
        {"Content-Length: 1000000000000\r\n\r\n", "Content-Length too large: 1000000000000"},
        {"Content-Length: 67108865\r\n\r\n", "Content-Length too large: 67108865"},
        {"Content-Length: 99999999999999999999999\r\n\r\n", "Content-Length too large: 99999999999999999999999"},
        {"Content-Length: -1\r\n\r\n", "invalid Content-Length: -1"},
        {"Content-Length: \r\n\r\n", "invalid Content-Length: "},
        {"Content-Type: x\r\n\r\n", "missing Content-Length header"},
        {"Content-Length: 2\r\nContent-Length: 2\r\n\r\n{}", "duplicate Content-Length header"},
        {"Content-Length 2\r\n\r\n{}", "malformed header line: Content-Length 2"},
        {"X: " + std::string(наибольший_заголовок, 'x'), "message header too long"},
    };
    for (const auto& с : случаи) {
        // A new parser per case keeps bytes of one bad stream out of the next.
        РазборКадров р;
        std::vector<std::string> тела;
        const auto итог = р.добавить(с.поток, тела);
        // Only the first 40 bytes are printed, as the last stream is as long as the header limit.
        ASSERT_FALSE(итог) << с.поток.substr(0, 40);
        EXPECT_EQ(итог.error(), с.ошибка);
    }
    // The largest body allowed is taken; an unfinished one is not a clean end.
    РазборКадров р;
    std::vector<std::string> тела;
    // Six bytes of the body have arrived out of 67108864: the header is accepted, no body is
    // delivered yet, and the parser reports that it is in the middle of a message.
    EXPECT_TRUE(р.добавить("Content-Length: 67108864\r\n\r\nабв", тела));
    EXPECT_FALSE(р.пусто());
    EXPECT_TRUE(тела.empty());
}

TEST(ПротоколСервера, Сообщения) {
    // Folds both outcomes into one value to compare: the kind of a parsed message, or the integer
    // code of a refused one.
    const auto вид = [](const std::string& тело) -> std::variant<Сообщение::Вид, int> {
        auto в = разобрать_сообщение(тело);
        if (auto* н = std::get_if<Неразобранное>(&в)) return н->код;
        return std::get<Сообщение>(в).вид;
    };
    EXPECT_EQ(вид(R"({"jsonrpc":"2.0","id":1,"method":"m"})"), (std::variant<Сообщение::Вид, int>(Сообщение::Вид::Запрос)));
    // The "jsonrpc" member may be absent, the id may be a string and params may be an array.
    EXPECT_EQ(вид(R"({"id":"к","method":"m","params":[1]})"), (std::variant<Сообщение::Вид, int>(Сообщение::Вид::Запрос)));
    EXPECT_EQ(вид(R"({"method":"m"})"), (std::variant<Сообщение::Вид, int>(Сообщение::Вид::Уведомление)));
    EXPECT_EQ(вид(R"({"id":1,"result":null})"), (std::variant<Сообщение::Вид, int>(Сообщение::Вид::Ответ)));
    // A null id is accepted in a response, although a request with one is refused below.
    EXPECT_EQ(вид(R"({"id":null,"error":{"code":1}})"), (std::variant<Сообщение::Вид, int>(Сообщение::Вид::Ответ)));
    // A structure as the id would be copied and written out recursively: refused.
    EXPECT_EQ(вид("{\"id\":" + std::string(100000, '[') + std::string(100000, ']') + ",\"result\":null}"),
              (std::variant<Сообщение::Вид, int>(неверный_запрос)));
    // Text that is not valid JSON, a stray non-UTF-8 byte included, gets the parse error code.
    // Valid JSON of the wrong shape gets the invalid request code in the next loop.
    for (const char* тело : {R"({"jsonrpc":)", "\xff", "[1,"}) EXPECT_EQ(вид(тело), (std::variant<Сообщение::Вид, int>(ошибка_разбора)));
    // The last of these has an id but neither a method nor a result or error, so it is no kind of
    // message.
    for (const char* тело : {"5", R"({"method":5})", R"({"id":1.5,"method":"m"})", R"({"id":null,"method":"m"})", R"({"id":1})"}) {
        EXPECT_EQ(вид(тело), (std::variant<Сообщение::Вид, int>(неверный_запрос))) << тело;
    }
    const auto з = std::get<Сообщение>(разобрать_сообщение(R"({"id":"7","method":"textDocument/hover","params":{"x":[[[]]]}})"));
    // The string id keeps its quotes, and params are left out of the description.
    EXPECT_EQ(описание(з), R"(request "7" "textDocument/hover")");
    // Invalid UTF-8 never makes the writer throw.
    EXPECT_EQ(в_текст(Исходящее("a\xff")), "\"a\xEF\xBF\xBD\"");
}

TEST(ПротоколСервера, Параметры) {
    // Turns a success into "ok address line:character" and a failure into its message, so both
    // compare as strings.
    const auto место = [](const char* текст) {
        auto м = прочитать_место(json::parse(текст));
        return м ? std::string("ok ") + м->адрес + " " + std::to_string(м->позиция.строка) + ":" + std::to_string(м->позиция.символ) : м.error();
    };
    EXPECT_EQ(место(R"({"textDocument":{"uri":"file:///а"},"position":{"line":2,"character":4},"context":{}})"), "ok file:///а 2:4");
    EXPECT_EQ(место(R"({"textDocument":5,"position":{"line":0,"character":0}})"), "textDocument: expected an object");
    EXPECT_EQ(место(R"([])"), "params: expected an object");
    EXPECT_EQ(место(R"({"textDocument":{"uri":"not a url"},"position":{"line":0,"character":0}})"), "textDocument.uri: expected a URL");
    EXPECT_EQ(место(R"({"textDocument":{"uri":"a:b"}})"), "missing field `position`");
    EXPECT_EQ(место(R"({"textDocument":{"uri":"a:b"},"position":{"line":-1,"character":0}})"),
              "position.line: expected an unsigned 32-bit integer");
    // 4294967296 is 2^32, the first value that does not fit in 32 bits.
    EXPECT_EQ(место(R"({"textDocument":{"uri":"a:b"},"position":{"line":0,"character":4294967296}})"),
              "position.character: expected an unsigned 32-bit integer");

    auto изменение = json::parse(R"({"textDocument":{"uri":"a:b","version":3},
        "contentChanges":[{"range":{"start":{"line":0,"character":0},"end":{"line":0,"character":1}},"text":"первое"},{"text":"второе"}]})");
    // Of several changes the text of the last one counts, and the range of the first plays no part
    // in the result.
    EXPECT_EQ(прочитать_изменение(изменение)->текст, "второе");
    auto пусто = json::parse(R"({"textDocument":{"uri":"a:b","version":3},"contentChanges":[]})");
    // An empty list of changes is valid and means there is no new text, unlike an entry without
    // its text, which is an error.
    EXPECT_EQ(прочитать_изменение(пусто)->текст, std::nullopt);
    auto без_текста = json::parse(R"({"textDocument":{"uri":"a:b","version":3},"contentChanges":[{}]})");
    EXPECT_EQ(прочитать_изменение(без_текста).error(), "missing field `contentChanges[].text`");
    auto открытие = json::parse(R"({"textDocument":{"uri":"a:b","languageId":"lirna","text":"т"}})");
    EXPECT_EQ(прочитать_открытие(открытие).error(), "missing field `textDocument.version`");
    EXPECT_EQ(прочитать_закрытие(json::parse(R"({"textDocument":{"uri":"a:b"}})")), "a:b");

    // Null is a valid value for processId and rootUri, and unknown members such as "x" are
    // ignored. Leaving rootUri out altogether is an error, as the next check shows.
    EXPECT_TRUE(проверить_инициализацию(json::parse(R"({"processId":null,"rootUri":null,"capabilities":{},"trace":"off","x":1})")));
    EXPECT_EQ(проверить_инициализацию(json::parse(R"({"processId":1,"capabilities":{}})")).error(), "missing field `rootUri`");
    EXPECT_EQ(проверить_инициализацию(json::parse(R"({"processId":"1","rootUri":null,"capabilities":{}})")).error(),
              "processId: expected an integer or null");
    EXPECT_EQ(проверить_инициализацию(json::parse(R"({"processId":1,"rootUri":null,"capabilities":{},"trace":"all"})")).error(),
              R"(trace: expected "off", "messages" or "verbose")");
}

TEST(ПротоколСервера, Адреса) {
    // A scheme starts with an ASCII letter, goes on with letters, digits, "+", "-" or "." and ends
    // at the colon. Nothing has to follow the colon.
    for (const char* а : {"file:///а", "untitled:Untitled-1", "a+b-c.d:x", "X:"}) EXPECT_TRUE(адрес_допустим(а)) << а;
    for (const char* а : {"", "not a url", "1file:x", ":x", "/путь/к.код", "fi le:x", "файл:x"}) EXPECT_FALSE(адрес_допустим(а)) << а;
    // Pairs of spellings that must give the same key, so that a client's encoding does not split
    // one document in two. Encoded letters are decoded (%D0%BF is п, %41 is A, %7E is ~), the
    // scheme goes to lower case, and an escape that stays has its hex digits in upper case.
    const struct {
        const char *а, *б;
    } одинаковые[] = {
        {"file:///%D0%BF/%D0%B0.код", "file:///п/а.код"},
        {"file:///%d0%bf", "file:///п"},
        {"FILE:///x", "file:///x"},
        {"file:///%7Euser/%41", "file:///~user/A"},
        {"file:///%F0%9F%98%80", "file:///😀"},
        {"file:///a%2fb", "file:///a%2Fb"},
    };
    for (const auto& п : одинаковые) EXPECT_EQ(ключ_адреса(п.а), ключ_адреса(п.б)) << п.а;
    // Reserved characters and octets that are not whole UTF-8 stay encoded.
    EXPECT_NE(ключ_адреса("file:///a%2Fb"), ключ_адреса("file:///a/b"));
    EXPECT_NE(ключ_адреса("file:///a%20b"), ключ_адреса("file:///a b"));
    // %D0 opens a two-byte character whose second byte is missing, so it is left as it was.
    EXPECT_EQ(ключ_адреса("file:///%D0"), "file:///%D0");
    EXPECT_EQ(ключ_адреса("file:///%D0%"), "file:///%D0%");
    EXPECT_EQ(ключ_адреса("file:///%C0%80"), "file:///%C0%80");  // an overlong form is no character
    // Letter case is folded in the scheme but matters in the path.
    EXPECT_NE(ключ_адреса("file:///FILE"), ключ_адреса("file:///file"));
}

TEST(ПротоколСервера, СтолбцыUtf16) {
    // The emoji is one character but two UTF-16 units, so character 2 of the first line starts at
    // unit 1 + 2 = 3.
    const std::string текст = "а😀б\nx😀😀y\r\n\n";
    const struct {
        std::uint32_t строка, символ, единиц;
    } пары[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 3}, {0, 3, 4}, {0, 5, 6}, {1, 3, 5}, {1, 4, 6}, {2, 0, 0}, {2, 3, 3}, {9, 2, 2}};
    // Each pair is checked in both directions, so the two conversions must undo each other at
    // character boundaries.
    for (const auto& п : пары) {
        EXPECT_EQ(в_utf16(текст, п.строка, п.символ), п.единиц) << п.строка << ":" << п.символ;
        EXPECT_EQ(из_utf16(текст, п.строка, п.единиц), п.символ) << п.строка << ":" << п.единиц;
    }
    EXPECT_EQ(из_utf16(текст, 0, 2), 1u);  // the low half of the emoji is the emoji
    // Units 3 and 4 are the second emoji of that line, which is character 2.
    EXPECT_EQ(из_utf16(текст, 1, 4), 2u);
    // The two extra units of the emojis do not matter here only because the sum stops at the
    // maximum; wrapping around would give a small column.
    EXPECT_EQ(в_utf16(текст, 0, UINT32_MAX), UINT32_MAX);
    EXPECT_EQ(из_utf16(текст, 0, UINT32_MAX), UINT32_MAX - 1);  // three characters in four units, then one a unit
}

}  // namespace
