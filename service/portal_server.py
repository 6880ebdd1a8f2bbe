#!/usr/bin/python3
"""The portal pages of the local service: a small static web server on port 80 of each host.

Serves the files below --root by path (the query is ignored). The three login addresses the
client opens with the account and password redirect to the page behind them, as the portal
does, so that the client's reload of a login address does not loop. The call-report service
("/axis/services/RiloWebSoap") takes every record the client posts and answers that it was
saved.
"""

import argparse
import http.server
import os
import sys
import threading
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

from http_serving import LocalHTTPServer, give_up_bind_right

REDIRECTS = {
    "/Binding/login.html": "/Binding/home.html",
    "/Telephone/login.html": "/Telephone/book.html",
    "/CardWeb/index.do": "/CardWeb/card.html",
}

REPORT_PATH = "/axis/services/RiloWebSoap"
SOAPENV = "http://schemas.xmlsoap.org/soap/envelope/"
SOAPENC = "http://schemas.xmlsoap.org/soap/encoding/"
# A call record is a few hundred bytes.
REPORT_LIMIT = 64 * 1024


def report_answer(body):
    """The saveReprot response for a posted record: the record's id with flag "1" (saved); None
    for a body that is no saveReprot call."""
    try:
        root = ET.fromstring(body)
    except ET.ParseError:
        return None
    call = root.find("{%s}Body/*" % SOAPENV)
    if call is None or not call.tag.endswith("}saveReprot"):
        return None
    interface_ns = call.tag[1:call.tag.index("}")]
    guid = call.findtext("report/guID") or ""
    return ('<?xml version="1.0" encoding="utf-8"?>'
            '<soapenv:Envelope xmlns:soapenv="%s" xmlns:xsd="http://www.w3.org/2001/XMLSchema" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><soapenv:Body>'
            '<ns1:saveReprotResponse soapenv:encodingStyle="%s" xmlns:ns1=%s>'
            '<saveReprotReturn xsi:type="ns1:ResposeInfo"><flg xsi:type="xsd:string">1</flg>'
            '<guID xsi:type="xsd:string">%s</guID></saveReprotReturn></ns1:saveReprotResponse>'
            '</soapenv:Body></soapenv:Envelope>'
            % (SOAPENV, SOAPENC, quoteattr(interface_ns), escape(guid))).encode("utf-8")


def handler_for(root):
    class Handler(http.server.SimpleHTTPRequestHandler):
        def __init__(self, *args, **kwargs):
            super().__init__(*args, directory=root, **kwargs)

        def do_GET(self):
            address = urllib.parse.urlsplit(self.path)
            target = REDIRECTS.get(address.path)
            if target:
                # The page behind keeps the account; the password stays out of further addresses.
                query = urllib.parse.urlencode([(key, value) for key, value in urllib.parse.parse_qsl(address.query)
                                                if key != "password"])
                self.send_response(302)
                self.send_header("Location", target + ("?" + query if query else ""))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            super().do_GET()

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            if urllib.parse.urlsplit(self.path).path != REPORT_PATH or not 0 < length <= REPORT_LIMIT:
                self.send_error(404)
                return
            answer = report_answer(self.rfile.read(length))
            if answer is None:
                self.send_error(400)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/xml; charset=utf-8")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)

        # Every page is HTML, whatever its name ends in (.do, .jsp).
        def guess_type(self, path):
            return "text/html; charset=utf-8"

        def log_message(self, format, *args):
            sys.stderr.write("%s %s\n" % (self.server.server_address[0], format % args))

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--host", action="append", required=True)
    parser.add_argument("--port", type=int, default=80)
    arguments = parser.parse_args()
    handler = handler_for(os.path.abspath(arguments.root))
    servers = [LocalHTTPServer((host, arguments.port), handler) for host in arguments.host]
    give_up_bind_right()
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
