#pragma once

// The chat windows in the running client: the one-to-one chat windows that the GUI factory,
// the main window's commands and the start-up's "chat" action open.

#include "app/portrait_part.h"
#include "app/subscription_part.h"
#include "conversations/chat_services.h"
#include "conversations/history_manager.h"
#include "conversations/msg_history_form.h"
#include "shell/main_window/main_skins.h"
#include "shell/notices/notify_program.h"
#include "ui/open_windows.h"

#include <QColor>
#include <QPointer>

#include <optional>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace rilo {

class TfrmChat;
struct TMessageDisplay;
struct TSessionContext;

// The main window's commands that the chat windows reach; each may be none.
struct TChatPartHost {
    std::function<void(const QString& bareJid)> ShowProfile;
    std::function<void()> ShowOwnVCard;
    std::function<void()> OpenHomePage;
    std::function<void()> ShowHelp;
    std::function<void()> ShowAbout;
    // The main window's skinnable windows, which the chat windows join.
    TSkinnableWindows* Skins = nullptr;
    // The main window's open windows, where a contact's history viewer is found again.
    TOpenWindows* OpenWindows = nullptr;
};

// The chat windows' commands: the history viewer, and the main window's windows and commands
// while it lives.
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
    // The main window's commands (an empty host when it goes).
    void SetHost(TChatPartHost host);
    // The windows' keep-history question, for the open windows and those opened from now on
    // (empty: the modal message box).
    void SetHistoryQuestion(TChatQuestion ask);

    bool ChatAutoPopEnabled() const;
    // The contact's window on the active session; nullptr without one or for a blocked contact.
    TfrmChat* OpenChatWindow(const QString& jid, const QString& resource, bool show, const QString& nick);
    // Closes every chat window of the active session and the preferences dialog, and hides
    // the emoticon picker (log-out, the main window's close).
    void CloseAllChats();
    // Running transfers in any chat window, and the user's leave to drop them all.
    bool AnyChatHoldsFileTransfer() const;
    void AllowDropTransfers();
    // The emoticon switch of the messages the windows show (the preference "emoticons").
    void SetEmoticonsEnabled(bool enabled);
    bool EmoticonsEnabled();
    // The background of the emoticon pictures (the preference "color_bg").
    void SetEmoticonListsColor(const QColor& color);
    const TMessageDisplay& MessageDisplay() { return Display(); }
    // The contact's window (bare JID) closed; shown normally again.
    void CloseChatWindow(const QString& bareJid);
    void RestoreChatWindow(const QString& bareJid);

    THistoryManager& Histories() { return histories_; }

    // TChatCommands
    void ShowMessageHistory(const QString& bareJid) override;
    void ShowProfile(const QString& bareJid) override { Run(host_.ShowProfile, bareJid); }
    void ShowOwnVCard() override { Run(host_.ShowOwnVCard); }
    QString ChangeOwnPortrait(QWidget* owner, const QString& ownBareJid) override;
    void RequestPortraitId(const QString& bareJid) override;
    void OpenHomePage() override { Run(host_.OpenHomePage); }
    void ShowHelp() override { Run(host_.ShowHelp); }
    void ShowAbout() override { Run(host_.ShowAbout); }
    bool WarnIfAlreadyContact(const QString& bareJid) override;

private:
    template <class TCommand, class... TArgs> static void Run(const TCommand& command, const TArgs&... args)
    {
        if (command)
            command(args...);
    }
    TChatEnvironment Environment();
    const TMessageDisplay& Display();
    void Keep(QWidget* window);
    void JoinSkins(TfrmChat& window);

    TSessionContext& context_;
    TShellWindowServices* windows_ = nullptr;
    TModalFormManager* modals_ = nullptr;
    TChatPartHost host_;
    TChatQuestion historyQuestion_;
    // The chat windows' places among the skinnable windows, each dropped when its window goes.
    std::map<const QObject*, TSkinnableWindows::TRegistration> skinned_;
    // The context of the windows' connections, which go with the part.
    QObject connections_;
    THistoryManager histories_;
    TProgramChatPortraits portraits_;
    // The windows made here, which use the histories and the display: they go with the part.
    std::vector<QPointer<QWidget>> windowsMade_;
    // Made with the first window that needs it: its emoticon pictures are decoded then. The
    // settings given before wait here.
    std::unique_ptr<TMessageDisplay> display_;
    bool emoticonsEnabled_ = true;
    std::optional<QColor> emoticonBackground_;
};

// The GUI factory's windows: chats open their window and notify through it, subscription
// requests open their dialog, the add-contact toast belongs to the main window (the desktop
// until it exists) and received normal messages go to the ".his" log.
class TProgramFactoryWindows : public TSubscriptionFactoryWindows {
public:
    TProgramFactoryWindows(TClientLog log, TSessionContext& context, TDesktopShellWindow& windows,
        TSubscriptionPart& subscriptions, TChatPart& chats);

    bool ChatAutoPopEnabled() override;
    TChatForm* OpenChatWindow(
        const QString& bareJid, const QString& resource, bool popUp, const QString& nick) override;
    void DoNotify(TChatForm& window, const QString& prefKey, const QString& text, int image) override;
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override;
    void AppendMessageToHisLog(const TJabberMessage& message) override;

private:
    TClientLog log_;
    TSessionContext& context_;
    TDesktopShellWindow& windows_;
    TChatPart& chats_;
};

class TProgramMainWindow;

// The program main window's commands for the chat windows.
TChatPartHost MakeChatPartHost(TProgramMainWindow& window);

} // namespace rilo
