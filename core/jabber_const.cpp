/*
 * Parses twelve XPath-style patterns for extension elements inside a message and publishes each as
 * a namespace-level reference. All the references point into one function-local static object, so
 * callers share the parsed paths and never own them.
 */
#include "core/jabber_const.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Built when the program starts; initialisers of other files must not use them.
struct JabberPaths {
    TXPLite XData{u"/message/x[@xmlns=\"jabber:x:data\"]"_s};
    TXPLite MucUser{u"/message/x[@xmlns=\"http://jabber.org/protocol/muc#user\"]"_s};
    TXPLite Conference{u"/message/x[@xmlns=\"jabber:x:conference\"]"_s};
    TXPLite Invite{u"/message/x[@xmlns=\"jabber:x:invite\"]"_s};
    TXPLite XRoster{u"/message/x[@xmlns=\"jabber:x:roster\"]"_s};
    // The asterisk accepts an element of any name in this namespace, whereas the Delivered and
    // Displayed paths require it to be named x.
    TXPLite Event{u"/message/*[@xmlns=\"jabber:x:event\"]"_s};
    TXPLite Composing{u"/message/*[@xmlns=\"jabber:x:event\"]/composing"_s};
    TXPLite Delay{u"/message/x[@xmlns=\"jabber:x:delay\"]"_s};
    TXPLite Oob{u"/message/x[@xmlns=\"jabber:x:oob\"]"_s};
    TXPLite Delivered{u"/message/x[@xmlns=\"jabber:x:event\"]/delivered"_s};
    TXPLite Displayed{u"/message/x[@xmlns=\"jabber:x:event\"]/displayed"_s};
    // Same text as XRoster but a separate object, so a change to one pattern does not reach the
    // other.
    TXPLite XRoster2{u"/message/x[@xmlns=\"jabber:x:roster\"]"_s};
};

const JabberPaths& Paths()
{
    static const JabberPaths paths;
    return paths;
}

} // namespace

// This initialiser makes the first call to Paths(), which builds the whole struct; the references
// below bind to members of that same object.
const TXPLite& PathMsgXData = Paths().XData;
const TXPLite& PathMsgMucUser = Paths().MucUser;
const TXPLite& PathMsgConference = Paths().Conference;
const TXPLite& PathMsgInvite = Paths().Invite;
const TXPLite& PathMsgXRoster = Paths().XRoster;
const TXPLite& PathMsgEvent = Paths().Event;
const TXPLite& PathMsgComposing = Paths().Composing;
const TXPLite& PathMsgDelay = Paths().Delay;
const TXPLite& PathMsgOob = Paths().Oob;
const TXPLite& PathMsgDelivered = Paths().Delivered;
const TXPLite& PathMsgDisplayed = Paths().Displayed;
const TXPLite& PathMsgXRoster2 = Paths().XRoster2;

} // namespace rilo
