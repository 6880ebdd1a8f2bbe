#pragma once

// The confirmation of a contact's removal: the contact's presence subscription is withdrawn and
// the roster hides it; the item stays in the server's roster.

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;

namespace rilo {

class TJabberSession;
class TModalFormManager;

// Closes the open chat window of the contact (the bare JID).
using TCloseChatWindow = std::function<void(const QString& jid)>;

class TfrmRemove : public QDialog {
public:
    // modalForms may be null.
    TfrmRemove(TJabberSession& session, const QString& jid, const QString& group, TModalFormManager* modalForms,
        TCloseChatWindow closeChat);
    ~TfrmRemove() override;

    // OK: the contact goes.
    void BitBtn1Click();

    const QString& Jid() const { return jid_; }
    const QString& Group() const { return group_; }

    QLabel* TitleLabel;
    QLabel* lblBlockedTitle;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

private:
    TJabberSession& session_;
    QString jid_;
    QString group_;
    TModalFormManager* modalForms_;
    TCloseChatWindow closeChat_;
};

// Asks whether the contact is to go and removes it on OK.
void ShowRemoveContact(TJabberSession& session, const QString& jid, const QString& group,
    TModalFormManager* modalForms, TCloseChatWindow closeChat);

} // namespace rilo
