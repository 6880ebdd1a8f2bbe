// Chat windows of two client sessions and a slixmpp client talking through the test Prosody:
// the windows open through the GUI factory, show what the other side typed and keep both
// histories.

#include "conversations/chat_form.h"
#include "conversations/chat_windows.h"
#include "conversations/history_file.h"
#include "conversations/history_manager.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/qe_rich_edit.h"

#include "core/jabber_chat.h"
#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "shell/notices/gui_factory.h"
#include "support/event_loop.h"
#include "support/gui_prosody_fixture.h"
#include "support/prosody_fixture.h"
#include "support/recording_gui_factory_services.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using test::PumpUntil;
using test::Q;

// The GUI factory's windows: a new chat opens the real window.
class ChatFactoryWindows : public test::RecordingGUIFactoryServices {
public:
    explicit ChatFactoryWindows(TChatEnvironment& environment)
        : environment_(environment)
    {
    }
    bool ChatAutoPopEnabled() override { return true; }
    TChatForm* OpenChatWindow(const QString& jid, const QString& resource, bool popUp, const QString& nick) override
    {
        return opens ? rilo::OpenChatWindow(environment_, jid, resource, popUp, nick) : nullptr;
    }

    // Off: new chats stay queued in their controllers.
    bool opens = true;

private:
    // Bound while the environment's pointers are still unset. That works because the environment
    // is used when a window opens, after ChatClient's constructor has filled it.
    TChatEnvironment& environment_;
};

// A client session with chat windows: its history folder, cache and GUI factory.
struct ChatClient {
    ChatClient(test::ProsodyClient& client, const TMessageDisplay& display, const QString& historyFolder)
        : client(client)
        , factory(windows)
    {
        environment.Context = &client.context;
        environment.Histories = &histories;
        environment.Display = &display;
        client.context.RecentCall.SaveRecentCall = true;
        client.context.RecentCall.PathRecentCall = historyFolder;
        factory.SetSession(*client.session);
    }

    TfrmChat* Window(const std::string& jid) const { return ChatWindowOf(*client.session, Q(jid)); }
    std::vector<std::unique_ptr<TXMLTag>> History(const std::string& user) const
    {
        return ReadHistoryElements(HistoryFilePath(client.context.RecentCall.PathRecentCall, Q(user)));
    }

    // Waits for the answer to a query sent to the server now: everything the server sent this
    // session before has been handled when it comes.
    void RoundTrip()
    {
        bool answered = false;
        TJabberIQ* iq = TJabberIQ::Create(
            *client.session, 30, [&](const QString&, TXMLTag*) { answered = true; }, client.session->NewID());
        iq->Namespace = u"jabber:iq:version"_s;
        iq->Type = u"get"_s;
        iq->To = client.session->GetServer();
        iq->Send();
        ASSERT_TRUE(PumpUntil([&] { return answered; }));
    }

    // Not owned: the fixture's AddClient made it, so this object has to go before that client
    // does. TearDown sees to that by clearing chats before the base class cleans up.
    test::ProsodyClient& client;
    // The order of the members matters: windows binds to environment and factory is built from
    // windows, so each is declared after the one it uses. Destruction then runs the other way
    // round.
    TChatEnvironment environment;
    THistoryManager histories;
    ChatFactoryWindows windows { environment };
    TGUIFactory factory;
};

class ChatPeerTest : public test::GuiProsodyClientTest {
protected:
    // The accounts come before their rosters, and both before any login. Bob and Carol list only
    // Alice, and the roster names are what a window shows, such as Alice as the peer's nick in
    // Bob's window.
    void SetUp() override
    {
        GuiProsodyClientTest::SetUp();
        server.emplace();
        for (const char* user : { "alice", "bob", "carol" })
            server->AddAccount(user, std::string("Pw-") + user);
        server->SetRoster("alice", { { .jid = server->Jid("bob"), .name = "Bob" }, { .jid = server->Jid("carol"), .name = "Carol" } });
        server->SetRoster("bob", { { .jid = server->Jid("alice"), .name = "Alice" } });
        server->SetRoster("carol", { { .jid = server->Jid("alice"), .name = "Alice" } });
    }

    // Takes things down in order of dependence: windows, then the ChatClient objects whose
    // environments they were opened with, then the slixmpp client, then the base class. The server
    // is left to the fixture's destructor, so it is still there while the clients go.
    void TearDown() override
    {
        for (auto& chat : chats)
            CloseAllChats(*chat->client.session);
        // Runs the deletions that Qt puts off with deleteLater. Without it, window objects could
        // outlive the environments that chats.clear() destroys.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        chats.clear();
        slix.reset();
        ProsodyClientTest::TearDown();
    }

    // A logged-in client with its roster fetched and its presence sent.
    ChatClient& LoggedIn(const std::string& user)
    {
        test::ProsodyClient& client = AddClient(*server, Q(user), Q("Pw-" + user));
        // Made before the login, so the factory and the history folder are ready for messages that
        // come in with it. Each object is held by pointer, so the reference returned for alice
        // stays good when bob's entry makes the vector grow.
        chats.push_back(std::make_unique<ChatClient>(client, display, dir.filePath(Q(user + "-history"))));
        EXPECT_TRUE(client.LogInWithRoster()) << client.Events();
        return *chats.back();
    }

    // Waits until the contact's presence reached the client.
    void SeesOnline(ChatClient& chat, const std::string& jid)
    {
        ASSERT_TRUE(PumpUntil([&] { return chat.client.session->PPDB().FindPres(Q(jid), QString()) != nullptr; }));
    }

    std::optional<peers::ProsodyServer> server;
    // One display serves all the clients of a test. It is declared before chats, so it outlives
    // their pointers to it.
    TMessageDisplay display;
    std::vector<std::unique_ptr<ChatClient>> chats;
    std::unique_ptr<SlixClient> slix;
};

TEST_F(ChatPeerTest, TypedChatAppearsInThePeersWindowWithFormattingAndEmoticonsAndInBothHistories)
{
    ChatClient& alice = LoggedIn("alice");
    ChatClient& bob = LoggedIn("bob");
    SeesOnline(alice, server->Jid("bob"));

    TfrmChat* out = OpenChatWindow(alice.environment, Q(server->Jid("bob")), QString(), true, QString());
    ASSERT_NE(out, nullptr);
    QFont bold(u"宋体"_s, 11);
    bold.setBold(true);
    out->SetInputFont(bold, QColor(0, 0, 255));
    out->MsgOut2->InsertText(u"你好"_s);
    // The picture goes in after the two characters of 你好, at position 2, with 5 as both image
    // index and user value. The history check below expects those numbers again, i as 5 and p as
    // 2, and a body with only the text around the picture.
    out->InsertEmoticonPicture(*out->MsgOut2, display.MsnImages.Image(5), 5);
    out->MsgOut2->InsertText(u"bob"_s);
    out->btnSendClick();

    ASSERT_TRUE(PumpUntil([&] { return bob.Window(server->Jid("alice")) != nullptr; }));
    TfrmChat* in = bob.Window(server->Jid("alice"));
    ASSERT_TRUE(PumpUntil([&] { return in->MsgList->Text().contains(u"bob"_s); }));
    EXPECT_TRUE(in->MsgList->Text().contains(u"你好"_s));
    ASSERT_EQ(in->MsgList->PictureCount(), 1);
    EXPECT_EQ(in->MsgList->Picture(0).userValue, 5);
    // The peer's font came along.
    const int at = in->MsgList->Text().indexOf(u"bob"_s, in->MsgList->Text().indexOf(u"你好"_s));
    // The search for bob starts at 你好, so an earlier bob in the view would not be taken. One
    // selected character is enough to read the font and colour there.
    in->MsgList->SetSel(at, 1);
    EXPECT_TRUE(in->MsgList->SelAttributes().bold);
    EXPECT_EQ(in->MsgList->SelAttributes().color, QColor(0, 0, 255));
    EXPECT_EQ(in->PeerNick(), u"Alice"_s);

    for (const auto& entries : { alice.History("bob"), bob.History("alice") }) {
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0]->ChildText(u"body"_s), u"你好bob"_s);
        EXPECT_TRUE(entries[0]->ToXml().contains(u"<e i=\"5\" p=\"2\" t=\"0\"/>"_s))
            << entries[0]->ToXml().toStdString();
    }

    // Typing shows on the other side and clears when the box is emptied.
    in->MsgOut2->InsertText(u"r"_s);
    // InsertText is not a key press, so the handler that reports typing is called by hand, here
    // and after the clear.
    in->MsgOut2KeyUp();
    ASSERT_TRUE(PumpUntil([&] { return out->stbInput->text() == LangStr("ChatWin", "014_hit"); }));
    in->MsgOut2->clear();
    in->MsgOut2KeyUp();
    ASSERT_TRUE(PumpUntil([&] { return out->stbInput->text() == LangStr("ChatWin", "013_hit"); }));
}

TEST_F(ChatPeerTest, PlainMessageOfAnotherClientIsShownAsTextAndABlockedOneIsNot)
{
    ChatClient& alice = LoggedIn("alice");
    slix = std::make_unique<SlixClient>(*server, "carol", "Pw-carol");
    slix->FetchRoster();
    slix->SendPresence({});
    const std::string aliceJid = server->Jid("alice");

    const size_t mark = slix->Mark();
    // The escaped angle brackets in the body decode to real ones, which have to show literally
    // instead of turning into bold type. The displayed element asks for a notice once the message
    // is shown, and that notice names the id s1.
    slix->Send("<message to='" + aliceJid + "' type='chat' id='s1'><body>plain &lt;b&gt; text</body>"
        "<x xmlns='jabber:x:event'><displayed/></x></message>");
    ASSERT_TRUE(PumpUntil([&] { return alice.Window(server->Jid("carol")) != nullptr; }));
    TfrmChat* window = alice.Window(server->Jid("carol"));
    ASSERT_TRUE(PumpUntil([&] { return window->MsgList->Text().contains(u"plain <b> text"_s); }));
    EXPECT_EQ(window->MsgList->PictureCount(), 0);
    ASSERT_EQ(alice.History("carol").size(), 1u);
    // It was shown: the display request is answered.
    const auto answer = slix->WaitFor(
        [](const peers::SlixStanza& s) { return s.name == "message" && s.Contains("displayed"); }, "displayed", mark);
    EXPECT_TRUE(answer.Contains("s1")) << answer.xml;

    // Blocked: the next message is neither shown, logged nor answered.
    alice.client.session->Block(TJabberID(Q(server->Jid("carol"))));
    ASSERT_TRUE(window->PeerBlocked());
    const size_t blockedMark = slix->Mark();
    slix->Send("<message to='" + aliceJid + "' type='chat' id='s2'><body>hidden words</body>"
        "<x xmlns='jabber:x:event'><displayed/></x></message>");
    // Makes the absence checks below meaningful. The ping follows the message on Carol's stream,
    // so the server answers it only after taking the message. Alice's round trip then brings in
    // whatever was sent to her, and processEvents runs work still queued.
    slix->Iq("get", server->Host(), "<ping xmlns='urn:xmpp:ping'/>");
    alice.RoundTrip();
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->MsgList->Text().contains(u"hidden"_s));
    EXPECT_EQ(alice.History("carol").size(), 1u);
    EXPECT_FALSE(slix->Find([](const peers::SlixStanza& s) { return s.Contains("s2"); }, blockedMark).has_value());
}

TEST_F(ChatPeerTest, MessagesWaitInTheControllerUntilTheWindowAttachesAndClosingDetaches)
{
    ChatClient& alice = LoggedIn("alice");
    ChatClient& bob = LoggedIn("bob");
    bob.windows.opens = false;
    SeesOnline(alice, server->Jid("bob"));
    const QString aliceJid = Q(server->Jid("alice"));

    TfrmChat* out = OpenChatWindow(alice.environment, Q(server->Jid("bob")), QString(), true, QString());
    ASSERT_NE(out, nullptr);
    out->SendChatMessage(u"one"_s);
    out->SendChatMessage(u"two"_s);
    TJabberChatList& chatsOfBob = bob.client.session->ChatList();
    ASSERT_TRUE(PumpUntil([&] {
        TChatController* controller = chatsOfBob.FindChat(aliceJid);
        return controller && controller->Queue().size() == 2;
    }));

    // Opening the window hands it what the controller queued. The text is read right away without
    // pumping events, so the handover has to be finished, and in order, when the call returns.
    TfrmChat* in = OpenChatWindow(bob.environment, aliceJid, QString(), false, QString());
    ASSERT_NE(in, nullptr);
    const QString text = in->MsgList->Text();
    // Needed besides the order check: if the first message were missing, indexOf would give -1,
    // which is less than any position and would pass.
    EXPECT_GE(text.indexOf(u"one"_s), 0);
    EXPECT_LT(text.indexOf(u"one"_s), text.indexOf(u"two"_s));
    EXPECT_TRUE(chatsOfBob.FindChat(aliceJid)->Queue().empty());

    // Closing detaches: the controller goes with the window and no listener is left.
    QPointer<TfrmChat> watched = in;
    in->close();
    // Qt leaves deferred deletions to an event loop, so they are sent by hand here. The watched
    // pointer turns null only when the window object is really gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watched.isNull());
    EXPECT_EQ(chatsOfBob.Count(), 0);

    // The next message makes a new controller, which queues again.
    out->SendChatMessage(u"three"_s);
    // One, not three: the first two messages went to the window, and the new controller starts
    // empty. The opens flag is still off, so no window takes this message.
    ASSERT_TRUE(PumpUntil([&] {
        TChatController* controller = chatsOfBob.FindChat(aliceJid);
        return controller && controller->Queue().size() == 1;
    }));
    EXPECT_EQ(bob.Window(server->Jid("alice")), nullptr);
}

} // namespace
} // namespace rilo
