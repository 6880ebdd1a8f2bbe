#!/usr/bin/python3
"""The service's endpoint probe: answers "QUVO GET UDP INFO" on UDP with the sender's
endpoint as it was seen ("address:port"). Other datagrams are not answered.

Prints one JSON line per event on stdout:
  {"event": "listening", "host": ..., "port": N}    once, first
  {"event": "probe", "index": i, "from": "address:port"}   for each probe answered (from 1)
The responder ends when stdin closes.
"""

import argparse
import json
import socket
import sys
import threading

PROBE = b"QUVO GET UDP INFO"


def report(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def serve(sock):
    index = 0
    while True:
        try:
            data, (address, port) = sock.recvfrom(2048)
        except OSError:
            return
        if data != PROBE:
            continue
        endpoint = "%s:%d" % (address, port)
        sock.sendto(endpoint.encode("ascii"), (address, port))
        index += 1
        report({"event": "probe", "index": index, "from": endpoint})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=6688)
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.host, args.port))
    threading.Thread(target=serve, args=(sock,), daemon=True).start()
    report({"event": "listening", "host": args.host, "port": sock.getsockname()[1]})
    for _ in sys.stdin:
        pass
    sock.close()


if __name__ == "__main__":
    main()
