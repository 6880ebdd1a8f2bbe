#pragma once

// What the start-up and shut-down of the client create and call in the subsystems built after
// the shell's main routine: the long-lived controllers, the windows, the message boxes. The
// program installs the real implementations; until a subsystem exists its part creates
// nothing.

#include <QString>

#include <memory>

namespace rilo {

class TJabberSession;

// A long-lived object of another subsystem that the start-up creates and the shut-down frees.
class TClientObject {
public:
    virtual ~TClientObject() = default;
};

// Creates the long-lived objects; nullptr: the subsystem has nothing to create (yet).
class TClientObjectFactory {
public:
    virtual ~TClientObjectFactory() = default;
    // TVexaUDPController.Create: the peer UDP transport on the port or the next free one.
    virtual std::unique_ptr<TClientObject> CreateUDPController(int port) = 0;
    // TVexaFileServer.Create: the server of offered files.
    virtual std::unique_ptr<TClientObject> CreateFileServer(TJabberSession& session) = 0;
    // TGUIFactory, bound to the session.
    virtual std::unique_ptr<TClientObject> CreateGUIFactory(TJabberSession& session) = 0;
    // TNotifyController, bound to the session.
    virtual std::unique_ptr<TClientObject> CreateNotifyController(TJabberSession& session) = 0;
    // TSubController.Create: the presence-subscription controller.
    virtual std::unique_ptr<TClientObject> CreateSubController(TJabberSession& session) = 0;
    // The automation singletons TVexaController, TVexaRoster and TVexaPPDB.
    virtual std::unique_ptr<TClientObject> CreateVexaController() = 0;
    virtual std::unique_ptr<TClientObject> CreateVexaRoster() = 0;
    virtual std::unique_ptr<TClientObject> CreateVexaPPDB() = 0;
};

// The factory of a program in which none of those subsystems exists yet.
class TNoClientObjects : public TClientObjectFactory {
public:
    std::unique_ptr<TClientObject> CreateUDPController(int) override { return nullptr; }
    std::unique_ptr<TClientObject> CreateFileServer(TJabberSession&) override { return nullptr; }
    std::unique_ptr<TClientObject> CreateGUIFactory(TJabberSession&) override { return nullptr; }
    std::unique_ptr<TClientObject> CreateNotifyController(TJabberSession&) override { return nullptr; }
    std::unique_ptr<TClientObject> CreateSubController(TJabberSession&) override { return nullptr; }
    std::unique_ptr<TClientObject> CreateVexaController() override { return nullptr; }
    std::unique_ptr<TClientObject> CreateVexaRoster() override { return nullptr; }
    std::unique_ptr<TClientObject> CreateVexaPPDB() override { return nullptr; }
};

// What the start-up shows and sets before any window exists.
class TStartupUi {
public:
    virtual ~TStartupUi() = default;
    // A message box with the error icon and one OK button; returns when it is closed.
    virtual void ShowErrorBox(const QString& text) = 0;
    // Tells the form translation which language to use ("locale").
    virtual void UseLanguage(const QString& locale) = 0;
    // The application's icon, from an icon file.
    virtual void SetApplicationIcon(const QString& iconFile) = 0;
};

// The windows of the main routine. Each Create... makes the window of that name; a window
// that does not exist yet is not made.
class TClientWindows {
public:
    virtual ~TClientWindows() = default;
    // TfrmRiloMain, the application's main form.
    virtual void CreateMainWindow() = 0;
    // TfrmLogining.
    virtual void CreateLoginingPanel() = 0;
    // TfrmVoip, the phone-call panel; throws when it cannot be made.
    virtual void CreateVoipPanel() = 0;
    // TfrmRosterWindow.
    virtual void CreateRosterWindow() = 0;
    // TfrmEmoticons.
    virtual void CreateEmoticons() = 0;
    // ShowRiserAction owned by the main window, without sound and with the default key; a
    // click runs TfrmRiloMain.ShowLeaveWordPage.
    virtual void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) = 0;
    // TfrmRiloMain.StartAfterShow: loads the plug-ins, then asks for the login (message 6297).
    virtual void StartAfterShow() = 0;
    // TfrmRosterWindow.DockToMainWindow.
    virtual void DockToMainWindow() = 0;
    virtual void ShowRosterWindow() = 0;
    virtual void ShowMainWindow() = 0;
};

// What the queued start-up actions open after a login.
class TStartupActionTarget {
public:
    virtual ~TStartupActionTarget() = default;
    // OpenChatWindow with no resource, raised.
    virtual void OpenChatWindow(const QString& jid) = 0;
    // The add-contact form TfrmAdd: first account type, the account filled in, shown, the
    // nickname field focused.
    virtual void ShowAddContactForm(const QString& jid) = 0;
    // ShowProfile: the contact's profile window.
    virtual void ShowProfile(const QString& jid) = 0;
};

} // namespace rilo
