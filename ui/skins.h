#pragma once

// Skins: folders of pictures and one style file below the program folder's "Rilo/Skins/", and
// the registry of open windows that take the active skin.

#include "core/life_token.h"

#include <QColor>
#include <QString>

#include <optional>
#include <vector>

namespace rilo {

class TXMLTag;

// The name of the built-in skin, which lies in the program's resources and needs no folder.
inline constexpr char16_t kBuiltInSkinName[] = u"Default";

// The skins root of a program folder (with a trailing "/"): "<program folder>Rilo/Skins/".
QString SkinsRoot(const QString& programFolder);

// The root skins are installed into (with a trailing "/"): the program folder's "Rilo/Skins/"
// when it takes files, else "Skins/" in the per-user data folder; empty when neither does.
// Made when missing.
QString InstalledSkinsRoot(const QString& programFolder);

// The root that holds the skin folder of the name: the per-user one when the skin was
// installed there (it replaces one of the same name below the program folder), else the
// program folder's. Makes nothing.
QString SkinRootOf(const QString& programFolder, const QString& name);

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

} // namespace rilo
