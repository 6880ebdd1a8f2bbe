/*
 * Runs one chat window from construction to close. Messages come in through DrainQueue or directly
 * to ReceiveChatMessage, which follows changes of the sender's address, tells the plugins, shows
 * the window, displays and logs the text, and alerts the user. SetPeer must run before the names,
 * roster lookups and block checks mean anything, and the first show sets the user names and
 * history that logging relies on. Session and roster events update the connection and block flags,
 * which decide what is displayed and whether closing asks questions. Several steps run nested
 * event loops, so the window may be gone when they return.
 */
#include "conversations/chat_form.h"

#include "conversations/chat_clipboard.h"
#include "conversations/chat_frame.h"
#include "conversations/chat_transfers.h"
#include "conversations/format_extension.h"
#include "conversations/history_file.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/event_bus.h"
#include "core/event_names.h"
#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_message.h"
#include "core/jabber_profile.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/silent_abort.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/exec_owned.h"
#include "ui/message_box_dlg.h"
#include "ui/modal_form_manager.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"
#include "ui/window_services.h"

#include <QAction>
#include <QMessageBox>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Matches any direct child of the message in the jabber:x:event namespace, whatever its element
// name.
const QString PathMsgEvent = uR"(/message/*[@xmlns="jabber:x:event"])"_s;

// The chat settings' bits in "notify_chatset".
constexpr int kOnTopBit = 1;
// Each setting has its own power of two, so they combine by OR: a stored 5 is 1 + 4, on top and
// auto pop, without auto close or the number.
constexpr int kAutoCloseBit = 2;
constexpr int kAutoPopBit = 4;
constexpr int kShowNumberBit = 8;

} // namespace

// The controls are built first because the transfers, portraits, skin and settings below work on
// them. The watch on the session's life is taken here so that the destructor can tell whether
// session_ still refers to a living object.
TfrmChat::TfrmChat(const TChatEnvironment& environment, TJabberSession& session)
    : TfrmDockable(*environment.Context, environment.Windows)
    , environment_(environment)
    , session_(session)
    , sessionLife_(session.Dispatcher().Life().Watch())
{
    setObjectName(u"frmChat"_s);
    // An accepted close deletes the window. Code that continues after a nested event loop must
    // check through a QPointer that it still exists.
    setAttribute(Qt::WA_DeleteOnClose);
    BuildControls();
    transfers_ = new TChatTransfers(*this, environment_);
    if (environment_.Portraits) {
        environment_.Portraits->LoadOwnPortrait(ImageCap, OwnBareJid());
        environment_.Portraits->AttachOwnPortrait(ImageCap);
    }
    btnSend->setEnabled(false);
    labSend->setEnabled(false);
    UpdateAddButton();
    ApplyLanguage();
    LoadBuiltInLook();
    LoadSkinFromPrefs();
    // No peer is set yet, so this applies the ticks and the window flag but leaves the names to
    // SetPeer.
    ApplyChatSettings();
}

TfrmChat::~TfrmChat()
{
    // The listeners go first, so no session or roster event can reach a window that is being taken
    // apart.
    sessionListener_.Reset();
    rosterListener_.Reset();
    // ForgetController uses the session's chat list, so it is skipped when the session died before
    // the window.
    if (controller_ && sessionLife_.Alive())
        ForgetController();
    // Balances the single Acquire in FormShow. The pointer is null if the window was never shown
    // or there is no history manager.
    if (historyInfo_)
        historyInfo_->Release();
}

// The order matters: the menus and the frame come first, since the layout is placed in the frame's
// content and the add button is connected right after the frame is made.
void TfrmChat::BuildControls()
{
    BuildMenus();
    Frame = new TChatFrame(*this);
    connect(btnAddRoster, &QPushButton::clicked, this, [this] { Guarded([this] { btnAddRosterClick(); }); });
    auto* layout = new QVBoxLayout(Frame->Content());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);

    auto* body = new QHBoxLayout;
    auto* talk = new QVBoxLayout;
    MsgList = new TQeRichEdit(this);
    MsgList->setObjectName(u"MsgList"_s);
    MsgList->setReadOnly(true);
    MsgList->SetAutoUrlDetect(true);
    MsgList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MsgList, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { popMsgList->popup(MsgList->mapToGlobal(at)); });
    // The stretch factors 3 here and 1 for the input divide the height between the two edits
    // roughly three to one.
    talk->addWidget(MsgList, 3);

    auto* tools = new QHBoxLayout;
    btnFont = new QPushButton(LangStr("ChatWin", "001_hit"), this);
    btnFont->setObjectName(u"btnFont"_s);
    btnFace = new QPushButton(LangStr("ChatWin", "002_hit"), this);
    btnFace->setObjectName(u"btnFace"_s);
    connect(btnFont, &QPushButton::clicked, this, [this] { Guarded([this] { btnFontClick(); }); });
    connect(btnFace, &QPushButton::clicked, this, [this] { Guarded([this] { btnFaceClick(); }); });
    tools->addWidget(btnFont);
    tools->addWidget(btnFace);
    tools->addStretch();
    talk->addLayout(tools);

    MsgOut2 = new TQeRichEdit(this);
    MsgOut2->setObjectName(u"MsgOut2"_s);
    MsgOut2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The window sees the input's events before the edit itself does.
    MsgOut2->installEventFilter(this);
    MsgOut2->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(MsgOut2, &QWidget::customContextMenuRequested, this,
        [this](const QPoint& at) { popOut->popup(MsgOut2->mapToGlobal(at)); });
    connect(MsgOut2, &QTextEdit::textChanged, this, [this] { MsgOut2Change(); });
    talk->addWidget(MsgOut2, 1);

    auto* sendRow = new QHBoxLayout;
    stbInput = new QLabel(this);
    stbInput->setObjectName(u"stbInput"_s);
    labSend = new QLabel(LangStr("ChatWin", "004_fac"), this);
    labSend->setObjectName(u"labSend"_s);
    btnSend = new QPushButton(LangStr("ChatWin", "004_hit"), this);
    btnSend->setObjectName(u"btnSend"_s);
    connect(btnSend, &QPushButton::clicked, this, [this] { Guarded([this] { btnSendClick(); }); });
    sendRow->addStretch(1);
    sendRow->addWidget(btnSend);
    talk->addLayout(sendRow);
    labSend->hide();
    body->addLayout(talk, 1);

    body->addWidget(Frame->BuildPortraits());
    layout->addLayout(body, 1);

    // Starts hidden and empty. Its tab count is what HoldsFileTransfer takes as the sign of a
    // transfer in this window.
    QePageFile = new QTabWidget(this);
    QePageFile->setObjectName(u"QePageFile"_s);
    QePageFile->hide();
    layout->addWidget(QePageFile);
    // The status bar spans the window: the key hint is long.
    layout->addWidget(stbInput);

    // Display is dereferenced without a test, so the environment must supply it before a window is
    // built.
    Clipboard = new TChatClipboard(*this, environment_.Display->MsnImages);

    // A hidden work edit that is handed to DisplayBroadcastMessage along with the visible view.
    TmpEdit = new TQeRichEdit(this);
    TmpEdit->setObjectName(u"TmpEdit"_s);
    TmpEdit->hide();

    // Ticks twice a second once AlertIncoming has started it, and goes on until StopFlash or the
    // next alert stops it.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, [this] {
        if (environment_.Windows)
            environment_.Windows->FlashWindow(this);
    });

    const TCharAttributes font(u"宋体"_s, 9, Qt::black);
    MsgList->SetDefAttributes(font);
    MsgOut2->SetDefAttributes(font);
    stbInput->setText(LangStr("ChatWin", "013_hit"));
    Frame->SetMaximized(0);
}

// Takes ownership in either case. With an inactive session the stanza is dropped and destroyed,
// not kept for later.
void TfrmChat::SendStanza(std::unique_ptr<TXMLTag> tag)
{
    if (session_.Active())
        session_.SendTag(std::move(tag));
}

// The silent abort has its own handler, so it passes without a log line; other standard exceptions
// are logged and go no further. The caller cannot tell that the handler stopped halfway.
void TfrmChat::Guarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& error) {
        qWarning("chat window: %s", error.what());
    }
}

// The object's address serves as the number, so it is unique among living windows but may be
// reused after this one is deleted.
std::uintptr_t TfrmChat::Handle() const
{
    return reinterpret_cast<std::uintptr_t>(this);
}

void TfrmChat::SetStatusHint(const QString& text)
{
    stbInput->setText(text);
}

QString TfrmChat::OwnBareJid() const
{
    return session_.GetBareJid();
}

// ---- names ----

QString TfrmChat::CaptionText() const
{
    // The roster's display name wins, then the nick set for the peer, then the user part of the
    // JID. With no peer and no nick the caption starts with the separator.
    const TJabberRosterItem* item = peerId_ ? session_.Roster().Find(peerId_->BareJid()) : nullptr;
    QString name;
    if (item)
        name = item->GetDisplayName();
    else
        name = peerNick_.isEmpty() && peerId_ ? peerId_->User() : peerNick_;
    return name + u" - "_s + LangStr("RiloMain", "006_msg");
}

QString TfrmChat::NickLabelText() const
{
    const QString user = peerId_ ? peerId_->User() : QString();
    QString name = user;
    // With the number option ticked the user part is shown even for a named contact. For user 1001
    // with the display name Ann, the label has 1001 when ticked and Ann when not; a blank display
    // name also falls back to 1001.
    if (!munShowNumber->isChecked() && peerId_) {
        if (const TJabberRosterItem* item = session_.Roster().Find(peerId_->BareJid());
            item && !Trim(item->GetDisplayName()).isEmpty())
            name = item->GetDisplayName();
    }
    return u' ' + name + u' ' + LangStr("ChatWin", "006_fac");
}

void TfrmChat::UpdateNames()
{
    lblNick->setText(NickLabelText());
    setWindowTitle(CaptionText());
}

// ---- opening ----

void TfrmChat::SetPeer(const QString& jid)
{
    // Runs again on a reconnect and whenever a message comes from another address. The listeners
    // are therefore registered once, while the contact state and names are worked out anew.
    peerJid_ = jid;
    peerId_ = std::make_unique<TJabberID>(jid);
    if (!sessionListener_)
        sessionListener_ = session_.Listen(
            u"/session"_s, [this](const QString& event, TXMLTag* tag) { SessionCallback(event, tag); });
    if (!rosterListener_)
        rosterListener_ = session_.ListenRoster([this](const QString& event, TXMLTag* tag,
                                                    TJabberRosterItem* item) { RosterCallback(event, tag, item); });
    isContact_ = session_.Roster().IsSubscribedTo(*peerId_);
    UpdateNames();
    TJabberChatList& chats = session_.ChatList();
    // The list entry is found by its controller, not by its text, because the text still holds the
    // previous JID.
    for (int i = 0; i < chats.Count(); ++i) {
        if (controller_ && chats.Objects(i) == controller_) {
            chats.SetString(i, jid);
            break;
        }
    }
}

void TfrmChat::DrainQueue()
{
    if (!controller_)
        return;
    auto& queue = controller_->Queue();
    while (!queue.empty()) {
        // The message leaves the queue before it is handled, so a nested call or an exception
        // cannot process it twice.
        std::unique_ptr<TXMLTag> element = std::move(queue.front());
        queue.pop_front();
        ReceiveChatMessage(*element);
        // Handling may detach the controller. The queue belongs to it, so the reference must not
        // be used after that.
        if (!controller_)
            return;
    }
}

void TfrmChat::ForgetController()
{
    // Needs a non-null controller. The member is cleared first, so anything that runs during the
    // rest already sees the window as detached.
    TChatController* controller = std::exchange(controller_, nullptr);
    controller->SetWindowCallback({});
    controller->SetWindow(nullptr);
    TJabberChatList& chats = session_.ChatList();
    for (int i = 0; i < chats.Count(); ++i) {
        if (chats.Objects(i) == controller) {
            // Deleting shifts the later entries, so the loop ends here and does not go on with old
            // indexes.
            chats.Delete(i);
            return;
        }
    }
}

// ---- receiving ----

void TfrmChat::ReceiveChatMessage(TXMLTag& element)
{
    const QString from = element.GetAttr(u"from"_s);
    // The whole address is compared, resource included: a peer switching from ann@host/home to
    // ann@host/work updates the controller and the window, so replies go to the address last heard
    // from.
    if (from != peerJid_ && controller_) {
        controller_->SetJID(from);
        SetPeer(from);
    }
    if (awaitingComposing_) {
        const TXMLTag* event = element.SelectFirstByPath(PathMsgEvent);
        // A composing event carrying the id of the last sent message is a typing notice about it.
        // It ends here, without plugins, display or alert.
        if (event && event->HasChild(u"composing"_s) && event->ChildText(u"id"_s) == lastSentId_)
            return;
    }
    // Taken before anything is displayed, so both plugin calls get the same body and XML.
    const QString xml = element.ToXml();
    const QString body = element.ChildText(u"body"_s);
    TVexaChat* chat = controller_ ? controller_->ChatObject() : nullptr;
    if (environment_.Plugins)
        environment_.Plugins->NotifyRecvMessage(chat, body, xml);
    // On the first show FormShow sets peerUser_, ownUser_ and historyInfo_. Showing comes before
    // displaying because the history entry is built from them.
    if (!isVisible())
        ShowDockable(*this);
    DisplayChatMessage(element);
    // Auto pop restores a minimised window in place of an alert; without it the window flashes and
    // may show a riser.
    if (menAutoPop->isChecked()) {
        if (isMinimized())
            showNormal();
    } else {
        AlertIncoming(false, LangStr("ChatWin", "057_msg"));
    }
    // The first thread id received is kept; later ones do not replace it.
    if (threadId_.isEmpty() && element.HasChild(u"thread"_s))
        threadId_ = element.ChildText(u"thread"_s);
    if (environment_.Plugins)
        environment_.Plugins->NotifyAfterRecvMessage(chat, body, xml);
}

void TfrmChat::DisplayChatMessage(const TXMLTag& element)
{
    // A contact blocked either way gets nothing: no line, no entry, no answer.
    if (peerBlocked_ || peerBlocksUs_)
        return;
    // A bare event (no body) is nothing to show.
    if (!element.HasChild(u"body"_s))
        return;
    // Set after the block and body tests, so a blocked or bodiless message leaves the flag as it
    // was.
    awaitingComposing_ = false;
    const TPrefController& prefs = session_.Prefs();
    std::unique_ptr<TJabberMessage> message = TJabberMessage::CreateFromTag(element);
    message->nick = peerNick_;
    message->outgoing = false;
    if (!message->broadcast && !message->subject.isEmpty()) {
        // The subject becomes a line of its own above the message: a second copy takes the
        // labelled subject as its body, and its subject and nick are cleared so that they are not
        // shown as well.
        auto subject = TJabberMessage::CreateFromTag(element);
        subject->SetBody(LangStr("ChatWin", "016_msg") + message->subject);
        subject->subject.clear();
        subject->nick.clear();
        DisplayMessage(prefs, *subject, *MsgList, true);
    }
    if (message->broadcast) {
        DisplayBroadcastMessage(*environment_.Display, prefs, *message, *MsgList, *TmpEdit, true);
    } else {
        // Another client's message (without both formatting children) shows as plain text.
        DisplayReceivedChatMessage(*environment_.Display, prefs, element, peerNick_, *MsgList);
        const TFormatExtension format = FindFormatExtension(element);
        // Two switches guard the history: the preference here and SaveRecentCall in LogEntry. Both
        // must be on. Broadcasts take the other branch and are not logged here.
        if (prefs.GetBool(u"log"_s))
            LogEntry(BuildHistoryEntry(peerUser_, ownUser_, *message, format.Ft, format.El));
    }
    // Answered only for what was shown.
    const TXMLTag* event = element.SelectFirstByPath(PathMsgEvent);
    // An event without an id is a request for a notice; one with an id is itself a notice about an
    // earlier message. Answering the latter would let two clients send notices back and forth.
    if (event && event->HasChild(u"displayed"_s) && !event->HasChild(u"id"_s))
        SendStanza(MakeMessageEvent(element, u"displayed"_s));
}

void TfrmChat::LogEntry(std::unique_ptr<TXMLTag> entry)
{
    if (!environment_.Context->RecentCall.SaveRecentCall)
        return;
    // A history that cannot be written (a full disk, a read-only folder) loses only this
    // entry: the message is shown, alerted and answered all the same. Said once per window.
    try {
        // The file is written before the entry is moved into the loaded history, so an entry that
        // failed to save does not appear there either.
        AppendHistoryEntry(*entry);
    } catch (const std::exception& error) {
        qWarning("chat history: %s", error.what());
        if (!historyFailureShown_) {
            historyFailureShown_ = true;
            rilo::AppendStatusLine(session_, u"对话记录无法保存，请检查对话记录的保存路径。"_s, *MsgList);
        }
        return;
    }
    // The entry is given away here and must not be used afterwards.
    if (historyInfo_)
        historyInfo_->Add(std::move(entry));
}

void TfrmChat::AppendHistoryEntry(const TXMLTag& entry)
{
    // The namespace is spelled out because the member of the same name hides the free function;
    // without it the call would not find the three-argument version.
    rilo::AppendHistoryEntry(environment_.Context->RecentCall.PathRecentCall, peerUser_, entry);
}

// ---- session and roster ----

void TfrmChat::SessionCallback(const QString& event, TXMLTag* tag)
{
    if (event == EventSessionDisconnected) {
        AddPresenceLine(session_.Prefs(), LangStr("Roster", "352"), *MsgList);
        // Cleared before close(), which makes closeEvent skip the history and transfer questions:
        // a lost connection closes the window without asking.
        sessionUp_ = false;
        MsgOut2->setEnabled(false);
        btnSend->setEnabled(false);
        close();
    } else if (event == EventSessionConnected) {
        // Passing the same JID refreshes the contact state and names from the roster of the new
        // session.
        SetPeer(peerJid_);
        MsgOut2->setEnabled(true);
    } else if ((event == EventSessionBlock || event == EventSessionUnblock) && tag && peerId_) {
        // Block events for other contacts arrive here too. The bare JIDs are compared without
        // regard to case.
        if (tag->GetAttr(u"jid"_s).compare(peerId_->BareJid(), Qt::CaseInsensitive) != 0)
            return;
        if (event == EventSessionBlock)
            AddPresenceLine(session_.Prefs(), LangStr("ChatWin", "011_msg"), *MsgList);
        // One assignment covers both events: block gives true and unblock gives false.
        peerBlocked_ = event == EventSessionBlock;
    }
}

void TfrmChat::RosterCallback(const QString& event, TXMLTag*, TJabberRosterItem* item)
{
    if (event != EventRosterPrivacy || !item || !peerId_)
        return;
    // A missing JID becomes an empty string, which does not match a peer with an address. The item
    // may name the peer with or without a resource, so both forms are tried.
    const QString jid = item->jid ? item->jid->BareJid() : QString();
    if (jid.compare(peerId_->BareJid(), Qt::CaseInsensitive) != 0
        && jid.compare(peerId_->FullJid(), Qt::CaseInsensitive) != 0)
        return;
    // The two directions are kept apart, and either one stops DisplayChatMessage.
    peerBlocked_ = item->IsDenied();
    peerBlocksUs_ = item->IsBlocked();
}

// ---- settings ----

void TfrmChat::ApplyChatSettings()
{
    // Each bit sets one tick. A stored 10 is 8 + 2, so the number and auto close are ticked while
    // on top and auto pop are cleared.
    const int set = session_.Prefs().GetInt(u"notify_chatset"_s);
    mnuOnTop->setChecked(set & kOnTopBit);
    menAutoClose->setChecked(set & kAutoCloseBit);
    menAutoPop->setChecked(set & kAutoPopBit);
    munShowNumber->setChecked(set & kShowNumberBit);
    const bool onTop = mnuOnTop->isChecked();
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop) {
        // Changing a window flag hides the window in Qt, so its visibility is noted first and
        // restored afterwards. An unchanged flag skips this and avoids a flicker.
        const bool shown = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
        if (shown)
            show();
    }
    if (peerId_)
        UpdateNames();
}

void TfrmChat::SaveChatSettings()
{
    // The reverse of ApplyChatSettings: the four ticks are packed into one number. Auto close and
    // auto pop alone give 2 | 4 = 6.
    const int set = (mnuOnTop->isChecked() ? kOnTopBit : 0) | (menAutoClose->isChecked() ? kAutoCloseBit : 0)
        | (menAutoPop->isChecked() ? kAutoPopBit : 0) | (munShowNumber->isChecked() ? kShowNumberBit : 0);
    SavePrefsOrReport(this, [&] { session_.Prefs().SetInt(u"notify_chatset"_s, set); });
}

// ---- alert ----

void TfrmChat::AlertIncoming(bool quiet, const QString& text)
{
    // Stopped before the test, so a window the user is already looking at also ends an earlier
    // flash.
    Timer1->stop();
    if (isActiveWindow() && !isMinimized())
        return;
    Timer1->start();
    // The lowest bit of the preference allows the riser. A quiet alert still flashes the window
    // but shows no riser.
    if ((session_.Prefs().GetInt(u"notify_normalmsg"_s) & 1) && !quiet)
        ShowRiserPlain(this, text, 22, 1);
}

void TfrmChat::StopFlash()
{
    Timer1->stop();
}

bool TfrmChat::Flashing() const
{
    return Timer1->isActive();
}

void TfrmChat::changeEvent(QEvent* event)
{
    // Both activating the window and a state change that leaves it unminimised count as the user
    // having seen the alert. Activation also raises the registered modal windows, so they do not
    // stay behind.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        StopFlash();
        if (environment_.ModalForms)
            environment_.ModalForms->BringAllToTop();
    } else if (event->type() == QEvent::WindowStateChange && !isMinimized()) {
        StopFlash();
    }
    TfrmDockable::changeEvent(event);
}

// ---- showing ----

void TfrmChat::showEvent(QShowEvent* event)
{
    // Runs at each show, not just the first; FormShow tells the two apart by firstShow_.
    TfrmDockable::showEvent(event);
    FormShow();
}

void TfrmChat::FormShow()
{
    // Done once per window. A second Acquire would not be matched by the single Release in the
    // destructor, and a second centring would undo the user's own placement.
    if (firstShow_) {
        ownUser_ = TextBefore(OwnBareJid(), u"@"_s);
        peerUser_ = peerId_ ? peerId_->User() : QString();
        if (environment_.Histories) {
            historyInfo_ = &environment_.Histories->GetInfo(peerUser_);
            historyInfo_->Acquire();
        }
        if (QScreen* screen = this->screen()) {
            const QRect area = screen->availableGeometry();
            // Half the spare space goes on each side: on an available width of 1920 a window 600
            // wide starts 660 pixels from the left edge.
            move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
        }
        firstShow_ = false;
    }
    MsgOut2->setFocus();
    if (environment_.Portraits && peerId_) {
        environment_.Portraits->LoadContactPortrait(ImageDisp, OwnBareJid(), peerId_->BareJid());
        environment_.Portraits->AttachContactPortrait(ImageDisp, peerId_->BareJid());
        // A font stored for this contact replaces the input font while the current text colour is
        // kept. Without one the input stays as it is.
        if (const std::optional<QFont> font
            = environment_.Portraits->LoadContactFont(OwnBareJid(), peerId_->BareJid()))
            SetInputFont(*font, MsgOut2->DefAttributes().color);
    }
    typingSent_ = false;
    stbInput->setText(LangStr("ChatWin", "013_hit"));
    if (peerId_)
        lblNick->setText(NickLabelText());
}

// ---- closing ----

void TfrmChat::AskKeepHistory()
{
    // The account's profile; a command-line login names its profile after the bare JID.
    TJabberProfile* profile = nullptr;
    const auto& profiles = session_.Prefs().Profiles();
    // The names are tried in order and the first profile found ends the search, so a profile named
    // after the user part wins over one named after the bare JID.
    for (const QString& name : { ownUser_, session_.GetBareJid() }) {
        for (int i = 0; i < profiles.Count() && !profile; ++i) {
            if (profiles.Strings(i) == name)
                profile = profiles.Objects(i);
        }
    }
    // Frist_RecentCall marks a profile that has been through this already, so the question comes
    // at most once per profile, not once per window.
    if (!profile || profile->Frist_RecentCall)
        return;
    TRecentCallSettings& mirror = environment_.Context->RecentCall;
    if (!mirror.SaveRecentCall) {
        const QString caption = LangStr("RiloMain", "082_msg");
        const QString text
            = FormatLangStr(LangStr("ChatWin", "068_fac"), { u"\r\n"_s, mirror.PathRecentCall });
        bool keep = false;
        if (environment_.AskOkCancel) {
            keep = environment_.AskOkCancel(this, caption, text);
        } else {
            QPointer<TfrmMessageBoxDlg> box = new TfrmMessageBoxDlg(this, environment_.ModalForms);
            box->setWindowTitle(caption);
            box->labMessage->setText(text);
            // Lets closeEvent find the open question: a second close then rejects it and does not
            // start another one.
            historyQuestion_ = box;
            keep = box->exec() == QDialog::Accepted;
            delete box;
        }
        if (keep) {
            profile->Save_RecentCall = true;
            // The mirror switches logging on at once for LogEntry, while the profile carries the
            // choice into the saved preferences.
            mirror.SaveRecentCall = true;
        }
    }
    // Set whatever the answer was, and also when history was already on and nothing was asked.
    profile->Frist_RecentCall = true;
    SavePrefsOrReport(this, [&] { session_.Prefs().SaveProfiles(); });
}

bool TfrmChat::HoldsFileTransfer() const
{
    return QePageFile && QePageFile->count() > 0;
}

bool TfrmChat::AskStopTransfers()
{
    const QString caption = LangStr("RiloMain", "082_msg");
    const QString text = LangStr("RiloMain", "102_msg");
    if (environment_.AskYesNo)
        return environment_.AskYesNo(this, caption, text);
    // On the heap: it goes with the window if the window goes while it runs.
    auto* box = new QMessageBox(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, this);
    transferQuestion_ = box;
    // Starts as No, so a question that ends without an answer keeps the transfers.
    int result = QMessageBox::No;
    std::unique_ptr<QMessageBox> ran;
    {
        // The inner block ends the registration as soon as the question is over, before the result
        // is used.
        const TModalRegistration registered(environment_.ModalForms, box, TModalFormManager::CloseModeCancel);
        ran = ExecOwned(box, result);
    }
    // A null pointer means the box was destroyed while it ran, and that does not count as Yes.
    return ran && result == QMessageBox::Yes;
}

void TfrmChat::closeEvent(QCloseEvent* event)
{
    // A close that arrives while the history question runs is turned into a rejection of it. The
    // outer close is still waiting in that question and carries on once it returns.
    if (historyQuestion_) {
        historyQuestion_->reject();
        event->ignore();
        return;
    }
    // A close while the transfer question runs (the connection dropped) ends the question;
    // the close that asked it goes on.
    if (transferQuestion_) {
        transferQuestion_->reject();
        event->ignore();
        return;
    }
    // The questions below run their own event loops, in which the window can be deleted. After
    // each one self is tested before any member is touched.
    const QPointer<TfrmChat> self(this);
    if (sessionUp_)
        AskKeepHistory();
    if (!self)
        return;
    // The question is asked only with a live session, a transfer tab and no leave to drop
    // transfers.
    if (session_.Active() && HoldsFileTransfer() && sessionUp_ && !dropTransfersAllowed_) {
        const bool stop = AskStopTransfers();
        if (!self)
            return;
        // No keeps the window and every transfer; a connection lost meanwhile closes it.
        if (!stop && sessionUp_) {
            event->ignore();
            return;
        }
    }
    // Running transfers stop, pending offers are withdrawn.
    transfers_->FormCloseQuery();
    // Sent only if a typing notice is outstanding and the session can still carry it; the flag and
    // key count are then reset either way.
    if (typingSent_ && session_.Active())
        SendTypingNotice(u"1"_s);
    typingSent_ = false;
    typingKeyCount_ = 0;
    if (environment_.Portraits && peerId_) {
        // The portrait labels are about to be deleted with the window, so the portrait service has
        // to let go of them first.
        environment_.Portraits->DetachOwnPortrait(ImageCap);
        environment_.Portraits->DetachContactPortrait(ImageDisp, peerId_->BareJid());
    }
    hide();
    // Saves the position by the caption made file-safe.
    if (TPrefController* prefs = SessionPrefs())
        SavePrefsOrReport(this, [&] { prefs->SavePositionAs(*this, SafeFileName(windowTitle())); });
    // Accepting triggers the deletion set up by WA_DeleteOnClose, so everything that needs the
    // window's members is done above.
    event->accept();
}

} // namespace rilo
