#pragma once

// The embedded browser on Qt WebEngine. Only the program and the tests of the web side link
// this library: the engine starts a browser process of its own when first used.

#include "shell/web/web_browser.h"

namespace rilo {

// Readies the engine; before the application object exists. It shares its GL contexts with the
// application.
void PrepareWebEngine();

// Whether the engine may start. As root its sandbox cannot run, and it runs without one only
// when that was asked for explicitly (QTWEBENGINE_DISABLE_SANDBOX, as the run command's
// "--as-root" sets it); otherwise no browser is made and the pages stay empty.
bool WebEngineMayStart();

// Makes no browser (nullptr) when the engine may not start, and logs why once.

class TWebEngineBrowserFactory : public TWebBrowserFactory {
public:
    TWebBrowser* CreateBrowser(QWidget* parent, const TWebBrowserOptions& options = {}) override;
};

} // namespace rilo
