// The session against a real XMPP server. Built into the folder's peer-test program (label
// "peer"), which defines RILO_PEER_TESTS; in the unit-test program this file is empty.

#ifdef RILO_PEER_TESTS

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"

#include "prosody_server.h"

#include "support/event_loop.h"
#include "support/prosody_fixture.h"
#include "support/recording_auth.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::PumpUntil;

class JabberSessionPeerTest : public test::ProsodyClientTest {
protected:
    // The client of the account, with an authenticator that only records its calls.
    test::ProsodyClient& UseServer(const peers::ProsodyServer& server, const QString& user, const QString& password)
    {
        test::ProsodyClient& client = AddClient(server, user, password);
        client.profile->Port = 5222; // the session dials 80 whatever the profile says
        client.session->ActivateProfile(0);
        client.session->SetAuthAgent(std::make_unique<test::RecordingAuth>(authCalls));
        return client;
    }

    // The recording authenticator's calls (the clients end in TearDown, before it goes).
    test::CallLog authCalls;
};

TEST_F(JabberSessionPeerTest, OpensTheStreamExchangesAnIqAndDisconnects)
{
    peers::ProsodyServer server;
    server.AddAccount("alice", "secret");
    test::ProsodyClient& client = UseServer(server, u"alice"_s, u"secret"_s);
    TJabberSession* session = client.session.get();
    // Registered first: the features may come in one read with the stream header.
    QStringList unhandled;
    session->RegisterCallback(u"/unhandled"_s, [&](const QString&, TXMLTag* tag) { unhandled.append(tag->GetName()); });

    client.Connect();
    ASSERT_TRUE(session->Stream());
    ASSERT_TRUE(client.WaitForAny({EventSessionConnected})) << client.Events() << server.Log();
    EXPECT_FALSE(session->StreamId().isEmpty());
    EXPECT_TRUE(session->Version1());
    EXPECT_EQ(authCalls.Count(u"StartAuthentication"_s), 1);
    EXPECT_EQ(session->GetPort(), 80);

    // The server's features arrive as their own element and reach "/unhandled".
    EXPECT_TRUE(PumpUntil([&] { return unhandled.contains(u"stream:features"_s); }));

    // A request answered by the server reaches its listener.
    QString replyType;
    QString replyUser; // the fields of the reply
    TJabberIQ* iq = TJabberIQ::Create(*session, 30,
        [&](const QString& event, TXMLTag* tag) {
            replyType = event + u':' + (tag ? tag->GetAttr(u"type"_s) : QString());
            TXMLTag* query = tag ? tag->FirstChild(u"query"_s) : nullptr;
            if (query)
                replyUser = (query->HasChild(u"username"_s) ? u"username "_s : QString()) + query->GetAttr(u"xmlns"_s);
        },
        session->NewID());
    iq->Type = u"get"_s;
    iq->Namespace = u"jabber:iq:auth"_s;
    iq->Query()->AddChildWithText(u"username"_s, u"alice"_s);
    iq->Send();
    ASSERT_TRUE(PumpUntil([&] { return !replyType.isEmpty(); })) << server.Log();
    EXPECT_EQ(replyType, u"xml:result"_s);
    // The server answers with the fields it wants filled in.
    EXPECT_EQ(replyUser, u"username jabber:iq:auth"_s);
    EXPECT_EQ(session->Requests().Count(), 0);

    session->Disconnect();
    ASSERT_TRUE(client.WaitForAny({EventSessionDisconnected})) << client.Events();
    EXPECT_FALSE(session->Active());
    EXPECT_FALSE(client.Has(EventSessionCommError));
}

} // namespace
} // namespace rilo

#endif // RILO_PEER_TESTS
