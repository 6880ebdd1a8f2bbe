// Broadcasts and SMS in the program's main window: the contact list's broadcast command and
// the web pane's SMS command open the composers, and the chat routing's broadcasts, SMS and
// gateway errors reach their windows through the part the start-up installs; the composers'
// own chat objects hear the plug-ins' before-send notification.

#include "app/chat_part.h"
#include "app/messages_part.h"
#include "app/program_main_window.h"
#include "app/web_part.h"
#include "contacts/roster_window.h"
#include "conversations/broadcast_msg_form.h"
#include "conversations/broadcast_rev_form.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/sms_compose_form.h"
#include "conversations/sms_rec_form.h"
#include "core/event_names.h"
#include "core/jabber_chat.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "plugins/vexa_chat.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/client_fixture.h"
#include "support/gui_application.h"
#include "support/recording_chat_plugin.h"
#include "support/xml_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class MessagesPartTest : public test::ClientFixture {
protected:
    void SetUp() override
    {
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        ClientFixture::SetUp();
        MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s });
        ASSERT_TRUE(client->StartClientSession());
        // The program's parts are there before the main window, as the start-up makes them.
        chats = std::make_unique<TChatPart>(context);
        messages = std::make_unique<TMessagesPart>(context);
        window = std::make_unique<TProgramMainWindow>(
            [this](const QString& line) { lines.append(line); }, clock.Source());
        window->SetClient(*client);
        window->CreateMainWindow();
        window->CreateRosterWindow();
    }

    void TearDown() override
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (dynamic_cast<TfrmBroadcastMsg*>(top) || dynamic_cast<TfrmRevBroadcast*>(top)
                || dynamic_cast<TfrmBroadcastSMS*>(top) || dynamic_cast<TfrmRecSMS*>(top))
                top->close();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window.reset();
        messages.reset();
        chats.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ClientFixture::TearDown();
    }

    // A message as the stream hands it to the chat routing.
    void Route(const QString& xml)
    {
        const std::unique_ptr<TXMLTag> message = test::ParsedXml(xml);
        client->Session()->ChatList().MsgCallback(u"/packet/message"_s, message.get());
    }

    template <class TWindow> static TWindow* OpenTopLevel()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* found = dynamic_cast<TWindow*>(top); found && top->isVisible())
                return found;
        }
        return nullptr;
    }

    QStringList lines;
    std::unique_ptr<TChatPart> chats;
    std::unique_ptr<TMessagesPart> messages;
    std::unique_ptr<TProgramMainWindow> window;
};

TEST_F(MessagesPartTest, TheStartUpsPartServesTheChatRouting)
{
    EXPECT_EQ(context.Conversations, messages.get());
    messages.reset();
    EXPECT_EQ(context.Conversations, nullptr);
}

TEST_F(MessagesPartTest, ContactListAndWebPaneCommandsOpenTheComposers)
{
    window->Roster().Window()->M1Click();
    TfrmBroadcastMsg* broadcast = TfrmBroadcastMsg::Current();
    ASSERT_NE(broadcast, nullptr);
    EXPECT_TRUE(broadcast->isVisible());
    EXPECT_GT(broadcast->livRoster->count(), 0);

    ASSERT_NE(window->Web(), nullptr);
    window->Web()->ShowSmsComposer();
    TfrmBroadcastSMS* sms = TfrmBroadcastSMS::Current();
    ASSERT_NE(sms, nullptr);
    EXPECT_TRUE(sms->isVisible());
}

TEST_F(MessagesPartTest, TheBroadcastAndSmsWindowsShowEmoticonsOnTheChatWindowsBackground)
{
    // Set as the preferences set them, before and after the first window.
    chats->SetEmoticonListsColor(QColor(u"#336699"_s));
    chats->SetEmoticonsEnabled(false);
    const TMessageDisplay* display = messages->Environment().Display;
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display, &chats->MessageDisplay());
    EXPECT_EQ(display->EmoticonBackground(), QColor(u"#336699"_s));
    EXPECT_FALSE(display->EmoticonsEnabled);
    chats->SetEmoticonListsColor(QColor(u"#ffffff"_s));
    EXPECT_EQ(messages->Environment().Display->EmoticonBackground(), QColor(u"#ffffff"_s));
}

TEST_F(MessagesPartTest, RoutedBroadcastSmsAndErrorsReachTheirWindows)
{
    Route(u"<message type=\"broadcastmessage\" from=\"bob@127.0.0.1/Vexa\"><subject>S</subject>"
          "<body>hello</body><reply>no</reply></message>"_s);
    TfrmRevBroadcast* received = OpenTopLevel<TfrmRevBroadcast>();
    ASSERT_NE(received, nullptr);
    EXPECT_EQ(received->Body, u"hello"_s);

    Route(u"<message type=\"sms\" from=\"100002@sms.127.0.0.1\"><body>hi</body></message>"_s);
    ASSERT_NE(TfrmRecSMS::Current(), nullptr);
    EXPECT_TRUE(TfrmRecSMS::Current()->isVisible());
    EXPECT_EQ(TfrmRecSMS::Current()->txtMsg->Text(), u"hi"_s);

    // The viewer's reply signs with the own nickname the main window shows.
    window->Form()->State.FOwnNick = u"Nick"_s;
    TfrmRecSMS::Current()->Button2Click();
    ASSERT_NE(TfrmBroadcastSMS::Current(), nullptr);
    EXPECT_EQ(TfrmBroadcastSMS::Current()->cbSelContract->currentText(), u"100002"_s);
    EXPECT_EQ(TfrmBroadcastSMS::Current()->cboPersonalSign->currentText(), u"Nick"_s);
}

TEST_F(MessagesPartTest, TheComposersOwnChatObjectsHearTheBeforeSendNotification)
{
    // The composers' objects are their own: no chat window, and no plug-in reaches them on
    // its own; the test registers one to see the notification through the program's wiring.
    auto log = std::make_shared<QStringList>();
    const auto registerOn = [&](TVexaChat* chat, const QString& name) -> TVexaChatObject* {
        auto* object = dynamic_cast<TVexaChatObject*>(chat);
        if (!object)
            return nullptr;
        EXPECT_EQ(object->Controller(), nullptr);
        EXPECT_EQ(object->PluginCount(), 0);
        const auto plugin = TComPtr<IVEXAChatPlugin>::Attach(new test::RecordingChatPlugin(log, name));
        int32_t id = -1;
        EXPECT_EQ(object->RegisterPlugin(plugin.Get(), &id), kOk);
        return object;
    };

    window->Web()->ShowSmsComposer();
    TfrmBroadcastSMS* sms = TfrmBroadcastSMS::Current();
    ASSERT_NE(sms, nullptr);
    ASSERT_NE(registerOn(sms->PrivateChat(), u"sms"_s), nullptr);
    sms->txtMsg->SetText(u"hi"_s);
    // No recipient: the notification comes first all the same.
    sms->btnSendSMSClick();
    EXPECT_EQ(*log, QStringList { u"sms before hi"_s });

    window->Roster().Window()->M1Click();
    TfrmBroadcastMsg* broadcast = TfrmBroadcastMsg::Current();
    ASSERT_NE(broadcast, nullptr);
    ASSERT_NE(broadcast->PrivateChat(), sms->PrivateChat());
    ASSERT_NE(registerOn(broadcast->PrivateChat(), u"broadcast"_s), nullptr);
    broadcast->txtSendSubject->setPlainText(u"S"_s);
    broadcast->txtMsg->SetText(u"body"_s);
    broadcast->Button1Click();
    EXPECT_EQ(log->last(), u"broadcast before body"_s);

    // The object goes with its composer.
    sms->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(log->last(), u"sms close"_s);
}

} // namespace
} // namespace rilo
