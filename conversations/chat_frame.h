#pragma once

// The chat window's own frame: the frame and title pictures around the content, the window
// buttons, the row of menu buttons, the portrait column with its two menu buttons, moving and
// sizing by the frame, the window's own maximise and its system menu.

#include "ui/image_list.h"
#include "ui/skins.h"

#include <QColor>
#include <QObject>
#include <QRect>
#include <QString>

#include <array>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QWidget;

namespace rilo {

class TImageButton;
class TfrmChat;

// The system menu's commands.
enum TChatSysCommand : int {
    SC_MINIMIZE = 0xF020,
    SC_MAXIMIZE = 0xF030,
    SC_CLOSE = 0xF060,
    SC_RESTORE = 0xF120,
};

class TChatFrame : public QObject {
public:
    // The title bar's height; the pictures of the frame's edges.
    static constexpr int kTitleHeight = 24;
    static constexpr int kEdge = 5;
    static constexpr int kBottomEdge = 7;
    // The input panel's highest height after a restore.
    static constexpr int kMaxInputHeight = 90;

    // Builds the frame into the form, whose menus exist already, with the form's lblNick and
    // btnAddRoster; the form's content goes into Content().
    explicit TChatFrame(TfrmChat& form);

    QWidget* Content() const { return panContent; }
    // The portrait column: the peer's and the own portrait, each with its menu button. Sets
    // the form's ImageDisp and ImageCap.
    QWidget* BuildPortraits();

    // 2 covers the work area and keeps the bounds to come back to; 0 gives them back.
    void SetMaximized(int state);
    int MaxState() const { return maxState_; }
    const QRect& RestoreBounds() const { return restoreBounds_; }
    // The system command that a press on the picture starts now (0 none).
    int FrameCommandFor(const QWidget* picture) const;
    // The system menu's commands (SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE, SC_CLOSE).
    void SysCommand(int command);
    // The window left or regained its minimised state behind the frame's back (taskbar,
    // window manager).
    void WindowStateChanged();
    // Cuts the window's shape from the four corner pictures.
    void ApplyCornerRegion();

    // The built-in pictures, strips and menu colours.
    void LoadBuiltInLook();
    // The pictures and strips of a skin's "ChatForm" folder (with a trailing "/"); what it
    // lacks stays.
    void LoadSkinPictures(const QString& folder);

    // The menus' colours: the styler's, and the check marks' (box gradient and border).
    TMenuStyleColors MenuColors;
    std::array<QColor, 3> CheckColors;
    // Dresses every pop-up menu of the window in those colours.
    void StyleMenus();

    // Runs a frame picture's system command (the window system's move or resize).
    std::function<void(int command)> OnFrameCommand;

    // Frame pictures: corners, edges, and the edges beside the title.
    QLabel* imgFramLeftTopCorner;
    QLabel* imgFramRightTopCorner;
    QLabel* imgFramLeftBottomCorner;
    QLabel* imgFramRightBottomCorner;
    QLabel* imgFramTopCenter;
    QLabel* imgFramBottomCenter;
    QLabel* imgFramLeftCenter;
    QLabel* imgFramLeftCenterTop;
    QLabel* imgFramRightCenter;
    QLabel* imgFramRightCenterTop;
    // The title bar.
    QLabel* imgTopCenterLeft;
    QLabel* imgTopCenterRight;
    QLabel* imgTopBgLeft;
    QLabel* imgTopBgRight;
    // The picture whose brush fills imgTopBgRight (never shown).
    QLabel* imgTopBgImage;
    QLabel* labWith;
    // The menu row and the content.
    QLabel* imgContentTopCenter;
    QLabel* imgContentTop2Left;
    QLabel* imgContentTop2Right;
    QLabel* imgContentColor;
    QLabel* imgContentColor2 = nullptr;
    QLabel* imgContentCenterRight;
    // The portrait column's pictures (shown only when a skin gives them one).
    QLabel* imgImageTitle = nullptr;
    QLabel* imgImageFramTop = nullptr;
    QLabel* imgImageFramBottom = nullptr;

    TImageButton* btnFormMinimum;
    TImageButton* btnRestore;
    TImageButton* btnFormMaximum;
    TImageButton* btnFormClose;
    TImageButton* menuFile;
    TImageButton* menuLook;
    TImageButton* menuOption;
    TImageButton* menuHelp;
    QLabel* labFile;
    QLabel* labLook;
    QLabel* labOption;
    QLabel* labHelp;
    QLabel* labAddRoster;
    TImageButton* pmenToImgButton = nullptr;
    TImageButton* pmenOwnerImgButton = nullptr;

    // The system menu and its items.
    QMenu* SystemMenu;
    QAction* SysMinimize;
    QAction* SysMaximize;
    QAction* SysClose;

    TImageList ilsSystemButtons { 17, 15 };
    TImageList ilsMenus { 40, 20 };
    TImageList ilsPopButtons { 14, 14 };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildTitle();
    QWidget* BuildMenuRow();
    void SetFrameCursors(bool sizing);
    void RedrawButtons();
    // The frame's strips and the title take the sizes of their pictures.
    void FitFrame();
    // The maximise item: its text and whether it restores the minimised window.
    void SetMaximizeItem(bool restores, const QString& text);
    bool IsTitlePicture(const QObject* watched) const;
    void ToggleMaximized();

    TfrmChat& form_;
    QWidget* panFramTop;
    QWidget* panFramBottom;
    QWidget* panLeftCenter;
    QWidget* panRightCenter;
    QWidget* panTitle;
    QWidget* panSystemButton;
    QWidget* panContent;
    int maxState_ = 0;
    QRect restoreBounds_;
    bool maximizeItemRestores_ = false;
};

} // namespace rilo
