#!/usr/bin/python3
"""Runs a command on a machine whose name server records every query: in a network namespace of
its own (started by the caller with "unshare --net --mount --propagation private"), with only
the loopback interface, and an /etc/resolv.conf of its own naming a recorder on 127.0.0.53 that
refuses every query (UDP and TCP). SIGTERM and SIGINT go on to the command.

  name_server_recorder.py -- COMMAND ARGS...

Prints one JSON line per query, {"query": NAME, "type": N, "protocol": "udp"|"tcp"}, and at the
end {"status": S}, the command's exit status; ends with that status.
"""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading

NAME_SERVER = "127.0.0.53"
REFUSED = 5

lock = threading.Lock()


def emit(event):
    with lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def question(packet):
    """The name and type of the first question of a query."""
    at, labels = 12, []
    while at < len(packet) and packet[at]:
        labels.append(packet[at + 1:at + 1 + packet[at]].decode("ascii", "replace"))
        at += 1 + packet[at]
    return ".".join(labels) + ".", int.from_bytes(packet[at + 1:at + 3], "big")


def refusal(packet):
    answer = bytearray(packet)
    answer[2] |= 0x80
    answer[3] = (answer[3] & 0xF0) | REFUSED
    return bytes(answer)


def record(packet, protocol):
    if len(packet) < 12:
        return
    name, kind = question(packet)
    emit({"query": name, "type": kind, "protocol": protocol})


def serve_udp(sock):
    while True:
        packet, source = sock.recvfrom(4096)
        record(packet, "udp")
        sock.sendto(refusal(packet), source)


def serve_tcp(listener):
    while True:
        connection, _ = listener.accept()
        with connection:
            length = int.from_bytes(connection.recv(2), "big")
            packet = b""
            while len(packet) < length:
                piece = connection.recv(length - len(packet))
                if not piece:
                    break
                packet += piece
            record(packet, "tcp")
            answer = refusal(packet)
            connection.sendall(len(answer).to_bytes(2, "big") + answer)


def main():
    command = sys.argv[1:]
    if command[:1] == ["--"]:
        command = command[1:]
    if not command:
        sys.exit("name_server_recorder.py: no command")
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    resolver = tempfile.NamedTemporaryFile("w", prefix="resolv-", suffix=".conf")
    resolver.write("nameserver %s\n" % NAME_SERVER)
    resolver.flush()
    subprocess.run(["mount", "--bind", resolver.name, "/etc/resolv.conf"], check=True)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((NAME_SERVER, 53))
    tcp = socket.create_server((NAME_SERVER, 53))
    threading.Thread(target=serve_udp, args=(udp,), daemon=True).start()
    threading.Thread(target=serve_tcp, args=(tcp,), daemon=True).start()

    child = subprocess.Popen(command)
    for number in (signal.SIGTERM, signal.SIGINT):
        signal.signal(number, lambda number, _frame: child.send_signal(number))
    status = child.wait()
    emit({"status": status})
    sys.exit(status)


if __name__ == "__main__":
    main()
