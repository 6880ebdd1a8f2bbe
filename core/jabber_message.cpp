/*
 * Turns message elements into TJabberMessage objects and back, and answers questions about raw
 * message elements. CreateFromTag fills an object from a received element, CreateTo fills one for
 * sending, and ToTag writes an object out as a new element the caller owns. Both makers pass type
 * and body through SetMsgType and SetBody, so the default type and the "/me " prefix are settled
 * there. The free functions at the end work on the element itself and build no object.
 */
#include "core/jabber_message.h"

#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "core/xpath_lite.h"

#include "platform/system_text.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Kept in lower case because SetBody lowers the text before comparing. The trailing space belongs
// to the marker, so "/means" is not an action.
const QString ActionMarker = u"/me "_s;
const QString NormalType = u"normal"_s;

} // namespace

TJabberMessage::TJabberMessage()
    : time(QDateTime::currentDateTime())
{
}

std::unique_ptr<TJabberMessage> TJabberMessage::CreateFromTag(const TXMLTag& tag)
{
    auto message = std::make_unique<TJabberMessage>();
    message->id = tag.GetAttr(u"id"_s);
    message->to = tag.GetAttr(u"to"_s);
    message->from = tag.GetAttr(u"from"_s);
    message->SetMsgType(tag.GetAttr(u"type"_s));

    if (const TXMLTag* body = tag.FirstChild(u"body"_s))
        message->SetBody(body->Text());

    message->has_xdata = MatchesPath(tag, uR"(/message/x[@xmlns="jabber:x:data"])"_s);
    if (const TXMLTag* rtf = tag.FirstChild(u"rtf"_s))
        message->rtf = WideToAnsi(rtf->Text());
    message->broadcast = tag.HasChild(u"broadcast"_s);
    message->subject = tag.ChildText(u"subject"_s);
    message->thread = tag.ChildText(u"thread"_s);

    // A delayed message keeps the moment it was sent, in local time.
    if (const TXMLTag* delay = tag.SelectFirstByPath(uR"(/message/x[@xmlns="jabber:x:delay"])"_s))
        message->time = ParseJabberStamp(delay->GetAttr(u"stamp"_s));
    return message;
}

std::unique_ptr<TJabberMessage> TJabberMessage::CreateTo(const QString& to, const QString& msgType, const QString& body,
                                                         const QString& subject)
{
    auto message = std::make_unique<TJabberMessage>();
    message->to = to;
    message->SetSubject(subject);
    message->SetBody(body);
    message->SetMsgType(msgType);
    return message;
}

std::unique_ptr<TXMLTag> TJabberMessage::ToTag() const
{
    auto tag = std::make_unique<TXMLTag>(u"message"_s);
    if (!from.isEmpty())
        tag->SetAttr(u"from"_s, from);
    tag->SetAttr(u"to"_s, to);
    tag->SetAttr(u"id"_s, id);
    // A normal message goes out without a type; SetMsgType turns the missing type back into
    // "normal" on reading.
    if (msg_type != NormalType)
        tag->SetAttr(u"type"_s, msg_type);

    if (!thread.isEmpty())
        tag->AddChildWithText(u"thread"_s, thread);
    if (!subject.isEmpty())
        tag->AddChildWithText(u"subject"_s, subject);
    // SetBody cut the marker off, so it has to go back in front: an action with body "waves" is
    // sent as "/me waves".
    tag->AddChildWithText(u"body"_s, action ? ActionMarker + body : body);
    tag->AddChildWithText(u"rtf"_s, AnsiToWide(rtf));
    if (broadcast)
        tag->AddChild(u"broadcast"_s);
    return tag;
}

void TJabberMessage::SetBody(const QString& text)
{
    // Case does not matter: "/ME waves" sets action and leaves "waves" as the body.
    action = text.left(ActionMarker.size()).toLower() == ActionMarker;
    body = action ? text.mid(ActionMarker.size()) : text;
}

void TJabberMessage::SetMsgType(const QString& text)
{
    msg_type = text.isEmpty() ? NormalType : text;
}

std::unique_ptr<TXMLTag> CopyWithDelayStamp(const TXMLTag& message)
{
    auto stamped = TXMLTag::CreateCopy(message);
    TXMLTag* delay = stamped->AddChild(QStringLiteral("x"));
    delay->SetAttr(QStringLiteral("xmlns"), QStringLiteral("jabber:x:delay"));
    delay->SetAttr(QStringLiteral("stamp"), FormatJabberStamp(QDateTime::currentDateTimeUtc()));
    return stamped;
}

bool IsDeliveryRequest(const TXMLTag& message)
{
    if (message.GetAttr(QStringLiteral("type")) == QLatin1String("error"))
        return false;
    const TXMLTag* event = message.SelectFirstByPath(QStringLiteral(R"(/message/*[@xmlns="jabber:x:event"])"));
    // By the "jabber:x:event" convention an "id" marks a notification about an earlier message,
    // and answering that would be answering an answer.
    return event && event->HasChild(QStringLiteral("delivered")) && !event->HasChild(QStringLiteral("id"));
}

bool IsFormOrRoomMessage(const TXMLTag& message)
{
    for (const char* ns : {"jabber:x:data", "http://jabber.org/protocol/muc#user", "jabber:x:conference"}) {
        if (TXPLite(QStringLiteral("/message/x[@xmlns=\"") + QLatin1String(ns) + QStringLiteral("\"]")).Matches(message))
            return true;
    }
    return false;
}

} // namespace rilo
