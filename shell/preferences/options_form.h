#pragma once

// The preferences dialog: the one window in which the user changes the client's settings.
// Two trees on the left choose one of seven pages (personal data, personal settings,
// messages, preferences, sound and video, network, skins); OK, Apply and Cancel at the bottom.
// Loading fills every page; saving checks the pages first, writes the preferences file once
// and fires "/session/prefs". The dialog exists at most once.

#include "core/listener_handle.h"
#include "shell/preferences/options_services.h"
#include "ui/dockable_form.h"

#include <QPointer>

class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace rilo {

class TJabberProfile;
class TModalFormManager;
class TOptionsHistoryPage;
class TOptionsPersonalPage;
class TOptionsSettingsPage;
class TOptionsSoundPage;
class TOptionsStartupPage;
class TProxySettingsPage;
class TSkinsPage;

// What the dialog reaches outside the shell; any of them may be null.
struct TOptionsOutside {
    TShellWindowServices* Windows = nullptr;
    TOptionsPortraits* Portraits = nullptr;
    TOptionsMainWindow* MainWindow = nullptr;
    TModalFormManager* Modals = nullptr;
};

// The pages by their names "0" to "6".
enum TOptionsPage : int {
    pagPersonal = 0,
    pagSettings = 1,
    pagHistory = 2,
    pagStartup = 3,
    pagSound = 4,
    pagNetwork = 5,
    pagSkins = 6,
};

class TfmOptions : public TfrmDockable {
public:
    // Needs the context's active session (its preferences).
    TfmOptions(TSessionContext& context, const TOptionsOutside& outside);
    ~TfmOptions() override;

    QString ClassName() const override { return QStringLiteral("TfmOptions"); }
    bool HasDialogBorder() const override { return true; }

    void LoadCaptions();
    void LoadSettings();
    // The checks before saving; true when refused (a toast told why, the page shows and the
    // control has the focus).
    bool Validate();
    bool ValidateProxy();
    void SaveSettings();
    void EnableAccountControls(bool enabled, const QColor& colour);

    void btnOKClick();
    void btnApplyClick();
    void btnCancelClick();
    void tvPerSetupClick();
    void tvSysSetupClick();
    void btnPerSetupClick();
    void btnSysSetupClick();

    // The page shown.
    int ActivePage() const;
    void SelectPage(int page);
    bool OtherSettingsChanged() const { return otherChanged_; }
    // OK sent a changed friend policy and the window waits, hidden, for the reply.
    bool WaitingToClose() const { return waitingToClose_; }
    bool LoggedIn() const;
    // The active account's profile: the one named by the first nine characters of the bare
    // JID; null when there is none.
    TJabberProfile* ActiveProfile() const;

    QPushButton* btnPerSetup;
    QTreeWidget* tvPerSetup;
    QPushButton* btnSysSetup;
    QTreeWidget* tvSysSetup;
    QStackedWidget* Notebook1;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QPushButton* btnApply;

    TOptionsPersonalPage* PersonalPage;
    TOptionsSettingsPage* SettingsPage;
    TOptionsHistoryPage* HistoryPage;
    TOptionsStartupPage* StartupPage;
    TOptionsSoundPage* SoundPage;
    TProxySettingsPage* NetworkPage;
    TSkinsPage* SkinsPage;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void BuildFrame();
    void BuildPages();
    QTreeWidget* BuildTree(const QString& name, int pages);
    void EnableApply();
    void OtherChanged();
    bool Refuse(const QString& text, int page, QWidget* focus);
    void Toast(const QString& text);
    TPrefController& Prefs() const;
    // The account text: the first nine characters of the bare JID.
    QString AccountText() const;
    void FormShow();

    TSessionContext& context_;
    TOptionsOutside outside_;
    bool otherChanged_ = false;
    bool waitingToClose_ = false;
    bool personalCollapsed_ = false;
    // While the dialog waits hidden for the server: a dropped connection ends the wait.
    TListenerHandle disconnectListener_;
};

// ShowOptions: makes, fills and shows the dialog, or shows the one that exists as it is.
TfmOptions* ShowOptions(TSessionContext& context, const TOptionsOutside& outside);
// The dialog that exists; null for none.
TfmOptions* OptionsInstance();
// Frees the dialog when it exists.
void FreeOptions();

} // namespace rilo
