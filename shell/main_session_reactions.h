#pragma once

#include "core/listener_handle.h"
#include "platform/window_messages.h"
#include "shell/main_window_services.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace rilo {

class TJabberSession;
class TMainMenus;
class TfrmRiloMain;
class TSessionUi;
class TXMLTag;

// Private messages the reactions post to the main window.
inline constexpr std::uint32_t WM_CLIENT_LOGIN = 6297;
inline constexpr std::uint32_t WM_CLIENT_CLOSENOW = 6298;
inline constexpr std::uint32_t WM_CLIENT_DISCONNECT = 6376;
inline constexpr std::uint32_t WM_CLIENT_AUTHFAILED = 8801;

// The registered message that carries one instance's presence to the others.
inline constexpr char16_t kPresenceMessageName[] = u"Vexa_PRESENCE";

// The presence broadcast: wParam the sender's window, lParam show atom x 65536 + status atom.
// Atoms name texts inside one process only, so the two texts travel in the message's text too
// (show, a line feed, status), which is what another process reads.
TWindowMessage PresenceBroadcastMessage(
    std::int64_t sender, const QString& show, const QString& status, TSessionUi* ui);

struct TBroadcastPresence {
    std::int64_t Sender = 0;
    QString Show;
    QString Status;
};
// The sender, show and status of a presence broadcast; nothing for any other message.
std::optional<TBroadcastPresence> ReadPresenceBroadcast(const TWindowMessage& message);

// The presence index of an own show: 16 invisible or 1 for none, 2 "away", 3 "dnd", 4 "chat",
// 6 "xa"; nothing for any other show.
std::optional<int> PresenceIndexOfShow(const QString& show, bool invisible);

// The main window's reactions to the session's events. It listens on "/session" from its
// creation until it goes.
class TMainSessionReactions {
public:
    TMainSessionReactions(TfrmRiloMain& form, TJabberSession& session, TMainWindowHost& host,
        TMainWindowServices& services, TMainMenus& menus);
    TMainSessionReactions(const TMainSessionReactions&) = delete;
    TMainSessionReactions& operator=(const TMainSessionReactions&) = delete;

    void SessionCallback(const QString& event, TXMLTag* tag);
    // The question of "/session/noaccount".
    void ProcessNoAccount();
    // The window transparency preferences.
    void restoreAlpha();

    bool Listening() const { return listener_.Active(); }

private:
    void Connected();
    void AuthError();
    void RegError();
    void Authenticated();
    void Disconnected();
    void StreamReconnected();
    void CommTimeout();
    void CommError();
    void Prefs();
    void Presence();
    void SetupHistoryFolder();
    void BroadcastPresence();
    bool SocketConnection() const;

    TfrmRiloMain& form_;
    TJabberSession& session_;
    TMainWindowHost& host_;
    TMainWindowServices& services_;
    TMainMenus& menus_;
    TListenerHandle listener_;
};

} // namespace rilo
