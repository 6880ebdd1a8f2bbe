/*
 * Shows one pushed page in a top-level window that deletes itself on closing. OpenPage parses the
 * bounds, builds the window and shows it; the first showEvent then calls ShowContent, which either
 * navigates to the address or writes the unescaped HTML to disk and loads the window's own copy.
 * The outer bounds wait in outer_ until FitFrame, called after show and from later move and resize
 * events, can read the frame's margins and shrink the client area to match. The file-wide pointer
 * newest follows the last window opened.
 */
#include "shell/web/web_page_window.h"

#include "core/xml_utils.h"
#include "shell/web/web_browser.h"

#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A QPointer turns null by itself when its window is deleted, so Newest never hands out a dangling
// pointer.
QPointer<TfrmBrowser> newest;

int Bound(const QString& text)
{
    int value = 0;
    if (!TryStrToInt(text, value))
        throw EConvertError("'" + text.toStdString() + "' is not a valid integer value");
    return value;
}

// The rectangle kept within the available area of the screen at its top-left corner.
QRect OnScreen(int left, int top, int width, int height)
{
    // screenAt gives null for a point that lies on no screen; the primary screen, or failing that
    // a 1024 by 768 area, then stands in.
    QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Size is settled before position, which depends on it. In a 1920 by 1040 area at 0,0 a
    // request for 50 by 300 at 1900,100 becomes 100 by 300 at 1820,100. The inner min keeps the
    // lower limit of clamp from passing the upper one on a very small area.
    width = std::clamp(width, std::min(TfrmBrowser::kMinimumSide, area.width()), area.width());
    height = std::clamp(height, std::min(TfrmBrowser::kMinimumSide, area.height()), area.height());
    left = std::clamp(left, area.left(), area.right() + 1 - width);
    top = std::clamp(top, area.top(), area.bottom() + 1 - height);
    return QRect(left, top, width, height);
}

} // namespace

TfrmBrowser::TfrmBrowser(TWebBrowserFactory& browsers, const QString& dataFolder, const QString& content, bool isText)
    : QWidget(nullptr, Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , dataFolder_(dataFolder)
    , content_(content)
    , isText_(isText)
{
    setObjectName(u"frmBrowser"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    resize(kDesignWidth, kDesignHeight);
    TWebBrowserOptions options;
    options.Restricted = true;
    if (ShowsText()) {
        // Each window shows a copy of its own: a later broadcast rewrites "BroadCast.htm" while
        // this one may still be loading it.
        page_.setFileTemplate(QDir::tempPath() + u"/rilo-broadcast-XXXXXX.htm"_s);
        if (page_.open())
            options.AllowedFile = QUrl::fromLocalFile(page_.fileName());
    }
    WebBrowser1 = browsers.CreateBrowser(this, options);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a browser (the engine cannot run) the window stays empty.
    if (WebBrowser1) {
        WebBrowser1->setObjectName(u"WebBrowser1"_s);
        layout->addWidget(WebBrowser1);
    }
}

TfrmBrowser* TfrmBrowser::OpenPage(TWebBrowserFactory& browsers, const QString& dataFolder, const QString& caption,
    const QString& content, bool isText, const QString& height, const QString& width, const QString& left,
    const QString& top)
{
    const int leftValue = Bound(left);
    const int topValue = Bound(top);
    const int heightValue = Bound(height);
    const int widthValue = Bound(width);
    auto* window = new TfrmBrowser(browsers, dataFolder, content, isText);
    // The bounds are the window's outer ones, its frame included.
    window->outer_ = OnScreen(leftValue, topValue, widthValue, heightValue);
    window->move(window->outer_.topLeft());
    window->resize(window->outer_.size());
    window->setWindowTitle(caption);
    newest = window;
    window->show();
    window->FitFrame();
    return window;
}

TfrmBrowser* TfrmBrowser::Newest()
{
    return newest.data();
}

QString TfrmBrowser::UnescapeContent(const QString& content)
{
    QString text = content;
    // The ampersand goes first, so "&amp;lt;" turns into "&lt;" and then into "<"; replaced last,
    // it would leave "&lt;" in the page.
    text.replace(u"&amp;"_s, u"&"_s);
    text.replace(u"&apos;"_s, u"'"_s);
    text.replace(u"&gt;"_s, u">"_s);
    text.replace(u"&lt;"_s, u"<"_s);
    text.replace(u"&quot;"_s, u"\""_s);
    return text;
}

bool TfrmBrowser::ShowsText() const
{
    return isText_ && content_.left(7) != u"http://"_s;
}

void TfrmBrowser::FitFrame()
{
    if (fitted_ || outer_.isEmpty() || !windowHandle())
        return;
    // The frame is known once the window is shown (on some desktops a little later).
    const QMargins frame = windowHandle()->frameMargins();
    if (frame.isNull())
        return;
    // Set before resizing, because resize and move send further events through event(), which
    // would call back in here. An outer width of 400 with side margins of 8 gives a client width
    // of 384.
    fitted_ = true;
    resize(std::max(1, outer_.width() - frame.left() - frame.right()),
        std::max(1, outer_.height() - frame.top() - frame.bottom()));
    move(outer_.topLeft());
}

bool TfrmBrowser::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    if (!fitted_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        FitFrame();
    return handled;
}

void TfrmBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    // The content is loaded at the first show alone; a window hidden and shown again keeps its
    // page.
    shown_ = true;
    ShowContent();
}

void TfrmBrowser::ShowContent()
{
    if (!ShowsText()) {
        if (WebBrowser1)
            WebBrowser1->Navigate(QUrl(content_));
        return;
    }
    const QByteArray bytes = UnescapeContent(content_).toUtf8();
    // "BroadCast.htm" keeps the last page shown; a failed write is not reported.
    if (!dataFolder_.isEmpty()) {
        // QSaveFile replaces the old file at commit, so a write that fails halfway leaves the
        // previous page intact. The name is appended directly, so dataFolder_ has to end with a
        // separator.
        QSaveFile file(dataFolder_ + u"BroadCast.htm"_s);
        if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
            file.commit();
    }
    if (!WebBrowser1)
        return;
    // The browser reads the file by name, so the bytes must have left the buffer before it is told
    // to navigate; if that fails, a blank page is shown.
    if (!page_.isOpen() || page_.write(bytes) != bytes.size() || !page_.flush()) {
        WebBrowser1->Navigate(QUrl(u"about:blank"_s));
        return;
    }
    WebBrowser1->Navigate(QUrl::fromLocalFile(page_.fileName()));
}

} // namespace rilo
