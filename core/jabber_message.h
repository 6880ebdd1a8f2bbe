#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace rilo {

class TXMLTag;

// The message stanza as an object.
class TJabberMessage {
public:
    TJabberMessage();
    // Reads a received message element.
    static std::unique_ptr<TJabberMessage> CreateFromTag(const TXMLTag& tag);
    // A message to send.
    static std::unique_ptr<TJabberMessage> CreateTo(const QString& to, const QString& msgType, const QString& body,
                                                    const QString& subject);

    std::unique_ptr<TXMLTag> ToTag() const;

    void SetBody(const QString& text);
    void SetMsgType(const QString& text);
    void SetRtf(const QByteArray& text) { rtf = text; }
    void SetSubject(const QString& text) { subject = text; }
    void SetThread(const QString& text) { thread = text; }

    QString to;
    QString from;
    QString subject;
    QString thread;
    QString body;
    QString msg_type = QStringLiteral("normal");
    QString id;
    bool action = false;
    QString nick;
    bool outgoing = false;
    QDateTime time;
    bool has_xdata = false;
    bool broadcast = false;
    QByteArray rtf;
};

// A copy of a message element with an "x" in "jabber:x:delay" stamped with the current UTC
// time: what is queued while the session is paused.
std::unique_ptr<TXMLTag> CopyWithDelayStamp(const TXMLTag& message);
// The message asks for a "delivered" event (its "jabber:x:event" child has "delivered" and no
// "id"); error stanzas never do.
bool IsDeliveryRequest(const TXMLTag& message);
// The message carries a form, or belongs to a multi-user or conference room: no chat or
// message window takes it.
bool IsFormOrRoomMessage(const TXMLTag& message);

} // namespace rilo
