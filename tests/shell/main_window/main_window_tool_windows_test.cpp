// The main window's tool windows. The XML console: the debug switch opens it at the start, the
// main menu's entry under its preference, the window's log lines go to it, its Ctrl+Tab moves
// the centre pages, and the window's end closes it. The service browser: the main menu opens it
// on the own server, and its profile command reaches the window's profiles.

#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "shell/startup/client_fixture.h"
#include "shell/tool_windows/browse_form.h"
#include "shell/tool_windows/debug_form.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "support/gui_application.h"
#include "text/language_strings.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QApplication>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class MainWindowToolWindowsTest : public test::ClientFixture {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ClientFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
    }

    void TearDown() override
    {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClientFixture::TearDown();
    }

    // The main window of a started session with the parameters after the account.
    void Start(const QStringList& parameters = {})
    {
        MakeClient(QStringList { u"-j"_s, u"100001001@127.0.0.1"_s } + parameters);
        ASSERT_TRUE(client->StartClientSession());
        window = std::make_unique<TMainWindow>([this](const QString& line) { lines << line; }, clock.Source());
        window->SetClient(*client);
        window->CreateMainWindow();
    }

    TfrmRiloMain& Form() const { return *window->Form(); }
    TJabberSession& Session() const { return *client->Session(); }

    static void PressInSendBox(TfrmDebug& console, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(console.MemoSend, &press);
    }

    QStringList lines;
    std::unique_ptr<TMainWindow> window;
};

TEST_F(MainWindowToolWindowsTest, TheDebugSwitchOpensTheConsoleWhichTakesTheWindowsLinesUntilTheWindowCloses)
{
    Start({ u"-d"_s });
    QPointer<TfrmDebug> console = DebugForm();
    ASSERT_TRUE(console);
    EXPECT_TRUE(console->isVisible());

    window->DebugLog(u"Setting AutoAway"_s);
    EXPECT_TRUE(console->LogLines().contains(u"Setting AutoAway"_s)) << console->LogLines().join(u'\n').toStdString();

    window->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(console);
    EXPECT_EQ(DebugForm(), nullptr);
    // Without a console the lines go nowhere.
    window->DebugLog(u"lost"_s);
}

TEST_F(MainWindowToolWindowsTest, WithoutTheSwitchNoConsoleOpensAndTheLinesGoNowhere)
{
    Start();
    EXPECT_EQ(DebugForm(), nullptr);
    window->DebugLog(u"nobody reads this"_s);
    EXPECT_EQ(DebugForm(), nullptr);
}

TEST_F(MainWindowToolWindowsTest, TheMainMenusEntryOpensTheConsoleOnlyWhereThePreferenceAllowsIt)
{
    Start();
    // The built-in value "fasle" reads as false.
    Form().ShowXML1->trigger();
    EXPECT_EQ(DebugForm(), nullptr);

    Session().Prefs().SetBool(u"tracer_availabale_switch"_s, true);
    Form().ShowXML1->trigger();
    ASSERT_TRUE(DebugForm());
    EXPECT_TRUE(DebugForm()->isVisible());
}

TEST_F(MainWindowToolWindowsTest, CtrlTabInTheDockedConsoleMovesTheCentrePages)
{
    Start({ u"-d"_s });
    TfrmDebug* console = DebugForm();
    ASSERT_TRUE(console);
    Form().show();
    window->ShowPagePanel(Form().panMainRoster);
    // Floating, the key is the send box's own.
    PressInSendBox(*console, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(Form().panMainRoster->isVisibleTo(&Form()));

    console->Docked = true;
    PressInSendBox(*console, Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_TRUE(Form().panTemp->isVisibleTo(&Form()));
    EXPECT_FALSE(Form().panMainRoster->isVisibleTo(&Form()));
    PressInSendBox(*console, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Form().panMainRoster->isVisibleTo(&Form()));
    // Backwards from the first page comes the last.
    PressInSendBox(*console, Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(Form().panVideo->isVisibleTo(&Form()));
    console->Docked = false;
}

TEST_F(MainWindowToolWindowsTest, GivingThePaneBackToTheContactListHidesADockedConsole)
{
    Start({ u"-d"_s });
    QPointer<TfrmDebug> console = DebugForm();
    ASSERT_TRUE(console);
    Form().show();
    // A floating console stays as it is.
    window->DockIntoPage(nullptr, u"pagRoster"_s);
    EXPECT_TRUE(console->isVisible());
    EXPECT_FALSE(console->Docked);

    ASSERT_TRUE(console->DockIntoPage(u"pagTemp"_s));
    window->DockIntoPage(nullptr, u"pagTemp"_s);
    ASSERT_TRUE(console->isVisible());
    // Another call page keeps it docked and shown.
    window->DockIntoPage(nullptr, u"pagVoip"_s);
    EXPECT_TRUE(console->Docked);
    EXPECT_EQ(console->parentWidget(), Form().panTemp);

    window->DockIntoPage(nullptr, u"pagRoster"_s);
    ASSERT_TRUE(console);
    EXPECT_FALSE(console->Docked);
    EXPECT_FALSE(console->isVisible());
    EXPECT_EQ(console->parentWidget(), nullptr);
    EXPECT_TRUE(Form().panMainRoster->isVisibleTo(&Form()));
}

TEST_F(MainWindowToolWindowsTest, TheBrowserOpensOnTheOwnServerAndItsProfileCommandShowsTheProfile)
{
    Start();
    // The menu's entry waits for a connection; the window's command is the same.
    EXPECT_FALSE(Form().mnuBrowser->isEnabled());
    window->ShowBrowseWindow(QString());
    TfrmBrowse* browser = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* form = dynamic_cast<TfrmBrowse*>(top); form && form->isVisible())
            browser = form;
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->BrowsedJid(), u"127.0.0.1"_s);

    // A reply (as the cache gives it) with one service.
    TXMLTagParser parser;
    parser.ParseString(u"<iq type='result' from='127.0.0.1'><item jid='127.0.0.1' category='service' name='Host'>"
                       "<service jid='users.127.0.0.1' name='Users' type='jud'/></item></iq>"_s,
        QString());
    const std::unique_ptr<TXMLTag> reply = parser.PopTag();
    browser->HandleReply(u"xml"_s, reply.get(), true);
    ASSERT_EQ(browser->Items().size(), 1u);
    browser->vwBrowse->SelectRow(0);
    browser->mnuProfileClick();
    EXPECT_TRUE(lines.contains(u"action: profile of users.127.0.0.1"_s)) << lines.join(u'\n').toStdString();
    browser->close();
}

} // namespace
} // namespace rilo
