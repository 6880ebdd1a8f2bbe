/*
 * Hands out the running client's chat and history windows and owns the ones it made. An
 * environment struct carries the session context, the shell services and this part's shared
 * histories and display into the window code, and the returned windows are kept so that the
 * destructor can delete them before those shared members go. SetWindows has to come before the
 * first window if that window is to receive the shell services. The factory class at the end
 * routes incoming chats to the same part.
 */
#include "shell/program/chat_part.h"

#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "conversations/message_display.h"
#include "conversations/msg_history_form.h"
#include "core/jabber_session.h"
#include "core/session_context.h"

namespace rilo {

namespace {

TChatPart* current = nullptr;

} // namespace

TChatPart::TChatPart(TSessionContext& context)
    : context_(context)
{
    current = this;
}

TChatPart::~TChatPart()
{
    // Runs before the members are destroyed, so the windows go while the histories and the display
    // they use still exist. A window that has already been deleted has a null QPointer, and
    // deleting null does nothing.
    for (const QPointer<QWidget>& window : windowsMade_)
        delete window.data();
    // A part made later may have taken the place over; then its pointer stays.
    if (current == this)
        current = nullptr;
}

void TChatPart::Keep(QWidget* window)
{
    if (!window)
        return;
    // Drops dead entries and an earlier entry of the same window, so a reopened window is listed
    // once: with a deleted window, A and B in the list, keeping A leaves B, A.
    std::erase_if(windowsMade_, [window](const QPointer<QWidget>& kept) { return !kept || kept == window; });
    windowsMade_.emplace_back(window);
}

TChatPart* TChatPart::Current()
{
    return current;
}

void TChatPart::SetWindows(TShellWindowServices* windows, TModalFormManager* modals)
{
    windows_ = windows;
    modals_ = modals;
}

const TMessageDisplay& TChatPart::Display()
{
    if (!display_)
        display_ = std::make_unique<TMessageDisplay>();
    return *display_;
}

TChatEnvironment TChatPart::Environment()
{
    // The struct holds plain pointers into this part, so whoever receives it must not outlive the
    // part. Commands points back here, which brings a chat window's history request to
    // ShowMessageHistory.
    TChatEnvironment environment;
    environment.Context = &context_;
    environment.Windows = windows_;
    environment.Histories = &histories_;
    environment.Display = &Display();
    environment.ModalForms = modals_;
    environment.Commands = this;
    return environment;
}

void TChatPart::ShowMessageHistory(const QString& bareJid)
{
    THistoryViewerEnvironment environment;
    environment.Context = &context_;
    environment.Windows = windows_;
    environment.Histories = &histories_;
    environment.Display = &Display();
    environment.ModalForms = modals_;
    environment.Open = &historyWindows_;
    // The rilo:: prefix picks the free function; without it the name would find this method.
    Keep(rilo::ShowMessageHistory(bareJid, environment));
}

bool TChatPart::ChatAutoPopEnabled() const
{
    return context_.ActiveSession && rilo::ChatAutoPopEnabled(*context_.ActiveSession);
}

TfrmChat* TChatPart::OpenChatWindow(const QString& jid, const QString& resource, bool show, const QString& nick)
{
    if (!context_.ActiveSession)
        return nullptr;
    TfrmChat* window = rilo::OpenChatWindow(Environment(), jid, resource, show, nick);
    Keep(window);
    return window;
}

void TChatPart::CloseAllChats()
{
    if (context_.ActiveSession)
        rilo::CloseAllChats(*context_.ActiveSession);
}

void TChatPart::CloseChatWindow(const QString& bareJid)
{
    if (!context_.ActiveSession)
        return;
    if (TfrmChat* window = ChatWindowOf(*context_.ActiveSession, bareJid))
        window->close();
}

void TChatPart::RestoreChatWindow(const QString& bareJid)
{
    if (!context_.ActiveSession)
        return;
    if (TfrmChat* window = ChatWindowOf(*context_.ActiveSession, bareJid))
        window->showNormal();
}

TProgramFactoryWindows::TProgramFactoryWindows(
    TClientLog log, TSubscriptionPart& subscriptions, TChatPart& chats)
    : TSubscriptionFactoryWindows(std::move(log), subscriptions)
    , chats_(chats)
{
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
    // The base call above serves its log line only; the caller gets this window, or nullptr
    // without an active session.
    return chats_.OpenChatWindow(bareJid, resource, popUp, nick);
}

} // namespace rilo
