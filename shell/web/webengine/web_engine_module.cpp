// The library "Rilo/Dlls/RiloWebEngine.so": the browser on Qt WebEngine, which the program
// loads when its first page is to be shown, so that the engine's libraries, its graphics and
// its processes cost nothing before that.

#include "shell/web/webengine/webengine_browser.h"

#include <QByteArray>
#include <QList>
#include <QOpenGLContext>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QtGlobal>

// Qt's own setter of the context every OpenGL context of the program shares with.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace {

void PrepareLoadedEngine()
{
    static const bool prepared = [] {
        // The engine asks for the shared context the application makes when told before it
        // starts; loaded later it finds none. An empty one (never created: no OpenGL is loaded)
        // tells it to draw without OpenGL.
        if (!QOpenGLContext::globalShareContext())
            qt_gl_set_global_share_context(new QOpenGLContext);
        // The pages are drawn in software: no GPU process and no software OpenGL context in the
        // windows that show them. The portal's pages share one renderer process.
        // Nor the platform's test of threaded OpenGL, which the engine asks for: it makes a
        // context, and with it loads the software OpenGL driver into the client.
        qputenv("QT_OPENGL_NO_SANITY_CHECK", "1");
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
        qputenv("QT_QUICK_BACKEND", "software");
        rilo::PrepareWebEngine();
        QList<QByteArray> wanted { "--disable-gpu", "--renderer-process-limit=1" };
        // Without the sandbox the zygote processes that prepare sandboxed renderers serve
        // nothing: the renderer starts directly.
        if (qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
            wanted.append("--no-zygote");
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        for (const QByteArray& flag : wanted) {
            if (!flags.contains(flag))
                flags += (flags.isEmpty() ? "" : " ") + flag;
        }
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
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
