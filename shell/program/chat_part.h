#pragma once

// The chat windows in the running client: the one-to-one chat windows that the GUI factory,
// the main window's commands and the start-up's "chat" action open.

#include "conversations/chat_services.h"
#include "conversations/history_manager.h"
#include "conversations/msg_history_form.h"
#include "shell/program/subscription_part.h"

#include <QPointer>

#include <memory>
#include <vector>

namespace rilo {

class TfrmChat;
struct TMessageDisplay;
struct TSessionContext;

// The chat windows' commands of the windows that exist: the history viewer; the others wait
// for their windows (profile, portrait picker, the main window's commands).
class TChatPart : public TChatCommands {
public:
    explicit TChatPart(TSessionContext& context);
    ~TChatPart();
    TChatPart(const TChatPart&) = delete;
    TChatPart& operator=(const TChatPart&) = delete;

    // The program's one while it lives (the main window reaches it through this).
    static TChatPart* Current();

    // The main window the chat windows dock into and its modal windows.
    void SetWindows(TShellWindowServices* windows, TModalFormManager* modals);

    bool ChatAutoPopEnabled() const;
    // The contact's window on the active session; nullptr without one or for a blocked contact.
    TfrmChat* OpenChatWindow(const QString& jid, const QString& resource, bool show, const QString& nick);
    void CloseAllChats();
    // The contact's window (bare JID) closed; shown normally again.
    void CloseChatWindow(const QString& bareJid);
    void RestoreChatWindow(const QString& bareJid);

    THistoryManager& Histories() { return histories_; }

    // TChatCommands
    void ShowMessageHistory(const QString& bareJid) override;
    void ShowProfile(const QString&) override { }
    void ShowOwnVCard() override { }
    void ChangeOwnPortrait(QWidget*) override { }
    void RequestPortraitId(const QString&) override { }
    void OpenHomePage() override { }
    void ShowHelp() override { }
    void ShowAbout() override { }
    bool WarnIfAlreadyContact(const QString&) override { return false; }

private:
    TChatEnvironment Environment();
    const TMessageDisplay& Display();
    void Keep(QWidget* window);

    TSessionContext& context_;
    TShellWindowServices* windows_ = nullptr;
    TModalFormManager* modals_ = nullptr;
    THistoryManager histories_;
    THistoryWindows historyWindows_;
    // The windows made here, which use the histories and the display: they go with the part.
    std::vector<QPointer<QWidget>> windowsMade_;
    // Made with the first window (its pictures need the application).
    std::unique_ptr<TMessageDisplay> display_;
};

// The GUI factory's windows: chats open their window, subscription requests their dialog;
// what no window exists for yet is logged.
class TProgramFactoryWindows : public TSubscriptionFactoryWindows {
public:
    TProgramFactoryWindows(TClientLog log, TSubscriptionPart& subscriptions, TChatPart& chats);

    bool ChatAutoPopEnabled() override;
    TChatForm* OpenChatWindow(
        const QString& bareJid, const QString& resource, bool popUp, const QString& nick) override;

private:
    TChatPart& chats_;
};

} // namespace rilo
