#!/usr/bin/env python3
"""The debugger end to end: `сценарии.py ОТЛАДЧИК ИМЯ` runs one scenario of the table below against
the built front end, real gdb and lldb-19, and stub engines on PATH."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

ЗДЕСЬ = os.path.dirname(os.path.abspath(__file__))
ШАГИ = ["остановка на 9", "остановка в Счётчик.прибавить", "запуск", "шаг", "значение сумма", "где", "дальше", "дальше", "выход"]
НЕТ_ДВИЖКА = ("Ошибка: нужен gdb или lldb: поставьте один из них (на macOS lldb идёт вместе с Xcode Command Line Tools, "
              "на Linux — пакет gdb)\n")


def заглушки(папка, имена, тело="exit 1"):
    """Stub engines that answer "--version" as told; their folder goes first on PATH."""
    путь = os.path.join(папка, "заглушки")
    os.makedirs(путь, exist_ok=True)
    for имя in имена:
        файл = os.path.join(путь, имя)
        with open(файл, "w") as f:
            f.write("#!/bin/sh\n" + тело + "\n")
        os.chmod(файл, 0o755)
    return путь


def запустить(отладчик, папка, аргументы, ввод, путь_вперёд=None, окружение=None, время=120):
    env = dict(os.environ)
    env.pop("ЛИРНА_ДВИЖОК", None)
    if путь_вперёд:
        env["PATH"] = путь_вперёд + ":" + env["PATH"]
    env.update(окружение or {})
    # A session of its own: no terminal, as in CI, so the engines' terminal paths stay off.
    return subprocess.run([отладчик] + аргументы, cwd=папка, input=ввод.encode(), capture_output=True, env=env,
                          timeout=время, start_new_session=True)


def подходит(строка, о):
    """A line ending in "…" only has to begin so, one beginning with "…" only has to hold the rest."""
    if о.startswith("…"):
        return о[1:] in строка
    return строка.startswith(о[:-1]) if о.endswith("…") else строка == о


def по_порядку(вывод, ожидаемые):
    """Each expected line, in order."""
    строки = [с.replace("(лирна) ", "") for с in вывод.split("\n")]
    i = 0
    for о in ожидаемые:
        while i < len(строки) and not подходит(строки[i], о):
            i += 1
        if i == len(строки):
            sys.exit(f"нет строки {о!r} (по порядку) в выводе:\n{вывод}")
        i += 1


def проверить(итог, код, вывод=None, ошибки=None, по_порядку_строк=None):
    out, err = итог.stdout.decode(), итог.stderr.decode()
    if итог.returncode != код:
        sys.exit(f"код выхода {итог.returncode}, а не {код}\nвывод:\n{out}\nошибки:\n{err}")
    if вывод is not None and out != вывод:
        sys.exit(f"вывод {out!r}, а не {вывод!r}")
    if ошибки is not None and err != ошибки:
        sys.exit(f"ошибки {err!r}, а не {ошибки!r}")
    if по_порядку_строк:
        по_порядку(out, по_порядку_строк)


def gdb(отладчик, папка):
    проверить(запустить(отладчик, папка, ["отладка.код"], "\n".join(ШАГИ) + "\n"), 0, по_порядку_строк=[
        "Отладчик «Лирны»: отладка.код (движок: gdb). Скажите «помощь», чтобы увидеть команды.",
        "Остановка 1: файл отладка.код, строка 9",
        "Остановка 2: файл отладка.код, строка …",
        "Остановились (остановка 1): сложить (а=2, б=3), файл отладка.код:9",
        "   9 │     целое сумма = а + б",
        "  10 │     вернуть сумма",
        "5",
        "#0  сложить (а=2, б=3), файл отладка.код:10",
        "#1  главная (), файл отладка.код:14",
        "Продолжаем.",
        "Остановились (остановка 2): Счётчик.прибавить…",
        "Продолжаем.",
        "6",
        "Программа завершилась.",
    ])


def lldb(отладчик, папка):
    путь = заглушки(папка, ["gdb", "lldb", "lldb-18"])
    итог = запустить(отладчик, папка, ["отладка.код"], "\n".join(ШАГИ) + "\n", путь)
    проверить(итог, 0, по_порядку_строк=[
        "Отладчик «Лирны»: отладка.код (движок: lldb-19). Скажите «помощь», чтобы увидеть команды.",
        "  поток #1, причина: остановка 1.1",
        "  поток #1, причина: шаг",
        "5",
        "#0: …",
        "  поток #1, причина: остановка 2.1",
        "Программа завершилась.",
    ])
    кадр = [с for с in итог.stdout.decode().split("\n") if с.startswith("#0: ")]
    if not any("сложить" in с and ", файл отладка.код:10" in с for с in кадр):
        sys.exit(f"нет кадра сложить в строке 10: {кадр}")


def внутрь(отладчик, папка, движок):
    """A step into a method, a generic instance and a plain function stops with the arguments in place."""
    шаги = ["остановка на 21", "запуск", "внутрь", "значение сумма", "наружу", "шаг", "внутрь", "значение а",
            "значение б", "наружу", "шаг", "внутрь", "значение а", "значение б", "выход"]
    путь = заглушки(папка, ["gdb", "lldb", "lldb-18"]) if движок == "lldb" else None
    кадры = [("Счёт.добавить", "сумма=25"), ("наибольшее__целое", "а=31, б=17"), ("разность", "а=50, б=8")]
    кадр = "{} ({})…" if движок == "gdb" else "…`{}({}), файл внутрь.код:"
    значения = [["25"], ["31", "17"], ["50", "8"]]
    ожидаемые = []
    for (имя, аргументы), свои in zip(кадры, значения):
        ожидаемые += [кадр.format(имя, аргументы)] + свои
    проверить(запустить(отладчик, папка, ["внутрь.код"], "\n".join(шаги) + "\n", путь), 0, по_порядку_строк=ожидаемые)


def терминал(отладчик, папка):
    """The program talks to the terminal itself: gdb under tmux, with set inferior-tty."""
    сокет = "лирна-" + str(os.getpid())
    tmux = ["tmux", "-L", сокет, "-f", "/dev/null"]
    команда = f"cd '{папка}' && '{отладчик}' отладка.код; echo КОД=$?; sleep 60"
    subprocess.run(tmux + ["new-session", "-d", "-x", "200", "-y", "60", команда], check=True)
    try:
        def экран():
            return subprocess.run(tmux + ["capture-pane", "-p", "-S", "-200"], capture_output=True).stdout.decode()

        def ждать(что):
            срок = time.time() + 60
            while time.time() < срок:
                if что in экран():
                    return
                time.sleep(0.2)
            sys.exit(f"на экране нет {что!r}:\n{экран()}")

        ждать("(лирна)")  # the pane drops trailing blanks
        for строка, признак in [("старт", "Остановились в начале: главная ()"), ("дальше", "Программа завершилась."),
                                ("выход", "КОД=0")]:
            subprocess.run(tmux + ["send-keys", "-l", строка], check=True)
            subprocess.run(tmux + ["send-keys", "Enter"], check=True)
            ждать(признак)
        строки = экран().split("\n")
        if "6" not in строки:
            sys.exit("вывод программы «6» не на терминале:\n" + "\n".join(строки))
    finally:
        subprocess.run(tmux + ["kill-server"], capture_output=True)


def отказы(отладчик, папка):
    использование = "Использование: отладчик программа.код [аргументы программы]\nПосле входа скажите «помощь», чтобы увидеть команды.\n"
    проверить(запустить(отладчик, папка, [], ""), 0, вывод=использование)
    проверить(запустить(отладчик, папка, ["-h"], ""), 0, вывод=использование)
    проверить(запустить(отладчик, папка, ["помощь"], ""), 1, вывод="", ошибки="Ошибка: файл «помощь» не найден\n")
    проверить(запустить(отладчик, папка, ["сломана.код"], ""), 1, вывод="", ошибки=(
        "Ошибка семантического анализа на строке 3: нельзя выполнить арифметическую операцию над разными типами: текст и целое\n"
        "Ошибка: программа не собралась, отлаживать пока нечего\n"))
    все = заглушки(os.path.join(папка, "все"), ["gdb", "lldb", "lldb-18", "lldb-19"])
    проверить(запустить(отладчик, папка, ["отладка.код"], "", все), 1, ошибки=НЕТ_ДВИЖКА)
    # gdb is installed, but ЛИРНА_ДВИЖОК=lldb passes it over.
    три = заглушки(os.path.join(папка, "три"), ["lldb", "lldb-18", "lldb-19"])
    проверить(запустить(отладчик, папка, ["отладка.код"], "", три, {"ЛИРНА_ДВИЖОК": "lldb"}), 1, ошибки=НЕТ_ДВИЖКА)
    # An engine that ends at once: the greeting still comes, the first command finds it gone.
    уходит = заглушки(os.path.join(папка, "уходит"), ["gdb"], 'if [ "$1" = --version ]; then exit 0; fi; exit 0')
    проверить(запустить(отладчик, папка, ["отладка.код"], "код\nшаг\n", уходит), 0, вывод=(
        "Отладчик «Лирны»: отладка.код (движок: gdb). Скажите «помощь», чтобы увидеть команды.\n"
        "(лирна) Отладчик завершился.\n"))
    # End of input at the prompt, a blank line, an unknown word, help.
    итог = запустить(отладчик, папка, ["отладка.код"], "   \nпрыгай Выше\nпомощь\n")
    проверить(итог, 0, по_порядку_строк=["Не понимаю «прыгай Выше». Скажите «помощь».",
                                         "Команды отладчика (пишите по-русски, как удобно):",
                                         "Значения видны у целых, дробных и «верно»; текст и структуры пока не описаны."])


def зависания(отладчик, папка):
    """Programs and engines that once kept the front end waiting for ever."""
    def программа(имя, тело):
        with open(os.path.join(папка, имя), "w") as f:
            f.write("функция главная()\n" + тело + "конец\n")

    # Without a terminal the program reads the null device, not gdb's input with our markers.
    программа("чтение.код", "    с = прочитать_строку()\n    вывести(1)\n")
    проверить(запустить(отладчик, папка, ["чтение.код"], "запуск\nгде\nвыход\n"), 0,
              по_порядку_строк=["1", "Программа завершилась."])
    # The program's arguments reach it unchanged, quotes and dollars included, past gdb's shell.
    программа("арг.код", "    а = аргументы_командной_строки()\n    н = 0\n    пока н < а.размер()\n"
                         "        вывести(а.получить(н))\n        н = н + 1\n    конец\n")
    аргументы = ["один", "два три", "ч'е\"т", "$HOME"]
    проверить(запустить(отладчик, папка, ["арг.код"] + аргументы, "запуск\nвыход\n"), 0,
              по_порядку_строк=аргументы + ["Программа завершилась."])
    # An engine that ends while something it started holds its pipes: its end is noticed at once.
    держит = заглушки(os.path.join(папка, "держит"), ["gdb"], 'if [ "$1" = --version ]; then exit 0; fi; sleep 30 & exit 0')
    итог = запустить(отладчик, папка, ["чтение.код"], "код\n", держит, время=15)
    проверить(итог, 0, по_порядку_строк=["Отладчик завершился."])
    # The marker word in the program's output ends a wait early; gdb, still running the program,
    # never reads "quit": the exit sequence does not wait for it for ever.
    программа("занят.код", '    вывести("ЛИРНА_КОНЕЦ_ОТВЕТА")\n    выполнить_команду("sleep 60")\n')
    проверить(запустить(отладчик, папка, ["занят.код"], "запуск\nвыход\n", время=30), 0)


СЦЕНАРИИ = {"gdb": gdb, "lldb": lldb, "терминал": терминал, "отказы": отказы, "зависания": зависания,
            "внутрь_gdb": lambda о, п: внутрь(о, п, "gdb"), "внутрь_lldb": lambda о, п: внутрь(о, п, "lldb")}

if __name__ == "__main__":
    отладчик, имя = os.path.abspath(sys.argv[1]), sys.argv[2]
    with tempfile.TemporaryDirectory() as папка:
        for файл in ("отладка.код", "сломана.код", "внутрь.код"):
            shutil.copy(os.path.join(ЗДЕСЬ, файл), папка)
        СЦЕНАРИИ[имя](отладчик, папка)
    print("пройдено:", имя)
