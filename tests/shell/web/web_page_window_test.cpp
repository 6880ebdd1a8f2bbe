// The web page window of the service's broadcasts, with a browser that loads nothing.

#include "shell/web/web_page_window.h"
#include "support/gui_application.h"
#include "support/recording_web_browser.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class WebPageWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ASSERT_TRUE(dir.isValid());
        folder = dir.path() + u'/';
    }

    // The height comes before the width and the left edge before the top, as in OpenPage. All four
    // are text, so a test can also pass values that are no numbers.
    TfrmBrowser* Open(const QString& content, const QString& height = u"200"_s, const QString& width = u"300"_s,
        const QString& left = u"10"_s, const QString& top = u"20"_s, bool isText = true)
    {
        TfrmBrowser* window = TfrmBrowser::OpenPage(
            browsers, folder, u"RILO系统广播"_s, content, isText, height, width, left, top);
        // The fixture owns the window from here on. When OpenPage throws, this line is not reached
        // and nothing is stored.
        windows.emplace_back(window);
        return window;
    }

    // The text of the local file the window's browser was sent to.
    static QString ShownText(TfrmBrowser* window)
    {
        // The window must have a browser. For an http address toLocalFile() is empty, the file
        // does not open and the result is an empty string.
        QFile file(window->WebBrowser1->Url().toLocalFile());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QString FileText() const
    {
        QFile file(folder + u"BroadCast.htm"_s);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    QString folder;
    test::RecordingWebBrowserFactory browsers;
    std::vector<std::unique_ptr<TfrmBrowser>> windows;
};

TEST_F(WebPageWindowTest, WritesEscapedHtmlToTheFileAndShowsItRestricted)
{
    TfrmBrowser* window = Open(u"&lt;b&gt;粗体&lt;/b&gt; &amp;lt; &quot;x&quot; &apos;y&apos;"_s);
    // "&amp;" goes first, so "&amp;lt;" ends as "<".
    const QString page = u"<b>粗体</b> < \"x\" 'y'"_s;
    EXPECT_EQ(FileText(), page);
    // The window shows its own copy, the one local file it may show.
    const QList<QStringList> created = browsers.log.Of(u"CreateBrowser"_s);
    ASSERT_EQ(created.size(), 1);
    EXPECT_EQ(created[0][0], u"restricted"_s);
    // The second logged option is the one file the browser may show. The address it is sent to has
    // to be that same string, or the permission and the page would name different files.
    EXPECT_EQ(browsers.log.Of(u"Navigate"_s), (QList<QStringList> { { u"WebBrowser1"_s, created[0][1] } }));
    EXPECT_EQ(ShownText(window), page);
    EXPECT_EQ(window->windowTitle(), u"RILO系统广播"_s);
    EXPECT_EQ(TfrmBrowser::Newest(), window);
}

TEST_F(WebPageWindowTest, OpensHttpAddressesAndWritesHttpsAsText)
{
    Open(u"http://127.0.0.21/notice.html"_s);
    EXPECT_EQ(browsers.log.Of(u"Navigate"_s).last().last(), u"http://127.0.0.21/notice.html"_s);
    EXPECT_FALSE(QFile::exists(folder + u"BroadCast.htm"_s));

    Open(u"https://127.0.0.21/notice.html"_s);
    // The same call with an https address takes the other branch: the address itself becomes the
    // content of the page.
    EXPECT_EQ(FileText(), u"https://127.0.0.21/notice.html"_s);
}

TEST_F(WebPageWindowTest, TwoBroadcastsOpenTwoWindowsAndTheSecondOverwritesTheFile)
{
    TfrmBrowser* first = Open(u"one"_s);
    TfrmBrowser* second = Open(u"two"_s);
    EXPECT_NE(first, second);
    EXPECT_TRUE(first->isVisible() && second->isVisible());
    EXPECT_EQ(FileText(), u"two"_s);
    // Both still loading: each shows its own page, not the file the other overwrote.
    EXPECT_EQ(ShownText(first), u"one"_s);
    EXPECT_EQ(ShownText(second), u"two"_s);
    EXPECT_EQ(TfrmBrowser::Newest(), second);
    // The path is read while the window lives, since its browser cannot be asked once the window
    // is destroyed.
    const QString secondCopy = second->WebBrowser1->Url().toLocalFile();
    windows.pop_back();
    // Newest() does not fall back to the first window, though that one is still open.
    EXPECT_EQ(TfrmBrowser::Newest(), nullptr);
    EXPECT_FALSE(QFile::exists(secondCopy));
    EXPECT_EQ(ShownText(first), u"one"_s);
}

TEST_F(WebPageWindowTest, PlacesTheWindowWhereTheAttributesSay)
{
    TfrmBrowser* window = Open(u"x"_s, u"200"_s, u"300"_s, u"10"_s, u"20"_s);
    // The outer bounds, the frame included.
    ASSERT_FALSE(window->windowHandle()->frameMargins().isNull());
    // The given size counts the frame. With margins present the inner width must therefore be
    // below 300, which is why a window without a frame would prove nothing here.
    EXPECT_EQ(window->frameGeometry(), QRect(10, 20, 300, 200));
    EXPECT_LT(window->width(), 300);
}

TEST_F(WebPageWindowTest, KeepsTheWindowOnTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    struct Row {
        QString height, width, left, top;
    };
    // The rows cover sides that are too small, a negative height with a width and a position far
    // beyond the screen, and a fitting size placed past the lower right corner.
    const Row rows[] = {
        { u"0"_s, u"0"_s, u"10"_s, u"20"_s },
        { u"-50"_s, u"100000"_s, u"-100000"_s, u"-100000"_s },
        { u"200"_s, u"300"_s, u"100000"_s, u"100000"_s },
    };
    for (const Row& row : rows) {
        TfrmBrowser* window = Open(u"x"_s, row.height, row.width, row.left, row.top);
        const QRect placed = window->frameGeometry();
        EXPECT_TRUE(area.contains(placed)) << row.width.toStdString();
        EXPECT_GE(placed.width(), TfrmBrowser::kMinimumSide);
        EXPECT_GE(placed.height(), TfrmBrowser::kMinimumSide);
    }
}

TEST_F(WebPageWindowTest, RefusesBoundsThatAreNotIntegersWithoutAWindow)
{
    // The values are a word, a fraction, no text at all and 99999999999, which is above the 32-bit
    // limit of 2147483647. Each is tried as the height and then as the left edge.
    for (const QString& bad : { u"abc"_s, u"12.5"_s, QString(), u"99999999999"_s }) {
        EXPECT_THROW(Open(u"x"_s, bad), EConvertError) << bad.toStdString();
        EXPECT_THROW(Open(u"x"_s, u"200"_s, u"300"_s, bad), EConvertError) << bad.toStdString();
    }
    // The bounds are converted before anything else happens: a refused call has neither asked for
    // a browser nor written the file.
    EXPECT_TRUE(browsers.log.IsEmpty());
    EXPECT_FALSE(QFile::exists(folder + u"BroadCast.htm"_s));
}

TEST(WebPageWindowWithoutBrowserTest, StaysEmptyWhereTheEngineCannotRun)
{
    test::EnsureGuiApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct : TWebBrowserFactory {
        TWebBrowser* CreateBrowser(QWidget*, const TWebBrowserOptions& = {}) override { return nullptr; }
    } none;
    std::unique_ptr<TfrmBrowser> window(TfrmBrowser::OpenPage(
        none, dir.path() + u'/', u"RILO系统广播"_s, u"<p>hello</p>"_s, true, u"200"_s, u"300"_s, u"10"_s, u"20"_s));
    ASSERT_NE(window, nullptr);
    // The window is returned even though the factory gave null, so code that uses WebBrowser1 has
    // to expect a null pointer.
    EXPECT_EQ(window->WebBrowser1, nullptr);
    // The page is still kept as the last broadcast.
    QFile file(dir.filePath(u"BroadCast.htm"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), u"<p>hello</p>"_s);
}

} // namespace
} // namespace rilo
