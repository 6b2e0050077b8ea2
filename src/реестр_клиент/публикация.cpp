/*
 * Packs the publishable files of the current folder into a tar.gz and uploads it to the registry
 * with the author's token. The publishing function runs in order: token, manifest fields, version
 * check, choice of files, tar, then curl, whose answer becomes success or a message with a hint.
 * The local checks come before the network, so a bad manifest or an oversized archive costs no
 * upload. No state is kept between calls, and failures come back as text.
 */
#include "реестр_клиент/публикация.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "общее/процесс.h"
#include "общее/сеть.h"
#include "общее/файлы.h"
#include "общее/юникод.h"
#include "реестр_клиент/автор.h"
#include "реестр_клиент/реестр.h"

namespace лирна::реестр {

namespace fs = std::filesystem;

namespace {

using юникод::обрезать;

constexpr std::uintmax_t ПРЕДЕЛ_АРХИВА = 5000000;

using юникод::как_utf8;


// The environment wins over the settings folder. A variable that is set but blank after trimming
// does not count, so the search goes on to the file; nullopt means that neither place gave a
// token.
std::optional<std::string> токен_автора() {
    if (const char* из_окружения = std::getenv("LIRNA_TOKEN")) {
        std::string токен = обрезать(из_окружения);
        if (!токен.empty()) return токен;
    }
    if (auto папка = папка_настроек()) {
        if (auto текст = файлы::прочитать_целиком(*папка / "токен.txt")) {
            std::string токен = обрезать(*текст);
            if (!токен.empty()) return токен;
        }
    }
    return std::nullopt;
}

// Cuts at each dot and counts the parts. An empty part fails, so 1..0 and 1.0. are refused, and
// 1.0 fails on its count of 2. Leading zeros pass. An accepted version holds nothing but digits
// and dots, which is why опубликовать can put it into the address unencoded.
bool версия_вида_xyz(std::string_view версия) {
    int частей = 0;
    while (true) {
        const auto точка = версия.find('.');
        const std::string_view часть = версия.substr(0, точка);
        if (часть.empty() || !std::all_of(часть.begin(), часть.end(), [](char с) { return с >= '0' && с <= '9'; })) return false;
        ++частей;
        if (точка == std::string_view::npos) break;
        версия.remove_prefix(точка + 1);
    }
    return частей == 3;
}

// A list of what may go out, so an unexpected file is left behind by default. The dot test comes
// first and also turns away a file named just .код.
bool отправляемый(const std::string& имя) {
    if (имя.empty() || имя.front() == '.') return false;
    return имя == "LICENSE" || имя == "лирна.зависимости" || имя == "пакет.лирна" || имя.ends_with(".код") || имя.ends_with(".md");
}

}  // namespace

// The first line whose trimmed key matches ends the search even when its value is empty, so a
// later duplicate is not seen. The split is at the first =, and further ones stay in the value:
// "описание = а=б" gives а=б.
std::string поле(std::string_view манифест, std::string_view ключ) {
    while (!манифест.empty()) {
        const auto перевод = манифест.find('\n');
        std::string_view строка = манифест.substr(0, перевод);
        манифест = перевод == std::string_view::npos ? std::string_view{} : манифест.substr(перевод + 1);
        if (строка.ends_with('\r')) строка.remove_suffix(1);
        const auto равно = строка.find('=');
        if (равно == std::string_view::npos) continue;
        if (обрезать(строка.substr(0, равно)) == ключ) return обрезать(строка.substr(равно + 1));
    }
    return {};
}

bool открытый_адрес_вне_машины(std::string_view адрес) {
    // curl reads the scheme in any case and takes an address without one as http.
    std::string_view узел = адрес;
    if (const auto схема = адрес.find("://"); схема != std::string_view::npos) {
        std::string имя;
        for (char с : адрес.substr(0, схема)) имя += static_cast<char>(std::tolower(static_cast<unsigned char>(с)));
        if (имя != "http") return false;
        узел = адрес.substr(схема + 3);
    }
    узел = узел.substr(0, узел.find_first_of("/?#"));
    if (const auto собака = узел.rfind('@'); собака != std::string_view::npos) узел.remove_prefix(собака + 1);
    // An IPv6 host holds colons itself, so it is handled before the port is cut. Without a closing
    // bracket npos + 1 wraps to 0, the slice is empty and the address counts as outside.
    if (узел.starts_with('[')) return узел.substr(0, узел.find(']') + 1) != "[::1]";
    узел = узел.substr(0, узел.find(':'));
    std::string строчный;
    for (char с : узел) строчный += static_cast<char>(std::tolower(static_cast<unsigned char>(с)));
    if (строчный == "localhost") return false;
    // 127.0.0.0/8, written as four decimal parts.
    if (!строчный.starts_with("127.")) return true;
    // The prefix alone is not enough: 127.0.0.1.example is an ordinary host name, and its fifth
    // part fails the digit test. The limit of three digits keeps the number small enough for atoi.
    int частей = 0;
    for (std::string_view о = строчный; !о.empty();) {
        const auto точка = о.find('.');
        const std::string_view часть = о.substr(0, точка);
        if (часть.empty() || часть.size() > 3 || !std::all_of(часть.begin(), часть.end(), [](char с) { return с >= '0' && с <= '9'; }) ||
            std::atoi(std::string(часть).c_str()) > 255) {
            return true;
        }
        ++частей;
        if (точка == std::string_view::npos) break;
        о.remove_prefix(точка + 1);
    }
    return частей != 4;
}

std::expected<void, std::string> опубликовать(std::ostream& вывод, std::ostream& ошибки) {
    const auto токен = токен_автора();
    if (!токен) return std::unexpected(std::string("нужен токен автора: сначала выполните 'лирна войти'"));
    // The token goes into a quoted line of curl's configuration: nothing may end the quotes early.
    if (!std::all_of(токен->begin(), токен->end(), [](char с) { return с >= 0x20 && с < 0x7f; })) {
        return std::unexpected(std::string("токен автора содержит недопустимые символы — выполните 'лирна войти' заново"));
    }
    auto манифест = файлы::прочитать_целиком("пакет.лирна");
    if (!манифест) {
        return std::unexpected(std::string(
            "в текущей папке нет файла 'пакет.лирна'. Создайте его, например:\n\n  имя = математика\n  версия = 1.0.0\n  описание = "
            "Функции корня и степени\n  лицензия = MIT\n"));
    }
    const std::string имя = поле(*манифест, "имя"), версия = поле(*манифест, "версия"), описание = поле(*манифест, "описание");
    if (имя.empty() || версия.empty() || описание.empty()) {
        return std::unexpected(std::string("в 'пакет.лирна' нужны поля: имя, версия, описание"));
    }
    if (!версия_вида_xyz(версия)) return std::unexpected("версия '" + версия + "' должна быть вида X.Y.Z, например 1.0.0");
    std::vector<std::string> файлы;
    std::error_code код;
    fs::directory_iterator и(".", код);
    if (код) return std::unexpected("не удалось прочитать папку: " + код.message());
    for (; и != fs::directory_iterator(); и.increment(код)) {
        if (код) return std::unexpected(код.message());
        std::error_code к;
        // symlink_status does not follow links, so a link is skipped even when it points to a
        // regular file.
        const auto состояние = и->symlink_status(к);
        if (к || состояние.type() != fs::file_type::regular) continue;
        const std::string название = как_utf8(и->path().filename().string());
        if (отправляемый(название)) файлы.push_back(и->path().filename().string());
    }
    // A failed increment leaves the iterator at the end, so the loop stops and the error is seen
    // here; without this test a partial list would be published.
    if (код) return std::unexpected(код.message());
    // Directory order is unspecified; sorting gives the archive and the printed list a steady
    // order.
    std::sort(файлы.begin(), файлы.end());
    if (std::none_of(файлы.begin(), файлы.end(), [](const std::string& ф) { return ф.ends_with(".код"); })) {
        return std::unexpected(std::string("в текущей папке нет ни одного файла .код"));
    }
    auto временная = файлы::ВременнаяПапка::создать("лирна_публикация_");
    if (!временная) return std::unexpected("не удалось создать временную папку: " + временная.error());
    const fs::path архив = временная->путь() / "пакет.tar.gz";
    // "--" before the names: a file named like a tar option is still only a file.
    процесс::Запуск tar{.аргументы = {"tar", "-czf", архив.string(), "--"},
                        .окружение = {{"COPYFILE_DISABLE", "1"}},
                        .ввод = "",
                        .вывод = процесс::Поток::Перехватить,
                        .ошибки = процесс::Поток::Перехватить};
    tar.аргументы.insert(tar.аргументы.end(), файлы.begin(), файлы.end());
    auto упаковано = процесс::выполнить(tar);
    if (!упаковано) return std::unexpected("не удалось запустить tar: " + упаковано.error());
    if (упаковано->код != 0 || упаковано->сигнал) return std::unexpected("не удалось создать архив: " + обрезать(как_utf8(упаковано->ошибки)));

    const std::uintmax_t размер = fs::file_size(архив, код);
    // On failure file_size returns the largest possible value, which would read as an oversized
    // archive, so 0 takes its place.
    const std::uintmax_t байт = код ? 0 : размер;
    if (байт > ПРЕДЕЛ_АРХИВА) return std::unexpected("архив " + std::to_string(байт / 1024) + " КБ — больше лимита 5 МБ");
    вывод << "Публикую " << имя << " " << версия << " (" << (байт + 1023) / 1024 << " КБ, файлов: " << файлы.size() << "):\n";
    for (const auto& ф : файлы) вывод << "  " << ф << "\n";
    const std::string адрес = адрес_реестра() + "/" + закодировать("публикация") + "/" + закодировать(имя) + "/" + версия;
    if (открытый_адрес_вне_машины(адрес)) {
        ошибки << "Предупреждение: реестр " << адрес_реестра()
               << " подключён без шифрования (http://) — токен автора уйдёт открытым текстом.\n";
    }
    std::string экранированный;
    for (char с : *токен) {
        if (с == '\\' || с == '"') экранированный += '\\';
        экранированный += с;
    }
    // There is no -f here, so a refusal such as 409 still ends with exit code 0 and its body can
    // be read for the reason. -w adds a line feed and the status after the body.
    auto запуск = сеть::запуск_curl({"-sS", "--max-time", "120", "-X", "PUT", "-K", "-", "-T", архив.string(), "-w", "\n%{http_code}"}, адрес);
    // The token reaches curl on its standard input, never among the process's arguments.
    запуск.ввод = "header = \"Authorization: Bearer " + экранированный + "\"\n";
    запуск.предел_вывода = 1 << 20;
    auto ответ = процесс::выполнить(запуск);
    if (!ответ) return std::unexpected("не удалось запустить curl (установлен ли он?): " + ответ.error());
    if (ответ->код != 0 || ответ->сигнал) return std::unexpected("не удалось связаться с реестром: " + обрезать(как_utf8(ответ->ошибки)));
    const std::string текст = как_utf8(ответ->вывод);
    // The last line feed is the one -w added, so those inside the body do no harm: a body of ok
    // arrives as ok, a line feed and 201, and splits into ok and 201.
    const auto перевод = текст.rfind('\n');
    const std::string тело = перевод == std::string::npos ? текст : текст.substr(0, перевод);
    const std::string статус = перевод == std::string::npos ? std::string() : обрезать(std::string_view(текст).substr(перевод + 1));
    if (статус == "201") {
        вывод << "\nГотово: " << имя << " " << версия << " опубликован.\nУстановка: лирна установить " << имя << "\n";
        return {};
    }
    std::string причина;
    constexpr std::string_view ЧЛЕН = "\"ошибка\":\"";
    if (const auto где = тело.find(ЧЛЕН); где != std::string::npos) {
        // Up to the closing quote: an escaped one (\") belongs to the reason.
        const auto начало = где + ЧЛЕН.size();
        // A backslash and the character after it are stepped over together, so an escaped quote
        // does not end the reason. A backslash that is the last byte moves by 1, which keeps the
        // index within the body.
        auto конец = начало;
        while (конец < тело.size() && тело[конец] != '"') конец += тело[конец] == '\\' && конец + 1 < тело.size() ? 2 : 1;
        причина = тело.substr(начало, конец - начало);
    } else {
        причина = обрезать(тело);
    }
    // The search resumes after the quote just put in. Other escapes stay as they arrived.
    for (auto где = причина.find("\\\""); где != std::string::npos; где = причина.find("\\\"", где + 1)) причина.replace(где, 2, "\"");
    std::string подсказка;
    if (статус == "409") {
        подсказка = "\nПодсказка: эта версия уже опубликована, версии не перезаписываются. Увеличьте 'версия' в пакет.лирна (например "
                    "1.0.1) и повторите.";
    } else if (статус == "401" || статус == "403") {
        подсказка = "\nПодсказка: токен неверный или отозван. Попросите администратора выдать новый и выполните 'лирна войти'.";
    }
    return std::unexpected("реестр отклонил публикацию (" + статус + "): " + причина + подсказка);
}

}  // namespace лирна::реестр
