#!/usr/bin/python3
"""The far end of the SIP tests: a bridge between the test and the SIP agent baresip, which it
drives through baresip's control socket (ctrl_tcp: JSON in netstrings).

Reports on stdout, one JSON object a line:
  {"event": "ready"}                          connected to the agent
  {"event": TYPE, "count": n, "param": ..., "peer": ..., "direction": ...}
                                              the agent's n-th event of that type
                                              (REGISTER_OK, CALL_INCOMING, CALL_ESTABLISHED,
                                              CALL_RTPESTAB, CALL_CLOSED, CALL_DTMF_START, ...;
                                              not the RTCP reports)
  {"event": "ack", "seq": n, "ok": bool, "data": ...}
                                              the agent's answer to the n-th command line
  {"event": "closed"}                         the agent closed the control connection
Commands on stdin: one command line of the agent a line ("uanew <sip:...>", "dial URI",
"hangup", "accept"). The script ends when stdin closes.
"""

import argparse
import json
import socket
import sys
import threading

_out = threading.Lock()


def emit(event):
    with _out:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def netstring(text):
    data = text.encode("utf-8")
    return str(len(data)).encode() + b":" + data + b","


def read_netstrings(sock):
    """Yields the payload of each netstring until the connection closes."""
    pending = b""
    while True:
        while True:
            colon = pending.find(b":")
            if colon < 0:
                break
            length = int(pending[:colon])
            end = colon + 1 + length
            if len(pending) < end + 1:
                break
            yield pending[colon + 1:end].decode("utf-8", "replace")
            pending = pending[end + 1:]
        data = sock.recv(65536)
        if not data:
            return
        pending += data


def read_agent(sock):
    counts = {}
    for payload in read_netstrings(sock):
        message = json.loads(payload)
        if message.get("response"):
            token = message.get("token") or "0"
            emit({"event": "ack", "seq": int(token), "ok": bool(message.get("ok")),
                  "data": message.get("data", "")})
        elif message.get("event"):
            kind = message.get("type", "")
            if kind == "CALL_RTCP":
                continue  # every few seconds of a call: noise
            counts[kind] = counts.get(kind, 0) + 1
            emit({"event": kind, "count": counts[kind], "param": message.get("param", ""),
                  "peer": message.get("peeruri", ""), "direction": message.get("direction", "")})
    emit({"event": "closed"})


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True, help="the agent's control port on 127.0.0.1")
    options = parser.parse_args()
    sock = socket.create_connection(("127.0.0.1", options.port))
    threading.Thread(target=read_agent, args=(sock,), daemon=True).start()
    emit({"event": "ready"})
    seq = 0
    for line in sys.stdin:
        line = line.strip()
        if not line:
            continue
        seq += 1
        command, _, params = line.partition(" ")
        sock.sendall(netstring(json.dumps({"command": command, "params": params, "token": str(seq)})))
    sock.close()


if __name__ == "__main__":
    main()
