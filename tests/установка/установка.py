#!/usr/bin/env python3
"""What a new machine and a new installation meet: `установка.py ИМЯ …` runs one scenario.

инструменты СКРИПТ: the toolchain self-check with PATH as a folder of links to every program but
qemu-aarch64 fails, naming the tool and its package.
установка CMAKE СБОРКА: `cmake --install` into a scratch root; from there, with PATH holding only the
root's bin and the system folders, the compiler builds a program that imports a library module, and
`лирна обновить` installs a release from a local feed and `--откатить` puts the installed one back."""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile

ПРОГРАММЫ = ["запустить", "лирна", "лирна_lsp", "лирна_пакеты", "отладчик"]
СИСТЕМНЫЕ = "/usr/local/bin:/usr/bin:/bin"


def провал(текст):
    sys.exit(текст)


def инструменты(скрипт):
    with tempfile.TemporaryDirectory() as папка:
        ссылки = os.path.join(папка, "bin")
        os.makedirs(ссылки)
        for источник in os.environ["PATH"].split(":"):
            if not os.path.isdir(источник):
                continue
            for имя in os.listdir(источник):
                путь = os.path.join(источник, имя)
                цель = os.path.join(ссылки, имя)
                if имя != "qemu-aarch64" and not os.path.lexists(цель) and os.access(путь, os.X_OK):
                    os.symlink(путь, цель)
        итог = subprocess.run(["bash", скрипт], capture_output=True, text=True, timeout=120,
                              env=dict(os.environ, PATH=ссылки))
        if итог.returncode == 0:
            провал(f"проверка прошла без qemu-aarch64:\n{итог.stdout}{итог.stderr}")
        ожидается = "Проверка инструментов: qemu-aarch64 не работает (не найден в PATH). Установите пакет Debian: qemu-user\n"
        if итог.stderr != ожидается:
            провал(f"сообщение {итог.stderr!r}, а не {ожидается!r}")


def загрузить_стенд():
    путь = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "обновление", "сценарии.py")
    описание_модуля = importlib.util.spec_from_file_location("сценарии_обновления", путь)
    модуль = importlib.util.module_from_spec(описание_модуля)
    описание_модуля.loader.exec_module(модуль)
    return модуль


def установка(cmake, сборка):
    сц = загрузить_стенд()
    корень = tempfile.mkdtemp(prefix="установка-")
    стенд = None
    try:
        итог = subprocess.run([cmake, "--install", сборка, "--prefix", корень], capture_output=True, text=True, timeout=120)
        if итог.returncode != 0:
            провал(f"cmake --install: {итог.stdout}{итог.stderr}")
        bin_ = os.path.join(корень, "bin")
        есть = sorted(os.listdir(bin_))
        if есть != sorted(ПРОГРАММЫ):
            провал(f"в bin: {есть}")
        библиотека = os.path.join(корень, сц.БИБЛИОТЕКА)
        if os.listdir(библиотека) != []:
            провал(f"библиотека не пуста: {os.listdir(библиотека)}")

        # The compiler finds the module beside its bin/ and links with the PATH a user has.
        сц.записать(os.path.join(библиотека, "фигуры.код"), "функция площадь(целое сторона): целое\n"
                                                             "    вернуть сторона * сторона\nконец\n")
        работа = os.path.join(корень, "работа")
        сц.записать(os.path.join(работа, "главный.код"), "подключить фигуры\n\nфункция главная()\n"
                                                         "    вывести(фигуры.площадь(7))\nконец\n")
        окружение = {"PATH": bin_ + ":" + СИСТЕМНЫЕ, "HOME": корень, "LANG": "C.UTF-8"}
        for имя in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if имя in os.environ:
                окружение[имя] = os.environ[имя]
        итог = subprocess.run(["запустить", "главный.код"], cwd=работа, env=окружение, capture_output=True, text=True,
                              timeout=120)
        if итог.returncode != 0 or итог.stdout != "49\n":
            провал(f"запустить: код {итог.returncode}\nвывод: {итог.stdout!r}\nошибки: {итог.stderr!r}")

        # The update takes the root as its installation, and the rollback restores what was installed.
        with open(os.path.join(bin_, "запустить"), "rb") as f:
            установленный = f.read()
        стенд = сц.Стенд(os.path.join(bin_, "лирна"))
        стенд.выпустить()
        итог = стенд.запустить(os.path.join(bin_, "лирна"), окружение=окружение)
        сц.проверить(итог, 0, вывод=сц.ПРОВЕРКА + сц.СКАЧИВАЮ + сц.СОВПАЛА + сц.ГОТОВО, ошибки="")
        сц.ожидать(сц.выполнить(os.path.join(bin_, "запустить")) == "новый\n", "обновление не поставило новый запустить")
        итог = стенд.запустить(os.path.join(bin_, "лирна"), "--откатить", окружение=окружение)
        сц.проверить(итог, 0, вывод="Готово: возвращена версия 0.4.16.\n", ошибки="")
        with open(os.path.join(bin_, "запустить"), "rb") as f:
            сц.ожидать(f.read() == установленный, "после отката запустить не тот, что был установлен")
    finally:
        if стенд:
            стенд.закрыть()
        shutil.rmtree(корень, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1] == "инструменты":
        инструменты(sys.argv[2])
    else:
        установка(sys.argv[2], sys.argv[3])
