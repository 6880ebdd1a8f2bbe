#pragma once

// The program's main window: the shell's main window with the windows of the subsystems built
// beside it. Each subsystem adds its part here: its services override, its window creation.

#include "app/plugins_part.h"
#include "app/roster_part.h"
#include "shell/main_window/main_window.h"

#include <QPointer>

#include <functional>
#include <memory>

class QUrl;

namespace rilo {

// The desktop's browser for web addresses; false when none is set up.
bool OpenWithDesktopBrowser(const QUrl& url);

class TContactDialogsPart;
class TPortraitPart;
class TVoiceMessagePart;
class TVoipPart;
class TWebPart;

class TProgramMainWindow : public TMainWindow {
public:
    explicit TProgramMainWindow(TClientLog log, TTimerSource timers = {});
    ~TProgramMainWindow() override;

    void ShowAddContactForm(const QString& jid) override;
    void ShowProfile(const QString& jid) override;
    // The start-up's "chat" action.
    void OpenChatWindow(const QString& jid) override;
    // A file dropped on a contact: a send without a chat window.
    void StartFileSend(const QString& fullJid, const QString& fileName) override;

    TContactDialogsPart* ContactDialogs() const { return contactDialogs_.get(); }

    // The contact list window.
    void CreateRosterWindow() override;
    void DockToMainWindow() override { roster_.DockToMainWindow(); }
    void ShowRosterWindow() override { roster_.ShowRosterWindow(); }
    QString ContactAt(const QPoint& globalPos) override { return roster_.ContactAt(globalPos); }
    TRosterPart& Roster() { return roster_; }
    // The plug-ins; none before the contact list is made.
    TPluginsPart* Plugins() const { return plugins_.get(); }

    // The telephony part. Its panel, whose control starts the SIP stack, is made at the first
    // call: nothing before needs it.
    void CreateVoipPanel() override;
    TVoipPart* Voip() const { return voip_.get(); }

    void CreateMainWindow() override;
    // Loads the plug-ins right before the login is asked for.
    void StartAfterShow() override;
    // Lets go of what the subsystems' parts hold on the session, then of the window.
    void Close() override;

    // The web side; none before the window is made and after it is closed.
    TWebPart* Web() const;
    // The voice-message recorder and item view; none before the window is made.
    TVoiceMessagePart* VoiceMessages() const { return voiceMessages_; }

    void ScrollVoiceMailPage(qint64 wParam, qint64 lParam) override;
    // The reconnect countdown shows on the contact list, whose login link cancels it.
    void ShowReconnectCaptions(const QString& loginCaption, const QString& statusCaption) override;

    // Opens an outside address with the desktop's browser; false when the desktop has none.
    std::function<bool(const QUrl& url)> OpenWithDesktop;
    // Owned by the main window; a click opens the voice-message page.
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override;

protected:
    std::unique_ptr<TDesktopMainWindowServices> MakeServices(
        TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals) override;
    // Unloads the plug-ins while the session still lives.
    void CloseSessionWindows() override;
    void ShowRegistrationPage() override;
    TMainPanelWindows* PanelWindows() override;

private:
    std::unique_ptr<TContactDialogsPart> contactDialogs_;
    std::unique_ptr<TPluginsPart> plugins_;
    // The portraits of the services (which own them).
    TPortraitPart* portraits_ = nullptr;
    TModalFormManager* modals_ = nullptr;
    TRosterPart roster_;
    std::unique_ptr<TVoipPart> voip_;
    // The web part (a QObject, so that a closed window's part reads as none).
    QPointer<QObject> web_;
    TVoiceMessagePart* voiceMessages_ = nullptr;
};

} // namespace rilo
