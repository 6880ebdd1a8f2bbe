#pragma once

// The voice-mail item view: a small dialog showing one message of the voice-mail list (its
// sender, dates and size) that offers to receive or listen to it and opens the sender's
// profile.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <functional>

namespace rilo {

class TXMLTag;

// What the view calls outside itself.
class TSeeAudioInfoServices {
public:
    virtual ~TSeeAudioInfoServices() = default;
    // Opens the contact profile window of the JID, at the position when one is given; the
    // window or null.
    virtual QWidget* ShowProfile(const QString& jid, const QPoint* position) = 0;
};

class TSeeAudioInfoForm : public QDialog {
public:
    // What the action button asks of the list: receive a waiting message or listen to a
    // received one.
    enum TAction { kReceive = 1, kListen = 2 };

    explicit TSeeAudioInfoForm(TSeeAudioInfoServices* services, QWidget* parent = nullptr);
    ~TSeeAudioInfoForm() override;

    // Shows the message (a "message" element of the voice-mail store; not kept); none gives
    // mode -1.
    void Fill(const TXMLTag* message);
    // -1 nothing shown, else the message's state (0 waiting, 1 received, other).
    int Mode() const { return mode_; }
    const QString& SenderJid() const { return senderJid_; }
    QWidget* ProfileWindow() const { return profile_; }

    void btnActionClick();
    void btnProfileClick();
    void btnCloseClick();

    // The list's handler of the action button (cleared by the list when it goes).
    std::function<void(TAction action)> OnAction;

    QLabel* lblAuthor;
    QLabel* lblSendDate;
    QLabel* lblDate;
    QLabel* lblSize;
    QLineEdit* edtAuthor;
    QLineEdit* edtSendDate;
    QLineEdit* edtDate;
    QLineEdit* edtSize;
    QPushButton* btnProfile;
    QPushButton* btnAction;
    QPushButton* btnClose;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    TSeeAudioInfoServices* services_;
    int mode_ = -1;
    QString senderJid_;
    bool senderChanged_ = false;
    QPointer<QWidget> profile_;
};

} // namespace rilo
