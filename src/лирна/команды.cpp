// The command word, the help and the services every command of `лирна` shares.
#include "лирна/лирна.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "общее/процесс.h"
#include "общее/файлы.h"
#include "общее/шаблон.h"

namespace лирна::команда {

namespace {

// Sorts the first command-line word into an action, builds the help text, and finds and starts the
// sibling programs. The classification only returns a value and leaves acting on it to the caller.
// For a launch, the path found by путь_исполняемого goes into соседняя_программа, and
// запустить_и_выйти looks up what that returns, runs it as a child and ends the process with its
// result. The functions share no state beyond the standard streams, so the order in which buffered
// and direct output reach them matters.
constexpr std::string_view ПОМОЩЬ = R"HELP(лирна — инструменты языка «Лирна»

  лирна версия                    показать версию компилятора
  лирна обновить [--проверить]    поставить свежий компилятор из GitHub Releases
  лирна обновить --журнал         что нового в последних версиях компилятора
  лирна обновить --откатить       вернуть прежнюю версию компилятора после обновления

Пакеты:
  лирна установить ИМЯ[@ВЕРСИЯ]   поставить пакет(ы) из реестра или каталога
  лирна установить                поставить всё из лирна.зависимости
  лирна искать ТЕКСТ              найти пакет в каталоге
  лирна добавить ИМЯ              дописать пакет в лирна.зависимости
  лирна удалить ИМЯ [--принудительно]  убрать пакет
  лирна список                    показать установленные пакеты
  лирна индекс-настроить URL      сменить каталог пакетов
  лирна индекс-обновить           обновить копию каталога
  лирна новый-пакет ИМЯ           создать папку-заготовку своего пакета
  лирна войти [ТОКЕН]             запомнить токен автора
  лирна опубликовать              отправить пакет из текущей папки в реестр
  лирна выйти                     забыть токен автора

Программы:
  лирна запустить файл.код        собрать и запустить (все параметры как у `запустить`)
  лирна отладить файл.код         русский отладчик: остановки, шаги, значения переменных
  лирна запрос АДРЕС              отправить запрос по HTTP и показать ответ (замена curl)
        [--данные "а=б&в=г"] [--метод ПОЛУЧИТЬ|ОТПРАВИТЬ] [--заголовок "Имя: значение"] [--повторить N] [--с-заголовками]
  лирна собрать-android файл.код  упаковать программу в приложение для Android (.apk)
        [--имя "Название"] [--выход файл.apk] [--пакет ru.lirna.app.имя] [--ndk ПАПКА] [--шаблон Lirna-App-Template.apk]

)HELP";

bool одно_из(std::string_view слово, std::initializer_list<std::string_view> слова) {
    for (auto с : слова) {
        if (слово == с) return true;
    }
    return false;
}

// An executable file, not a folder: what execve could start.

}  // namespace

Действие действие_команды(const std::vector<std::string>& аргументы) {
    // Must come before front(), which is undefined on an empty vector.
    if (аргументы.empty()) return Действие::Помощь;
    const std::string_view слово = аргументы.front();
    // An argument that is present but empty, as in лирна "", gets the help just like a call with
    // no arguments.
    if (одно_из(слово, {"", "-h", "--help", "помощь", "--помощь"})) return Действие::Помощь;
    if (одно_из(слово, {"--version", "версия", "--версия"})) return Действие::Версия;
    // These words collapse into one action, so whoever handles Пакеты has to read the word from
    // the arguments again to tell them apart.
    if (одно_из(слово, {"установить", "искать", "добавить", "удалить", "список", "каталог", "индекс-настроить",
                        "индекс-обновить", "новый-пакет", "войти", "опубликовать", "выйти"})) {
        return Действие::Пакеты;
    }
    if (слово == "запустить") return Действие::Компилятор;
    if (одно_из(слово, {"отладить", "отладчик"})) return Действие::Отладчик;
    if (слово == "обновить") return Действие::Обновить;
    if (слово == "запрос") return Действие::Запрос;
    if (слово == "собрать-android") return Действие::Android;
    // An unknown word is an ordinary result, not an error here. The comparison is exact, so even
    // «Версия» with a capital letter ends up in this case.
    return Действие::Неизвестная;
}

// The catalogue address is a constant and cannot be spliced into the raw literal, so it is
// appended at run time. The literal ends with an empty line, which sets the catalogue line apart.
std::string текст_помощи() {
    std::string текст(ПОМОЩЬ);
    текст += "Каталог пакетов: ";
    текст += АДРЕС_КАТАЛОГА;
    текст += '\n';
    return текст;
}

std::optional<fs::path> путь_исполняемого(std::string_view нулевой_аргумент, const char* PATH) {
    if (нулевой_аргумент.empty()) return std::nullopt;
    std::error_code код;
    // A slash means a path was given, so PATH is not consulted. fs::absolute only puts the current
    // folder in front; it neither follows links nor checks that the file exists.
    if (нулевой_аргумент.find('/') != std::string_view::npos) {
        fs::path путь = fs::absolute(fs::path(нулевой_аргумент), код);
        if (код) return std::nullopt;
        return путь;
    }
    auto найден = процесс::найти_программу(std::string(нулевой_аргумент), PATH);
    // The reason for a failed search is dropped here: the caller learns only that the path is
    // unknown.
    if (!найден) return std::nullopt;
    return fs::path(*найден);
}

std::string соседняя_программа(std::string_view имя, const std::optional<fs::path>& исполняемый) {
    // With no known folder the bare name goes back, which leaves запустить_и_выйти to look it up
    // through PATH.
    if (!исполняемый || !исполняемый->has_parent_path()) return std::string(имя);
    fs::path рядом = исполняемый->parent_path() / имя;
    std::error_code код;
    // A dangling link or an unreadable file still counts: the start then says why it fails.
    if (fs::symlink_status(рядом, код).type() != fs::file_type::not_found && !код) return рядом.string();
    return std::string(имя);
}

void запустить_и_выйти(std::string_view имя, const std::vector<std::string>& аргументы,
                       const std::optional<fs::path>& исполняемый) {
    // Never returns, since it ends in std::exit. The dereferences of `программа` and `итог` after
    // their checks rely on that.
    auto провал = [&](const std::string& причина) {
        std::fputs(шаблон::заполнить("Ошибка: не удалось запустить '{}': {}. Установлена ли Лирна полностью?\n",
                                     {имя, причина})
                       .c_str(),
                   stderr);
        std::exit(1);
    };
    auto программа = процесс::найти_программу(соседняя_программа(имя, исполняемый), std::getenv("PATH"));
    if (!программа) провал(программа.error());
    процесс::Запуск запуск;
    запуск.аргументы.reserve(аргументы.size() + 1);
    // The found program takes the first slot and the caller's arguments follow, so `аргументы`
    // must not contain the program name.
    запуск.аргументы.push_back(std::move(*программа));
    запуск.аргументы.insert(запуск.аргументы.end(), аргументы.begin(), аргументы.end());
    // The child writes to the same standard output. Text still in our buffer would otherwise
    // appear after the child's.
    std::fflush(stdout);
    // A child of our own rather than exec in place: a signal that ends it must still give 1.
    auto итог = процесс::выполнить(запуск);
    if (!итог) провал(итог.error());
    std::exit(итог->сигнал ? 1 : итог->код);
}

void ошибка(std::string_view сообщение) {
    std::string строка = "Ошибка: ";
    строка += сообщение;
    строка += '\n';
    // Puts earlier normal output ahead of the message when both streams go to the same terminal or
    // file.
    std::fflush(stdout);
    std::fwrite(строка.data(), 1, строка.size(), stderr);
    std::exit(1);
}

// Writes to descriptor 1 directly, past the stdio buffer, so text still held there from earlier
// stdio calls would come out after this one unless flushed first.
std::expected<void, int> вывести(std::string_view текст) { return файлы::записать_всё(1, текст); }

}  // namespace лирна::команда
