#pragma once

// The add-contact wizard in the main window's bottom panel: asks for a contact's nine-digit
// account id, checks on the server that the account exists by asking for its vCard, and adds
// it to the roster with a subscription request.

#include "ui/image_list.h"
#include "ui/skins.h"

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;

class QLineEdit;
class QRadioButton;
class QStackedWidget;

namespace rilo {

class TImageButton;
class TMouseLabel;
class TJabberSession;
class TXMLTag;

// What the wizard runs in the main window; an empty one does nothing.
struct TAddContactHost {
    // The full-mode button is visible; btnDoneModeClick runs it.
    std::function<bool()> FullModeButtonVisible;
    std::function<void()> btnDoneModeClick;
    // The business-card page, the voice-message page and the business-card page opened from
    // the finish page.
    std::function<void()> imbVcardClick;
    std::function<void()> ShowLeaveWordPage;
    std::function<void()> ShowVCardPage;
    // Folds the bottom panel away.
    std::function<void()> ContentRelatorButtonClick;
    // The XMPP domain of an account id's group; empty when the group has no server.
    std::function<QString(const QString& accountId)> ImsDomain;
};

// True when the JID is a contact the user already sees (subscription "to" or "both", nothing
// asked): it then shows the toast that names the contact's group.
bool WarnIfAlreadyContact(TJabberSession& session, const QString& jid);

class TfrmAdd : public QWidget, public ISkinnableWindow {
public:
    // group: the group new contacts go to; empty for the default group.
    TfrmAdd(TJabberSession& session, const QString& group, TAddContactHost host);

    void btnNextClick();
    void btnPrevClick();
    void btnFinishClick();
    void btnCancelClick();
    // Shows the page "SearchOne", "SearchTwo" or "SearchThree" and sets the buttons for it.
    void ShowPage(const QString& name);
    QString ActivePage() const;
    // The wizard shown again: the account id in the box, the first page, the group.
    void Reset(const QString& account, const QString& group);
    // Focuses the account box.
    void FocusAccount();
    void LoadSkin(const TSkin& skin) override;

    // The registration with the skinned windows: it ends with the wizard.
    TSkinnableWindows::TRegistration SkinRegistration;

    const QString& Group() const { return group_; }
    const QString& Jid() const { return jid_; }
    bool RequestPending() const { return pending_; }

    QStackedWidget* Notebook;
    QRadioButton* rbtnRiloID;
    QLabel* Label6;
    QLineEdit* edRiloID;
    QRadioButton* rbtnVCard;
    QLabel* Label5;
    QLabel* Label7;
    QCheckBox* cbtnLeaveVoice;
    QLabel* Label8;
    QCheckBox* chbCard;
    TImageButton* btnPrev;
    TMouseLabel* labPrev;
    TImageButton* btnNext;
    TMouseLabel* labNext;
    TImageButton* btnFinish;
    TMouseLabel* labFinish;
    TImageButton* btnCancel;
    TMouseLabel* labCancel;
    // Outside the visible area: what the start-up's "subscribe" action fills.
    QComboBox* cboType;
    QLineEdit* txtJID;
    QLineEdit* txtNickname;

private:
    void VCardReply(const QString& event, TXMLTag* tag);
    void ShowIdHint(bool refused);
    void SetNextEnabled(bool enabled);
    // Every image button with its label: shown, hidden, enabled.
    void ShowButton(TImageButton* button, QLabel* label, bool visible);
    void RestoreButtonPictures();

    TJabberSession& session_;
    TAddContactHost host_;
    QString group_;
    QString jid_;
    bool pending_ = false;
    TImageList ilsButtons { 60, 21 };
};

// CreateAddContactForm: the wizard for the group.
TfrmAdd* CreateAddContactForm(TJabberSession& session, const QString& group, TAddContactHost host);

} // namespace rilo
