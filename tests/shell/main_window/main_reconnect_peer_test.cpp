// The main window's automatic reconnect against a real XMPP server that goes away: its
// reactions, its countdown (in simulated seconds) and its login again on a real session.

#include "shell/main_window/main_form.h"
#include "shell/main_window/main_menus.h"
#include "shell/main_window/main_messages.h"
#include "shell/main_window/main_session_reactions.h"
#include "shell/main_window/main_tray.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/manual_clock.h"
#include "support/prosody_fixture.h"
#include "support/recording_main_window.h"
#include "support/recording_shell_services.h"
#include "support/runtime_folder.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

// The window's own messages run after the reaction that posted them, as on the real endpoint.
class PostingHost : public test::RecordingMainWindowHost {
public:
    void PostToSelf(std::uint32_t message) override
    {
        RecordingMainWindowHost::PostToSelf(message);
        QMetaObject::invokeMethod(
            qApp,
            [this, message] {
                if (messages)
                    messages->Dispatch(TWindowMessage { message, 0, 0, {} });
            },
            Qt::QueuedConnection);
    }
    TMainMessages* messages = nullptr;
};

class MainReconnectPeerTest : public test::ProsodyClientTest {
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
        host.messages = nullptr;
        reactions.reset();
        menus.reset();
        messages.reset();
        tray.reset();
        form.reset();
        ProsodyClientTest::TearDown();
    }

    // The account's client, logged in, with the window's reactions, menus and countdown on its
    // session; the end of the countdown logs in again as the window does.
    test::ProsodyClient& LoggedIn(int tries, int seconds)
    {
        test::ProsodyClient& client
            = AddClient(server, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
        client.session->Prefs().SetInt(u"recon_tries"_s, tries);
        client.session->Prefs().SetInt(u"recon_time"_s, seconds);
        form = std::make_unique<TfrmRiloMain>(clock.Source());
        host.state = &form->State;
        tray = std::make_unique<TMainTray>(*form, TMainTray::TOptions { [] { return true; } });
        tray->SetSession(client.session.get());
        TMainMessageParts parts;
        parts.Commands = &commands;
        parts.Tray = tray.get();
        messages = std::make_unique<TMainMessages>(*form, parts);
        messages->SetSession(client.session.get());
        host.messages = messages.get();
        commands.reconnect = [this] { messages->Connect(); };
        menus = std::make_unique<TMainMenus>(*form, *client.session, host, services);
        reactions = std::make_unique<TMainSessionReactions>(*form, *client.session, host, services, *menus);
        EXPECT_TRUE(client.LogIn()) << client.Events() << server.Log();
        return client;
    }

    test::ManualTimer& Countdown() { return static_cast<test::ManualTimer&>(*form->timReconnect); }
    int Reconnects() const { return commands.calls.Count(u"Reconnect"_s); }
    int Countdowns() const { return host.calls.Of(u"PostToSelf"_s).count({ QString::number(WM_CLIENT_RECONNECT) }); }

    static int Count(const test::ProsodyClient& client, const QString& event)
    {
        return client.events.count(event);
    }

    static constexpr char kUser[] = "123456789";
    static constexpr char kPassword[] = "Pr0sodyPw";

    test::RuntimeFolderScope runtime;
    peers::ProsodyServer server;
    test::ManualClock clock;
    PostingHost host;
    test::RecordingMainWindowServices services;
    test::RecordingMainWindowCommands commands;
    std::unique_ptr<TfrmRiloMain> form;
    std::unique_ptr<TMainTray> tray;
    std::unique_ptr<TMainMessages> messages;
    std::unique_ptr<TMainMenus> menus;
    std::unique_ptr<TMainSessionReactions> reactions;
};

TEST_F(MainReconnectPeerTest, ComesBackAfterTheServerRestartsAndChatsAgain)
{
    constexpr int kSeconds = 3;
    test::ProsodyClient& client = LoggedIn(5, kSeconds);

    // The administrator's shutdown ends the stream with "system-shutdown".
    server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Countdown().IsActive(); })) << client.Events();
    // A server slow to stop under load is killed, and then the socket just drops: both come back.
    const QString condition = client.session->StreamErrorCondition();
    EXPECT_TRUE(condition == u"system-shutdown"_s || condition.isEmpty()) << condition.toStdString();
    EXPECT_FALSE(client.session->Active());
    EXPECT_FALSE(form->State.FNoReconnect);
    EXPECT_EQ(form->State.FReconnectAttempts, 1);
    EXPECT_EQ(form->State.FReconnectSeconds, kSeconds);
    EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), 0);
    EXPECT_EQ(commands.calls.Of(u"ShowReconnectCaptions"_s).value(0),
        (QStringList { u"点击这里取消连接"_s, u"重新连接3 秒."_s }));
    // While it waits, the window shows the own presence offline.
    EXPECT_EQ(form->lblStatus->text(), u"（脱机）"_s);

    server.Start();
    // Nothing is tried before the countdown ends; at its last second the session logs in.
    clock.Advance((kSeconds - 1) * 1000);
    EXPECT_EQ(Reconnects(), 0);
    EXPECT_EQ(commands.calls.Of(u"ShowReconnectCaptions"_s).last(),
        (QStringList { u"点击这里取消连接"_s, u"重新连接1 秒."_s }));
    QElapsedTimer login;
    login.start();
    clock.Advance(1000);
    ASSERT_EQ(Reconnects(), 1);
    ASSERT_TRUE(PumpUntil([&] { return Count(client, EventSessionAuthenticated) == 2; }))
        << client.Events() << server.Log();
    // Logged in again within the countdown's seconds and one more.
    EXPECT_LT(login.elapsed(), 1000);
    EXPECT_FALSE(Countdown().IsActive());
    EXPECT_EQ(form->State.FReconnectAttempts, 0);
    EXPECT_TRUE(form->State.FReconnectArmed);
    EXPECT_EQ(form->lblRiloID->text(), QString::fromLatin1(kUser));

    // A chat both ways over the new stream.
    server.AddAccount("bob", "B0bPassword");
    peers::SlixClient bob(server, "bob", "B0bPassword");
    QStringList received;
    TListenerHandle listener = client.session->Listen(u"/packet/message"_s,
        [&](const QString&, TXMLTag* tag) { received.append(tag->ChildText(u"body"_s)); });
    ASSERT_TRUE(client.session->SendText(
        u"<message to=\"%1\" type=\"chat\"><body>ping</body></message>"_s.arg(QString::fromStdString(bob.FullJid()))));
    bob.WaitFor([](const peers::SlixStanza& s) { return s.name == "message" && s.Contains("ping"); }, "the ping");
    bob.SendMessage(client.session->GetFullJid().toStdString(), "chat", "pong");
    EXPECT_TRUE(PumpUntil([&] { return received.contains(u"pong"_s); })) << client.Events();
}

TEST_F(MainReconnectPeerTest, ASecondLoginOfTheAccountIsNotAnsweredByReconnecting)
{
    test::ProsodyClient& client = LoggedIn(5, 1);
    // The same account and resource elsewhere: the server replaces this connection.
    test::ProsodyClient& other = AddClient(server, QString::fromLatin1(kUser), QString::fromLatin1(kPassword));
    ASSERT_TRUE(other.LogIn()) << other.Events() << server.Log();
    ASSERT_TRUE(PumpUntil([&] { return !client.session->Active(); })) << client.Events();
    QCoreApplication::processEvents();

    EXPECT_EQ(client.session->StreamErrorCondition(), u"conflict"_s);
    EXPECT_TRUE(client.Has(EventSessionStreamReconnected)) << client.Events();
    EXPECT_TRUE(form->State.FNoReconnect);
    EXPECT_FALSE(form->State.FReconnectArmed);
    EXPECT_EQ(Countdowns(), 0);
    EXPECT_FALSE(Countdown().IsActive());
    EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), 1);
    clock.Advance(60000);
    EXPECT_EQ(Reconnects(), 0);
    EXPECT_TRUE(other.session->Authenticated());
}

TEST_F(MainReconnectPeerTest, AServerThatStaysDownGetsTheSetNumberOfAttempts)
{
    constexpr int kTries = 2;
    test::ProsodyClient& client = LoggedIn(kTries, 1);
    server.Stop();
    for (int attempt = 1; attempt <= kTries; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(PumpUntil([&] { return Countdown().IsActive(); })) << client.Events();
        EXPECT_EQ(form->State.FReconnectAttempts, attempt);
        EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), 0);
        const int disconnects = Count(client, EventSessionDisconnected);
        clock.Advance(1000);
        ASSERT_EQ(Reconnects(), attempt);
        // The refused connection ends the attempt.
        ASSERT_TRUE(PumpUntil([&] { return Count(client, EventSessionDisconnected) > disconnects; }))
            << client.Events();
        QCoreApplication::processEvents();
    }
    // Out of attempts: the login panel, and nothing more is tried.
    EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), 1);
    EXPECT_FALSE(Countdown().IsActive());
    EXPECT_FALSE(form->State.FReconnectArmed);
    EXPECT_EQ(form->State.FReconnectAttempts, 0);
    clock.Advance(60000);
    QCoreApplication::processEvents();
    EXPECT_EQ(Reconnects(), kTries);
    EXPECT_EQ(Countdowns(), kTries);
    EXPECT_FALSE(client.session->Active());
}

} // namespace
} // namespace rilo
