#pragma once

// Skins: folders of pictures and one style file below the program folder's "Rilo/Skins/",
// the main window's part of a skin, and the registry of open windows that take the active skin.

#include "core/life_token.h"
#include "shell/image_list.h"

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

// The name of the built-in skin, which lies in the program's resources and needs no folder.
inline constexpr char16_t kBuiltInSkinName[] = u"Default";

// The skins root of a program folder (with a trailing "/"): "<program folder>Rilo/Skins/".
QString SkinsRoot(const QString& programFolder);

// A skin folder name from a preference as a plain name inside the skins root: the empty text
// (refused) when it is empty, ".", "..", holds "..", a separator or a control character.
QString PlainSkinName(const QString& name);

// The skin to dress the windows with.
struct TSkin {
    // The skin folder with a trailing "/"; empty when no folder can be named (the built-in look).
    QString folder;
    // The skin "Default": the built-in look is put back before its folder, if any, is read.
    bool builtIn = true;
};

// The skin that the preference "activeskin_path" names: a refused name gives the built-in look.
TSkin ActiveSkin(const QString& programFolder, const QString& activeSkinPath);

// A window that skins dress: the main window, chat windows, the contact list, docked forms.
class ISkinnableWindow {
public:
    virtual ~ISkinnableWindow() = default;
    // Dresses the window from the skin; files the skin lacks leave that part as it is.
    virtual void LoadSkin(const TSkin& skin) = 0;
};

// The open skinnable windows. A window registers while it is open and is given the active skin
// at once; applying a skin dresses every registered window in the order they registered.
class TSkinnableWindows {
public:
    // Unregisters its window when it goes; one that outlives the registry does nothing.
    class TRegistration {
    public:
        TRegistration() = default;
        ~TRegistration() { Reset(); }
        TRegistration(TRegistration&& other) noexcept;
        TRegistration& operator=(TRegistration&& other) noexcept;
        TRegistration(const TRegistration&) = delete;
        TRegistration& operator=(const TRegistration&) = delete;
        void Reset();

    private:
        friend class TSkinnableWindows;
        TRegistration(TSkinnableWindows* owner, int id)
            : owner_(owner)
            , ownerLife_(owner->life_.Watch())
            , id_(id)
        {
        }
        TSkinnableWindows* owner_ = nullptr;
        TLifeToken::TWatch ownerLife_;
        int id_ = 0;
    };

    TSkinnableWindows() = default;
    TSkinnableWindows(const TSkinnableWindows&) = delete;
    TSkinnableWindows& operator=(const TSkinnableWindows&) = delete;
    ~TSkinnableWindows();

    // The window takes the active skin unless that is the built-in look it already has.
    [[nodiscard]] TRegistration Register(ISkinnableWindow& window);

    // At start-up: the active skin is recorded and laid over the built-in look of the windows
    // open; the skin "Default" changes nothing.
    void LoadActiveSkinAtStart(const TSkin& skin);
    // After the user chose another skin: every open window is dressed anew.
    void ApplyActiveSkin(const TSkin& skin);

    int Count() const { return static_cast<int>(windows_.size()); }

private:
    void Unregister(int id);

    std::vector<std::pair<int, ISkinnableWindow*>> windows_;
    std::optional<TSkin> active_;
    int nextId_ = 1;
    TLifeToken life_;
};

// The colours of the pop-up menus' styler that a skin sets.
struct TMenuStyleColors {
    QColor iconBarStart;
    QColor iconBarEnd;
    QColor backgroundStart;
    QColor backgroundEnd;
    QColor selectedStart;
    QColor selectedEnd;
    QColor separator;

    bool operator==(const TMenuStyleColors&) const = default;
};

// The styler colours of a skin's style set ("memleft", "memright", "memmove",
// "memseparator"); an empty value leaves a colour, one that is no number ends the reading.
void ReadMenuStyleColors(const TXMLTag& style, TMenuStyleColors& colours);
// The pop-up menus' style sheet for the styler colours; empty when none is set.
QString MenuStyleSheet(const TMenuStyleColors& colours);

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
        std::map<QString, QString> styleSheets;
        TMenuStyleColors menuColors;
    };

    QLabel* Picture(const char* name) const;
    void LoadPicture(const QString& folder, const char* file, const char* control);
    void AfterPicture(const char* control);
    void SetWebTitleTile(const QPixmap& tile);
    void ShowColour(QWidget& widget, QPalette::ColorRole role, const QColor& before);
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
