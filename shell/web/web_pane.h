#pragma once

// The main window's web pane: tabs over the service's web portal (home, card service, voice
// mail, three fixed sites, and the registration and custom tabs made at run time), the address
// box, the toolbar's Back, Forward, Stop and Refresh, the browsers' events, and the page actions
// of the portal's pages (dial links, log-out, test call, registration end).

#include "core/listener_handle.h"
#include "shell/web/web_browser.h"
#include "shell/web/web_portal.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

class QComboBox;
class QKeyEvent;
class QLabel;
class QScrollBar;
class QStackedWidget;
class QWidget;

namespace rilo {

class TConfigBinding;
class TImageButton;
class TJabberSession;
class TWebBrowserFactory;
class TfrmRiloMain;

// What the pane calls outside itself.
class TWebPaneServices {
public:
    virtual ~TWebPaneServices() = default;
    // The plain short toast.
    virtual void ShowToast(const QString& text) = 0;
    // The sound device is taken by a voice mail or a voice chat.
    virtual bool AudioBusy() = 0;
    virtual void StartPhoneCall(const QString& number, const QString& extension, const QString& name,
        const QString& contactJid, bool isBook, bool isWebCard)
        = 0;
    // The main window's log-out.
    virtual void Logout() = 0;
    // Puts the account id into the login panel's profile box and runs its change handler;
    // nothing without a login panel.
    virtual void FillLoginAccount(const QString& accountId) = 0;
    // The voice-mail list and the message recorder on the voice-mail page.
    virtual void ShowVoiceMailList() = 0;
    virtual void ShowMessageRecorder() = 0;
    virtual void ShowSmsComposer() = 0;
    // The own nickname the window shows.
    virtual QString OwnNick() = 0;
    // Switches the window to full mode when it is in simple mode.
    virtual void ShowFullMode() = 0;
};

class TWebPane {
public:
    enum TPageKind {
        kHome = 1,
        kTelbook = 2,
        kCard = 3,
        kRegist = 4,
        kCustom = 5,
        kBlog = 6,
        kVoiceMail = 7,
        kSiteA = 9,
        kSiteB = 10,
    };
    static constexpr int kKinds = 11;
    // The version text the portal's addresses carry.
    static const QString kVersionText;

    // Builds the tabs, the address row and the notebook pages into the form and opens the home
    // browser on the welcome address.
    TWebPane(TfrmRiloMain& form, TJabberSession& session, TConfigBinding& config, TWebBrowserFactory& browsers,
        TWebPaneServices& services);
    ~TWebPane();
    TWebPane(const TWebPane&) = delete;
    TWebPane& operator=(const TWebPane&) = delete;

    // The home browser, made anew on the address.
    void OpenWebPane(const QString& url);
    void FreeHomeBrowser();
    void NavigateTo(TWebBrowser* browser, const QString& url);
    void RecordVisit(const QString& url);

    // Tab selection.
    void imbFirstPageClick();
    void imbTelbookClick();
    void imbVcardClick();
    void imbleavemsgClick();
    void SelectBlogTab();
    void SelectSiteTabA();
    void SelectSiteTabB();
    void SelectRegisterTab();
    void SelectCustomTab();
    void CreateRunTimeTab(const QString& name);
    void RemoveRegisterTab();
    void RemoveRunTimeTab(const QString& name);
    void btnWebPageCloseClick();
    void ShowVCardPage();
    void ShowLeaveWordPage();

    // Toolbar.
    void btnWebBackClick();
    void btnWebForwardClick();
    void btnWebStopClick();
    void btnWebRefreshClick();
    void btnWebHomeClick();
    void btnWebHelpClick();
    void btnWebMessageClick();

    // The toolbar strip when the pane is too narrow: +1 shows it from the next button on, -1
    // from the previous; the arrows are enabled while there is more to see that way.
    void ScrollWebToolbar(int step);
    void UpdateWebToolbarArrows();
    int FWebToolbarIndex = 0;

    // The main window's keys: Alt with Right or Left clicks Forward or Back while enabled; true
    // when the key was used.
    bool FormKeyDown(const QKeyEvent& event);

    // The address box: Enter, and a selection made with the mouse.
    void URLsKeyDown(int key);
    void URLsClick();

    // The welcome-page command of the menus.
    void OpenWelcomePage();
    // Back to the logged-out state: the home browser on the welcome address; the phone-book,
    // card and run-time tabs gone with their browsers, histories and the portal's cookies (the
    // previous account's addresses carry its password); the address list empty; the stand-in
    // page shown, the home tab highlighted, the phone-book button disabled.
    void ResetWebPane();
    // The login has brought the roster: the registration tab goes and the home tab opens the
    // portal logged in.
    void ShowPortalAfterLogin();
    void EnableVoiceMailButton(bool enabled);
    // Window message 9690: lParam 1 scrolls the voice-mail page up, anything else down.
    void WMWebScroll(qint64 lParam);

    // The portal login address of the session's account.
    QString WebLoginUrl() const;
    QString WelcomeUrl() const;

    // State, for the window's other parts and for tests.
    int CurrentPageKind() const { return currentKind_; }
    const QString& PageUrl(int kind) const { return pageUrl_[kind]; }
    const QStringList& PageHistory(int kind) const { return history_[kind]; }
    int HistoryIndex() const { return historyIndex_; }
    const QString& CustomAddress() const { return customAddress_; }
    TWebBrowser* Browser(int kind) const { return browsers_[kind]; }
    // The notebook page shown.
    QString ShownPage() const;
    int RunTimeTabCount() const { return runTimeTabs_; }
    TImageButton* RunTimeTab(const QString& name) const;
    QLabel* RunTimeLabel(const QString& name) const;
    TImageButton* FixedTab(int kind) const { return tabs_[kind]; }

    QLabel* Label4 = nullptr;
    QComboBox* URLs = nullptr;
    // The voice-mail page: the viewport, its content, the scroll bar and the wheel catcher.
    QWidget* AdvPanel5 = nullptr;
    QWidget* panScrllBar = nullptr;
    QWidget* panShowAudioWord = nullptr;
    QWidget* panShowRecordWord = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QWidget* StringGrid1 = nullptr;

    // Makes the custom tab when missing, selects it and opens the address there.
    void OpenInCustomTab(const QString& url);

private:
    void BuildTabs();
    void BuildAddressRow();
    void BuildPages();
    void ShowPage(const QString& name);
    TWebBrowser* MakeBrowser(int kind);
    void SelectFixedTab(int kind);
    // Shows the tab's page, or opens its first address when it was not opened yet.
    void OpenTab(int kind);
    QString FirstAddress(int kind) const;
    void SetBackForward(bool back, bool forward);
    void UnhighlightTabsBut(int kind);
    void HighlightRunTimeTab(int kind);
    // Opens the address box's text in the custom tab; false when it is refused.
    bool AddressEntered();
    QString AccountPageUrl(const QString& base) const;
    void ShiftRunTimeTabs(int number);
    QString PreviousRunTimeTabName(int number) const;
    void ViewportResized();
    std::vector<TImageButton*> ToolbarButtons() const;
    // Back (-1) or Forward (+1) in the current tab.
    void HistoryStep(int step);
    // Stop or Refresh of the current tab's browser.
    void PageCommand(void (TWebBrowser::*command)());

    // The browsers' events.
    bool BeforeNavigate(int kind, const TNavigation& navigation);
    // A frame of the shown page navigates: its dial links.
    bool FrameNavigate(int kind, const TNavigation& navigation);
    void NavigateComplete(int kind, const QUrl& url);
    void CommandStateChange(int kind, int command, bool enable);
    void DocumentComplete(int kind);
    // The page actions of the portal's pages.
    void DialFromPage(const QUrl& url, bool fromCard);
    void HomePageActions(const QUrl& url);
    void RegistrationEnd(const QUrl& url);
    TPortalHosts PortalHosts() const;
    // Whether the navigation under way in the tab was started by a portal page (its link, form,
    // script, or a redirect of a navigation the client or a portal page started): only those
    // run page actions, never one a foreign page started, a reload or Back and Forward.
    bool PortalStarted(int kind) const { return trust_[kind] == kTrustPortal; }
    // A login page that answers without a redirect is reloaded once per arrival.
    void ReloadLoginPageOnce(int kind);
    // The address box shows where the current tab is (without an account page's password).
    void ShowAddress(const QString& url);

    TfrmRiloMain& form_;
    TJabberSession& session_;
    TConfigBinding& config_;
    TWebBrowserFactory& factory_;
    TWebPaneServices& services_;

    std::array<QPointer<TWebBrowser>, kKinds> browsers_ {};
    std::array<TImageButton*, kKinds> tabs_ {};
    std::array<QLabel*, kKinds> tabLabels_ {};
    std::array<QString, kKinds> pageUrl_ {};
    std::array<bool, kKinds> pageLoaded_ {};
    std::array<bool, kKinds> savedBack_ {};
    std::array<bool, kKinds> savedForward_ {};
    std::array<QStringList, kKinds> history_ {};
    enum TTrust { kTrustNone, kTrustClient, kTrustPortal };
    std::array<TTrust, kKinds> trust_ {};
    std::array<bool, kKinds> loginReloaded_ {};
    // Whether the frames loading with the page under way may act.
    std::array<bool, kKinds> framesTrusted_ {};
    int historyIndex_ = -1;
    int currentKind_ = kHome;
    bool programNavigation_ = false;
    bool customNavigation_ = false;
    int customCompletions_ = 0;
    QString customAddress_;
    QString customCurrentUrl_;
    int runTimeTabs_ = 0;
    bool addressKeyPressed_ = false;
    bool addressKeySelect_ = false;
    int lastViewportHeight_ = 0;
    QWidget* Panel1 = nullptr;
};

} // namespace rilo
