// The GUI factory of a client session logged in to a real XMPP server, answering the
// subscription requests of independent XMPP clients (slixmpp).

#include "shell/notices/gui_factory.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "support/event_loop.h"
#include "support/prosody_fixture.h"
#include "support/qstring_printer.h"
#include "support/recording_gui_factory_services.h"
#include "support/recording_services.h"
#include "text/language_strings.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::SlixClient;
using peers::SlixStanza;
using test::PumpUntil;
using test::Q;

class GUIFactoryPeerTest : public test::ProsodyClientTest {
protected:
    void SetUp() override
    {
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
    }

    void TearDown() override
    {
        peers.clear();
        factory.reset();
        requests.Reset();
        data.Reset();
        ProsodyClientTest::TearDown();
    }

    // Alice's client with the factory bound and, standing in for the subscription controller,
    // a listener that hands every subscription request to "/session/gui/subscribe"; fromFull
    // gives the request the sender's resource, as a server that keeps it passes it on.
    test::ProsodyClient& Alice(const std::string& fullFrom = {})
    {
        test::ProsodyClient& alice = AddClient(server, u"alice"_s, u"Pw-alice"_s);
        alice.context.Ui = &ui;
        alice.context.Shell = &shell;
        factory = std::make_unique<TGUIFactory>(windows);
        factory->SetSession(*alice.session);
        TJabberSession& session = *alice.session;
        requests = session.Listen(
            uR"(/packet/presence[@type="subscribe"])"_s, [&session, fullFrom](const QString&, TXMLTag* tag) {
                std::unique_ptr<TXMLTag> request = TXMLTag::CreateCopy(*tag);
                if (!fullFrom.empty())
                    request->SetAttr(u"from"_s, Q(fullFrom));
                session.FireEvent(EventSessionGuiSubscribe, request.get());
            });
        data = session.ListenData([this](const QString& event, TXMLTag*, const QString& text) {
            if (event == EventDataSend)
                sentText.append(text);
        });
        return alice;
    }

    SlixClient& Peer(const std::string& user)
    {
        peers.push_back(std::make_unique<SlixClient>(server, user, "Pw-" + user));
        SlixClient& peer = *peers.back();
        peer.FetchRoster();
        peer.SendPresence({});
        return peer;
    }

    // The contact asks to see alice; alice's client approves, and the contact sees it.
    void ExpectApproved(test::ProsodyClient& alice, SlixClient& peer, const std::string& user)
    {
        const size_t mark = peer.Mark();
        peer.SendPresence({ .to = server.Jid("alice"), .type = "subscribe" });
        const SlixStanza approval
            = peer.WaitFor([](const SlixStanza& s) { return s.name == "presence" && s.type == "subscribed"; },
                "alice's approval", mark);
        EXPECT_EQ(approval.from.substr(0, approval.from.find('/')), server.Jid("alice"));
        peer.WaitFor(
            [&](const SlixStanza& s) {
                return s.name == "iq" && s.Contains(server.Jid("alice"))
                    && s.Contains("subscription=\"both\"");
            },
            "the roster push that alice now shares her presence", mark);

        // Sent to the bare JID, whatever resource the request named.
        const QString to = u"to=\""_s + Q(server.Jid(user)) + u'"';
        bool bare = false;
        for (const QString& text : sentText)
            bare |= text.contains(u"subscribed"_s) && text.contains(to);
        EXPECT_TRUE(bare) << sentText.join(u'\n').toStdString();
        ASSERT_TRUE(PumpUntil([&] {
            const TJabberRosterItem* item = alice.session->Roster().Find(Q(server.Jid(user)));
            return item && item->subscription == u"both"_s;
        }));
        EXPECT_EQ(ui.calls.Of(u"ShowRiser"_s),
            QList<QStringList> { { FormatLangStr(LangStr("Roster", "386"), { Q(user) }) } });
        EXPECT_TRUE(windows.calls.IsEmpty());
    }

    // Alice sees bob already (subscription "to"); bob does not see her yet.
    void KnownContact()
    {
        server.AddAccount("alice", "Pw-alice");
        server.AddAccount("bob", "Pw-bob");
        server.SetRoster("alice", { { .jid = server.Jid("bob"), .name = "Bob", .subscription = "to" } });
        server.SetRoster("bob", { { .jid = server.Jid("alice"), .name = "Alice", .subscription = "from" } });
    }

    static void LogIn(test::ProsodyClient& alice)
    {
        ASSERT_TRUE(alice.LogIn()) << alice.Events();
        alice.session->Roster().Fetch();
        ASSERT_TRUE(PumpUntil([&] { return alice.session->Roster().Received(); })) << alice.Events();
    }

    peers::ProsodyServer server;
    test::RecordingUi ui;
    test::RecordingShell shell;
    test::RecordingGUIFactoryServices windows;
    std::unique_ptr<TGUIFactory> factory;
    TListenerHandle requests;
    TListenerHandle data;
    QStringList sentText;
    std::vector<std::unique_ptr<SlixClient>> peers;
};

TEST_F(GUIFactoryPeerTest, KnownContactsRequestIsApprovedAndThePeerSeesItApproved)
{
    KnownContact();
    test::ProsodyClient& alice = Alice();
    LogIn(alice);
    SlixClient& bob = Peer("bob");
    ExpectApproved(alice, bob, "bob");
}

TEST_F(GUIFactoryPeerTest, RequestNamingTheResourceIsApprovedToTheBareJid)
{
    KnownContact();
    // The peer's full JID is known once it logged in; the request will name it.
    std::string bobFull;
    SlixClient& bob = Peer("bob");
    bobFull = bob.FullJid();
    ASSERT_NE(bobFull.find('/'), std::string::npos);
    test::ProsodyClient& alice = Alice(bobFull);
    LogIn(alice);
    ExpectApproved(alice, bob, "bob");
}

} // namespace
} // namespace rilo
