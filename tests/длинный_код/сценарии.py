#!/usr/bin/env python3
"""Long flat code and deep nesting, generated here rather than kept as files:
`сценарии.py ЗАПУСТИТЬ СЦЕНАРИЙ`. A flat program builds, prints its value and goes through the
converter; deep nesting is refused with the nesting message, exit 1, never a signal."""
import os
import subprocess
import sys
import tempfile


def сумма(n):
    return "функция главная()\n    целое с = " + " + ".join(["1"] * n) + "\n    вывести(с)\nконец\n", str(n)


def произведение(n):
    # Mostly ones, a two at every thousandth place, so the value stays small and checks every factor.
    множители = ["2" if i % 1000 == 0 else "1" for i in range(n)]
    return ("функция главная()\n    целое п = " + " * ".join(множители) + "\n    вывести(п)\nконец\n",
            str(2 ** len(range(0, n, 1000))))


def слова(n):
    return ("функция главная()\n    целое с = " + " + ".join(["один", "два"] * (n // 2)) + "\n    вывести(с)\nконец\n",
            str(3 * (n // 2)))


def выбор(n):
    варианты = "".join(f"    В{i}\n" for i in range(n))
    ветки = "".join(f"    когда В{i}\n        вернуть {i * 3}\n" for i in range(n))
    текст = (f"перечисление Много\n{варианты}конец\n\n"
             f"функция номер(Много м): целое\n    выбрать м\n{ветки}    конец\nконец\n\n"
             f"функция главная()\n    вывести(номер(Много.В0))\n    вывести(номер(Много.В{n // 2}))\n"
             f"    вывести(номер(Много.В{n - 1}))\nконец\n")
    return текст, f"0\n{n // 2 * 3}\n{(n - 1) * 3}"


def иначе_если(n):
    звенья = "".join(f"    иначе если н == {i}\n        вернуть {i * 3}\n" for i in range(1, n))
    текст = (f"функция номер(целое н): целое\n    если н == 0\n        вернуть 0\n{звенья}"
             f"    иначе\n        вернуть -1\n    конец\nконец\n\n"
             f"функция главная()\n    вывести(номер(0))\n    вывести(номер({n // 2}))\n"
             f"    вывести(номер({n - 1}))\n    вывести(номер({n}))\nконец\n")
    return текст, f"0\n{n // 2 * 3}\n{(n - 1) * 3}\n-1"


ПЛОСКИЕ = {
    "сумма": lambda: сумма(100_000),
    "произведение": lambda: произведение(20_000),
    "слова": lambda: слова(20_000),
    "выбрать": lambda: выбор(10_000),
    "иначе_если": lambda: иначе_если(10_000),
}

ГЛУБОКИЕ = {
    "скобки": lambda: "функция главная()\n    вывести(" + "(" * 60_000 + "1" + ")" * 60_000 + ")\nконец\n",
    "блоки": lambda: "функция главная()\n" + "если да\n" * 60_000 + "вывести(1)\n" + "конец\n" * 60_000 + "конец\n",
}


def выполнить(команда, папка):
    return subprocess.run(команда, cwd=папка, capture_output=True, timeout=900)


def плоский(запустить, имя):
    текст, ожидается = ПЛОСКИЕ[имя]()
    with tempfile.TemporaryDirectory(prefix="лирна-длинный-") as папка:
        файл = os.path.join(папка, "длинный.код")
        with open(файл, "w", encoding="utf-8") as ф:
            ф.write(текст)
        итог = выполнить([запустить, файл], папка)
        вывод = итог.stdout.decode("utf-8", "replace").strip()
        if итог.returncode != 0 or вывод != ожидается:
            return f"сборка: код {итог.returncode}, вывод {вывод[:200]!r}, ожидалось {ожидается[:200]!r}: " + \
                итог.stderr.decode("utf-8", "replace")[:500]
        # The converter keeps the text working: its output builds and prints the same.
        конверсия = выполнить([запустить, "--в-русский", файл], папка)
        if конверсия.returncode != 0:
            return f"--в-русский: код {конверсия.returncode}: " + конверсия.stderr.decode("utf-8", "replace")[:500]
        with open(файл, "wb") as ф:
            ф.write(конверсия.stdout)
        итог = выполнить([запустить, файл], папка)
        вывод = итог.stdout.decode("utf-8", "replace").strip()
        if итог.returncode != 0 or вывод != ожидается:
            return f"после --в-русский: код {итог.returncode}, вывод {вывод[:200]!r}"
    return None


def глубокий(запустить, имя):
    with tempfile.TemporaryDirectory(prefix="лирна-глубокий-") as папка:
        файл = os.path.join(папка, "глубокий.код")
        with open(файл, "w", encoding="utf-8") as ф:
            ф.write(ГЛУБОКИЕ[имя]())
        for команда in ([запустить, файл], [запустить, "--в-русский", файл]):
            итог = выполнить(команда, папка)
            ошибки = итог.stderr.decode("utf-8", "replace")
            if итог.returncode != 1 or "слишком глубокая вложенность" not in ошибки:
                return f"{команда[1:-1]}: код {итог.returncode}, ожидался 1 с сообщением о вложенности: {ошибки[:300]}"
    return None


def main():
    запустить, сценарий = os.path.abspath(sys.argv[1]), sys.argv[2]
    провал = плоский(запустить, сценарий) if сценарий in ПЛОСКИЕ else глубокий(запустить, сценарий)
    if провал:
        print(f"{сценарий}: {провал}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
