/*
 * Checks TAgents, the list of services a server reports for a jabber:iq:agents query, by comparing
 * the stanza it sends and feeding it replies as text. Fetch leaves a request with the session; a
 * matching reply adds items and fires the agents event, while a time-out ends the request
 * silently. Items gather over several fetches until Clear. The fixture's sent list, Receive and
 * clock stand in for the network and for real waiting.
 */
#include "core/jabber_agents.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"

#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The id and sender must match the first Fetch of a test. The blanks around the first name show
// that it is trimmed, and two agents share the service "public" so that a search has to choose
// between them.
const QString ThreeAgents = uR"(<iq type="result" id="jcl_1" from="example.net"><query xmlns="jabber:iq:agents">)"
                            uR"(<agent jid="icq.example.net"><name> ICQ gateway </name><service>icq</service>)"
                            uR"(<description>To ICQ</description><transport/><search/></agent>)"
                            uR"(<agent jid="conf.example.net"><name>Rooms</name><service>public</service><groupchat/></agent>)"
                            uR"(<agent jid="users.example.net"><name>Users</name><service>public</service><register/></agent>)"
                            uR"(</query></iq>)"_s;

class JabberAgentsTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        session->RegisterCallback(EventSessionAgents, [this](const QString& event, TXMLTag* tag) {
            // The reply's type is appended when the event has a tag, giving for example
            // "/session/agents result".
            fired.append(tag ? event + u' ' + tag->GetAttr(u"type"_s) : event);
        });
        agents = std::make_unique<TAgents>(*session);
        // Drops what connecting sent, so that sent[0] is the fetch itself.
        sent.clear();
    }

    void TearDown() override
    {
        // The list was built on a reference to the session, so it goes before the fixture takes
        // the session down.
        agents.reset();
        SessionFixture::TearDown();
    }

    QStringList Jids() const
    {
        QStringList jids;
        for (int i = 0; i < agents->Count(); ++i)
            jids.append(agents->Strings(i));
        return jids;
    }

    std::unique_ptr<TAgents> agents;
    QStringList fired;
};

TEST_F(JabberAgentsTest, FetchSendsAnAgentsGetToTheServer)
{
    agents->Fetch(u"example.net"_s);
    EXPECT_EQ(agents->Server(), u"example.net"_s);
    ASSERT_EQ(sent.size(), 1);
    // The whole text is compared, so the order of the attributes counts too.
    EXPECT_EQ(sent[0], uR"(<iq id="jcl_1" to="example.net" type="get"><query xmlns="jabber:iq:agents"/></iq>)"_s);
    EXPECT_EQ(session->Requests().Count(), 1);
}

TEST_F(JabberAgentsTest, ReplyYieldsOneItemPerAgentInOrder)
{
    agents->Fetch(u"example.net"_s);
    Receive(ThreeAgents);
    ASSERT_EQ(Jids(), (QStringList{u"icq.example.net"_s, u"conf.example.net"_s, u"users.example.net"_s}));
    const TAgentItem* icq = agents->Objects(0);
    EXPECT_EQ(icq->name, u"ICQ gateway"_s);
    EXPECT_EQ(icq->jid, u"icq.example.net"_s);
    EXPECT_EQ(icq->description, u"To ICQ"_s);
    EXPECT_EQ(icq->service, u"icq"_s);
    struct Flags {
        bool search, register_, groupchat, transport;
    };
    // One row per agent in reply order: the first has search and transport elements, the second
    // groupchat, the third register. An element's mere presence sets its flag.
    const Flags expected[] = {{true, false, false, true}, {false, false, true, false}, {false, true, false, false}};
    for (int i = 0; i < 3; ++i) {
        const TAgentItem* item = agents->Objects(i);
        EXPECT_EQ(item->search, expected[i].search) << i;
        EXPECT_EQ(item->register_, expected[i].register_) << i;
        EXPECT_EQ(item->groupchat, expected[i].groupchat) << i;
        EXPECT_EQ(item->transport, expected[i].transport) << i;
    }
    EXPECT_EQ(fired, QStringList{u"/session/agents result"_s});
    EXPECT_EQ(session->Requests().Count(), 0);
}

TEST_F(JabberAgentsTest, ErrorReplyAddsNothingButStillFires)
{
    agents->Fetch(u"example.net"_s);
    Receive(uR"(<iq type="error" id="jcl_1" from="example.net"><query xmlns="jabber:iq:agents"/>)"
            uR"(<error code="503"/></iq>)"_s);
    EXPECT_EQ(agents->Count(), 0);
    // The event carries the reply's type, which lets a listener tell a refusal from an empty list.
    EXPECT_EQ(fired, QStringList{u"/session/agents error"_s});
}

TEST_F(JabberAgentsTest, TimeOutLeavesTheListAndFiresNothing)
{
    agents->Fetch(u"example.net"_s);
    // One second short of the limit the request is still held; the next second removes it.
    clock.Seconds(TAgents::fetch_timeout - 1);
    EXPECT_EQ(session->Requests().Count(), 1);
    clock.Seconds(1);
    EXPECT_EQ(session->Requests().Count(), 0);
    EXPECT_EQ(agents->Count(), 0);
    EXPECT_TRUE(fired.isEmpty());
    Receive(ThreeAgents); // too late: nobody listens any more
    EXPECT_EQ(agents->Count(), 0);
}

TEST_F(JabberAgentsTest, FindServiceReturnsTheFirstOfAKind)
{
    agents->Fetch(u"example.net"_s);
    Receive(ThreeAgents);
    struct Case {
        QString service;
        QString jid; // empty: none
    };
    // The match is exact and case-sensitive, so "ICQ" finds nothing. Of the two "public" agents
    // the earlier in the list wins, and an empty service gives null.
    const Case cases[] = {
        {u"public"_s, u"conf.example.net"_s},
        {u"icq"_s, u"icq.example.net"_s},
        {u"ICQ"_s, QString()},
        {u"msn"_s, QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        const TAgentItem* item = agents->FindService(c.service);
        EXPECT_EQ(item ? item->jid : QString(), c.jid) << qPrintable(c.service);
    }
}

TEST_F(JabberAgentsTest, SecondFetchAppendsAfterTheFirstReply)
{
    agents->Fetch(u"example.net"_s);
    Receive(ThreeAgents);
    agents->Fetch(u"other.example.net"_s);
    EXPECT_EQ(agents->Server(), u"other.example.net"_s);
    // The second request has the next id, jcl_2. Its one agent goes behind the three already held,
    // even though Server now names the other host.
    Receive(uR"(<iq type="result" id="jcl_2" from="other.example.net"><query xmlns="jabber:iq:agents">)"
            uR"(<agent jid="sms.other.example.net"><service>sms</service></agent></query></iq>)"_s);
    EXPECT_EQ(Jids(), (QStringList{u"icq.example.net"_s, u"conf.example.net"_s, u"users.example.net"_s,
                          u"sms.other.example.net"_s}));
    EXPECT_EQ(fired.size(), 2);
    agents->Clear();
    EXPECT_EQ(agents->Count(), 0);
    EXPECT_EQ(agents->FindService(u"sms"_s), nullptr);
}

TEST_F(JabberAgentsTest, ReplyFromAnotherSenderIsNotTaken)
{
    agents->Fetch(u"example.net"_s);
    // The id is right but the sender is not the server that was asked, so a matching id alone must
    // not be enough.
    Receive(uR"(<iq type="result" id="jcl_1" from="mallory@evil.example"><query xmlns="jabber:iq:agents">)"
            uR"(<agent jid="x.evil.example"><service>icq</service></agent></query></iq>)"_s);
    EXPECT_EQ(agents->Count(), 0);
    EXPECT_TRUE(fired.isEmpty());
}

TEST_F(JabberAgentsTest, ReplyAfterTheListIsFreedIsIgnored)
{
    agents->Fetch(u"example.net"_s);
    agents.reset();
    // The request outlives the list; its reply must not reach the freed list.
    Receive(ThreeAgents);
    EXPECT_TRUE(fired.isEmpty());
    // The late reply still uses up the request, although there is no list left to fill.
    EXPECT_EQ(session->Requests().Count(), 0);
}

} // namespace
} // namespace rilo
