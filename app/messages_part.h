#pragma once

// Broadcasts and SMS in the running client: the windows of received broadcasts and SMS that
// the chat routing opens, the gateway's error toasts, and the two composers that the contact
// list and the main window open.

#include "conversations/broadcast_environment.h"
#include "core/session_services.h"

#include <functional>
#include <memory>

class QWidget;

namespace rilo {

class TImageList;
class TModalFormManager;
class TProgramMainWindow;
class TReceivedBroadcasts;
class TShellWindowServices;
struct TMessageDisplay;
struct TSessionContext;

// What the main window lends the windows while it lives; each may be none.
struct TMessagesPartHost {
    TShellWindowServices* Windows = nullptr;
    TModalFormManager* Modals = nullptr;
    const TImageList* StatusImages = nullptr;
    std::function<void(const QString& bareJid)> ShowProfile;
    std::function<void(const QString& number, const QString& name, const QString& jid)> StartPhoneCall;
    std::function<QString()> OwnNick;
};

class TMessagesPart : public TConversationServices {
public:
    // Installs itself as the context's conversation services while it lives.
    explicit TMessagesPart(TSessionContext& context);
    ~TMessagesPart() override;
    TMessagesPart(const TMessagesPart&) = delete;
    TMessagesPart& operator=(const TMessagesPart&) = delete;

    static TMessagesPart* Current();

    void SetHost(TMessagesPartHost host);
    // What the windows work with now.
    TBroadcastEnvironment Environment();

    // The contact list's broadcast command and the main window's SMS command.
    void ShowBroadcastComposer();
    void ShowSmsComposer();

    // TConversationServices
    void ShowReceivedBroadcast(const TXMLTag& message) override;
    std::unique_ptr<TRecSmsWindow> CreateRecSMS() override;
    void ShowSmsError(const QString& user, const QString& code) override;

private:
    // The chat part's display; one of the part's own, made with the first window (its pictures
    // need the application), when there is no chat part.
    const TMessageDisplay* Display();

    TSessionContext& context_;
    TMessagesPartHost host_;
    std::unique_ptr<TMessageDisplay> display_;
    std::unique_ptr<TReceivedBroadcasts> receivedBroadcasts_;
};

// The program main window's windows and commands for the broadcast and SMS windows.
TMessagesPartHost MakeMessagesPartHost(TProgramMainWindow& window, TModalFormManager* modals);

} // namespace rilo
