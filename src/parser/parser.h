// The parser: a hand-written recursive descent over the token list of one source text.
// Every grammar rule is a method of `Парсер` and returns its node or the first error; there is
// no recovery. In edit mode (the converter's parse) the rules also record `Правка` edits that
// rewrite older written forms into the canonical ones; the tree never depends on the mode.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "ast/ast.h"
#include "token/token.h"

namespace лирна::parser {

struct ОшибкаПарсера {
    std::string сообщение;
    std::uint64_t строка = 1;
    std::uint64_t столбец = 1;
    bool operator==(const ОшибкаПарсера&) const = default;
};

template <class T>
using Итог = std::expected<T, ОшибкаПарсера>;

// ---- Edits ----
// Token positions are indexes into `Парсер::токены`, never character offsets.

namespace правка {
struct Заменить {
    std::string текст{};
    std::uint64_t номер_токена = 0;
    bool убрать_пробелы_перед = false;
    bool пробел_после = false;
    bool индексация = false;
    bool operator==(const Заменить&) const = default;
};
struct Удалить {
    std::uint64_t номер_токена = 0;
    bool с_пробелами_после = false;
    bool operator==(const Удалить&) const = default;
};
struct ВставитьПеред {
    std::string текст{};
    std::uint64_t номер_токена = 0;
    std::uint64_t охват = 0;
    bool operator==(const ВставитьПеред&) const = default;
};
struct ВставитьПосле {
    std::string текст{};
    std::uint64_t номер_токена = 0;
    std::uint64_t охват = 0;
    bool operator==(const ВставитьПосле&) const = default;
};
struct Склеить {
    std::uint64_t номер_токена = 0;
    bool operator==(const Склеить&) const = default;
};
struct УголкиВИз {
    std::vector<std::uint64_t> запятые;
    std::uint64_t открывающая = 0;
    std::uint64_t закрывающая = 0;
    bool пробел_перед_скобкой = false;
    bool operator==(const УголкиВИз&) const = default;
};
}  // namespace правка

struct Правка {
    using Вариант = std::variant<правка::Заменить, правка::Удалить, правка::ВставитьПеред, правка::ВставитьПосле,
                                 правка::Склеить, правка::УголкиВИз>;
    Вариант вариант;

    Правка() = default;
    template <class A>
        requires std::is_constructible_v<Вариант, A&&> && (!std::same_as<std::remove_cvref_t<A>, Правка>)
    Правка(A&& альтернатива) : вариант(std::forward<A>(альтернатива)) {}

    template <class A>
    A* как() { return std::get_if<A>(&вариант); }
    template <class A>
    const A* как() const { return std::get_if<A>(&вариант); }

    bool operator==(const Правка&) const = default;
};

// One line, in the manner of the tree's debug text: «Заменить { текст: "(", номер_токена: 3, … }».
std::string отладка(const Правка& правка);

// ---- Free helpers of the grammar ----

// The natural type words: «целые» is a list of integers, «словарь» a dictionary of texts, ….
std::optional<ast::Тип> естественный_тип_по_имени(std::string_view слово);
// A call of one of the six bit functions with its exact number of arguments, read back as the
// operator it stands for; nothing for any other call.
std::optional<ast::Выражение> битовая_функция(std::string_view имя, const std::vector<ast::Выражение>& аргументы);
// The text of one insertion of an interpolated literal, lexed and parsed on its own.
std::expected<ast::Выражение, std::string> разобрать_вложенное_выражение_интерполяции(std::string_view текст);
// The assignment place an expression stands for («м(2)» is an element), or the message naming the
// part that is no place.
std::expected<ast::МестоЗаписи, std::string> выражение_в_место_записи(ast::Выражение выражение);

// Nesting deeper than this ends the parse with an error instead of exhausting the stack: the
// language server parses whatever an editor sends, and every later pass recurses over the tree.
inline constexpr std::uint32_t предел_вложенности = 1000;

class Парсер {
public:
    // ---- State; the converter sets `записывать_правки` and takes `правки` directly ----
    std::vector<token::ТокенСПозицией> токены;
    std::vector<std::uint64_t> запятые_обобщённых;
    std::vector<Правка> правки;
    std::vector<std::string> известные_типы;
    std::vector<std::pair<ast::Оператор, std::uint64_t>> операторы_верхнего_уровня;
    std::uint64_t позиция = 0;
    bool разбор_типа_возврата = false;
    bool записывать_правки = false;
    bool иначе_с_если = false;
    bool типы_вызова = false;
    bool после_из = false;

    // Current nesting of expressions, types (and the blocks of statements); see `углубиться`.
    std::uint32_t глубина = 0;

    // The list always ends with КонецФайла (one is added when it is missing).
    static Парсер новый(std::vector<token::ТокенСПозицией> токены);

    // ---- Whole inputs ----
    Итог<std::vector<ast::ВерхнийУзел>> разобрать_программу();

    // ---- Token primitives ----
    const token::ТокенСПозицией& текущий() const { return токены[позиция]; }
    const token::Token& текущий_токен() const { return токены[позиция].токен; }
    // The token `сдвиг` places ahead, or the last one (КонецФайла) past the end.
    const token::ТокенСПозицией& впереди(std::uint64_t сдвиг) const {
        return токены[std::min<std::uint64_t>(позиция + сдвиг, токены.size() - 1)];
    }
    // The token before the current one; only meaningful when `позиция` > 0.
    const token::ТокенСПозицией& предыдущий() const { return токены[позиция - 1]; }

    ОшибкаПарсера ошибка(std::string сообщение) const;
    bool проверить(const token::Token& т) const;
    bool проверить(token::Вид вид) const { return текущий_токен().вид == вид; }
    bool совпадает(const token::Token& т);
    bool совпадает(token::Вид вид);
    // The token consumed; a reference into `токены`, which never change.
    const token::Token& продвинуться();
    const token::Token& заглянуть_вперёд() const { return впереди(1).токен; }
    Итог<void> ожидать(const token::Token& т, std::string_view контекст);
    Итог<void> ожидать(token::Вид вид, std::string_view контекст) { return ожидать(token::Token::простой(вид), контекст); }
    Итог<std::string> ожидать_идентификатор(std::string_view контекст);
    bool совпадает_идентификатор(std::string_view слово);
    bool виден_конец_оператора() const;
    bool следующий_токен_начинает_выражение() const;

    // ---- Edits ----
    void правка(Правка п);
    void заменить(std::uint64_t номер_токена, std::string текст);
    void заменить_вид(std::uint64_t номер_токена, char знак);

    // ---- Nesting ----
    // Counts `вес` more levels (a nested type costs several times the stack of an expression);
    // the error once `предел_вложенности` is passed (`что` in the genitive: "выражения", "типа",
    // "блоков"). The error is sticky: a trial parse that swallows errors still ends the whole
    // parse with it. Pair the calls of a method with one `Уровень`, which restores the count.
    std::optional<ОшибкаПарсера> углубиться(std::string_view что, std::uint32_t вес = 1);
    class Уровень {
    public:
        explicit Уровень(Парсер& п) : парсер(п), было(п.глубина) {}
        ~Уровень() { парсер.глубина = было; }
        Уровень(const Уровень&) = delete;
        Уровень& operator=(const Уровень&) = delete;

    private:
        Парсер& парсер;
        std::uint32_t было;
    };
    std::optional<ОшибкаПарсера> ошибка_вложенности;

    // ---- Expressions, lowest level first ----
    Итог<ast::Выражение> разобрать_выражение();
    Итог<ast::Выражение> разобрать_и();
    Итог<ast::Выражение> разобрать_битовое_или();
    Итог<ast::Выражение> разобрать_битовое_искл();
    Итог<ast::Выражение> разобрать_битовое_и();
    Итог<ast::Выражение> разобрать_равенство();
    Итог<ast::Выражение> разобрать_сравнение();
    Итог<ast::Выражение> разобрать_сдвиг();
    Итог<ast::Выражение> разобрать_слагаемое();
    Итог<ast::Выражение> разобрать_множитель();
    Итог<ast::Выражение> разобрать_унарное();
    bool слово_равенства(std::uint64_t сдвиг) const;
    void записать_бит(std::string_view функция, std::uint64_t начало, const std::vector<std::uint64_t>& знаки,
                      std::uint64_t последний);

    // ---- Primary and postfix ----
    Итог<ast::Выражение> разобрать_первичное();
    Итог<ast::Выражение> дособрать_постфиксные_операции(ast::Выражение выражение);
    std::optional<ast::выр::ВызовФункции> попробовать_генерик_вызов(std::string имя);
    Итог<std::vector<ast::Выражение>> разобрать_аргументы();
    // A text literal's content, split into pieces and insertions; the message on failure.
    std::expected<ast::Выражение, std::string> разобрать_интерполяцию(std::string_view текст);

    // ---- Types ----
    Итог<ast::Тип> разобрать_тип();
    Итог<std::vector<ast::Тип>> разобрать_список_типов_после_из();

    // ---- Statements and blocks ----
    // A block and how it was written: in braces (both consumed) or in words (its closing word,
    // «конец» or «иначе», left for the caller).
    struct БлокСоСтилем {
        ast::Блок блок;
        bool фигурный = false;
    };
    Итог<ast::Оператор> разобрать_оператор();
    Итог<ast::Блок> разобрать_блок();
    Итог<БлокСоСтилем> разобрать_блок_вид(bool иначе_закрывает);
    Итог<ast::Оператор> разобрать_если();
    Итог<ast::Выражение> разобрать_условие(std::string_view слово_связка);
    Итог<ast::Оператор> разобрать_повторение();
    Итог<ast::Блок> разобрать_тело_ветки();
    Итог<ast::Оператор> разобрать_объявление_с_типом();
    Итог<ast::Оператор> разобрать_неизменное_объявление();
    // Trial parses of a type: position and recorded edits are left as they were found.
    bool похоже_на_обобщённое_объявление();
    bool похоже_на_объявление_массива_пользовательского_типа();
    Итог<ast::Оператор> разобрать_идентификатор_как_оператор();
    Итог<void> конец_оператора(std::string_view контекст);

    // ---- Top-level declarations ----
    // Nothing when the item was a loose statement, now waiting in `операторы_верхнего_уровня`.
    Итог<std::optional<ast::ВерхнийУзел>> разобрать_верхний_узел();
    Итог<ast::ОбъявлениеФункции> разобрать_функцию();
    Итог<std::vector<ast::Параметр>> разобрать_параметры();
    Итог<ast::Параметр> разобрать_один_параметр();
    bool съесть_указатель_возврата();
    Итог<std::vector<ast::ОбобщённыйПараметр>> разобрать_обобщённые_параметры();
    Итог<ast::ОбобщённыйПараметр> разобрать_один_обобщённый_параметр();
    std::optional<ast::Видимость> разобрать_необязательную_видимость();

    // ---- Phrase statements ----
    bool похоже_на_фразовый_вызов() const;
    Итог<ast::Оператор> разобрать_фразовый_вызов();
    Итог<ast::Выражение> разобрать_путь_файла_после_в();
    static ast::Оператор разобрать_файловую_фразу(std::string имя, std::vector<ast::Выражение> аргументы);
    // The declared type and constructor call of the object word at the current token, which it
    // consumes; nothing (and nothing consumed) when no object word stands there.
    std::optional<std::pair<ast::Тип, ast::Выражение>> разобрать_создание_объекта();

private:
    struct Знак {
        ast::БинарныйОператор оператор;
        int уровень;           // 1 («или») … 10 (multiplication)
        std::uint64_t длина = 1;  // tokens: 2 for a shift and «не больше», 3 for «больше или равно»
        std::string_view битовая{};  // the bit function of a bit operator
    };
    std::optional<Знак> знак_здесь() const;
    // The forms of a primary expression, each in a frame of its own.
    [[gnu::noinline]] Итог<ast::Выражение> первичный_текст();
    [[gnu::noinline]] Итог<ast::Выражение> первичное_имя();
    [[gnu::noinline]] Итог<ast::Выражение> первичный_конструктор_результата();
    [[gnu::noinline]] Итог<ast::Выражение> первичные_скобки();
    [[gnu::noinline]] Итог<ast::Выражение> первичный_массив();
    [[gnu::noinline]] Итог<ast::Выражение> первичное_приведение();
    Итог<ast::Выражение> разобрать_уровни(int низший);

    // The "<" types ">" "(" arguments ")" of a generic call or method call, after the name.
    struct ТиповойВызов {
        std::vector<ast::Тип> типы;
        std::vector<ast::Выражение> аргументы;
    };
    std::optional<ТиповойВызов> попробовать_типовой_вызов();
    // After «из» of a call: the type list, then "(" arguments ")"; the contexts name the call's kind.
    Итог<ТиповойВызов> разобрать_вызов_после_из(std::string_view контекст_начала, std::string_view контекст_конца);
    std::optional<ТиповойВызов> попытка_типового_вызова();
    // Attempts depend only on where they start, so each start is tried once: without this a chain
    // of nested «f<T>(…» that fails at its end would be re-read exponentially often.
    struct ЗапомненнаяПопытка {
        std::optional<ТиповойВызов> вызов;
        std::uint64_t конец = 0;
        std::vector<Правка> правки;
    };
    std::unordered_map<std::uint64_t, ЗапомненнаяПопытка> попытки;
    std::uint32_t открытых_попыток = 0;

    Итог<ast::Тип> разобрать_основу_типа();

    // The statements with a frame of their own: blocks nest through the dispatcher, so it stays small.
    [[gnu::noinline]] Итог<ast::Оператор> разобрать_для();
    [[gnu::noinline]] Итог<ast::Оператор> разобрать_пока();
    [[gnu::noinline]] Итог<ast::Оператор> разобрать_вернуть();
    [[gnu::noinline]] Итог<ast::Оператор> разобрать_параллельно();
    [[gnu::noinline]] Итог<ast::Оператор> разобрать_выбрать();
    [[gnu::noinline]] Итог<ast::Оператор> разобрать_выражение_оператор();
    [[gnu::noinline]] ast::Оператор развернуть_повторение(std::uint64_t номер, std::uint64_t строка,
                                                          ast::Выражение сколько, ast::Блок тело);

    // Declarations of the top level, each from its introducing keyword.
    Итог<ast::ОбъявлениеСтруктуры> разобрать_структуру();
    Итог<ast::ПолеСтруктуры> разобрать_свойство(std::optional<ast::Видимость> видимость);
    Итог<ast::ОбъявлениеПеречисления> разобрать_перечисление();
    Итог<ast::ОбъявлениеКонтракта> разобрать_контракт();
    Итог<ast::ОбъявлениеВнешнейФункции> разобрать_внешнюю_функцию();
    Итог<ast::верх::Подключение> разобрать_подключение();
    Итог<std::optional<ast::Тип>> разобрать_тип_возврата();
    // "(" parameters ")" and the optional return type of a function, an external function or a
    // contract method; `чего` completes the context texts ("функции", "метода контракта", …).
    struct Сигнатура {
        std::vector<ast::Параметр> параметры;
        std::optional<ast::Тип> тип_возврата;
    };
    Итог<Сигнатура> разобрать_сигнатуру(std::string_view чего);
    // The "<" … ">" or «из» generic parameters after a declaration's name, if any.
    Итог<std::vector<ast::ОбобщённыйПараметр>> разобрать_обобщения_объявления(std::string_view контекст_конца);
    // Whether the current line, up to its first ";", holds «в» with "файл" somewhere after it.
    bool в_строке_есть_в_файл() const;
    // Whether «раз» or «раза» stands at the token `номер` or after it, on its line, before a ";".
    bool дальше_в_строке_раз(std::uint64_t номер) const;
    // Both answers for every token, filled in one backward pass on first use: asked afresh at
    // every statement, the scans would be quadratic in a long line of short statements.
    enum : std::uint8_t { дальше_есть_в_файл = 1, дальше_есть_раз = 2 };
    mutable std::vector<std::uint8_t> что_дальше_в_строке;
    const std::vector<std::uint8_t>& сведения_о_строках() const;
    std::optional<ast::Тип> тип_после_из(const std::string& слово) const;
};

}  // namespace лирна::parser
