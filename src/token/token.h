// Tokens: the smallest units of source text that the parser sees.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace лирна::token {

// The 85 kinds in their fixed order; the order is also the order of the debug form.
enum class Вид : std::uint8_t {
    // With payloads.
    ЦелоеЛит, ДробноеЛит, ТекстЛит, ВерноЛит, НеуказаноЛит, Идентификатор,
    // Keywords.
    Функция, Структура, Внешняя, Как, Контракт, Подключить, Если, Иначе, Для, Каждого, В, Пока,
    Вернуть, Публично, Приватно, Результат, Успех, Ошибка, Слабая, Неизменно, Ссылка, Параллельно,
    Детерминировано, Канал, Это, Прервать, Продолжить, Перечисление, Выбрать, Когда, Конец, Из,
    // Type words, in the order of the first variants of the tree's type.
    Целое, Целое8, Целое16, Целое32, Целое64, Беззнак8, Беззнак16, Беззнак32, Беззнак64,
    Дробное, Дробное32, Дробное64, Текст, Верно,
    // Operators and punctuation.
    Плюс, Минус, Звёздочка, Слэш, Процент, Равно, РавноРавно, НеРавно, Меньше, Больше,
    МеньшеРавно, БольшеРавно, И, Или, Не, Вопрос, Доллар, БитИ, БитИли, БитИскл, БитНе,
    ОткрФигурная, ЗакрФигурная, ОткрКруглая, ЗакрКруглая, ОткрКвадратная, ЗакрКвадратная,
    Точка, Запятая, ТочкаЗапятой, Двоеточие, Стрелка,
    КонецФайла,
};

inline constexpr std::size_t число_видов = static_cast<std::size_t>(Вид::КонецФайла) + 1;

// An escaped dollar ("\$") in a text literal. Interpolation reads a plain "$" as the start of an
// insertion, so the lexer keeps the escaped one apart until the parser turns it back into "$".
inline constexpr char32_t экранированный_доллар = U'\uE024';
inline constexpr std::string_view экранированный_доллар_utf8 = "\xEE\x80\xA4";
// The payload text with every escaped dollar turned back into "$".
std::string без_экранирования_доллара(std::string_view текст);

struct Token {
    Вид вид = Вид::КонецФайла;
    bool флаг = false;            // ВерноЛит
    union {
        std::int64_t целое = 0;   // ЦелоеЛит
        double дробное;           // ДробноеЛит
    };
    std::string текст;            // ТекстЛит, Идентификатор

    static Token простой(Вид в) {
        Token т;
        т.вид = в;
        return т;
    }
    static Token целый(std::int64_t x) {
        Token т = простой(Вид::ЦелоеЛит);
        т.целое = x;
        return т;
    }
    static Token дробный(double x) {
        Token т = простой(Вид::ДробноеЛит);
        т.дробное = x;
        return т;
    }
    static Token текстовый(std::string s) {
        Token т = простой(Вид::ТекстЛит);
        т.текст = std::move(s);
        return т;
    }
    static Token логический(bool b) {
        Token т = простой(Вид::ВерноЛит);
        т.флаг = b;
        return т;
    }
    static Token имя(std::string s) {
        Token т = простой(Вид::Идентификатор);
        т.текст = std::move(s);
        return т;
    }

    // By kind, and for payload kinds by payload (floats by numeric equality).
    bool operator==(const Token& другой) const;
};

struct ТокенСПозицией {
    Token токен;
    std::uint64_t строка = 1;
    std::uint64_t столбец = 1;
    std::uint64_t индекс_начала = 0;
    std::uint64_t индекс_конца = 0;
};

// The description used in "ожидалось …, но встретилось …" messages.
std::string в_тексте(const Token& т);
// Debug form: the kind name, then the payload in parentheses for payload kinds.
std::string отладка(const Token& т);
std::string_view имя_вида(Вид в);
// Written form of keywords, type words and operators; empty for payload kinds and the end of file.
std::string_view написание(Вид в);
// A reserved word, if the name is one exactly (keywords, word operators, да/нет/неуказано).
bool зарезервированное(std::u32string_view слово, Token& итог);

}  // namespace лирна::token
