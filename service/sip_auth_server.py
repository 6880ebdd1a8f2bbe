#!/usr/bin/python3
"""The SIP authorisation service of the local service and of the tests.

Answers the client's document/literal SOAP call getAuthentication on
/SIPAuthenticationCenter.WS/AuthService.asmx with a grant: the caller's SIP account at the
registrar, the callee as the number to dial. The request's EncryptData is the enciphered request
document, its KeyInfo the request digest; the reply is enciphered and digested the same way:

  digest      SHA-256 of the text (ASCII here) as 64 lower-case hexadecimal digits
  encipher    AES-192-GCM under the 48-hexadecimal-digit key, a random 12-byte nonce, no
              additional data; Base64 of nonce || ciphertext || tag
  request digest input  TransactionId + Version + EncryptData + UserAgent + digest constant
  reply digest input    TransactionId + Version + EncryptData + digest constant

  sip_auth_server.py --host HOST [--port PORT] --key HEX --proxy URI
                     [--account ID:PASSWORD]... [--refuse CALLEE=CODE]... [--fault CALLEE]...
                     [--garble CALLEE]... [--portal-host HOST] [--digest-constant TEXT]
                     [--timeout MINUTES]

  --account   a caller that gets grants, with its SIP password (its SIP user is its id); other
              callers are refused with 2105
  --refuse    the callee is refused with the state code
  --fault     requests for the callee are answered with a SOAP fault (HTTP 500)
  --garble    requests for the callee get a reply whose state code is not a number

Port 0 picks a free port. Prints one JSON line per event on stdout:
  {"event": "listening", "host": ..., "port": N}    once, first
  {"event": "request", "index": i, "from": ..., "to": ..., "transaction": ..., "computer": ...,
   "mac": ..., "answer": ..., "errors": "..."}                                   for every request (from 1), before its answer;
                                                      errors says what was wrong with it, if anything
  {"event": "ack", "seq": n}                          for each command line on stdin
Commands on stdin: "hold" (requests wait until "release"), "release". Ends when stdin closes
(with --stdin-commands) or on SIGTERM, and with its parent.
"""

import argparse
import base64
import ctypes
import hashlib
import json
import os
import secrets
import signal
import sys
import threading
import xml.etree.ElementTree as ET
from http.server import BaseHTTPRequestHandler
from xml.sax.saxutils import escape

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from http_serving import LocalHTTPServer, give_up_bind_right

PATH = "/SIPAuthenticationCenter.WS/AuthService.asmx"
SOAPENV = "http://schemas.xmlsoap.org/soap/envelope/"
VERSION = "1.2.0.0"
REQUEST_MEMBERS = ["TransactionId", "Version", "UserAgent", "EncryptData", "KeyInfo"]
DOCUMENT_MEMBERS = ["TransactionId", "Version", "UserAgent", "FromRiloId", "ToRiloId", "ComputerId", "MacAddress"]
NONCE_BYTES = 12
HOLD_LIMIT_SECONDS = 60
NOT_BOUND = 2105

PR_SET_PDEATHSIG = 1

output_lock = threading.Lock()
released = threading.Event()
released.set()


def emit(event):
    with output_lock:
        sys.stdout.write(json.dumps(event) + "\n")
        sys.stdout.flush()


class Cipher:
    def __init__(self, key_hex, constant):
        if len(key_hex) != 48:
            raise ValueError("the key must be 48 hexadecimal digits")
        self.aead = AESGCM(bytes.fromhex(key_hex))
        self.constant = constant

    def digest(self, text):
        return hashlib.sha256(text.encode("utf-8")).hexdigest()

    def encipher(self, text):
        nonce = secrets.token_bytes(NONCE_BYTES)
        return base64.b64encode(nonce + self.aead.encrypt(nonce, text.encode("utf-8"), None)).decode("ascii")

    def decipher(self, text):
        sealed = base64.b64decode(text.encode("ascii"), validate=True)
        return self.aead.decrypt(sealed[:NONCE_BYTES], sealed[NONCE_BYTES:], None).decode("utf-8")


def member_texts(element, names, namespace=""):
    found = {}
    for name in names:
        child = element.find("{%s}%s" % (namespace, name) if namespace else name)
        found[name] = (child.text or "") if child is not None else None
    return found


def read_request(handler, body, options):
    """The request's fields and its deciphered document's, with everything found wrong."""
    errors = []
    ns = "http://%s/SIPAuthenticationCenter/AuthService" % options.portal_host
    if handler.path != PATH:
        errors.append("path %r" % handler.path)
    if handler.headers.get("SOAPAction") != '"%s/getAuthentication"' % ns:
        errors.append("SOAPAction %r" % handler.headers.get("SOAPAction"))
    if not handler.headers.get("Content-Type", "").lower().startswith("text/xml; charset=utf-8"):
        errors.append("content type %r" % handler.headers.get("Content-Type"))
    try:
        root = ET.fromstring(body)
    except ET.ParseError as error:
        return None, None, errors + ["not XML: %s" % error]
    call = root.find("{%s}Body/{%s}getAuthentication" % (SOAPENV, ns))
    data = call.find("{%s}RequestAuthData" % ns) if call is not None else None
    if data is None:
        return None, None, errors + ["no getAuthentication/RequestAuthData in %s" % body[:200]]
    if [child.tag for child in data] != ["{%s}%s" % (ns, name) for name in REQUEST_MEMBERS]:
        errors.append("members %s" % [child.tag for child in data])
    fields = {k: v or "" for k, v in member_texts(data, REQUEST_MEMBERS, ns).items()}
    cipher = options.cipher
    expected = cipher.digest(fields["TransactionId"] + fields["Version"] + fields["EncryptData"]
                             + fields["UserAgent"] + cipher.constant)
    if fields["KeyInfo"] != expected:
        errors.append("request digest %r" % fields["KeyInfo"])
    try:
        document = cipher.decipher(fields["EncryptData"])
    except Exception as error:  # noqa: BLE001 - any failure is the client's fault to report
        return fields, None, errors + ["EncryptData does not decipher: %r" % error]
    if not document.startswith('<?xml version="1.0"?><RiloAuthData '):
        errors.append("document start %r" % document[:40])
    content = member_texts(ET.fromstring(document[len('<?xml version="1.0"?>'):]), DOCUMENT_MEMBERS)
    if content["TransactionId"] != fields["TransactionId"] or content["Version"] != VERSION:
        errors.append("document ids %r %r" % (content["TransactionId"], content["Version"]))
    return fields, content, errors


def grant(options, caller, callee):
    """The state code and the reply document's fields for a request."""
    if callee in options.refusals:
        return options.refusals[callee], {}
    if caller not in options.accounts:
        return NOT_BOUND, {}
    return 0, {"UserName": caller, "Password": options.accounts[caller], "ProxyURI": options.proxy,
               "PhoneNumber": callee, "Ext": options.extensions.get(callee, ""), "Timeout": str(options.timeout)}


def reply_document(transaction, state, fields):
    texts = [("TransactionId", transaction), ("StateCode", str(state)), ("StateMessage", "")]
    texts += [(name, fields.get(name, "")) for name in ("UserName", "Password", "ProxyURI", "PhoneNumber",
                                                        "Ext", "Timeout")]
    return ('<?xml version="1.0"?><RiloAuthResult>%s</RiloAuthResult>'
            % "".join("<%s>%s</%s>" % (name, escape(text), name) for name, text in texts))


def envelope(body):
    return ('<?xml version="1.0" encoding="utf-8"?><soap:Envelope xmlns:soap="%s" '
            'xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">'
            '<soap:Body>%s</soap:Body></soap:Envelope>' % (SOAPENV, body)).encode("utf-8")


def fault(text):
    return envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>%s</faultstring></soap:Fault>"
                    % escape(text))


class Handler(BaseHTTPRequestHandler):
    server_version = "SipAuthService/1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        options = self.server.options
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        fields, content, errors = read_request(self, body, options)
        caller = (content or {}).get("FromRiloId") or ""
        callee = (content or {}).get("ToRiloId") or ""
        transaction = (fields or {}).get("TransactionId", "")
        if errors:
            answer = "fault"
        elif callee in options.faults:
            answer = "fault"
        elif callee in options.garbled:
            answer = "garbled"
        else:
            answer, _ = grant(options, caller, callee)
        with self.server.count_lock:
            self.server.count += 1
            index = self.server.count
        emit({"event": "request", "index": index, "from": caller, "to": callee, "transaction": transaction,
              "computer": (content or {}).get("ComputerId") or "", "mac": (content or {}).get("MacAddress") or "",
              "answer": answer, "errors": "; ".join(errors)})
        released.wait(HOLD_LIMIT_SECONDS)
        if answer == "fault":
            self.answer(500, fault("; ".join(errors) or "authorisation refused to answer"))
            return
        if answer == "garbled":
            document = reply_document(transaction, "busy", {})
        else:
            document = reply_document(transaction, *grant(options, caller, callee))
        cipher = options.cipher
        data = cipher.encipher(document)
        key_info = cipher.digest(transaction + VERSION + data + cipher.constant)
        ns = "http://%s/SIPAuthenticationCenter/AuthService" % options.portal_host
        result = "".join("<%s>%s</%s>" % (name, escape(text), name)
                          for name, text in (("TransactionId", transaction), ("Version", VERSION),
                                             ("EncryptData", data), ("KeyInfo", key_info)))
        self.answer(200, envelope('<getAuthenticationResponse xmlns="%s"><getAuthenticationResult>%s'
                                  '</getAuthenticationResult></getAuthenticationResponse>' % (ns, result)))

    def answer(self, status, payload):
        try:
            self.send_response(status)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
        except OSError:
            pass  # the client went away (a cancelled call)


def pairs(values, separator, what):
    out = {}
    for value in values:
        key, sep, rest = value.partition(separator)
        if not sep or not key:
            raise SystemExit("%s: expected NAME%sVALUE, got %r" % (what, separator, value))
        out[key] = rest
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=80)
    parser.add_argument("--key", required=True)
    parser.add_argument("--proxy", required=True)
    parser.add_argument("--portal-host", default="127.0.0.21")
    parser.add_argument("--digest-constant", default="Rl02")
    parser.add_argument("--timeout", type=int, default=60)
    parser.add_argument("--account", action="append", default=[])
    parser.add_argument("--refuse", action="append", default=[])
    parser.add_argument("--fault", action="append", default=[])
    parser.add_argument("--garble", action="append", default=[])
    parser.add_argument("--ext", action="append", default=[], help="CALLEE=DIGITS: the grant's DTMF digits")
    parser.add_argument("--stdin-commands", action="store_true")
    options = parser.parse_args()
    options.cipher = Cipher(options.key, options.digest_constant)
    options.accounts = pairs(options.account, ":", "--account")
    options.refusals = {callee: int(code) for callee, code in pairs(options.refuse, "=", "--refuse").items()}
    options.faults = set(options.fault)
    options.garbled = set(options.garble)
    options.extensions = pairs(options.ext, "=", "--ext")

    ctypes.CDLL(None).prctl(PR_SET_PDEATHSIG, signal.SIGTERM, 0, 0, 0)
    signal.signal(signal.SIGTERM, lambda *_: os._exit(0))
    server = LocalHTTPServer((options.host, options.port), Handler)
    give_up_bind_right()
    server.options = options
    server.count = 0
    server.count_lock = threading.Lock()
    emit({"event": "listening", "host": options.host, "port": server.server_address[1]})
    if not options.stdin_commands:
        server.serve_forever()
        return
    threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True).start()
    seq = 0
    for line in sys.stdin:
        command = line.strip()
        if command == "hold":
            released.clear()
        elif command == "release":
            released.set()
        seq += 1
        emit({"event": "ack", "seq": seq})
    released.set()
    server.shutdown()


if __name__ == "__main__":
    main()
