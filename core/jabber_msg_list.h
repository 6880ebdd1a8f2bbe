#pragma once

#include "core/listener_handle.h"
#include "core/wide_string_list.h"

#include <QString>

namespace rilo {

class TJabberSession;
class TXMLTag;

// A per-JID message handler; nothing in the client registers one.
class TJabberMsgHandler {
public:
    virtual ~TJabberMsgHandler() = default;
};

// Catches the messages that are not chats (headlines, normal messages by "msg_treatment")
// and hands them to the user interface. Listens on the session while it lives.
class TJabberMsgList {
public:
    explicit TJabberMsgList(TJabberSession& session);
    TJabberMsgList(const TJabberMsgList&) = delete;
    TJabberMsgList& operator=(const TJabberMsgList&) = delete;

    void MsgCallback(const QString& event, TXMLTag* tag);
    // The handlers by key (JID text); the list owns them.
    TWideStringList<TJabberMsgHandler>& Handlers() { return handlers_; }
    TJabberMsgHandler* FindHandler(const QString& key) const;
    TJabberMsgHandler* FindHandlerForJid(const QString& jid) const;

private:
    TJabberSession& session_;
    TWideStringList<TJabberMsgHandler> handlers_;
    // Last: the listener goes first when the list is freed.
    TListenerHandle listener_;
};

} // namespace rilo
