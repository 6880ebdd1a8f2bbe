#pragma once

// alice's session on example.net that never connects, and the chat windows' environment over it:
// what chat windows are rendered with.

#include "conversations/chat_form.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "render_offline_session.h"
#include "render_registry.h"

namespace rilo::render {

struct TChatSession : TOfflineSession {
    TChatSession()
    {
        ActivateAccount(session, QStringLiteral("alice"), QStringLiteral("example.net"));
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
