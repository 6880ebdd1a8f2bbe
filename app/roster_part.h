#pragma once

// The contact list window in the running client: made by the start-up, docked into the main
// window's contact page, and reached by the main window's menus through its services.

#include "app/folder_skinnable.h"
#include "contacts/roster_services.h"
#include "contacts/roster_window.h"
#include "shell/main_window/main_window_services.h"

#include <QPoint>
#include <QPointer>

#include <functional>
#include <memory>

namespace rilo {

class TJabberSession;
class TMainWindow;
class TModalFormManager;
class TPluginsPart;
class TVoipPart;
class TWebPart;

// The parts beside the contact list that its commands reach; any may be none.
struct TRosterPartLinks {
    TModalFormManager* Modals = nullptr;
    std::function<TPluginsPart*()> Plugins;
    std::function<TVoipPart*()> Voip;
    std::function<TWebPart*()> Web;
};

class TRosterPart : public TRosterWindowServices {
public:
    TRosterPart() = default;
    ~TRosterPart() override;
    TRosterPart(const TRosterPart&) = delete;
    TRosterPart& operator=(const TRosterPart&) = delete;

    // The window over the session, hidden until docked; the main window's services are the
    // ones its commands reach.
    void CreateRosterWindow(
        TMainWindow& mainWindow, TMainWindowServices& services, TJabberSession& session, TRosterPartLinks links);
    void DockToMainWindow();
    void ShowRosterWindow();
    // Frees the window (before the main window and the session go).
    void Close();

    TfrmRosterWindow* Window() const { return window_; }

    // What the main window's services ask of the contact list.
    bool HasRosterWindow() const { return window_ != nullptr; }
    TRosterSelection GetSelection();
    // The full JID of the contact row at a point of the screen; empty when none.
    QString ContactAt(const QPoint& globalPos) const;

    // The selected group's name; empty without a group selected.
    QString SelectedGroup();

    // TRosterWindowServices: the windows that exist are reached; the others (file transfer
    // pages) do nothing until their subsystems are put in.
    void OpenChatWindow(const QString& bareJid) override;
    bool CanAddFilePage(const QString& bareJid, int& pages) override;
    void StartFileSendInChat(const QString& bareJid, const QString& fileName) override;
    void RestoreChatWindow(const QString& bareJid) override;
    void StartFileSend(const QString& fullJid, const QString& fileName) override;
    void ShowMessageHistory(const QString& bareJid) override;
    void ShowBroadcastComposer() override;
    void ShowProfile(const QString& bareJid) override;
    void ShowRemoveContact(const QString& jid, const QString& group) override;
    bool ShowRemoveGroup(const QString& group) override;
    // The list of contacts names no group: the removal finds nothing to remove and opens no
    // dialog (the list is empty whenever the contact list asks).
    void ShowRemoveGroupContacts(const QStringList&) override { }
    bool HasSoundCard() override;
    void ShowNoSoundCardMessage() override;
    void StartVoiceChat(const QString& fullJid) override;
    void ShowCallRecords(const QString& number) override;
    void btnCallRelatorClick() override;
    void mnuAddContactClick() override;
    void popSetModeClick() override;
    void btnWebLeaveWordClick() override;
    bool CanSwitchToFullMode() override;
    void btnDoneModeClick() override;
    void ShowRiserAction(const QString& text, const QVariant& data, const QString& actionName) override;
    void RosterArrived() override;
    // The snapshot's section follows the session by itself; the list only asks for rewrites.
    void CreateSnapshotSection() override { }
    void WriteRosterSnapshot() override;
    void CloseSnapshotSection() override { }

private:
    TMainWindow* mainWindow_ = nullptr;
    TMainWindowServices* services_ = nullptr;
    TJabberSession* session_ = nullptr;
    TRosterPartLinks links_;
    QPointer<TfrmRosterWindow> window_;
    // The contact list among the main window's skinnable windows.
    std::unique_ptr<TFolderSkinnable<TfrmRosterWindow>> skinnable_;
};

} // namespace rilo
