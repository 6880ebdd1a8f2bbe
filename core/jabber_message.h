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

} // namespace rilo
