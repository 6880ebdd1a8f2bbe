#!/usr/bin/python3
"""Logs an account in to the local service with slixmpp and reports, one JSON object a line:
  {"roster": {JID: {"name": ..., "subscription": ..., "groups": [...]}}}
  {"reply": XML}      with --chat-to: the first message that comes back from that contact, to a
                      chat sent once the contact is online (with --emoticons, a chat of emoticons
                      only: "t,i,p" triples, as the client writes them)
                      with --offer-to and --offer: the first query that comes back from that
                      contact to an offer of a file, a voice or a video chat, as the client sends it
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
import uuid
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

from slixmpp import ClientXMPP
from slixmpp.exceptions import IqError
from slixmpp.xmlstream import tostring
from slixmpp.xmlstream.handler import Callback
from slixmpp.xmlstream.matcher import MatchXPath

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
        self.add_event_handler("presence_available", self.on_presence)
        self.register_handler(Callback("answers", MatchXPath("{jabber:client}iq"), self.on_iq))
        self.sent = False

    async def get_dns_records(self, domain, port=None):
        # The address is given: no look-up.
        return [(self.address[0], self.address[0], self.address[1])]

    def peer(self):
        return self.arguments.chat_to or self.arguments.offer_to

    async def on_start(self, _):
        await self.get_roster()
        roster = self.client_roster
        emit({"roster": {jid: {"name": roster[jid]["name"], "subscription": roster[jid]["subscription"],
                               "groups": roster[jid]["groups"]} for jid in roster}})
        if self.arguments.own_vcard:
            await self.ask_own_vcard()
        if not self.peer():
            os._exit(0)
        self.send_presence()

    def on_presence(self, presence):
        # Sent once the contact is online: to a contact that is not, a chat is lost.
        if presence["from"].bare != self.peer() or self.sent:
            return
        self.sent = True
        to = presence["from"].full
        if self.arguments.offer:
            self.send_raw('<iq type="set" to=%s id="offer1"><query xmlns="Vexa:iq:udp"><taskid>{%s}</taskid>'
                          '<type>%s</type><desc filename="a.txt" filesize="3"/><host>127.0.0.1:9</host></query></iq>'
                          % (quoteattr(to), str(uuid.uuid4()).upper(), escape(self.arguments.offer)))
        elif self.arguments.emoticons:
            el = "".join('<e t="%s" i="%s" p="%s"/>' % tuple(escape(f) for f in triple.split(","))
                         for triple in self.arguments.emoticons.split(";"))
            count = len(self.arguments.emoticons.split(";"))
            self.send_raw('<message to=%s type="chat"><body> </body><x xmlns="jabber:x:event"><el c="%d">%s</el>'
                          '<ft ftn="x" fts="9" ftc="0"/></x></message>' % (quoteattr(to), count, el))
        else:
            self.send_message(mto=self.arguments.chat_to, mbody=self.arguments.text, mtype="chat")

    def on_iq(self, iq):
        if self.arguments.offer and iq["from"].bare == self.arguments.offer_to:
            emit({"reply": tostring(iq.xml, top_level=True)})
            os._exit(0)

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
    parser.add_argument("--emoticons", default="")
    parser.add_argument("--offer-to")
    parser.add_argument("--offer", choices=["file", "audio", "video"])
    parser.add_argument("--own-vcard", action="store_true")
    arguments = parser.parse_args()
    probe = Probe(arguments)
    probe.connect((arguments.host, 80), force_starttls=False, disable_starttls=True)
    loop = asyncio.get_event_loop()
    loop.call_later(GUARD_S, lambda: fail("no answer in %d s" % GUARD_S))
    loop.run_forever()


if __name__ == "__main__":
    main()
