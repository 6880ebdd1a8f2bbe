#pragma once

// What the contact list window calls in the windows and subsystems built beside it: the chat
// windows, the contacts' dialogs, media and telephony, the main window and the roster
// snapshot. The program installs the real ones; tests install recording fakes. Without
// services every call does nothing (and a query answers "no").

#include <QString>
#include <QStringList>
#include <QVariant>

namespace rilo {

class TRosterWindowServices {
public:
    virtual ~TRosterWindowServices() = default;

    // ---- conversations ----
    // OpenChatWindow with no resource, shown and brought forward.
    virtual void OpenChatWindow(const QString& bareJid) = 0;
    // The contact's chat window, found in the chat list or opened without being shown: whether
    // it accepts another transfer page (TfrmChat.CanAddFilePage), and its transfer pages.
    virtual bool CanAddFilePage(const QString& bareJid, int& pages) = 0;
    // StartFileSend with the chat window's page control and the chat window, then the line
    // Roster/360 + file name through AppendStatusLine.
    virtual void StartFileSendInChat(const QString& bareJid, const QString& fileName) = 0;
    // The chat window shown normally.
    virtual void RestoreChatWindow(const QString& bareJid) = 0;
    // StartFileSend with no page control and no chat window (a file dropped on a row).
    virtual void StartFileSend(const QString& fullJid, const QString& fileName) = 0;
    virtual void ShowMessageHistory(const QString& bareJid) = 0;
    // The broadcast composer TfrmBroadcastMsg: made when none is open, shown without the
    // focus (minimised without activation while the main window is), then shown and focused.
    virtual void ShowBroadcastComposer() = 0;

    // ---- the contacts' dialogs ----
    virtual void ShowProfile(const QString& bareJid) = 0;
    virtual void ShowRemoveContact(const QString& jid, const QString& group) = 0;
    // ShowRemoveGroup with a group name: true when the group was removed.
    virtual bool ShowRemoveGroup(const QString& group) = 0;
    // ShowRemoveGroup with a list of contacts instead of a name.
    virtual void ShowRemoveGroupContacts(const QStringList& jids) = 0;

    // ---- media and telephony ----
    virtual bool HasSoundCard() = 0;
    virtual void ShowNoSoundCardMessage() = 0;
    virtual void StartVoiceChat(const QString& jid) = 0;
    // GetCallRecordForm, TfrmRecordCall.ShowNumber and shown.
    virtual void ShowCallRecords(const QString& number) = 0;

    // ---- the main window ----
    virtual void btnCallRelatorClick() = 0;
    virtual void mnuAddContactClick() = 0;
    virtual void popSetModeClick() = 0;
    virtual void btnWebLeaveWordClick() = 0;
    // The full-mode button is visible and the window is not in its mode 2.
    virtual bool CanSwitchToFullMode() = 0;
    virtual void btnDoneModeClick() = 0;
    // A clickable toast on the main window; the action "AudioInfo" opens the voice-message
    // page (TfrmRiloMain.ShowLeaveWordPage).
    virtual void ShowRiserAction(const QString& text, const QVariant& data, const QString& actionName) = 0;
    // What the main window does once the roster arrived: the account configuration kept for
    // the web pane, the presence timer (20,000 ms) unless its gate is open, the login form
    // closed, and after a login the logging-in form closed, the web pane opened at the portal
    // login address and the phone-book button enabled.
    virtual void RosterArrived() = 0;

    // ---- the roster snapshot for other programs ----
    virtual void CreateSnapshotSection() = 0;
    virtual void WriteRosterSnapshot() = 0;
    virtual void CloseSnapshotSection() = 0;
};

// The services of a window that has none installed.
class TNoRosterWindowServices : public TRosterWindowServices {
public:
    void OpenChatWindow(const QString&) override { }
    bool CanAddFilePage(const QString&, int& pages) override
    {
        pages = 0;
        return false;
    }
    void StartFileSendInChat(const QString&, const QString&) override { }
    void RestoreChatWindow(const QString&) override { }
    void StartFileSend(const QString&, const QString&) override { }
    void ShowMessageHistory(const QString&) override { }
    void ShowBroadcastComposer() override { }
    void ShowProfile(const QString&) override { }
    void ShowRemoveContact(const QString&, const QString&) override { }
    bool ShowRemoveGroup(const QString&) override { return false; }
    void ShowRemoveGroupContacts(const QStringList&) override { }
    bool HasSoundCard() override { return false; }
    void ShowNoSoundCardMessage() override { }
    void StartVoiceChat(const QString&) override { }
    void ShowCallRecords(const QString&) override { }
    void btnCallRelatorClick() override { }
    void mnuAddContactClick() override { }
    void popSetModeClick() override { }
    void btnWebLeaveWordClick() override { }
    bool CanSwitchToFullMode() override { return false; }
    void btnDoneModeClick() override { }
    void ShowRiserAction(const QString&, const QVariant&, const QString&) override { }
    void RosterArrived() override { }
    void CreateSnapshotSection() override { }
    void WriteRosterSnapshot() override { }
    void CloseSnapshotSection() override { }
};

} // namespace rilo
