// The library "Rilo/Dlls/RiloWebEngine.so": the browser on Qt WebEngine, which the program
// loads when its first page is to be shown, so that the engine's libraries, its graphics and
// its processes cost nothing before that.

#include "shell/web/webengine/webengine_browser.h"

#include <QByteArray>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

namespace {

void PrepareLoadedEngine()
{
    static const bool prepared = [] {
        // The pages are drawn in software: no GPU process and no software OpenGL context in the
        // windows that show them. The portal's pages share one renderer process.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        for (const char* flag : { "--disable-gpu", "--renderer-process-limit=1" }) {
            if (!flags.contains(flag))
                flags += (flags.isEmpty() ? "" : " ") + QByteArray(flag);
        }
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        rilo::PrepareWebEngine();
        return true;
    }();
    (void)prepared;
}

} // namespace

// A new browser, a child of the parent; none when it cannot be made.
extern "C" __attribute__((visibility("default"))) rilo::TWebBrowser* RiloCreateWebBrowser(
    QWidget* parent, const rilo::TWebBrowserOptions* options) noexcept
{
    try {
        PrepareLoadedEngine();
        rilo::TWebEngineBrowserFactory factory;
        return factory.CreateBrowser(parent, options ? *options : rilo::TWebBrowserOptions {});
    } catch (...) {
        return nullptr;
    }
}
