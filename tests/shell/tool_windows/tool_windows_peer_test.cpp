// The service browser and the XML console of a client session logged in to a real XMPP
// server, with independent XMPP clients (slixmpp) as the browsed entity and as a forger.

#include "shell/tool_windows/browse_form.h"
#include "shell/tool_windows/browse_frames.h"
#include "shell/tool_windows/debug_form.h"

#include "core/event_names.h"
#include "core/jabber_auth.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/responders.h"
#include "core/xml_stream.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/prosody_fixture.h"
#include "support/qstring_printer.h"
#include "support/recording_shell_services.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using peers::SlixStanza;
using test::PumpUntil;
using test::Q;

// Logs a real client in to a server started for each test and works the browser and the console
// through their widgets. Alice's stream is recorded by a listener of its own, so what the forms
// show can be compared with what really passed, while slixmpp clients play the other side. Answers
// arrive later, so tests pump events or wait at the peer before they check, and a mark taken
// before a request limits the wait to newer stanzas. Browse results live in one shared cache,
// which is emptied around each test.
std::string S(const QString& text)
{
    return text.toStdString();
}

class ToolWindowsPeerTest : public test::ProsodyClientTest {
protected:
    // Widgets need the GUI application, made before any other.
    static void SetUpTestSuite() { test::EnsureGuiApplication(); }

    void SetUp() override
    {
        ProsodyClientTest::SetUp();
        // An entry left by an earlier test could answer a browse without a request, and a test
        // waiting for that request at the peer would fail.
        TBrowseCache::Instance().Clear();
    }

    void TearDown() override
    {
        // The forms, the responders and the data listener all hang on Alice's session, so they are
        // released before the base class tears its clients down. The forms go first, as they can
        // still react to events while the rest is being removed.
        CloseDebugForm();
        browsers.clear();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        peers.clear();
        responders.reset();
        data.Reset();
        TBrowseCache::Instance().Clear();
        ProsodyClientTest::TearDown();
    }

    // Alice's client, with every text of its stream recorded apart from the console.
    test::ProsodyClient& Alice(const peers::ProsodyServer& on, const QString& password = u"Pw-alice"_s)
    {
        test::ProsodyClient& alice = AddClient(on, u"alice"_s, password);
        responders = std::make_unique<TResponders>(*alice.session);
        // The handler writes into the fixture through this, so the handle has to be reset before
        // the fixture goes away.
        data = alice.session->ListenData([this](const QString& event, TXMLTag*, const QString& text) {
            traffic.append({ event, text });
        });
        return alice;
    }

    // Creates the account and connects a client to it, with the password made from the name:
    // "directory" gets "Pw-directory". The returned reference stays valid when more peers are
    // added, because the vector moves the pointers and not the clients.
    SlixClient& Peer(const std::string& user)
    {
        server.AddAccount(user, "Pw-" + user);
        peers.push_back(std::make_unique<SlixClient>(server, user, "Pw-" + user));
        return *peers.back();
    }

    // The form gets no parent, so the list is its sole owner and TearDown destroys it by clearing
    // the list.
    TfrmBrowse& Browser(test::ProsodyClient& alice)
    {
        browsers.emplace_back(CreateDockable<TfrmBrowse>(alice.context, &windows, nullptr));
        return *browsers.back();
    }

    // The peer answers the browse request it got (waiting for it) with the record.
    static void AnswerBrowse(SlixClient& peer, const QString& record, size_t mark)
    {
        const SlixStanza request = peer.WaitFor(
            [](const SlixStanza& s) {
                return s.name == "iq" && s.type == "get" && s.Contains("jabber:iq:browse");
            },
            "the browse request", mark);
        peer.Send(
            "<iq type='result' to='" + request.from + "' id='" + request.id + "'>" + S(record) + "</iq>");
    }

    int SentCount() const
    {
        int count = 0;
        // Adds a bool per entry, so received texts count as nothing.
        for (const auto& [event, text] : traffic)
            count += event == EventDataSend;
        return count;
    }

    // A record with three children.
    static QString Directory(const std::string& jid)
    {
        return uR"(<service xmlns="jabber:iq:browse" category="service" jid="%1" name="Directory">)"
               uR"(<ns>jabber:iq:search</ns>)"
               uR"(<conference jid="room@conf.example" name="Lobby"/>)"
               uR"(<user jid="carol@example/desk" name="Carol"><ns>jabber:iq:version</ns></user>)"
               uR"(<item category="headline" jid="news.example" name="News"/></service>)"_s.arg(Q(jid));
    }

    peers::ProsodyServer server;
    test::RecordingShellWindow windows;
    // The client's answers to queries, its browse record among them.
    std::unique_ptr<TResponders> responders;
    TListenerHandle data;
    // Event name and text of each stream event, in order of arrival.
    QList<std::pair<QString, QString>> traffic;
    std::vector<std::unique_ptr<SlixClient>> peers;
    std::vector<std::unique_ptr<TfrmBrowse>> browsers;
};

TEST_F(ToolWindowsPeerTest, BrowsingTheServerShowsItsAnswerAndTheOwnClientAnswersForItself)
{
    server.AddAccount("alice", "Pw-alice");
    test::ProsodyClient& alice = Alice(server);
    ASSERT_TRUE(alice.LogIn()) << alice.Events();

    // The server does not speak the browse protocol: its error shows as the error title.
    TfrmBrowse& browser = Browser(alice);
    browser.btnHomeClick();
    EXPECT_EQ(browser.cboJID->currentText(), Q(server.Host()));
    // The request ends on an error as well as on a result, so waiting for it to clear covers both.
    ASSERT_TRUE(PumpUntil([&] { return !browser.PendingRequest(); })) << server.Log();
    EXPECT_EQ(browser.lblTitle->text(), u"浏览这个Jabber Object时出错!"_s);
    EXPECT_EQ(browser.model->rowCount(), 0);

    // The client's own responder answers a browse of its full JID.
    browser.cboJID->setEditText(alice.session->GetFullJid());
    browser.btnGoClick();
    ASSERT_TRUE(PumpUntil([&] { return !browser.PendingRequest(); }));
    EXPECT_EQ(browser.lblHeader->text(), u"用户"_s);
    EXPECT_EQ(browser.lblTitle->text(), u"用户: alice"_s);
    EXPECT_GT(browser.frameNamespaces->lstBox->count(), 0);
}

TEST_F(ToolWindowsPeerTest, BrowsesAnEntityWithChildrenBackAndForwardAndAnotherWindowFromTheCache)
{
    server.AddAccount("alice", "Pw-alice");
    SlixClient& directory = Peer("directory");
    test::ProsodyClient& alice = Alice(server);
    ASSERT_TRUE(alice.LogIn()) << alice.Events();
    const QString entity = Q(directory.FullJid());

    TfrmBrowse& browser = Browser(alice);
    // Taken before the click, since the request may reach the peer before the test starts waiting
    // for it.
    size_t mark = directory.Mark();
    browser.cboJID->setEditText(entity);
    browser.btnGoClick();
    AnswerBrowse(directory, Directory(directory.FullJid()), mark);
    ASSERT_TRUE(PumpUntil([&] { return !browser.PendingRequest(); }));
    EXPECT_EQ(browser.lblTitle->text(), u"服务: Directory"_s);
    EXPECT_EQ(browser.lblCount->text(), u"3 对象"_s);
    EXPECT_FALSE(browser.frameActions->lblSearch->isHidden());
    // Fatal, because the lines below index into the list. Index 1 is the second child of the
    // record, so the order of the record is kept.
    ASSERT_EQ(browser.Items().size(), 3u);
    EXPECT_EQ(browser.Items()[1]->JID, u"carol@example/desk"_s);
    EXPECT_EQ(browser.Items()[1]->ImageIndex, browse_image_user);

    // On to the own client, back to the entity and forward again: both from the cache.
    browser.cboJID->setEditText(alice.session->GetFullJid());
    browser.btnGoClick();
    ASSERT_TRUE(PumpUntil([&] { return !browser.PendingRequest(); }));
    // Both counts are taken after the two real requests. Back, Forward and the second window must
    // leave them as they are.
    const int sentBefore = SentCount();
    const size_t requestsBefore = directory.Mark();
    browser.btnBackClick();
    EXPECT_EQ(browser.cboJID->currentText(), entity);
    EXPECT_EQ(browser.lblTitle->text(), u"服务: Directory"_s);
    // The history holds two entries, the entity and the own client. One step back reaches its
    // start and one step forward its end, so the matching button is disabled each time.
    EXPECT_FALSE(browser.btnBack->isEnabled());
    browser.btnFwdClick();
    EXPECT_EQ(browser.lblTitle->text(), u"用户: alice"_s);
    EXPECT_FALSE(browser.btnFwd->isEnabled());

    // A second window finds the entity in the cache: nothing goes over the stream.
    TfrmBrowse& second = Browser(alice);
    second.cboJID->setEditText(entity);
    second.btnGoClick();
    // Checked without pumping events, as a cached record has to fill the list within the click
    // itself.
    EXPECT_EQ(second.model->rowCount(), 3);
    EXPECT_EQ(second.PendingRequest(), nullptr);
    // A round trip through the server shows that no request went before it.
    SlixClient& probe = directory;
    probe.Iq("get", server.Host(), "<query xmlns='jabber:iq:version'/>");
    EXPECT_EQ(SentCount(), sentBefore);
    EXPECT_FALSE(
        directory.Find([](const SlixStanza& s) { return s.Contains("jabber:iq:browse"); }, requestsBefore));

    // Refresh asks the entity again.
    mark = directory.Mark();
    second.btnRefreshClick();
    AnswerBrowse(directory, Directory(directory.FullJid()), mark);
    ASSERT_TRUE(PumpUntil([&] { return !second.PendingRequest(); }));
    EXPECT_EQ(second.model->rowCount(), 3);
}

TEST_F(ToolWindowsPeerTest, ForgedReplyFromAnotherClientIsNeitherShownNorCached)
{
    server.AddAccount("alice", "Pw-alice");
    SlixClient& directory = Peer("directory");
    SlixClient& mallory = Peer("mallory");
    test::ProsodyClient& alice = Alice(server);
    ASSERT_TRUE(alice.LogIn()) << alice.Events();
    const QString entity = Q(directory.FullJid());

    TfrmBrowse& browser = Browser(alice);
    const size_t mark = directory.Mark();
    browser.cboJID->setEditText(entity);
    browser.btnGoClick();
    ASSERT_NE(browser.PendingRequest(), nullptr);
    // The id is read from the request that really arrived, so the forged reply differs from a
    // genuine one in its sender and the shown name.
    const SlixStanza request = directory.WaitFor(
        [](const SlixStanza& s) { return s.Contains("jabber:iq:browse"); }, "the browse request", mark);

    // The forger knows the id and names the entity in its record; the server stamps its own address.
    const std::string forged = "<iq type='result' to='" + request.from + "' id='" + request.id + "'>"
        + S(Directory(directory.FullJid()).replace(u"Directory"_s, u"Forged"_s)) + "</iq>";
    const int received = static_cast<int>(traffic.size());
    mallory.Send(forged);
    // Waits until the forged text has come in on Alice's stream. Without this the checks below
    // could pass just because nothing had arrived yet. The search starts at the earlier size so
    // that it looks at new traffic alone.
    ASSERT_TRUE(PumpUntil([&] {
        for (qsizetype i = received; i < traffic.size(); ++i) {
            if (traffic[i].first == EventDataRecv && traffic[i].second.contains(u"Forged"_s))
                return true;
        }
        return false;
    }));
    EXPECT_NE(browser.PendingRequest(), nullptr);
    EXPECT_EQ(browser.model->rowCount(), 0);
    EXPECT_TRUE(browser.lblTitle->text().isEmpty());
    EXPECT_EQ(TBrowseCache::Instance().Count(), 0);

    // The entity's own answer is shown and kept.
    directory.Send("<iq type='result' to='" + request.from + "' id='" + request.id + "'>"
        + S(Directory(directory.FullJid())) + "</iq>");
    ASSERT_TRUE(PumpUntil([&] { return !browser.PendingRequest(); }));
    EXPECT_EQ(browser.lblTitle->text(), u"服务: Directory"_s);
    ASSERT_NE(TBrowseCache::Instance().Find(entity), nullptr);
    EXPECT_FALSE(TBrowseCache::Instance().Find(entity)->ToXml().contains(u"Forged"_s));
}

TEST_F(ToolWindowsPeerTest, ConsoleShowsTheStreamInOrderWithPasswordsMaskedAndSendsTypedStanzas)
{
    peers::ProsodyOptions options;
    // Lets clients create accounts on this server, with no waiting time between registrations.
    options.extraModules = { "register" };
    options.extraConfig = "allow_registration = true\nmin_seconds_between_registrations = 0\n";
    peers::ProsodyServer registering(options);
    const QString password = u"Fresh-pass1"_s;
    test::ProsodyClient& alice = Alice(registering, password);
    // Opened before connecting, so that the log holds the stream from its first text and can be
    // compared with traffic from the start.
    TfrmDebug* console = ShowDebugForm(alice.context, &windows);
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(console->lblJID->text(), u"(Disconnected)"_s);

    // The account does not exist yet: the login is refused, then the client registers it.
    alice.Connect();
    ASSERT_TRUE(alice.WaitForAny({ EventSessionAuthError, EventSessionAuthenticated })) << alice.Events();
    // Forgets the events of the refused login, so that the checks below see those of the
    // registration.
    alice.events.clear();
    alice.session->RegisterAccount();
    ASSERT_TRUE(
        alice.WaitForAny({ EventSessionAuthenticated, EventSessionRegError, EventSessionDisconnected }))
        << alice.Events() << registering.Log();
    // The wait above also ends on a failure, so success has to be checked separately.
    ASSERT_TRUE(alice.Has(EventSessionAuthenticated)) << alice.Events();
    EXPECT_EQ(console->lblJID->text(), u"alice"_s);

    // Every text, in the order the stream had them.
    QStringList expected;
    for (const auto& [event, text] : traffic) {
        // Leaves out blank sent texts, as the console does; the two lists would otherwise drift
        // apart at the first keep-alive.
        if (event == EventDataSend && text.trimmed().isEmpty())
            continue;
        expected.append((event == EventDataSend ? u"SENT: "_s : u"RECV: "_s) + text);
    }
    const QString log = console->MsgDebug->toPlainText();
    // Works out the digest the login would use for this stream and password, so the log can be
    // searched for the real value as well as for the plain password.
    const QString digest = AuthDigest(alice.session->StreamId(), password);
    EXPECT_FALSE(log.contains(password)) << S(log);
    EXPECT_FALSE(log.contains(digest)) << S(log);
    EXPECT_TRUE(log.contains(u"<password>******</password>"_s)) << S(log);
    EXPECT_TRUE(log.contains(u"<digest>******</digest>"_s)) << S(log);
    QStringList masked;
    // The log is read by line, so a text containing newlines has to be split in the same way:
    // "RECV: a\nb" becomes the two entries "RECV: a" and "b".
    for (const QString& line : expected)
        masked.append(MaskStreamText(line).split(u'\n'));
    // Compares the start of the log alone, as the console may hold further lines after those
    // expected.
    EXPECT_EQ(console->LogLines().mid(0, masked.size()), masked);
    EXPECT_TRUE(expected.first().startsWith(u"SENT: <stream:stream"_s)) << S(expected.first());

    // A typed stanza goes to the server as it is, and its answer appears.
    console->MemoSend->setPlainText(
        u"<iq type='get' id='console-1' to='%1'><query xmlns='jabber:iq:version'/></iq>"_s.arg(
            Q(registering.Host())));
    console->mnuSendClick();
    ASSERT_TRUE(PumpUntil([&] {
        const QString now = console->MsgDebug->toPlainText();
        return now.contains(u"RECV: "_s) && now.contains(u"console-1"_s)
            && now.contains(u"<name>Prosody</name>"_s);
    })) << S(console->MsgDebug->toPlainText());
    const QStringList lines = console->LogLines();
    // A list's indexOf with an expression needs the whole line to match, hence the trailing
    // wildcard. It gives -1 when nothing matches, so once sentAt is known to be at least 0, a
    // greater answerAt also proves that the answer was found.
    const auto sentAt = lines.indexOf(QRegularExpression(u"^SENT: .*console-1.*"_s));
    const auto answerAt = lines.indexOf(QRegularExpression(u"^RECV: .*console-1.*Prosody.*"_s));
    ASSERT_GE(sentAt, 0);
    EXPECT_GT(answerAt, sentAt);

    // The commands print what the running session has.
    console->MemoSend->setPlainText(u"/dispcount"_s);
    console->mnuSendClick();
    // The dispatcher is asked after the command has printed its line, so the two numbers agree
    // only if running the command leaves no listener behind.
    EXPECT_EQ(console->LogLines().last(),
        u"Dispatcher listener count: "_s + QString::number(alice.session->Dispatcher().ListenerCount()));
}

} // namespace
} // namespace rilo
