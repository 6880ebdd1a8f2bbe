// The web pane of the main window, with browsers that load nothing: the tabs, the address box,
// the history and the page actions of the portal's pages.

#include "core/jabber_profile.h"
#include "platform/system_text.h"
#include "shell/web/web_browser.h"
#include "shell/web/web_pane.h"
#include "support/recording_web_browser.h"
#include "support/shown_text.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "web_pane_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextDocument>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Drives TWebPane through its click handlers and through events played on recording browsers, then
// checks the engine's log, the log of outside calls and the state of the form. The first address
// is the portal the pane is configured with, the second a foreign site; many tests play the same
// path on both, because a page may act only when the portal is behind it. SetUp makes the pane
// before any login, and LogIn clears the services log but not the engine's, so the welcome
// navigation stays first there. A browser can be looked up by name only once its tab has made it.
const QString kPortal = u"http://127.0.0.21"_s;
const QString kElsewhere = u"http://127.0.0.99"_s;

class WebPaneTest : public test::WebPaneFixture<test::RecordingWebBrowserFactory> {
protected:
    void SetUp() override
    {
        WebPaneFixture::SetUp();
        MakePane(kPortal);
    }

    // Gives null when no living browser has the name; the log-out test relies on this to see that
    // a tab's browser is gone.
    test::RecordingWebBrowser* Browser(const QString& name) const { return browsers.Named(name); }
    // Joins the browser's name and the address with a space, in the order of the calls. The
    // welcome page is the first entry, so a size of 1 means that nothing was opened since the pane
    // was made.
    QStringList Navigations() const
    {
        QStringList urls;
        for (const QStringList& args : browsers.log.Of(u"Navigate"_s))
            urls += args[0] + u' ' + args[1];
        return urls;
    }
};

TEST_F(WebPaneTest, OpensTheWelcomePageWithTheVersionAtCreation)
{
    EXPECT_EQ(Navigations(), QStringList { u"HomeBrowser "_s + kPortal + u"/riloweb/Welcome.do?version=Rilo-2.00.2405-Beta"_s });
    EXPECT_EQ(pane->ShownPage(), u"defaultpage"_s);
    EXPECT_EQ(pane->PageUrl(TWebPane::kSiteA), u"about:blank"_s);
    EXPECT_FALSE(form->btnWebBack->XEnabled());
    EXPECT_FALSE(form->btnWebForward->XEnabled());
}

TEST_F(WebPaneTest, PhoneBookAndCardNeedTheSession)
{
    pane->imbTelbookClick();
    pane->imbVcardClick();
    pane->imbleavemsgClick();
    // One toast for each of the three clicks, and below no navigation beyond the welcome page: the
    // check for a session comes before a tab is changed.
    EXPECT_EQ(services.log.Of(u"ShowToast"_s),
        (QList<QStringList> { { u"请先登陆RILO！"_s }, { u"请先登陆RILO！"_s }, { u"请先登陆RILO！"_s } }));
    EXPECT_EQ(Navigations().size(), 1);
    EXPECT_EQ(pane->CurrentPageKind(), TWebPane::kHome);
}

TEST_F(WebPaneTest, PhoneBookOpensTheAccountPageOfThePortal)
{
    LogIn();
    pane->imbTelbookClick();
    EXPECT_EQ(Navigations().last(),
        u"wbtelbook "_s + kPortal + u"/Telephone/login.html?command=telbook&riloid=alice&password=%00%0E%0A"_s);
    EXPECT_EQ(pane->CurrentPageKind(), TWebPane::kTelbook);
}

TEST_F(WebPaneTest, TheMixedPasswordGoesToNoOtherHost)
{
    LogIn();
    // The address is changed after the pane was made and still takes effect, so the pane reads the
    // configuration at the click. A file address has no portal host, and the card tab gets a blank
    // page instead of an address with the password.
    context.Config.AccountConfig.CardUrl = u"file:///tmp/card?riloid="_s;
    pane->imbVcardClick();
    EXPECT_EQ(Navigations().last(), u"wbvCard about:blank"_s);
}

TEST_F(WebPaneTest, TheHomeTabLogsInToThePortalOnly)
{
    LogIn();
    pane->ShowPortalAfterLogin();
    EXPECT_EQ(Navigations().last(),
        u"HomeBrowser "_s + kPortal + u"/Binding/login.html?command=binding&password=%00%0E%0A&riloid=alice"_s);
    // An account whose portal address is missing gets the welcome page, not its password.
    context.Config.AccountConfig.AccountUrl.clear();
    pane->ShowPortalAfterLogin();
    EXPECT_EQ(Navigations().last(), u"HomeBrowser "_s + kPortal + u"/riloweb/Welcome.do?version=Rilo-2.00.2405-Beta"_s);
}

TEST_F(WebPaneTest, AnUnreachablePortalsLoginPageIsReloadedABoundedNumberOfTimes)
{
    LogIn();
    pane->ShowPortalAfterLogin();
    test::RecordingWebBrowser* home = Browser(u"HomeBrowser"_s);
    ASSERT_NE(home, nullptr);
    // This address lacks the password that the pane put into its own navigation, yet it counts as
    // the login page. The recognition therefore does not depend on the full query.
    const QString login = kPortal + u"/Binding/login.html?command=binding&riloid=alice"_s;
    home->Follow(login);
    EXPECT_EQ(browsers.log.Count(u"Refresh"_s), 1);
    // The reload ends on an error page at the same address, and so does every later answer.
    home->Follow(login);
    // Completions without a new start stand for late answers of the error page. Ten of them leave
    // the count at 1, so an unreachable portal cannot keep the pane reloading.
    for (int i = 0; i < 10; ++i)
        home->Complete(login);
    EXPECT_EQ(browsers.log.Count(u"Refresh"_s), 1);

    // Reached anew by a portal page's link, it may be reloaded once more.
    home->Follow(login);
    EXPECT_EQ(browsers.log.Count(u"Refresh"_s), 2);
}

TEST_F(WebPaneTest, TheAddressBoxRefusesFtpAndDrivePaths)
{
    struct Row {
        QString text;
        bool toast;
    };
    // An ftp address is refused with a toast, in lower and in upper case; a drive path is refused
    // without a word. The services log is cleared after each row, so the count belongs to that row
    // alone.
    for (const Row& row : { Row { u"ftp://127.0.0.21/"_s, true }, Row { u"FTP://127.0.0.21/"_s, true },
             Row { u"c:\\windows"_s, false }, Row { u"d:"_s, false } }) {
        pane->URLs->setEditText(row.text);
        pane->URLsKeyDown(Qt::Key_Return);
        EXPECT_EQ(services.log.Count(u"ShowToast"_s), row.toast ? 1 : 0) << row.text.toStdString();
        services.log.Clear();
    }
    // No refused text may leave a trace: the welcome page is still the only navigation and no
    // custom tab was made.
    EXPECT_EQ(Navigations().size(), 1);
    EXPECT_EQ(pane->RunTimeTabCount(), 0);

    // A mixed-case form is an address like any other.
    pane->URLs->setEditText(u"Ftp.example/"_s);
    pane->URLsKeyDown(Qt::Key_Return);
    EXPECT_EQ(Navigations().last(), u"wbcustom http://ftp.example/"_s);
    EXPECT_EQ(pane->CurrentPageKind(), TWebPane::kCustom);
    EXPECT_NE(pane->RunTimeTab(u"btnCustom"_s), nullptr);
}

TEST_F(WebPaneTest, AForeignPagesTitleShowsOnItsTabAsItStands)
{
    pane->URLs->setEditText(kElsewhere + u"/a.html"_s);
    pane->URLsKeyDown(Qt::Key_Return);
    Browser(u"wbcustom"_s)->Complete(kElsewhere + u"/a.html"_s, test::kMarkupName);
    QLabel* label = pane->RunTimeLabel(u"btnCustom"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(test::ShownText(*label), test::kMarkupName);
    EXPECT_EQ(test::ShownTip(label->toolTip()), test::kMarkupName);
}

// An address typed without its scheme opens as a web address, one with a scheme as it is.
TEST_F(WebPaneTest, TheAddressBoxOpensAddressesTypedWithoutScheme)
{
    struct Row {
        QString typed;
        QString opened;
    };
    // The rows with a port are the hard ones: in localhost:8080 the part before the colon looks
    // like a scheme but is a host, while in about:blank it is a scheme and must stay.
    for (const Row& row : { Row { u"www.example.com"_s, u"http://www.example.com"_s },
             Row { u"127.0.0.21:8080/a.html?b=c"_s, u"http://127.0.0.21:8080/a.html?b=c"_s },
             Row { u"https://127.0.0.21/a.html"_s, u"https://127.0.0.21/a.html"_s },
             Row { u"localhost:8080/a.html"_s, u"http://localhost:8080/a.html"_s },
             Row { u"about:blank"_s, u"about:blank"_s } }) {
        // With the log emptied for each row, the last navigation is sure to be this row's. The
        // assertion below then also keeps last() from being called on an empty list.
        browsers.log.Clear();
        pane->URLs->setEditText(row.typed);
        pane->URLsKeyDown(Qt::Key_Return);
        ASSERT_FALSE(Navigations().isEmpty()) << row.typed.toStdString();
        EXPECT_EQ(Navigations().last(), u"wbcustom "_s + row.opened) << row.typed.toStdString();
    }
    // The tab's label shows the address as typed.
    ASSERT_NE(pane->RunTimeLabel(u"btnCustom"_s), nullptr);
    // The first row made the tab and the other four reused it. The label still has the first row's
    // text, although about:blank was opened last and no page has sent a title.
    EXPECT_EQ(pane->RunTimeLabel(u"btnCustom"_s)->text(), u"www.example.com"_s);
}

// The custom tab shows the page's title as it is, in its caption and its tool tip.
TEST_F(WebPaneTest, TheCustomTabShowsThePageTitleAsPlainText)
{
    pane->OpenInCustomTab(kElsewhere + u"/a.html"_s);
    const QString title = u"<b>Tom &amp; Jerry</b>"_s;
    Browser(u"wbcustom"_s)->Complete(kElsewhere + u"/a.html"_s, title);
    QLabel* label = pane->RunTimeLabel(u"btnCustom"_s);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), title);
    // Qt shows a tool tip that looks like markup as rich text, so the title has to be escaped in
    // it. Loading the tip as HTML and reading the plain text back gives what the user sees, here
    // with the tags and the "&amp;" still in place.
    QTextDocument tip;
    tip.setHtml(label->toolTip());
    EXPECT_EQ(tip.toPlainText(), title);
}

// The browsers stay in the window's pages when the pane goes: none calls into it after.
TEST_F(WebPaneTest, NoBrowserCallsThePaneAfterItHasGone)
{
    LogIn();
    pane->ShowPortalAfterLogin();
    pane->imbTelbookClick();
    pane->OpenInCustomTab(kElsewhere + u"/a.html"_s);
    // QPointer turns null when its object is deleted, so the loop below can skip browsers that
    // went with the pane instead of touching freed memory.
    std::vector<QPointer<test::RecordingWebBrowser>> made(browsers.made.begin(), browsers.made.end());
    // Home, phone book and custom tab have each made a browser by now. Without this check the loop
    // could pass over an empty list and prove nothing.
    ASSERT_GE(std::count_if(made.begin(), made.end(), [](const auto& browser) { return !browser.isNull(); }), 3);
    pane.reset();
    for (const QPointer<test::RecordingWebBrowser>& browser : made) {
        if (!browser)
            continue;
        // The handlers call into the pane, so each one left set on a browser that outlives it
        // would use a destroyed object. All four have to be empty, not only the one for
        // navigation.
        EXPECT_FALSE(browser->OnBeforeNavigate || browser->OnNavigateComplete || browser->OnCommandStateChange
            || browser->OnDocumentComplete)
            << browser->objectName().toStdString();
        // Played anyway, the browser's events go nowhere.
        browser->Follow(kPortal + u"/Telephone/dail.html?name=a&phone=1"_s);
        browser->CommandState(TWebBrowser::kCommandBack, true);
    }
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 0);
}

// The voice-mail button waits for the login; the message button (the way to the SMS composer)
// is there from the start and opens it while logged in.
TEST_F(WebPaneTest, TheVoiceMailButtonWaitsForTheLoginAndTheMessageButtonOpensTheSmsComposer)
{
    EXPECT_FALSE(form->btnWebLeaveWord->XEnabled());
    EXPECT_FALSE(form->btnWebLeaveWord->isEnabled());
    EXPECT_TRUE(form->btnWebMessage->XEnabled());
    form->btnWebMessage->OnClick();
    EXPECT_EQ(services.log.Count(u"ShowSmsComposer"_s), 0);
    LogIn();
    // The voice-mail button is switched by this call in both directions. The message button is not
    // switched at all: it can be clicked before the login, and the session decides at the click
    // whether the composer opens.
    pane->EnableVoiceMailButton(true);
    EXPECT_TRUE(form->btnWebLeaveWord->isEnabled());
    form->btnWebMessage->OnClick();
    EXPECT_EQ(services.log.Count(u"ShowSmsComposer"_s), 1);
    pane->EnableVoiceMailButton(false);
    EXPECT_FALSE(form->btnWebLeaveWord->isEnabled());
}

TEST_F(WebPaneTest, AnArrowKeySelectionDoesNotNavigateAndAMouseSelectionDoes)
{
    pane->URLs->addItem(kElsewhere + u"/a.html"_s);
    pane->URLs->setEditText(kElsewhere + u"/a.html"_s);
    // The arrow key marks the selection that follows as made by keyboard, so the first URLsClick
    // opens nothing. The mark is used up by that one call, and the second URLsClick counts as a
    // mouse choice and navigates.
    pane->URLsKeyDown(Qt::Key_Down);
    pane->URLsClick();
    EXPECT_EQ(Navigations().size(), 1);

    pane->URLsClick();
    EXPECT_EQ(Navigations().last(), u"wbcustom "_s + kElsewhere + u"/a.html"_s);
}

TEST_F(WebPaneTest, ClosingTheRegistrationTabSelectsHomeAndMovesTheCustomTab)
{
    // The order of creation gives the places: the registration tab gets tag 1 and the custom tab
    // tag 2. Closing the first has to move the second up, which would not show the other way
    // round.
    pane->CreateRunTimeTab(u"registbtn"_s);
    pane->URLs->setEditText(kElsewhere + u"/a.html"_s);
    pane->URLsKeyDown(Qt::Key_Return);
    ASSERT_EQ(pane->RunTimeTabCount(), 2);
    TImageButton* custom = pane->RunTimeTab(u"btnCustom"_s);
    const int left = custom->x();
    EXPECT_EQ(custom->property("tag").toInt(), 2);

    // The close button acts on the current tab, and that is the custom tab after the navigation
    // above. The registration tab is therefore selected first.
    pane->SelectRegisterTab();
    // The form is not shown in this test, so isVisible() would be false for each of its panels.
    // isVisibleTo() tells whether the panel would be seen if the form were shown.
    EXPECT_TRUE(form->AdvPanel15->isVisibleTo(form.get()));
    pane->btnWebPageCloseClick();

    EXPECT_EQ(pane->RunTimeTab(u"registbtn"_s), nullptr);
    EXPECT_EQ(pane->RunTimeTabCount(), 1);
    // The custom tab moves left by 87 pixels, the place the closed tab gives up, and its tag falls
    // from 2 to 1 with it.
    EXPECT_EQ(custom->x(), left - 87);
    EXPECT_EQ(custom->property("tag").toInt(), 1);
    EXPECT_EQ(pane->CurrentPageKind(), TWebPane::kHome);
    EXPECT_FALSE(form->AdvPanel15->isVisibleTo(form.get()));
}

TEST_F(WebPaneTest, RecordsVisitsAndCutsTheHistoryAfterTheCurrentPlace)
{
    // Four new addresses give the indexes 0 to 3, so the history was empty before.
    for (const QString& page : { u"/1"_s, u"/2"_s, u"/3"_s, u"/4"_s })
        pane->RecordVisit(kPortal + page);
    EXPECT_EQ(pane->HistoryIndex(), 3);
    // An address already in the history is not added again; the index goes back to its entry, from
    // 3 to 1.
    pane->RecordVisit(kPortal + u"/2"_s);
    EXPECT_EQ(pane->HistoryIndex(), 1);
    pane->RecordVisit(kPortal + u"/5"_s);
    // The cut takes the current entry too. From /1, /2, /3, /4 with the index on /2, the visit to
    // /5 leaves /1, /5 and the index 1.
    EXPECT_EQ(pane->PageHistory(TWebPane::kHome), (QStringList { kPortal + u"/1"_s, kPortal + u"/5"_s }));
    EXPECT_EQ(pane->HistoryIndex(), 1);
}

TEST_F(WebPaneTest, BackAndForwardOfTheVoiceMailPageStayWithinTheHistory)
{
    LogIn();
    pane->imbleavemsgClick();
    // The list of messages is asked for before the recorder. LogIn emptied the log, so these two
    // calls are all that the click caused outside the pane.
    EXPECT_EQ(services.log.Names(), (QStringList { u"ShowVoiceMailList"_s, u"ShowMessageRecorder"_s }));
    EXPECT_EQ(pane->ShownPage(), u"audio"_s);
    // The number is kept because login and voice-mail page are already behind; only a navigation
    // caused by Back or Forward could change it.
    const qsizetype before = Navigations().size();
    // The voice-mail kind has no history: no position is valid.
    pane->btnWebBackClick();
    pane->btnWebForwardClick();
    EXPECT_EQ(Navigations().size(), before);
}

TEST_F(WebPaneTest, BrowserCommandStatesSetBackAndForwardOnlyWhileTheWindowShows)
{
    test::RecordingWebBrowser* home = Browser(u"HomeBrowser"_s);
    home->CommandState(TWebBrowser::kCommandBack, true);
    EXPECT_FALSE(form->btnWebBack->XEnabled());
    form->show();
    // The same report that left the button alone while the form was hidden counts now that it is
    // visible.
    home->CommandState(TWebBrowser::kCommandBack, true);
    home->CommandState(TWebBrowser::kCommandForward, true);
    EXPECT_TRUE(form->btnWebBack->XEnabled());
    EXPECT_TRUE(form->btnWebForward->XEnabled());
}

TEST_F(WebPaneTest, AltWithAnArrowGoesBackOrForwardOnlyWhileEnabled)
{
    // On the blog tab Back and Forward are handed to the browser's own history, which is why the
    // log below has GoBack and GoForward and no new address.
    pane->SelectBlogTab();
    const QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::AltModifier);
    const QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::AltModifier);
    const QKeyEvent plainLeft(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    // The result tells whether the pane used the key. It is false while the button is disabled,
    // and also for an arrow without Alt when the button is enabled, so the key stays free for
    // other use.
    EXPECT_FALSE(pane->FormKeyDown(right));
    EXPECT_FALSE(pane->FormKeyDown(left));
    form->btnWebBack->SetXEnabled(true);
    form->btnWebForward->SetXEnabled(true);
    EXPECT_FALSE(pane->FormKeyDown(plainLeft));
    EXPECT_TRUE(pane->FormKeyDown(left));
    EXPECT_TRUE(pane->FormKeyDown(right));
    // The filter leaves the names that contain "Go". Exactly two remain, so the three refused keys
    // did not reach the engine.
    EXPECT_EQ(browsers.log.Names().filter(u"Go"_s), (QStringList { u"GoBack"_s, u"GoForward"_s }));
}

TEST_F(WebPaneTest, ANarrowPaneScrollsItsToolbarStrip)
{
    form->resize(900, 600);
    form->show();
    EXPECT_FALSE(form->btnWebLeftMove->isVisible());
    // Takes the panel's width from the form and adds 150, so about 150 pixels are left for the
    // toolbar. With a form of 900 and a panel of 700, for example, the form becomes 350 wide.
    form->resize(form->width() - form->AdvPanel11->width() + 150, 600);
    // Lets the events of the new size arrive, so that the scroll buttons are checked after the
    // pane has laid out its strip.
    QCoreApplication::processEvents();
    ASSERT_TRUE(form->btnWebLeftMove->isVisible());
    EXPECT_TRUE(form->btnWebLeftMove->XEnabled());
    EXPECT_FALSE(form->btnWebRightMove->XEnabled());

    pane->ScrollWebToolbar(+1);
    pane->ScrollWebToolbar(+1);
    // Each step hides one more button from the left end: after two, Back and Forward are gone and
    // Stop is the first one seen. Now there is something to go back to, so the right-move button
    // is enabled.
    EXPECT_EQ(pane->FWebToolbarIndex, 2);
    EXPECT_FALSE(form->btnWebBack->isVisible());
    EXPECT_FALSE(form->btnWebForward->isVisible());
    EXPECT_TRUE(form->btnWebStop->isVisible());
    EXPECT_TRUE(form->btnWebRightMove->XEnabled());
    // Twenty steps back from index 2 stop at 0. Without the limit the index would become negative.
    for (int i = 0; i < 20; ++i)
        pane->ScrollWebToolbar(-1);
    EXPECT_EQ(pane->FWebToolbarIndex, 0);
    EXPECT_TRUE(form->btnWebBack->isVisible());
    // At the start of the strip the phone-book button lies beyond the narrow panel and stays
    // hidden until it is scrolled to.
    EXPECT_FALSE(form->btnWebTelBook->isVisible());
}

TEST_F(WebPaneTest, RefreshOnTheBlogTabRefreshesTheBlogBrowser)
{
    pane->SelectBlogTab();
    Browser(u"wbblog"_s)->Follow(u"http://blog.rilo.example/"_s);
    EXPECT_EQ(pane->ShownPage(), u"blog"_s);
    pane->btnWebRefreshClick();
    // A single entry with the blog browser's name: the command goes to the current tab's browser,
    // and the home browser is left alone.
    EXPECT_EQ(browsers.log.Of(u"Refresh"_s), QList<QStringList> { { u"wbblog"_s } });
}

// ---- page actions ----

TEST_F(WebPaneTest, DialLinksOfThePhoneBookCallOnlyFromThePortal)
{
    LogIn();
    pane->imbTelbookClick();
    test::RecordingWebBrowser* book = Browser(u"wbtelbook"_s);
    // Begin returns what the pane answers, true meaning that the navigation goes on. Here the path
    // is right but the host is foreign; the next line has the right host but the dial page only
    // inside the query. Neither may call.
    EXPECT_TRUE(book->Begin(kElsewhere + u"/Telephone/dail.html?name=x&phone=1"_s));
    EXPECT_TRUE(book->Begin(kPortal + u"/Telephone/book.html?next=/dail.html?name=x&phone=1"_s));
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 0);

    // The name is percent-escaped UTF-8 and arrives decoded, the number and the subcode are taken
    // from their own parameters, and the contact stays empty. The navigation still goes on after
    // the call was started.
    EXPECT_TRUE(book->Begin(kPortal + u"/Telephone/dail.html?name=%E6%BC%94%E7%A4%BA%E4%B9%99&phone=100001002&subcode=8"_s));
    EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001002"_s, u"8"_s, u"演示乙"_s, QString(), u"true"_s, u"false"_s } }));
}

TEST_F(WebPaneTest, ABusySoundDeviceCancelsTheDialLink)
{
    LogIn();
    services.audioBusy = true;
    pane->imbTelbookClick();
    // With the sound device busy the pane answers false, so the page does not load either. The log
    // holds the toast alone, which shows that no call was tried.
    EXPECT_FALSE(Browser(u"wbtelbook"_s)->Begin(kPortal + u"/Telephone/dail.html?name=a&phone=1"_s));
    EXPECT_EQ(services.log.Names(), QStringList { u"ShowToast"_s });
}

TEST_F(WebPaneTest, CardDialLinksCallWithTheNumberAsContact)
{
    LogIn();
    pane->imbVcardClick();
    test::RecordingWebBrowser* card = Browser(u"wbvCard"_s);
    card->Follow(kElsewhere + u"/CardWeb/CardDail.jsp?name=a&phone=2"_s);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 0);
    // A portal page is shown in between, so that the next link is started by the portal and not by
    // the foreign page left from before.
    card->Follow(kPortal + u"/CardWeb/list.do"_s);
    card->Follow(kPortal + u"/CardWeb/CardDail.jsp?name=a&phone=100001002"_s);
    // The fourth argument repeats the number as the contact, where a phone-book link leaves it
    // empty. This link has no subcode, so the second is empty.
    EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001002"_s, QString(), u"a"_s, u"100001002"_s, u"true"_s, u"true"_s } }));
}

// Dial links inside frames of a portal page call as the page's own do; a frame of another
// host's page, a frame reloaded or moved by Back and Forward, and frames of other tabs do not.
TEST_F(WebPaneTest, DialLinksInFramesOfPortalPagesCall)
{
    LogIn();
    const QString bookDial = kPortal + u"/Telephone/dail.html?name=a&phone=100001002&subcode=8"_s;
    const QString cardDial = kPortal + u"/CardWeb/CardDail.jsp?name=a&phone=100001003"_s;
    pane->imbTelbookClick();
    test::RecordingWebBrowser* book = Browser(u"wbtelbook"_s);
    book->Follow(kPortal + u"/Telephone/book.html"_s);
    // The first of these frames makes the one call logged below. The same address as a reload or
    // through the history makes none, and in the fourth the dial page is only part of the query.
    EXPECT_TRUE(book->BeginFrame(bookDial));
    EXPECT_TRUE(book->BeginFrame(bookDial, TNavigationOrigin::Reload));
    EXPECT_TRUE(book->BeginFrame(bookDial, TNavigationOrigin::History));
    EXPECT_TRUE(book->BeginFrame(kPortal + u"/Telephone/list.html?next=dail.html"_s));
    // The page itself stays shown and loaded.
    EXPECT_EQ(pane->ShownPage(), u"telbook"_s);
    EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001002"_s, u"8"_s, u"a"_s, QString(), u"true"_s, u"false"_s } }));

    // Frames loading with a page reached anew act; those of a reloaded page act only once it
    // has loaded (then a frame moves because someone asked).
    services.log.Clear();
    const QString bookPage = kPortal + u"/Telephone/book.html"_s;
    // The page is begun but not completed, so the frame below starts while its page is still
    // loading. As the page was reached anew, the frame may act at once.
    ASSERT_TRUE(book->Begin(bookPage));
    book->BeginFrame(bookDial);
    book->Complete(bookPage);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 1);
    // The refresh changes what the same steps mean: the frame that loads along with the page
    // repeats an old one and leaves the count at 1. Once the page is complete, a frame that moves
    // was asked for, and the count becomes 2.
    pane->btnWebRefreshClick();
    ASSERT_TRUE(book->Begin(bookPage));
    book->BeginFrame(bookDial);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 1);
    book->Complete(bookPage);
    book->BeginFrame(bookDial);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 2);

    services.log.Clear();
    services.audioBusy = true;
    // A frame is cancelled like a whole page when the sound device is busy.
    EXPECT_FALSE(book->BeginFrame(bookDial));
    EXPECT_EQ(services.log.Names(), QStringList { u"ShowToast"_s });
    services.audioBusy = false;

    services.log.Clear();
    // The frame's own address is still the portal's. What has changed is the page around it, and
    // that is enough to keep it from calling.
    book->Follow(kElsewhere + u"/page.html"_s);
    EXPECT_TRUE(book->BeginFrame(bookDial));
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 0);

    pane->imbVcardClick();
    test::RecordingWebBrowser* card = Browser(u"wbvCard"_s);
    card->Follow(kPortal + u"/CardWeb/list.do"_s);
    EXPECT_TRUE(card->BeginFrame(cardDial));
    EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
        (QList<QStringList> { { u"100001003"_s, QString(), u"a"_s, u"100001003"_s, u"true"_s, u"true"_s } }));

    services.log.Clear();
    // Each dial address belongs to one tab. The home browser shows a portal page here and still
    // neither the phone-book link nor the card link calls from it.
    test::RecordingWebBrowser* home = Browser(u"HomeBrowser"_s);
    home->Follow(kPortal + u"/Binding/home.html"_s);
    EXPECT_TRUE(home->BeginFrame(bookDial));
    EXPECT_TRUE(home->BeginFrame(cardDial));
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 0);
}

TEST_F(WebPaneTest, TheLogOutPageLogsOutFromThePortalOnly)
{
    LogIn();
    // Set to true first, because the log-out has to turn it off and the change would not show
    // otherwise.
    session->ActiveProfile()->SavePasswd = true;
    test::RecordingWebBrowser* home = Browser(u"HomeBrowser"_s);
    // The first address has the right path on the wrong host, the second the right host with the
    // log-out page only in its query. Neither logs out or touches the saved password setting.
    home->Follow(kElsewhere + u"/Binding/logout.html"_s);
    home->Follow(kPortal + u"/Binding/home.html?back=logout.html"_s);
    EXPECT_EQ(services.log.Count(u"Logout"_s), 0);
    EXPECT_TRUE(session->ActiveProfile()->SavePasswd);

    home->Follow(kPortal + u"/Binding/logout.html"_s);
    EXPECT_EQ(services.log.Count(u"Logout"_s), 1);
    EXPECT_FALSE(session->ActiveProfile()->SavePasswd);
}

TEST_F(WebPaneTest, TheTestPageCallsTheOwnNumber)
{
    test::RecordingWebBrowser* home = Browser(u"HomeBrowser"_s);
    // Before the login the page only gives the toast, as there is no own number to call yet.
    home->Follow(kPortal + u"/Binding/testphone.html"_s);
    EXPECT_EQ(services.log.Of(u"ShowToast"_s), QList<QStringList> { { u"请先登陆RILO！"_s } });
    LogIn();
    home->Follow(kElsewhere + u"/Binding/testphone.html"_s);
    // Returning to a portal page first makes the last link one that the portal started; directly
    // after the foreign page it would not be allowed to act.
    home->Follow(kPortal + u"/Binding/home.html"_s);
    home->Follow(kPortal + u"/Binding/testphone.html"_s);
    // The values come from the session and not from the address: the account name as number, the
    // profile's shown name, and the full address as contact.
    EXPECT_EQ(services.log.Of(u"StartPhoneCall"_s),
        (QList<QStringList> { { u"alice"_s, QString(), u"阿丽"_s, u"alice@example.net"_s, u"false"_s, u"true"_s } }));
}

TEST_F(WebPaneTest, TheRegistrationEndFillsTheLoginPanelAndClosesItsTab)
{
    pane->CreateRunTimeTab(u"registbtn"_s);
    EXPECT_EQ(Navigations().last(), u"wbregist "_s + kPortal + u"/riloweb/NewRegister.do?version=Rilo-2.00.2405-Beta"_s);
    test::RecordingWebBrowser* regist = Browser(u"wbregist"_s);
    // The end page of a foreign host fills nothing in and leaves the registration tab open,
    // although its path and parameters have the right form.
    regist->Follow(kElsewhere + u"/riloweb/register/End.jsp?riloid=666666666&x=1"_s);
    EXPECT_EQ(services.log.Count(u"FillLoginAccount"_s), 0);
    EXPECT_EQ(pane->RunTimeTabCount(), 1);

    regist->Follow(kPortal + u"/riloweb/register/Form.jsp"_s);
    // The account is the value of riloid up to the next "&", here 123456789. The same event closes
    // the tab and brings the home tab back.
    regist->Follow(kPortal + u"/riloweb/register/End.jsp?riloid=123456789&result=ok"_s);
    EXPECT_EQ(services.log.Of(u"FillLoginAccount"_s), QList<QStringList> { { u"123456789"_s } });
    EXPECT_EQ(pane->RunTimeTabCount(), 0);
    EXPECT_EQ(pane->CurrentPageKind(), TWebPane::kHome);
}

TEST_F(WebPaneTest, ARegistrationEndWithoutValueLeavesTheLoginPanelAlone)
{
    // The riloid parameter is present but empty. Passing it on would wipe an account already typed
    // into the login panel.
    Browser(u"HomeBrowser"_s)->Follow(kPortal + u"/riloweb/register/End.jsp?riloid=&result=ok"_s);
    EXPECT_EQ(services.log.Count(u"FillLoginAccount"_s), 0);
}

// Who started a navigation decides whether its page acts: only a portal page (its link, form or
// script, or a redirect of a navigation the client or a portal page started), never a foreign
// page, the client's own navigation, a reload or Back and Forward. The card tab calls without
// asking, so it shows the fault most plainly.
TEST_F(WebPaneTest, PageActionsRunOnlyForNavigationsAPortalPageStarted)
{
    const QString dial = kPortal + u"/CardWeb/CardDail.jsp?name=a&phone=100001002"_s;
    const QString portalPage = kPortal + u"/CardWeb/list.do"_s;
    const QString foreignPage = kElsewhere + u"/page.html"_s;
    using O = TNavigationOrigin;
    // One start or redirect of a navigation. The source is the page that caused it and is empty
    // where the client, a reload or the history did.
    struct Step {
        O origin;
        QString source;
        QString url;
    };
    struct Row {
        const char* what;
        std::vector<Step> steps;
        bool calls;
    };
    // A redirect carries on the right of the navigation it belongs to. A portal link by way of
    // go.do calls; the same go.do reached from a foreign page does not, and a redirect by a
    // foreign host loses the right. The client's own navigation may not act directly, but a portal
    // redirect of it may.
    const Row rows[] = {
        { "a portal page's link", { { O::Page, portalPage, dial } }, true },
        { "a foreign page's link", { { O::Page, foreignPage, dial } }, false },
        { "the client's own navigation", { { O::Client, {}, dial } }, false },
        { "a reload", { { O::Reload, {}, dial } }, false },
        { "Back or Forward", { { O::History, {}, dial } }, false },
        { "a portal redirect of a portal link",
            { { O::Page, portalPage, kPortal + u"/go.do"_s }, { O::Redirect, kPortal + u"/go.do"_s, dial } }, true },
        { "a portal redirect of the client's navigation",
            { { O::Client, {}, kPortal + u"/go.do"_s }, { O::Redirect, kPortal + u"/go.do"_s, dial } }, true },
        { "a portal redirect of a foreign page's link",
            { { O::Page, foreignPage, kPortal + u"/go.do"_s }, { O::Redirect, kPortal + u"/go.do"_s, dial } }, false },
        { "a foreign redirect of a portal link",
            { { O::Page, portalPage, kElsewhere + u"/go"_s }, { O::Redirect, kElsewhere + u"/go"_s, dial } }, false },
    };
    LogIn();
    pane->imbVcardClick();
    test::RecordingWebBrowser* card = Browser(u"wbvCard"_s);
    for (const Row& row : rows) {
        services.log.Clear();
        // The steps of a row are played without completions between them, so that they form one
        // navigation. Only the last address arrives, and the call is counted after that.
        for (const Step& step : row.steps)
            ASSERT_TRUE(card->Begin(step.url, step.origin, QUrl(step.source)));
        card->Complete(dial);
        EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), row.calls ? 1 : 0) << row.what;
    }
}

TEST_F(WebPaneTest, RefreshAndBackNeverRepeatAPageAction)
{
    LogIn();
    pane->imbTelbookClick();
    test::RecordingWebBrowser* book = Browser(u"wbtelbook"_s);
    book->Follow(kPortal + u"/Telephone/book.html"_s);
    const QString bookDial = kPortal + u"/Telephone/dail.html?name=a&phone=1"_s;
    // This link is the only one that may call. After Refresh and after Back the browser arrives at
    // the same address again, and the count has to stay at 1.
    book->Follow(bookDial);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 1);
    pane->btnWebRefreshClick();
    book->Follow(bookDial);
    pane->btnWebBackClick();
    book->Follow(bookDial);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 1);

    test::RecordingWebBrowser* home = Browser(u"HomeBrowser"_s);
    // Makes home the current tab, as the Refresh, Back and Forward that follow act on the current
    // tab's browser.
    pane->imbFirstPageClick();
    home->Follow(kPortal + u"/Binding/testphone.html"_s);
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 2);
    pane->btnWebRefreshClick();
    home->Follow(kPortal + u"/Binding/testphone.html"_s);
    pane->btnWebBackClick();
    home->Follow(kPortal + u"/Binding/testphone.html"_s);
    pane->btnWebForwardClick();
    home->Follow(kPortal + u"/Binding/testphone.html"_s);
    // One call from the phone book and one from the test page. The three later arrivals of the
    // test page, after Refresh, Back and Forward, add none.
    EXPECT_EQ(services.log.Count(u"StartPhoneCall"_s), 2);
}

// The portal's login pages are reloaded after they arrive; one that answers with itself again
// is reloaded once, not forever.
TEST_F(WebPaneTest, ALoginPageAnsweringWithoutRedirectIsReloadedOnce)
{
    LogIn();
    pane->imbVcardClick();
    test::RecordingWebBrowser* card = Browser(u"wbvCard"_s);
    // Taken from the browser, so it is the exact address the pane opened, with the account and the
    // mixed password in its query.
    const QString login = card->Url().toString();
    card->Follow(login);
    // The reload answers with the login page again, and so does a second load of it.
    card->Follow(login);
    card->Complete(login);
    EXPECT_EQ(browsers.log.Of(u"Refresh"_s), QList<QStringList> { { u"wbvCard"_s } });

    // Reached again by a link, it is reloaded once more.
    card->Follow(kPortal + u"/CardWeb/list.do"_s);
    // Leaving for another page and coming back by a link allows one more reload, which this line
    // uses; the next line is the answer to it. The address has no query here and is still known as
    // the login page.
    card->Follow(kPortal + u"/CardWeb/index.do"_s);
    card->Follow(kPortal + u"/CardWeb/index.do"_s);
    EXPECT_EQ(browsers.log.Count(u"Refresh"_s), 2);
}

// Log-out leaves nothing of the account behind: the phone-book, card and run-time tabs go with
// their browsers (and so their histories, whose addresses carry the mixed password), the
// portal's cookies are cleared, and the pane is as before the first login.
TEST_F(WebPaneTest, LogOutResetsThePaneAndForgetsTheAccountsPages)
{
    LogIn();
    pane->ShowPortalAfterLogin();
    pane->imbTelbookClick();
    Browser(u"wbtelbook"_s)->Follow(kPortal + u"/Telephone/book.html"_s);
    pane->imbVcardClick();
    Browser(u"wbvCard"_s)->Follow(kPortal + u"/CardWeb/list.do"_s);
    pane->CreateRunTimeTab(u"registbtn"_s);
    pane->btnWebHelpClick();
    Browser(u"wbcustom"_s)->Follow(kPortal + u"/HelpForRilo.html"_s);
    ASSERT_EQ(pane->RunTimeTabCount(), 2);
    // Enabled by hand so that the reset has something to undo; otherwise the check of the Back
    // button below would hold without it.
    form->btnWebBack->SetXEnabled(true);

    pane->ResetWebPane();
    // These browsers are destroyed and not just hidden, which also ends the histories inside them.
    EXPECT_EQ(Browser(u"wbtelbook"_s), nullptr);
    EXPECT_EQ(Browser(u"wbvCard"_s), nullptr);
    EXPECT_EQ(Browser(u"wbcustom"_s), nullptr);
    // A single call clears the cookies for all tabs, so it is not repeated for each browser.
    EXPECT_EQ(browsers.log.Count(u"ClearCookies"_s), 1);
    EXPECT_EQ(pane->RunTimeTabCount(), 0);
    EXPECT_EQ(pane->RunTimeTab(u"btnCustom"_s), nullptr);
    EXPECT_TRUE(pane->CustomAddress().isEmpty());
    for (int kind = TWebPane::kHome; kind < TWebPane::kKinds; ++kind)
        EXPECT_TRUE(pane->PageHistory(kind).isEmpty()) << kind;
    // The list of the address box is emptied while its text is set to the welcome page, so no
    // address typed or visited under the old account can be picked from it.
    EXPECT_EQ(pane->URLs->count(), 0);
    EXPECT_EQ(pane->URLs->currentText(), kPortal + u"/riloweb/Welcome.do?version=Rilo-2.00.2405-Beta"_s);
    EXPECT_FALSE(form->btnWebBack->XEnabled());
    EXPECT_FALSE(form->btnWebForward->XEnabled());
    EXPECT_FALSE(form->btnWebTelBook->XEnabled());
    EXPECT_EQ(pane->ShownPage(), u"defaultpage"_s);
    EXPECT_EQ(pane->CurrentPageKind(), TWebPane::kHome);
    EXPECT_EQ(pane->FixedTab(TWebPane::kHome)->GetShownImageIndex(), 3);
    EXPECT_EQ(pane->FixedTab(TWebPane::kCard)->GetShownImageIndex(), 0);

    // The next account's phone book opens anew, on its own address.
    pane->imbTelbookClick();
    EXPECT_EQ(browsers.log.Count(u"ShowToast"_s) + services.log.Count(u"ShowToast"_s), 0);
    ASSERT_NE(Browser(u"wbtelbook"_s), nullptr);
    // Takes the part before the first space, the browser's name, from the joined entry.
    EXPECT_EQ(Navigations().last().section(u' ', 0, 0), u"wbtelbook"_s);
}

// The address box shows where the current tab is, without an account page's password, from the
// start and across log-out and log-in.
TEST_F(WebPaneTest, TheAddressBoxFollowsTheCurrentTab)
{
    const QString welcome = kPortal + u"/riloweb/Welcome.do?version=Rilo-2.00.2405-Beta"_s;
    EXPECT_EQ(pane->URLs->currentText(), welcome);
    LogIn();
    pane->ShowPortalAfterLogin();
    // The whole query of the login page is dropped and not just the password. An ordinary page
    // such as book.html?page=2 keeps its query.
    EXPECT_EQ(pane->URLs->currentText(), kPortal + u"/Binding/login.html"_s);
    EXPECT_FALSE(pane->URLs->currentText().contains(u"password"_s));
    pane->imbTelbookClick();
    EXPECT_EQ(pane->URLs->currentText(), kPortal + u"/Telephone/login.html"_s);
    Browser(u"wbtelbook"_s)->Follow(kPortal + u"/Telephone/book.html?page=2"_s);
    EXPECT_EQ(pane->URLs->currentText(), kPortal + u"/Telephone/book.html?page=2"_s);
    pane->btnWebHelpClick();
    EXPECT_EQ(pane->URLs->currentText(), kPortal + u"/HelpForRilo.html"_s);
    // Coming back shows the page the phone book was left on, not its login address.
    pane->imbTelbookClick();
    EXPECT_EQ(pane->URLs->currentText(), kPortal + u"/Telephone/book.html?page=2"_s);

    pane->ResetWebPane();
    EXPECT_EQ(pane->URLs->currentText(), welcome);
    // The way from a reset pane to the login page is walked a second time, to show that the box is
    // still tied to the home tab after a reset.
    pane->ShowPortalAfterLogin();
    EXPECT_EQ(pane->URLs->currentText(), kPortal + u"/Binding/login.html"_s);
}

TEST_F(WebPaneTest, TheWheelScrollsTheVoiceMailPageWithinItsRange)
{
    LogIn();
    form->resize(900, 600);
    form->show();
    pane->imbleavemsgClick();
    // Content at least 2000 pixels high in a panel of 300 makes the scroll bar necessary; without
    // it there would be no range to scroll through.
    pane->panShowAudioWord->setMinimumHeight(2000);
    pane->AdvPanel5->resize(pane->AdvPanel5->width(), 300);
    ASSERT_TRUE(pane->ScrollBar1->isVisible());
    // The argument 2 scrolls down and 1 scrolls up, 15 at a time. The value goes from 0 to 15,
    // back to 0, and stays there on the second step up.
    pane->WMWebScroll(2);
    EXPECT_EQ(pane->ScrollBar1->value(), 15);
    pane->WMWebScroll(1);
    pane->WMWebScroll(1);
    EXPECT_EQ(pane->ScrollBar1->value(), 0);
    // A thousand steps of 15 would come to 15000, far past the content, so the value has to stop
    // at the maximum.
    for (int i = 0; i < 1000; ++i)
        pane->WMWebScroll(2);
    EXPECT_EQ(pane->ScrollBar1->value(), pane->ScrollBar1->maximum());
}

// The blog tab's caption is the language file's.
class WebPaneCaptionTest : public test::WebPaneFixture<test::RecordingWebBrowserFactory> {
protected:
    // The loaded strings belong to the whole process and not to the fixture. They are loaded again
    // without the test's folder, or the caption set here would still be in force in later tests.
    void TearDown() override
    {
        LoadLanguageStrings(QString(), 936);
        WebPaneFixture::TearDown();
    }
};

TEST_F(WebPaneCaptionTest, TheBlogTabTakesItsCaptionFromTheLanguageFile)
{
    QDir(dir.path()).mkpath(u"Language"_s);
    QFile file(dir.filePath(u"Language/lanchs.ini"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is written in code page 936 because it is loaded as such below. Bytes in UTF-8
    // would be read as other characters and the caption would not match.
    file.write(WideToCodePage(u"[RiloMain]\r\n105_msg=日志\r\n"_s, 936));
    file.close();
    LoadLanguageStrings(dir.path() + u'/', 936);
    // The pane takes its caption when it is made, so the strings must be loaded first. This is why
    // the fixture makes no pane in its set-up.
    MakePane(kPortal);
    auto* blog = form->findChild<QLabel*>(u"lblBlog"_s);
    ASSERT_NE(blog, nullptr);
    EXPECT_EQ(blog->text(), u"日志"_s);
}

// A factory of an engine that cannot run here (as root without the sandbox asked for): no
// browsers at all.
class NoBrowserFactory : public TWebBrowserFactory {
public:
    TWebBrowser* CreateBrowser(QWidget*, const TWebBrowserOptions& = {}) override
    {
        // Counts the requests, so that a test can tell a tab that asked in vain from one that
        // never asked.
        ++asked;
        return nullptr;
    }
    int asked = 0;
};

class WebPaneWithoutBrowsersTest : public test::WebPaneFixture<NoBrowserFactory> { };

TEST_F(WebPaneWithoutBrowsersTest, EveryTabAndCommandKeepsTheStandInPage)
{
    MakePane(kPortal);
    EXPECT_GT(browsers.asked, 0);
    LogIn();
    pane->ShowPortalAfterLogin();
    // The handlers are called one after another through pointers to members, on the same pane and
    // without a browser behind any tab. A handler that used its browser without testing for null
    // would crash here. The reset comes last, after the others have changed the pane.
    for (const auto& command : { &TWebPane::imbTelbookClick, &TWebPane::imbVcardClick, &TWebPane::SelectBlogTab,
             &TWebPane::SelectSiteTabA, &TWebPane::btnWebBackClick, &TWebPane::btnWebRefreshClick,
             &TWebPane::btnWebStopClick, &TWebPane::btnWebHomeClick, &TWebPane::imbFirstPageClick,
             &TWebPane::ResetWebPane })
        (pane.get()->*command)();
    EXPECT_EQ(pane->ShownPage().compare(u"defaultpage"_s, Qt::CaseInsensitive), 0)
        << pane->ShownPage().toStdString();
    // A typed address opens the custom tab, which stays empty.
    const int asked = browsers.asked;
    pane->OpenInCustomTab(u"http://example.org/"_s);
    EXPECT_GT(browsers.asked, asked);
    EXPECT_EQ(pane->ShownPage(), u"custom"_s);
}

} // namespace
} // namespace rilo
