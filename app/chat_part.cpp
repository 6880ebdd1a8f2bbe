/*
 * Opens and looks after the one-to-one chat windows, and gives the GUI factory its way to them. A
 * request passes from TProgramFactoryWindows to TChatPart, which bundles its services into an
 * environment, has the window made or found, remembers it and registers it for skins. The windows
 * keep using the part's histories, display and commands, so the part deletes those still open when
 * it goes. Commands that belong to the main window pass through a replaceable host of callbacks,
 * built by MakeChatPartHost and emptied before that window dies. Most session work is skipped
 * while no session is active.
 */
#include "app/chat_part.h"
#include "app/plugins_part.h"
#include "app/transfer_part.h"

#include "app/contact_dialogs_part.h"
#include "app/program_main_window.h"
#include "contacts/add_roster_form.h"
#include "contacts/face_image_mgr.h"
#include "contacts/sel_image_form.h"
#include "conversations/chat_form.h"
#include "conversations/chat_transfers.h"
#include "conversations/chat_windows.h"
#include "conversations/input_box.h"
#include "conversations/message_display.h"
#include "conversations/message_log.h"
#include "conversations/msg_history_form.h"
#include "core/jabber_chat.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "shell/main_window/main_form.h"
#include "shell/preferences/options_form.h"
#include "ui/client_services.h"
#include "ui/exec_owned.h"
#include "ui/notify.h"
#include "ui/riser_window.h"

#include <QAction>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

TChatPart* currentChats = nullptr;

} // namespace

TChatPart::TChatPart(TSessionContext& context)
    : context_(context)
{
    currentChats = this;
}

TChatPart::~TChatPart()
{
    // Windows are deleted in the destructor's body, while the histories, the display and the skin
    // registrations they use are still alive. A window already closed and destroyed left a null
    // QPointer, and deleting null does nothing.
    for (const QPointer<QWidget>& window : windowsMade_)
        delete window.data();
    if (currentChats == this)
        currentChats = nullptr;
}

void TChatPart::Keep(QWidget* window)
{
    if (!window)
        return;
    // Drops dead entries and any earlier entry of the same window before adding it, because
    // opening a chat again can return a window already kept. With A, a dead entry and B in the
    // list, keeping B leaves A, B.
    std::erase_if(windowsMade_, [window](const QPointer<QWidget>& kept) { return !kept || kept == window; });
    windowsMade_.emplace_back(window);
}

TChatPart* TChatPart::Current()
{
    return currentChats;
}

void TChatPart::SetWindows(TShellWindowServices* windows, TModalFormManager* modals)
{
    windows_ = windows;
    modals_ = modals;
}

void TChatPart::SetHost(TChatPartHost host)
{
    // The registrations are given back while the old host is still in place, since they belong to
    // its skin list. Windows already open are not registered with the new host here; each joins
    // when OpenChatWindow returns it again.
    skinned_.clear();
    host_ = std::move(host);
}

void TChatPart::JoinSkins(TfrmChat& window)
{
    if (!host_.Skins || skinned_.contains(&window))
        return;
    skinned_.emplace(&window, host_.Skins->Register(window));
    // The signal comes when the window's own class is already destroyed, so the pointer serves
    // just as a map key. With connections_ as context, the lambda cannot run after the part is
    // gone.
    QObject::connect(&window, &QObject::destroyed, &connections_, [this](QObject* gone) { skinned_.erase(gone); });
}

// Builds the display on first use and then applies the settings that arrived earlier. Without a
// colour given, the display keeps its own default background.
const TMessageDisplay& TChatPart::Display()
{
    if (!display_) {
        display_ = std::make_unique<TMessageDisplay>();
        display_->EmoticonsEnabled = emoticonsEnabled_;
        if (emoticonBackground_)
            display_->SetEmoticonBackground(*emoticonBackground_);
    }
    return *display_;
}

// Collects pointers to the part's own members, not copies, so whoever keeps the environment must
// not outlive the part. Transfers stays at its default when there is no transfer part, and calling
// Display() here is what creates the display for the first window.
TChatEnvironment TChatPart::Environment()
{
    TChatEnvironment environment;
    environment.Context = &context_;
    environment.Windows = windows_;
    environment.Histories = &histories_;
    environment.Display = &Display();
    environment.ModalForms = modals_;
    environment.Commands = this;
    environment.AskOkCancel = historyQuestion_;
    environment.Portraits = &portraits_;
    environment.Plugins = TPluginsPart::ChatPlugins();
    if (TTransferPart* transfers = TTransferPart::Current())
        environment.Transfers = &transfers->Transfers();
    return environment;
}

void TChatPart::RequestPortraitId(const QString& bareJid)
{
    if (TPortraitModule* portraits = ProcessPortraits())
        portraits->RequestPortraitId(bareJid);
}

// Returns the chosen picture's path, or an empty string when the picker was cancelled, destroyed
// or left without a picture. The path comes back even if no portrait manager is left to store it.
QString TChatPart::ChangeOwnPortrait(QWidget* owner, const QString& ownBareJid)
{
    // The chat window is minimised meanwhile: the picker stands alone, in front, but goes with
    // the window (the session ends, the window closes).
    TPortraitModule* portraits = ProcessPortraits();
    auto* picker = new TSelImageForm(
        context_.PrefEnvironment.ProgramFolder(), portraits ? portraits->Manager() : nullptr, modals_);
    picker->AccountJid = ownBareJid;
    picker->setWindowFlag(Qt::WindowStaysOnTopHint);
    // deleteLater lets the picker's running event loop unwind first; the check of ended below
    // covers a picker that went this way.
    if (owner)
        QObject::connect(owner, &QObject::destroyed, picker, &QObject::deleteLater);
    int result = 0;
    const std::unique_ptr<TSelImageForm> ended = ExecOwned(picker, result);
    if (!ended || result != TSelImageForm::mrYes || ended->ResultPath.isEmpty())
        return QString();
    // Looked up again: the manager may have gone while the picker ran.
    portraits = ProcessPortraits();
    if (TPelkFaceImagMgr* manager = portraits ? portraits->Manager() : nullptr)
        manager->SetOwnPortrait(ended->ResultCustom, ownBareJid, ended->ResultPath);
    return ended->ResultPath;
}

void TChatPart::ShowMessageHistory(const QString& bareJid)
{
    THistoryViewerEnvironment environment;
    environment.Context = &context_;
    environment.Windows = windows_;
    environment.Histories = &histories_;
    environment.Display = &Display();
    environment.ModalForms = modals_;
    // Without a main window there is no registry in which to find an open viewer again, so the
    // pointer stays null.
    environment.Open = host_.OpenWindows ? &host_.OpenWindows->FHistoryWindows : nullptr;
    Keep(rilo::ShowMessageHistory(bareJid, environment));
}

bool TChatPart::ChatAutoPopEnabled() const
{
    return context_.ActiveSession && rilo::ChatAutoPopEnabled(*context_.ActiveSession);
}

// The window is kept before it joins the skins; a null result passes through both steps harmlessly
// and goes back to the caller.
TfrmChat* TChatPart::OpenChatWindow(const QString& jid, const QString& resource, bool show, const QString& nick)
{
    if (!context_.ActiveSession)
        return nullptr;
    TfrmChat* window = rilo::OpenChatWindow(Environment(), jid, resource, show, nick);
    Keep(window);
    if (window)
        JoinSkins(*window);
    return window;
}

void TChatPart::CloseAllChats()
{
    // Just the chats depend on a session; the preferences dialog and the emoticon picker are dealt
    // with even after it has ended.
    if (context_.ActiveSession)
        rilo::CloseAllChats(*context_.ActiveSession);
    if (TfmOptions* options = OptionsInstance())
        options->close();
    HideEmoticonPicker();
}

void TChatPart::SetEmoticonsEnabled(bool enabled)
{
    // The member is stored as well as the display's flag, so a value given before the display
    // exists is picked up when Display() creates it.
    emoticonsEnabled_ = enabled;
    if (display_)
        display_->EmoticonsEnabled = enabled;
}

bool TChatPart::EmoticonsEnabled()
{
    return display_ ? display_->EmoticonsEnabled : emoticonsEnabled_;
}

void TChatPart::SetEmoticonListsColor(const QColor& color)
{
    emoticonBackground_ = color;
    if (display_)
        display_->SetEmoticonBackground(color);
}

bool TChatPart::AnyChatHoldsFileTransfer() const
{
    return context_.ActiveSession && rilo::AnyChatHoldsFileTransfer(*context_.ActiveSession);
}

void TChatPart::SetHistoryQuestion(TChatQuestion ask)
{
    // Stored first for windows opened later, which receive it through Environment(), and then
    // handed to those already open. Without a session the storing is all that happens.
    historyQuestion_ = std::move(ask);
    if (!context_.ActiveSession)
        return;
    const TJabberChatList& chats = context_.ActiveSession->ChatList();
    for (int i = 0; i < chats.Count(); ++i) {
        const TChatController* controller = chats.Objects(i);
        // A chat may have no controller or no window, or a window of another type; the cast gives
        // null and that chat is passed over.
        if (auto* window = controller ? dynamic_cast<TfrmChat*>(controller->Window()) : nullptr)
            window->SetHistoryQuestion(historyQuestion_);
    }
}

void TChatPart::AllowDropTransfers()
{
    if (context_.ActiveSession)
        rilo::AllowDropTransfers(*context_.ActiveSession);
}

bool TChatPart::WarnIfAlreadyContact(const QString& bareJid)
{
    return context_.ActiveSession && rilo::WarnIfAlreadyContact(*context_.ActiveSession, bareJid);
}

void TChatPart::CloseChatWindow(const QString& bareJid)
{
    if (!context_.ActiveSession)
        return;
    if (TfrmChat* window = ChatWindowOf(*context_.ActiveSession, bareJid))
        window->close();
}

// Unlike OpenChatWindow, this does not create a window: a contact without one is left alone.
void TChatPart::RestoreChatWindow(const QString& bareJid)
{
    if (!context_.ActiveSession)
        return;
    if (TfrmChat* window = ChatWindowOf(*context_.ActiveSession, bareJid))
        window->showNormal();
}

namespace {

// The main window's command through its menu entry, as the menus run it.
void TriggerMenu(TProgramMainWindow& window, QAction* TfrmRiloMain::* entry)
{
    // Going through the QAction keeps the menu's own rules: a disabled entry ignores trigger(),
    // and so does the command. Before the form exists nothing happens.
    if (TfrmRiloMain* form = window.Form())
        (form->*entry)->trigger();
}

} // namespace

// The callbacks hold the window by reference and look up its form and dialogs at each call, so
// parts made later are found. The host must therefore be replaced with an empty one through
// SetHost before the window is destroyed.
TChatPartHost MakeChatPartHost(TProgramMainWindow& window)
{
    TChatPartHost host;
    host.ShowProfile = [&window](const QString& bareJid) {
        if (TContactDialogsPart* contacts = window.ContactDialogs())
            contacts->ShowProfile(bareJid);
    };
    host.ShowOwnVCard = [&window] {
        if (TContactDialogsPart* contacts = window.ContactDialogs())
            contacts->ShowOwnVCard();
    };
    host.OpenHomePage = [&window] {
        TriggerMenu(window, &TfrmRiloMain::mnuSendFile);
        // The page shows in the main window: it comes to the front.
        if (TfrmRiloMain* form = window.Form()) {
            if (form->isMinimized())
                form->showNormal();
            form->raise();
            form->activateWindow();
        }
    };
    host.ShowHelp = [&window] { TriggerMenu(window, &TfrmRiloMain::meuHelpSubject); };
    host.ShowAbout = [&window] { TriggerMenu(window, &TfrmRiloMain::mnuAbout); };
    host.Skins = &window.SkinnableWindows();
    host.OpenWindows = &window.OpenWindows();
    return host;
}

TProgramFactoryWindows::TProgramFactoryWindows(TClientLog log, TSessionContext& context,
    TDesktopShellWindow& windows, TSubscriptionPart& subscriptions, TChatPart& chats)
    : TSubscriptionFactoryWindows(log, subscriptions)
    , log_(std::move(log))
    , context_(context)
    , windows_(windows)
    , chats_(chats)
{
}

void TProgramFactoryWindows::DoNotify(TChatForm& window, const QString& prefKey, const QString& text, int image)
{
    // TChatForm is not itself passed as a widget; the cast finds the widget side of the same
    // object and yields null if it has none.
    rilo::DoNotify(context_.ActiveSession, &windows_, dynamic_cast<QWidget*>(&window), prefKey, text, image);
}

void TProgramFactoryWindows::ShowRiserAction(const QString& text, const QString& data, const QString& actionName)
{
    // The click presets the account and opens the main window's add-contact view; before the
    // main window exists the toast has no owner and only closes.
    QWidget* owner = windows_.MainWindow();
    TRiserHandler click;
    if (owner) {
        // The click can come long after the toast appeared, so data is captured by value and the
        // QPointer is tested first. The raw target pointer is touched just when the main widget
        // still lives.
        click = [windows = QPointer<QWidget>(owner), target = &windows_, data] {
            if (!windows)
                return;
            target->SetPresetAccount(data);
            if (auto* actions = dynamic_cast<TStartupActionTarget*>(target))
                actions->ShowAddContactForm(data);
        };
    }
    log_(u"toast (%1): %2"_s.arg(actionName, text));
    rilo::ShowRiserAction(owner, text, data, std::move(click), actionName);
}

void TProgramFactoryWindows::AppendMessageToHisLog(const TJabberMessage& message)
{
    if (!context_.ActiveSession)
        return;
    // A failed write to the message log is reported and swallowed here, so a standard exception
    // does not reach the caller handling the received message.
    try {
        rilo::AppendMessageToHisLog(message, *context_.ActiveSession);
    } catch (const std::exception& error) {
        log_(u"message log: "_s + QString::fromUtf8(error.what()));
    }
}

bool TProgramFactoryWindows::ChatAutoPopEnabled()
{
    return chats_.ChatAutoPopEnabled();
}

TChatForm* TProgramFactoryWindows::OpenChatWindow(
    const QString& bareJid, const QString& resource, bool popUp, const QString& nick)
{
    // The program's log keeps the line of every chat the factory opens.
    TSubscriptionFactoryWindows::OpenChatWindow(bareJid, resource, popUp, nick);
    return chats_.OpenChatWindow(bareJid, resource, popUp, nick);
}

} // namespace rilo
