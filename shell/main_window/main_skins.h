#pragma once

// The main window's part of a skin.

#include "ui/image_list.h"
#include "ui/skins.h"

#include <QColor>
#include <QObject>
#include <QPalette>
#include <QPixmap>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QWidget;

namespace rilo {

class TXMLTag;
class TfrmRiloMain;

// What the main window's skin needs of the view beyond its controls, which are found by
// their object names.
class IMainSkinView {
public:
    virtual ~IMainSkinView() = default;
    // The form holding the controls.
    virtual QWidget& SkinForm() = 0;
    // The image list of that name ("ilsMenus", …); nullptr when the view has none.
    virtual TImageList* SkinImageList(const QString& name) = 0;
    // The menus' styler colours, and the styled menus told that they changed.
    virtual TMenuStyleColors& MenuColors() = 0;
    virtual void MenuColorsChanged() { }
    // The window region cut again from the four corner pictures.
    virtual void ApplyCornerRegion() = 0;
};

// The main window's part of a skin: the folder "MainForm" of the skin folder, with single
// pictures, button strips and "StyleSet.xml".
class TMainSkins : public QObject, public ISkinnableWindow {
public:
    // Keeps the view's built-in look so that the skin "Default" can put it back.
    explicit TMainSkins(IMainSkinView& view);

    // Dresses the main window from skin.folder + "MainForm/"; every file is optional.
    void LoadSkin(const TSkin& skin) override;
    // From a skin folder (with a trailing "/"); nothing when its "MainForm" folder is missing.
    void LoadSkinFolder(const QString& skinFolder);

    // The style file's colours applied to the view.
    void ApplyStyle(const TXMLTag& style);

    // The folded bottom panel shows the "add" glyph on its fold button, the unfolded one the
    // "sub" glyph.
    void ShowRelatorGlyph();

protected:
    // Tiles the web pane's title with the skin's picture.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct TBuiltIn {
        std::map<QString, QPixmap> pictures;
        std::map<QString, TImageList> lists;
        std::map<QString, std::pair<QPalette, bool>> palettes;
        TMenuStyleColors menuColors;
    };

    QLabel* Picture(const char* name) const;
    void LoadPicture(const QString& folder, const char* file, const char* control);
    void AfterPicture(const char* control);
    void SetWebTitleTile(const QPixmap& tile);
    void RedrawButtons();
    void RestoreBuiltInLook();

    IMainSkinView& view_;
    TBuiltIn builtIn_;
    QPixmap webTitleTile_;
};

// The view of the main window as its skin sees it: the image lists by name, the styled
// pop-up menus and the window region of the frame.
class TMainWindowSkinView : public IMainSkinView {
public:
    explicit TMainWindowSkinView(TfrmRiloMain& form);

    QWidget& SkinForm() override;
    TImageList* SkinImageList(const QString& name) override;
    TMenuStyleColors& MenuColors() override { return menuColors_; }
    void MenuColorsChanged() override;
    void ApplyCornerRegion() override;

private:
    TfrmRiloMain& form_;
    TMenuStyleColors menuColors_;
};

// The main window's skin, registered with the open skinnable windows for as long as it lives;
// created once the form holds its built-in look.
class TMainWindowSkins {
public:
    TMainWindowSkins(TfrmRiloMain& form, TSkinnableWindows& windows);

    TMainSkins& Skins() { return skins_; }

private:
    TMainWindowSkinView view_;
    TMainSkins skins_;
    TSkinnableWindows::TRegistration registration_;
};

} // namespace rilo
