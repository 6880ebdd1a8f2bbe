#pragma once

// The embedded browser on Qt WebEngine. Only the program and the tests of the web side link
// this library: the engine starts a browser process of its own when first used.

#include "shell/web/web_browser.h"

namespace rilo {

// Readies the engine; before the application object exists. It shares its GL contexts with the
// application, and as root, where its sandbox cannot run, it runs without it.
void PrepareWebEngine();

class TWebEngineBrowserFactory : public TWebBrowserFactory {
public:
    TWebBrowser* CreateBrowser(QWidget* parent, const TWebBrowserOptions& options = {}) override;
};

} // namespace rilo
