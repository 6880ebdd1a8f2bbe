#pragma once

// A window that dresses itself from a skin folder (the contact list, the phone-call panel),
// as one of the main window's skinnable windows for as long as the window lives.

#include "ui/skins.h"

#include <QPointer>

namespace rilo {

template <class TWindow> class TFolderSkinnable : public ISkinnableWindow {
public:
    TFolderSkinnable(TWindow& window, TSkinnableWindows& windows)
        : window_(&window)
        , registration_(windows.Register(*this))
    {
    }

    // A skin without a folder (the built-in look) leaves the window as it is.
    void LoadSkin(const TSkin& skin) override
    {
        if (window_ && !skin.folder.isEmpty())
            window_->LoadSkin(skin.folder);
    }

private:
    QPointer<TWindow> window_;
    TSkinnableWindows::TRegistration registration_;
};

} // namespace rilo
