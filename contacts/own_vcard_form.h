#pragma once

// The editor of the user's own public profile: checks the fields, stores them as the
// account's vCard, registers nickname and name with the service's user directory and can
// change who may add the user as a contact.

#include "core/jabber_auth.h"
#include "core/jabber_session_auth.h"
#include "core/listener_handle.h"
#include "ui/dockable_form.h"

#include <QDate>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace rilo {

class TJabberSession;
class TXMLTag;
class TXMLVCard;

// What the editor changes in the main window.
struct TOwnVCardHost {
    std::function<void(const QString& nickname, const QString& sign)> ShowOwnNickAndSign;
    std::function<void(const QString& gender)> SetOwnGender;
};

// The birthday the editor stores for an age on a day: the year less the age, the month and
// the day, as "YYYY-MM-DD".
QString BirthdayForAge(int age, const QDate& today);
// The editor's check of an e-mail address.
bool IsValidOwnEmail(const QString& address);
// The policy's word in the friend-policy request: "ask", "allow" or "refuse".
QString FriendPolicyAction(TFriendPolicy policy);

class TfrmVCard : public TfrmDockable {
public:
    // loading: asks the server for the own vCard and fills the fields (the modeless editor);
    // otherwise the fields start empty (the modal editor).
    TfrmVCard(TJabberSession& session, TShellWindowServices* windows, bool loading, TOwnVCardHost host);
    ~TfrmVCard() override;

    QString ClassName() const override { return QStringLiteral("TfrmVCard"); }

    // Fills the fields from a vCard; the year gives the age.
    void ShowVCard(const TXMLVCard& card, int year);
    void txtHomeCountryChange();
    void cbauthClick(int index);
    // Checks the fields and, when they pass, stores them and closes the editor; false when a
    // field was refused.
    bool btnOKClick();
    // Ends the editor whatever its mode: the session is over.
    void ForceClose();

    bool Modal() const { return modal_; }
    TFriendPolicy PolicyInForce() const { return policyInForce_; }
    TFriendPolicy PolicyChosen() const { return policyChosen_; }
    // Whether the own vCard request is still unanswered.
    bool RequestPending() const { return pending_; }

    // The day the editor takes as today (tests set it).
    std::function<QDate()> Today = [] { return QDate::currentDate(); };
    // Told when the editor goes (TfrmRiloMain.RemoveProfileWindow).
    std::function<void(TfrmVCard*)> OnDestroyed;

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QLabel* Label7;
    QLineEdit* txtJID;
    QLineEdit* txtNick;
    QLineEdit* txtPriEmail;
    QLineEdit* txtName;
    QComboBox* cboOcc;
    QComboBox* cboGender;
    QComboBox* txtBday;
    QComboBox* txtHomeCountry;
    QComboBox* txtHomeState;
    QLineEdit* txtHomeStreet1;
    QPlainTextEdit* memSign;
    QPlainTextEdit* memDesc;
    QComboBox* cbauth;
    QPushButton* btnOK;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void VCardReply(const QString& event, TXMLTag* tag);
    // The first check that fails: its toast and field; true when all pass.
    bool CheckFields();
    void Refuse(const QString& text, QWidget* field);
    void SendVCard(const TXMLVCard& card);
    void SendDirectoryEntry();
    void SendFriendPolicy();
    static void FriendPolicyReply(TJabberSession& session, TFriendPolicy policy, const QString& event, TXMLTag* tag);

    TJabberSession& session_;
    TOwnVCardHost host_;
    TListenerHandle sessionListener_;
    TFriendPolicy policyInForce_ = TFriendPolicy::Ask;
    TFriendPolicy policyChosen_ = TFriendPolicy::Ask;
    bool modal_ = false;
    bool pending_ = false;
    // Set when the editor may close: a valid OK or the end of the session.
    bool mayClose_ = false;
};

// The modeless editor, loading the own vCard, shown.
TfrmVCard* ShowOwnVCard(TJabberSession& session, TShellWindowServices* windows, TOwnVCardHost host);

// The modal editor: empty, without a close button, modal to the whole program and held in one
// place until a valid OK or the end of the session closes it. It is shown and the call returns
// at once: the session keeps running meanwhile, so that its end is seen and closes the editor.
// What waits for the editor (the callers' work after the modal call) runs once it is gone.
class TOwnVCardModal {
public:
    TOwnVCardModal() = default;
    TOwnVCardModal(const TOwnVCardModal&) = delete;
    TOwnVCardModal& operator=(const TOwnVCardModal&) = delete;
    ~TOwnVCardModal();

    // Shows the editor unless one is open already; returns it. closed (may be empty) runs once
    // the editor is gone, as do the callbacks of earlier calls while it was open.
    TfrmVCard* ShowOwnVCardModal(TJabberSession& session, TShellWindowServices* windows, TOwnVCardHost host,
        std::function<void()> closed = {});
    // Closes the editor held, if any.
    void CloseOwnVCard();
    TfrmVCard* Form() const { return form_; }

private:
    QPointer<TfrmVCard> form_;
    // What waits for the open editor; shared with the editor's end, which may come after this.
    std::shared_ptr<std::vector<std::function<void()>>> waiting_;
};

} // namespace rilo
