/*
 * Ties the contact list window to the rest of the program: makes it, keeps its mode item in step
 * with the main window and turns its commands into calls on other parts. CreateRosterWindow has to
 * run first, as it fills the pointers and links the commands read. The subsystem parts are looked
 * up anew at each command, so one that is made later is found and one that is absent leaves the
 * command without effect or with an empty or false result.
 */
#include "app/roster_part.h"
#include "app/transfer_part.h"

#include "app/audio_part.h"
#include "app/chat_part.h"
#include "app/messages_part.h"
#include "app/plugins_part.h"
#include "app/video_part.h"
#include "app/voip_part.h"
#include "app/web_part.h"

#include "contacts/remove_contact_form.h"
#include "contacts/remove_group_form.h"
#include "contacts/roster_menus.h"
#include "contacts/roster_window.h"
#include "core/jabber_session.h"
#include "shell/login/login_panels.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/main_window/main_panels.h"
#include "shell/main_window/main_window.h"
#include "ui/image_button.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The presence toasts wait this long after the roster arrived.
constexpr int kPresenceQuietMs = 20000;

} // namespace

TRosterPart::~TRosterPart()
{
    Close();
}

void TRosterPart::CreateRosterWindow(
    TMainWindow& mainWindow, TMainWindowServices& services, TJabberSession& session, TRosterPartLinks links)
{
    mainWindow_ = &mainWindow;
    services_ = &services;
    session_ = &session;
    links_ = std::move(links);
    TfrmRiloMain* form = mainWindow.Form();
    // Without a main form the window gets no image list, and the mode item below keeps its own
    // caption and visibility.
    window_ = CreateDockable<TfrmRosterWindow>(
        session.Context(), &mainWindow, session, form ? &form->ImgLst24b : nullptr, this);
    skinnable_ = std::make_unique<TFolderSkinnable<TfrmRosterWindow>>(*window_, mainWindow.SkinnableWindows());
    // The list's mode item follows the main window's: the same caption, shown and hidden with it.
    QAction* modeItem = window_->Menus->popMode;
    if (form) {
        // An empty caption is not copied, since it would leave the item in the list's menu blank.
        if (!form->popSetMode->text().isEmpty())
            modeItem->setText(form->popSetMode->text());
        modeItem->setVisible(form->popSetMode->isVisible());
    }
    // The frame and the panels keep these handlers and may outlive the list window. The QPointer
    // turns null when the menu action is destroyed, so a late call does nothing.
    if (TMainFrame* frame = mainWindow.Frame())
        frame->OnModeCaption = [item = QPointer<QAction>(modeItem)](const QString& caption) {
            if (item)
                item->setText(caption);
        };
    if (TMainPanels* panels = mainWindow.Panels())
        panels->OnModeItemVisible = [item = QPointer<QAction>(modeItem)](bool visible) {
            if (item)
                item->setVisible(visible);
        };
    // The selection is read when the command asks for it, not now. The lambda holds this part,
    // which therefore has to outlive the command.
    if (TVideoPart* video = ProgramVideoPart())
        video->ConnectCommand(window_->Menus->N32, [this] { return GetSelection(); });
}

void TRosterPart::DockToMainWindow()
{
    if (!window_)
        return;
    window_->DockToMainWindow();
    // The main window shows its contact page and keeps it as the active one, which its contact
    // menu's rules read.
    if (mainWindow_)
        mainWindow_->DockIntoPage(window_, u"pagRoster"_s);
}

void TRosterPart::ShowRosterWindow()
{
    if (window_)
        window_->show();
}

void TRosterPart::Close()
{
    // The skinning helper was built on a reference to the window, so it goes before the window
    // does. The destructor comes through here too. The main window, services and session pointers
    // stay set, so those objects must outlive any later command.
    skinnable_.reset();
    delete window_.data();
}

// Describes the selection as a value that stays usable after the list changes. With no window,
// another selection kind, or kind 1 without a current item, the result is a default-constructed
// selection, so callers check Kind before they read the other fields.
TRosterSelection TRosterPart::GetSelection()
{
    TRosterSelection selection;
    if (!window_)
        return selection;
    switch (window_->GetSelectionKind()) {
    case 1:
        if (const TJabberRosterItem* item = window_->CurrentItem()) {
            selection.Kind = TRosterSelection::TKind::Contact;
            selection.Jid = item->jid->Jid();
            selection.DisplayName = item->GetDisplayName();
            selection.Subscription = item->subscription;
            selection.Ask = item->ask;
            selection.Groups = item->groups;
        }
        break;
    case 2:
        selection.Kind = TRosterSelection::TKind::Group;
        selection.Group = window_->CurrentGroup;
        break;
    default:
        break;
    }
    return selection;
}

QString TRosterPart::SelectedGroup()
{
    const TRosterSelection selection = GetSelection();
    // A selected contact gives an empty string too; its own groups are in the selection's Groups.
    return selection.Kind == TRosterSelection::TKind::Group ? selection.Group : QString();
}

QString TRosterPart::ContactAt(const QPoint& globalPos) const
{
    if (!window_ || !window_->isVisible())
        return {};
    const QWidget* viewport = window_->LvUsers->viewport();
    // RowAt is given viewport coordinates, so the global point is converted first. A point that
    // belongs to no contact gives a null item and so an empty string. The result is the full JID,
    // while GetSelection reports Jid().
    const TJabberRosterItem* item
        = window_->Model().ItemOf(window_->LvUsers->RowAt(viewport->mapFromGlobal(globalPos)));
    return item ? item->jid->FullJid() : QString();
}

void TRosterPart::OpenChatWindow(const QString& bareJid)
{
    if (services_)
        services_->OpenChatWindow(bareJid);
}

bool TRosterPart::CanAddFilePage(const QString& bareJid, int& pages)
{
    // Set before the lookup so that the caller reads 0 pages, not a stale count, when there is no
    // transfer part.
    pages = 0;
    TTransferPart* transfers = TTransferPart::Current();
    return transfers && transfers->CanAddFilePage(bareJid, pages);
}

void TRosterPart::StartFileSendInChat(const QString& bareJid, const QString& fileName)
{
    if (TTransferPart* transfers = TTransferPart::Current())
        transfers->StartFileSendInChat(bareJid, fileName);
}

void TRosterPart::RestoreChatWindow(const QString& bareJid)
{
    if (TChatPart* chats = TChatPart::Current())
        chats->RestoreChatWindow(bareJid);
}

void TRosterPart::ShowMessageHistory(const QString& bareJid)
{
    if (TChatPart* chats = TChatPart::Current())
        chats->ShowMessageHistory(bareJid);
}

void TRosterPart::ShowBroadcastComposer()
{
    if (TMessagesPart* messages = TMessagesPart::Current())
        messages->ShowBroadcastComposer();
}

void TRosterPart::ShowRemoveContact(const QString& jid, const QString& group)
{
    if (!session_)
        return;
    // The rilo:: prefix is needed: inside this method the bare name finds the member, not the
    // function that shows the form. The callback looks up the chat part only when it runs, so it
    // holds no pointer to one.
    rilo::ShowRemoveContact(*session_, jid, group, links_.Modals, [](const QString& contact) {
        if (TChatPart* chats = TChatPart::Current())
            chats->CloseChatWindow(contact);
    });
}

bool TRosterPart::ShowRemoveGroup(const QString& group)
{
    return session_ && rilo::ShowRemoveGroup(*session_, group, links_.Modals);
}

void TRosterPart::ShowCallRecords(const QString& number)
{
    // A link is a function that may be unset, and calling an empty std::function throws, so it is
    // tested first. Its result may be null as well, for instance before the telephony part is
    // made.
    if (TVoipPart* voip = links_.Voip ? links_.Voip() : nullptr)
        voip->ShowCallRecords(number);
}

void TRosterPart::btnWebLeaveWordClick()
{
    if (TWebPart* web = links_.Web ? links_.Web() : nullptr)
        web->Pane().imbleavemsgClick();
}

bool TRosterPart::CanSwitchToFullMode()
{
    const TfrmRiloMain* form = mainWindow_ ? mainWindow_->Form() : nullptr;
    // The switch is offered only when all three hold: the form exists, its mode button is visible
    // and the maximized state is not 2.
    return form && form->btnDoneMode->isVisible() && form->State.FMaximizedState != 2;
}

void TRosterPart::btnDoneModeClick()
{
    if (TWebPart* web = links_.Web ? links_.Web() : nullptr)
        web->ShowFullMode();
}

void TRosterPart::WriteRosterSnapshot()
{
    if (TPluginsPart* plugins = links_.Plugins ? links_.Plugins() : nullptr)
        plugins->Snapshot().WriteSoon();
}

void TRosterPart::StartFileSend(const QString& fullJid, const QString& fileName)
{
    // The transfer part takes the file when there is one; otherwise the main window's own send
    // does. Only one of them runs, so a file is not sent twice.
    if (TTransferPart* transfers = TTransferPart::Current())
        transfers->StartFileSend(fullJid, fileName);
    else if (mainWindow_)
        mainWindow_->StartFileSend(fullJid, fileName);
}

void TRosterPart::ShowProfile(const QString& bareJid)
{
    if (mainWindow_)
        mainWindow_->ShowProfile(bareJid);
}

bool TRosterPart::HasSoundCard()
{
    return services_ && services_->HasSoundCard();
}

void TRosterPart::StartVoiceChat(const QString& fullJid)
{
    if (TAudioPart* audio = ProgramAudioPart())
        audio->Chat().StartVoiceChat(fullJid);
}

void TRosterPart::ShowNoSoundCardMessage()
{
    if (services_)
        services_->ShowNoSoundCardMessage();
}

// The main window's own commands run through its menu entries.
void TRosterPart::btnCallRelatorClick()
{
    if (mainWindow_ && mainWindow_->Form())
        mainWindow_->Form()->menCallRelator->trigger();
}

void TRosterPart::mnuAddContactClick()
{
    // Adding a contact runs through the entry called menShowToImage, so a change to that entry's
    // handler changes this command too.
    if (mainWindow_ && mainWindow_->Form())
        mainWindow_->Form()->menShowToImage->trigger();
}

void TRosterPart::popSetModeClick()
{
    // This is the same action whose caption and visibility CreateRosterWindow copies to the list's
    // mode item.
    if (mainWindow_ && mainWindow_->Form())
        mainWindow_->Form()->popSetMode->trigger();
}

void TRosterPart::ShowRiserAction(const QString& text, const QVariant& data, const QString& actionName)
{
    // The main window takes text only; a variant that cannot be converted arrives as an empty
    // string.
    if (mainWindow_)
        mainWindow_->ShowRiserAction(text, data.toString(), actionName);
}

void TRosterPart::RosterArrived()
{
    TfrmRiloMain* form = mainWindow_ ? mainWindow_->Form() : nullptr;
    // The 20000 ms wait starts only while presence toasts are still held back. If the roster
    // arrives again once they are allowed, the timer is left alone.
    if (form && !form->State.FPresenceToastsAllowed)
        form->timPres->Start(kPresenceQuietMs);
    if (TLoginPanels* panels = mainWindow_ ? mainWindow_->LoginPanels() : nullptr)
        panels->CloseLoggingInPanel();
    // The web side keeps the account's addresses and opens the portal logged in.
    if (TWebPart* web = links_.Web ? links_.Web() : nullptr)
        web->RosterArrived();
}

} // namespace rilo
