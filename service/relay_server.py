#!/usr/bin/python3
"""The relay server of the local service and of the tests: TCP, on one address and port.

Two parties that cannot reach each other directly connect and register the same relay session
id; the relay then sends both a start signal and forwards each party's media frames to the
other until either connection closes, which closes the other.

Every frame is a 4-byte header and a payload: the payload length (16 bits, big-endian) and a
flags word (16 bits, little-endian; bits 10-15 the frame kind). Kind 1 registers (payload: the
session id, ASCII), kind 2 is the start signal (sent by the relay, no payload), kind 3 is media.

  relay_server.py --host HOST --port PORT

Prints "listening HOST PORT" once it accepts connections. Bounded: at most MAX_CONNECTIONS
connections, frames of at most MAX_PAYLOAD bytes, a registration within REGISTER_GUARD_S
seconds. Ends with its parent or on SIGTERM.
"""

import argparse
import ctypes
import os
import signal
import socket
import struct
import sys
import threading

KIND_REGISTER = 1
KIND_SIGNAL = 2
KIND_MEDIA = 3
MAX_PAYLOAD = 2047
MAX_ID = 64
MAX_CONNECTIONS = 256
REGISTER_GUARD_S = 30
SIGNAL_FRAME = struct.pack(">H", 0) + struct.pack("<H", KIND_SIGNAL << 10 | 1 << 6)

PR_SET_PDEATHSIG = 1


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


class FrameError(Exception):
    pass


def read_exact(stream, count):
    data = stream.read(count)
    if len(data) < count:
        raise ConnectionError("closed")
    return data


def read_frame(stream):
    """One frame from the connection's buffered reader: header, kind and payload."""
    header = read_exact(stream, 4)
    length = struct.unpack(">H", header[:2])[0]
    flags = struct.unpack("<H", header[2:])[0]
    if length > MAX_PAYLOAD:
        raise FrameError("frame of %d bytes" % length)
    return header, flags >> 10, read_exact(stream, length)


class Party:
    def __init__(self, conn):
        self.conn = conn
        self.partner = None
        self.session_id = None
        self.send_lock = threading.Lock()

    def send(self, data):
        with self.send_lock:
            self.conn.sendall(data)

    def close(self):
        try:
            self.conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class Relay:
    def __init__(self):
        self.lock = threading.Lock()
        self.waiting = {}  # session id -> the party registered first
        self.connections = 0

    def admit(self):
        with self.lock:
            if self.connections >= MAX_CONNECTIONS:
                return False
            self.connections += 1
            return True

    def register(self, party, session_id):
        """Pairs the party with the one waiting under the id, or makes it wait."""
        with self.lock:
            first = self.waiting.pop(session_id, None)
            if first is None:
                self.waiting[session_id] = party
                party.session_id = session_id
                return
            first.partner, party.partner = party, first
        log("joined %s" % session_id)
        for one in (first, party):
            try:
                one.send(SIGNAL_FRAME)
            except OSError:
                pass

    def leave(self, party):
        with self.lock:
            self.connections -= 1
            if party.session_id is not None and self.waiting.get(party.session_id) is party:
                del self.waiting[party.session_id]
        party.close()
        if party.partner is not None:
            party.partner.close()

    def serve(self, conn):
        party = Party(conn)
        stream = conn.makefile("rb")
        try:
            conn.settimeout(REGISTER_GUARD_S)
            _, kind, payload = read_frame(stream)
            session_id = payload.decode("ascii", "replace")
            if kind != KIND_REGISTER or not 0 < len(payload) <= MAX_ID:
                raise FrameError("no registration")
            self.register(party, session_id)
            conn.settimeout(None)
            while True:
                header, kind, payload = read_frame(stream)
                # Frames before the partner came, and anything but media, go nowhere.
                if kind == KIND_MEDIA and party.partner is not None:
                    try:
                        party.partner.send(header + payload)
                    except OSError:
                        break
        except (OSError, ConnectionError, FrameError):
            pass
        finally:
            self.leave(party)
            stream.close()
            conn.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, required=True)
    options = parser.parse_args()

    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    listener = socket.create_server((options.host, options.port))
    relay = Relay()
    log("listening %s %d" % (options.host, options.port))

    while True:
        conn, _ = listener.accept()
        if not relay.admit():
            conn.close()
            continue
        threading.Thread(target=relay.serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
