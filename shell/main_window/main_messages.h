#pragma once

#include "platform/window_messages.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class QWidget;

namespace rilo {

class TGUIFactoryServices;
class TJabberSession;
class TMainTray;
class TPrefController;
class TfrmRiloMain;
struct TMainWindowState;
class TRegistryStore;
class TShellWindowServices;
class TTimer;
class TXMLTag;
struct TQeStartParams;

// The main window's private messages. Other programs find the window by its class "Rilomain".
inline constexpr quint32 WM_CLIENT_UPDATEREADY = 3024;
inline constexpr quint32 WM_CLIENT_TRAY = 6293;
inline constexpr quint32 WM_CLIENT_LOGIN = 6297;
inline constexpr quint32 WM_CLIENT_CLOSENOW = 6298;
inline constexpr quint32 WM_CLIENT_RECONNECT = 6324;
inline constexpr quint32 WM_CLIENT_RESTART = 6374;
inline constexpr quint32 WM_CLIENT_DISCONNECT = 6376;
inline constexpr quint32 WM_CLIENT_REMOVEPROFILE = 6377;
inline constexpr quint32 WM_CLIENT_AUTHFAILED = 8801;
inline constexpr quint32 WM_CLIENT_WEBSCROLL = 9690;
// The mouse messages that WM_CLIENT_TRAY carries in lParam.
inline constexpr qint64 WM_LBUTTONDOWN = 513;
inline constexpr qint64 WM_LBUTTONDBLCLK = 515;
inline constexpr qint64 WM_RBUTTONDOWN = 516;

// The messages shared with the other instances of the user, by name.
inline const QString kVexaPresence = QStringLiteral("Vexa_PRESENCE");
inline const QString kTaskbarCreated = QStringLiteral("TaskbarCreated");
quint32 VexaPresenceMessage();
quint32 VexaMessageMessage();
quint32 TaskbarCreatedMessage();

// The presence one instance broadcasts to the others: the sender's window in wParam, the show
// and the status in the text (a line break between them), as global atoms would carry them.
TWindowMessage PresenceMessage(TWindowHandle sender, const QString& show, const QString& status);
// The show and status of such a message.
void ReadPresenceMessage(const TWindowMessage& message, QString& show, QString& status);

// The reconnect after a lost connection: how many attempts ("recon_tries"; 3 when not set)
// and how many seconds each countdown lasts ("recon_time"; 0 takes a random 5 to 15 s, so
// that the clients of a restarted server do not all come back in the same second).
int ReconnectTries(const TPrefController& prefs);
int ReconnectSeconds(const TPrefController& prefs);

// The restart key's command line: every parameter after the program path, each after one
// blank, the password option and its value left out (the saved profile has the password).
QString RestartCommandLine(const QStringList& params);

// What the main window's message handlers call in its other parts: the panels, the menus, the
// login panel, the contact list window, the web pane, the toasts and the transfers.
class TMainWindowCommands {
public:
    virtual ~TMainWindowCommands() = default;
    // The login panel: ShowLoginForm, and ShowLoginFormAndLogin (which also presses its login
    // button, as the tray's login item does).
    virtual void ShowLoginForm() = 0;
    virtual void ShowLoginFormAndLogin() = 0;
    // The end of the reconnect countdown: logs in again with the active profile and the
    // password the session holds (the login panel's box may be empty when the password is not
    // remembered); without them, as ShowLoginFormAndLogin.
    virtual void Reconnect() = 0;
    // The contact menu group and the connected-only menu group.
    virtual void EnableContactMenus(bool enabled) = 0;
    virtual void EnableConnectedMenus(bool enabled) = 0;
    // The contact list window's login link and status captions; both empty hide them.
    virtual void ShowReconnectCaptions(const QString& loginCaption, const QString& statusCaption) = 0;
    // A toast in the short form owned by the main window.
    virtual void ShowToast(const QString& text) = 0;
    // ShowPagePanel: shows the centre panel and hides the others.
    virtual void ShowPagePanel(QWidget* panel) = 0;
    // Scrolls the web pane's voice-mail page.
    virtual void ScrollVoiceMailPage(qint64 wParam, qint64 lParam) = 0;
    // The full JID of the contact on the contact list row under the point (global
    // coordinates); empty over a group row, a bookmark or no row.
    virtual QString ContactAt(const QPoint& globalPos) = 0;
    // StartFileSend: offers the file to the contact.
    virtual void StartFileSend(const QString& fullJid, const QString& fileName) = 0;
};

// What the message handlers work on besides the window.
struct TMainMessageParts {
    TMainWindowCommands* Commands = nullptr;
    TMainTray* Tray = nullptr;
    // DebugLog; may be nullptr.
    TShellWindowServices* Services = nullptr;
    // The message log of the query replies shown; may be nullptr.
    TGUIFactoryServices* GuiServices = nullptr;
    TQeStartParams* StartParams = nullptr;
    // nullptr: the user's registry store.
    TRegistryStore* Registry = nullptr;
    // The program's command line, the program path first.
    QStringList CommandLine;
};

// The main window's endpoint "Rilomain" with the handlers of its private and registered
// messages, the tracked messages reported to the event bus, the files dropped on the window,
// connecting and its countdown, and the docking of windows into the centre pages. A presence
// of another instance is applied with FPresenceFromOtherInstance set, so that it is not
// broadcast again.
class TMainMessages : public QObject {
public:
    // Commands and Tray are required. The reconnect countdown runs on the window's timReconnect.
    TMainMessages(TfrmRiloMain& form, TMainMessageParts parts);
    ~TMainMessages() override;

    void SetSession(TJabberSession* session) { session_ = session; }
    // The endpoint; IsListening() false when it could not be opened.
    TMessageWindow& Endpoint() { return *endpoint_; }
    TWindowHandle Handle() const { return endpoint_->Handle(); }

    // Runs one message as the window procedure would.
    void Dispatch(const TWindowMessage& message);
    // Posts a private message to the own window: it runs after the current handler.
    void PostToSelf(quint32 msg);
    // StartAfterShow: asks for the login (message 6297) once the window shows.
    void StartAfterShow();

    // TrackWindowsMsg: the number is reported as "/windows/msg" whenever it reaches the window.
    void TrackWindowsMsg(quint32 msg);
    // Its position among the tracked numbers, or -1.
    int IsTrackedMessage(quint32 msg) const;
    // The window closes: no message is reported any more.
    void RemoveHooks() { trackedMessages_.clear(); }
    void FireWindowsMsg(TWindowHandle window, quint32 msg, qint64 lParam, qint64 wParam);

    // Connect: the profile's password when the authenticator needs one, "/session/connecting"
    // and the session's connection.
    void Connect();
    // StopConnecting: no reconnect; the stream is asked to close, or the countdown stops and
    // the login panel comes back.
    void StopConnecting();
    // The reconnect countdown (message 6324 starts it with the "recon_time" seconds;
    // "/session/connected" stops it): the contact list shows the seconds left, and at the end
    // the session logs in again.
    void StartReconnect();
    void StopReconnect();

    // DockIntoPage: the form (may be nullptr) into the page of the name, whose panel is shown;
    // the name is kept as FActivePageName (GetActivePageName).
    void DockIntoPage(QWidget* dockForm, const QString& pageName);

    // Whether files dropped on the window are taken (while logged in over a socket stream).
    void SetAcceptDroppedFiles(bool accept);

    // IqResult: the default handler of query replies.
    void IqResult(const QString& event, TXMLTag* tag);

    // The restart key: "\Software\Jabber\Vexa\Restart\" and the window's handle.
    QString RestartKey() const;
    void WriteRestartKey();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void WMLogin();
    void WMRestart();
    void WMRemoveProfile();
    void WMAuthFailed();
    void WMTrayNotify(qint64 mouseMessage);
    void PresenceFromInstance(const TWindowMessage& message);
    void ReconnectTick();
    void ShowReconnectCountdown();
    // Whether the drop landed on a contact; its files are offered then.
    bool DropFiles(const QPoint& globalPos, const QStringList& files);
    void DebugLog(const QString& line) const;

    TfrmRiloMain& form_;
    TMainWindowState& state_;
    TMainMessageParts parts_;
    TJabberSession* session_ = nullptr;
    std::unique_ptr<TMessageWindow> endpoint_;
    std::vector<quint32> trackedMessages_;
};

} // namespace rilo
