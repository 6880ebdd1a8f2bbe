#!/usr/bin/python3
"""The update web server of the local service and of the tests: HTTP/1.1 on one address and
port, serving the files of one folder (the version file, the packages, the launcher and their
signature files) with Last-Modified set from each file's time and byte ranges answered with 206.

  update_server.py --host HOST --port PORT --root FOLDER [--control FILE] [--log FILE]

Tests steer the answers, per request with query flags, or per path with the control file (a
JSON object mapping a path such as "/patch/v1.rilo" to the same flags, read at every request;
the query's flags win):

  status=N        answer with status N (404, 500, ...) and a short body
  redirect=LOC    answer 302 with "Location: LOC" as given (relative, absolute, any case)
  loop=1          answer 302 back to the same address, endlessly
  drop=N          close the connection once the body has reached byte N of the file
  badrange=N      answer a ranged request with 206 whose Content-Range starts at N
  norange=1       ignore a Range header (answer 200 with the whole file)
  nolength=1      send no Content-Length

The log file gets one JSON line per request: its method, target and header lines as received.
Prints "listening HOST PORT" once it accepts connections. Ends with its parent or on SIGTERM.
"""

import argparse
import ctypes
import email.utils
import json
import os
import signal
import socket
import sys
import threading
import urllib.parse

from http_serving import give_up_bind_right

PR_SET_PDEATHSIG = 1
MAX_HEADER_BYTES = 16384
MAX_CONNECTIONS = 64
READ_GUARD_S = 30
CHUNK = 8192

REASONS = {200: "OK", 206: "Partial Content", 301: "Moved Permanently", 302: "Found", 400: "Bad Request",
           404: "Not Found", 500: "Internal Server Error"}


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class Server:
    def __init__(self, root, control, log_path):
        self.root = os.path.realpath(root)
        self.control = control
        self.log_path = log_path
        self.log_lock = threading.Lock()
        self.slots = threading.BoundedSemaphore(MAX_CONNECTIONS)

    def record(self, method, target, lines):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as out:
            out.write(json.dumps({"method": method, "target": target, "headers": lines}) + "\n")

    def rules_for(self, path, query):
        rules = {}
        if self.control:
            try:
                with open(self.control, encoding="utf-8") as source:
                    rules.update(json.load(source).get(path, {}))
            except (OSError, ValueError):
                pass
        rules.update({name: values[-1] for name, values in query.items()})
        return rules

    def file_of(self, path):
        """The file the path names inside the root, or None."""
        full = os.path.realpath(os.path.join(self.root, path.lstrip("/")))
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            return None
        return full

    def handle(self, connection):
        try:
            connection.settimeout(READ_GUARD_S)
            header = b""
            while b"\r\n\r\n" not in header and b"\n\n" not in header:
                data = connection.recv(4096)
                if not data:
                    return
                header += data
                if len(header) > MAX_HEADER_BYTES:
                    return
            lines = header.split(b"\n")
            request = lines[0].decode("latin-1").strip().split(" ")
            fields = [line.decode("latin-1").rstrip("\r") for line in lines[1:]]
            fields = fields[:fields.index("")] if "" in fields else fields
            if len(request) != 3:
                self.reply(connection, 400, [], b"bad request\n")
                return
            method, target = request[0], request[1]
            self.record(method, target, fields)
            self.answer(connection, method, target, fields)
        except OSError:
            pass
        finally:
            try:
                connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            connection.close()
            self.slots.release()

    def reply(self, connection, status, headers, body=b""):
        head = "HTTP/1.1 %d %s\r\n" % (status, REASONS.get(status, "Status"))
        for name, value in headers + [("Connection", "close")]:
            head += "%s: %s\r\n" % (name, value)
        connection.sendall(head.encode("latin-1") + b"\r\n" + body)

    def answer(self, connection, method, target, fields):
        parsed = urllib.parse.urlsplit(target)
        path = urllib.parse.unquote(parsed.path)
        rules = self.rules_for(path, urllib.parse.parse_qs(parsed.query))
        if "status" in rules:
            body = b"status %d\n" % int(rules["status"])
            self.reply(connection, int(rules["status"]), [("Content-Length", str(len(body)))], body)
            return
        if "redirect" in rules or "loop" in rules:
            location = rules["redirect"] if "redirect" in rules else target
            self.reply(connection, 302, [("Location", location), ("Content-Length", "0")])
            return
        full = self.file_of(path)
        if full is None:
            self.reply(connection, 404, [("Content-Length", "10")], b"not found\n")
            return
        size = os.path.getsize(full)
        start = 0
        range_field = [f for f in fields if f.lower().startswith("range:")]
        if range_field and "norange" not in rules:
            wanted = range_field[0].split(":", 1)[1].strip()
            if wanted.startswith("bytes=") and wanted.endswith("-") and wanted[6:-1].isdigit():
                start = int(wanted[6:-1])
        if start > size:
            self.reply(connection, 416, [("Content-Range", "bytes */%d" % size), ("Content-Length", "0")])
            return
        headers = [("Last-Modified", email.utils.formatdate(os.path.getmtime(full), usegmt=True))]
        if "nolength" not in rules:
            headers.append(("Content-Length", str(size - start)))
        status = 200
        if start > 0:
            status = 206
            first = int(rules["badrange"]) if "badrange" in rules else start
            headers.append(("Content-Range", "bytes %d-%d/%d" % (first, size - 1, size)))
        end = min(size, int(rules["drop"])) if "drop" in rules and int(rules["drop"]) > start else size
        self.reply(connection, status, headers)
        if method == "HEAD":
            return
        with open(full, "rb") as source:
            source.seek(start)
            left = end - start
            while left > 0:
                data = source.read(min(CHUNK, left))
                if not data:
                    break
                connection.sendall(data)
                left -= len(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--control", default="")
    parser.add_argument("--log", default="")
    options = parser.parse_args()

    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    os.makedirs(options.root, exist_ok=True)
    server = Server(options.root, options.control, options.log)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((options.host, options.port))
    listener.listen(64)
    give_up_bind_right()
    log("listening %s %d" % (options.host, options.port))
    while True:
        connection, _ = listener.accept()
        server.slots.acquire()
        threading.Thread(target=server.handle, args=(connection,), daemon=True).start()


if __name__ == "__main__":
    main()
