/*
 * Opens the contact dialogs of one session: profile windows, the own vCard editor, the add-contact
 * view and the chat picker. Profiles and the editor share one registry keyed by account, so asking
 * again brings back the open window instead of making a second. Windows may outlive the part,
 * which is why their destruction callbacks test a life token before using it.
 * MakeContactDialogsPart wires the part to the main window through callbacks, and the constructor
 * announces it to the subscription part until the destructor withdraws it.
 */
#include "app/contact_dialogs_part.h"
#include "telephony/call_windows.h"

#include "app/subscription_part.h"
#include "contacts/contact_pickers.h"
#include "contacts/profile_form.h"
#include "contacts/sub_controller.h"
#include "core/jabber_session.h"
#include "ui/exec_owned.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Gives the registry key for a profile window. Input without a user part is returned unchanged, so
// it still has a key of its own. ShowOwnVCard looks in the same registry under the session's user
// name.
QString AccountOf(const QString& jid)
{
    const TJabberID parsed(jid);
    return parsed.User().isEmpty() ? jid : parsed.User();
}

} // namespace

TContactDialogsPart::TContactDialogsPart(TJabberSession& session, TShellWindowServices* windows,
    TModalFormManager* modals, TOpenWindowRegistry& profileWindows, TContactDialogsHost host)
    : session_(session)
    , context_(session.Context())
    , windows_(windows)
    , modals_(modals)
    , host_(std::move(host))
    , profiles_(profileWindows)
{
    // The subscriptions' services stay the context's and hand the own vCard editor over.
    if (TSubscriptionPart* subscriptions = TSubscriptionPart::Current())
        subscriptions->SetContactDialogs(this);
}

TContactDialogsPart::~TContactDialogsPart()
{
    // Withdrawn first, so the subscriptions cannot ask for an editor during the shutdown. The
    // token expires last; profile windows still open are not closed here, and their callbacks then
    // leave the dead part alone.
    if (TSubscriptionPart* subscriptions = TSubscriptionPart::Current())
        subscriptions->SetContactDialogs(nullptr);
    CloseOwnVCard();
    CloseChatPicker();
    life_.Expire();
}

void TContactDialogsPart::SendSubscribe(const QString& jid, TJabberSession& session)
{
    rilo::SendSubscribe(jid, session);
}

void TContactDialogsPart::ShowOwnVCardModal(std::function<void()> closed)
{
    modalVCard_.ShowOwnVCardModal(session_, windows_, host_.OwnVCard, std::move(closed));
}

void TContactDialogsPart::CloseOwnVCard()
{
    modalVCard_.CloseOwnVCard();
}

QWidget* TContactDialogsPart::CreateAddContactForm(const QString& group)
{
    // addForm_ follows the newest form, which is the one that the reset, focus and preset calls
    // act on. The skin registration is stored in the form itself and so ends with it.
    addForm_ = rilo::CreateAddContactForm(session_, group, host_.AddContact);
    if (host_.Skins)
        addForm_->SkinRegistration = host_.Skins->Register(*addForm_);
    return addForm_;
}

void TContactDialogsPart::ResetAddContactForm(QWidget* form, const QString& account, const QString& group)
{
    // The caller's pointer is just compared, not used: null or an earlier form matches nothing and
    // is ignored.
    if (form && form == addForm_)
        addForm_->Reset(account, group);
}

void TContactDialogsPart::FocusAddContactForm(QWidget* form)
{
    if (form && form == addForm_)
        addForm_->FocusAccount();
}

QWidget* TContactDialogsPart::GetRecentCallForm()
{
    return rilo::GetRecentCallForm();
}

void TContactDialogsPart::FreeAddRosterForm()
{
    if (addForm_)
        addForm_->close();
}

void TContactDialogsPart::PresetAddContact(const QString& jid)
{
    // Changes the account and keeps the group: with "Friends" selected, presetting "ann" results
    // in Reset("ann", "Friends"). Without an open form the preset is dropped.
    if (addForm_)
        addForm_->Reset(jid, addForm_->Group());
}

QWidget* TContactDialogsPart::FindProfileWindow(const QString& account) const
{
    return profiles_.Find(account);
}

void TContactDialogsPart::AddProfileWindow(const QString& account, QWidget* window)
{
    profiles_.Add(account, window);
}

// Removal goes by window and not by account. An own profile replaced by the editor therefore does
// not take the editor's entry with it when it is destroyed later.
void TContactDialogsPart::RemoveProfileWindow(QWidget* window)
{
    profiles_.Remove(window);
}

// For the own account the window found may be the vCard editor, since both kinds share the
// registry; hence the plain QWidget result.
QWidget* TContactDialogsPart::ShowProfile(const QString& jid)
{
    const QString account = AccountOf(jid);
    if (QWidget* open = FindProfileWindow(account)) {
        if (open->isMinimized())
            open->showNormal();
        open->raise();
        open->activateWindow();
        return open;
    }
    TfrmProfile* profile = rilo::ShowProfile(session_, windows_, jid);
    // The watch is copied into the callback and tested before this is used. The gone pointer
    // serves to identify the entry, as the window is already being destroyed.
    const TLifeToken::TWatch alive = life_.Watch();
    profile->OnDestroyed = [this, alive](TfrmProfile* gone) {
        if (alive)
            RemoveProfileWindow(gone);
    };
    AddProfileWindow(account, profile);
    return profile;
}

TfrmVCard* TContactDialogsPart::ShowOwnVCard()
{
    const QString account = session_.GetUsername();
    QWidget* registered = FindProfileWindow(account);
    // Three cases follow from the cast: an editor is brought back, a profile window gives up its
    // entry, and with nothing registered an editor is simply opened.
    if (auto* open = dynamic_cast<TfrmVCard*>(registered)) {
        // Restored when minimised, else brought to the front, as every registered window.
        BringBack(*open);
        return open;
    }
    // The own profile window, if open, stays open and makes way for the editor in the registry.
    if (registered)
        RemoveProfileWindow(registered);
    TfrmVCard* editor = rilo::ShowOwnVCard(session_, windows_, host_.OwnVCard);
    const TLifeToken::TWatch alive = life_.Watch();
    editor->OnDestroyed = [this, alive](TfrmVCard* gone) {
        if (alive)
            RemoveProfileWindow(gone);
    };
    AddProfileWindow(account, editor);
    return editor;
}

// Waits for the user's choice. A second call meanwhile raises the open picker and returns an empty
// string at once; the choice still goes to the first caller.
QString TContactDialogsPart::ShowChatPicker()
{
    if (chatPicker_) {
        chatPicker_->raise();
        chatPicker_->activateWindow();
        return {};
    }
    auto* picker = new TfrmSelChatRoster(
        TPickerContext { session_, host_.StatusImages ? host_.StatusImages() : nullptr }, modals_);
    // Stored before the wait begins, so ChatPicker and CloseChatPicker can reach the dialog while
    // it runs.
    chatPicker_ = picker;
    int result = 0;
    const std::unique_ptr<TfrmSelChatRoster> ended = ExecOwned(picker, result);
    // After the wait no member is read, as the part may have gone meanwhile. The selection is
    // copied out before ended deletes the picker.
    return ended && result == QDialog::Accepted ? ended->SelectedJid() : QString();
}

TfrmSelChatRoster* TContactDialogsPart::ChatPicker() const
{
    return chatPicker_.data();
}

void TContactDialogsPart::CloseChatPicker()
{
    if (chatPicker_)
        chatPicker_->close();
}

} // namespace rilo

#include "core/jabber_id.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "ui/image_button.h"

namespace rilo {

// The callbacks hold window and session by reference, so both must outlive the part. The form is
// looked up at each call and may be missing: the mode button then counts as hidden and there are
// no status images.
std::unique_ptr<TContactDialogsPart> MakeContactDialogsPart(TMainWindow& window, TJabberSession& session,
    TModalFormManager& modals, std::function<QString()> rosterSelectedGroup)
{
    TContactDialogsHost host;
    TAddContactHost& add = host.AddContact;
    add.FullModeButtonVisible
        = [&window] { return window.Form() && window.Form()->btnDoneMode->isVisible(); };
    add.btnDoneModeClick = [&window] { window.ClickVisibleModeButton(); };
    add.ContentRelatorButtonClick = [&window] { window.ContentRelatorButtonClick(); };
    add.ImsDomain = [&session](const QString& accountId) {
        // Starts empty, so the caller gets an empty domain if the lookup does not fill it in.
        QString domain;
        GetImsDomain(session.Context().Config, accountId, false, domain);
        return domain;
    };
    host.OwnVCard.ShowOwnNickAndSign = [&window](const QString& nickname, const QString& sign) {
        window.ShowOwnNickAndSign(nickname, sign);
    };
    host.OwnVCard.SetOwnGender = [&window](const QString& gender) { window.SetOwnGender(gender); };
    host.Skins = &window.SkinnableWindows();
    // The list is a member of the form, so the pointer is good just as long as the form; asking at
    // each picker avoids keeping an old one.
    host.StatusImages = [&window]() -> const TImageList* { return window.Form() ? &window.Form()->ImgLst24b : nullptr; };
    host.RosterSelectedGroup = std::move(rosterSelectedGroup);
    return std::make_unique<TContactDialogsPart>(
        session, &window, &modals, window.OpenWindows().FProfileWindows, std::move(host));
}

} // namespace rilo
