#pragma once

// The program's main window: the view TfrmRiloMain with its controllers (frame, panels, tray,
// auto-away, window messages, macro server, menus, session reactions, skins), made by the
// start-up through TClientWindows, and the main window's part of the shell's services.

#include "core/listener_handle.h"
#include "core/timer.h"
#include "shell/main_window/main_messages.h"
#include "shell/main_window/main_skins.h"
#include "shell/main_window/main_window_services.h"
#include "shell/notices/notify_program.h"
#include "shell/startup/headless_client.h"
#include "ui/client_services.h"
#include "ui/modal_form_manager.h"
#include "ui/open_windows.h"

#include <QPointer>

#include <memory>

namespace rilo {

class TAutoAway;
class TBrowseServices;
class TClientSession;
class TMacroServer;
class TMainFrame;
class TMainMenus;
class TMainPanels;
class TMainPanelWindows;
class TMainSessionReactions;
class TMainTray;
class TfrmRiloMain;
class TLoginPanels;
class TMainWindowLoginHost;

class TMainWindow : public TDesktopShellWindow,
                    public TClientWindows,
                    public TStartupActionTarget,
                    public TMainWindowHost,
                    public TMainWindowCommands {
public:
    // The window's timers come from the source (empty: Qt timers).
    explicit TMainWindow(TClientLog log, TTimerSource timers = {});
    ~TMainWindow() override;

    // The start-up whose session the window shows; before CreateMainWindow.
    void SetClient(TClientSession& client) { client_ = &client; }
    TfrmRiloMain* Form() const { return form_.get(); }
    TSkinnableWindows& SkinnableWindows() { return skinnableWindows_; }
    // The profile and message-history windows open for a contact, one of each.
    TOpenWindows& OpenWindows() { return openWindows_; }
    // TfrmRiloMain.ShowOwnNickAndSign and ContentRelatorButtonClick.
    void ShowOwnNickAndSign(const QString& nickname, const QString& sign);
    void ContentRelatorButtonClick();

    // Quits as the exit command does, answering its questions with yes: the session ends, then
    // the message loop.
    void Quit();
    // Lets go of the window and everything it holds on the session, before the session goes.
    virtual void Close();
    // TfrmRiloMain.DockIntoPage: the form (or nullptr) into the centre page of the name.
    void DockIntoPage(QWidget* dockForm, const QString& pageName);
    // The log-out command.
    void Logout();
    // StopConnecting: the contact list's cancel link and the logging-in panel's cancel.
    void StopConnecting();
    // TrackWindowsMsg: the message is reported as "/windows/msg" events (plug-ins ask for it).
    void TrackWindowsMsg(quint32 message);
    // The login panels (the web pane's registration end fills the login panel).
    TLoginPanels* LoginPanels() const { return loginPanels_.get(); }
    // The identity row and the frame (modes), for the windows the program adds.
    TMainPanels* Panels() const { return panels_; }
    TMainFrame* Frame() const { return frame_; }
    const TClientLog& Log() const { return log_; }

    // The XML console, shown (made when there is none).
    void ShowDebugForm();
    // ShowXML1Click: the console, when the preference "tracer_availabale_switch" allows it.
    void ShowXML1Click();
    // A service browser on the address (empty: the own server); its profile command opens the
    // contact's profile window.
    void ShowBrowseWindow(const QString& jid);

    // TShellWindowServices
    QWidget* MainWindow() override;
    bool GetLastInputInfo(std::uint32_t& lastInputTick) override;
    void DebugLog(const QString& text) override;
    void IqResult(const QString& event, TXMLTag* tag) override;
    bool IsMinimized() override;
    QWidget* DockHostPage(const QString& pageName) override;
    void StopTrayAlert() override;
    void TrayAlert() override;
    bool PresenceToastsAllowed() override;
    void SetPresetAccount(const QString& account) override;

    // TClientWindows
    void CreateMainWindow() override;
    void CreateLoginingPanel() override { }
    void CreateVoipPanel() override;
    void CreateRosterWindow() override { }
    void CreateEmoticons() override { }
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override;
    // Asks for the login (message 6297): the login panel, and the automatic login of the
    // start-up's profile.
    void StartAfterShow() override;
    void DockToMainWindow() override { }
    void ShowRosterWindow() override { }
    void ShowMainWindow() override;

    // TStartupActionTarget: the windows of the actions do not exist yet; they are logged.
    void OpenChatWindow(const QString& jid) override;
    void ShowAddContactForm(const QString& jid) override;
    void ShowProfile(const QString& jid) override;

    // TMainWindowHost
    std::int64_t WindowHandle() override;
    void PostToSelf(std::uint32_t message) override;
    void CloseWindow() override;
    QString MyDocumentsPath() override;
    bool StartMinimizedWithAutoLogin() override;
    void SetPresenceIcon(int index) override;
    void AddTrayIcon() override;
    void RemoveTrayIcon() override;
    void SetTrayTip(const QString& tip) override;
    void SetOwnNick(const QString& nick) override;
    void SetStatusButtonImage(int index) override;
    void SetOwnGender(const QString& gender) override;
    void ShowBottomPanel(int height, TBottomPanelView view) override;
    void ClickVisibleModeButton() override;
    void SetEmoticonListsColor(const QColor& color) override;
    void MinimizeToTray() override;

    // TMainWindowCommands
    void ShowLoginForm() override;
    void ShowLoginFormAndLogin() override;
    void Reconnect() override;
    void EnableContactMenus(bool enabled) override;
    void EnableConnectedMenus(bool enabled) override;
    void ShowReconnectCaptions(const QString& loginCaption, const QString& statusCaption) override;
    void ShowToast(const QString& text) override;
    void ShowPagePanel(QWidget* page) override;
    void ScrollVoiceMailPage(qint64 wParam, qint64 lParam) override;
    QString ContactAt(const QPoint& globalPos) override;
    void StartFileSend(const QString& fullJid, const QString& fileName) override;

protected:
    // The main window's services: the program adds the windows of the other subsystems.
    virtual std::unique_ptr<TDesktopMainWindowServices> MakeServices(
        TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals);
    // The windows the bottom panel shows; nullptr: none.
    virtual TMainPanelWindows* PanelWindows() { return nullptr; }
    TClientSession* Client() const { return client_; }
    // The login panel's register button: the web pane's registration tab.
    virtual void ShowRegistrationPage();
    // The close's step before the session stops: the program unloads the plug-ins there.
    virtual void CloseSessionWindows() { }
    TMainWindowServices& Services() { return *services_; }

private:
    void MakeFrame();
    void MakeControllers();
    // FormCreate's steps that need the controllers.
    void FormCreate();
    void FormShow();
    void WindowMessage(const TWindowMessage& message);
    // The docked console's Ctrl+Tab: the next (or previous) centre page.
    void SwitchCentrePage(bool forward);
    // The commands of the form's main menu that open the shell's own tool windows.
    void ConnectToolCommands();

    TClientLog log_;
    TTimerSource timers_;
    TClientSession* client_ = nullptr;
    std::unique_ptr<TMainWindowServices> services_;
    TModalFormManager modals_;
    TSkinnableWindows skinnableWindows_;
    TOpenWindows openWindows_;
    std::unique_ptr<TfrmRiloMain> form_;
    // Children of the form.
    TMainFrame* frame_ = nullptr;
    TMainPanels* panels_ = nullptr;
    std::unique_ptr<TMainTray> tray_;
    std::unique_ptr<TAutoAway> autoAway_;
    std::unique_ptr<TMainMessages> messages_;
    // The login and logging-in panels in the client area (the host is the form's child).
    TMainWindowLoginHost* loginHost_ = nullptr;
    std::unique_ptr<TLoginPanels> loginPanels_;
    std::unique_ptr<TMacroServer> macros_;
    std::unique_ptr<TMainMenus> menus_;
    std::unique_ptr<TMainSessionReactions> reactions_;
    std::unique_ptr<TMainWindowSkins> skins_;
    TListenerHandle eventLog_;
    // The service browsers' way to the profile windows.
    std::unique_ptr<TBrowseServices> browseServices_;
    bool quitting_ = false;
};

} // namespace rilo
