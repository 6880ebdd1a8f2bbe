#pragma once

#include "core/life_token.h"
#include "core/listener_handle.h"
#include "shell/main_window/main_window_services.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace rilo {

class TJabberSession;
class TMainMenus;
class TfrmRiloMain;
class TXMLTag;

// The presence index of an own show: 16 invisible or 1 for none, 2 "away", 3 "dnd", 4 "chat",
// 6 "xa"; nothing for any other show.
std::optional<int> PresenceIndexOfShow(const QString& show, bool invisible);

// Whether a stream error of this condition may be answered by logging in again: the server
// went down or restarts, timed the stream out, reset it or failed inside. Any other condition
// (a second login of the account, a refused account or host, an unknown condition) may not.
bool StreamErrorAllowsReconnect(const QString& condition);

// The main window's reactions to the session's events. It listens on "/session" from its
// creation until it goes.
class TMainSessionReactions {
public:
    TMainSessionReactions(TfrmRiloMain& form, TJabberSession& session, TMainWindowHost& host,
        TMainWindowServices& services, TMainMenus& menus);
    TMainSessionReactions(const TMainSessionReactions&) = delete;
    TMainSessionReactions& operator=(const TMainSessionReactions&) = delete;

    void SessionCallback(const QString& event, TXMLTag* tag);
    // The question of "/session/noaccount". The event posts it to the event loop: the
    // session's reader is not held while the box is open.
    void ProcessNoAccount();
    // The window transparency preferences.
    void restoreAlpha();

    bool Listening() const { return listener_.Active(); }

private:
    void Connected();
    void AuthError();
    // The box of the third authentication failure, then the program closes.
    void QuitAfterAuthErrors();
    // Runs the work from the event loop once the current event has been handled; dropped
    // when the reactions go first.
    void Post(std::function<void()> work);
    void RegError();
    void Authenticated();
    // The start-up's steps after the own-profile editor: the queued actions, the transports,
    // the tray.
    void AfterOwnVCard();
    void Disconnected();
    void StreamReconnected();
    void CommTimeout();
    void CommError();
    void StreamError();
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
    // The context of the posted work.
    QObject posted_;
    bool quitPosted_ = false;
    TLifeToken life_;
};

} // namespace rilo
