#pragma once

#include "platform/window_messages.h"

#include <QString>

#include <memory>

namespace rilo {

class TJabberSession;
class TStartupActions;
class TStartupActionTarget;

// The message that carries a macro (its text) to the server.
inline constexpr quint32 WM_DDE_EXECUTE = 0x03E8;
// The conversation's topic, and the endpoint class: the program's name and the topic.
inline const QString kMacroTopic = QStringLiteral("XMPPAction");
QString MacroServerClass();

// The "XMPPAction" macro server: an endpoint in the user's private runtime folder, so only the
// user's own programs reach it. A macro 'open "<path>"' reads the file as a start-up
// descriptor and runs its actions at once while logged in, else after the next login.
class TMacroServer {
public:
    TMacroServer(TStartupActions& actions, TStartupActionTarget& target);
    ~TMacroServer();
    TMacroServer(const TMacroServer&) = delete;
    TMacroServer& operator=(const TMacroServer&) = delete;

    void SetSession(TJabberSession* session) { session_ = session; }
    TMessageWindow& Endpoint() { return *endpoint_; }

    // XMPPActionExecuteMacro: only the macro's first line counts.
    void ExecuteMacro(const QString& macro);

private:
    void OpenDescriptor(const QString& path);

    TStartupActions& actions_;
    TStartupActionTarget& target_;
    TJabberSession* session_ = nullptr;
    std::unique_ptr<TMessageWindow> endpoint_;
};

} // namespace rilo
