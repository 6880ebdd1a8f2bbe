#!/usr/bin/python3
"""Logs an account in to the local service with slixmpp and reports, one JSON object a line:
  {"roster": {JID: {"name": ..., "subscription": ..., "groups": [...]}}}
  {"reply": XML}      with --chat-to: the first message that comes back from that contact
Ends with status 1 and {"error": ...} when the login fails or nothing comes in time.
"""

import argparse
import asyncio
import json
import os
import sys

from slixmpp import ClientXMPP
from slixmpp.xmlstream import tostring

GUARD_S = 20


def emit(event):
    sys.stdout.write(json.dumps(event, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def fail(reason):
    emit({"error": reason})
    os._exit(1)


class Probe(ClientXMPP):
    def __init__(self, arguments):
        super().__init__(arguments.jid, arguments.password)
        self.arguments = arguments
        self["feature_mechanisms"].unencrypted_plain = True
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("message", self.on_message)
        self.add_event_handler("failed_auth", lambda _: fail("login refused"))
        self.add_event_handler("connection_failed", lambda _: fail("cannot connect"))

    async def on_start(self, _):
        await self.get_roster()
        roster = self.client_roster
        emit({"roster": {jid: {"name": roster[jid]["name"], "subscription": roster[jid]["subscription"],
                               "groups": roster[jid]["groups"]} for jid in roster}})
        if not self.arguments.chat_to:
            os._exit(0)
        self.send_presence()
        self.send_message(mto=self.arguments.chat_to, mbody=self.arguments.text, mtype="chat")

    def on_message(self, message):
        if message["from"].bare == self.arguments.chat_to:
            emit({"reply": tostring(message.xml, top_level=True)})
            os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--jid", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--chat-to")
    parser.add_argument("--text", default="")
    arguments = parser.parse_args()
    probe = Probe(arguments)
    probe.connect((arguments.host, 80), force_starttls=False, disable_starttls=True)
    loop = asyncio.get_event_loop()
    loop.call_later(GUARD_S, lambda: fail("no answer in %d s" % GUARD_S))
    loop.run_forever()


if __name__ == "__main__":
    main()
