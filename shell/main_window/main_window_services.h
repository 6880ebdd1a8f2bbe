#pragma once

// What the main window's session reactions and commands call outside their own units: the
// window's other controllers (timers, tray, panels, frame) through TMainWindowHost, and the
// windows and subsystems built elsewhere through TMainWindowServices. The window (or the
// program) installs the real ones; tests install recording fakes.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>
#include <functional>

namespace rilo {

class TJabberProfile;

// The view shown at the bottom of the contact list (the recent-calls panel).
enum class TBottomPanelView { AddContact, RecentCalls };

// What the main window's other controllers (frame, panels, timers and tray) do for the
// reactions and the commands.
class TMainWindowHost {
public:
    virtual ~TMainWindowHost() = default;

    // The window's message endpoint (wParam of the presence broadcast); 0 without one.
    virtual std::int64_t WindowHandle() = 0;
    // Posts a private message to the own window: it runs after the current handler.
    virtual void PostToSelf(std::uint32_t message) = 0;
    // Closes the window (the close query decides between tray and quitting).
    virtual void CloseWindow() = 0;
    // The user's documents folder (FMyDocumentsPath).
    virtual QString MyDocumentsPath() = 0;
    // The start-up parameters asked for a minimised automatic login.
    virtual bool StartMinimizedWithAutoLogin() = 0;

    // Tray icon and own status display.
    virtual void SetPresenceIcon(int index) = 0;
    virtual void AddTrayIcon() = 0;
    virtual void RemoveTrayIcon() = 0;
    // Keeps the tip in FTrayTip (cut to the tray's length) and shows it.
    virtual void SetTrayTip(const QString& tip) = 0;
    virtual void SetOwnNick(const QString& nick) = 0;
    // The status button btnFind's picture.
    virtual void SetStatusButtonImage(int index) = 0;
    // The own gender text ("girl", ...), which picks the status button's pictures.
    virtual void SetOwnGender(const QString& gender) = 0;

    // Panels and modes.
    // The bottom panel in the view at the height (0: the height it was last unfolded to).
    virtual void ShowBottomPanel(int height, TBottomPanelView view) = 0;
    // Clicks the mode button that is visible (simple mode when btnSimpleMode is visible).
    virtual void ClickVisibleModeButton() = 0;
    // Background of the emoticon image lists imgMSNEmoticons and imgYahooEmoticons.
    virtual void SetEmoticonListsColor(const QColor& color) = 0;
    // Hides the window to the tray minimised, as the system command minimise does.
    virtual void MinimizeToTray() = 0;
};

// The contact list window's selection.
struct TRosterSelection {
    enum class TKind { Nothing, Contact, Group };
    TKind Kind = TKind::Nothing;
    // Of a contact: its full JID, display name, subscription, ask and groups.
    QString Jid;
    QString DisplayName;
    QString Subscription;
    QString Ask;
    QStringList Groups;
    // Of a group: its name.
    QString Group;
};

// The windows and subsystems that the reactions and commands reach, named after the
// operations they call.
class TMainWindowServices {
public:
    virtual ~TMainWindowServices() = default;

    // Login panel.
    virtual void ShowLoginForm() = 0;
    // Shows the login panel and presses its login button (menLoginClick).
    virtual void ShowLoginFormAndLogin() = 0;

    // Preferences dialog.
    virtual void ShowOptions() = 0;
    // Frees the preferences dialog when it is open.
    virtual void FreeOptions() = 0;

    // Message boxes of the platform (modal).
    virtual void MessageBoxOk(const QString& text) = 0;
    virtual bool MessageBoxYesNo(const QString& caption, const QString& text, bool questionIcon) = 0;
    // TfrmMessageBoxDlg with OK and Cancel; true on OK.
    virtual bool MessageBoxDlgOkCancel(const QString& caption, const QString& text) = 0;

    // The registry of modal windows: closes every one.
    virtual void CloseModalWindows() = 0;

    // Portraits and profiles.
    virtual void CreatePortraitManager() = 0;
    virtual void FreePortraitManager() = 0;
    // LoadOwnPortrait and AttachOwnPortrait to imgMainFace.
    virtual void AttachOwnPortrait(const QString& bareJid) = 0;
    virtual void DetachOwnPortrait() = 0;
    // The own-profile editor, modal; closed runs once it is gone (see TContactServices).
    virtual void ShowOwnVCardModal(std::function<void()> closed) = 0;
    virtual void CloseOwnVCard() = 0;
    virtual void CloseSubscribeDialogs() = 0;
    virtual void FreeAddRosterForm() = 0;

    // The contact list window.
    virtual bool HasRosterWindow() = 0;
    virtual TRosterSelection GetSelection() = 0;
    // The contact list's own-status picture.
    virtual void SetStatusImage(int index) = 0;
    virtual void BeginNewGroup() = 0;
    virtual void popGrpRenameClick() = 0;
    // The broadcast composer.
    virtual void M1Click() = 0;
    virtual void FindContact() = 0;
    virtual void popAudioChatClick() = 0;
    // The call records of the selected contact.
    virtual void N15Click() = 0;
    // The message history of the selected contact.
    virtual void N27Click() = 0;

    // Conversations.
    virtual bool AnyChatHoldsFileTransfer() = 0;
    // Tells every chat window that its transfers may be dropped.
    virtual void AllowDropTransfers() = 0;
    virtual void CloseAllChats() = 0;
    virtual void OpenChatWindow(const QString& bareJid) = 0;
    // The text-chat contact picker, modal; the bare JID chosen, empty when cancelled.
    virtual QString ShowChatPicker() = 0;
    // Closes the picker when one is open.
    virtual void CloseChatPicker() = 0;
    // The process-wide emoticon switch.
    virtual void SetEmoticonsEnabled(bool enabled) = 0;
    // The background the emoticon pictures of the conversations are drawn on.
    virtual void SetEmoticonListsColor(const QColor& color) = 0;
    // The account's default history folder under the documents folder, made when missing,
    // into the profile's Path_RecentCall and the process-wide recent-call settings.
    virtual void SetupHistoryFolder(
        const QString& documentsFolder, const QString& accountId, TJabberProfile& profile)
        = 0;

    // Peer media and telephony.
    virtual void RefreshLocalEndpoints() = 0;
    virtual void CloseVoiceChat() = 0;
    virtual bool HasSoundCard() = 0;
    virtual void ShowNoSoundCardMessage() = 0;
    virtual void StartPhoneCall(const QString& number, const QString& name, const QString& contactJid) = 0;
    virtual bool IsTalking() = 0;
    // The phone-call panel's hang-up.
    virtual void HangUp() = 0;
    // Empties the call-record window and resets the phone-call panel when it exists.
    virtual void ResetCallWindows() = 0;
    // Sends the recent-calls window its update request (2024).
    virtual void UpdateRecentCallForm() = 0;
    virtual void CloseRecentCallForm() = 0;
    virtual void CloseMessageRecorder() = 0;
    virtual void CloseVoiceMailList() = 0;

    // The web pane.
    virtual void EnableVoiceMailButton(bool enabled) = 0;
    // Back to its logged-out state (welcome page, tabs, history).
    virtual void ResetWebPane() = 0;
    virtual void OpenWelcomePage() = 0;
    virtual void FreeHomeBrowser() = 0;
    virtual void RequestVoiceMailList() = 0;
    // Opens an address with the desktop's browser.
    virtual void OpenUrl(const QString& url) = 0;
    // The web server's address used for the help page.
    virtual QString WebServerAddress() = 0;

    // The queued start-up actions.
    virtual void RunStartupActions() = 0;
};

class TModalFormManager;
struct TSessionContext;

// The services as far as the program has them today: the platform's message boxes, the
// confirmation box, the modal-window registry, the own vCard editor of the contact services,
// the desktop's browser and the web server of the public configuration. Every window of later
// work does nothing (and a query answers "none") until it is built and installed here.
class TDesktopMainWindowServices : public TMainWindowServices {
public:
    // mainWindow: the owner of the boxes; modalForms may be null.
    TDesktopMainWindowServices(QWidget* mainWindow, TSessionContext& context, TModalFormManager* modalForms);

    // The default history folder's set-up (the conversations' routine); none: nothing.
    std::function<void(const QString& documentsFolder, const QString& accountId, TJabberProfile& profile)>
        HistoryFolder;

    // The login of ShowLoginFormAndLogin (the main window's); none: nothing.
    std::function<void()> LoginFormAndLogin;
    // The start-up's queued actions, run on the main window; none: nothing.
    std::function<void()> StartupActions;

    void ShowLoginForm() override { }
    void ShowLoginFormAndLogin() override
    {
        if (LoginFormAndLogin)
            LoginFormAndLogin();
    }
    void ShowOptions() override { }
    void FreeOptions() override { }
    void MessageBoxOk(const QString& text) override;
    bool MessageBoxYesNo(const QString& caption, const QString& text, bool questionIcon) override;
    bool MessageBoxDlgOkCancel(const QString& caption, const QString& text) override;
    void CloseModalWindows() override;
    void CreatePortraitManager() override { }
    void FreePortraitManager() override { }
    void AttachOwnPortrait(const QString&) override { }
    void DetachOwnPortrait() override { }
    void ShowOwnVCardModal(std::function<void()> closed) override;
    void CloseOwnVCard() override { }
    void CloseSubscribeDialogs() override { }
    void FreeAddRosterForm() override { }
    bool HasRosterWindow() override { return false; }
    TRosterSelection GetSelection() override { return {}; }
    void SetStatusImage(int) override { }
    void BeginNewGroup() override { }
    void popGrpRenameClick() override { }
    void M1Click() override { }
    void FindContact() override { }
    void popAudioChatClick() override { }
    void N15Click() override { }
    void N27Click() override { }
    bool AnyChatHoldsFileTransfer() override { return false; }
    void AllowDropTransfers() override { }
    void CloseAllChats() override { }
    void OpenChatWindow(const QString&) override { }
    QString ShowChatPicker() override { return {}; }
    void CloseChatPicker() override { }
    void SetEmoticonsEnabled(bool) override { }
    void SetEmoticonListsColor(const QColor&) override { }
    void SetupHistoryFolder(
        const QString& documentsFolder, const QString& accountId, TJabberProfile& profile) override;
    void RefreshLocalEndpoints() override { }
    void CloseVoiceChat() override { }
    bool HasSoundCard() override { return false; }
    void ShowNoSoundCardMessage() override { }
    void StartPhoneCall(const QString&, const QString&, const QString&) override { }
    bool IsTalking() override { return false; }
    void HangUp() override { }
    void ResetCallWindows() override { }
    void UpdateRecentCallForm() override { }
    void CloseRecentCallForm() override { }
    void CloseMessageRecorder() override { }
    void CloseVoiceMailList() override { }
    void EnableVoiceMailButton(bool) override { }
    void ResetWebPane() override { }
    void OpenWelcomePage() override { }
    void FreeHomeBrowser() override { }
    void RequestVoiceMailList() override { }
    void OpenUrl(const QString& url) override;
    // The scheme, host and port of the public configuration's welcome address.
    QString WebServerAddress() override;
    void RunStartupActions() override
    {
        if (StartupActions)
            StartupActions();
    }

private:
    QPointer<QWidget> mainWindow_;
    TSessionContext& context_;
    TModalFormManager* modalForms_;
};

} // namespace rilo
