#!/usr/bin/python3
"""The portal pages of the local service: a small static web server on port 80 of each host.

Serves the files below --root by path (the query is ignored). The three login addresses the
client opens with the account and password redirect to the page behind them, as the portal
does, so that the client's reload of a login address does not loop.
"""

import argparse
import http.server
import os
import sys
import threading
import urllib.parse

REDIRECTS = {
    "/Binding/login.html": "/Binding/home.html",
    "/Telephone/login.html": "/Telephone/book.html",
    "/CardWeb/index.do": "/CardWeb/card.html",
}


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
    servers = [http.server.ThreadingHTTPServer((host, arguments.port), handler) for host in arguments.host]
    for server in servers[1:]:
        threading.Thread(target=server.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    main()
