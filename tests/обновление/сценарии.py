#!/usr/bin/env python3
"""The update end to end: `сценарии.py ЛИРНА ИМЯ` runs one scenario of the table at the end. Each
builds scratch installations (bin/ with a copy of ЛИРНА, lib/lirna/стандартная_библиотека), packs
releases with tar and sha256sum, and serves the feed, the archives and the sums from 127.0.0.1."""
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading

ИМЯ = "Lirna-Compiler-Linux-x86_64.tar.gz"
ИМЯ_MAC = "Lirna-Compiler-macOS-Intel.tar.gz"
ТЕЛО = "## Лирна 0.4.17\n\n### Исправлено\n- печать чисел\n\n\nСпасибо!"
ПРОВЕРКА = "Обновление компилятора с 0.4.16 на 0.4.17\n\n" + ТЕЛО + "\n\n"
СКАЧИВАЮ = f"Скачиваю {ИМЯ}...\n"
СОВПАЛА = "Контрольная сумма совпала. Распаковываю...\n"
ГОТОВО = "Готово: компилятор обновлён с 0.4.16 на 0.4.17.\n"
ПАНЕЛЬ_НОВОЙ = f"версия=0.4.17\nфайл={ИМЯ}\nизменения=\nИсправлено:\n• печать чисел\n\nСпасибо!\n"
ЖУРНАЛ = ("Версия 0.5.0 (2026-04-01)\n• проба\n\nВерсия 0.4.17 (2026-03-01)\nИсправлено:\n• печать чисел\n\n"
          "Спасибо!\n")
ПРЕЖНЕЙ_НЕТ = "Ошибка: прежней версии нет: откатываться не к чему (резервная копия остаётся после обновления)\n"
КОМАНДА_СБОРКИ = (". scripts/env.sh && cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DLIRNA_TESTS=OFF "
                  "-DLIRNA_BENCH=OFF && cmake --build build-release && cmake --install build-release --prefix ~/.local/lirna")
БИБЛИОТЕКА = "lib/lirna/стандартная_библиотека"
СТАРЫЙ = "#!/bin/sh\necho старый\n"
НОВЫЙ = "#!/bin/sh\necho новый\n"
РЕЛИЗ = {
    "Lirna-Compiler/bin/запустить": НОВЫЙ,
    "Lirna-Compiler/bin/новая": "#!/bin/sh\necho новая\n",
    f"Lirna-Compiler/{БИБЛИОТЕКА}/ввод.код": "новый ввод\n",
    f"Lirna-Compiler/{БИБЛИОТЕКА}/матем/углы.код": "углы\n",
}


def провал(текст):
    sys.exit(текст)


class Сервер:
    """Answers by path from `ответы`: ("тело", байты[, код]), ("куски", байты) without a length,
    ("обрыв", байты) under a Content-Length larger than the body; anything else is a 404."""

    def __init__(self):
        self.ответы, self.запросы = {}, []
        сервер = self

        class Обработчик(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                сервер.запросы.append(self.path)
                ответ = сервер.ответы.get(self.path)
                if ответ is None:
                    self.send_error(404)
                    return
                вид, тело = ответ[0], ответ[1]
                self.send_response(ответ[2] if len(ответ) > 2 else 200)
                self.send_header("Connection", "close")
                if вид == "куски":
                    self.send_header("Transfer-Encoding", "chunked")
                    self.end_headers()
                    for i in range(0, len(тело), 65536):
                        кусок = тело[i:i + 65536]
                        self.wfile.write(b"%x\r\n" % len(кусок) + кусок + b"\r\n")
                    self.wfile.write(b"0\r\n\r\n")
                else:
                    self.send_header("Content-Length", str(len(тело) + (1000 if вид == "обрыв" else 0)))
                    self.end_headers()
                    self.wfile.write(тело)
                self.close_connection = True

            def log_message(self, *_):
                pass

        self.http = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Обработчик)
        self.http.daemon_threads = True
        self.адрес = f"http://127.0.0.1:{self.http.server_port}"
        threading.Thread(target=self.http.serve_forever, daemon=True).start()

    def закрыть(self):
        self.http.shutdown()
        self.http.server_close()


def записать(путь, текст):
    os.makedirs(os.path.dirname(путь), exist_ok=True)
    with open(путь, "wb") as f:
        f.write(текст.encode() if isinstance(текст, str) else текст)
    if isinstance(текст, str) and текст.startswith("#!"):
        os.chmod(путь, 0o755)


def дерево(папка, состав):
    """Files from {путь: текст}; None makes a folder, ("труба",) a named pipe, ("ссылка", цель) a symbolic link and
    ("права", биты, текст) a file with those permission bits."""
    for путь, текст in состав.items():
        полный = os.path.join(папка, путь)
        if текст is None:
            os.makedirs(полный, exist_ok=True)
        elif isinstance(текст, tuple) and текст[0] == "труба":
            os.makedirs(os.path.dirname(полный), exist_ok=True)
            os.mkfifo(полный)
        elif isinstance(текст, tuple) and текст[0] == "ссылка":
            os.makedirs(os.path.dirname(полный), exist_ok=True)
            os.symlink(текст[1], полный)
        elif isinstance(текст, tuple):
            записать(полный, текст[2])
            os.chmod(полный, текст[1])
        else:
            записать(полный, текст)


def снимок(корень):
    """Every entry under bin and lib with its kind, bytes and permission bits."""
    итог = {}
    for верх in ("bin", "lib"):
        for папка, папки, файлы in os.walk(os.path.join(корень, верх)):
            for имя in папки + файлы:
                путь = os.path.join(папка, имя)
                с = os.lstat(путь)
                данные = None
                if os.path.isfile(путь) and not os.path.islink(путь):
                    with open(путь, "rb") as f:
                        данные = f.read()
                итог[os.path.relpath(путь, корень)] = (с.st_mode, данные)
    return итог


class Стенд:
    def __init__(self, программа):
        self.программа = программа
        self.папка = os.path.realpath(tempfile.mkdtemp(prefix="обновление-"))
        self.сервер = Сервер()
        self.выпусков = 0

    def закрыть(self):
        self.сервер.закрыть()
        shutil.rmtree(self.папка, ignore_errors=True)

    def установка(self, имя="уст"):
        корень = os.path.join(self.папка, имя)
        os.makedirs(os.path.join(корень, "bin"))
        shutil.copy2(self.программа, os.path.join(корень, "bin", "лирна"))
        дерево(корень, {"bin/запустить": СТАРЫЙ, f"{БИБЛИОТЕКА}/ввод.код": "старый ввод\n"})
        return корень

    def архив(self, состав):
        """A `tar -czf` archive of the tree's top entries, as bytes."""
        self.выпусков += 1
        папка = os.path.join(self.папка, f"выпуск{self.выпусков}")
        дерево(папка, состав)
        путь = os.path.join(self.папка, f"выпуск{self.выпусков}.tar.gz")
        subprocess.run(["tar", "-czf", путь, "-C", папка] + sorted(os.listdir(папка)), check=True)
        with open(путь, "rb") as f:
            return f.read()

    def суммы(self, архив, имя=ИМЯ):
        """`sha256sum` of the archive under the asset's name."""
        папка = tempfile.mkdtemp(dir=self.папка)
        записать(os.path.join(папка, имя), архив)
        return subprocess.run(["sha256sum", имя], cwd=папка, check=True, capture_output=True).stdout

    def выпустить(self, состав=РЕЛИЗ, архив=None, суммы=None, с_суммами=True, адрес_архива=None):
        """The feed of four releases, the archive and its SHA256SUMS on the server."""
        архив = self.архив(состав) if архив is None else архив
        self.сервер.ответы[f"/d/{ИМЯ}"] = ("тело", архив)
        self.сервер.ответы["/d/SHA256SUMS"] = ("тело", self.суммы(архив) if суммы is None else суммы)
        а = self.сервер.адрес

        def ассеты(linux, суммы_тоже):
            return ([{"name": ИМЯ_MAC, "browser_download_url": а + "/d/mac.tar.gz"},
                     {"name": ИМЯ, "browser_download_url": linux}]
                    + ([{"name": "SHA256SUMS", "browser_download_url": а + "/d/SHA256SUMS"}] if суммы_тоже else []))

        linux = а + f"/d/{ИМЯ}"
        лента = [
            {"tag_name": "v1.0.0", "assets": ассеты(linux, True), "body": "- чужой"},
            {"tag_name": "compiler-v0.6.0", "draft": True, "published_at": "2026-05-01T10:00:00Z",
             "assets": ассеты(linux, True), "body": "- черновик"},
            {"tag_name": "compiler-v0.5.0", "prerelease": True, "published_at": "2026-04-01T10:00:00Z",
             "assets": ассеты(linux, True), "body": "- проба"},
            {"tag_name": "compiler-v0.4.17", "draft": False, "prerelease": False, "published_at": "2026-03-01T10:00:00Z",
             "assets": ассеты(адрес_архива or linux, с_суммами), "body": ТЕЛО},
        ]
        self.сервер.ответы["/releases"] = ("тело", json.dumps(лента, ensure_ascii=False).encode())

    def запустить(self, программа, *аргументы, окружение=None):
        env = dict(os.environ, LIRNA_RELEASES_URL=self.сервер.адрес + "/releases")
        env.update(окружение or {})
        return subprocess.run([программа, "обновить", *аргументы], capture_output=True, env=env, timeout=90)

    def в(self, корень, *аргументы, **к):
        return self.запустить(os.path.join(корень, "bin", "лирна"), *аргументы, **к)


def проверить(итог, код, вывод=None, ошибки=None, начало_ошибок=None):
    out, err = итог.stdout.decode(), итог.stderr.decode()
    if итог.returncode != код:
        провал(f"код выхода {итог.returncode}, а не {код}\nвывод:\n{out}\nошибки:\n{err}")
    if вывод is not None and out != вывод:
        провал(f"вывод {out!r}, а не {вывод!r}\nошибки: {err!r}")
    if ошибки is not None and err != ошибки:
        провал(f"ошибки {err!r}, а не {ошибки!r}")
    if начало_ошибок is not None and not err.startswith(начало_ошибок):
        провал(f"ошибки {err!r} не начинаются с {начало_ошибок!r}")


def выполнить(путь):
    return subprocess.run([путь], capture_output=True, timeout=30).stdout.decode()


def прочитать(путь):
    with open(путь, "rb") as f:
        return f.read()


def рабочих_папок(корень):
    return [и for и in os.listdir(корень) if и.startswith(".обновление")]


def старых(корень):
    return [и for и in os.listdir(os.path.join(корень, "bin")) if и.endswith(".old")]


def ожидать(условие, текст):
    if not условие:
        провал(текст)


def предыдущая(корень, версия, с_bin=True):
    """A hand-made previous version: its version text, its bin."""
    записать(os.path.join(корень, ".предыдущая", "версия.txt"), версия)
    if с_bin:
        os.makedirs(os.path.join(корень, ".предыдущая", "bin"), exist_ok=True)


# ---- Scenarios ----

def проверка(с):
    корень = с.установка()
    с.выпустить()
    # Options anywhere, others ignored.
    for аргументы in (["--проверить"], ["--лишний", "--проверить", "-x"]):
        проверить(с.в(корень, *аргументы), 0, вывод=ПРОВЕРКА + "Чтобы установить: лирна обновить\n", ошибки="")
    ожидать(с.сервер.запросы == ["/releases"] * 2, f"запросы {с.сервер.запросы}: архив не нужен")
    # Nothing newer than the running build, in both forms.
    старый = {"tag_name": "compiler-v0.3.9", "assets": [{"name": ИМЯ, "browser_download_url": "http://x/a"}]}
    равный = dict(старый, tag_name="compiler-v0.4.16")
    for лента in ([], [старый], [равный, старый]):
        с.сервер.ответы["/releases"] = ("тело", json.dumps(лента).encode())
        for аргументы in ([], ["--проверить"]):
            проверить(с.в(корень, *аргументы), 0, вывод="Установлена самая свежая версия компилятора: 0.4.16.\n", ошибки="")
        проверить(с.в(корень, "--для-панели"), 0, вывод="установлена=0.4.16\nверсия=\n", ошибки="")


def панель(с):
    корень = с.установка()
    с.выпустить()
    for аргументы in (["--для-панели"], ["--проверить", "--для-панели"]):
        проверить(с.в(корень, *аргументы), 0, вывод="установлена=0.4.16\n" + ПАНЕЛЬ_НОВОЙ, ошибки="")
    ожидать(с.сервер.запросы == ["/releases"] * 2, f"запросы {с.сервер.запросы}: панель не ставит")
    # The rollback line: a trimmed version with a saved bin, nothing otherwise.
    for версия, с_bin, строка in (("0.4.15\n  ", True, "откат=0.4.15\n"), (" \n", True, ""), ("0.4.15", False, "")):
        shutil.rmtree(os.path.join(корень, ".предыдущая"), ignore_errors=True)
        предыдущая(корень, версия, с_bin)
        проверить(с.в(корень, "--для-панели"), 0, вывод="установлена=0.4.16\n" + строка + ПАНЕЛЬ_НОВОЙ, ошибки="")


def журнал(с):
    корень = с.установка()
    с.выпустить()
    предыдущая(корень, "0.4.15")
    for аргументы in (["--журнал"], ["--журнал", "--откатить"], ["--откатить", "--журнал", "--для-панели"]):
        проверить(с.в(корень, *аргументы), 0, вывод=ЖУРНАЛ, ошибки="")
    ожидать(os.path.isdir(os.path.join(корень, ".предыдущая")), "журнал откатил установку")
    # Its failures are a person's even for a panel.
    del с.сервер.ответы["/releases"]
    проверить(с.в(корень, "--журнал", "--для-панели"), 1, вывод="",
              ошибки=f"Ошибка: не удалось загрузить {с.сервер.адрес}/releases: curl: (22) The requested URL returned error: 404\n")


def обновление(с):
    корень = с.установка()
    до = снимок(корень)
    с.выпустить()
    проверить(с.в(корень), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО, ошибки="")
    ожидать(с.сервер.запросы == ["/releases", f"/d/{ИМЯ}", "/d/SHA256SUMS"], f"запросы {с.сервер.запросы}")
    bin_ = os.path.join(корень, "bin")
    ожидать(выполнить(os.path.join(bin_, "запустить")) == "новый\n", "запустить не новый")
    ожидать(os.path.isfile(os.path.join(bin_, "новая")), "нет bin/новая")
    ожидать(not старых(корень), f"остались {старых(корень)}")
    ожидать(not рабочих_папок(корень), f"осталась рабочая папка {рабочих_папок(корень)}")
    п = os.path.join(корень, ".предыдущая")
    ожидать(прочитать(os.path.join(п, "версия.txt")) == b"0.4.16", "версия.txt не 0.4.16 без перевода строки")
    ожидать(прочитать(os.path.join(п, "bin", "запустить")) == СТАРЫЙ.encode(), "прежний запустить не сохранён")
    ожидать(прочитать(os.path.join(п, "bin", "лирна")) == прочитать(с.программа), "прежний лирна не сохранён")
    ожидать(прочитать(os.path.join(п, БИБЛИОТЕКА, "ввод.код")) == "старый ввод\n".encode(), "прежняя библиотека не в .предыдущая")
    ожидать(прочитать(os.path.join(корень, БИБЛИОТЕКА, "матем", "углы.код")) == "углы\n".encode(), "новой библиотеки нет")
    проверить(с.в(корень, "--для-панели"), 0, вывод="установлена=0.4.16\nоткат=0.4.16\n" + ПАНЕЛЬ_НОВОЙ, ошибки="")
    проверить(с.в(корень, "--откатить", "--журнал"), 0, вывод=ЖУРНАЛ, ошибки="")
    ожидать(os.path.isdir(п), "журнал откатил установку")

    проверить(с.в(корень, "--откатить"), 0, вывод="Готово: возвращена версия 0.4.16.\n", ошибки="")
    после = снимок(корень)
    ожидать("bin/новая" in после, "откат убрал программу, которой не было")
    после.pop("bin/новая")
    ожидать(после == до, f"откат вернул не то: {sorted(set(после.items()) ^ set(до.items()))}")
    ожидать(выполнить(os.path.join(bin_, "запустить")) == "старый\n", "запустить не старый")
    ожидать(not os.path.exists(п) and not старых(корень), ".предыдущая или .old остались")
    for аргументы in (["--откатить"], ["--откатить", "--для-панели"]):
        проверить(с.в(корень, *аргументы), 1, вывод="", ошибки=ПРЕЖНЕЙ_НЕТ)


def повтор(с):
    корень = с.установка()
    с.выпустить()
    проверить(с.в(корень), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО)
    записать(os.path.join(корень, "bin", "x.old"), "забытый")
    записать(os.path.join(корень, ".предыдущая", "метка"), "первая")
    записать(os.path.join(корень, ".обновление-брошен", ИМЯ), "прерванная загрузка")
    проверить(с.в(корень), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО)
    п = os.path.join(корень, ".предыдущая")
    ожидать(not старых(корень), f"остались {старых(корень)}")
    ожидать(not os.path.exists(os.path.join(п, "метка")), "первая .предыдущая не удалена")
    ожидать(прочитать(os.path.join(п, "bin", "запустить")) == НОВЫЙ.encode(), "сохранён не тот запустить")
    ожидать(os.path.isfile(os.path.join(п, БИБЛИОТЕКА, "матем", "углы.код")), "сохранена не та библиотека")
    ожидать([и for и in os.listdir(корень) if и.startswith(".")] == [".предыдущая"], f"в корне {os.listdir(корень)}")


def отказы_до_замены(с):
    а = с.сервер.адрес
    целый = с.архив(РЕЛИЗ)
    обрезанный = целый[:len(целый) // 2]
    сверху = с.архив({k.removeprefix("Lirna-Compiler/"): v for k, v in РЕЛИЗ.items()})
    на_диске = os.path.join(с.папка, "на_диске.tar.gz")
    записать(на_диске, целый)
    ответы = с.сервер.ответы
    # (case, how the release is served, stdout after the check, stderr or, after "…", its beginning)
    случаи = [
        ("неверная сумма", lambda: с.выпустить(суммы=("0" * 64 + "  " + ИМЯ + "\n").encode()), СКАЧИВАЮ,
         "Ошибка: контрольная сумма не совпала: архив повреждён или подменён, установка отменена\n"),
        ("сумма другого архива", lambda: с.выпустить(архив=целый, суммы=с.суммы(целый, ИМЯ_MAC)), СКАЧИВАЮ,
         "Ошибка: в файле сумм нет нужного архива, установка отменена\n"),
        ("нет файла сумм", lambda: с.выпустить(с_суммами=False), СКАЧИВАЮ,
         "Ошибка: в релизе нет файла сумм, установка отменена\n"),
        ("список сумм 404", lambda: (с.выпустить(), ответы.pop("/d/SHA256SUMS")), СКАЧИВАЮ,
         f"Ошибка: не удалось загрузить {а}/d/SHA256SUMS: curl: (22) The requested URL returned error: 404\n"),
        ("оборванная загрузка", lambda: (с.выпустить(архив=целый), ответы.update({f"/d/{ИМЯ}": ("обрыв", целый)})),
         СКАЧИВАЮ, "…Ошибка: не удалось скачать архив: curl: (18) "),
        ("архив 404", lambda: с.выпустить(адрес_архива=а + "/d/нет.tar.gz"), СКАЧИВАЮ,
         "Ошибка: не удалось скачать архив: curl: (22) The requested URL returned error: 404\n"),
        ("архив по file://", lambda: с.выпустить(архив=целый, адрес_архива="file://" + на_диске), СКАЧИВАЮ,
         "…Ошибка: не удалось скачать архив: curl: (1) Protocol \"file\" not supported"),
        ("обрезанный архив", lambda: с.выпустить(архив=обрезанный), СКАЧИВАЮ + СОВПАЛА,
         "…Ошибка: не удалось распаковать архив: tar: "),
        ("bin и lib сверху", lambda: с.выпустить(архив=сверху), СКАЧИВАЮ + СОВПАЛА, "Ошибка: в архиве нет папок bin и lib\n"),
    ]
    for имя, выпустить, вывод, ошибки in случаи:
        корень = с.установка(имя)
        до = снимок(корень)
        выпустить()
        итог = с.в(корень)
        if ошибки.startswith("…"):
            проверить(итог, 1, вывод=ПРОВЕРКА + вывод, начало_ошибок=ошибки[1:])
        else:
            проверить(итог, 1, вывод=ПРОВЕРКА + вывод, ошибки=ошибки)
        ожидать(снимок(корень) == до, f"{имя}: установка тронута")
        ожидать(not рабочих_папок(корень), f"{имя}: осталась рабочая папка")
        ожидать(not os.path.exists(os.path.join(корень, ".предыдущая")), f"{имя}: резервная копия до проверки")
        ожидать(выполнить(os.path.join(корень, "bin", "запустить")) == "старый\n", f"{имя}: запустить не старый")


def отказ_с_возвратом(с, имя, состав, путь, причина, в_корне=None, глагол=None):
    """An update of a fresh installation that fails at `путь` and puts everything back; the root
    and its library's inode from before come back."""
    корень = с.установка(имя)
    дерево(корень, в_корне or {})
    до = снимок(корень)
    библиотека = os.stat(os.path.join(корень, БИБЛИОТЕКА)).st_ino
    с.выпустить(состав)
    глагол = глагол or ("записать" if путь.startswith("bin/") else "скопировать")
    проверить(с.в(корень), 1, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА,
              ошибки=f"Ошибка: не удалось {глагол} {корень}/{путь}: {причина} (прежняя версия возвращена)\n")
    после = снимок(корень)
    после.pop("bin/новая", None)
    ожидать(после == до, f"{имя}: не вернулось: {sorted(set(после.items()) ^ set(до.items()))}")
    return корень, библиотека


def отказы_при_замене(с):
    # (case, release tree, what stands in the root first, the failing path, the system's text)
    папка_в_bin = {k: v for k, v in РЕЛИЗ.items() if not k.endswith("/запустить")}
    папка_в_bin["Lirna-Compiler/bin/запустить/внутри"] = "x"
    # Beside the library: a file the release replaces, then a pipe it cannot copy.
    рядом = dict(РЕЛИЗ, **{"Lirna-Compiler/lib/lirna/K/внутри.код": "новый\n", "Lirna-Compiler/lib/lirna/K/труба": ("труба",)})
    случаи = [
        ("папка вместо программы", папка_в_bin, {}, "bin/запустить", "Is a directory"),
        ("рядом с библиотекой", рядом, {"lib/lirna/K/внутри.код": "папка\n", "lib/lirna/K/своё.код": "своё\n"},
         "lib/lirna/K/труба", "это не обычный файл"),
    ]
    for имя, состав, в_корне, путь, причина in случаи:
        корень, библиотека = отказ_с_возвратом(с, имя, состав, путь, причина, в_корне)
        ожидать(выполнить(os.path.join(корень, "bin", "запустить")) == "старый\n", f"{имя}: запустить не старый")
        ожидать(not старых(корень) and not рабочих_папок(корень), f"{имя}: остались .old или рабочая папка")
        ожидать(прочитать(os.path.join(корень, ".предыдущая", "версия.txt")) == b"0.4.16", f"{имя}: откат не предложен")
        if путь.startswith("bin/"):
            ожидать(os.stat(os.path.join(корень, БИБЛИОТЕКА)).st_ino == библиотека, f"{имя}: библиотеку трогали")


def чужие_архивы(с):
    """A release may hold links out of itself or unsafe permission bits: neither reaches the installation."""
    секрет = os.path.join(с.папка, "секрет")
    записать(секрет, "секрет\n")
    ссылка_в_bin = dict(РЕЛИЗ, **{"Lirna-Compiler/bin/запустить": ("ссылка", секрет)})
    ссылка_в_библиотеке = dict(РЕЛИЗ, **{f"Lirna-Compiler/{БИБЛИОТЕКА}/etc": ("ссылка", "/etc")})
    for имя, состав, путь in [("ссылка в bin", ссылка_в_bin, "bin/запустить"),
                              ("ссылка в библиотеке", ссылка_в_библиотеке, f"{БИБЛИОТЕКА}/etc")]:
        отказ_с_возвратом(с, имя, состав, путь, "в архиве есть ссылка")
    # A set-user-id, world-writable program is installed as a plain one.
    корень = с.установка("права")
    с.выпустить(dict(РЕЛИЗ, **{"Lirna-Compiler/bin/новая": ("права", 0o4777, "#!/bin/sh\necho новая\n")}))
    проверить(с.в(корень), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО, ошибки="")
    права = os.stat(os.path.join(корень, "bin", "новая")).st_mode & 0o7777
    ожидать(права == 0o755, f"права новой программы {oct(права)}")
    # A rollback whose copy fails leaves the program that stood under its name.
    прежний = os.path.join(корень, ".предыдущая", "bin", "запустить")
    os.remove(прежний)
    os.makedirs(прежний)
    итог = с.в(корень, "--откатить")
    ожидать(итог.returncode == 1 and "не удалось вернуть" in итог.stderr.decode(), f"откат: {итог}")
    ожидать(выполнить(os.path.join(корень, "bin", "запустить")) == "новый\n", "после неудачного отката нет запустить")


def лента(с):
    корень = с.установка()
    а = с.сервер.адрес + "/releases"
    пусто = os.path.join(с.папка, "пустой_путь")
    os.makedirs(пусто)
    пустая_лента = lambda размер: ("куски", b"[" + b" " * (размер - 2) + b"]")
    # (case, the feed's answer, environment, the message; None: the feed is read and holds nothing newer)
    случаи = [
        ("объект", ("тело", b"{}"), {}, "ответ GitHub не похож на список релизов"),
        ("HTML с 200", ("тело", b"<html><body>rate limit</body></html>"), {}, "…ответ GitHub не разобран: "),
        ("404", None, {}, f"не удалось загрузить {а}: curl: (22) The requested URL returned error: 404"),
        ("5000001 байт кусками", пустая_лента(5000001), {}, f"не удалось загрузить {а}: ответ больше 5000000 байт"),
        ("5000000 байт кусками", пустая_лента(5000000), {}, None),
        ("нет curl", ("тело", b"[]"), {"PATH": пусто}, "не удалось запустить curl (установлен ли он?): No such file or directory"),
    ]
    for имя, ответ, окружение, сообщение in случаи:
        с.сервер.ответы.pop("/releases", None)
        if ответ:
            с.сервер.ответы["/releases"] = ответ
        человеку, панели = с.в(корень, окружение=окружение), с.в(корень, "--для-панели", окружение=окружение)
        if сообщение is None:
            проверить(человеку, 0, вывод="Установлена самая свежая версия компилятора: 0.4.16.\n", ошибки="")
            проверить(панели, 0, вывод="установлена=0.4.16\nверсия=\n", ошибки="")
        elif сообщение.startswith("…"):
            проверить(человеку, 1, вывод="", начало_ошибок="Ошибка: " + сообщение[1:])
            проверить(панели, 1, ошибки="")
            ожидать(панели.stdout.decode().startswith("ошибка=" + сообщение[1:]) and панели.stdout.count(b"\n") == 1,
                    f"{имя}: панель {панели.stdout!r}")
        else:
            проверить(человеку, 1, вывод="", ошибки=f"Ошибка: {сообщение}\n")
            проверить(панели, 1, вывод=f"ошибка={сообщение}\n", ошибки="")


def записи(с):
    """Stand-ins for curl and tar first on PATH record each argument list (and, for curl's "-o",
    the work folder's mode), then hand over to the real program."""
    корень = с.установка()
    с.выпустить()
    папка = os.path.join(с.папка, "заглушки")
    журнал_ = os.path.join(с.папка, "вызовы.jsonl")
    for программа in ("curl", "tar"):
        записать(os.path.join(папка, программа), f"""#!/usr/bin/env python3
import json, os, sys
а = sys.argv[1:]
права = oct(os.stat(os.path.dirname(а[а.index("-o") + 1])).st_mode & 0o777) if "-o" in а else None
with open({журнал_!r}, "a") as f:
    f.write(json.dumps({{"программа": {программа!r}, "аргументы": а, "права": права}}, ensure_ascii=False) + "\\n")
os.execv({shutil.which(программа)!r}, [{программа!r}] + а)
""")
    окружение = {"PATH": папка + ":" + os.environ["PATH"]}
    проверить(с.в(корень, окружение=окружение), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО, ошибки="")
    with open(журнал_) as f:
        вызовы = [json.loads(с_) for с_ in f]
    а = с.сервер.адрес
    текст = ["-fsSL", "--max-time", "30", "--max-filesize", "5000000", "-H", "Accept: application/vnd.github+json",
             "-H", "User-Agent: lirna", "--proto", "=http,https", "--url"]
    ожидать([в["программа"] for в in вызовы] == ["curl", "curl", "curl", "tar"], f"вызовы: {вызовы}")
    ожидать(вызовы[0]["аргументы"] == текст + [а + "/releases"], f"лента: {вызовы[0]}")
    ожидать(вызовы[2]["аргументы"] == текст + [а + "/d/SHA256SUMS"], f"суммы: {вызовы[2]}")
    архив = вызовы[1]["аргументы"]
    ожидать(архив[:5] == ["-fsSL", "--max-time", "900", "-o", архив[4]]
            and архив[5:] == ["--proto", "=http,https", "--url", а + f"/d/{ИМЯ}"], f"архив: {архив}")
    работа = os.path.dirname(архив[4])
    ожидать(re.fullmatch(re.escape(корень) + r"/\.обновление-[^/]{6}", работа) and os.path.basename(архив[4]) == ИМЯ,
            f"куда: {архив[4]}")
    ожидать(вызовы[1]["права"] == "0o700", f"права рабочей папки {вызовы[1]['права']}")
    ожидать(вызовы[3]["аргументы"] == ["--no-same-owner", "-xf", архив[4], "-C", работа + "/файлы"], f"tar: {вызовы[3]}")
    # An empty LIRNA_RELEASES_URL is taken as it is, not replaced by the default.
    итог = с.в(корень, "--для-панели", окружение=dict(окружение, LIRNA_RELEASES_URL=""))
    проверить(итог, 1, ошибки="")
    ожидать(итог.stdout.decode().startswith("ошибка=не удалось загрузить : curl: "), f"пустой адрес: {итог.stdout!r}")
    with open(журнал_) as f:
        последняя = json.loads(f.readlines()[-1])["аргументы"]
    ожидать(последняя[-2:] == ["--url", ""], f"пустой адрес: {последняя}")


def корень(с):
    с.выпустить()
    # Not an installation: the folder is not "bin", or no lib/lirna beside it.
    for папка, рядом in (("дерево/сборка", "дерево/lib/lirna"), ("дерево2/bin", None)):
        путь = os.path.join(с.папка, папка)
        os.makedirs(путь)
        if рядом:
            os.makedirs(os.path.join(с.папка, рядом))
        shutil.copy2(с.программа, os.path.join(путь, "лирна"))
        отказ = (f"Ошибка: компилятор лежит в {путь}, это не установка из релиза (нужны папки bin и lib/lirna). "
                 f"Обновите его сборкой из исходников: git pull && {КОМАНДА_СБОРКИ}\n")
        с.сервер.запросы.clear()
        проверить(с.запустить(os.path.join(путь, "лирна")), 1, вывод=ПРОВЕРКА, ошибки=отказ)
        ожидать(с.сервер.запросы == ["/releases"], f"{папка}: запросы {с.сервер.запросы}")
        проверить(с.запустить(os.path.join(путь, "лирна"), "--откатить"), 1, вывод="", ошибки=отказ)
    # A link in another folder updates the installation it points to.
    уст = с.установка()
    ссылки = os.path.join(с.папка, "ссылки", "bin")
    os.makedirs(ссылки)
    os.symlink(os.path.join(уст, "bin", "лирна"), os.path.join(ссылки, "лирна"))
    проверить(с.запустить(os.path.join(ссылки, "лирна")), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО, ошибки="")
    ожидать(выполнить(os.path.join(уст, "bin", "запустить")) == "новый\n", "установка по ссылке не обновлена")
    ожидать(os.listdir(os.path.join(с.папка, "ссылки")) == ["bin"] and os.listdir(ссылки) == ["лирна"],
            "у ссылки что-то появилось")


def снимок_папки(папка):
    return {os.path.relpath(os.path.join(п, и), папка): прочитать(os.path.join(п, и))
            for п, _, файлы in os.walk(папка) for и in файлы}


def своё_при_отказе(с):
    """What the installation has of its own beside the library is never moved away, merged over or
    written through: a release that collides with it fails and puts everything back, and a rollback
    after that leaves bin/ and lib/ as they were."""
    снаружи = os.path.join(с.папка, "снаружи")
    дерево(снаружи, {"своё.txt": "снаружи\n"})
    до_снаружи = снимок_папки(снаружи)
    свои = {"lib/lirna/данные/настройки.txt": "мои настройки\n"}
    # (case, release entries beside the library, the installation's own, the failing path, verb, the reason)
    случаи = [
        ("файл вместо папки", {"lib/lirna/данные": "файл релиза\n"}, свои, "lib/lirna/данные", "скопировать",
         "Is a directory"),
        ("папка вместо файла", {"lib/lirna/данные/x.txt": "x\n"}, {"lib/lirna/данные": "мой файл\n"}, "lib/lirna/данные",
         "создать", "File exists"),
        ("ссылка на папку", {"lib/lirna/X/новое.txt": "новое\n"}, {"lib/lirna/X": ("ссылка", снаружи)}, "lib/lirna/X",
         "создать", "это символическая ссылка"),
        ("ссылка на файл", {"lib/lirna/X": "новое\n"}, {"lib/lirna/X": ("ссылка", os.path.join(снаружи, "своё.txt"))},
         "lib/lirna/X", "скопировать", "это символическая ссылка"),
        ("ссылка в релизе", {"lib/lirna/X": ("ссылка", снаружи)}, свои, "lib/lirna/X", "скопировать",
         "в архиве есть ссылка"),
    ]
    for имя, рядом, в_корне, путь, глагол, причина in случаи:
        состав = dict(РЕЛИЗ, **{"Lirna-Compiler/" + к: з for к, з in рядом.items()})
        корень, _ = отказ_с_возвратом(с, имя, состав, путь, причина, в_корне, глагол)
        ожидать(снимок_папки(снаружи) == до_снаружи, f"{имя}: изменено снаружи")
        до = снимок(корень)
        проверить(с.в(корень, "--откатить"), 0, вывод="Готово: возвращена версия 0.4.16.\n", ошибки="")
        ожидать(снимок(корень) == до, f"{имя}: откат изменил: {sorted(set(снимок(корень).items()) ^ set(до.items()))}")
        ожидать(not os.path.exists(os.path.join(корень, ".предыдущая")), f"{имя}: .предыдущая осталась")
        ожидать(снимок_папки(снаружи) == до_снаружи, f"{имя}: откат изменил снаружи")


def своё_при_замене(с):
    """A release file that replaces one of the installation's own outside the library: the old one
    is saved, and the rollback brings it back byte for byte."""
    корень = с.установка()
    дерево(корень, {"lib/lirna/конфиг.txt": ("права", 0o600, "мой\n"), "lib/lirna/K/вложенный.txt": "мой вложенный\n",
                    "lib/lirna/K/только_мой.txt": "только мой\n"})
    до = снимок(корень)
    с.выпустить(dict(РЕЛИЗ, **{"Lirna-Compiler/lib/lirna/конфиг.txt": "релиза\n",
                               "Lirna-Compiler/lib/lirna/K/вложенный.txt": "релиза вложенный\n"}))
    проверить(с.в(корень), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО, ошибки="")
    lib = os.path.join(корень, "lib", "lirna")
    ожидать(прочитать(os.path.join(lib, "конфиг.txt")) == "релиза\n".encode(), "файл релиза не установлен")
    ожидать(прочитать(os.path.join(lib, "K", "только_мой.txt")) == "только мой\n".encode(), "свой файл тронут")
    проверить(с.в(корень, "--откатить"), 0, вывод="Готово: возвращена версия 0.4.16.\n", ошибки="")
    после = снимок(корень)
    после.pop("bin/новая")
    ожидать(после == до, f"откат вернул не то: {sorted(set(после.items()) ^ set(до.items()))}")
    ожидать(not os.path.exists(os.path.join(корень, ".предыдущая")), ".предыдущая осталась")
    # A place the user has filled with a folder since stops the rollback with the saved copy kept.
    проверить(с.в(корень), 0, вывод=ПРОВЕРКА + СКАЧИВАЮ + СОВПАЛА + ГОТОВО, ошибки="")
    os.remove(os.path.join(lib, "конфиг.txt"))
    os.makedirs(os.path.join(lib, "конфиг.txt"))
    проверить(с.в(корень, "--откатить"), 1, вывод="",
              ошибки=f"Ошибка: не удалось вернуть {lib}/конфиг.txt: Is a directory\n")
    ожидать(прочитать(os.path.join(корень, ".предыдущая", "lib", "lirna", "конфиг.txt")) == "мой\n".encode(),
            "сохранённый файл потерян")


СЦЕНАРИИ = {ф.__name__: ф for ф in (проверка, панель, журнал, обновление, повтор, отказы_до_замены, отказы_при_замене,
                                       чужие_архивы, лента, записи, корень, своё_при_отказе, своё_при_замене)}

if __name__ == "__main__":
    программа, имя = os.path.abspath(sys.argv[1]), sys.argv[2]
    стенд = Стенд(программа)
    try:
        СЦЕНАРИИ[имя](стенд)
    finally:
        стенд.закрыть()
