#pragma once

#include "core/listener_handle.h"
#include "core/session_context.h"
#include "shell/shell_services.h"

#include <QString>

#include <functional>
#include <memory>

namespace rilo {

class TClientSession;
class TMessageWindow;

// Where the client without windows writes what happens, one line at a time.
using TClientLog = std::function<void(const QString& line)>;

// The action toast the main window would own, shown without an owner, and logged.
void ShowOwnerlessActionToast(
    const TClientLog& log, const QString& text, const QString& data, const QString& actionName);

// The user interface of a client that has no windows yet: boxes and toasts become log lines.
class THeadlessUi : public TSessionUi, public TStartupUi {
public:
    explicit THeadlessUi(TClientLog log)
        : log_(std::move(log))
    {
    }

    void ShowRiser(const QString& text) override;
    void PlayNotifySound(int) override { }
    void ShowErrorBox(const QString& text) override;
    void UseLanguage(const QString&) override { }
    void SetApplicationIcon(const QString& iconFile) override;

private:
    TClientLog log_;
};

// The windows of a client that has none yet: the main window's endpoint of class "Rilomain"
// takes the other programs' messages, and the login that the main window would start runs
// directly; everything is logged.
class THeadlessWindows : public TClientWindows, public TStartupActionTarget {
public:
    THeadlessWindows(TClientSession& client, TClientLog log);
    ~THeadlessWindows() override;

    void CreateMainWindow() override;
    void CreateLoginingPanel() override { }
    void CreateVoipPanel() override;
    void CreateRosterWindow() override { }
    void CreateEmoticons() override { }
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override;
    // Logs in when the start-up asks for an automatic login.
    void StartAfterShow() override;
    void DockToMainWindow() override { }
    void ShowRosterWindow() override { }
    void ShowMainWindow() override { }

    void OpenChatWindow(const QString& jid) override;
    void ShowAddContactForm(const QString& jid) override;
    void ShowProfile(const QString& jid) override;

    // Lets go of the session's listeners before the session goes.
    void Close();

private:
    void SessionEvent(const QString& event);

    TClientSession& client_;
    TClientLog log_;
    std::unique_ptr<TMessageWindow> window_;
    TListenerHandle sessionListener_;
};

} // namespace rilo
