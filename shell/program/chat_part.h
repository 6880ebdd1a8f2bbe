#pragma once

// The chat windows in the running client: the one-to-one chat windows that the GUI factory,
// the main window's commands and the start-up's "chat" action open.

#include "conversations/chat_services.h"
#include "conversations/history_manager.h"
#include "shell/program/subscription_part.h"

#include <memory>

namespace rilo {

class TfrmChat;
struct TMessageDisplay;
struct TSessionContext;

class TChatPart {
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

    THistoryManager& Histories() { return histories_; }

private:
    TChatEnvironment Environment();

    TSessionContext& context_;
    TShellWindowServices* windows_ = nullptr;
    TModalFormManager* modals_ = nullptr;
    THistoryManager histories_;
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
