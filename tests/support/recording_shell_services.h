/*
 * Replaces the objects, windows and desktop queries that the start-up and the main window depend
 * on, so their order of work can be tested without a real desktop. Each recorder has its own log,
 * so order can be checked within one recorder but not between two. Client objects are the
 * exception in lifetime: they write their end into the log of the factory that made them. Where an
 * answer or a failure is needed, it comes from a public field or a function that the test sets.
 */
#pragma once

// Recording fakes of the shell's seams (for test programs that link the shell), in the style
// of recording_services.h: one recorder per service interface, each with a CallLog of the
// operations' names and their arguments as text.

#include "shell/main_window/main_messages.h"
#include "support/recording_services.h"
#include "ui/client_services.h"
#include "ui/public_function_skin.h"
#include "ui/window_services.h"

#include <QMap>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

namespace rilo::test {

// ---- the start-up's long-lived objects ----

// The objects it makes record their end into the factory's log as "Free" with the class name
// of the object; the factory outlives them.
class RecordingClientObjects : public TClientObjectFactory {
public:
    // Does nothing but report its end, which puts creation and destruction into one sequence. A
    // test can thus check that objects are released in the right order, not just that they are
    // released.
    class Object : public TClientObject {
    public:
        Object(CallLog& calls, QString className)
            : calls_(calls)
            , className_(std::move(className))
        {
        }
        ~Object() override { calls_.Add(QStringLiteral("Free"), { className_ }); }

    private:
        // A reference to the factory's own log, so the factory must not be destroyed while one of
        // its objects lives: the destructor would write to a dead log.
        CallLog& calls_;
        QString className_;
    };

    std::unique_ptr<TClientObject> CreateUDPController(int port) override
    {
        // The port is the only argument these makers log. The others that take one are given a
        // session, which is ignored.
        return Make(QStringLiteral("CreateUDPController"), QStringLiteral("TVexaUDPController"),
            { QString::number(port) });
    }
    std::unique_ptr<TClientObject> CreateFileServer(TJabberSession&) override
    {
        return Make(QStringLiteral("CreateFileServer"), QStringLiteral("TVexaFileServer"));
    }
    std::unique_ptr<TClientObject> CreateGUIFactory(TJabberSession&) override
    {
        return Make(QStringLiteral("CreateGUIFactory"), QStringLiteral("TGUIFactory"));
    }
    std::unique_ptr<TClientObject> CreateNotifyController(TJabberSession&) override
    {
        return Make(QStringLiteral("CreateNotifyController"), QStringLiteral("TNotifyController"));
    }
    std::unique_ptr<TClientObject> CreateSubController(TJabberSession&) override
    {
        return Make(QStringLiteral("CreateSubController"), QStringLiteral("TSubController"));
    }
    std::unique_ptr<TClientObject> CreateVexaController() override
    {
        return Make(QStringLiteral("CreateVexaController"), QStringLiteral("TVexaController"));
    }
    std::unique_ptr<TClientObject> CreateVexaRoster() override
    {
        return Make(QStringLiteral("CreateVexaRoster"), QStringLiteral("TVexaRoster"));
    }
    std::unique_ptr<TClientObject> CreateVexaPPDB() override
    {
        return Make(QStringLiteral("CreateVexaPPDB"), QStringLiteral("TVexaPPDB"));
    }

    CallLog calls;

private:
    std::unique_ptr<TClientObject> Make(
        const QString& operation, const QString& className, const QStringList& args = {})
    {
        // The operation name and arguments are logged now; the class name shows up only when the
        // object ends. CreateUDPController(5000) logs "CreateUDPController" with "5000", and later
        // "Free" with "TVexaUDPController".
        calls.Add(operation, args);
        return std::make_unique<Object>(calls, className);
    }
};

// ---- before any window exists ----

class RecordingStartupUi : public TStartupUi {
public:
    // Returns at once, where a real box would wait for the user.
    void ShowErrorBox(const QString& text) override { calls.Add(QStringLiteral("ShowErrorBox"), { text }); }
    void UseLanguage(const QString& locale) override { calls.Add(QStringLiteral("UseLanguage"), { locale }); }
    void SetApplicationIcon(const QString& iconFile) override
    {
        calls.Add(QStringLiteral("SetApplicationIcon"), { iconFile });
    }

    CallLog calls;
};

// ---- the main routine's windows ----

class RecordingClientWindows : public TClientWindows {
public:
    void CreateMainWindow() override { calls.Add(QStringLiteral("CreateMainWindow")); }
    void CreateLoginingPanel() override { calls.Add(QStringLiteral("CreateLoginingPanel")); }
    void CreateVoipPanel() override
    {
        calls.Add(QStringLiteral("CreateVoipPanel"));
        // Thrown after the entry is made, so the log shows the attempt even when it fails, and the
        // entries that follow show what the caller still did.
        if (voipPanelFails)
            throw std::runtime_error("no panel");
    }
    void CreateRosterWindow() override { calls.Add(QStringLiteral("CreateRosterWindow")); }
    void CreateEmoticons() override { calls.Add(QStringLiteral("CreateEmoticons")); }
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override
    {
        calls.Add(QStringLiteral("ShowRiserAction"), { text, data, actionName });
    }
    void StartAfterShow() override { calls.Add(QStringLiteral("StartAfterShow")); }
    void DockToMainWindow() override { calls.Add(QStringLiteral("DockToMainWindow")); }
    void ShowRosterWindow() override { calls.Add(QStringLiteral("ShowRosterWindow")); }
    void ShowMainWindow() override { calls.Add(QStringLiteral("ShowMainWindow")); }

    // CreateVoipPanel throws (after it was recorded).
    bool voipPanelFails = false;
    CallLog calls;
};

// ---- the start-up actions ----

class RecordingStartupActions : public TStartupActionTarget {
public:
    void OpenChatWindow(const QString& jid) override { calls.Add(QStringLiteral("OpenChatWindow"), { jid }); }
    void ShowAddContactForm(const QString& jid) override
    {
        calls.Add(QStringLiteral("ShowAddContactForm"), { jid });
    }
    void ShowProfile(const QString& jid) override { calls.Add(QStringLiteral("ShowProfile"), { jid }); }

    CallLog calls;
};

// ---- the main window and the desktop ----

class RecordingShellWindow : public TShellWindowServices {
public:
    QWidget* MainWindow() override
    {
        // Logged although it is a query, so an exact comparison of the log must count each lookup
        // of the main window. ApplicationActive, ActiveWindow and PresenceToastsAllowed leave no
        // entry.
        calls.Add(QStringLiteral("MainWindow"));
        return mainWindow;
    }
    bool GetLastInputInfo(std::uint32_t& lastInputTick) override
    {
        calls.Add(QStringLiteral("GetLastInputInfo"));
        // On failure lastInputTick is left untouched, so a caller must check the result before
        // using the value.
        if (!hasIdleSource)
            return false;
        lastInputTick = lastInput;
        return true;
    }
    void DebugLog(const QString& text) override { calls.Add(QStringLiteral("DebugLog"), { text }); }
    // The element as its XML; "-" for none.
    void IqResult(const QString& event, TXMLTag* tag) override
    {
        // A null tag is accepted and logged as "-", which keeps the entry at two arguments.
        calls.Add(QStringLiteral("IqResult"), { event, tag ? tag->ToXml() : QStringLiteral("-") });
    }

    // Docking and the tray
    bool IsMinimized() override
    {
        calls.Add(QStringLiteral("IsMinimized"));
        return mainWindowMinimized;
    }
    // The page of dockPages whose name matches without regard to case.
    QWidget* DockHostPage(const QString& pageName) override
    {
        calls.Add(QStringLiteral("DockHostPage"), { pageName });
        // Walks the map because a QMap lookup by key would respect case. Keys come in ascending
        // order, so if two differ only in case the first in that order wins: "Calls" is found
        // before "calls", whichever is asked for. An unknown page gives null.
        for (auto page = dockPages.cbegin(); page != dockPages.cend(); ++page) {
            if (page.key().compare(pageName, Qt::CaseInsensitive) == 0)
                return page.value();
        }
        return nullptr;
    }
    void StopTrayAlert() override { calls.Add(QStringLiteral("StopTrayAlert")); }

    // Notifications
    bool ApplicationActive() override { return applicationActive; }
    QWidget* ActiveWindow() override { return activeWindow; }
    // The window's object name.
    void FlashWindow(QWidget* window) override { calls.Add(QStringLiteral("FlashWindow"), { NameOf(window) }); }
    void TrayAlert() override { calls.Add(QStringLiteral("TrayAlert")); }
    void BringToFront(QWidget* window) override { calls.Add(QStringLiteral("BringToFront"), { NameOf(window) }); }
    bool PresenceToastsAllowed() override { return presenceToastsAllowed; }
    void SetPresetAccount(const QString& account) override
    {
        calls.Add(QStringLiteral("SetPresetAccount"), { account });
    }

    // What the queries answer.
    QWidget* mainWindow = nullptr;
    bool mainWindowMinimized = false;
    // The widgets are borrowed: the test owns them and must keep them alive while pages are looked
    // up.
    QMap<QString, QWidget*> dockPages;
    bool hasIdleSource = false;
    // Answered only while hasIdleSource is true; setting this field alone has no effect.
    std::uint32_t lastInput = 0;
    bool applicationActive = false;
    // May be null, which ActiveWindow then answers as it is.
    QWidget* activeWindow = nullptr;
    bool presenceToastsAllowed = true;
    CallLog calls;

private:
    // A null window becomes "-", while a window without an object name becomes an empty string, so
    // the two stay distinct in the log. Tests that tell windows apart must name them.
    static QString NameOf(const QWidget* window) { return window ? window->objectName() : QStringLiteral("-"); }
};

// Names emoticon n "/:n".
class RecordingEmoticons : public TEmoticonTable {
public:
    QString EmoticonName(int number) const override
    {
        calls.Add(QStringLiteral("EmoticonName"), { QString::number(number) });
        // Any number is accepted, with no range check: 5 gives "/:5" and -1 gives "/:-1".
        return QStringLiteral("/:") + QString::number(number);
    }

    // Mutable because EmoticonName is const and still has to record its call.
    mutable CallLog calls;
};

// ---- image buttons ----

class RecordingImageButton : public TImageButtonRedraw {
public:
    void RedrawImage() override { calls.Add(QStringLiteral("RedrawImage")); }

    CallLog calls;
};

// ---- the main window's other parts, as its message handlers call them ----

class RecordingMainWindowCommands : public TMainWindowCommands {
public:
    void ShowLoginForm() override { calls.Add(QStringLiteral("ShowLoginForm")); }
    void ShowLoginFormAndLogin() override { calls.Add(QStringLiteral("ShowLoginFormAndLogin")); }
    void Reconnect() override
    {
        calls.Add(QStringLiteral("Reconnect"));
        // Runs after the entry is made, so whatever the function logs here follows "Reconnect".
        // The check matters because calling an empty std::function throws.
        if (reconnect)
            reconnect();
    }
    void EnableContactMenus(bool enabled) override
    {
        calls.Add(QStringLiteral("EnableContactMenus"), { Flag(enabled) });
    }
    void EnableConnectedMenus(bool enabled) override
    {
        calls.Add(QStringLiteral("EnableConnectedMenus"), { Flag(enabled) });
    }
    void ShowReconnectCaptions(const QString& loginCaption, const QString& statusCaption) override
    {
        calls.Add(QStringLiteral("ShowReconnectCaptions"), { loginCaption, statusCaption });
    }
    void ShowToast(const QString& text) override { calls.Add(QStringLiteral("ShowToast"), { text }); }
    // The panel's object name.
    void ShowPagePanel(QWidget* panel) override
    {
        // A missing panel is logged as "-" and a panel without a name as an empty string.
        calls.Add(QStringLiteral("ShowPagePanel"), { panel ? panel->objectName() : QStringLiteral("-") });
    }
    void ScrollVoiceMailPage(qint64 wParam, qint64 lParam) override
    {
        calls.Add(QStringLiteral("ScrollVoiceMailPage"), { QString::number(wParam), QString::number(lParam) });
    }
    QString ContactAt(const QPoint& globalPos) override
    {
        calls.Add(QStringLiteral("ContactAt"));
        // The point is passed to the test's function but not logged. Without a function every
        // point counts as having no contact.
        return contactAt ? contactAt(globalPos) : QString();
    }
    void StartFileSend(const QString& fullJid, const QString& fileName) override
    {
        calls.Add(QStringLiteral("StartFileSend"), { fullJid, fileName });
    }

    // The contact under a point; empty: none.
    std::function<QString(const QPoint&)> contactAt;
    // What Reconnect does besides being recorded; empty: nothing.
    std::function<void()> reconnect;
    CallLog calls;

private:
    // Flags are logged here as "1" and "0", not as the words that BoolArg gives for the main
    // window's fakes, so expected values can't be copied between the two.
    static QString Flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }
};

} // namespace rilo::test
