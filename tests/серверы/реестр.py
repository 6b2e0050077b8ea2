#!/usr/bin/env python3
"""A registry for the tests, on 127.0.0.1 and a port of the system's choice, printed first.

GET /ПУТЬ (percent-encoded) answers the file ПУТЬ under the root folder. Beside a file:
  ПУТЬ.статус   an HTTP status to answer instead (e.g. 500),
  ПУТЬ.частями  answer in chunks, without Content-Length.
GET /__запросы answers how many other requests came so far.
PUT /публикация/ИМЯ/ВЕРСИЯ keeps the Authorization header in __авторизация and answers what
__ответ_публикации holds (a status, a line feed, a body); without that file it stores the archive,
lists it in реестр.txt and answers 201.
"""
import hashlib
import http.server
import os
import sys
import urllib.parse

корень = sys.argv[1]
запросов = 0


class Обработчик(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def ответить(self, код, тело, частями=False):
        self.send_response(код)
        if частями:
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(тело)))
        self.end_headers()
        if частями:
            for начало in range(0, len(тело), 65536):
                кусок = тело[начало:начало + 65536]
                self.wfile.write(b"%x\r\n" % len(кусок) + кусок + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
        else:
            self.wfile.write(тело)

    def do_GET(self):
        global запросов
        путь = urllib.parse.unquote(self.path.split("?")[0]).lstrip("/")
        if путь == "__запросы":
            self.ответить(200, str(запросов).encode())
            return
        запросов += 1
        файл = os.path.join(корень, путь)
        if os.path.exists(файл + ".статус"):
            with open(файл + ".статус") as ф:
                self.ответить(int(ф.read().strip()), b"")
            return
        if not os.path.isfile(файл):
            self.ответить(404, b"")
            return
        with open(файл, "rb") as ф:
            self.ответить(200, ф.read(), os.path.exists(файл + ".частями"))


    def do_PUT(self):
        global запросов
        запросов += 1
        тело = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        with open(os.path.join(корень, "__авторизация"), "w", encoding="utf-8") as ф:
            ф.write(self.headers.get("Authorization", ""))
        ответ = os.path.join(корень, "__ответ_публикации")
        if os.path.exists(ответ):
            with open(ответ, encoding="utf-8") as ф:
                код, _, текст = ф.read().partition("\n")
            self.ответить(int(код), текст.encode())
            return
        _, имя, версия = urllib.parse.unquote(self.path).lstrip("/").split("/")
        os.makedirs(os.path.join(корень, "архив", имя), exist_ok=True)
        with open(os.path.join(корень, "архив", имя, версия + ".tar.gz"), "wb") as ф:
            ф.write(тело)
        with open(os.path.join(корень, "реестр.txt"), "a", encoding="utf-8") as ф:
            ф.write(f"{имя} | {версия} | {hashlib.sha256(тело).hexdigest()} | - | - | автор | опубликован | 0\n")
        self.ответить(201, b"")


сервер = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Обработчик)
print(сервер.server_address[1], flush=True)
сервер.serve_forever()
