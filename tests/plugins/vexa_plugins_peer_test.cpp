// The sample plug-in, loaded through the real scan into a client session logged in to the test
// Prosody, with bob as an independent XMPP client (slixmpp): its packet path sees bob's
// message, its menu items click through, its chat plug-in tags a message bob receives, it
// reads the roster through the roster object, and it is unloaded at the end. The broadcast
// and SMS composers' own chat objects hear the before-send notification of a real send.

#include "plugins/vexa_chat.h"
#include "plugins/vexa_controller.h"

#include "conversations/broadcast_msg_form.h"
#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/sms_compose_form.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/recording_chat_plugin.h"
#include "support/recording_vexa_host.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>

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
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (dynamic_cast<TfrmBroadcastMsg*>(top) || dynamic_cast<TfrmBroadcastSMS*>(top))
                top->close();
        }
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

TEST_F(VexaPluginsPeerTest, TheComposersOwnChatObjectsHearTheBeforeSendNotification)
{
    server.AddAccount("100001", "Pw-100001");
    server.AddAccount("100002", "Pw-100002");
    server.SetRoster("100001",
        { { .jid = server.Jid("100002"), .name = "Bob", .subscription = "both", .groups = { "同事" } } });
    peers::SlixClient bob(server, "100002", "Pw-100002");
    bob.SendPresence({});

    alice = &AddClient(server, u"100001"_s, u"Pw-100001"_s);
    alice->context.Plugins = &chatPlugins;
    ASSERT_TRUE(alice->LogIn()) << alice->Events();
    alice->session->Roster().Fetch();
    ASSERT_TRUE(PumpUntil([&] { return alice->session->Roster().Received(); }));

    TBroadcastEnvironment environment;
    environment.Context = &alice->context;
    environment.Display = &display;
    environment.Plugins = &chatPlugins;
    environment.SmsFolder = alice->context.PrefEnvironment.ProgramFolder() + u"SMS"_s;
    const QString host = Q(server.Host());
    environment.ImsDomain = [host](const QString&) { return host; };
    QStringList toasts;
    environment.Toast = [&toasts](QWidget*, const QString& text) { toasts << text; };

    // Nothing registers on a composer's object by itself; the test stands in for a plug-in that
    // got hold of one.
    auto log = std::make_shared<QStringList>();
    const auto plugin = TComPtr<IVEXAChatPlugin>::Attach(new test::RecordingChatPlugin(log, u"p"_s));
    const auto objectOf = [](TVexaChat* chat) { return dynamic_cast<TVexaChatObject*>(chat); };

    // The SMS text as the plug-in leaves it goes out, signed.
    TfrmBroadcastSMS* sms = TfrmBroadcastSMS::ShowSmsComposer(environment);
    ASSERT_NE(sms, nullptr);
    TVexaChatObject* smsChat = objectOf(sms->PrivateChat());
    ASSERT_NE(smsChat, nullptr);
    int32_t id = -1;
    ASSERT_EQ(smsChat->RegisterPlugin(plugin.Get(), &id), kOk);
    sms->cbSelContract->addItem(u"100002(Bob);"_s);
    sms->cbSelContract->setCurrentIndex(sms->cbSelContract->count() - 1);
    sms->cboPersonalSign->setEditText(u"sig"_s);
    sms->txtMsg->SetText(u"hi"_s);
    size_t mark = bob.Mark();
    sms->btnSendSMSClick();
    const auto text = bob.WaitFor(
        [](const peers::SlixStanza& s) { return s.name == "message" && s.type == "sms"; }, "the SMS", mark);
    EXPECT_TRUE(text.Contains("<body>sig:hi+p</body>")) << text.xml;
    // The composer closes once the SMS is out; the plug-in may have heard that already.
    const QStringList heard { u"p before hi"_s };
    const QStringList heardAndClosed { u"p before hi"_s, u"p close"_s };
    EXPECT_TRUE(*log == heard || *log == heardAndClosed) << log->join(u'|').toStdString();
    EXPECT_EQ(toasts, QStringList { LangStr("SMS", "1719_msg") });
    toasts.clear();

    // A broadcast whose body the plug-in empties stays unsent, the composer open.
    TfrmBroadcastMsg* broadcast = TfrmBroadcastMsg::Show(environment, { Q(server.Jid("100002")) });
    ASSERT_NE(broadcast, nullptr);
    TVexaChatObject* broadcastChat = objectOf(broadcast->PrivateChat());
    ASSERT_NE(broadcastChat, nullptr);
    EXPECT_EQ(broadcastChat->Controller(), nullptr);
    auto emptying = TComPtr<IVEXAChatPlugin>::Attach(new test::RecordingChatPlugin(log, u"e"_s));
    static_cast<test::RecordingChatPlugin*>(emptying.Get())->EmptiesBody = true;
    ASSERT_EQ(broadcastChat->RegisterPlugin(emptying.Get(), &id), kOk);
    mark = bob.Mark();
    broadcast->txtSendSubject->setPlainText(u"一"_s);
    broadcast->txtMsg->SetText(u"原文"_s);
    broadcast->Button1Click();
    EXPECT_EQ(log->last(), u"e before 原文"_s);
    EXPECT_EQ(TfrmBroadcastMsg::Current(), broadcast);
    EXPECT_TRUE(toasts.isEmpty()) << toasts.join(u'|').toStdString();

    // Without it the body goes out as typed: the first broadcast bob gets is this one.
    VexaBool removed = VexaFalse;
    ASSERT_EQ(broadcastChat->UnRegister(0, &removed), kOk);
    EXPECT_EQ(removed, VexaTrue);
    broadcast->txtSendSubject->setPlainText(u"二"_s);
    broadcast->Button1Click();
    const auto sent = bob.WaitFor(
        [](const peers::SlixStanza& s) { return s.name == "message" && s.type == "broadcastmessage"; },
        "the broadcast", mark);
    EXPECT_TRUE(sent.Contains("<subject>二</subject>")) << sent.xml;
    EXPECT_TRUE(sent.Contains("<body>原文</body>")) << sent.xml;
}

} // namespace
} // namespace rilo
