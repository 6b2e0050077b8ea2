/*
 * Turns one line of gdb or lldb output into the Russian text shown to the user. `перевести` strips
 * the line ending and one prompt, `шум` filters out chatter, and `переведённая` tries its patterns
 * from top to bottom, where the first match wins. The order therefore matters wherever patterns
 * share a beginning. An empty optional hides the line, and a line that no pattern knows is still
 * shown, with only type names and truth values replaced.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "общее/юникод.h"
#include "отладчик/отладчик.h"

namespace лирна::отладчик {

namespace {

using Пара = std::pair<std::string_view, std::string_view>;

constexpr std::string_view НЕ_ЗАПУЩЕНА = "Программа не запущена. Скажите «запуск» или «старт».";

bool есть(std::string_view s, std::string_view x) { return s.find(x) != std::string_view::npos; }

// Replaces from left to right and never searches the inserted text again. `что` must not be empty,
// since `от` would then stop advancing and the loop would not end.
std::string заменить(std::string_view s, std::string_view что, std::string_view чем) {
    std::string итог;
    for (std::size_t от = 0;;) {
        const auto где = s.find(что, от);
        итог.append(s.substr(от, где == std::string_view::npos ? std::string_view::npos : где - от));
        if (где == std::string_view::npos) return итог;
        итог.append(чем);
        от = где + что.size();
    }
}

std::string место(std::string_view s) { return заменить(s, " at ", ", файл "); }

// Without the separator the whole text comes back, so callers always have something to show.
std::string_view после_последнего(std::string_view s, std::string_view x) {
    const auto где = s.rfind(x);
    return где == std::string_view::npos ? s : s.substr(где + x.size());
}

// Between the first occurrence and the second one.
std::string_view кусок_после_первого(std::string_view s, std::string_view x) {
    const auto где = s.find(x);
    if (где == std::string_view::npos) return {};
    s.remove_prefix(где + x.size());
    // When there is no second occurrence, `find` gives npos and the piece runs to the end of the
    // line.
    return s.substr(0, s.find(x));
}

// Splits at the first occurrence only; a missing separator is nullopt, which differs from two
// empty halves.
std::optional<Пара> разделить(std::string_view s, std::string_view x) {
    const auto где = s.find(x);
    if (где == std::string_view::npos) return std::nullopt;
    return Пара{s.substr(0, где), s.substr(где + x.size())};
}

std::string первое_слово(std::string_view s) {
    const std::u32string символы = юникод::декодировать(s);
    // In a text of white space alone both iterators end up at the end, giving an empty word.
    const auto начало = std::ranges::find_if_not(символы, юникод::пробел);
    const auto конец = std::find_if(начало, символы.end(), юникод::пробел);
    return юникод::закодировать(std::u32string(начало, конец));
}

// Also true for an empty text, unlike `число`.
bool только_цифры(std::string_view s) {
    return std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
}

bool цифра(char c) { return c >= '0' && c <= '9'; }

// A source line "N<tab>C": the number right-aligned in four columns, then the mark.
std::optional<std::string> строка_кода(std::string_view s, std::string_view знак, bool без_отступа) {
    // Without a tab, or with anything but digits before it, the text is no source line, and the
    // caller goes on with its other patterns.
    const auto части = разделить(s, "\t");
    if (!части) return std::nullopt;
    const std::string номер = юникод::обрезать(части->first);
    if (!число(номер)) return std::nullopt;
    std::string_view код = части->second;
    // Code of nothing but spaces makes the search return npos; the minimum turns that into
    // removing the whole text.
    if (без_отступа) код.remove_prefix(std::min(код.find_first_not_of(' '), код.size()));
    // Number 12 gets two spaces in front, and a number of four or more digits gets none.
    std::string итог(номер.size() < 4 ? 4 - номер.size() : 0, ' ');
    итог += номер;
    итог += ' ';
    итог += знак;
    итог += ' ';
    итог += код;
    return итог;
}

// Start-up chatter and frames of the C runtime: nothing the user asked about.
bool шум(std::string_view s) {
    constexpr std::array<std::string_view, 14> НАЧАЛА{
        "[Thread debugging", "Using host libthread_db", "Starting program",
        "warning: Error disabling address space randomization", "Reading symbols", "Current executable set to",
        "(lldb) target create", "[New Thread", "Download failed", "target create",
        "This GDB supports auto-downloading", "Enable debuginfod", "Debuginfod has been", "Debuginfod ",
    };
    if (std::ranges::any_of(НАЧАЛА, [&](std::string_view н) { return s.starts_with(н); })) return true;
    // "Process " also begins exit and stop lines that need their own handling, so the second
    // phrase must be there too.
    if (s.starts_with("Process ") && есть(s, " launched:")) return true;
    if (s.starts_with("[Thread ") && есть(s, "exited")) return true;
    if (s.starts_with("Target ") && есть(s, " stopped.")) return true;
    constexpr std::array<std::string_view, 5> ВНУТРИ{"libdyld", "libc.so", "__libc_start", "dyld`", "`_start"};
    return std::ranges::any_of(ВНУТРИ, [&](std::string_view в) { return есть(s, в); });
}

// The pairs are applied anywhere in the text, so a field inside a structure changes too: "{ok =
// true}" becomes "{ok = да}". A bare "true" or "false" is replaced only when it is the whole
// value.
std::string простые_значения(std::string s) {
    constexpr std::array<Пара, 7> ЗАМЕНЫ{{
        {"(long)", "(целое)"}, {"(int)", "(целое32)"}, {"(double)", "(дробное)"}, {"(float)", "(дробное32)"},
        {"(bool)", "(верно)"}, {" = true", " = да"}, {" = false", " = нет"},
    }};
    for (const auto& [что, чем] : ЗАМЕНЫ) s = заменить(s, что, чем);
    if (s == "true") return "да";
    if (s == "false") return "нет";
    return s;
}

// The text must not be empty, because several tests below read `s[0]`; `перевести` returns earlier
// for an empty line.
std::optional<std::string> переведённая(std::string_view s) {
    if (s.starts_with("Breakpoint ")) {
        const std::string_view r = s.substr(11);
        if (const auto по_адресу = разделить(r, " at ")) {
            if (const auto файл = разделить(по_адресу->second, ": file ")) {
                std::string f = заменить(файл->second, ", line ", ", строка ");
                while (!f.empty() && f.back() == '.') f.pop_back();
                return "Остановка " + std::string(по_адресу->first) + ": файл " + f;
            }
        }
        // The digits test keeps out lldb's "Breakpoint 1: where = ..., address = ...", which also
        // holds a comma; that form is handled further down.
        if (const auto стоп = разделить(r, ", "); стоп && только_цифры(стоп->first)) {
            return "Остановились (остановка " + std::string(стоп->first) + "): " + место(стоп->second);
        }
    }
    if (s.starts_with("Temporary breakpoint ")) {
        if (const auto стоп = разделить(s.substr(21), ", ")) return "Остановились в начале: " + место(стоп->second);
        return std::nullopt;
    }
    if (s.starts_with("Continuing.")) return "Продолжаем.";
    if (s.starts_with("Run till exit from ")) return "Выходим из функции: " + место(s.substr(19));
    if (s.starts_with("[Inferior ")) {
        if (есть(s, "exited normally")) return "Программа завершилась.";
        if (есть(s, "exited with code")) {
            // From "exited with code 01]" this takes "01]", and the loop drops the bracket.
            std::string_view код = после_последнего(s, "code ");
            while (код.ends_with(']')) код.remove_suffix(1);
            return "Программа завершилась с кодом " + std::string(код) + ".";
        }
    }
    if (s.starts_with("Process ")) {
        if (есть(s, " exited with status = ")) {
            // lldb may add the code in hexadecimal, as in "= 3 (0x00000003)", so only the first
            // word counts.
            const std::string код = первое_слово(после_последнего(s, "= "));
            if (код == "0") return "Программа завершилась.";
            return "Программа завершилась с кодом " + код + ".";
        }
        // Hidden, since the thread line with the stop reason tells the user more.
        if (есть(s, " stopped")) return std::nullopt;
    }
    if (есть(s, "stop reason = breakpoint") || есть(s, "stop reason = step over") || есть(s, "stop reason = step in") ||
        есть(s, "stop reason = step out")) {
        // "* thread #1, name = 'a', stop reason = breakpoint 1.1" becomes "  поток #1, причина:
        // остановка 1.1".
        std::string копия(s);
        for (const std::string_view поле : {", queue = '", ", name = '"}) {
            const auto начало = копия.find(поле);
            if (начало == std::string::npos) continue;
            // The search starts past the opening quote, which is part of `поле`. If no closing
            // quote follows, the field stays in the line.
            const auto кавычка = копия.find('\'', начало + поле.size());
            if (кавычка != std::string::npos) копия.erase(начало, кавычка + 1 - начало);
        }
        constexpr std::array<Пара, 6> ЗАМЕНЫ{{
            {"* thread", "  поток"}, {"stop reason = ", "причина: "}, {"breakpoint", "остановка"},
            {"step over", "шаг"}, {"step in", "внутрь"}, {"step out", "наружу"},
        }};
        for (const auto& [что, чем] : ЗАМЕНЫ) копия = заменить(копия, что, чем);
        return копия;
    }
    if (есть(s, "No process") || есть(s, "invalid process") || есть(s, "There is no process") ||
        есть(s, "is not being run")) {
        return std::string(НЕ_ЗАПУЩЕНА);
    }
    if (s.starts_with("No symbol \"")) {
        std::string_view имя = s.substr(11);
        const auto кавычка = имя.find('"');
        имя = кавычка == std::string_view::npos ? std::string_view{} : имя.substr(0, кавычка);
        return "Нет переменной «" + std::string(имя) +
               "» в этом месте. Скажите «переменные», чтобы увидеть, какие есть.";
    }
    if (s.starts_with("No frame selected") || s.starts_with("No stack")) return "Программа не запущена: стека нет.";
    if (s.starts_with("No locals.")) return "Здесь нет переменных.";
    if (s.starts_with("No arguments.")) return "У функции нет параметров.";
    if (s.starts_with("No breakpoints or watchpoints")) return "Остановок нет.";
    // "Value returned is $1 = 7" shows only the 7.
    if (s.starts_with("Value returned is ")) return "Вернулось: " + std::string(после_последнего(s, "= "));
    // A row of gdb's breakpoint table.
    if (есть(s, " breakpoint ") && есть(s, " in ") && есть(s, " at ") && цифра(s[0])) {
        // "1 breakpoint keep y 0x1139 in main at a.c:5" becomes "  1  остановка в main  a.c:5".
        return "  " + первое_слово(s) + "  остановка в " + заменить(кусок_после_первого(s, " in "), " at ", "  ");
    }
    if (s.starts_with("Num ") && есть(s, "Disp")) return std::nullopt;
    if (s.starts_with("Initial frame selected; you cannot go down")) return "Ниже спускаться некуда.";
    if (s.starts_with("Initial frame selected; you cannot go up")) return "Выше подниматься некуда.";
    // The bare beginning comes last; placed earlier, it would also catch the "go down" message and
    // answer with the wrong direction.
    if (s.starts_with("Initial frame")) return "Выше подниматься некуда.";
    if (s.starts_with("Hardware watchpoint ")) return заменить(s, "Hardware watchpoint", "Наблюдение");
    if (s.starts_with("Hardware watchpoint") || s.starts_with("Watchpoint ")) return заменить(s, "Watchpoint", "Наблюдение");
    if (s.starts_with("Old value =")) return заменить(s, "Old value =", "Было:");
    if (s.starts_with("New value =")) return заменить(s, "New value =", "Стало:");
    if (s.starts_with("0x") && есть(s, " in ")) return "Вернулись в " + место(кусок_после_первого(s, " in "));
    if (есть(s, "Process must be launched") || есть(s, "requires a process which is currently stopped")) {
        return std::string(НЕ_ЗАПУЩЕНА);
    }
    if (s.starts_with("Process ") && есть(s, " resuming")) return std::nullopt;
    // "Return value: (int) $0 = 7" loses its type and history name and leaves 7.
    if (s.starts_with("Return value: ")) return "Вернулось: " + std::string(после_последнего(s.substr(14), " = "));
    if (s.starts_with("Breakpoint ")) {
        // lldb's form: "Breakpoint 1: where = a.out`main at a.c:5, address = 0x1139" becomes
        // "Остановка 1: a.out`main, файл a.c:5". Without an address the whole rest is kept.
        if (const auto где = разделить(s.substr(11), ": where = ")) {
            const std::string_view t = где->second;
            return "Остановка " + std::string(где->first) + ": " + место(t.substr(0, t.find(", address")));
        }
    }
    // lldb marks the current line with an arrow: "-> 5", a tab and "  x = 1;" become "   5 ▶ x =
    // 1;". If no numbered line follows the arrow, the later patterns still get their turn.
    if (s.starts_with("-> ")) {
        if (auto итог = строка_кода(s.substr(3), "▶", true)) return итог;
    }
    {
        // lldb indents its frames and puts a star before the selected one; both kinds end up
        // starting with "#" and the frame number.
        const std::string без_отступа = юникод::обрезать_слева(s);
        for (const std::string_view начало : {"* frame #", "frame #"}) {
            if (без_отступа.starts_with(начало)) return "#" + место(std::string_view(без_отступа).substr(начало.size()));
        }
    }
    // "(bool) $1 = true" becomes "да": the type and the history name are dropped.
    if (s[0] == '(' && есть(s, ") $")) {
        if (const auto части = разделить(s, " = ")) return заменить(заменить(части->second, "true", "да"), "false", "нет");
    }
    // gdb's "$1 = 42": only the value is shown, and the value is never a frame.
    std::string_view значение = s;
    const auto история = s[0] == '$' ? разделить(s, " = ") : std::nullopt;
    if (история) {
        значение = история->second;
    } else if (s[0] == '#') {
        // gdb's frame address: "#1  0x5189 in сложить" shows as "#1  сложить".
        std::string кадр(s);
        if (const auto адрес = кадр.find(" 0x"); адрес != std::string::npos) {
            // The cut runs from the space before the address through the "n" of " in ", so the
            // space after it survives and the gap of two spaces stays.
            if (const auto в = кадр.find(" in ", адрес); в != std::string::npos) кадр.erase(адрес, в + 3 - адрес);
        }
        return место(кадр);
    }
    // A gdb listing line keeps its code's indentation behind the mark; whatever is not such a line
    // is treated as a value.
    if (auto итог = строка_кода(значение, "│", false)) return итог;
    return простые_значения(std::string(значение));
}

}  // namespace

std::optional<std::string> перевести(std::string_view строка) {
    while (!строка.empty() && (строка.back() == '\r' || строка.back() == '\n')) строка.remove_suffix(1);
    if (строка.starts_with("(gdb) ")) {
        строка.remove_prefix(6);
    } else if (строка.starts_with("(lldb) ")) {
        строка.remove_prefix(7);
    }
    // An empty line, or one that held only a prompt, is shown as an empty line.
    if (строка.empty()) return std::string();
    // Has to run before the translation, whose last step would let the chatter through as an
    // ordinary value.
    if (шум(строка)) return std::nullopt;
    return переведённая(строка);
}

}  // namespace лирна::отладчик
