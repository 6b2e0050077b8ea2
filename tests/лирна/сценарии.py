#!/usr/bin/env python3
"""The front command end to end: `сценарии.py ЛИРНА ИМЯ` runs one scenario of the table at the end
against the built `лирна`, copied into scratch folders beside recording stand-ins, and raw TCP
listeners on 127.0.0.1 that the scenario starts and stops itself."""
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time

ЗДЕСЬ = os.path.dirname(os.path.abspath(__file__))
ВЕРСИЯ = "Лирна 0.4.16\n"
ХОСТ_NDK = "linux-x86_64"
ШАГИ = ("1/3  Достаю библиотеки SDL из шаблона...\n"
        "2/3  Компилирую программу под Android (arm64)...\n"
        "3/3  Упаковываю и подписываю...\n")
ГОТОВО = "Готово. Скопируйте {} на телефон и установите (разрешите установку из неизвестных источников).\n"

# A stand-in records each call in a numbered folder of $STANDIN_LOG: its name, $0, the arguments
# (NUL-separated), the physical current folder, PATH, LIRNA_ANDROID_LIBDIR and its SigIgn mask; the
# rest of its script is the scenario's.
ЗАПИСЬ = r"""#!/bin/sh
i=0
while ! mkdir "$STANDIN_LOG/$i" 2>/dev/null; do i=$((i+1)); done
d="$STANDIN_LOG/$i"
printf '%s' "{имя}" > "$d/имя"
printf '%s' "$0" > "$d/путь"
printf '%s' "$#" > "$d/число"
printf '%s\0' "$@" > "$d/аргументы"
pwd -P > "$d/папка"
printf '%s' "$PATH" > "$d/PATH"
printf '%s' "${{LIRNA_ANDROID_LIBDIR-нет}}" > "$d/LIBDIR"
grep SigIgn /proc/$$/status > "$d/SigIgn"
"""


class Провал(Exception):
    pass


def требовать(условие, что):
    if not условие:
        raise Провал(что)


def заглушка(папка, имя, тело="", метка=None):
    путь = os.path.join(папка, имя)
    os.makedirs(папка, exist_ok=True)
    with open(путь, "w") as f:
        f.write(ЗАПИСЬ.format(имя=метка or имя) + тело + "\n")
    os.chmod(путь, 0o755)
    return путь


def прочесть(*путь):
    with open(os.path.join(*путь), "rb") as f:
        return f.read().decode()


def записи(журнал):
    """The stand-ins' calls in the order they were made."""
    итог = []
    for номер in sorted(os.listdir(журнал), key=int):
        d = os.path.join(журнал, номер)
        # printf with no arguments still writes its format once.
        аргументы = прочесть(d, "аргументы").split("\0")[:-1] if прочесть(d, "число") != "0" else []
        итог.append({
            "имя": прочесть(d, "имя"), "путь": прочесть(d, "путь"), "аргументы": аргументы,
            "папка": прочесть(d, "папка").rstrip("\n"), "PATH": прочесть(d, "PATH"), "LIBDIR": прочесть(d, "LIBDIR"),
            "SigIgn": int(прочесть(d, "SigIgn").split()[1], 16), "d": d,
        })
    return итог


class Песочница:
    """A scratch folder with a copy of `лирна` in bin/ and a fresh stand-in log."""

    def __init__(self, лирна):
        self.корень = os.path.realpath(tempfile.mkdtemp(prefix="лирна-сценарий-"))
        self.bin = os.path.join(self.корень, "bin")
        os.makedirs(self.bin)
        self.лирна = os.path.join(self.bin, "лирна")
        shutil.copy2(лирна, self.лирна)
        self.журнал = os.path.join(self.корень, "журнал")
        self.tmp = os.path.join(self.корень, "tmp")
        os.makedirs(self.журнал)
        os.makedirs(self.tmp)

    def путь(self, *части):
        return os.path.join(self.корень, *части)

    def очистить_журнал(self):
        shutil.rmtree(self.журнал)
        os.makedirs(self.журнал)

    def окружение(self, **добавить):
        env = {к: з for к, з in os.environ.items()
               if к not in ("ANDROID_NDK", "ANDROID_NDK_HOME", "LIRNA_ANDROID_ШАБЛОН", "USERPROFILE")}
        env.update(STANDIN_LOG=self.журнал, TMPDIR=self.tmp, HOME=self.путь("дом"))
        env.update(добавить)
        return env

    def запустить(self, аргументы, папка=None, env=None, ввод=b"", программа=None, **прочее):
        return subprocess.run([программа or self.лирна] + аргументы, cwd=папка or self.корень, input=ввод,
                              capture_output=True, env=env or self.окружение(), timeout=120, **прочее)

    def убрать(self):
        shutil.rmtree(self.корень, ignore_errors=True)


def проверить(итог, код, вывод=None, ошибки=None, что=""):
    out, err = [(поток or b"").decode(errors="replace") for поток in (итог.stdout, итог.stderr)]
    требовать(итог.returncode == код, f"{что}: код выхода {итог.returncode}, а не {код}\nвывод: {out!r}\nошибки: {err!r}")
    if вывод is not None:
        требовать(итог.stdout == (вывод.encode() if isinstance(вывод, str) else вывод),
                  f"{что}: вывод {out[:2000]!r}, а не {вывод[:2000]!r}")
    if ошибки is not None:
        требовать(err == ошибки, f"{что}: ошибки {err!r}, а не {ошибки!r}")


# ---- help, version, unknown words ----

def справка(лирна):
    with open(os.path.join(ЗДЕСЬ, "помощь.txt"), "rb") as f:
        помощь = f.read()
    п = Песочница(лирна)
    try:
        for аргументы in ([], [""], ["-h"], ["--help"], ["помощь"], ["--помощь"], ["--помощь", "x"]):
            проверить(п.запустить(аргументы), 0, помощь, "", f"помощь {аргументы}")
        for аргументы in (["--version"], ["версия"], ["--версия"], ["версия", "--help"]):
            проверить(п.запустить(аргументы), 0, ВЕРСИЯ, "", f"версия {аргументы}")
        for слово in ("Помощь", "--Help", "помощь ", "устан"):
            проверить(п.запустить([слово]), 1, "", f"Неизвестная команда '{слово}'. Список команд: лирна помощь\n", слово)
        # The word reaches the update, which here finds no curl (no network is asked).
        проверить(п.запустить(["обновить", "--для-панели"], env=п.окружение(PATH=п.путь("нет"))), 1,
                  "ошибка=не удалось запустить curl (установлен ли он?): No such file or directory\n", "")
        with open("/dev/full", "wb") as полный:
            итог = subprocess.run([п.лирна, "версия"], stdout=полный, stderr=subprocess.PIPE, timeout=60)
        проверить(итог, 1, None, "Ошибка: не удалось вывести текст: No space left on device\n", "версия > /dev/full")
    finally:
        п.убрать()


# ---- the siblings ----

СОСЕД = r"""
echo "вывод $(basename "$0")"
echo "ошибки $(basename "$0")" >&2
if read line; then echo "прочитано: $line"; fi
if [ -n "$STANDIN_EXIT" ]; then exit "$STANDIN_EXIT"; fi
if [ -n "$STANDIN_KILL" ]; then kill -9 $$; fi
"""


def соседи(лирна):
    п = Песочница(лирна)
    try:
        for имя in ("лирна_пакеты", "запустить", "отладчик"):
            заглушка(п.bin, имя, СОСЕД)
        # A program of the same name further along PATH must lose to the one beside `лирна`.
        чужие = п.путь("чужие")
        for имя in ("лирна_пакеты", "запустить", "отладчик"):
            заглушка(чужие, имя, СОСЕД, метка="чужой")
        env = п.окружение(PATH=чужие + ":" + os.environ["PATH"])
        случаи = [
            (["установить"], "лирна_пакеты", ["установить"]),
            (["каталог", "x"], "лирна_пакеты", ["каталог", "x"]),
            (["опубликовать", "--помощь", ""], "лирна_пакеты", ["опубликовать", "--помощь", ""]),
            (["запустить", "а.код", "--только-собрать"], "запустить", ["а.код", "--только-собрать"]),
            (["запустить"], "запустить", []),
            (["отладить", "а.код"], "отладчик", ["а.код"]),
            (["отладчик", "а.код"], "отладчик", ["а.код"]),
        ]
        for аргументы, имя, ожидаемые in случаи:
            п.очистить_журнал()
            # Our own SIGPIPE ignored on purpose (restore_signals off): the child must still get the default.
            итог = п.запустить(аргументы, env=env, ввод="строка ввода\n".encode(), restore_signals=False,
                               папка=п.путь("tmp"))
            проверить(итог, 0, f"вывод {имя}\nпрочитано: строка ввода\n", f"ошибки {имя}\n", str(аргументы))
            [запись] = записи(п.журнал)
            требовать(запись["имя"] == имя and запись["аргументы"] == ожидаемые,
                      f"{аргументы}: вызван {запись['имя']} с {запись['аргументы']}")
            требовать(запись["путь"] == os.path.join(п.bin, имя), f"{аргументы}: запущен {запись['путь']}")
            требовать(not запись["SigIgn"] & (1 << (signal.SIGPIPE - 1)), f"{аргументы}: SIGPIPE пропускается у соседа")
        проверить(п.запустить(["запустить"], env=dict(env, STANDIN_EXIT="3")), 3, None, None, "код 3")
        проверить(п.запустить(["установить"], env=dict(env, STANDIN_EXIT="0")), 0, None, None, "код 0")
        проверить(п.запустить(["отладить"], env=dict(env, STANDIN_KILL="1")), 1, "вывод отладчик\n", "ошибки отладчик\n",
                  "SIGKILL")

        # Beside `лирна` wins even when it cannot run.
        os.chmod(os.path.join(п.bin, "отладчик"), 0o644)
        п.очистить_журнал()
        проверить(п.запустить(["отладчик", "а.код"], env=env), 1, "",
                  "Ошибка: не удалось запустить 'отладчик': Permission denied. Установлена ли Лирна полностью?\n",
                  "неисполняемый отладчик")
        требовать(os.listdir(п.журнал) == [], "неисполняемый отладчик: запущено что-то другое")

        # Neither beside nor on PATH: an empty PATH entry does not mean the current folder.
        os.remove(os.path.join(п.bin, "запустить"))
        заглушка(п.путь("tmp"), "запустить", СОСЕД, метка="подброшенный")
        проверить(п.запустить(["запустить"], env=dict(env, PATH=":" + os.environ["PATH"]), папка=п.путь("tmp")), 1, "",
                  "Ошибка: не удалось запустить 'запустить': No such file or directory. Установлена ли Лирна полностью?\n",
                  "нет запустить")
        требовать(os.listdir(п.журнал) == [], "нет запустить: запущен подброшенный")
        # Not beside it: found through PATH.
        п.очистить_журнал()
        проверить(п.запустить(["запустить", "x"], env=env), 0, None, None, "запустить через PATH")
        [запись] = записи(п.журнал)
        требовать(запись["имя"] == "чужой" and запись["аргументы"] == ["x"], f"через PATH: {запись}")

        # Through a link in another folder: the siblings beside the link, whether started by its path
        # or by its bare name through PATH.
        ссылки = п.путь("ссылки")
        os.makedirs(ссылки)
        os.symlink(п.лирна, os.path.join(ссылки, "лирна"))
        заглушка(ссылки, "запустить", СОСЕД, метка="рядом со ссылкой")
        for программа, путь in ((os.path.join(ссылки, "лирна"), env["PATH"]), ("лирна", ссылки + ":" + env["PATH"])):
            п.очистить_журнал()
            проверить(п.запустить(["запустить", "а"], env=dict(env, PATH=путь), программа=программа), 0, None, None,
                      f"ссылка {программа}")
            [запись] = записи(п.журнал)
            требовать(запись["имя"] == "рядом со ссылкой" and запись["путь"] == os.path.join(ссылки, "запустить"),
                      f"ссылка {программа}: запущен {запись['путь']}")
    finally:
        п.убрать()


# ---- Android packaging ----

КОМПИЛЯТОР = r"""
stem=$(basename "$1" .код)
printf 'библиотека %s' "$stem" > "$stem"
stat -c %a "$LIRNA_ANDROID_LIBDIR" > "$d/права_lib"
stat -c %a "$(dirname "$LIRNA_ANDROID_LIBDIR")" > "$d/права_папки"
ls "$LIRNA_ANDROID_LIBDIR" > "$d/lib"
if [ -n "$STANDIN_EXIT" ]; then exit "$STANDIN_EXIT"; fi
"""
УПАКОВЩИК = r"""
case "$1" in
извлечь-библиотеки) printf 'sdl' > "$3/libSDL2.so";;
упаковать) cat "$5" > "$d/libmain"; printf 'apk' > "$9";;
esac
if [ -n "$STANDIN_KILL" ]; then kill -9 $$; fi
"""


def ndk(п, имя):
    корень = п.путь(имя)
    for часть in ("sysroot", "bin"):
        os.makedirs(os.path.join(корень, "toolchains", "llvm", "prebuilt", ХОСТ_NDK, часть))
    return корень


def android(лирна):
    п = Песочница(лирна)
    try:
        заглушка(п.bin, "запустить", КОМПИЛЯТОР)
        заглушка(п.bin, "лирна_apk", УПАКОВЩИК)
        программы = п.путь("P")
        os.makedirs(программы)
        with open(os.path.join(программы, "игра.код"), "w") as f:
            f.write("печать(1)\n")
        шаблон = п.путь("дом", ".lirna", "android", "Lirna-App-Template.apk")
        os.makedirs(os.path.dirname(шаблон))
        open(шаблон, "w").close()
        N1, N2, N3 = ndk(п, "N1"), ndk(п, "N2"), ndk(п, "N3")

        def сборка(аргументы, env, ndk_папка, выход="игра.apk", имя="игра", пакет=None):
            п.очистить_журнал()
            итог = п.запустить(["собрать-android"] + аргументы, env=env)
            проверить(итог, 0, ШАГИ + ГОТОВО.format(выход), "", str(аргументы))
            извлечь, собрать, упаковать = записи(п.журнал)
            lib = извлечь["аргументы"][2]
            временная = os.path.dirname(lib)
            требовать(os.path.dirname(временная) == п.tmp and os.path.basename(временная).startswith("lirna-android-")
                      and os.path.basename(lib) == "lib", f"папка библиотек {lib}")
            требовать(извлечь["имя"] == "лирна_apk" and извлечь["аргументы"] == ["извлечь-библиотеки", шаблон, lib],
                      f"извлечь: {извлечь['аргументы']}")
            инструменты = os.path.join(ndk_папка, "toolchains", "llvm", "prebuilt", ХОСТ_NDK)
            требовать(собрать["имя"] == "запустить" and собрать["аргументы"] == [
                os.path.join(программы, "игра.код"), "--только-собрать", "--целевая-платформа", "aarch64-linux-android21",
                "--android-sysroot", os.path.join(инструменты, "sysroot"), "--android-so",
                "--линковать", "SDL2", "--линковать", "SDL2_ttf"], f"компилятор: {собрать['аргументы']}")
            требовать(собрать["папка"] == программы, f"папка компилятора {собрать['папка']}")
            # Empty entries are dropped: for the compiler they would mean the program's folder.
            прежний = ":".join(часть for часть in env["PATH"].split(":") if часть)
            требовать(собрать["PATH"] == os.path.join(инструменты, "bin") + ":" + прежний,
                      f"PATH компилятора {собрать['PATH']}")
            требовать(собрать["LIBDIR"] == lib, f"LIRNA_ANDROID_LIBDIR {собрать['LIBDIR']}")
            требовать(прочесть(собрать["d"], "права_папки") == прочесть(собрать["d"], "права_lib") == "700\n",
                      "права временной папки не 700")
            требовать(прочесть(собрать["d"], "lib") == "libSDL2.so\n", "компилятор не увидел библиотек SDL")
            ожидаемые = ["упаковать", "--шаблон", шаблон, "--библиотека", os.path.join(временная, "libmain.so"),
                         "--имя", имя, "--выход", выход] + (["--пакет", пакет] if пакет else [])
            требовать(упаковать["имя"] == "лирна_apk" and упаковать["аргументы"] == ожидаемые,
                      f"упаковать: {упаковать['аргументы']}")
            требовать(упаковать["папка"] == п.корень, f"папка упаковщика {упаковать['папка']}")
            требовать(прочесть(упаковать["d"], "libmain") == "библиотека игра", "libmain.so не библиотека компилятора")
            требовать(not os.path.exists(временная), "временная папка осталась")
            требовать(not os.path.exists(os.path.join(программы, "игра")), "библиотека осталась у программы")
            требовать(os.path.isfile(п.путь(выход)), f"нет {выход}")
            os.remove(п.путь(выход))

        # A missing --шаблон is passed over for the home folder's template.
        сборка(["P/игра.код", "--ndk", N1, "--шаблон", "нет.apk"], п.окружение(), N1)
        все = п.окружение(ANDROID_NDK=N2, ANDROID_NDK_HOME=N3)
        сборка(["P/игра.код", "--ndk", N1], все, N1)
        сборка(["--ндк", N1, "P/../P/игра.код", "--пакет", "ru.lirna.app.игра", "--имя", "Игра", "--выход", "и.apk"],
               dict(все, PATH="::" + os.environ["PATH"] + ":"), N1, выход="и.apk", имя="Игра", пакет="ru.lirna.app.игра")
        сборка(["P/игра.код"], все, N2)
        сборка(["P/игра.код"], п.окружение(ANDROID_NDK_HOME=N3), N3)

        # Each refusal, before anything starts.
        нет_шаблона = ("не найден шаблон приложения Lirna-App-Template.apk (скачайте его со страницы «Скачать» на "
                       "сайте и положите в ~/.lirna/android/ или укажите --шаблон)")
        пустой = п.путь("пустой")
        os.makedirs(пустой)
        отказы = [
            (["а.код", "б.код"], все, "нужен один файл программы"),
            (["P/игра.код", "--версия"], все, "неизвестный параметр '--версия'"),
            (["P/игра.код", "--имя"], все, "после --имя нужно значение"),
            ([], все, "укажите файл программы: лирна собрать-android файл.код"),
            (["нет.код"], все, "нет файла нет.код"),
            (["P/игра.код"], dict(все, HOME=пустой), нет_шаблона),
            (["P/игра.код"], п.окружение(), "не найден Android NDK: укажите --ndk ПАПКА или задайте ANDROID_NDK"),
            (["P/игра.код", "--ndk", пустой], все,
             f"в NDK нет {пустой}/toolchains/llvm/prebuilt/{ХОСТ_NDK}/sysroot — неверный путь к NDK?"),
        ]
        for аргументы, env, сообщение in отказы:
            п.очистить_журнал()
            проверить(п.запустить(["собрать-android"] + аргументы, env=env), 1, "", f"Ошибка: {сообщение}\n", сообщение)
            требовать(os.listdir(п.журнал) == [] and os.listdir(п.tmp) == [], f"{сообщение}: что-то запущено")

        # The children's failures: the steps so far, the message, the temporary folder left behind.
        for env, шаги, сообщение in ((dict(все, STANDIN_EXIT="1"), 2, "компилятор завершилось с кодом 1"),
                                     (dict(все, STANDIN_KILL="1"), 1, "лирна_apk завершилось с кодом -1")):
            п.очистить_журнал()
            итог = п.запустить(["собрать-android", "P/игра.код"], env=env)
            проверить(итог, 1, "".join(ШАГИ.splitlines(keepends=True)[:шаги]), f"Ошибка: {сообщение}\n", сообщение)
            [оставлена] = os.listdir(п.tmp)
            требовать(stat.S_IMODE(os.stat(os.path.join(п.tmp, оставлена)).st_mode) == 0o700, "права оставленной папки")
            shutil.rmtree(os.path.join(п.tmp, оставлена))
        os.remove(os.path.join(программы, "игра"))

        # No packer anywhere.
        os.remove(os.path.join(п.bin, "лирна_apk"))
        проверить(п.запустить(["собрать-android", "P/игра.код"], env=dict(все, PATH="/usr/bin:/bin")), 1, ШАГИ[:ШАГИ.index("\n") + 1],
                  "Ошибка: не удалось запустить лирна_apk: No such file or directory\n", "нет лирна_apk")
    finally:
        п.убрать()


# ---- the request tool ----

def прочитать_запрос(связь):
    """The request's bytes: the head, then as many body bytes as its Content-Length says."""
    данные = b""
    while b"\r\n\r\n" not in данные:
        кусок = связь.recv(65536)
        if not кусок:
            return данные
        данные += кусок
    голова, _, тело = данные.partition(b"\r\n\r\n")
    длина = 0
    for строка in голова.split(b"\r\n")[1:]:
        имя, _, значение = строка.partition(b":")
        if имя.strip().lower() == b"content-length":
            длина = int(значение)
    while len(тело) < длина:
        кусок = связь.recv(65536)
        if not кусок:
            break
        тело += кусок
    return голова + b"\r\n\r\n" + тело


class Слушатель:
    """A raw listener on 127.0.0.1, port 0. `ответ(номер)` gives the bytes of the answer to the
    connection with that number (None: close at once, "бесконечно": send until the reader goes);
    `держать` keeps the connection open after the answer until the client closes it."""

    def __init__(self, ответ, держать=False):
        self.сокет = socket.socket()
        self.сокет.bind(("127.0.0.1", 0))
        self.сокет.listen(8)
        self.порт = self.сокет.getsockname()[1]
        self.ответ, self.держать = ответ, держать
        self.запросы = []
        self.поток = threading.Thread(target=self.служить, daemon=True)
        self.поток.start()

    def служить(self):
        while True:
            try:
                связь, _ = self.сокет.accept()
            except OSError:
                return
            with связь:
                связь.settimeout(60)
                try:
                    self.запросы.append(прочитать_запрос(связь))
                    ответ = self.ответ(len(self.запросы) - 1)
                    if ответ == "бесконечно":
                        связь.sendall(b"HTTP/1.1 200 OK\r\n\r\n")
                        кусок = b"a" * 65536
                        while True:
                            связь.sendall(кусок)
                    if ответ is not None:
                        связь.sendall(ответ)
                    if self.держать:
                        while связь.recv(65536):
                            pass
                except OSError:
                    pass

    def закрыть(self):
        try:
            self.сокет.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.сокет.close()
        self.поток.join(10)


def голова(метод, путь="/", хост="127.0.0.1"):
    return (f"{метод} {путь} HTTP/1.1\r\nHost: {хост}\r\nUser-Agent: лирна-запрос\r\nAccept: */*\r\n"
            "Connection: close\r\n").encode()


ФОРМА = b"Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
ОК = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xd0\xbe\xd0\xba"  # "ок"


def запрос(лирна):
    п = Песочница(лирна)
    try:
        # The exact bytes each request puts on the wire.
        случаи = [
            (["{a}/a b/ж?x=1&y=2"], голова("GET", "/a%20b/%D0%B6?x=1&y=2") + b"\r\n"),
            (["--данные", "а=б", "http://{a}"], голова("POST") + ФОРМА + b"5\r\n\r\n" + "а=б".encode()),
            (["--данные", "", "{a}"], голова("POST") + ФОРМА + b"0\r\n\r\n"),
            (["{a}", "--метод", "ЗАМЕНИТЬ"], голова("PUT") + ФОРМА + b"0\r\n\r\n"),
            (["{a}", "--метод", "УДАЛИТЬ"], голова("DELETE") + b"\r\n"),
            (["{a}", "--метод", "patch"], голова("PATCH") + b"\r\n"),
            (["{a}", "--метод", "получить"], голова("ПОЛУЧИТЬ") + b"\r\n"),
            (["{a}?к", "--заголовок", "X-Один: 1", "--метод", "ОТПРАВКА", "--заголовок", "X-Два: 2"],
             голова("POST", "/?%D0%BA") + ФОРМА + "0\r\nX-Один: 1\r\nX-Два: 2\r\n\r\n".encode()),
        ]
        for аргументы, ожидаемый in случаи:
            с = Слушатель(lambda номер: ОК)
            try:
                адрес = f"127.0.0.1:{с.порт}"
                итог = п.запустить(["запрос"] + [а.replace("{a}", адрес) for а in аргументы])
                проверить(итог, 0, "ок\n", "", str(аргументы))
                требовать(с.запросы == [ожидаемый], f"{аргументы}: получено {с.запросы!r}\nожидалось {ожидаемый!r}")
            finally:
                с.закрыть()

        # Answers and how they print.
        ответы = [
            ([], lambda н: b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\npedia\r\n0\r\n\r\n",
             1, "Wikipedia\n"),
            ([], lambda н: b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nWiki\r\n5\r\nped", 1, "Wikiped\n"),
            (["--с-заголовками"], lambda н: "HTTP/1.1 404 Not Found\r\nA: b\r\n\r\nтело".encode(), 1,
             "HTTP/1.1 404 Not Found\r\nA: b\n\nтело\n"),
            (["--повторить", "3"], lambda н: b"HTTP/1.1 200 OK\r\n\r\n" + ["один", "два\n", "три"][н].encode(), 3,
             "один\nдва\nтри\n"),
            (["--повторить", "0"], lambda н: ОК, 1, "ок\n"),
        ]
        for аргументы, ответ, соединений, вывод in ответы:
            с = Слушатель(ответ)
            try:
                итог = п.запустить(["запрос", f"127.0.0.1:{с.порт}"] + аргументы)
                проверить(итог, 0, вывод, "", str(аргументы))
                требовать(len(с.запросы) == соединений and len(set(с.запросы)) == 1,
                          f"{аргументы}: {len(с.запросы)} соединений")
            finally:
                с.закрыть()

        с = Слушатель(lambda н: None)
        try:
            проверить(п.запустить(["запрос", f"127.0.0.1:{с.порт}"]), 1, "",
                      "Ошибка: сервер закрыл соединение без ответа\n", "молчание")
        finally:
            с.закрыть()
        # A failure in a later repetition keeps the answers already printed.
        с = Слушатель(lambda н: ОК if н == 0 else None)
        try:
            проверить(п.запустить(["запрос", "--повторить", "2", f"127.0.0.1:{с.порт}"]), 1, "ок\n",
                      "Ошибка: сервер закрыл соединение без ответа\n", "второй раз молчание")
        finally:
            с.закрыть()

        закрытый = socket.socket()
        закрытый.bind(("127.0.0.1", 0))
        порт = закрытый.getsockname()[1]
        закрытый.close()
        проверить(п.запустить(["запрос", f"127.0.0.1:{порт}/x"]), 1, "",
                  f"Ошибка: не удалось подключиться к 127.0.0.1:{порт}: сервер не запущен или порт другой\n", "закрытый порт")

        с = Слушатель(lambda н: "бесконечно")
        try:
            предел = 64 * 1024 * 1024
            проверить(п.запустить(["запрос", f"127.0.0.1:{с.порт}"]), 0,
                      b"a" * (предел - len(b"HTTP/1.1 200 OK\r\n\r\n")) + b"\n",
                      "Предупреждение: ответ обрезан на 64 МиБ\n", "бесконечный ответ")
        finally:
            с.закрыть()

        с = Слушатель(lambda н: ОК)
        try:
            with open("/dev/full", "wb") as полный:
                итог = subprocess.run([п.лирна, "запрос", f"127.0.0.1:{с.порт}"], stdout=полный, stderr=subprocess.PIPE,
                                      timeout=60)
            проверить(итог, 1, None, "Ошибка: не удалось вывести ответ: No space left on device\n", "/dev/full")
            чтение, запись = os.pipe()
            os.close(чтение)
            итог = subprocess.run([п.лирна, "запрос", "--повторить", "2", f"127.0.0.1:{с.порт}"], stdout=запись,
                                  stderr=subprocess.PIPE, timeout=60)
            os.close(запись)
            проверить(итог, 0, None, "", "закрытая труба")
            требовать(len(с.запросы) == 2, f"закрытая труба: после неё ещё соединение ({len(с.запросы)})")
        finally:
            с.закрыть()
    finally:
        п.убрать()


def сообщения(лирна):
    п = Песочница(лирна)
    try:
        есть = "Есть: --данные, --метод, --заголовок, --повторить, --с-заголовками"
        случаи = [
            (["h:"], "неверный номер порта ''"),
            (["http://:80/"], "в адресе нет имени компьютера, например: лирна запрос http://localhost:8080/api"),
            (["a", "--повторить", "x"], "после --повторить нужно число"),
            (["a", "--метод"], "после --метод нужно значение"),
            (["--нечто", "a"], f"неизвестный параметр '--нечто'. {есть}"),
            (["a", "b&c=d"], "нужен один адрес (адрес с & возьмите в кавычки)"),
            (["https://x"], "адреса https:// эта команда пока не умеет (нет шифрования). Для своего сервера на этом же "
                            "компьютере берите http://localhost:ПОРТ/…, для чужого — браузер"),
            ([], "укажите адрес: лирна запрос http://localhost:8080/api"),
        ]
        for аргументы, сообщение in случаи:
            проверить(п.запустить(["запрос"] + аргументы), 1, "", f"Ошибка: {сообщение}\n", str(аргументы))
    finally:
        п.убрать()


ПРОПУСК = 77


def без_сети(лирна):
    """An unknown name with no network at all: the resolver fails here, and no query leaves the machine."""
    for приставка in (["unshare", "--net"], ["unshare", "--user", "--map-root-user", "--net"]):
        if shutil.which("unshare") and subprocess.run(приставка + ["true"], capture_output=True).returncode == 0:
            break
    else:
        print("пропуск: unshare --net здесь не разрешён")
        sys.exit(ПРОПУСК)
    итог = subprocess.run(приставка + [лирна, "запрос", "nosuchhost.invalid:8080/"], capture_output=True, timeout=60)
    ошибки = итог.stderr.decode()
    начало = "Ошибка: не удалось найти компьютер 'nosuchhost.invalid': "
    требовать(итог.returncode == 1 and итог.stdout == b"" and ошибки.startswith(начало) and ошибки.endswith("\n")
              and len(ошибки) > len(начало) + 1 and ошибки.count("\n") == 1, f"без сети: {итог.returncode} {ошибки!r}")


def ожидание(лирна):
    """An answer whose server keeps the connection open prints after 30 seconds of silence."""
    п = Песочница(лирна)
    с = Слушатель(lambda н: "HTTP/1.1 200 OK\r\n\r\nпривет".encode(), держать=True)
    try:
        начало = time.monotonic()
        проверить(п.запустить(["запрос", f"127.0.0.1:{с.порт}"]), 0, "привет\n", "", "открытое соединение")
        прошло = time.monotonic() - начало
        требовать(29 <= прошло < 60, f"ответ через {прошло:.1f} с, а не через 30")
    finally:
        с.закрыть()
        п.убрать()


def очередь(лирна):
    """A listener whose accept queue is full drops new connections: the connect gives up after 10 seconds."""
    п = Песочница(лирна)
    сокет = socket.socket()
    сокет.bind(("127.0.0.1", 0))
    сокет.listen(0)
    порт = сокет.getsockname()[1]
    ждущие = []
    try:
        for _ in range(2):
            клиент = socket.socket()
            клиент.setblocking(False)
            try:
                клиент.connect(("127.0.0.1", порт))
            except BlockingIOError:
                pass
            ждущие.append(клиент)
        time.sleep(0.2)
        начало = time.monotonic()
        проверить(п.запустить(["запрос", f"127.0.0.1:{порт}"]), 1, "",
                  f"Ошибка: не удалось подключиться к 127.0.0.1:{порт}: сервер не запущен или порт другой\n", "очередь")
        прошло = time.monotonic() - начало
        требовать(9 <= прошло < 30, f"отказ через {прошло:.1f} с, а не через 10")
    finally:
        for клиент in ждущие:
            клиент.close()
        сокет.close()
        п.убрать()


СЦЕНАРИИ = {"справка": справка, "соседи": соседи, "android": android, "запрос": запрос, "сообщения": сообщения,
            "без_сети": без_сети, "ожидание": ожидание, "очередь": очередь}

if __name__ == "__main__":
    лирна, имя = sys.argv[1], sys.argv[2]
    try:
        СЦЕНАРИИ[имя](os.path.abspath(лирна))
    except Провал as провал:
        sys.exit(f"{имя}: {провал}")
    print(f"{имя}: хорошо")
