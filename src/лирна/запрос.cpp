// The HTTP request tool: one plain HTTP/1.1 request a connection, the answer read to its end and
// printed at once.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "лирна/лирна.h"
#include "общее/шаблон.h"
#include "общее/юникод.h"

namespace лирна::команда {

namespace {

// Shared by the messages for a missing address and for an address without a host, so both show the
// same example.
constexpr std::string_view ПРИМЕР_АДРЕСА = "http://localhost:8080/api";
constexpr std::string_view ОТКАЗ_HTTPS =
    "адреса https:// эта команда пока не умеет (нет шифрования). Для своего сервера на этом же компьютере берите "
    "http://localhost:ПОРТ/…, для чужого — браузер";
constexpr std::string_view ПАРАМЕТРЫ =
    "неизвестный параметр '{}'. Есть: --данные, --метод, --заголовок, --повторить, --с-заголовками";
// Bytes that stay as they are besides ASCII letters and digits. The '%' is among them so that an
// address already encoded is not encoded twice: "%20" stays "%20" and does not become "%2520".
constexpr std::string_view ОСТАВИТЬ_В_ПУТИ = "-._~:/?#[]@!$&'()*+,;=%";
// The limit for each address tried, not for the whole search: a host with two silent addresses can
// take 20 seconds.
constexpr auto СРОК_ПОДКЛЮЧЕНИЯ = std::chrono::seconds(10);
// Limits a single send or receive, not the whole exchange, so a slow answer that keeps arriving
// may take longer.
constexpr timeval СРОК_ОБМЕНА = {30, 0};

// Digits, optionally after one '+', that fit 64 bits.
std::optional<std::uint64_t> число(std::string_view текст, unsigned основание) {
    // Only a plus is dropped; "-5", spaces and an empty text give nothing.
    if (текст.starts_with('+')) текст.remove_prefix(1);
    if (текст.empty()) return std::nullopt;
    std::uint64_t значение = 0;
    for (const char c : текст) {
        unsigned цифра;
        if (c >= '0' && c <= '9') цифра = static_cast<unsigned>(c - '0');
        else if (основание == 16 && c >= 'a' && c <= 'f') цифра = static_cast<unsigned>(c - 'a' + 10);
        else if (основание == 16 && c >= 'A' && c <= 'F') цифра = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        // Tests before multiplying, so the value never wraps. In base 10 the largest 64-bit
        // number, ending in 1615, passes: the value before its last digit equals (max - 5) / 10.
        // With a last digit 6 the bound is one lower and the text is refused.
        if (значение > (std::numeric_limits<std::uint64_t>::max() - цифра) / основание) return std::nullopt;
        значение = значение * основание + цифра;
    }
    return значение;
}

// Owns one descriptor and closes it once. Moving leaves -1 behind, which the destructor skips, and
// the declared move constructor rules out copies that would close the descriptor twice. A failed
// ::socket also gives -1 and needs no special care.
class Сокет {
public:
    explicit Сокет(int д) : д_(д) {}
    Сокет(Сокет&& другой) noexcept : д_(std::exchange(другой.д_, -1)) {}
    Сокет& operator=(Сокет&&) = delete;
    ~Сокет() {
        if (д_ >= 0) ::close(д_);
    }
    int д() const { return д_; }

private:
    int д_;
};

// A non-blocking connect waited for at most the time-out.
bool соединить(int д, const sockaddr* адрес, socklen_t длина) {
    if (::connect(д, адрес, длина) == 0) return true;
    // An interrupted connect goes on in the background just like one in progress, so both are
    // waited for below and connect is not called again.
    if (errno != EINPROGRESS && errno != EINTR) return false;
    // Fixed once, before the loop: a signal that interrupts poll makes it wait only for the time
    // that remains, not for ten seconds anew.
    const auto срок = std::chrono::steady_clock::now() + СРОК_ПОДКЛЮЧЕНИЯ;
    while (true) {
        const auto осталось =
            std::chrono::duration_cast<std::chrono::milliseconds>(срок - std::chrono::steady_clock::now()).count();
        if (осталось <= 0) return false;
        pollfd п{д, POLLOUT, 0};
        const int готово = ::poll(&п, 1, static_cast<int>(осталось));
        if (готово < 0 && errno == EINTR) continue;
        if (готово <= 0) return false;
        // The socket also becomes writable when the connection has failed, so readiness alone
        // proves nothing; SO_ERROR holds the real outcome.
        int сбой = 0;
        socklen_t размер = sizeof сбой;
        return ::getsockopt(д, SOL_SOCKET, SO_ERROR, &сбой, &размер) == 0 && сбой == 0;
    }
}

std::expected<Сокет, std::string> подключиться(const РазобранныйАдрес& адрес) {
    addrinfo подсказка{};
    подсказка.ai_family = AF_UNSPEC;
    подсказка.ai_socktype = SOCK_STREAM;
    addrinfo* список = nullptr;
    const std::string порт = std::to_string(адрес.порт);
    if (const int код = ::getaddrinfo(адрес.хост.c_str(), порт.c_str(), &подсказка, &список); код != 0) {
        // For EAI_SYSTEM the real cause is in errno; the text of gai_strerror would only say that
        // there was a system error.
        const std::string причина = код == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(код);
        return std::unexpected(шаблон::заполнить("не удалось найти компьютер '{}': {}", {адрес.хост, причина}));
    }
    // Frees the list on each way out below, including the return from inside the loop.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> владелец(список, ::freeaddrinfo);
    for (const addrinfo* а = список; а; а = а->ai_next) {
        Сокет сокет(::socket(а->ai_family, а->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, а->ai_protocol));
        if (сокет.д() < 0 || !соединить(сокет.д(), а->ai_addr, а->ai_addrlen)) continue;
        // Non-blocking mode was needed only to limit the connect. Left on, send and recv would
        // return EAGAIN at once: отправить would report an error and прочитать would take the
        // answer as ended. The time-outs set below work only on a blocking socket.
        const int флаги = ::fcntl(сокет.д(), F_GETFL);
        if (флаги >= 0) ::fcntl(сокет.д(), F_SETFL, флаги & ~O_NONBLOCK);
        // A server that stops reading or answering must not hold the tool forever; failures are harmless.
        ::setsockopt(сокет.д(), SOL_SOCKET, SO_RCVTIMEO, &СРОК_ОБМЕНА, sizeof СРОК_ОБМЕНА);
        ::setsockopt(сокет.д(), SOL_SOCKET, SO_SNDTIMEO, &СРОК_ОБМЕНА, sizeof СРОК_ОБМЕНА);
        return сокет;
    }
    return std::unexpected(
        шаблон::заполнить_все("не удалось подключиться к {}:{}: сервер не запущен или порт другой", адрес.хост, адрес.порт));
}

// One send may take only part of the text, so the rest is sent again until nothing is left. A send
// that runs into the time-out comes back as an error and ends the request. MSG_NOSIGNAL turns a
// connection closed by the server into an error code instead of SIGPIPE.
std::expected<void, std::string> отправить(const Сокет& сокет, std::string_view текст) {
    while (!текст.empty()) {
        const ssize_t отправлено = ::send(сокет.д(), текст.data(), текст.size(), MSG_NOSIGNAL);
        if (отправлено < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(std::string("не удалось отправить запрос: ") + std::strerror(errno));
        }
        текст.remove_prefix(static_cast<std::size_t>(отправлено));
    }
    return {};
}

struct Ответ {
    std::string байты;
    // True only when the cap was reached and at least one more byte was waiting; запрос then
    // prints a warning.
    bool обрезан = false;
};

// Until the server closes; a read error or the time-out ends it with what arrived, as does the cap.
Ответ прочитать(const Сокет& сокет) {
    Ответ ответ;
    char буфер[65536];
    while (true) {
        if (ответ.байты.size() >= ПРЕДЕЛ_ОТВЕТА) {
            // Cut only when more is coming: an answer of exactly the cap is whole.
            char ещё;
            ssize_t есть;
            // Looks at one byte without taking it, retrying after a signal. Zero means the server
            // has closed, a negative result an error or a time-out, and neither counts as cut.
            while ((есть = ::recv(сокет.д(), &ещё, 1, MSG_PEEK)) < 0 && errno == EINTR) {
            }
            ответ.обрезан = есть > 0;
            break;
        }
        // Never asks for more than the cap leaves, so the stored answer can reach ПРЕДЕЛ_ОТВЕТА
        // but not pass it.
        const std::size_t можно = std::min(sizeof буфер, ПРЕДЕЛ_ОТВЕТА - ответ.байты.size());
        const ssize_t прочитано = ::recv(сокет.д(), буфер, можно, 0);
        if (прочитано > 0) {
            ответ.байты.append(буфер, static_cast<std::size_t>(прочитано));
        } else if (прочитано < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    return ответ;
}

}  // namespace

// One pass, with options allowed before or after the address. The values are stored as given; the
// method and the address are interpreted later by метод_запроса and разобрать_адрес.
std::expected<ПараметрыЗапроса, std::string> разобрать_параметры_запроса(const std::vector<std::string>& аргументы) {
    ПараметрыЗапроса параметры;
    bool есть_адрес = false;
    for (std::size_t i = 0; i < аргументы.size(); ++i) {
        const std::string& а = аргументы[i];
        if (а == "--данные" || а == "--метод" || а == "--заголовок" || а == "--повторить") {
            if (i + 1 == аргументы.size()) return std::unexpected(шаблон::заполнить("после {} нужно значение", {а}));
            const std::string& значение = аргументы[++i];
            if (а == "--данные") {
                параметры.данные = значение;
            } else if (а == "--метод") {
                параметры.метод = значение;
            } else if (а == "--заголовок") {
                // The one option that adds up: each --заголовок adds a line, while a repeated
                // --данные, --метод or --повторить replaces the earlier value.
                параметры.заголовки.push_back(значение);
            } else {
                const auto повторы = число(значение, 10);
                if (!повторы) return std::unexpected(std::string("после --повторить нужно число"));
                параметры.повторы = *повторы;
            }
        } else if (а == "--с-заголовками") {
            параметры.с_заголовками = true;
        } else if (а.starts_with("--")) {
            return std::unexpected(шаблон::заполнить(ПАРАМЕТРЫ, {а}));
        } else if (есть_адрес) {
            return std::unexpected(std::string("нужен один адрес (адрес с & возьмите в кавычки)"));
        } else {
            параметры.адрес = а;
            есть_адрес = true;
        }
    }
    if (!есть_адрес) return std::unexpected("укажите адрес: лирна запрос " + std::string(ПРИМЕР_АДРЕСА));
    return параметры;
}

// Without an explicit method, data alone decides: POST when there is some, even an empty text, and
// GET otherwise. Russian names are translated, and other words are sent in capitals, so "patch"
// becomes "PATCH".
std::string метод_запроса(const std::optional<std::string>& метод, bool есть_данные) {
    if (!метод) return есть_данные ? "POST" : "GET";
    if (*метод == "ПОЛУЧИТЬ" || *метод == "ПОЛУЧЕНИЕ") return "GET";
    if (*метод == "ОТПРАВИТЬ" || *метод == "ОТПРАВКА" || *метод == "ПОСТ") return "POST";
    if (*метод == "ЗАМЕНИТЬ") return "PUT";
    if (*метод == "УДАЛИТЬ") return "DELETE";
    return юникод::в_заглавные_полностью(*метод);
}

// Splits the address into host, port and encoded path. The scheme may be left out, and the port is
// then 80 unless given: "localhost:8080/api" gives localhost, 8080 and "/api".
std::expected<РазобранныйАдрес, std::string> разобрать_адрес(std::string_view адрес) {
    if (адрес.size() > 7 && адрес.starts_with("https://")) return std::unexpected(std::string(ОТКАЗ_HTTPS));
    if (адрес.starts_with("http://")) адрес.remove_prefix(7);
    const auto разрез = адрес.find_first_of("/?");
    std::string_view хост = адрес.substr(0, разрез);
    std::string путь = "/";
    if (разрез != std::string_view::npos) {
        // A query straight after the host still needs a path in front of it: "localhost?a=1" asks
        // for "/?a=1".
        путь = адрес[разрез] == '?' ? "/" : "";
        путь += адрес.substr(разрез);
    }
    std::uint16_t порт = 80;
    if (const auto двоеточие = хост.rfind(':'); двоеточие != std::string_view::npos) {
        const std::string_view текст = хост.substr(двоеточие + 1);
        const auto номер = число(текст, 10);
        // An empty port, as in "localhost:", is refused as well, since число finds no digits. The
        // bound must be tested before the cast, which would silently keep only the low 16 bits.
        if (!номер || *номер > 65535) return std::unexpected(шаблон::заполнить("неверный номер порта '{}'", {текст}));
        порт = static_cast<std::uint16_t>(*номер);
        хост = хост.substr(0, двоеточие);
    }
    // Tested after the port is cut off, so that ":8080" is also caught.
    if (хост.empty()) {
        return std::unexpected("в адресе нет имени компьютера, например: лирна запрос " + std::string(ПРИМЕР_АДРЕСА));
    }
    return РазобранныйАдрес{std::string(хост), порт, закодировать_путь(путь)};
}

// Works byte by byte, so a letter outside ASCII becomes one escape for each of its UTF-8 bytes:
// «я» is D1 8F and turns into "%D1%8F".
std::string закодировать_путь(std::string_view путь) {
    static constexpr char ЦИФРЫ[] = "0123456789ABCDEF";
    std::string итог;
    итог.reserve(путь.size());
    for (const char знак : путь) {
        // A plain char may be signed; a negative value would break the comparisons and the index б
        // >> 4, which must lie in 0 to 15.
        const auto б = static_cast<unsigned char>(знак);
        const bool ascii_буква_цифра = (б >= 'a' && б <= 'z') || (б >= 'A' && б <= 'Z') || (б >= '0' && б <= '9');
        if (ascii_буква_цифра || ОСТАВИТЬ_В_ПУТИ.find(знак) != std::string_view::npos) {
            итог += знак;
        } else {
            итог += '%';
            итог += ЦИФРЫ[б >> 4];
            итог += ЦИФРЫ[б & 0xF];
        }
    }
    return итог;
}

// Builds the whole request as one text, which запрос then sends unchanged on each repeat.
// "Connection: close" is vital here, because прочитать waits for the server to close.
std::string текст_запроса(std::string_view метод, const РазобранныйАдрес& адрес, const std::vector<std::string>& заголовки,
                          const std::optional<std::string>& данные) {
    std::string текст = шаблон::заполнить(
        "{} {} HTTP/1.1\r\nHost: {}\r\nUser-Agent: лирна-запрос\r\nAccept: */*\r\nConnection: close\r\n",
        {метод, адрес.путь, адрес.хост});
    // A POST or PUT without data still states a length of 0, so the server does not wait for a
    // body. The length is in bytes, as HTTP requires, not in characters.
    if (данные || метод == "POST" || метод == "PUT") {
        текст += шаблон::заполнить_все(
            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: {}\r\n", данные ? данные->size() : 0);
    }
    // The user's lines are added as they stand after the built-in ones and do not replace a
    // built-in header of the same name.
    for (const auto& заголовок : заголовки) {
        текст += заголовок;
        текст += "\r\n";
    }
    // The empty line ends the headers and must be there even when no body follows.
    текст += "\r\n";
    if (данные) текст += *данные;
    return текст;
}

// Joins the pieces of a chunked body, each preceded by its size in hexadecimal. In
// "4\r\nWiki\r\n0\r\n\r\n" the size 4 takes "Wiki" from position 3, the next size line begins at 3
// + 4 + 2 = 9, and its 0 ends the body. Damaged input is no error: what was decoded so far is
// returned.
std::string раскодировать_куски(std::string_view тело) {
    std::string итог;
    std::size_t позиция = 0;
    while (тело.size() - позиция >= 2) {
        const auto конец_строки = тело.find("\r\n", позиция);
        if (конец_строки == std::string_view::npos) break;
        std::string строка = юникод::как_utf8(тело.substr(позиция, конец_строки - позиция));
        // A size line may carry extensions after a semicolon; only the number before it counts.
        if (const auto расширение = строка.find(';'); расширение != std::string::npos) строка.resize(расширение);
        const auto размер = число(юникод::обрезать(строка), 16);
        if (!размер || *размер == 0) break;
        const std::size_t начало = конец_строки + 2;
        // Compared with what is left, never added to the position: a huge size cannot wrap around.
        if (*размер > тело.size() - начало) {
            // The answer broke off inside this piece, so the part that did arrive is kept.
            итог.append(тело.substr(начало));
            break;
        }
        итог.append(тело.substr(начало, *размер));
        позиция = начало + *размер + 2;
        // The position may now lie past the end if the final line break is missing; without this
        // stop the unsigned subtraction in the loop condition would wrap to a huge number.
        if (позиция >= тело.size()) break;
    }
    return итог;
}

// Turns the raw answer into the text to print. The status code is not examined, so a 404 page is
// printed like any other; only an empty answer is an error.
std::expected<std::string, std::string> вывод_ответа(std::string_view ответ, bool с_заголовками) {
    if (ответ.empty()) return std::unexpected(std::string("сервер закрыл соединение без ответа"));
    const auto раздел = ответ.find("\r\n\r\n");
    const std::string_view голова = ответ.substr(0, раздел);
    // Without an empty line the whole answer counts as headers and the body is empty.
    std::string_view тело = раздел == std::string_view::npos ? std::string_view{} : ответ.substr(раздел + 4);
    const std::string текст_головы = юникод::как_utf8(голова);
    // Declared outside the branch because тело becomes a view into it and is read after the branch
    // ends.
    std::string куски;
    // Header names and this value ignore case, hence the search in a lower-case copy; the printed
    // headers keep their own letters.
    if (юникод::в_строчные_полностью(текст_головы).find("transfer-encoding: chunked") != std::string::npos) {
        куски = раскодировать_куски(тело);
        тело = куски;
    }
    std::string итог;
    if (с_заголовками) итог = текст_головы + "\n\n";
    const std::string текст_тела = юникод::как_utf8(тело);
    итог += текст_тела;
    // Makes the output end with a line break, so the shell prompt or the next repeated answer
    // starts on a new line. An empty body prints as one empty line.
    if (!текст_тела.ends_with('\n')) итог += '\n';
    return итог;
}

// Prepares everything that does not need the network first, so a wrong argument or address is
// reported before any connection is made. The repeats then run one after another, and the first
// failure ends them all.
std::expected<void, std::string> запрос(const std::vector<std::string>& аргументы) {
    // A reader that went away shows as EPIPE on the write below, not as a signal.
    std::signal(SIGPIPE, SIG_IGN);
    const auto параметры = разобрать_параметры_запроса(аргументы);
    if (!параметры) return std::unexpected(параметры.error());
    const std::string метод = метод_запроса(параметры->метод, параметры->данные.has_value());
    const auto адрес = разобрать_адрес(параметры->адрес);
    if (!адрес) return std::unexpected(адрес.error());
    const std::string текст = текст_запроса(метод, *адрес, параметры->заголовки, параметры->данные);

    // A count of 0 still sends one request.
    const std::uint64_t повторы = std::max<std::uint64_t>(параметры->повторы, 1);
    for (std::uint64_t i = 0; i < повторы; ++i) {
        // A new connection for each repeat, since every request asks the server to close the old
        // one.
        auto сокет = подключиться(*адрес);
        if (!сокет) return std::unexpected(сокет.error());
        if (auto отправлено = отправить(*сокет, текст); !отправлено) return отправлено;
        const Ответ ответ = прочитать(*сокет);
        const auto вывод = вывод_ответа(ответ.байты, параметры->с_заголовками);
        if (!вывод) return std::unexpected(вывод.error());
        if (auto записано = вывести(*вывод); !записано) {
            // Nobody reads any more (`| head`): that ends the tool quietly; a full disk does not.
            if (записано.error() == EPIPE) return {};
            return std::unexpected(std::string("не удалось вывести ответ: ") + std::strerror(записано.error()));
        }
        // Goes to the error stream, so that an answer redirected to a file holds only what the
        // server sent.
        if (ответ.обрезан) std::fputs("Предупреждение: ответ обрезан на 64 МиБ\n", stderr);
    }
    return {};
}

}  // namespace лирна::команда
