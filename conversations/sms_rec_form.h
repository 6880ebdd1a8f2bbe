#pragma once

// The received-SMS viewer (TfrmRecSMS): every SMS received, kept in the account's history
// file, with paging, call-back, reply and the sender's profile; and the gateway's error
// toasts.

#include "conversations/broadcast_environment.h"
#include "core/listener_handle.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>
#include <vector>

namespace rilo {

class TQeRichEdit;
class TRecSmsWindow;
class TXMLTag;

// The toast text of a gateway error code with the number filled in.
QString SmsErrorText(const QString& number, const QString& code);
void ShowSmsError(const TBroadcastEnvironment& environment, const QString& number, const QString& code);

class TfrmRecSMS : public QDialog {
public:
    static TfrmRecSMS* Current();
    // The viewer, made when none is open.
    static TfrmRecSMS* Instance(const TBroadcastEnvironment& environment);

    explicit TfrmRecSMS(const TBroadcastEnvironment& environment);
    ~TfrmRecSMS() override;

    // Appends a received SMS, shows it and writes the history file.
    void AddMessage(const TXMLTag& stanza);
    void FormShow();
    void btnPrevClick();
    void btnNextClick();
    void btnSenderVCarClick();
    void Button1Click();
    void Button2Click();
    // Writes the history file.
    void SaveHistory();

    int Count() const { return static_cast<int>(ReceivedSms.size()); }

    QLabel* Label1;
    QLineEdit* edtSenderRiloId;
    QPushButton* btnSenderVCar;
    QLabel* lblCurSMS;
    QLabel* lblSlash;
    QLabel* lblTotalSMS;
    TQeRichEdit* txtMsg;
    QLabel* plCharCount;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* btnPrev;
    QPushButton* btnNext;

    std::vector<std::unique_ptr<TXMLTag>> ReceivedSms;
    int CurrentIndex = 0;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Appends and shows a message (the stored ones at creation, which are in the file already).
    void AppendMessage(const TXMLTag& stanza);
    void ShowMessage(int index);
    const TXMLTag* CurrentMessage() const;
    // The account id of the current message's sender.
    QString SenderUser() const;

    TBroadcastEnvironment environment_;
    TJabberSession& session_;
    QString historyFile_;
    // The last writing of the history file failed.
    bool unsaved_ = false;
    TListenerHandle sessionListener_;
};

// The viewer as the chat routing keeps it: SMS from senders the user blocks are dropped, and
// the viewer is made again when the user closed it.
std::unique_ptr<TRecSmsWindow> MakeRecSmsWindow(std::function<TBroadcastEnvironment()> environment);

} // namespace rilo
