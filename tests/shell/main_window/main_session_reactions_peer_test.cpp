// The main window's reactions to a session logging in to a real XMPP server.

#include "shell/main_window/main_form.h"
#include "shell/main_window/main_menus.h"
#include "shell/main_window/main_messages.h"
#include "shell/main_window/main_session_reactions.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/recording_main_window.h"
#include "text/language_strings.h"

#include "prosody_server.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

// Logs a real client in to a server while the window's menus and reactions listen to its session.
// The host and the services are recorders, so a test reads back what the window asked of them. The
// account exists on the server before any client is added.
class MainSessionReactionsPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        server.AddAccount(kUser, kPassword);
    }

    void TearDown() override
    {
        // Reverse of the order in Client(): the reactions were handed the menus, and both were
        // handed the form, so each goes before what it refers to. The base class cleans up after
        // them.
        reactions.reset();
        menus.reset();
        form.reset();
        ProsodyClientTest::TearDown();
    }

    // The account's client with the window's menus and reactions on its session.
    test::ProsodyClient& Client(const char* password)
    {
        test::ProsodyClient& client
            = AddClient(server, QString::fromLatin1(kUser), QString::fromLatin1(password));
        form = std::make_unique<TfrmRiloMain>();
        host.state = &form->State;
        menus = std::make_unique<TMainMenus>(*form, *client.session, host, services);
        // Starts from the logged-out menu state, so that items found enabled after a login were
        // enabled by the login.
        menus->EnableMenuGroup(1, false);
        reactions = std::make_unique<TMainSessionReactions>(*form, *client.session, host, services, *menus);
        return client;
    }

    // What the window does with its message 6376: the session disconnects.
    static void Disconnect(test::ProsodyClient& client)
    {
        client.session->Disconnect();
        // The close of a real stream may need rounds of the event loop. A failed ASSERT leaves
        // just this helper, not the calling test.
        ASSERT_TRUE(PumpUntil([&] { return !client.session->Active(); }));
    }

    static constexpr char kUser[] = "123456789";
    static constexpr char kPassword[] = "Pr0sodyPw";

    peers::ProsodyServer server;
    test::RecordingMainWindowHost host;
    test::RecordingMainWindowServices services;
    std::unique_ptr<TfrmRiloMain> form;
    std::unique_ptr<TMainMenus> menus;
    std::unique_ptr<TMainSessionReactions> reactions;
};

TEST_F(MainSessionReactionsPeerTest, LoginShowsTheAccountAndEnablesTheSessionsCommands)
{
    test::ProsodyClient& client = Client(kPassword);
    ASSERT_TRUE(client.LogIn()) << client.Events() << server.Log();
    EXPECT_EQ(form->lblRiloID->text(), QString::fromLatin1(kUser));
    EXPECT_TRUE(
        host.calls.Of(u"SetTrayTip"_s).contains(QStringList { u"RILO "_s + QString::fromLatin1(kUser) }));
    // Contained, not equal: the icon may be set more than once on the way to a login.
    EXPECT_TRUE(host.calls.Of(u"SetPresenceIcon"_s).contains(QStringList { u"1"_s }));
    EXPECT_TRUE(form->menCancel->isEnabled());
    EXPECT_TRUE(form->mnuPresence->isEnabled());
    EXPECT_FALSE(form->menLogin->isEnabled());
    // The roster the reaction asked for comes, and the voice-mail list is asked for.
    EXPECT_TRUE(PumpUntil([&] { return services.calls.Count(u"RequestVoiceMailList"_s) == 1; }))
        << client.Events();

    Disconnect(client);
    EXPECT_TRUE(form->lblRiloID->text().isEmpty());
    EXPECT_TRUE(form->menLogin->isEnabled());
    EXPECT_FALSE(form->menCancel->isEnabled());
    EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), 1);
}

TEST_F(MainSessionReactionsPeerTest, ThirdWrongPasswordEndsTheProgram)
{
    test::ProsodyClient& client = Client("wrong");
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // The failure count lives in the form's State and carries over from round to round, while
        // the event and call records start empty, so that the checks are about this attempt.
        client.events.clear();
        host.calls.Clear();
        EXPECT_FALSE(client.LogIn());
        ASSERT_TRUE(client.Has(EventSessionAuthError)) << client.Events() << server.Log();
        EXPECT_EQ(form->State.FAuthErrorCount, attempt);
        if (attempt < 3) {
            // The first two failures ask for a disconnect and another login. The posts are just
            // recorded here, so the loop disconnects by itself below.
            EXPECT_EQ(host.calls.Of(u"PostToSelf"_s),
                (QList<QStringList> { { QString::number(WM_CLIENT_DISCONNECT) },
                    { QString::number(WM_CLIENT_LOGIN) }, { QString::number(WM_CLIENT_AUTHFAILED) } }));
            EXPECT_EQ(host.calls.Count(u"CloseWindow"_s), 0);
        } else {
            // The box is open while the stream reads on: the server's own close still arrives.
            bool readerFree = false;
            // Runs in place of the box. Pumping the loop in here works if the handler that
            // reported the failure has already returned to the session's reader; were it still
            // waiting for the box, the disconnect event could not arrive and readerFree would stay
            // false.
            services.onMessageBoxOk = [&] {
                client.session->Disconnect();
                readerFree = PumpUntil([&] { return client.Has(EventSessionDisconnected); }, 10000);
            };
            ASSERT_TRUE(PumpUntil([&] { return host.calls.Count(u"CloseWindow"_s) == 1; }));
            EXPECT_TRUE(readerFree) << client.Events();
            EXPECT_EQ(
                services.calls.Of(u"MessageBoxOk"_s), QList<QStringList> { { u"密码错误，退出程序！"_s } });
            EXPECT_EQ(host.calls.Count(u"CloseWindow"_s), 1);
            EXPECT_TRUE(form->State.FReallyClose);
        }
        // After the third failure the box's callback has already disconnected, so there may be
        // nothing left to end.
        if (client.session->Active())
            Disconnect(client);
    }
}

} // namespace
} // namespace rilo
