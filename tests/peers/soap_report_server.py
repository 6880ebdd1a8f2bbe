#!/usr/bin/python3
"""Local stand-in for the call-report SOAP service, started by the tests.

Listens on 127.0.0.1 at a free port and prints one JSON line per event on stdout:
  {"event": "listening", "port": N}            once, first
  {"event": "request", "index": i, ...}         for every request, before it is answered
A request line carries the reply mode used, the fields of the received Report and "errors":
everything found wrong with the envelope (structure, member order and types, headers).

Replies are chosen per request, in order, from --replies; then --default:
  accept      ResposeInfo inline, guID = the request's guID, flg "1"
  accept-ref  the same through href/multiRef
  other       inline, with another guID
  nil         a response whose return value is nil (no reply)
  fault       HTTP 500 with a SOAP fault
  fault-200   HTTP 200 with a SOAP fault
  status-503  HTTP 503, plain text
  drop        the connection is closed without an answer
  hold        no answer until "release" arrives on stdin, then as accept
An envelope with errors is answered with a fault whatever the mode.
The server ends when stdin closes.
"""

import argparse
import json
import re
import socket
import sys
import threading
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from io import BytesIO

SOAPENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAPENC = "http://schemas.xmlsoap.org/soap/encoding/"
XSD = "http://www.w3.org/2001/XMLSchema"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
PATH = "/axis/services/RiloWebSoap"
MEMBERS = [
    ("accdid", "string"), ("did", "string"), ("flg", "string"), ("guID", "string"),
    ("id", "string"), ("ip", "string"), ("reason", "string"), ("sipID", "string"),
    ("starttime", "string"), ("time", "int"), ("username", "string"), ("keyid", "string"),
]
OTHER_GUID = "{00000000-0000-0000-0000-000000000000}"
MODES = {"accept", "accept-ref", "other", "nil", "fault", "fault-200", "status-503", "drop", "hold"}
HOLD_LIMIT_SECONDS = 60

output_lock = threading.Lock()
script_lock = threading.Lock()
released = threading.Event()


def emit(event):
    with output_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


def parse(body):
    """The element tree and every prefix declared in the document."""
    prefixes = {}
    root = None
    for event, item in ET.iterparse(BytesIO(body), events=("start-ns", "start")):
        if event == "start-ns":
            prefixes.setdefault(item[0], item[1])
        elif root is None:
            root = item
    return root, prefixes


def qname_ns(value, prefixes):
    if ":" not in value:
        return None, value
    prefix, local = value.split(":", 1)
    return prefixes.get(prefix), local


def check(headers, path, body, interface_ns, type_ns):
    errors = []
    fields = {}
    if path != PATH:
        errors.append("path %r" % path)
    content_type = headers.get("Content-Type", "")
    if not content_type.startswith("text/xml") or "charset=utf-8" not in content_type.lower():
        errors.append("content type %r" % content_type)
    if headers.get("SOAPAction") != '""':
        errors.append("SOAPAction %r" % headers.get("SOAPAction"))
    if not body.startswith(b'<?xml version="1.0" encoding="UTF-8"?>'):
        errors.append("no UTF-8 declaration")
    try:
        root, prefixes = parse(body)
    except ET.ParseError as error:
        return ["not XML: %s" % error], fields
    if root.tag != "{%s}Envelope" % SOAPENV:
        return errors + ["root %s" % root.tag], fields
    children = list(root)
    if len(children) != 1 or children[0].tag != "{%s}Body" % SOAPENV:
        return errors + ["envelope children %s" % [c.tag for c in children]], fields
    calls = list(children[0])
    if len(calls) != 1 or calls[0].tag != "{%s}saveReprot" % interface_ns:
        return errors + ["body children %s" % [c.tag for c in calls]], fields
    call = calls[0]
    if call.get("{%s}encodingStyle" % SOAPENV) != SOAPENC:
        errors.append("encoding style %r" % call.get("{%s}encodingStyle" % SOAPENV))
    args = list(call)
    if len(args) != 1 or args[0].tag != "report":
        return errors + ["arguments %s" % [a.tag for a in args]], fields
    report = args[0]
    if qname_ns(report.get("{%s}type" % XSI, ""), prefixes) != (type_ns, "Report"):
        errors.append("report type %r" % report.get("{%s}type" % XSI))
    members = list(report)
    names = [m.tag for m in members]
    if names != [name for name, _ in MEMBERS]:
        errors.append("members %s" % names)
    for member, (name, kind) in zip(members, MEMBERS):
        if qname_ns(member.get("{%s}type" % XSI, ""), prefixes) != (XSD, kind):
            errors.append("%s type %r" % (name, member.get("{%s}type" % XSI)))
        if len(member):
            errors.append("%s has children" % name)
        text = member.text or ""
        if kind == "int" and not re.fullmatch(r"-?[0-9]+", text):
            errors.append("%s not an integer: %r" % (name, text))
        fields[name] = text
    return errors, fields


def envelope(body, extra_ns=""):
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soapenv:Envelope xmlns:soapenv="%s" xmlns:xsd="%s" xmlns:xsi="%s"%s>'
            '<soapenv:Body>%s</soapenv:Body></soapenv:Envelope>'
            % (SOAPENV, XSD, XSI, extra_ns, body)).encode("utf-8")


def info(flg, guid):
    return ('<flg xsi:type="xsd:string">%s</flg><guID xsi:type="xsd:string">%s</guID>'
            % (flg, guid.replace("&", "&amp;").replace("<", "&lt;")))


def response(interface_ns, inner, after=""):
    return ('<ns1:saveReprotResponse soapenv:encodingStyle="%s" xmlns:ns1="%s">%s'
            '</ns1:saveReprotResponse>%s' % (SOAPENC, interface_ns, inner, after))


def fault(text):
    return envelope('<soapenv:Fault><faultcode>soapenv:Server</faultcode>'
                    '<faultstring>%s</faultstring></soapenv:Fault>' % text)


class Handler(BaseHTTPRequestHandler):
    server_version = "ReportFixture/1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        errors, fields = check(self.headers, self.path, body,
                               self.server.interface_ns, self.server.type_ns)
        with script_lock:
            index = self.server.count
            self.server.count += 1
            mode = self.server.script.pop(0) if self.server.script else self.server.default
        emit({"event": "request", "index": index, "mode": mode, "errors": errors, "fields": fields})

        if errors:
            self.answer(500, fault("bad envelope"))
            return
        ns = self.server.interface_ns
        guid = fields.get("guID", "")
        if mode == "hold":
            released.wait(HOLD_LIMIT_SECONDS)
            mode = "accept"
        if mode == "accept":
            self.answer(200, envelope(response(ns, '<saveReprotReturn xsi:type="ns1:ResposeInfo">'
                                               + info("1", guid) + '</saveReprotReturn>')))
        elif mode == "accept-ref":
            multi = ('<multiRef id="id0" soapenc:root="0" soapenv:encodingStyle="%s" '
                     'xsi:type="ns2:ResposeInfo" xmlns:soapenc="%s" xmlns:ns2="%s">%s</multiRef>'
                     % (SOAPENC, SOAPENC, ns, info("1", guid)))
            self.answer(200, envelope(response(ns, '<saveReprotReturn href="#id0"/>', multi)))
        elif mode == "other":
            self.answer(200, envelope(response(ns, '<saveReprotReturn xsi:type="ns1:ResposeInfo">'
                                               + info("1", OTHER_GUID) + '</saveReprotReturn>')))
        elif mode == "nil":
            self.answer(200, envelope(response(ns, '<saveReprotReturn xsi:nil="true"/>')))
        elif mode == "fault":
            self.answer(500, fault("record refused"))
        elif mode == "fault-200":
            self.answer(200, fault("record refused"))
        elif mode == "status-503":
            self.answer(503, b"service unavailable", "text/plain")
        elif mode == "drop":
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def answer(self, status, payload, content_type="text/xml; charset=utf-8"):
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
        except OSError:
            pass  # the client went away (a cancelled call)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--interface-ns", required=True)
    parser.add_argument("--type-ns", required=True)
    parser.add_argument("--replies", default="")
    parser.add_argument("--default", default="accept")
    options = parser.parse_args()
    script = [m for m in options.replies.split(",") if m]
    for mode in script + [options.default]:
        if mode not in MODES:
            parser.error("unknown reply mode %r" % mode)

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.interface_ns = options.interface_ns
    server.type_ns = options.type_ns
    server.script = script
    server.default = options.default
    server.count = 0
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    emit({"event": "listening", "port": server.server_address[1]})

    for line in sys.stdin:
        if line.strip() == "release":
            released.set()
    released.set()
    server.shutdown()


if __name__ == "__main__":
    main()
