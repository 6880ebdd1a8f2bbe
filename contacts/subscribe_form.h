#pragma once

// The subscription-request dialog: the user accepts or refuses a contact's request and may
// switch the account's friend policy to "allow" on the server.

#include "core/listener_handle.h"
#include "ui/gui_factory_services.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace rilo {

class TJabberSession;
class TframeButtons;

// What the dialog opens in other windows.
class TSubscribeFormServices {
public:
    virtual ~TSubscribeFormServices() = default;
    // The main window the dialog is centred on; nullptr when there is none.
    virtual QWidget* MainWindow() = 0;
    // ShowProfileWithCallback: the contact's profile window, whose close calls closed;
    // nullptr when no profile window can be opened.
    virtual QWidget* ShowProfile(const QString& bareJid, std::function<void()> closed) = 0;
};

// Sends the friend-policy request "allow" (160-s time-out); done gets whether the server
// took it. On success the session's policy in force becomes "allow": the local value follows
// the server only.
void RequestAllowFriendPolicy(TJabberSession& session, std::function<void(bool accepted)> done);

// TfrmSubscribe: stays on top, frees itself when closed. Enter runs the default button of
// frameButtons1 (answer every requester of lvContact by its check box), Esc its cancel button
// (refuse them all). Every open dialog is listed until it is destroyed.
class TfrmSubscribe : public QDialog, public TSubscribeForm {
public:
    // services may be null: no main window, no profile windows.
    TfrmSubscribe(TJabberSession& session, TSubscribeFormServices* services);
    ~TfrmSubscribe() override;

    // TSubscribeForm
    QStringList Groups() const override;
    void SetGroups(const QStringList& groups) override;
    void SetJid(const QString& jid) override { jid_ = jid; }
    void SetTitle(const QString& text) override;
    bool HasContact(const QString& bareJid) const override;
    void AddContact(const QString& caption, const QString& bareJid, bool checked) override;
    void Show() override;

    const QString& Jid() const { return jid_; }
    // A friend-policy request of the accept or refuse button is waiting for its answer.
    bool PolicyRequestPending() const { return policyPending_; }

    void btnOkClick();
    void btnRefuseClick();
    void btnViewUserInfoClick();

    // Visible controls.
    QLabel* lbTitle;
    QLabel* Label5;
    QCheckBox* cbtnVerify;
    QPushButton* btnViewUserInfo;
    QPushButton* btnOk;
    QPushButton* btnRefuse;
    // Outside the visible client area.
    QTreeWidget* lvContact;
    QComboBox* cboGroup;
    QCheckBox* chkSubscribe;
    QCheckBox* cbtnAgree;
    TframeButtons* frameButtons1;

protected:
    // frameButtons1: OK (Enter) answers the listed requesters, Cancel (Esc) refuses them.
    void done(int result) override;
    // FormCloseQuery.
    void closeEvent(QCloseEvent* event) override;

private:
    // After accepting or refusing: with the box checked and the policy not "allow" yet, asks
    // the server for it and waits hidden for the answer; else closes.
    void AfterAnswer();
    void DefaultButtonClick();
    void CancelButtonClick();
    QString SelectedGroup() const;

    TJabberSession& session_;
    TSubscribeFormServices* services_;
    QString jid_;
    QPointer<QWidget> profile_;
    bool policyPending_ = false;
    bool closed_ = false;
    // While the dialog waits hidden: a dropped connection ends the wait.
    TListenerHandle disconnectListener_;
};

// Every open request dialog, oldest first.
QList<TfrmSubscribe*> OpenSubscribeDialogs();
// Closes every open request dialog.
void CloseSubscribeDialogs();

} // namespace rilo
