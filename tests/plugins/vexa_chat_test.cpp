// The chat automation object behind real chat windows: the sample plug-in's chat plug-in,
// chat plug-ins in registration order, menus, the window's parts handed out as ids, sending
// and receiving, closing.

#include "plugins/plugin_fixture.h"
#include "plugins/vexa_chat.h"

#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_chat.h"
#include "plugins/handle_table.h"
#include "support/recording_chat_plugin.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::RecordingChatPlugin;

const QString Bob = u"bob@example.net"_s;

class VexaChatTest : public test::PluginFixture {
protected:
    void SetUp() override
    {
        PluginFixture::SetUp();
        chatPlugins.SetController(controller);
        context.Plugins = &chatPlugins;
        environment.Context = &context;
        environment.Histories = &histories;
        environment.Display = &display;
        environment.Plugins = &chatPlugins;
        sent.clear();
    }

    void TearDown() override
    {
        if (session)
            CloseAllChats(*session);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        context.Plugins = nullptr;
        PluginFixture::TearDown();
    }

    TfrmChat* Open() { return OpenChatWindow(environment, Bob, QString(), true, QString()); }

    TVexaChatObject& ChatOf(TfrmChat& window)
    {
        return *dynamic_cast<TVexaChatObject*>(window.Controller()->ChatObject());
    }

    // Registers a recording chat plug-in on the window's chat object; its id.
    int32_t Register(TfrmChat& window, const QString& name, TResult result = kOk)
    {
        auto* plugin = new RecordingChatPlugin(log, name, result);
        int32_t id = -1;
        EXPECT_EQ(ChatOf(window).RegisterPlugin(plugin, &id), kOk);
        plugin->Release();
        return id;
    }

    QStringList SentMessages()
    {
        QStringList messages;
        for (const QString& text : sent)
            if (text.startsWith(u"<message"_s))
                messages.append(text);
        return messages;
    }

    TVexaChatPlugins chatPlugins;
    TChatEnvironment environment;
    THistoryManager histories;
    TMessageDisplay display;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
};

TEST_F(VexaChatTest, TheSamplePluginTagsTheMessagesOfANewChat)
{
    Install(QStringLiteral(RILO_SAMPLE_PLUGIN));
    Install(QStringLiteral(RILO_PROBE_PLUGIN));
    controller->LoadPlugins();
    ResetProbe();
    TfrmChat* window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ProbeLog(), (QStringList { u"NewChat "_s + Bob, u"failing NewChat "_s + Bob }));
    EXPECT_EQ(ChatOf(*window).PluginCount(), 1);
    window->SendChatMessage(u"hi"_s);
    const QStringList messages = SentMessages();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].contains(u"<body>hi</body>"_s));
    // The tag follows the formatting child.
    const qsizetype tag = messages[0].indexOf(u"<x xmlns=\"rilo:sample\"/>"_s);
    EXPECT_GT(tag, messages[0].indexOf(u"jabber:x:event"_s)) << messages[0].toStdString();
}

TEST_F(VexaChatTest, ChatPluginsAreCalledInRegistrationOrderAndUnRegisterShiftsTheIds)
{
    TfrmChat* window = Open();
    EXPECT_EQ(Register(*window, u"one"_s), 0);
    EXPECT_EQ(Register(*window, u"two"_s), 1);
    window->SendChatMessage(u"hi"_s);
    EXPECT_EQ(*log,
        (QStringList { u"one before hi"_s, u"two before hi+one"_s, u"one after hi+one+two"_s,
            u"two after hi+one+two"_s }));
    ASSERT_EQ(SentMessages().size(), 1);
    EXPECT_TRUE(SentMessages()[0].contains(u"<body>hi+one+two</body>"_s));
    EXPECT_TRUE(SentMessages()[0].contains(u"<one/><two/>"_s)) << SentMessages()[0].toStdString();

    VexaBool success = VexaFalse;
    ASSERT_EQ(ChatOf(*window).UnRegister(0, &success), kOk);
    EXPECT_EQ(success, VexaTrue);
    ASSERT_EQ(ChatOf(*window).UnRegister(1, &success), kOk);
    EXPECT_EQ(success, VexaFalse);
    ASSERT_EQ(ChatOf(*window).UnRegister(0, &success), kOk);
    EXPECT_EQ(success, VexaTrue);
    EXPECT_EQ(ChatOf(*window).PluginCount(), 0);
}

TEST_F(VexaChatTest, AFailingChatPluginIsReportedAndTheNextOneStillHearsTheMessage)
{
    TfrmChat* window = Open();
    Register(*window, u"bad"_s, kFail);
    Register(*window, u"good"_s);
    Receive(u"<message from=\"bob@example.net/pc\" type=\"chat\" id=\"m1\"><body>yo</body></message>"_s);
    EXPECT_EQ(failures, QStringList { u"chat plug-in 0 onRecvMessage"_s });
    EXPECT_EQ(*log,
        (QStringList { u"bad recv yo <message>"_s, u"good recv yo <message>"_s, u"bad afterrecv yo"_s,
            u"good afterrecv yo"_s }));
}

TEST_F(VexaChatTest, MenuItemsGoIntoTheWindowsMenusWithGrowingIds)
{
    TfrmChat* window = Open();
    TVexaChatObject& chat = ChatOf(*window);
    Register(*window, u"p"_s);
    VexaText first, second, input;
    ASSERT_EQ(chat.AddContextMenu(u"甲", &first), kOk);
    ASSERT_EQ(chat.AddMsgOutMenu(u"乙", &input), kOk);
    EXPECT_EQ(FromVexa(first), u"plugin_0"_s);
    EXPECT_EQ(FromVexa(input), u"plugin_1"_s);
    EXPECT_EQ(window->advpopOption->actions().last()->text(), u"甲"_s);
    EXPECT_EQ(window->popOut->actions().last()->text(), u"乙"_s);
    window->advpopOption->actions().last()->trigger();
    EXPECT_EQ(*log, QStringList { u"p menu plugin_0"_s });

    const int before = window->advpopOption->actions().size();
    ASSERT_EQ(chat.RemoveContextMenu(first), kOk);
    EXPECT_EQ(window->advpopOption->actions().size(), before - 1);
    EXPECT_EQ(chat.MenuItem(u"plugin_0"_s), nullptr);
    ASSERT_EQ(chat.AddContextMenu(u"丙", &second), kOk);
    EXPECT_EQ(FromVexa(second), u"plugin_2"_s);
    // The composers' private objects have no controller: no id, no item.
    const std::shared_ptr<TVexaChat> composer = TVexaChatObject::CreateShared();
    VexaText none = u"x";
    ASSERT_EQ(dynamic_cast<TVexaChatObject&>(*composer).AddContextMenu(u"丁", &none), kOk);
    EXPECT_TRUE(none.empty());
}

TEST_F(VexaChatTest, TheWindowsPartsAreHandedOutAsIdsOfLiveObjects)
{
    TfrmChat* window = Open();
    TVexaChatObject& chat = ChatOf(*window);
    struct Case {
        int32_t part;
        QObject* object;
    };
    for (const Case& c : { Case { HWND_MsgInput, window->MsgOut2 }, Case { Ptr_MsgInput, window->MsgOut2 },
             Case { HWND_MsgOutput, window->MsgList }, Case { Ptr_MsgOutput, window->MsgList },
             Case { 7, nullptr } }) {
        SCOPED_TRACE(c.part);
        int32_t value = 0;
        ASSERT_EQ(chat.getMagicInt(c.part, &value), kOk);
        if (!c.object) {
            EXPECT_EQ(value, -1);
            continue;
        }
        EXPECT_GT(value, 0);
        EXPECT_EQ(THandleTable::Instance().Find(value), c.object);
    }
    // The chat window's id is what findChat answers; it names nothing once the window is gone.
    int32_t handle = 0;
    ASSERT_EQ(controller->findChat(ToVexa(Bob), u"", &handle), kOk);
    EXPECT_EQ(THandleTable::Instance().Find(handle), window);
    CloseAllChats(*session);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(THandleTable::Instance().Find(handle), nullptr);
}

TEST_F(VexaChatTest, ThePluginReadsTheInputAppendsLinesAndSends)
{
    TfrmChat* window = Open();
    TVexaChatObject& chat = ChatOf(*window);
    VexaText text;
    ASSERT_EQ(chat.get_jid(&text), kOk);
    EXPECT_EQ(FromVexa(text), Bob + u"/Vexa"_s);
    window->MsgOut2->SetText(u"草稿"_s);
    ASSERT_EQ(chat.get_MsgOutText(&text), kOk);
    EXPECT_EQ(FromVexa(text), u"草稿"_s);
    ASSERT_EQ(chat.AddMsgOut(u"插件的一行"), kOk);
    EXPECT_TRUE(window->MsgList->Text().contains(u"插件的一行"_s));

    Register(*window, u"p"_s);
    ASSERT_EQ(chat.SendMsg(u"auto", std::string()), kOk);
    ASSERT_EQ(SentMessages().size(), 1);
    EXPECT_TRUE(SentMessages()[0].contains(u"<body>auto+p</body>"_s)) << SentMessages()[0].toStdString();
}

TEST_F(VexaChatTest, PluginsOfAQueuedChatHearOfItsNewWindow)
{
    Receive(u"<message from=\"bob@example.net/pc\" type=\"chat\" id=\"m1\"><body>early</body></message>"_s);
    TChatController* chat = session->ChatList().FindChat(Bob);
    ASSERT_NE(chat, nullptr);
    auto* object = dynamic_cast<TVexaChatObject*>(chat->ChatObject());
    ASSERT_NE(object, nullptr);
    auto* plugin = new RecordingChatPlugin(log, u"p"_s);
    int32_t id = -1;
    ASSERT_EQ(object->RegisterPlugin(plugin, &id), kOk);
    plugin->Release();
    TfrmChat* window = Open();
    ASSERT_NE(window, nullptr);
    // The window's id names the live window; the queued message is then shown to the plug-in.
    ASSERT_FALSE(log->isEmpty());
    EXPECT_EQ(log->first(), u"p window live"_s);
    EXPECT_TRUE(log->contains(u"p recv early <message>"_s)) << log->join(u'|').toStdString();
}

TEST_F(VexaChatTest, ClosingTheChatClosesItsPluginsLastFirst)
{
    TfrmChat* window = Open();
    Register(*window, u"one"_s);
    Register(*window, u"two"_s);
    VexaText id;
    ASSERT_EQ(ChatOf(*window).AddContextMenu(u"甲", &id), kOk);
    QPointer<QAction> item = ChatOf(*window).MenuItem(FromVexa(id));
    CloseAllChats(*session);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(*log, (QStringList { u"two close"_s, u"one close"_s }));
    EXPECT_TRUE(item.isNull());
}

} // namespace
} // namespace rilo
