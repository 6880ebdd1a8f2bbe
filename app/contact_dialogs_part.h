#pragma once

// The contacts' dialogs in the running client: the add-contact wizard in the main window's
// bottom panel, the profile windows, the own vCard editor (modal and modeless), the text-chat
// contact picker and the contact services the core calls.

#include "contacts/add_roster_form.h"
#include "contacts/own_vcard_form.h"
#include "core/session_services.h"
#include "shell/main_window/main_panels.h"
#include "shell/main_window/main_skins.h"
#include "ui/open_windows.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace rilo {

class TJabberSession;
class TModalFormManager;
class TShellWindowServices;
struct TSessionContext;
class TfrmProfile;
class TfrmSelChatRoster;
class TImageList;

// What the part needs of the main window.
struct TContactDialogsHost {
    TAddContactHost AddContact;
    TOwnVCardHost OwnVCard;
    // The contact list's selected group when its selection is a group (the wizard's target
    // group); none: the default group.
    std::function<QString()> RosterSelectedGroup;
    // The skins of the open windows; nullptr: the wizard keeps its built-in look.
    TSkinnableWindows* Skins = nullptr;
    // The main window's contact pictures (ImgLst24b); none: the pickers show no pictures.
    std::function<const TImageList*()> StatusImages;
};

class TContactDialogsPart : public TContactServices, public TMainPanelWindows {
public:
    // Takes the own vCard editor of the program's subscription part (until it goes); the
    // subscription request is the subscriptions' own. The profile and own-vCard windows are
    // kept in the main window's registry of open windows.
    TContactDialogsPart(TJabberSession& session, TShellWindowServices* windows, TModalFormManager* modals,
        TOpenWindowRegistry& profileWindows, TContactDialogsHost host);
    ~TContactDialogsPart() override;
    TContactDialogsPart(const TContactDialogsPart&) = delete;
    TContactDialogsPart& operator=(const TContactDialogsPart&) = delete;

    // TContactServices
    void SendSubscribe(const QString& jid, TJabberSession& session) override;
    void ShowOwnVCardModal(std::function<void()> closed) override;

    // TMainPanelWindows: the add-contact wizard, and the telephony's recent-calls window.
    QString RosterSelectedGroup() override
    {
        return host_.RosterSelectedGroup ? host_.RosterSelectedGroup() : QString();
    }
    QWidget* CreateAddContactForm(const QString& group) override;
    void ResetAddContactForm(QWidget* form, const QString& account, const QString& group) override;
    void FocusAddContactForm(QWidget* form) override;
    QWidget* GetRecentCallForm() override;

    // The main window's services of these windows.
    void CloseOwnVCard();
    void FreeAddRosterForm();
    // The add-contact wizard open in the panel; nullptr when none.
    TfrmAdd* AddContactForm() const { return addForm_; }
    // After the main window showed the wizard for the start-up's "subscribe" action: the
    // contact's account in it.
    void PresetAddContact(const QString& jid);

    // The profile window of the contact: the one open for its account is brought forward,
    // otherwise a new one opens (TfrmRiloMain.FindProfileWindow, AddProfileWindow).
    QWidget* ShowProfile(const QString& jid);
    QWidget* FindProfileWindow(const QString& account) const;
    // The modeless own vCard editor.
    TfrmVCard* ShowOwnVCard();
    TfrmVCard* OwnVCardModal() const { return modalVCard_.Form(); }

    // The main window's text-chat picker, modal: the chosen contact's bare JID, empty when
    // cancelled or closed. While one is open another call only brings it forward.
    QString ShowChatPicker();
    void CloseChatPicker();
    TfrmSelChatRoster* ChatPicker() const;

private:
    void AddProfileWindow(const QString& account, QWidget* window);
    void RemoveProfileWindow(QWidget* window);

    TJabberSession& session_;
    // Outlives the session.
    TSessionContext& context_;
    TShellWindowServices* windows_;
    TModalFormManager* modals_;
    TContactDialogsHost host_;
    QPointer<TfrmAdd> addForm_;
    TOwnVCardModal modalVCard_;
    // Open profile and own-vCard windows by account id.
    TOpenWindowRegistry& profiles_;
    QPointer<TfrmSelChatRoster> chatPicker_;
    TLifeToken life_;
};

} // namespace rilo

namespace rilo {

class TMainWindow;

// The part with the main window's commands and skins.
std::unique_ptr<TContactDialogsPart> MakeContactDialogsPart(TMainWindow& window, TJabberSession& session,
    TModalFormManager& modals, std::function<QString()> rosterSelectedGroup = {});

} // namespace rilo
