// The program's main window: the view with its controllers on a started client session.

#include "core/jabber_session.h"
#include "platform/program_objects.h"
#include "platform/window_messages.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_window.h"
#include "shell/startup/client_fixture.h"
#include "support/gui_application.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class MainWindowProgramTest : public test::ClientWindowFixture<TMainWindow> {
protected:
    // Dereferences the window's form, which is null once Close has run. A test that closes the
    // window must not call this until CreateMainWindow has made a new one.
    TfrmRiloMain& Form() const { return *window->Form(); }
};

TEST_F(MainWindowProgramTest, DockPagesAreFoundByNameWithoutRegardToCase)
{
    // The table mixes upper and lower case for known pages and ends with an unknown and an empty
    // name, for which the answer is a null page.
    const std::pair<QString, QWidget*> pages[] = { { u"pagroster"_s, Form().panRoster },
        { u"PagRoster"_s, Form().panRoster }, { u"pagtemp"_s, Form().panTemp },
        { u"PAGVOIP"_s, Form().panVoip }, { u"pagAudio"_s, Form().panAudio },
        { u"pagvideo"_s, Form().panVideo }, { u"pagnone"_s, nullptr }, { QString(), nullptr } };
    for (const auto& [name, page] : pages)
        EXPECT_EQ(window->DockHostPage(name), page) << name.toStdString();
}

TEST_F(MainWindowProgramTest, AnswersForTheMainWindow)
{
    EXPECT_EQ(window->MainWindow(), &Form());
    window->ShowMainWindow();
    EXPECT_TRUE(Form().isVisible());
    EXPECT_FALSE(window->IsMinimized());
    Form().showMinimized();
    EXPECT_TRUE(window->IsMinimized());
    window->SetPresetAccount(u"100001002"_s);
    EXPECT_EQ(Form().State.PresetAccount, u"100001002"_s);
    std::uint32_t tick = 0;
    // The offscreen test has no X server: the own input tracking answers.
    EXPECT_TRUE(window->GetLastInputInfo(tick));
}

TEST_F(MainWindowProgramTest, TheOwnNicknameReachesTheTitleAndTheTrayTip)
{
    window->SetOwnNick(u"小明"_s);
    EXPECT_TRUE(Form().windowTitle().endsWith(u"(小明)"_s)) << Form().windowTitle().toStdString();
    EXPECT_EQ(Form().State.FOwnNick, u"小明"_s);
    // The tray tip is built from the complete title, so it has to change together with the
    // nickname in it.
    EXPECT_EQ(Form().State.FTrayTip, u"RILO "_s + Form().windowTitle());
    // Logging out clears it, and the next login's nickname shows again.
    window->SetOwnNick(QString());
    // The same nickname is set again on purpose: a shortcut that compared it with a value not
    // cleared at logout would leave the title without it.
    window->SetOwnNick(u"小明"_s);
    EXPECT_TRUE(Form().windowTitle().endsWith(u"(小明)"_s)) << Form().windowTitle().toStdString();
}

TEST_F(MainWindowProgramTest, ShowRequestOfAnotherProgramRestoresTheWindow)
{
    window->ShowMainWindow();
    Form().showMinimized();
    // The endpoint is looked up by its class name, the way another program has to find it, and not
    // taken from the window object.
    const std::optional<TWindowHandle> endpoint = FindWindow(updater::kClientWindowClass);
    ASSERT_TRUE(endpoint);
    ASSERT_TRUE(PostMessage(*endpoint, TWindowMessage { updater::WM_CLIENT_SHOW, 0, 0, {} }));
    // The posted message is handled only when the event loop runs. The logged line marks that
    // moment, so the window's state is not checked too early.
    ASSERT_TRUE(test::PumpUntil([&] { return lines.contains(u"asked to show the main window"_s); }));
    EXPECT_FALSE(Form().isMinimized());
}

TEST_F(MainWindowProgramTest, QuittingShutsTheClientDown)
{
    window->ShowMainWindow();
    window->Quit();
    EXPECT_TRUE(lines.contains(u"stopped"_s));
    EXPECT_FALSE(Form().isVisible());
    EXPECT_EQ(client->Session(), nullptr);
}

TEST_F(MainWindowProgramTest, ClosingTheWindowRemovesItsListenersFromTheSession)
{
    TJabberSession& session = *client->Session();
    // Counted while the window exists, as the reference for both directions: closing must bring
    // the number down, and a second window must bring it back to exactly this value. A higher
    // count would mean listeners left over from the first window.
    const int withWindow = session.Dispatcher().ListenerCount();
    window->Close();
    EXPECT_EQ(window->Form(), nullptr);
    EXPECT_LT(session.Dispatcher().ListenerCount(), withWindow);
    window->SetClient(*client);
    window->CreateMainWindow();
    EXPECT_EQ(session.Dispatcher().ListenerCount(), withWindow);
    window->Close();
    // Fires an event after the window has gone. Nothing is compared; the test passes when no
    // handler reaches into the destroyed form.
    session.FireEvent(u"/session/prefs"_s, nullptr);
}

} // namespace
} // namespace rilo
