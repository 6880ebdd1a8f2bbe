#pragma once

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
// and hands them to the user interface.
class TJabberMsgList : public TWideStringList<TJabberMsgHandler> {
public:
    TJabberMsgList();
    ~TJabberMsgList() override;
    TJabberMsgList(const TJabberMsgList&) = delete;
    TJabberMsgList& operator=(const TJabberMsgList&) = delete;

    void SetSession(TJabberSession* session);
    void MsgCallback(const QString& event, TXMLTag* tag);
    TJabberMsgHandler* FindHandler(const QString& key) const;
    TJabberMsgHandler* FindHandlerForJid(const QString& jid) const;

private:
    TJabberSession* session_ = nullptr;
    int listenerId_ = -1;
};

} // namespace rilo
