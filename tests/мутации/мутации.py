#!/usr/bin/env python3
"""The compiler on mutated programs: `мутации.py ЗАПУСТИТЬ КОЛИЧЕСТВО [ПОТОКИ]` builds that many
mutations of the test programs with `-c`, each under a 10-second limit, and fails when one ends
with a signal, runs out of time, or fails without a message."""
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile

ЗДЕСЬ = os.path.dirname(os.path.abspath(__file__))
ПРОГРАММЫ = os.path.join(ЗДЕСЬ, "..", "программы")


def исходники():
    файлы = []
    for корень, _, имена in os.walk(ПРОГРАММЫ):
        файлы += [os.path.join(корень, и) for и in имена if и.endswith(".код")]
    return sorted(файлы)


def мутировать(текст, случай):
    """One of the mutation kinds, chosen at random; the kind's name comes back with the text."""
    вид = случай.choice(["байты", "обрезка", "удаление_строк", "повтор_строк", "вложенность"])
    if вид == "байты":
        данные = bytearray(текст)
        for _ in range(случай.randint(1, 8)):
            if данные:
                данные[случай.randrange(len(данные))] ^= 1 << случай.randrange(8)
        return вид, bytes(данные)
    if вид == "обрезка":
        return вид, текст[: случай.randrange(len(текст) + 1)]
    строки = текст.split(b"\n")
    if вид == "удаление_строк":
        for _ in range(случай.randint(1, 3)):
            if строки:
                del строки[случай.randrange(len(строки))]
        return вид, b"\n".join(строки)
    if вид == "повтор_строк":
        for _ in range(случай.randint(1, 3)):
            if строки:
                i = случай.randrange(len(строки))
                строки[i:i] = [строки[i]] * случай.randint(1, 50)
        return вид, b"\n".join(строки)
    глубина = случай.choice([50, 500, 5000, 50000])
    форма = случай.choice([
        ("(" * глубина + "1" + ")" * глубина).encode(),
        ("если верно\n" * глубина + "вывести(1)\n" + "конец\n" * глубина).encode(),
        ("[" * глубина + "1" + "]" * глубина).encode(),
        ('"' + "%(" * глубина + '"').encode(),
    ])
    i = случай.randrange(len(строки) + 1)
    строки[i:i] = [b"x = " + форма if форма[:1] in (b"(", b"[") else форма]
    return вид, b"\n".join(строки)


def собрать(компилятор, номер, вид, текст):
    with tempfile.TemporaryDirectory(prefix="лирна-мутация-") as папка:
        файл = os.path.join(папка, "мутация.код")
        with open(файл, "wb") as f:
            f.write(текст)
        try:
            итог = subprocess.run([компилятор, "-c", файл], cwd=папка, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=10)
        except subprocess.TimeoutExpired:
            return номер, вид, "время", текст
        if итог.returncode < 0 or итог.returncode >= 128:
            return номер, вид, "сигнал", текст
        if итог.returncode == 0:
            return номер, вид, "собрана", текст
        return номер, вид, ("отказ" if итог.stderr.strip() else "молча"), текст


def main():
    компилятор, количество = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    потоков = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    случай = random.Random(int(os.environ.get("ЛИРНА_СЕМЯ", "2026")))
    тексты = [open(ф, "rb").read() for ф in исходники()]
    задания = []
    for номер in range(количество):
        вид, текст = мутировать(случай.choice(тексты), случай)
        задания.append((номер, вид, текст))
    счёт, плохие = {}, []
    with concurrent.futures.ThreadPoolExecutor(потоков) as пул:
        for номер, вид, исход, текст in пул.map(lambda з: собрать(компилятор, *з), задания):
            счёт[исход] = счёт.get(исход, 0) + 1
            if исход in ("время", "сигнал", "молча"):
                плохие.append((номер, вид, исход, текст))
    print("мутаций:", количество, ", ".join(f"{к}: {v}" for к, v in sorted(счёт.items())))
    for номер, вид, исход, текст in плохие[:5]:
        путь = os.path.join(tempfile.gettempdir(), f"лирна-мутация-{номер}.код")
        with open(путь, "wb") as f:
            f.write(текст)
        print(f"мутация {номер} ({вид}): {исход}; сохранена в {путь}")
    sys.exit(1 if плохие else 0)


if __name__ == "__main__":
    main()
