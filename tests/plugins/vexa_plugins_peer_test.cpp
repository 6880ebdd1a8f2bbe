// The sample plug-in, loaded through the real scan into a client session logged in to the test
// Prosody, with bob as an independent XMPP client (slixmpp): its packet path sees bob's
// message, its menu items click through, its chat plug-in tags a message bob receives, it
// reads the roster through the roster object, and it is unloaded at the end.

#include "plugins/vexa_chat.h"
#include "plugins/vexa_controller.h"

#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/recording_vexa_host.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;
using test::Q;

// The chat window needs the GUI application, and a process has one application: it is made
// before any test of this program runs, whatever the order.
class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { test::EnsureGuiApplication(); }
};
[[maybe_unused]] ::testing::Environment* const guiApplication
    = ::testing::AddGlobalTestEnvironment(new GuiApplicationEnvironment);

class VexaPluginsPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        host = std::make_unique<test::RecordingVexaHost>();
    }

    void TearDown() override
    {
        if (alice)
            CloseAllChats(*alice->session);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (controller) {
            controller->UnloadPlugins();
            controller->Release();
        }
        if (alice)
            alice->context.Plugins = nullptr;
        ProsodyClientTest::TearDown();
        host.reset();
    }

    peers::ProsodyServer server;
    test::ProsodyClient* alice = nullptr;
    std::unique_ptr<test::RecordingVexaHost> host;
    TVexaController* controller = nullptr;
    TVexaChatPlugins chatPlugins;
    TMessageDisplay display;
    THistoryManager histories;
};

TEST_F(VexaPluginsPeerTest, TheSamplePluginTakesPartInARealSession)
{
    server.AddAccount("alice", "Pw-alice");
    server.AddAccount("bob", "Pw-bob");
    server.SetRoster("alice", { { .jid = server.Jid("bob"), .name = "Bob", .subscription = "both" } });
    server.SetRoster("bob", { { .jid = server.Jid("alice"), .name = "Alice", .subscription = "both" } });
    peers::SlixClient bob(server, "bob", "Pw-bob");
    bob.SendPresence({});

    alice = &AddClient(server, u"alice"_s, u"Pw-alice"_s);
    // The program folder's "Plugins" holds the sample; the scan finds, registers and starts it.
    const QString pluginFolder = QDir(alice->context.PrefEnvironment.ProgramFolder()).filePath(u"Plugins"_s);
    ASSERT_TRUE(QDir().mkpath(pluginFolder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_SAMPLE_PLUGIN), pluginFolder + u"/RiloSample.so"_s));
    auto link = std::make_shared<TAutomationLink>(TAutomationLink { alice->session.get() });
    controller = new TVexaController(link, *host, pluginFolder);
    chatPlugins.SetController(controller);
    alice->context.Plugins = &chatPlugins;
    controller->LoadPlugins();
    ASSERT_EQ(controller->LoadedPlugins(), QStringList { u"RiloSample.SamplePlugin"_s })
        << host->toasts.join(u'\n').toStdString();

    ASSERT_TRUE(alice->LogIn()) << alice->Events();
    alice->session->Roster().Fetch();
    ASSERT_TRUE(PumpUntil([&] { return alice->session->Roster().Find(Q(server.Jid("bob"))); }));

    // bob's message reaches the plug-in's packet path (registered before this listener).
    int messages = 0;
    const TListenerHandle seen
        = alice->session->Listen(u"/packet/message"_s, [&](const QString&, TXMLTag*) { ++messages; });
    bob.SendMessage(server.Jid("alice"), "chat", "hello from bob");
    ASSERT_TRUE(PumpUntil([&] { return messages == 1; }));
    controller->MainMenuItem(u"plugin_0"_s)->trigger();
    // The click's toast: the count, and the roster read through the roster object.
    ASSERT_EQ(host->toasts.size(), 1);
    EXPECT_TRUE(host->toasts[0].startsWith(u"示例插件: 1 条消息; "_s)) << host->toasts[0].toStdString();
    EXPECT_TRUE(host->toasts[0].contains(Q(server.Jid("bob")))) << host->toasts[0].toStdString();

    // The contact menu item asks the controller for the active contact.
    host->activeContact = Q(server.Jid("bob"));
    host->toasts.clear();
    controller->ContactMenuItem(u"ct_menu_0"_s)->trigger();
    EXPECT_EQ(host->toasts, QStringList { u"示例插件: "_s + Q(server.Jid("bob")) });

    // A chat window with bob: the sample's chat plug-in tags what alice sends.
    TChatEnvironment environment;
    environment.Context = &alice->context;
    environment.Histories = &histories;
    environment.Display = &display;
    environment.Plugins = &chatPlugins;
    TfrmChat* window = OpenChatWindow(environment, Q(server.Jid("bob")), QString(), false, QString());
    ASSERT_NE(window, nullptr);
    window->SendChatMessage(u"tagged"_s);
    const auto received
        = bob.WaitFor([](const peers::SlixStanza& s) { return s.name == "message" && s.Contains("tagged"); },
            "alice's message");
    EXPECT_TRUE(received.Contains("rilo:sample")) << received.xml;

    // Unloading takes the plug-in's menu items and listener away.
    controller->UnloadPlugins();
    EXPECT_TRUE(host->mainMenu.actions().isEmpty());
    EXPECT_EQ(controller->ProxyCount(), 0);
}

} // namespace
} // namespace rilo
