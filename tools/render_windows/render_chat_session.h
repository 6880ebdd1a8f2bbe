#pragma once

// alice's session on example.net that never connects, and the chat windows' environment over it:
// what chat windows are rendered with.

#include "conversations/chat_form.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "core/jabber_profile.h"
#include "core/pref_controller.h"
#include "render_offline_session.h"

namespace rilo::render {

struct TChatSession : TOfflineSession {
    TChatSession()
    {
        TJabberProfile* profile = session.Prefs().AddProfile(QStringLiteral("main"));
        profile->Username = QStringLiteral("alice");
        profile->Server = QStringLiteral("example.net");
        session.ActivateProfile(0);
        environment.Context = &context;
        environment.Histories = &histories;
        environment.Display = &display;
    }

    // The chat window with the peer, whose nick is 小王.
    void OpenChat(const QString& peer)
    {
        window = CreateDockable<TfrmChat>(environment, session);
        window->SetPeerNick(QStringLiteral("小王"));
        window->SetPeer(peer);
    }

    THistoryManager histories;
    const TMessageDisplay display;
    TChatEnvironment environment;
    TfrmChat* window = nullptr;
};

} // namespace rilo::render
