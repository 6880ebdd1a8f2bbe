#pragma once

// The main window's centre pages, the bottom panel under the contact list, the own nickname,
// signature and status picture, its own maximised state and the placement kept in the
// preferences.

#include "core/listener_handle.h"

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace rilo {

class TJabberSession;
class TModalFormManager;
class TXMLTag;
class TfrmRiloMain;

// The windows of other subsystems that the bottom panel shows; nullptr where one does not
// exist.
class TMainPanelWindows {
public:
    virtual ~TMainPanelWindows() = default;
    // The contact list's selected group name when its selection is a group, else empty.
    virtual QString RosterSelectedGroup() = 0;
    // CreateAddContactForm: the add-contact form for the group.
    virtual QWidget* CreateAddContactForm(const QString& group) = 0;
    // The open add-contact form again: the account and group filled in, the account type
    // chosen, the first page shown; then its account box focused.
    virtual void ResetAddContactForm(QWidget* form, const QString& account, const QString& group) = 0;
    // Focuses the account box of a new add-contact form.
    virtual void FocusAddContactForm(QWidget* form) = 0;
    // GetRecentCallForm: the recent-calls window.
    virtual QWidget* GetRecentCallForm() = 0;
};

class TMainPanels : public QObject {
public:
    // The smallest client height a restored placement gets.
    static constexpr int kMinRestoredHeight = 473;

    // The session, the windows and the modal registry may be absent.
    TMainPanels(
        TfrmRiloMain& form, TJabberSession* session, TMainPanelWindows* windows, TModalFormManager* modals);

    // TfrmRiloMain.ShowPagePanel: shows the page and hides the other centre pages.
    void ShowPagePanel(QWidget* panel);
    // TfrmRiloMain.ShowBottomPanel: the add-contact or the recent-calls view at the height
    // (0: the height last unfolded to).
    void ShowBottomPanel(int height, bool addView);
    void ContentRelatorButtonClick();
    void Splitter1Moved();
    int Panel24Height() const;
    void SetPresetAccount(const QString& account);
    void FreeAddRosterForm();

    // The own identity row.
    void ShowOwnNickAndSign(const QString& nickname, const QString& signature);
    QString GetOwnGender() const;
    void SetOwnGender(const QString& gender);
    // The status button shows that picture of the 16-pixel list.
    void SetStatusButtonImage(int index);
    int StatusButtonImage() const { return statusImage_; }
    // The listener on the session's data signal.
    void DataStringCallback(const QString& event, TXMLTag* tag);
    // Removes the data listener (at the close, with the session's other listeners).
    void RemoveSessionListeners();

    // The window's own maximised state (0 normal, 2 maximised); only in full mode.
    void SetMaximizedState(int state);
    void SavePlacement();
    void RestorePlacement();
    // Message 10024: the window comes back from the tray or from being minimised, to the front.
    void WMShowClient();

    // TfrmRiloMain.SetViewMode (the frame's).
    std::function<void(bool full)> OnSetViewMode;
    // TfrmRiloMain.SetOwnNick: the title and the tray tip.
    std::function<void(const QString& nickname)> OnSetOwnNick;
    // TfrmRiloMain.RequestPortraitId with the own bare JID.
    std::function<void(const QString& jid)> OnRequestPortraitId;
    // Shows or hides the contact list window's mode item.
    std::function<void(bool visible)> OnModeItemVisible;
    // Flashes the taskbar entry.
    std::function<void()> OnFlash;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int TitleBarHeight() const;
    void SetPanel24Height(int height);
    void ShowFoldGlyph(bool folded);
    void SaveFoldState();
    // The window docked in the panel, or nullptr.
    QWidget* DockedIn(QWidget* panel) const;
    void Dock(QWidget* panel, QWidget* window);
    void SetModeItemsVisible(bool visible);
    void PlaceSystemButtons51();

    TfrmRiloMain& form_;
    TJabberSession* session_;
    TMainPanelWindows* windows_;
    TModalFormManager* modals_;
    int statusImage_ = -1;
    TListenerHandle dataListener_;
};

} // namespace rilo
