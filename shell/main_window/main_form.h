#pragma once

// The main window as a view: its controls under their own names, laid out in the built-in
// look, and the state its controllers share. What the window does lives in the controllers
// (frame, panels, timers, tray, messages, session reactions, skins, menus).

#include "core/pref_controller.h"
#include "core/timer.h"
#include "ui/image_list.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace rilo {

class TImageButton;

// The state of the main window that more than one of its controllers reads or writes.
struct TMainWindowState {
    bool FFullMode = true;
    int FFullClientWidth = 740;
    int FRecentCallsHeight = 170;
    bool FRestorePlacementOnShow = true;
    int FRestoreLeft = 0;
    int FRestoreTop = 0;
    int FRestoreHeight = 0;
    int FRestoreWidth = 0;
    // 0 normal, 2 maximised.
    int FMaximizedState = 0;
    bool FInTray = false;
    bool FNoReconnect = false;
    bool FReallyClose = false;
    bool FCloseToTray = false;
    bool FClosing = false;
    bool FOpenOwnVCardAfterLogin = false;
    bool FAutoAwayEnabled = false;
    int FAutoAwayTickSeconds = 10;
    bool FAutoAway = false;
    bool FAutoXA = false;
    bool FPresenceFromOtherInstance = false;
    QString FSavedShow;
    QString FSavedStatus;
    int FSavedPriority = 0;
    bool FIdleSourceReady = false;
    bool FTrayAlertOn = false;
    QString FTrayTip;
    int FPresenceIndex = 0;
    int FReconnectSeconds = 0;
    int FReconnectElapsed = 0;
    // A logged-in session whose loss is answered by logging in again: from the login until the
    // attempts run out, the user logs out or cancels, or an error forbids it.
    bool FReconnectArmed = false;
    // Attempts made since the connection was lost.
    int FReconnectAttempts = 0;
    QString FOwnNick;
    QString OwnGender;
    QString PresetAccount;
    int FAuthErrorCount = 0;
    // The centre page last shown by the docking routine and the name it was given.
    QWidget* FActivePagePanel = nullptr;
    QString FActivePageName;
    // Presence toasts are allowed (set by the one-shot presence timer).
    bool FPresenceToastsAllowed = false;
};

class TfrmRiloMain : public QWidget, public TPrefForm {
public:
    // Timers come from the source (simulated ones in tests).
    explicit TfrmRiloMain(const TTimerSource& timers = {}, QWidget* parent = nullptr);
    ~TfrmRiloMain() override;

    TMainWindowState State;

    // The window has no border: its bounds are its client area.
    QString ClassName() const override { return QStringLiteral("TfrmRiloMain"); }
    bool HasDialogBorder() const override { return false; }
    QRect Bounds() const override { return geometry(); }
    int ClientWidth() const override { return width(); }
    int ClientHeight() const override { return height(); }
    void SetBounds(int left, int top, int width, int height) override
    {
        setGeometry(left, top, width, height);
    }
    void SetClientWidth(int width) override { resize(width, height()); }
    void SetClientHeight(int height) override { resize(width(), height); }

    // Hooks of the window's own events, set by its controllers.
    // FormCloseQuery: false refuses the close.
    std::function<bool()> OnCloseQuery;
    // FormClose: the close goes on.
    std::function<void()> OnClose;
    std::function<void()> OnShow;
    std::function<void()> OnResize;

    // The frame: top strip, bottom strip, left and right strips.
    QWidget* AdvPanel7;
    QLabel* imgFramLeftTopCorner;
    QLabel* imgFramTopCenter;
    QLabel* imgFramRightTopCorner;
    QWidget* AdvPanel6;
    QLabel* imgFramLeftBottomCorner;
    QLabel* imgFramBottomCenter;
    QLabel* imgFramRightBottomCorner;
    QWidget* panLeftCenter;
    QLabel* imgFramLeftCenter;
    QWidget* panRightCenter;
    QLabel* imgFramRightCenter;

    // The left column.
    QWidget* panContentFram;
    QWidget* AdvPanel21;
    QLabel* imgContentTop1;
    QLabel* labVersion;
    // The window buttons, laid over the title at the right end of the window.
    QWidget* panSystemButton;
    QLabel* imgSystemButtonBak;
    TImageButton* btnFormMinimum;
    // btnRestore maximises (shown while not maximised); btnFormMaximum restores.
    TImageButton* btnRestore;
    TImageButton* btnFormMaximum;
    TImageButton* btnFormClose;

    // The own-identity row.
    QWidget* panMainTop;
    QLabel* imgContentTop3;
    QLabel* imgMainFace;
    QLabel* lblSelfNickName;
    QLabel* lblStatus;
    QLabel* lblRiloID;
    QLabel* lblSign;
    QWidget* panFind;
    QToolButton* btnFind;

    // The menu-button strip.
    QLabel* imgContentTop2;
    TImageButton* btnMenu1;
    TImageButton* btnMenu2;
    TImageButton* btnMenu3;

    // The centre pages: exactly one of the five panels is visible.
    QLabel* imgContentCenterLeft;
    QLabel* imgContentCenterRight;
    QWidget* panPageControl;
    // Laid over the centre pages while the login panels show; hidden otherwise.
    QWidget* AdvPanel22;
    QWidget* panMainRoster;
    QWidget* panTemp;
    QWidget* panVoip;
    QWidget* panAudio;
    QWidget* panVideo;

    // The contact page.
    QSplitter* Splitter1;
    QWidget* panRoster;
    QLabel* imgMusic;
    TImageButton* btnCallRelator;
    TImageButton* btnAddRoster;
    TImageButton* btnRecentCalled;
    TImageButton* btnCalledRecord;
    // The bottom panel under the contact list.
    QWidget* Panel24;
    QWidget* panContentBottomPan;
    QLabel* imgContentBottomPan;
    QToolButton* ContentRelatorButton;
    QLabel* labTitle;
    TImageButton* btnRecentCalledClose;
    QLabel* labClose;
    QWidget* panRelator;
    QWidget* panCalled;
    // The fold button's two glyphs (not shown themselves).
    QLabel* imgContentRelatorAdd;
    QLabel* imgContentRelatorSub;

    // The bottom strip of the left column with the mode buttons.
    QLabel* imgContentBottom;
    TImageButton* btnSimpleMode;
    TImageButton* btnDoneMode;

    // The web pane's frame; what it shows belongs to the web pane itself.
    QWidget* AdvPanel8;
    QWidget* panWebTop1;
    QLabel* imgWebTop1;
    QLabel* imgWebTop2;
    QLabel* imgWebTop3;
    QLabel* imgWebTop4;
    QLabel* imgWebTop5;
    // The title's tile picture (not shown itself).
    QLabel* imgWebTopBack;
    QWidget* panIeTopCorner1;
    QLabel* imgWebTopCorner1;
    QWidget* panIeTopCorner2;
    QLabel* imgWebTopCorner2;
    // The tab strip and the close-tab button at its right end.
    QWidget* Panel2;
    QWidget* AdvPanel15;
    TImageButton* btnWebPageClose;
    // The toolbar.
    QWidget* AdvPanel11;
    QLabel* imgWebButtonsBack;
    QWidget* panIeButtonList;
    TImageButton* btnWebBack;
    TImageButton* btnWebForward;
    TImageButton* btnWebStop;
    TImageButton* btnWebRefresh;
    TImageButton* btnWebHome;
    TImageButton* btnWebTelBook;
    TImageButton* btnWebMessage;
    TImageButton* btnWebLeaveWord;
    TImageButton* btnWebHelp;
    TImageButton* btnWebLeftMove;
    TImageButton* btnWebRightMove;
    // The address row and the page notebook, filled by the web pane.
    QWidget* panWebAddress;
    QLabel* imgWebAddressBack;
    QStackedWidget* nbweb;

    // Image lists.
    TImageList ilsSystemButtons { 17, 15 };
    TImageList ilsMode { 17, 15 };
    TImageList ilsMenus { 24, 24 };
    TImageList ilsCallRelator { 24, 24 };
    TImageList ilsPersonSet { 24, 24 };
    TImageList ilsCalledRecord { 24, 24 };
    TImageList ilsRecentCalled { 24, 24 };
    TImageList ilsRecentCalledClose { 17, 15 };
    TImageList ilsWebPageTitle { 87, 26 };
    TImageList ilsWebPageClose { 17, 15 };
    TImageList ilsWebBack { 24, 24 };
    TImageList ilsWebButtons1 { 24, 24 };
    TImageList ilsWebButtons2 { 24, 24 };
    TImageList ilsWebMoves { 24, 24 };
    TImageList imglst16 { 16, 16 };
    TImageList ImgLst24b { 24, 24 };

    // The form's main menu: a sub-menu of popMenu, whose plug-in items go at its end.
    QMenu* MainMenu1;
    QAction* mnuConference;
    QAction* mnuPassword;
    QAction* mnuContacts;
    QAction* mnuPresence;
    QAction* mnuRegistration;
    QAction* mnuMyVCard;
    QAction* mnuVCard;
    QAction* mnuBrowser;
    QAction* mnuNewAccount;
    QAction* presCustom;
    QAction* ShowXML1;

    // The main pop-up menu.
    QMenu* popMenu;
    QAction* menMyStatus;
    QAction* dd1;
    QAction* MenuItem7;
    QAction* MenuItem8;
    QAction* MenuItem9;
    QAction* MenuItem10;
    QAction* menLogin;
    QAction* menCancel;
    QAction* menSet;
    QAction* popSetMode;
    QAction* menExit;

    // The contacts pop-up menu.
    QMenu* popRelator;
    QAction* menShowToImage;
    QAction* munShowNumber;
    QAction* mnuRenameGrp;
    QAction* mnuChangeGrp;
    QAction* menAutoPop;
    QAction* menTextChat;
    QAction* MenuItem17;
    QAction* mnuAudioChat;
    QAction* menCallRelator;
    QAction* mnuVideoChat;
    QAction* mnuCallerRecord;
    QAction* mnuHistory;

    // The help pop-up menu.
    QMenu* popHelp;
    QAction* mnuSendFile;
    QAction* meuHelpSubject;
    QAction* mnuAbout;

    // The status pop-up menu.
    QMenu* popStatus;
    QAction* N3;
    QAction* N24;
    QAction* N26;
    QAction* N30;
    QAction* N33;
    QAction* N35;

    // The tray's pop-up menu.
    QMenu* popTray;
    QAction* trayShow;
    QAction* trayPresence;
    QAction* Online1;
    QAction* Busy2;
    QAction* Lunch1;
    QAction* ExtendedAway2;
    QAction* trayInvisible;
    QAction* trayMessage;
    QAction* trayConnect;
    QAction* trayLogout;
    QAction* trayHelp;
    QAction* trayAbout;
    QAction* trayExit;

    // Timers (all stopped at creation).
    std::unique_ptr<TTimer> timAutoAway;
    std::unique_ptr<TTimer> timTrayAlert;
    std::unique_ptr<TTimer> timReconnect;
    std::unique_ptr<TTimer> timFlasher;
    std::unique_ptr<TTimer> timPres;

    // The eight frame pictures, in the order corners first (top-left, top-right, bottom-left,
    // bottom-right), then top, bottom, left, right.
    QLabel* FramePicture(int index) const;

    // Every image button of the window.
    std::vector<TImageButton*> ImageButtons() const;

    // The built-in pictures the window reads when it is made.
    static QStringList BuiltInPictureFiles();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void BuildFrame();
    void BuildContentColumn();
    void BuildContactPage();
    void BuildWebPane();
    void BuildMenus();
    void LoadBuiltInLook();
    // Keeps the window buttons at the right end of the title.
    void PlaceSystemButtons();
};

} // namespace rilo
