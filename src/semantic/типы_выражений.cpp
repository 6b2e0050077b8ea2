// Types of expressions carried from a tree to its copy: the two trees are walked side by side, and
// each node of the copy takes the entry of the node at the same place.
#include "semantic/внутреннее.h"

namespace лирна::semantic {

namespace {

class Перенос {
public:
    Перенос(ТипыВыражений& типы, bool забыть) : типы(типы), забыть(забыть) {}

    void выражение(const ast::Выражение& из, const ast::Выражение& в) {
        if (auto где = типы.find(&из); где != типы.end()) {
            РешённыйТип тип = забыть ? std::move(где->second) : где->second;
            if (забыть) типы.erase(где);
            типы.insert_or_assign(&в, std::move(тип));
        }
        std::visit([&]<class В>(const В& а) {
            const В* б = в.template как<В>();
            if (!б) return;
            using namespace ast::выр;
            if constexpr (std::is_same_v<В, ИнтерполированныйТекст>) {
                for (std::size_t i = 0; i < std::min(а.фрагменты.size(), б->фрагменты.size()); ++i) {
                    const auto* х = а.фрагменты[i].template как<ast::фрагмент::Выражение>();
                    const auto* у = б->фрагменты[i].template как<ast::фрагмент::Выражение>();
                    if (х && у) выражение(*х->выражение, *у->выражение);
                }
            } else if constexpr (std::is_same_v<В, МассивЛит>) {
                все(а.элементы, б->элементы);
            } else if constexpr (std::is_same_v<В, ВызовФункции>) {
                все(а.аргументы, б->аргументы);
            } else if constexpr (std::is_same_v<В, ДоступКПолю>) {
                выражение(*а.объект, *б->объект);
            } else if constexpr (std::is_same_v<В, ВызовМетода>) {
                выражение(*а.объект, *б->объект);
                все(а.аргументы, б->аргументы);
            } else if constexpr (std::is_same_v<В, ДоступПоИндексу>) {
                выражение(*а.массив, *б->массив);
                выражение(*а.индекс, *б->индекс);
            } else if constexpr (std::is_same_v<В, Бинарное>) {
                выражение(*а.левое, *б->левое);
                выражение(*а.правое, *б->правое);
            } else if constexpr (std::is_same_v<В, Унарное>) {
                выражение(*а.операнд, *б->операнд);
            } else if constexpr (std::is_same_v<В, Проброс> || std::is_same_v<В, Успех> || std::is_same_v<В, Ошибка>) {
                выражение(*а.значение, *б->значение);
            }
        }, из.вариант);
    }

    void блок(const ast::Блок& из, const ast::Блок& в) {
        for (std::size_t i = 0; i < std::min(из.size(), в.size()); ++i) оператор(*из[i].first, *в[i].first);
    }

private:
    void все(const std::vector<ast::Выражение>& из, const std::vector<ast::Выражение>& в) {
        for (std::size_t i = 0; i < std::min(из.size(), в.size()); ++i) выражение(из[i], в[i]);
    }

    void место(const ast::МестоЗаписи& из, const ast::МестоЗаписи& в) {
        if (const auto* а = из.как<ast::место::Поле>()) {
            if (const auto* б = в.как<ast::место::Поле>()) место(*а->объект, *б->объект);
        } else if (const auto* а = из.как<ast::место::Индекс>()) {
            if (const auto* б = в.как<ast::место::Индекс>()) {
                место(*а->массив, *б->массив);
                выражение(*а->индекс, *б->индекс);
            }
        }
    }

    void оператор(const ast::Оператор& из, const ast::Оператор& в) {
        std::visit([&]<class В>(const В& а) {
            const В* б = в.template как<В>();
            if (!б) return;
            using namespace ast::опер;
            if constexpr (std::is_same_v<В, ОбъявлениеСТипом> || std::is_same_v<В, ОбъявлениеНеизменное>) {
                выражение(а.значение, б->значение);
            } else if constexpr (std::is_same_v<В, Присваивание>) {
                место(а.место, б->место);
                выражение(а.значение, б->значение);
            } else if constexpr (std::is_same_v<В, ВыражениеОператор>) {
                выражение(а.выражение, б->выражение);
            } else if constexpr (std::is_same_v<В, Если>) {
                выражение(а.условие, б->условие);
                блок(а.тогда, б->тогда);
                if (а.иначе && б->иначе) блок(*а.иначе, *б->иначе);
            } else if constexpr (std::is_same_v<В, ЦиклДляКаждого>) {
                выражение(а.коллекция, б->коллекция);
                блок(а.тело, б->тело);
            } else if constexpr (std::is_same_v<В, ЦиклПока>) {
                выражение(а.условие, б->условие);
                блок(а.тело, б->тело);
            } else if constexpr (std::is_same_v<В, Вернуть>) {
                if (а.значение && б->значение) выражение(*а.значение, *б->значение);
            } else if constexpr (std::is_same_v<В, Параллельно>) {
                блок(а.тело, б->тело);
            } else if constexpr (std::is_same_v<В, Выбрать>) {
                выражение(а.значение, б->значение);
                for (std::size_t i = 0; i < std::min(а.ветки.size(), б->ветки.size()); ++i)
                    блок(а.ветки[i].тело, б->ветки[i].тело);
                if (а.иначе && б->иначе) блок(*а.иначе, *б->иначе);
            }
        }, из.вариант);
    }

    ТипыВыражений& типы;
    bool забыть;
};

}  // namespace

void перенести_типы_выражений(ТипыВыражений& типы, const ast::Выражение& из, const ast::Выражение& в, bool забыть) {
    Перенос(типы, забыть).выражение(из, в);
}

void перенести_типы_выражений(ТипыВыражений& типы, const ast::Блок& из, const ast::Блок& в, bool забыть) {
    Перенос(типы, забыть).блок(из, в);
}

}  // namespace лирна::semantic
