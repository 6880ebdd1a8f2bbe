#pragma once

// The read-only profile window of one contact: what the roster knows at once, the contact's
// vCard when the server answers.

#include "core/listener_handle.h"
#include "ui/dockable_form.h"

#include <QString>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QTabWidget;

namespace rilo {

class TJabberSession;
class TXMLTag;
class TXMLVCard;
class TframeButtons;

class TfrmProfile : public TfrmDockable {
public:
    // Told "close" when the window is about to close.
    using TCloseCallback = std::function<void(const QString& event)>;

    TfrmProfile(TJabberSession& session, TShellWindowServices* windows);
    ~TfrmProfile() override;

    QString ClassName() const override { return QStringLiteral("TfrmProfile"); }

    // Shows the account id and the roster's name of the JID and asks the server for its vCard.
    void Load(const QString& jid);
    void SetCloseCallback(TCloseCallback callback) { closeCallback_ = std::move(callback); }
    // The fields from a vCard; the year gives the age.
    void ShowVCard(const TXMLVCard& card, int year);
    void frameButtons1btnOKClick();
    // Whether a vCard request is still unanswered.
    bool RequestPending() const { return pending_; }

    // Told when the window goes (TfrmRiloMain.RemoveProfileWindow).
    std::function<void(TfrmProfile*)> OnDestroyed;

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QLineEdit* txtJID;
    QLineEdit* txtNick;
    QLineEdit* txtPriEmail;
    QLineEdit* txtName;
    QLineEdit* cboOcc;
    QLineEdit* cboGender;
    QLineEdit* txtBDay;
    QPlainTextEdit* memSign;
    QLineEdit* txtHomeStreet1;
    QLineEdit* txtHomeState;
    QLineEdit* txtHomeCountry;
    QPlainTextEdit* memDesc;
    TframeButtons* frameButtons1;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void VCardReply(const QString& event, TXMLTag* tag);

    TJabberSession& session_;
    TListenerHandle sessionListener_;
    TCloseCallback closeCallback_;
    bool pending_ = false;
};

// Opens a new profile window of the JID, shown, and returns it.
TfrmProfile* ShowProfile(TJabberSession& session, TShellWindowServices* windows, const QString& jid);
// The same with a close callback (none: as ShowProfile).
TfrmProfile* ShowProfileWithCallback(TJabberSession& session, TShellWindowServices* windows, const QString& jid,
    TfrmProfile::TCloseCallback callback);

} // namespace rilo
