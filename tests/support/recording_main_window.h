/*
 * Lets the main window's logic run with no real windows behind it: operations are written to a log
 * and return at once, and questions are answered from public fields that a test sets beforehand.
 * The host and the services keep separate logs, so the order of calls across the two can't be read
 * from them. Two operations can also run code of the test or the caller: the OK box through a
 * hook, and the vCard editor through the callback it is given.
 */
#pragma once

// Recording fakes of the main window's seams: the window's other controllers (TMainWindowHost)
// and the windows and subsystems its reactions and commands reach (TMainWindowServices). Each
// records the operations (not the plain queries, which answer from its fields) in a CallLog.

#include "core/jabber_profile.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window_services.h"
#include "support/call_log.h"

#include <QColor>
#include <QString>

#include <functional>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace rilo::test {

// Spells a flag for the log, so expected arguments must use exactly these words.
inline QString BoolArg(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Logs what the window is asked to do and, when a state is attached, mirrors the presence index,
// the tray tip and the gender into it. Code that reads those values back from the state needs the
// attachment; without it the calls are only logged.
class RecordingMainWindowHost : public TMainWindowHost {
public:
    std::int64_t WindowHandle() override { return handle; }
    void PostToSelf(std::uint32_t message) override
    {
        calls.Add(QStringLiteral("PostToSelf"), { QString::number(message) });
    }
    void CloseWindow() override { calls.Add(QStringLiteral("CloseWindow")); }
    QString MyDocumentsPath() override { return myDocumentsPath; }
    bool StartMinimizedWithAutoLogin() override { return startMinimizedWithAutoLogin; }
    void SetPresenceIcon(int index) override
    {
        // The state is written before the call is logged, so a hook that runs on the log entry
        // already sees the new index.
        if (state)
            state->FPresenceIndex = index;
        calls.Add(QStringLiteral("SetPresenceIcon"), { QString::number(index) });
    }
    void AddTrayIcon() override { calls.Add(QStringLiteral("AddTrayIcon")); }
    void RemoveTrayIcon() override { calls.Add(QStringLiteral("RemoveTrayIcon")); }
    void SetTrayTip(const QString& tip) override
    {
        if (state)
            state->FTrayTip = tip;
        calls.Add(QStringLiteral("SetTrayTip"), { tip });
    }
    void SetOwnNick(const QString& nick) override { calls.Add(QStringLiteral("SetOwnNick"), { nick }); }
    void SetStatusButtonImage(int index) override
    {
        calls.Add(QStringLiteral("SetStatusButtonImage"), { QString::number(index) });
    }
    void SetOwnGender(const QString& gender) override
    {
        // The gender is mirrored into the state too, under the same null check as the tip and the
        // icon.
        if (state)
            state->OwnGender = gender;
        calls.Add(QStringLiteral("SetOwnGender"), { gender });
    }
    void ShowBottomPanel(int height, TBottomPanelView view) override
    {
        // Any view other than RecentCalls is logged as "AddContact", so a further enum value would
        // need its own case here.
        calls.Add(QStringLiteral("ShowBottomPanel"),
            { QString::number(height),
                view == TBottomPanelView::RecentCalls ? QStringLiteral("RecentCalls")
                                                      : QStringLiteral("AddContact") });
    }
    void ClickVisibleModeButton() override { calls.Add(QStringLiteral("ClickVisibleModeButton")); }
    void SetEmoticonListsColor(const QColor& color) override
    {
        // QColor::name() gives the form #rrggbb without alpha: opaque and half-transparent red
        // both log as "#ff0000".
        calls.Add(QStringLiteral("SetEmoticonListsColor"), { color.name() });
    }
    void MinimizeToTray() override { calls.Add(QStringLiteral("MinimizeToTray")); }

    // Where SetTrayTip and SetPresenceIcon keep what they show, as the window does; may be null.
    TMainWindowState* state = nullptr;
    // Borrowed by nothing and checked by nothing: WindowHandle answers it as it stands, 0 until a
    // test sets it.
    std::int64_t handle = 0;
    QString myDocumentsPath;
    bool startMinimizedWithAutoLogin = false;
    CallLog calls;
};

// Logs the operations and answers the questions from the fields at the end of the class. An
// operation doesn't change those answers, so a test that needs a changed answer halfway through
// sets the field itself, for example from a hook.
class RecordingMainWindowServices : public TMainWindowServices {
public:
    void ShowLoginForm() override { calls.Add(QStringLiteral("ShowLoginForm")); }
    void ShowLoginFormAndLogin() override { calls.Add(QStringLiteral("ShowLoginFormAndLogin")); }
    void ShowOptions() override { calls.Add(QStringLiteral("ShowOptions")); }
    void FreeOptions() override { calls.Add(QStringLiteral("FreeOptions")); }
    void MessageBoxOk(const QString& text) override
    {
        calls.Add(QStringLiteral("MessageBoxOk"), { text });
        // The hook runs after the entry is made and before the method returns, so calls it causes
        // on these services are logged after "MessageBoxOk". It stands for things that happen
        // while a modal box blocks its caller.
        if (onMessageBoxOk)
            onMessageBoxOk();
    }
    bool MessageBoxYesNo(const QString& caption, const QString& text, bool questionIcon) override
    {
        calls.Add(QStringLiteral("MessageBoxYesNo"), { caption, text, BoolArg(questionIcon) });
        // The answer is yes unless a test says otherwise, so testing the declined path means
        // setting yesNoAnswer to false first.
        return yesNoAnswer;
    }
    bool MessageBoxDlgOkCancel(const QString& caption, const QString& text) override
    {
        calls.Add(QStringLiteral("MessageBoxDlgOkCancel"), { caption, text });
        return okCancelAnswer;
    }
    void CloseModalWindows() override { calls.Add(QStringLiteral("CloseModalWindows")); }
    void CreatePortraitManager() override { calls.Add(QStringLiteral("CreatePortraitManager")); }
    void FreePortraitManager() override { calls.Add(QStringLiteral("FreePortraitManager")); }
    void AttachOwnPortrait(const QString& bareJid) override
    {
        calls.Add(QStringLiteral("AttachOwnPortrait"), { bareJid });
    }
    void DetachOwnPortrait() override { calls.Add(QStringLiteral("DetachOwnPortrait")); }
    // The editor closes at once unless the test keeps it open.
    void ShowOwnVCardModal(std::function<void()> closed) override
    {
        // By default the callback runs before this method returns, so the caller's next statement
        // comes after it. With keepOwnVCardOpen set, the callback is stored instead, and the
        // caller goes on while the editor counts as open. An empty callback is accepted either
        // way.
        calls.Add(QStringLiteral("ShowOwnVCardModal"));
        if (keepOwnVCardOpen)
            ownVCardClosed.push_back(std::move(closed));
        else if (closed)
            closed();
    }
    // The editor kept open goes: what waited for it runs.
    void CloseOwnVCardEditor()
    {
        // The list is emptied before the first callback runs. A callback that opens the editor
        // again therefore adds to the fresh member and not to the list being walked, and its own
        // callback waits for the next CloseOwnVCardEditor. A second call with nothing waiting does
        // nothing.
        for (const std::function<void()>& closed : std::exchange(ownVCardClosed, {}))
            if (closed)
                closed();
    }
    // Only logged: callbacks kept by ShowOwnVCardModal stay waiting until the test calls
    // CloseOwnVCardEditor.
    void CloseOwnVCard() override { calls.Add(QStringLiteral("CloseOwnVCard")); }
    void CloseSubscribeDialogs() override { calls.Add(QStringLiteral("CloseSubscribeDialogs")); }
    void FreeAddRosterForm() override { calls.Add(QStringLiteral("FreeAddRosterForm")); }
    bool HasRosterWindow() override { return hasRosterWindow; }
    TRosterSelection GetSelection() override { return selection; }
    void SetStatusImage(int index) override
    {
        calls.Add(QStringLiteral("SetStatusImage"), { QString::number(index) });
    }
    void BeginNewGroup() override { calls.Add(QStringLiteral("BeginNewGroup")); }
    void popGrpRenameClick() override { calls.Add(QStringLiteral("popGrpRenameClick")); }
    void M1Click() override { calls.Add(QStringLiteral("M1Click")); }
    void FindContact() override { calls.Add(QStringLiteral("FindContact")); }
    void popAudioChatClick() override { calls.Add(QStringLiteral("popAudioChatClick")); }
    void N15Click() override { calls.Add(QStringLiteral("N15Click")); }
    void N27Click() override { calls.Add(QStringLiteral("N27Click")); }
    bool AnyChatHoldsFileTransfer() override { return chatHoldsFileTransfer; }
    void AllowDropTransfers() override { calls.Add(QStringLiteral("AllowDropTransfers")); }
    void CloseAllChats() override { calls.Add(QStringLiteral("CloseAllChats")); }
    void OpenChatWindow(const QString& bareJid) override
    {
        calls.Add(QStringLiteral("OpenChatWindow"), { bareJid });
    }
    QString ShowChatPicker() override
    {
        calls.Add(QStringLiteral("ShowChatPicker"));
        // Answers at once, without waiting for a choice; pickedJid is empty until a test sets it.
        return pickedJid;
    }
    void CloseChatPicker() override { calls.Add(QStringLiteral("CloseChatPicker")); }
    void SetEmoticonsEnabled(bool enabled) override
    {
        calls.Add(QStringLiteral("SetEmoticonsEnabled"), { BoolArg(enabled) });
    }
    void SetEmoticonListsColor(const QColor& color) override
    {
        calls.Add(QStringLiteral("SetEmoticonListsColor"), { color.name() });
    }
    void SetupHistoryFolder(
        const QString& documentsFolder, const QString& accountId, TJabberProfile& profile) override
    {
        // Of the profile only its name is logged, and the profile itself is left unchanged.
        calls.Add(QStringLiteral("SetupHistoryFolder"), { documentsFolder, accountId, profile.Name });
    }
    void RefreshLocalEndpoints() override { calls.Add(QStringLiteral("RefreshLocalEndpoints")); }
    void CloseVoiceChat() override { calls.Add(QStringLiteral("CloseVoiceChat")); }
    bool HasSoundCard() override { return hasSoundCard; }
    void ShowNoSoundCardMessage() override { calls.Add(QStringLiteral("ShowNoSoundCardMessage")); }
    void StartPhoneCall(const QString& number, const QString& name, const QString& contactJid) override
    {
        // Doesn't set talking, just as HangUp doesn't clear it. A test that needs a call in
        // progress sets the field itself.
        calls.Add(QStringLiteral("StartPhoneCall"), { number, name, contactJid });
    }
    bool IsTalking() override { return talking; }
    void HangUp() override { calls.Add(QStringLiteral("HangUp")); }
    void ResetCallWindows() override { calls.Add(QStringLiteral("ResetCallWindows")); }
    void UpdateRecentCallForm() override { calls.Add(QStringLiteral("UpdateRecentCallForm")); }
    void CloseRecentCallForm() override { calls.Add(QStringLiteral("CloseRecentCallForm")); }
    void CloseMessageRecorder() override { calls.Add(QStringLiteral("CloseMessageRecorder")); }
    void CloseVoiceMailList() override { calls.Add(QStringLiteral("CloseVoiceMailList")); }
    void EnableVoiceMailButton(bool enabled) override
    {
        calls.Add(QStringLiteral("EnableVoiceMailButton"), { BoolArg(enabled) });
    }
    void ResetWebPane() override { calls.Add(QStringLiteral("ResetWebPane")); }
    void OpenWelcomePage() override { calls.Add(QStringLiteral("OpenWelcomePage")); }
    void FreeHomeBrowser() override { calls.Add(QStringLiteral("FreeHomeBrowser")); }
    void RequestVoiceMailList() override { calls.Add(QStringLiteral("RequestVoiceMailList")); }
    void OpenUrl(const QString& url) override { calls.Add(QStringLiteral("OpenUrl"), { url }); }
    QString WebServerAddress() override { return webServerAddress; }
    void RunStartupActions() override { calls.Add(QStringLiteral("RunStartupActions")); }

    // The defaults describe a window with a roster and a sound card, no call and no file transfer,
    // so a test sets only what differs.
    bool hasRosterWindow = true;
    TRosterSelection selection;
    bool chatHoldsFileTransfer = false;
    bool hasSoundCard = true;
    bool talking = false;
    QString webServerAddress = QStringLiteral("http://127.0.0.1");
    bool yesNoAnswer = true;
    // Runs while the OK box would be open.
    std::function<void()> onMessageBoxOk;
    bool okCancelAnswer = true;
    QString pickedJid;
    bool keepOwnVCardOpen = false;
    // Callbacks in the order the editor was opened. Those still here when the fake is destroyed
    // are dropped without running.
    std::vector<std::function<void()>> ownVCardClosed;
    CallLog calls;
};

} // namespace rilo::test
