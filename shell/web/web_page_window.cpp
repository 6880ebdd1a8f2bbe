#include "shell/web/web_page_window.h"

#include "core/xml_utils.h"
#include "shell/web/web_browser.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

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
    QScreen* screen = QGuiApplication::screenAt(QPoint(left, top));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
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
    options.AllowedFile = QUrl::fromLocalFile(dataFolder_ + u"BroadCast.htm"_s);
    WebBrowser1 = browsers.CreateBrowser(this, options);
    WebBrowser1->setObjectName(u"WebBrowser1"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(WebBrowser1);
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
    const QRect bounds = OnScreen(leftValue, topValue, widthValue, heightValue);
    window->move(bounds.topLeft());
    window->resize(bounds.size());
    window->setWindowTitle(caption);
    newest = window;
    window->show();
    return window;
}

TfrmBrowser* TfrmBrowser::Newest()
{
    return newest.data();
}

QString TfrmBrowser::UnescapeContent(const QString& content)
{
    QString text = content;
    text.replace(u"&amp;"_s, u"&"_s);
    text.replace(u"&apos;"_s, u"'"_s);
    text.replace(u"&gt;"_s, u">"_s);
    text.replace(u"&lt;"_s, u"<"_s);
    text.replace(u"&quot;"_s, u"\""_s);
    return text;
}

void TfrmBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    ShowContent();
}

void TfrmBrowser::ShowContent()
{
    if (!isText_ || content_.left(7) == u"http://"_s) {
        WebBrowser1->Navigate(QUrl(content_));
        return;
    }
    if (dataFolder_.isEmpty()) {
        WebBrowser1->Navigate(QUrl(u"about:blank"_s));
        return;
    }
    // A failed write is not reported: the browser shows what the file holds.
    const QString fileName = dataFolder_ + u"BroadCast.htm"_s;
    QFile file(fileName);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(UnescapeContent(content_).toUtf8());
    file.close();
    WebBrowser1->Navigate(QUrl::fromLocalFile(fileName));
}

} // namespace rilo
