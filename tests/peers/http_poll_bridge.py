#!/usr/bin/python3
"""HTTP polling server for the tests: relays polling clients to an XMPP server's TCP port.

A request is a POST whose body is "ID;KEY[;NEWKEY],DATA": the session id ("0" to open a
session), the next key of the client's key chain, optionally the last key of a new chain,
then the stream text to pass on. Every key must give the key sent before it when hashed
(Base64 of its SHA-1 digest); a new chain's announced key takes the place of the old one.
The answer is everything the XMPP server has sent since the last answer, with the session
id in the cookie "ID". Errors are answered with status 200 and the cookie set to
"-1:0" (server error: the XMPP connection failed or was closed), "-2:0" (bad request, or
an unknown session) or "-3:0" (key sequence error).

Prints one JSON line per event on stdout:
  {"event": "listening", "port": N}    once, first
  {"event": "request", "index": i, "session": ..., "key": ..., "new_key": ...,
   "payload": ..., "verdict": ..., "status": ..., "cookie": ..., "answer": ...}
        for each request, as it is answered; verdict is one of "new-session", "ok",
        "bad-key", "unknown-session", "bad-request", "server-error"
  {"event": "ack", "seq": n}           after the n-th command line
Commands on stdin, each for the next answer that is not yet spoken for:
  change-id              the cookie carries another session id
  error-cookie VALUE     the cookie is "ID=VALUE"
  status CODE            the answer has this HTTP status and an empty body
The server ends when stdin closes.
"""

import argparse
import base64
import hashlib
import json
import secrets
import socket
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

output_lock = threading.Lock()
state_lock = threading.Lock()
sessions = {}
faults = []
request_count = 0


def emit(event):
    with output_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def key_source_of(key):
    return base64.b64encode(hashlib.sha1(key.encode("latin-1")).digest()).decode("ascii")


class Session:
    def __init__(self, sid, host, port):
        self.sid = sid
        self.lock = threading.Lock()        # one request of a session at a time
        self.data_lock = threading.Lock()
        self.received = b""
        self.closed = False
        self.expected_key = None
        self.sock = socket.create_connection((host, port), timeout=10)
        self.sock.settimeout(None)
        threading.Thread(target=self.read_loop, daemon=True).start()

    def read_loop(self):
        try:
            while True:
                data = self.sock.recv(65536)
                if not data:
                    break
                with self.data_lock:
                    self.received += data
        except OSError:
            pass
        with self.data_lock:
            self.closed = True

    def take(self):
        with self.data_lock:
            data, self.received = self.received, b""
            return data, self.closed

    def send(self, data):
        if data:
            self.sock.sendall(data)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    xmpp_host = "127.0.0.1"
    xmpp_port = 80

    def log_message(self, format, *args):  # noqa: A002 - the base class's name
        sys.stderr.write("bridge: " + (format % args) + "\n")

    def do_GET(self):
        self.answer(405, None, b"")

    def do_POST(self):
        global request_count
        length = self.headers.get("Content-Length")
        body = self.rfile.read(int(length)) if length and length.isdigit() else b""
        with state_lock:
            request_count += 1
            index = request_count
            fault = faults.pop(0) if faults else None

        event = {"event": "request", "index": index, "session": "", "key": "", "new_key": "",
                 "payload": "", "verdict": "", "status": 200, "cookie": "", "answer": ""}
        status, cookie, answer = self.relay(body, event)

        if fault:
            kind, _, value = fault.partition(" ")
            if kind == "change-id":
                cookie = "changed" + secrets.token_hex(6)
            elif kind == "error-cookie":
                cookie = value
            elif kind == "status":
                status, answer = int(value), b""
        event["status"] = status
        event["cookie"] = cookie
        event["answer"] = answer.decode("utf-8", "replace")
        emit(event)
        self.answer(status, cookie, answer)

    def relay(self, body, event):
        head, comma, payload = body.partition(b",")
        parts = head.decode("latin-1").split(";")
        event["payload"] = payload.decode("utf-8", "replace")
        if not comma or len(parts) not in (2, 3) or not parts[0] or not parts[1]:
            event["verdict"] = "bad-request"
            return 200, "-2:0", b""
        sid, key = parts[0], parts[1]
        new_key = parts[2] if len(parts) == 3 else ""
        event.update(session=sid, key=key, new_key=new_key)

        if sid == "0":
            try:
                session = Session(secrets.token_hex(8), self.xmpp_host, self.xmpp_port)
            except OSError:
                event["verdict"] = "server-error"
                return 200, "-1:0", b""
            with state_lock:
                sessions[session.sid] = session
            verdict = "new-session"
        else:
            with state_lock:
                session = sessions.get(sid)
            if session is None:
                event["verdict"] = "unknown-session"
                return 200, "-2:0", b""
            verdict = "ok"

        with session.lock:
            if verdict == "ok" and key_source_of(key) != session.expected_key:
                event["verdict"] = "bad-key"
                return 200, "-3:0", b""
            session.expected_key = new_key or key
            try:
                session.send(payload)
            except OSError:
                pass
            data, closed = session.take()
        if not data and closed:
            event["verdict"] = "server-error"
            return 200, "-1:0", b""
        event["verdict"] = verdict
        return 200, session.sid, data

    def answer(self, status, cookie, body):
        self.send_response(status)
        if cookie is not None:
            self.send_header("Set-Cookie", "ID=" + cookie + "; Path=/")
        self.send_header("Content-Type", "text/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def command_loop():
    count = 0
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        with state_lock:
            faults.append(line)
        count += 1
        emit({"event": "ack", "seq": count})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--xmpp-host", required=True)
    parser.add_argument("--xmpp-port", type=int, default=80)
    args = parser.parse_args()
    Handler.xmpp_host = args.xmpp_host
    Handler.xmpp_port = args.xmpp_port

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    emit({"event": "listening", "port": server.server_address[1]})
    threading.Thread(target=server.serve_forever, daemon=True).start()
    command_loop()   # returns when the test closes stdin


if __name__ == "__main__":
    main()
