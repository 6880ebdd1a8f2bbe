#!/usr/bin/python3
"""The demo contact of the local service: always online, answers every chat.

Its answers carry the formatting extension the chat window shows: a "jabber:x:event" child
holding the emoticon positions and the font; the emoticons of a chat come back in the answer.
It declines at once what it does not take, as the client itself declines: a file offer with the
task's close, a voice or video chat with the refusal error (code 406), so that the sender is
told instead of waiting.
Prints "online" each time it is logged in and available; when the stream goes away (the server
restarts) it connects again, once a second until it is back. Ends when its login is refused.
"""

import argparse
import asyncio
import logging
import os
import sys
from xml.sax.saxutils import escape, quoteattr

from slixmpp import ClientXMPP
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

EVENT_NS = "jabber:x:event"
# The client's negotiation of a real-time task (a file, a voice or a video chat).
UDP_NS = "Vexa:iq:udp"
# The font of the answers: a colour value is 0x00BBGGRR (blue here), the size in points.
FONT = [("ftc", str(0xFF0000)), ("ftn", "宋体"), ("fts", "10"), ("ftsb", "true")]
ANSWER_PREFIX = "收到："
# The client's refusal of a voice or video chat: its error code and text.
REFUSAL_CODE = "406"
REFUSAL_TEXT = "用户拒绝请求"
# How long after a lost stream or a failed connect the next connect starts.
RECONNECT_S = 1.0
# The most emoticons one answer carries back (a chat holds a few).
MAX_EMOTICONS = 100


def emoticons_of(message):
    """The emoticons of a chat, as (kind, image, position) strings of digits, and the object
    count; ([], "0") when it carries none or an unreadable list."""
    el = message.xml.find("{%s}x/{%s}el" % (EVENT_NS, EVENT_NS))
    if el is None or not el.get("c", "").isdigit():
        return [], "0"
    found = []
    for e in el.findall("{%s}e" % EVENT_NS)[:MAX_EMOTICONS]:
        fields = (e.get("t", ""), e.get("i", ""), e.get("p", ""))
        if not all(field.isdigit() for field in fields):
            return [], "0"
        found.append(fields)
    return found, el.get("c")


def answer_of(body, emoticons):
    """The answer's text and emoticons: the chat's text behind the prefix, its emoticons moved by
    the prefix's length. A chat of emoticons only has a blank as its text, which is left out."""
    if not emoticons:
        return ANSWER_PREFIX + body.strip(), []
    text = "" if body == " " else body
    return ANSWER_PREFIX + text, [(t, i, str(int(p) + len(ANSWER_PREFIX))) for t, i, p in emoticons]


def formatted_message(to, body, emoticons=(), count="0"):
    font = "".join(" %s=%s" % (name, quoteattr(value)) for name, value in FONT)
    el = "".join('<e t="%s" i="%s" p="%s"/>' % fields for fields in emoticons)
    return ('<message to=%s type="chat"><body>%s</body><x xmlns="%s"><el c=%s>%s</el><ft%s/></x></message>'
            % (quoteattr(to), escape(body), EVENT_NS, quoteattr(count), el, font))


class DemoContact(ClientXMPP):
    def __init__(self, jid, password, host):
        super().__init__(jid, password)
        self.host = host
        self["feature_mechanisms"].unencrypted_plain = True
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)
        self.add_event_handler("failed_auth", lambda _: self.end("login refused"))
        for event in ("disconnected", "connection_failed"):
            self.add_event_handler(event, lambda reason, event=event: self.connect_again(event, reason))
        self.register_handler(Callback("task offers", MatchXPath("{jabber:client}iq/{%s}query" % UDP_NS),
                                       self.on_task))

    def start(self):
        # The service listens where the client dials: port 80.
        self.connect((self.host, 80), force_starttls=False, disable_starttls=True)

    async def get_dns_records(self, domain, port=None):
        # The server's address is given: nothing to look up (slixmpp would ask the name server
        # for the empty name).
        return [(self.address[0], self.address[0], self.address[1])]

    def end(self, reason):
        sys.stderr.write("demo contact: %s\n" % reason)
        sys.stderr.flush()
        os._exit(1)

    def connect_again(self, event, reason):
        sys.stderr.write("demo contact: %s (%s), connecting again\n" % (event, reason))
        sys.stderr.flush()
        self.loop.call_later(RECONNECT_S, self.start)

    async def on_start(self, _):
        self.send_raw("<presence><status>在线，自动回复</status></presence>")
        print("online", flush=True)

    def on_message(self, message):
        if message["type"] not in ("chat", "normal"):
            return
        emoticons, count = emoticons_of(message)
        if not message["body"].strip() and not emoticons:
            return
        text, moved = answer_of(message["body"], emoticons)
        self.send_raw(formatted_message(str(message["from"]), text, moved, count))

    def on_task(self, iq):
        if iq["type"] != "set":
            return
        query = iq.xml.find("{%s}query" % UDP_NS)
        task = query.findtext("{%s}taskid" % UDP_NS) or ""
        kind = query.findtext("{%s}type" % UDP_NS) or ""
        sender = str(iq["from"])
        if not task or query.find("{%s}close" % UDP_NS) is not None:
            return
        if kind == "file":
            # The client's decline of a file: the task's close, which the sender shows at once.
            self.send_raw('<iq type="set" to=%s id=%s><query xmlns="%s"><taskid>%s</taskid><close/></query></iq>'
                          % (quoteattr(sender), quoteattr(self.new_id()), UDP_NS, escape(task)))
        elif kind in ("audio", "video") and iq["id"]:
            self.send_raw('<iq type="error" to=%s id=%s><error code="%s">%s</error></iq>'
                          % (quoteattr(sender), quoteattr(iq["id"]), REFUSAL_CODE, REFUSAL_TEXT))


def main():
    parser = argparse.ArgumentParser()
    for name in ("--jid", "--password", "--host"):
        parser.add_argument(name, required=True)
    arguments = parser.parse_args()
    logging.basicConfig(level=logging.WARNING, format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    DemoContact(arguments.jid, arguments.password, arguments.host).start()
    asyncio.get_event_loop().run_forever()


if __name__ == "__main__":
    main()
