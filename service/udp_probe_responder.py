#!/usr/bin/python3
"""The endpoint probe of the local service and of the tests: answers "QUVO GET UDP INFO" on
UDP with the sender's endpoint as it was seen ("address:port"). Other datagrams are not
answered.

  udp_probe_responder.py --host HOST [--port PORT]     (port 6688 by default)

Prints one JSON line per event on stdout:
  {"event": "listening", "host": ..., "port": N}    once, first
  {"event": "probe", "index": i, "from": "address:port"}   for each probe answered (from 1)
Ends with its parent or on SIGTERM.
"""

import argparse
import ctypes
import json
import os
import signal
import socket
import sys

PROBE = b"QUVO GET UDP INFO"

PR_SET_PDEATHSIG = 1


def report(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


def serve(sock):
    index = 0
    while True:
        data, (address, port) = sock.recvfrom(2048)
        if data != PROBE:
            continue
        endpoint = "%s:%d" % (address, port)
        try:
            sock.sendto(endpoint.encode("ascii"), (address, port))
        except OSError:
            continue  # the prober is gone; the next one still gets its answer
        index += 1
        report({"event": "probe", "index": index, "from": endpoint})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=6688)
    args = parser.parse_args()
    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((args.host, args.port))
    report({"event": "listening", "host": args.host, "port": sock.getsockname()[1]})
    serve(sock)


if __name__ == "__main__":
    main()
