#!/usr/bin/python3
"""An independent XMPP client for the tests, driven line by line.

Logs in to the test's server with its own account and resource, then reports on stdout, one
JSON object a line:
  {"event": "ready", "jid": FULL_JID, "login_us": N}
                                                once logged in (no presence sent yet); N is
                                                the time from connect() to the session start
                                                (TCP connect, stream, authentication,
                                                resource bound) in microseconds
  {"event": "stanza", "name": ..., "type": ..., "from": ..., "to": ..., "id": ...,
   "xml": ...}                                  every element received, in order (the
                                                stream's own ones of the login as well)
  {"event": "delivered-sent", "to": ..., "id": ...}
                                                a delivery request answered (only while on)
  {"event": "subscription-accepted", "from": ...}
                                                a subscription request accepted (only while on)
  {"event": "ack", "seq": n}                   after the n-th command line has been applied
  {"event": "error", "reason": ...}            login failed or the stream went away
Commands on stdin, one JSON object a line:
  {"cmd": "send", "xml": TEXT}                 sends the text as it is (one stanza)
  {"cmd": "presence", "to": ..., "type": ..., "show": ..., "status": ..., "priority": n}
                                               every field optional
  {"cmd": "message", "to": ..., "type": ..., "body": ..., "id": ..., "request_delivery": bool}
  {"cmd": "answer_deliveries", "on": bool}     answer "jabber:x:event" delivery requests
  {"cmd": "accept_subscriptions", "on": bool}  answer subscribe with subscribed
  {"cmd": "quit"}                              closes the stream and ends
The script ends when stdin closes.
"""

import argparse
import asyncio
import json
import logging
import os
import sys
import time
import xml.etree.ElementTree as ET

from slixmpp import ClientXMPP
from slixmpp.xmlstream import tostring
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher.base import MatcherBase

EVENT_NS = "jabber:x:event"


def emit(event):
    sys.stdout.write(json.dumps(event) + "\n")
    sys.stdout.flush()


class Everything(MatcherBase):
    """Matches every stanza, so the script sees what the server delivers, and nothing is
    answered automatically for want of a handler."""

    def __init__(self):
        super().__init__(None)

    def match(self, xml):
        return True


def escape(text):
    return (str(text).replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def attributes(pairs):
    return "".join(' %s="%s"' % (name, escape(value)) for name, value in pairs if value not in (None, ""))


class Driver(ClientXMPP):
    def __init__(self, jid, password, host, port):
        super().__init__(jid, password)
        self.address = (host, port)
        self.answer_deliveries = False
        self.accept_subscriptions = False
        self.ready = False
        self.quitting = False
        self.commands = 0
        self.pending = ""
        self.connect_started = None
        # Subscriptions are answered only when the test says so.
        self.auto_authorize = None
        self.auto_subscribe = False
        self["feature_mechanisms"].unencrypted_plain = True
        self.register_handler(Callback("report every stanza", Everything(), self.on_stanza))
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("failed_auth", lambda _: self.fail("login refused"))
        self.add_event_handler("disconnected", lambda _: self.fail("disconnected"))
        self.add_event_handler("connection_failed", lambda _: self.fail("cannot connect"))

    def fail(self, reason):
        if self.quitting:
            os._exit(0)
        emit({"event": "error", "reason": reason})
        # Nothing is left to do: the test sees the error and the end of the script.
        os._exit(1)

    def start(self):
        self.connect_started = time.perf_counter()
        self.connect(self.address, force_starttls=False, disable_starttls=True)
        loop = asyncio.get_event_loop()
        loop.add_reader(sys.stdin.fileno(), self.on_input)

    async def on_start(self, _):
        self.ready = True
        login_us = int((time.perf_counter() - self.connect_started) * 1e6)
        emit({"event": "ready", "jid": str(self.boundjid), "login_us": login_us})

    def on_stanza(self, stanza):
        xml = stanza.xml
        name = xml.tag.split("}")[-1]
        emit({"event": "stanza", "name": name, "type": xml.get("type", ""), "from": xml.get("from", ""),
              "to": xml.get("to", ""), "id": xml.get("id", ""), "xml": tostring(xml, top_level=True)})
        if name == "message" and self.answer_deliveries:
            self.answer_delivery(xml)
        if name == "presence" and xml.get("type") == "subscribe" and self.accept_subscriptions:
            sender = xml.get("from", "").split("/")[0]
            self.send_raw("<presence%s/>" % attributes([("to", sender), ("type", "subscribed")]))
            emit({"event": "subscription-accepted", "from": sender})

    def answer_delivery(self, xml):
        event = xml.find("{%s}x" % EVENT_NS)
        if event is None or event.find("{%s}delivered" % EVENT_NS) is None or event.find("{%s}id" % EVENT_NS) is not None:
            return
        message_id = xml.get("id", "")
        sender = xml.get("from", "")
        self.send_raw('<message%s><x xmlns="%s"><delivered/><id>%s</id></x></message>'
                      % (attributes([("to", sender)]), EVENT_NS, escape(message_id)))
        emit({"event": "delivered-sent", "to": sender, "id": message_id})

    def on_input(self):
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            # The test is done with us; the server sees the connection close.
            os._exit(0)
        self.pending += data.decode("utf-8")
        while "\n" in self.pending:
            line, self.pending = self.pending.split("\n", 1)
            if line.strip():
                self.run_command(line)

    def run_command(self, line):
        self.commands += 1
        seq = self.commands
        try:
            command = json.loads(line)
            self.apply(command)
            emit({"event": "ack", "seq": seq})
        except Exception as error:  # reported to the test, which fails with it
            emit({"event": "ack", "seq": seq, "error": "%s: %s" % (type(error).__name__, error)})

    def apply(self, command):
        cmd = command.get("cmd")
        if cmd == "send":
            text = command["xml"]
            ET.fromstring(text)  # a malformed stanza would end the stream: refuse it here
            self.send_raw(text)
        elif cmd == "presence":
            children = ""
            if command.get("show"):
                children += "<show>%s</show>" % escape(command["show"])
            if command.get("status"):
                children += "<status>%s</status>" % escape(command["status"])
            if command.get("priority") is not None:
                children += "<priority>%d</priority>" % int(command["priority"])
            self.send_raw("<presence%s>%s</presence>"
                          % (attributes([("to", command.get("to")), ("type", command.get("type"))]), children))
        elif cmd == "message":
            children = "<body>%s</body>" % escape(command.get("body", ""))
            if command.get("request_delivery"):
                children += '<x xmlns="%s"><delivered/></x>' % EVENT_NS
            self.send_raw("<message%s>%s</message>"
                          % (attributes([("to", command["to"]), ("type", command.get("type")),
                                         ("id", command.get("id"))]), children))
        elif cmd == "answer_deliveries":
            self.answer_deliveries = bool(command.get("on", True))
        elif cmd == "accept_subscriptions":
            self.accept_subscriptions = bool(command.get("on", True))
        elif cmd == "quit":
            self.quitting = True
            self.disconnect()
        else:
            raise ValueError("unknown command %r" % cmd)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jid", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--host", required=True)
    parser.add_argument("--port", type=int, default=80)
    arguments = parser.parse_args()
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr,
                        format="%(asctime)s %(levelname)s %(name)s: %(message)s")
    driver = Driver(arguments.jid, arguments.password, arguments.host, arguments.port)
    driver.start()
    asyncio.get_event_loop().run_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
