/*
 * Gives the texts by which signals are named and events are fired, so that the firing and the
 * listening side share one spelling. The dispatcher lower-cases an event and fires it on the
 * signals whose name begins it; there a filter selects the event when it occurs in it. The texts
 * are therefore lower case, and each fired event starts with the name of its signal.
 */
#pragma once

#include <QString>

namespace rilo {

// Names of the session's signals, in the order the session adds them.
inline const QString SignalPacket = QStringLiteral("/packet");
inline const QString SignalSession = QStringLiteral("/session");
inline const QString SignalRoster = QStringLiteral("/roster");
inline const QString SignalPresence = QStringLiteral("/presence");
inline const QString SignalData = QStringLiteral("/data");
// Has a signal of its own because the packet signal dispatches an element that none of its
// listeners took as this event.
inline const QString SignalUnhandled = QStringLiteral("/unhandled");
// A path under this name registers a basic listener filtered by text, although the signal is a
// packet signal: RegisterCallback compiles a path for "/packet..." alone.
inline const QString SignalWindows = QStringLiteral("/windows");

// Every event of the program.
inline const QString EventSessionConnecting = QStringLiteral("/session/connecting");
inline const QString EventSessionConnected = QStringLiteral("/session/connected");
inline const QString EventSessionAuthenticated = QStringLiteral("/session/authenticated");
inline const QString EventSessionAuthError = QStringLiteral("/session/autherror");
inline const QString EventSessionNoAccount = QStringLiteral("/session/noaccount");
inline const QString EventSessionRegError = QStringLiteral("/session/regerror");
inline const QString EventSessionDisconnected = QStringLiteral("/session/disconnected");
inline const QString EventSessionCommTimeout = QStringLiteral("/session/commtimeout");
inline const QString EventSessionCommError = QStringLiteral("/session/commerror");
inline const QString EventSessionStreamError = QStringLiteral("/session/stream:error");
inline const QString EventSessionStreamReconnected = QStringLiteral("/session/stream:reconnected");
inline const QString EventSessionBeforePresence = QStringLiteral("/session/before_presence");
// Goes to the "/session" signal, not to "/presence", because the signal name has to begin the
// event.
inline const QString EventSessionPresence = QStringLiteral("/session/presence");
inline const QString EventSessionRosterFetched = QStringLiteral("/session/rosterfetched");
inline const QString EventSessionAgents = QStringLiteral("/session/agents");
inline const QString EventSessionServerPrefs = QStringLiteral("/session/server_prefs");
inline const QString EventSessionPrefs = QStringLiteral("/session/prefs");
inline const QString EventSessionBlock = QStringLiteral("/session/block");
// Does not wake a listener filtered by "/session/block": that text, slash included, does not occur
// in "/session/unblock".
inline const QString EventSessionUnblock = QStringLiteral("/session/unblock");
// A filter "/session/gui" would select this event and the other four below that segment.
inline const QString EventSessionGuiChat = QStringLiteral("/session/gui/chat");
inline const QString EventSessionGuiMsgEvent = QStringLiteral("/session/gui/msgevent");
inline const QString EventSessionGuiHeadline = QStringLiteral("/session/gui/headline");
inline const QString EventSessionGuiPresError = QStringLiteral("/session/gui/pres-error");
inline const QString EventSessionGuiSubscribe = QStringLiteral("/session/gui/subscribe");
inline const QString EventRosterStart = QStringLiteral("/roster/start");
// Dispatched by name alone it reaches roster listeners without an item; the roster signal's own
// Fire passes one.
inline const QString EventRosterItem = QStringLiteral("/roster/item");
inline const QString EventRosterEnd = QStringLiteral("/roster/end");
inline const QString EventRosterPrivacy = QStringLiteral("/roster/privacy");
inline const QString EventRosterRenderItem = QStringLiteral("/roster/renderitem");
inline const QString EventRosterNewGroup = QStringLiteral("/roster/newgroup");
inline const QString EventPresenceOnline = QStringLiteral("/presence/online");
inline const QString EventPresenceAvailable = QStringLiteral("/presence/available");
inline const QString EventPresenceOffline = QStringLiteral("/presence/offline");
inline const QString EventPresenceError = QStringLiteral("/presence/error");
inline const QString EventPresenceSubscription = QStringLiteral("/presence/subscription");
// FireText ignores filters, so a data listener must compare the event text to tell sending from
// receiving.
inline const QString EventDataSend = QStringLiteral("/data/send");
inline const QString EventDataRecv = QStringLiteral("/data/recv");
inline const QString EventDataSelfNick = QStringLiteral("/data/selfnick");
inline const QString EventWindowsMsg = QStringLiteral("/windows/msg");
// Equal to the signal name; its 7 characters are cut from a registration path, so "/packet/iq"
// listens on "/iq".
inline const QString EventPacket = QStringLiteral("/packet");
inline const QString EventUnhandled = QStringLiteral("/unhandled");

// Listened for, never fired.
inline const QString EventSessionTransport = QStringLiteral("/session/transport");
inline const QString EventSessionUnprefs = QStringLiteral("/session/unprefs");
inline const QString EventRosterRepaint = QStringLiteral("/roster/repaint");

// The event text packet listeners receive.
inline const QString EventXml = QStringLiteral("xml");

} // namespace rilo
