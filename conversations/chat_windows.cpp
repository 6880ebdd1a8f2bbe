/*
 * Opens, finds and closes chat windows on top of the session's chat list, where each conversation
 * has a controller that may or may not have a window. OpenChatWindow either hands back an existing
 * window or creates one, links it with the controller in both directions and then sets peer,
 * callback and position. CloseAllChats undoes those links before it closes a window and deletes
 * the entry. AnyChatHoldsFileTransfer and AllowDropTransfers serve callers that must settle
 * running transfers beforehand.
 */
#include "conversations/chat_windows.h"

#include "conversations/chat_form.h"
#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_utils.h"
#include "text/language_strings.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr int kAutoPopBit = 4;

void Toast(TJabberSession& session, const QString& text)
{
    // Without a user interface in the session context the text is dropped silently.
    if (TSessionUi* ui = session.Context().Ui)
        ui->ShowRiser(text);
}

} // namespace

bool ChatAutoPopEnabled(const TJabberSession& session)
{
    // Tests a single bit, so the other settings in the value do not matter: 5 gives true, 3 gives
    // false.
    return session.Prefs().GetInt(u"notify_chatset"_s) & kAutoPopBit;
}

// True means the caller must not open a chat. The roster is searched by bare JID, and a contact
// that is not listed counts as not blocked. Denied is tested first and decides the message when
// both apply.
bool WarnIfBlocked(TJabberSession& session, const QString& jid)
{
    const TJabberRosterItem* item = session.Roster().Find(TJabberChatList::BareJidOf(jid));
    if (!item)
        return false;
    if (item->IsDenied()) {
        Toast(session, LangStr("ChatWin", "060_msg"));
        return true;
    }
    if (item->IsBlocked()) {
        Toast(session, FormatLangStr(LangStr("ChatWin", "059_msg"), { item->GetDisplayName() }));
        return true;
    }
    return false;
}

TfrmChat* OpenChatWindow(const TChatEnvironment& environment, const QString& jid, const QString& resource,
    bool show, const QString& nick)
{
    TJabberSession* session = environment.Context ? environment.Context->ActiveSession : nullptr;
    if (!session)
        return nullptr;
    TJabberChatList& chats = session->ChatList();
    TChatController* controller = chats.FindChat(resource.isEmpty() ? jid : jid + u'/' + resource);
    const TPrefController& prefs = session->Prefs();
    // With either setting an existing window is reused as it stands: nick, peer, callback and
    // saved position are left untouched, and it comes to the front only if show is set.
    if ((prefs.GetInt(u"roster_chat"_s) == 2 || prefs.GetInt(u"chat_memory"_s) > 0) && controller
        && controller->Window()) {
        auto* window = dynamic_cast<TfrmChat*>(controller->Window());
        if (window && show) {
            window->showNormal();
            window->raise();
        }
        return window;
    }
    if (!controller) {
        // Checked only when a new conversation would start; an existing controller gets its window
        // without this test.
        if (WarnIfBlocked(*session, jid))
            return nullptr;
        controller = chats.AddChat(jid);
        if (!controller)
            return nullptr;
    }
    if (!controller->Window()) {
        auto* created = CreateDockable<TfrmChat>(environment, *session);
        controller->SetWindow(created);
        controller->StopIdleTimer();
        created->SetController(controller);
        created->UpdateAddButton();
        // Inside the creation branch, so plugins hear of a window once and not on later calls that
        // find it.
        if (environment.Plugins)
            environment.Plugins->NotifyNewChat(jid, controller->ChatObject());
    }
    auto* window = dynamic_cast<TfrmChat*>(controller->Window());
    if (!window)
        return nullptr;
    // The caller's nick comes first, then the roster's display name, then the user part of the
    // JID.
    QString peerNick = nick;
    if (peerNick.isEmpty()) {
        const TJabberRosterItem* item = session->Roster().Find(TJabberChatList::BareJidOf(jid));
        peerNick = item ? item->GetDisplayName() : TJabberID(jid).User();
    }
    window->SetPeerNick(peerNick);
    window->SetPeer(resource.isEmpty() ? jid : jid + u'/' + resource);
    controller->SetWindowCallback(
        [window = QPointer<TfrmChat>(window)](TXMLTag& message) {
            if (window)
                window->ReceiveChatMessage(message);
        });
    // The saved position is looked up by window title, so anything that affects the title has to
    // come earlier.
    prefs.RestorePositionAs(*window, SafeFileName(window->windowTitle()));
    // A hidden window is shown, or minimized when show is false. A visible one is left alone
    // unless it is minimized and show is set.
    if (!window->isVisible()) {
        if (show)
            window->show();
        else
            window->showMinimized();
    } else if (show && window->isMinimized()) {
        window->showNormal();
    }
    // Comes last, when peer, nick and message callback are in place.
    window->DrainQueue();
    return window;
}

void CloseAllChats(TJabberSession& session)
{
    TJabberChatList& chats = session.ChatList();
    // Runs backwards because Delete shifts later entries. Closing a window may shorten the list
    // too, hence the repeated bounds test: if one entry is left when i is 1, that step is skipped
    // and 0 follows.
    for (int i = chats.Count() - 1; i >= 0; --i) {
        if (i >= chats.Count())
            continue;
        TChatController* controller = chats.Objects(i);
        if (controller) {
            if (auto* window = dynamic_cast<TfrmChat*>(controller->Window())) {
                // The window will not free the controller; it goes whatever it holds (the
                // callers asked about running transfers first).
                window->AllowDropTransfers();
                // Both directions and the callback are cut before close, so neither side can reach
                // the other while the window shuts down.
                window->SetController(nullptr);
                controller->SetWindowCallback({});
                controller->SetWindow(nullptr);
                window->close();
            }
        }
        chats.Delete(i);
    }
}

// A chat without a controller or window counts as holding nothing. This must be asked before
// CloseAllChats, which lets transfers drop without asking.
bool AnyChatHoldsFileTransfer(const TJabberSession& session)
{
    const TJabberChatList& chats = session.ChatList();
    for (int i = 0; i < chats.Count(); ++i) {
        const TChatController* controller = chats.Objects(i);
        const auto* window = controller ? dynamic_cast<TfrmChat*>(controller->Window()) : nullptr;
        if (window && window->HoldsFileTransfer())
            return true;
    }
    return false;
}

void AllowDropTransfers(const TJabberSession& session)
{
    const TJabberChatList& chats = session.ChatList();
    for (int i = 0; i < chats.Count(); ++i) {
        const TChatController* controller = chats.Objects(i);
        if (auto* window = controller ? dynamic_cast<TfrmChat*>(controller->Window()) : nullptr)
            window->AllowDropTransfers();
    }
}

// Looks up without opening. Null covers an unknown chat, a chat without a window and a window of
// another type.
TfrmChat* ChatWindowOf(const TJabberSession& session, const QString& jid)
{
    TChatController* controller = session.ChatList().FindChat(jid);
    return controller ? dynamic_cast<TfrmChat*>(controller->Window()) : nullptr;
}

} // namespace rilo
