#include "core/jabber_msg_list.h"

#include "core/event_names.h"
#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_message.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "core/xpath_lite.h"

#include "platform/system_text.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Types the chat list handles ("sms" included: the received-SMS window shows it).
bool IsChatListType(const QString& type)
{
    return type == u"audio"_s || type == u"tip"_s || type == u"broadcast"_s || type == u"broadcastmessage"_s ||
           type == u"groupchat"_s || type == u"chat"_s || type == u"sms"_s;
}

} // namespace

TJabberMsgList::TJabberMsgList(TJabberSession& session)
    : session_(session)
    , listener_(session.Listen(
          u"/packet/message"_s, [this](const QString& event, TXMLTag* tag) { MsgCallback(event, tag); }))
{
}

void TJabberMsgList::MsgCallback(const QString& event, TXMLTag* tag)
{
    if (!tag)
        return;
    QString type = tag->GetAttr(u"type"_s);
    if (IsChatListType(type))
        return;
    if (type == u"normal"_s)
        type.clear();

    if (IsFormOrRoomMessage(*tag))
        return;
    if (!MatchesPath(*tag, uR"(/message/x[@xmlns="jabber:x:oob"])"_s) && Trim(tag->ChildText(u"body"_s)).isEmpty())
        return;

    const QString from = tag->GetAttr(u"from"_s);
    const int treatment = session_.Prefs().GetInt(u"msg_treatment"_s);
    // Chats take only messages with a body: one without (a file offer) stays here.
    const bool chatTakes = tag->HasChild(u"body"_s);
    if (treatment == 2 && type != u"headline"_s) {
        // The contact's chat takes it; headlines never go to a chat.
        if (chatTakes && session_.ChatList().FindChat(from))
            return;
    } else if (treatment == 1) {
        if (chatTakes && type.isEmpty() && !MatchesPath(*tag, uR"(/message/x[@xmlns="jabber:x:roster"])"_s))
            return;
    }

    if (session_.Paused()) {
        // The queued copy carries the moment of arrival; the fired element stays as it came.
        auto stamped = CopyWithDelayStamp(*tag);
        session_.QueueEvent(event, stamped.get(),
            [this](const QString& queuedEvent, TXMLTag* queued) { MsgCallback(queuedEvent, queued); });
        return;
    }

    // Answered when the message is handed on, and never to a contact the user blocked.
    if (IsDeliveryRequest(*tag) && session_.Active() && !session_.IsDeniedJid(TJabberID(from)))
        session_.SendTag(MakeMessageEvent(*tag, u"delivered"_s));

    session_.FireEvent(type == u"headline"_s ? EventSessionGuiHeadline : EventSessionGuiMsgEvent, tag);
}

TJabberMsgHandler* TJabberMsgList::FindHandler(const QString& key) const
{
    const int index = handlers_.IndexOf(key);
    return index >= 0 ? handlers_.Objects(index) : nullptr;
}

TJabberMsgHandler* TJabberMsgList::FindHandlerForJid(const QString& jid) const
{
    if (TJabberMsgHandler* handler = FindHandler(jid))
        return handler;
    return FindHandler(TJabberID(jid).BareJid());
}

} // namespace rilo
