// The portraits in the program's main window: the manager follows the session, the own picture
// shows the own portrait, and the own vCard's arrival asks for the own portrait id.

#include "app/program_main_window.h"

#include "contacts/face_image_mgr.h"
#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/client_fixture.h"
#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The tests drive a real main window through session events fired by hand, with no login, and read
// the outcome through ProcessPortraits(). The module exists as soon as the main window does; its
// manager comes with the connected event and goes with the disconnected event or the window's
// close.
class ProgramPortraitTest : public test::ClientFixture {
protected:
    void SetUp() override
    {
        // Qt needs the application object before a widget or pixmap is made, so this precedes the
        // window.
        test::EnsureGuiApplication();
        ClientFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(program.Path() + u"Face"_s));
        QImage face(30, 30, QImage::Format_RGB32);
        face.fill(Qt::darkCyan);
        ASSERT_TRUE(face.save(program.Path() + u"Face/06.jpg"_s, "JPEG"));
        MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s });
        ASSERT_TRUE(client->StartClientSession());
        window = std::make_unique<TProgramMainWindow>([](const QString&) {}, clock.Source());
        window->SetClient(*client);
        window->CreateMainWindow();
    }

    void TearDown() override
    {
        // The window was given a reference to the client, so it goes before the base fixture tears
        // down.
        window.reset();
        ClientFixture::TearDown();
    }

    TJabberSession& Session() const { return *client->Session(); }

    std::unique_ptr<TProgramMainWindow> window;
};

TEST_F(ProgramPortraitTest, ManagerLivesFromConnectedToDisconnectedAndShowsTheOwnPortrait)
{
    ASSERT_NE(ProcessPortraits(), nullptr);
    EXPECT_EQ(ProcessPortraits()->Manager(), nullptr);
    Session().FireEvent(EventSessionConnected, nullptr);
    ASSERT_NE(ProcessPortraits()->Manager(), nullptr);
    EXPECT_FALSE(window->Form()->imgMainFace->pixmap().isNull());
    EXPECT_EQ(ProcessPortraits()->Manager()->OwnImages().size(), 1u);

    const QString file = ProcessPortraits()->Manager()->PortraitFile();
    EXPECT_EQ(file, program.Path() + u"FaceSet/100001001.xml"_s);
    Session().FireEvent(EventSessionDisconnected, nullptr);
    EXPECT_EQ(ProcessPortraits()->Manager(), nullptr);
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(ProgramPortraitTest, ClosingTheWindowWritesThePortraitFileWhileTheSessionLives)
{
    Session().FireEvent(EventSessionConnected, nullptr);
    ASSERT_NE(ProcessPortraits()->Manager(), nullptr);
    ProcessPortraits()->Manager()->SetOwnPortraitFile(false, Session().GetBareJid(), u"06.jpg"_s);
    const QString file = ProcessPortraits()->Manager()->PortraitFile();
    window->Close();
    // The portraits go with the window's services.
    EXPECT_TRUE(!ProcessPortraits() || !ProcessPortraits()->Manager());
    EXPECT_TRUE(QFileInfo::exists(file));
}

TEST_F(ProgramPortraitTest, OwnCardArrivalAsksForTheOwnPortraitId)
{
    // Comparing with this starting value keeps requests already waiting out of the result. The
    // card's arrival adds one and the direct call for another account adds one more.
    const int before = Session().Requests().Count();
    // The null tag and empty text suffice: the event alone triggers the request.
    Session().FireDataEvent(EventDataSelfNick, nullptr, QString());
    EXPECT_EQ(Session().Requests().Count(), before + 1);
    // The windows that show a contact's portrait ask through the module.
    ProcessPortraits()->RequestPortraitId(u"100001002@127.0.0.1"_s);
    EXPECT_EQ(Session().Requests().Count(), before + 2);
}

} // namespace
} // namespace rilo
