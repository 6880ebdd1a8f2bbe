#!/usr/bin/python3
"""The demo contact of the local service: always online, answers every chat.

Its answers carry the formatting extension the chat window shows: a "jabber:x:event" child
holding the emoticon positions (none) and the font.
Prints "online" once it is logged in and available; ends when the stream goes away.
"""

import argparse
import asyncio
import logging
import os
import sys
from xml.sax.saxutils import escape, quoteattr

from slixmpp import ClientXMPP

EVENT_NS = "jabber:x:event"
# The font of the answers: a colour value is 0x00BBGGRR (blue here), the size in points.
FONT = [("ftc", str(0xFF0000)), ("ftn", "宋体"), ("fts", "10"), ("ftsb", "true")]


def answer_text(body):
    return "收到：" + body.strip()


def formatted_message(to, body):
    font = "".join(" %s=%s" % (name, quoteattr(value)) for name, value in FONT)
    return ('<message to=%s type="chat"><body>%s</body><x xmlns="%s"><el c="0"/><ft%s/></x></message>'
            % (quoteattr(to), escape(body), EVENT_NS, font))


class DemoContact(ClientXMPP):
    def __init__(self, jid, password):
        super().__init__(jid, password)
        self["feature_mechanisms"].unencrypted_plain = True
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)
        for event in ("failed_auth", "disconnected", "connection_failed"):
            self.add_event_handler(event, lambda _, event=event: self.end(event))

    def end(self, reason):
        sys.stderr.write("demo contact: %s\n" % reason)
        sys.stderr.flush()
        os._exit(1)

    async def on_start(self, _):
        self.send_raw("<presence><status>在线，自动回复</status></presence>")
        print("online", flush=True)

    def on_message(self, message):
        if message["type"] not in ("chat", "normal") or not message["body"].strip():
            return
        self.send_raw(formatted_message(str(message["from"]), answer_text(message["body"])))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--jid", "--password", "--host"):
        parser.add_argument(name, required=True)
    arguments = parser.parse_args()
    logging.basicConfig(level=logging.WARNING, format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    contact = DemoContact(arguments.jid, arguments.password)
    # The service listens where the client dials: port 80.
    contact.connect((arguments.host, 80), force_starttls=False, disable_starttls=True)
    asyncio.get_event_loop().run_forever()


if __name__ == "__main__":
    main()
