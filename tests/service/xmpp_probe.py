#!/usr/bin/python3
"""Logs an account in to the local service with slixmpp and reports, one JSON object a line:
  {"roster": {JID: {"name": ..., "subscription": ..., "groups": [...]}}}
  {"reply": XML}      with --chat-to: the first message that comes back from that contact
  {"vcard": {"type": ..., "from": ..., FIELD: TEXT, ...}}
                      with --own-vcard: the answer to the account's own vCard asked at its own
                      full JID, as the client asks it
Ends with status 1 and {"error": ...} when the login fails or nothing comes in time.
"""

import argparse
import asyncio
import json
import os
import sys
import xml.etree.ElementTree as ET

from slixmpp import ClientXMPP
from slixmpp.exceptions import IqError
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
        if self.arguments.own_vcard:
            await self.ask_own_vcard()
        if not self.arguments.chat_to:
            os._exit(0)
        self.send_presence()
        self.send_message(mto=self.arguments.chat_to, mbody=self.arguments.text, mtype="chat")

    async def ask_own_vcard(self):
        iq = self.make_iq_get(ito=self.boundjid.full)
        iq.append(ET.fromstring('<vCard xmlns="vcard-temp"><fn/><nickname/><gender/></vCard>'))
        try:
            answer = await iq.send()
        except IqError as error:
            answer = error.iq
        card = {"type": answer["type"], "from": answer["from"].full}
        for child in answer.xml.findall("{vcard-temp}vCard/*"):
            card[child.tag.split("}")[-1]] = child.text or ""
        emit({"vcard": card})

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
    parser.add_argument("--own-vcard", action="store_true")
    arguments = parser.parse_args()
    probe = Probe(arguments)
    probe.connect((arguments.host, 80), force_starttls=False, disable_starttls=True)
    loop = asyncio.get_event_loop()
    loop.call_later(GUARD_S, lambda: fail("no answer in %d s" % GUARD_S))
    loop.run_forever()


if __name__ == "__main__":
    main()
