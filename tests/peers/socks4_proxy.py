#!/usr/bin/python3
"""SOCKS 4 and 4A server for the tests, on 127.0.0.1 and a free port.

Prints one JSON line per event on stdout:
  {"event": "listening", "port": N}      once, first
  {"event": "request", "index": i, "version": 4, "user_id": ..., "address": ...,
   "host_name": ..., "port": ..., "granted": true|false}   after each request is answered
Grants CONNECT requests to loopback destinations only (and with --user-id only for that
user id), then relays bytes both ways. Ends when stdin closes.
"""

import argparse
import ipaddress
import json
import socket
import sys
import threading

output_lock = threading.Lock()
counter_lock = threading.Lock()
request_count = 0


def emit(event):
    with output_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise ConnectionError("closed during the request")
        data += chunk
    return data


def read_string(conn, limit=255):
    data = b""
    while True:
        byte = read_exact(conn, 1)
        if byte == b"\0":
            return data.decode("latin-1")
        data += byte
        if len(data) > limit:
            raise ValueError("string too long")


def is_loopback(host):
    try:
        return ipaddress.ip_address(host).is_loopback
    except ValueError:
        return host == "localhost"


def pump(source, target):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            target.sendall(data)
    except OSError:
        pass
    finally:
        for conn in (source, target):
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def serve(conn, wanted_user):
    global request_count
    upstream = None
    try:
        version, command = read_exact(conn, 2)
        port = int.from_bytes(read_exact(conn, 2), "big")
        raw_address = read_exact(conn, 4)
        user_id = read_string(conn)
        address, host_name = "", ""
        if raw_address[:3] == b"\0\0\0" and raw_address[3] != 0:
            host_name = read_string(conn)   # 4A: the name follows the user id
            target = host_name
        else:
            address = socket.inet_ntoa(raw_address)
            target = address
        granted = (version == 4 and command == 1 and is_loopback(target)
                   and (wanted_user is None or user_id == wanted_user))
        if granted:
            try:
                upstream = socket.create_connection((target, port), timeout=10)
                upstream.settimeout(None)
            except OSError:
                granted = False
        conn.sendall(bytes([0, 90 if granted else 91]) + port.to_bytes(2, "big") + raw_address)
        with counter_lock:
            request_count += 1
            index = request_count
        emit({"event": "request", "index": index, "version": version, "user_id": user_id,
              "address": address, "host_name": host_name, "port": port, "granted": granted})
        if not granted:
            conn.close()
            return
        threading.Thread(target=pump, args=(upstream, conn), daemon=True).start()
        pump(conn, upstream)
    except (OSError, ValueError, ConnectionError):
        conn.close()
        if upstream:
            upstream.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--user-id", default=None)
    args = parser.parse_args()

    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    emit({"event": "listening", "port": server.getsockname()[1]})

    def accept_loop():
        while True:
            conn, _ = server.accept()
            threading.Thread(target=serve, args=(conn, args.user_id), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    sys.stdin.read()   # the test closes stdin to stop the server


if __name__ == "__main__":
    main()
