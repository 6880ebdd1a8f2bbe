#!/usr/bin/python3
"""The voice-mail HTTP store of the local service and of the tests: keeps the voice messages
clients upload for each other until the recipient fetches or deletes them.

  POST /UnloadFile/fileupload         multipart/form-data with the fields PersonName (the
                                      recipient's JID), Description, and file (the recording,
                                      its part carrying Content-Length); answers "succeed!"
  GET  /UnloadFile/Download?filename=NAME   the file's bytes, or 404
  POST /UnloadFile/Delete?filename=NAME     deletes it: "succeed!", or "error!" when there is
                                      no such file
  GET  /UnloadFile/List[?person=JID]  the stored files, one "NAME<TAB>RECIPIENT<TAB>SIZE" a line

A malformed upload (no boundary, a field missing, a part whose Content-Length is not its
length) or a file name that is not a plain name is answered 400 "error!". Any request may carry
"status=N" in its query to be answered with that status instead (for tests).

  voice_mail_server.py --host HOST [--port PORT] --root FOLDER [--log FILE]

Port 0 picks a free port. Prints {"event": "listening", "host": ..., "port": N} once, first.
The log file gets one JSON line per request: method, target, and for uploads the body's SHA-256
and length. Ends with its parent or on SIGTERM.
"""

import argparse
import ctypes
import hashlib
import json
import os
import re
import signal
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler

from http_serving import LocalHTTPServer, give_up_bind_right

PR_SET_PDEATHSIG = 1
MAX_UPLOAD_BYTES = 64 * 1024 * 1024
PREFIX = "/UnloadFile/"


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def plain_name(name):
    """Whether a name from outside stays inside the store's folder."""
    if not name or name in (".", "..") or name.startswith("."):
        return False
    return not any(c in "/\\:" or ord(c) < 0x20 for c in name)


def parse_multipart(body, boundary):
    """The form's parts as {name: (headers, data)}; raises ValueError when malformed."""
    delimiter = b"\r\n--" + boundary
    if not body.startswith(delimiter + b"\r\n"):
        raise ValueError("the body does not open with the boundary")
    closing = delimiter + b"--\r\n"
    if not body.endswith(closing):
        raise ValueError("the body does not end with the closing boundary")
    inner = body[len(delimiter) + 2:len(body) - len(closing)]
    parts = {}
    for chunk in inner.split(delimiter + b"\r\n"):
        head, separator, data = chunk.partition(b"\r\n\r\n")
        if not separator:
            raise ValueError("a part without its blank line")
        headers = {}
        for line in head.split(b"\r\n"):
            name, colon, value = line.partition(b":")
            if not colon:
                raise ValueError("a bad header line in a part")
            headers[name.strip().lower().decode("latin-1")] = value.strip().decode("latin-1")
        disposition = headers.get("content-disposition", "")
        match = re.match(r'form-data; name="([^"]*)"(?:; filename="([^"]*)")?$', disposition)
        if not match:
            raise ValueError("a part without its form-data disposition")
        parts[match.group(1)] = (headers, match.group(2), data)
    return parts


class Store:
    def __init__(self, root, log_path):
        self.root = os.path.realpath(root)
        self.log_path = log_path
        self.lock = threading.Lock()
        os.makedirs(self.root, exist_ok=True)

    def record(self, entry):
        if not self.log_path:
            return
        with self.lock, open(self.log_path, "a", encoding="utf-8") as out:
            out.write(json.dumps(entry) + "\n")

    def path_of(self, name):
        return os.path.join(self.root, name) if plain_name(name) else None

    def put(self, name, person, data):
        path = self.path_of(name)
        with self.lock:
            with open(path + ".part", "wb") as out:
                out.write(data)
            os.replace(path + ".part", path)
            with open(path + ".to", "w", encoding="utf-8") as out:
                out.write(person)

    def remove(self, name):
        path = self.path_of(name)
        with self.lock:
            if not path or not os.path.isfile(path):
                return False
            os.remove(path)
            if os.path.exists(path + ".to"):
                os.remove(path + ".to")
            return True

    def listing(self, person):
        lines = []
        with self.lock:
            for name in sorted(os.listdir(self.root)):
                path = os.path.join(self.root, name)
                if name.endswith((".to", ".part")) or not os.path.isfile(path):
                    continue
                try:
                    with open(path + ".to", encoding="utf-8") as source:
                        to = source.read()
                except OSError:
                    to = ""
                if person is None or to == person:
                    lines.append("%s\t%s\t%d\n" % (name, to, os.path.getsize(path)))
        return "".join(lines)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *_):
        pass

    def answer(self, status, body, content_type="text/plain; charset=utf-8"):
        data = body if isinstance(body, bytes) else body.encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def request_parts(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        return url.path, {name: values[-1] for name, values in query.items()}

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length < 0 or length > MAX_UPLOAD_BYTES:
            raise ValueError("a body of %d bytes" % length)
        return self.rfile.read(length)

    def do_GET(self):
        path, query = self.request_parts()
        store = self.server.store
        store.record({"method": "GET", "target": self.path})
        if "status" in query:
            return self.answer(int(query["status"]), "error!")
        if path == PREFIX + "Download":
            file_path = store.path_of(query.get("filename", ""))
            if not file_path or not os.path.isfile(file_path):
                return self.answer(404, "error!")
            with open(file_path, "rb") as source:
                return self.answer(200, source.read(), "application/octet-stream")
        if path == PREFIX + "List":
            return self.answer(200, store.listing(query.get("person")))
        return self.answer(404, "error!")

    def do_POST(self):
        path, query = self.request_parts()
        store = self.server.store
        try:
            body = self.read_body()
        except ValueError:
            store.record({"method": "POST", "target": self.path, "error": "body"})
            return self.answer(400, "error!")
        entry = {"method": "POST", "target": self.path, "length": len(body),
                 "sha256": hashlib.sha256(body).hexdigest(), "content_type": self.headers.get("Content-Type", "")}
        store.record(entry)
        if "status" in query:
            return self.answer(int(query["status"]), "error!")
        if path == PREFIX + "Delete":
            return self.answer(200, "succeed!" if store.remove(query.get("filename", "")) else "error!")
        if path == PREFIX + "fileupload":
            return self.upload(body)
        return self.answer(404, "error!")

    def upload(self, body):
        match = re.match(r"multipart/form-data; boundary=(.+)$", self.headers.get("Content-Type", ""))
        try:
            if not match:
                raise ValueError("not a multipart form")
            parts = parse_multipart(body, match.group(1).encode("latin-1"))
            if set(parts) != {"PersonName", "Description", "file"}:
                raise ValueError("the fields are %s" % sorted(parts))
            headers, name, data = parts["file"]
            if name is None or not plain_name(name):
                raise ValueError("the file name %r" % name)
            if headers.get("content-length") != str(len(data)):
                raise ValueError("the file part's length is not its Content-Length")
            person = parts["PersonName"][2].decode("latin-1")
        except ValueError as error:
            self.server.store.record({"upload_error": str(error)})
            return self.answer(400, "error!")
        self.server.store.put(name, person, data)
        return self.answer(200, "succeed!")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--root", required=True)
    parser.add_argument("--log", default="")
    options = parser.parse_args()
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = LocalHTTPServer((options.host, options.port), Handler)
    give_up_bind_right()
    server.store = Store(options.root, options.log)
    emit({"event": "listening", "host": options.host, "port": server.server_address[1]})
    server.serve_forever()


if __name__ == "__main__":
    main()
