#pragma once

// The window of a received broadcast (TfrmRevBroadcast): sender, subject and formatted body,
// a chat with the sender, and a reply that the window itself becomes the editor of.

#include "conversations/broadcast_environment.h"
#include "core/jabber_id.h"
#include "core/listener_handle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <memory>

namespace rilo {

class TQeRichEdit;
class TXMLTag;

// The reply: id, to and type "broadcastmessage", subject, body, an empty rtf and reply "yes".
std::unique_ptr<TXMLTag> BuildBroadcastReply(
    const QString& id, const QString& to, const QString& subject, const QString& body);

class TfrmRevBroadcast : public QWidget {
public:
    TfrmRevBroadcast(const TBroadcastEnvironment& environment, const TXMLTag& stanza);
    ~TfrmRevBroadcast() override;

    void FormShow();
    void btnChatClick();
    void btnAnswerClick();
    void btnCloseClick();
    void SendReply();
    void pastetxtClick();

    QLabel* Label1;
    QLineEdit* edtSend;
    QLabel* Label2;
    QPlainTextEdit* txtSendSubject;
    TQeRichEdit* MsgOut;
    QPushButton* btnChat;
    QPushButton* btnAnswer;
    QPushButton* btnClose;

    TJabberID SenderJid;
    QString Subject;
    QString Body;
    QString QuoteText;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Toast(const QString& text);
    // The toast when the session blocks the sender either way; false when it does not.
    bool RefuseBlocked(const QString& byUser, const QString& byContact);

    TBroadcastEnvironment environment_;
    TJabberSession& session_;
    std::unique_ptr<TXMLTag> stanza_;
    QString name_;
    TListenerHandle sessionListener_;
};

// Opens a window for a received "broadcastmessage" and announces it with a toast.
TfrmRevBroadcast* ShowReceivedBroadcast(const TBroadcastEnvironment& environment, const TXMLTag& stanza);

} // namespace rilo
