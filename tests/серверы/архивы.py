#!/usr/bin/env python3
"""Writes the tests' registry under the folder given: реестр.txt and архив/ИМЯ/ВЕРСИЯ.tar.gz.

Every package is one version; its line in реестр.txt carries the archive's digest. Hostile
archives are written byte by byte where tarfile would refuse them.
"""
import gzip
import hashlib
import io
import os
import sys
import tarfile

корень = sys.argv[1]
строки = []


def tar_из(файлы, формат=tarfile.GNU_FORMAT):
    """[(имя, байты) | TarInfo с байтами] -> tar bytes."""
    буфер = io.BytesIO()
    with tarfile.open(fileobj=буфер, mode="w", format=формат) as т:
        for запись in файлы:
            if isinstance(запись, tarfile.TarInfo):
                т.addfile(запись)
                continue
            имя, данные = запись
            инфо = tarfile.TarInfo(имя)
            инфо.size = len(данные)
            т.addfile(инфо, io.BytesIO(данные))
    return буфер.getvalue()


def заголовок(имя, размер_поле, вид=b"0"):
    блок = bytearray(512)
    блок[0:len(имя)] = имя
    блок[124:124 + len(размер_поле)] = размер_поле
    блок[156:157] = вид
    блок[257:263] = b"ustar\0"
    return bytes(блок)


def опубликовать(имя, версия, архив, отозван="0", сумма=None):
    папка = os.path.join(корень, "архив", имя)
    os.makedirs(папка, exist_ok=True)
    with open(os.path.join(папка, версия + ".tar.gz"), "wb") as ф:
        ф.write(архив)
    сумма = сумма or hashlib.sha256(архив).hexdigest()
    строки.append(f"{имя} | {версия} | {сумма} | - | - | тест | пакет {имя} | {отозван}")


код = "функция площадь(целое а): целое\n    вернуть а * а\nконец\n".encode()
геометрия = gzip.compress(tar_из([("геометрия.код", код), ("README.md", "# Геометрия\n".encode()),
                                  ("лирна.зависимости", "числа = реестр версия=1.0.0\n".encode())]))
опубликовать("геометрия", "1.0.0", геометрия)
опубликовать("заглавная", "1.0.0", gzip.compress(tar_из([("з.код", код)])),
             сумма=hashlib.sha256(gzip.compress(tar_из([("з.код", код)]))).hexdigest().upper())
опубликовать("отозванный", "1.0.0", gzip.compress(tar_из([("о.код", код)])), отозван="1")
опубликовать("без_кода", "1.0.0", gzip.compress(tar_из([("README.md", b"x")])))

# Hostile archives: each is refused with its message and leaves nothing behind.
for метка, имя in [("папка", "a/b.код"), ("точка", ".x.код"), ("точка_черта", "./x.код"), ("две_точки", "a..b.код"),
                   ("обратная", "a\\b.код"), ("корень", "/x.код"), ("выше", "../x.код")]:
    опубликовать("плохой_" + метка, "1.0.0", gzip.compress(tar_из([("хороший.код", код), (имя, код)])))
длинное = "п" * 60 + "/" + "и" * 30 + ".код"
опубликовать("плохой_приставка", "1.0.0", gzip.compress(tar_из([(длинное, код)], tarfile.USTAR_FORMAT)))
опубликовать("плохой_пустое", "1.0.0", gzip.compress(заголовок(b"", b"00000000000") + bytes(1024)))
for цифра in (b"8", b"9"):
    опубликовать("плохой_размер" + цифра.decode(), "1.0.0",
                 gzip.compress(заголовок("x.код".encode(), b"0000000001" + цифра) + bytes(1024)))
опубликовать("плохой_обрезан", "1.0.0", gzip.compress(заголовок("x.код".encode(), b"00000001000") + b"x" * 100))
целый = gzip.compress(tar_из([("x.код", код)]))
опубликовать("плохой_сжатие", "1.0.0", целый[:len(целый) // 2])
опубликовать("плохой_байты", "1.0.0", "просто байты, не gzip".encode())
опубликовать("плохой_бомба", "1.0.0", gzip.compress(bytes(100 << 20), compresslevel=9))

# Links are skipped; the file after each keeps its own name.
ссылка = tarfile.TarInfo("x.код")
ссылка.type = tarfile.SYMTYPE
ссылка.linkname = "../../y"
жёсткая = tarfile.TarInfo("жёсткая.код")
жёсткая.type = tarfile.LNKTYPE
жёсткая.linkname = "x.код"
опубликовать("ссылки", "1.0.0", gzip.compress(tar_из([ссылка, ("после_ссылки.код", код), жёсткая, ("после_жёсткой.код", код)])))
# A long name pending when a link is skipped goes with it: the next file keeps its own short name.
длинная_ссылка = tarfile.TarInfo("с" * 80 + ".код")
длинная_ссылка.type = tarfile.SYMTYPE
длинная_ссылка.linkname = "../../y"
опубликовать("ссылка_длинная", "1.0.0", gzip.compress(tar_из([длинная_ссылка, ("короткое.код", код)], tarfile.GNU_FORMAT)))

# Long names: GNU "L" (tarfile's GNU format) and pax "path"; with both pending, "L" wins.
имя_gnu = "д" * 80 + ".код"
имя_pax = "п" * 80 + ".код"
опубликовать("длинные_gnu", "1.0.0", gzip.compress(tar_из([(имя_gnu, код)], tarfile.GNU_FORMAT)))
опубликовать("длинные_pax", "1.0.0", gzip.compress(tar_из([(имя_pax, код)], tarfile.PAX_FORMAT)))
pax = tar_из([(имя_pax, код)], tarfile.PAX_FORMAT)
gnu = tar_из([(имя_gnu, код)], tarfile.GNU_FORMAT)
# The pax header block and its records, then GNU's "L" block and its name, then the file's block.
размер_pax = int(pax[124:136].split(b"\0")[0].strip() or b"0", 8)
шапка_pax = pax[:512 + (размер_pax + 511) // 512 * 512]
опубликовать("длинные_оба", "1.0.0", gzip.compress(шапка_pax + gnu))

with open(os.path.join(корень, "реестр.txt"), "w") as ф:
    ф.write("# реестр для тестов\n" + "\n".join(строки) + "\n")
