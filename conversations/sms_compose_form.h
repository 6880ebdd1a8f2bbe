#pragma once

// The SMS composer (TfrmBroadcastSMS) and its recipient picker (TfrmSelSMSRoster): one "sms"
// message per recipient through the service's SMS gateway, at most five recipients and 120
// characters, with remembered recipient texts and signatures.

#include "conversations/broadcast_environment.h"
#include "conversations/broadcast_recipients.h"
#include "core/listener_handle.h"
#include "ui/dockable_form.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <vector>

namespace rilo {

class TJabberRosterItem;
class TQeRichEdit;
class TXMLTag;

inline constexpr int kSmsTextMax = 120;
inline constexpr int kSmsSignatureMax = 12;
inline constexpr int kSmsRecipientsMax = 5;

// The stanza of one SMS: to the number at the gateway, type "sms", the body.
std::unique_ptr<TXMLTag> BuildSmsStanza(const QString& to, const QString& body);

// The pieces of a recipient text: split at every ";", a non-empty rest after the last one
// being one more piece.
QStringList SplitRecipients(const QString& text);

// Up to five contacts with check boxes, for the SMS composer.
class TfrmSelSMSRoster : public QDialog {
public:
    // contacts: the bare JIDs ticked at the start.
    TfrmSelSMSRoster(
        const TBroadcastEnvironment& environment, const QStringList& contacts, QWidget* parent = nullptr);
    ~TfrmSelSMSRoster() override;

    void BitBtn1Click();
    void BitBtn2Click();

    QLabel* Label1;
    TPickerListView* livRoster;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    std::unique_ptr<TRecipientList> Recipients;

private:
    TBroadcastEnvironment environment_;
    TPickerContext pickerContext_;
};

class TfrmBroadcastSMS : public TfrmDockable {
public:
    static TfrmBroadcastSMS* Current();
    // Shows the composer (made when none is open), focused, with no recipient chosen.
    static TfrmBroadcastSMS* ShowSmsComposer(const TBroadcastEnvironment& environment);
    // The same with the JID's account id as the chosen recipient text.
    static TfrmBroadcastSMS* ShowSmsComposerFor(const TBroadcastEnvironment& environment, const QString& jid);

    explicit TfrmBroadcastSMS(const TBroadcastEnvironment& environment);
    ~TfrmBroadcastSMS() override;

    QString ClassName() const override { return QStringLiteral("TfrmBroadcastSMS"); }

    // The contact a recipient piece names: its account id (before any "(") at the account's
    // IMS domain.
    QString ResolveRecipient(const QString& text) const;
    void ParseRecipients(const QString& text);
    void FillInviteList(const QString& text);
    void SendSms(const QString& text);
    void RememberRecipient(const QString& text);
    void RememberSignature(const QString& text);
    void SaveLists();

    void selContractClick();
    void btnSendSMSClick();
    void txtMsgChange();

    // Runs the picker modally (tests replace it); true for OK with the chosen bare JIDs.
    std::function<bool(TfrmSelSMSRoster& picker)> RunPicker;

    QPushButton* selContract;
    QLabel* Label2;
    QComboBox* cbSelContract;
    QLabel* Label3;
    QComboBox* cboPersonalSign;
    TQeRichEdit* txtMsg;
    QLabel* plCharCount;
    QLabel* Panel4;
    QPushButton* btnSendSMS;
    QListWidget* InviteList;

    // The bare JIDs the next send goes to.
    QStringList SendList;
    QStringList SavedRecipients;
    QStringList SavedSignatures;
    bool NoSignatureFile = false;

    // The composer's own chat object (none without the plug-ins).
    TVexaChat* PrivateChat() const { return privateChat_.get(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // The roster items the pieces of a recipient text name that may get an SMS.
    std::vector<TJabberRosterItem*> QualifyingItems(const QString& text) const;
    void Toast(const QString& text);

    TBroadcastEnvironment environment_;
    TJabberSession& session_;
    QString folder_;
    QString ownUser_;
    std::shared_ptr<TVexaChat> privateChat_;
    TListenerHandle sessionListener_;
};

} // namespace rilo
