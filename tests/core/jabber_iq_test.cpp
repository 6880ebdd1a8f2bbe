/*
 * Drives requests through a session whose clock, incoming elements and written elements are under
 * the test's control, covering the life of a request from creation to its end by reply, time-out,
 * disconnect or the session's destruction. A test creates a request, fills in its fields, sends
 * it, then feeds in a reply or advances the clock and looks at what the callback was given.
 * Callback calls are recorded as text, and elements that no request took are recorded separately,
 * so a test can tell a refused reply from an accepted one. Completed requests free themselves, so
 * many tests also check that the request count and the listener count fall back to where they
 * began.
 */
#include "core/jabber_iq.h"

#include "core/app_folders.h"
#include "core/jabber_auth.h"
#include "core/jabber_roster.h"
#include "core/responders.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "platform/registry_store.h"

#include "support/xml_fixture.h"

#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <QDir>
#include <QTemporaryDir>

#include <set>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;


// One callback call, kept as text so that it can be examined after the request and the delivered
// element are gone. The xml is empty when the callback got no element, as on a time-out.
struct Reply {
    QString event;
    QString xml;
};

class JabberIQTest : public test::SessionFixture {
protected:
    // The session must exist before the callback can be registered on it, and the listener count
    // is read last. That way the fixture's own "/unhandled" callback is part of the baseline, and
    // any later difference comes from requests.
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeSession();
        UseRecordingAuth();
        session->RegisterCallback(u"/unhandled"_s,
            [this](const QString&, TXMLTag* tag) { unhandled.append(tag ? tag->ToXml() : QString()); });
        baseListeners = session->Dispatcher().ListenerCount();
    }

    // Creates a "get" request that records its callback in replies, but does not send it: the
    // caller may still change the fields and must call Send itself. Each call takes a new id from
    // the session, so the first request of a fresh session is "jcl_1", which several tests write
    // out literally in their replies.
    TJabberIQ* Request(int timeout, const QString& ns = u"jabber:iq:roster"_s)
    {
        TJabberIQ* iq = TJabberIQ::Create(*session, timeout,
            [this](const QString& event, TXMLTag* tag) { replies.append({event, tag ? tag->ToXml() : QString()}); },
            session->NewID());
        iq->Namespace = ns;
        iq->Type = u"get"_s;
        return iq;
    }

    QList<Reply> replies;
    QStringList unhandled;
    // Listener count before any request was sent; a waiting request adds one to it.
    int baseListeners = 0;
};

TEST_F(JabberIQTest, SendsTheElementWithItsFieldsAsAttributes)
{
    // The address can come in two ways: to is assigned to the request's To field, while presetTo
    // is written straight onto the element as an attribute before sending.
    struct Case {
        QString ns, type, to, presetTo, expected;
    };
    // The expected ids follow the order of the rows, since each pass takes the next id from the
    // session. Inserting or moving a row means renumbering the ones after it.
    const Case cases[] = {
        {u"jabber:iq:roster"_s, u"get"_s, QString(), QString(),
            uR"(<iq id="jcl_1" type="get"><query xmlns="jabber:iq:roster"/></iq>)"_s},
        {u"vcard-temp"_s, u"set"_s, u"bob@example.net"_s, QString(),
            uR"(<iq id="jcl_2" to="bob@example.net" type="set"><query xmlns="vcard-temp"/></iq>)"_s},
        // An empty namespace still writes the attribute; a caller's own "to" stays.
        {QString(), u"get"_s, QString(), u"example.net"_s,
            uR"(<iq id="jcl_3" to="example.net" type="get"><query xmlns=""/></iq>)"_s},
    };
    Connect();
    for (const Case& c : cases) {
        // Leaves only this row's element in the list, so comparing the whole list also proves that
        // exactly one element was written.
        sent.clear();
        TJabberIQ* iq = TJabberIQ::Create(*session, 10, {}, session->NewID());
        iq->Namespace = c.ns;
        iq->Type = c.type;
        iq->To = c.to;
        if (!c.presetTo.isEmpty())
            iq->SetAttr(u"to"_s, c.presetTo);
        iq->Send();
        EXPECT_EQ(sent, QStringList{c.expected});
        // Without a callback nothing listens or ticks, and the caller frees it.
        EXPECT_FALSE(iq->Ticking());
        EXPECT_EQ(iq->ListenerId(), -1);
        iq->Free();
    }
    EXPECT_EQ(session->Requests().Count(), 0);
}

TEST_F(JabberIQTest, DeliversTheReplyOnceWithTheElapsedSecondsAndFreesItself)
{
    Connect();
    TJabberIQ* iq = Request(300);
    // The child goes into the request only. The delivered XML checked below has no item in it,
    // which shows that the callback gets the reply and not the request's own element.
    iq->Query()->AddChild(u"item"_s);
    iq->Send();
    EXPECT_TRUE(iq->Ticking());
    EXPECT_EQ(session->Dispatcher().ListenerCount(), baseListeners + 1);
    clock.Second();
    clock.Second();

    Receive(uR"(<iq type="result" id="jcl_1"><query xmlns="jabber:iq:roster"/></iq>)"_s);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].event, u"xml"_s);
    // The two seconds on the clock come back as iq_elapsed_time="2", an attribute added to the
    // reply before the callback sees it.
    EXPECT_EQ(replies[0].xml, uR"(<iq id="jcl_1" iq_elapsed_time="2" type="result"><query xmlns="jabber:iq:roster"/></iq>)"_s);
    EXPECT_EQ(session->Requests().Count(), 0);
    EXPECT_EQ(session->Dispatcher().ListenerCount(), baseListeners);

    // The same id again reaches nobody but "/unhandled"; time passing changes nothing.
    Receive(uR"(<iq type="result" id="jcl_1"/>)"_s);
    clock.Second();
    EXPECT_EQ(replies.size(), 1);
    EXPECT_EQ(unhandled.size(), 1);
}

TEST_F(JabberIQTest, ReportsElapsedZeroWithinTheFirstSecond)
{
    Connect();
    Request(5)->Send();
    Receive(uR"(<iq type="error" id="jcl_1"/>)"_s);
    ASSERT_EQ(replies.size(), 1);
    EXPECT_TRUE(replies[0].xml.contains(uR"(iq_elapsed_time="0")"_s));
}

TEST_F(JabberIQTest, TimesOutAfterItsNumberOfTicks)
{
    // With a time-out of 3 the loop below makes two ticks, after which nothing may have been
    // reported, and the third tick completes the request. With 1 the loop does not run and the
    // very first tick completes it.
    for (int timeout : {1, 3, 180}) {
        replies.clear();
        unhandled.clear();
        Connect();
        TJabberIQ* iq = Request(timeout);
        // Copied now because the request is freed when it times out, while the late reply below
        // still needs the id.
        const QString id = iq->Id();
        iq->Send();
        for (int i = 1; i < timeout; ++i)
            clock.Second();
        EXPECT_TRUE(replies.isEmpty()) << timeout;
        clock.Second();
        ASSERT_EQ(replies.size(), 1) << timeout;
        EXPECT_EQ(replies[0].event, u"timeout"_s);
        EXPECT_TRUE(replies[0].xml.isEmpty());
        EXPECT_EQ(session->Requests().Count(), 0);
        EXPECT_EQ(session->Dispatcher().ListenerCount(), baseListeners);

        // A late reply goes to "/unhandled".
        Receive(uR"(<iq type="result" id="%1"/>)"_s.arg(id));
        EXPECT_EQ(replies.size(), 1);
        EXPECT_EQ(unhandled.size(), 1);
        // Ends the stream so that the next pass can connect again with the same session.
        session->Disconnect();
    }
}

TEST_F(JabberIQTest, AFailingCallbackStillFreesTheRequest)
{
    Connect();
    // Used on both ways a request can complete: first on an arriving reply, then on a time-out.
    // Either way the request must leave the session's list although its callback threw.
    const auto failing = [](const QString&, TXMLTag*) { throw std::runtime_error("handler failed"); };
    TJabberIQ::Create(*session, 5, failing, session->NewID())->Send();
    Receive(uR"(<iq type="result" id="jcl_1"/>)"_s);
    EXPECT_EQ(session->Requests().Count(), 0);

    TJabberIQ::Create(*session, 1, failing, session->NewID())->Send();
    EXPECT_NO_THROW(clock.Second()); // nothing escapes into the timer
    EXPECT_EQ(session->Requests().Count(), 0);
    EXPECT_EQ(session->Dispatcher().ListenerCount(), baseListeners);
}

TEST_F(JabberIQTest, WithoutAStreamNothingIsWrittenAndTheRequestTimesOut)
{
    // There is no Connect before this, so Send has no stream to write to. The request still starts
    // counting its ticks and reports its time-out on the second one.
    TJabberIQ* iq = Request(2);
    iq->Send();
    EXPECT_TRUE(sent.isEmpty());
    clock.Second();
    clock.Second();
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(replies[0].event, u"timeout"_s);
}

TEST_F(JabberIQTest, AcceptsOnlyAResultOrErrorFromTheAddressAsked)
{
    struct Case {
        QString to;
        // Holds "ID" in place of the id, which is known only once the request has been created.
        QString reply;
        bool accepted;
    };
    const Case cases[] = {
        // Sent to nobody in particular: the own server answers.
        {QString(), uR"(<iq type="result" id="ID"/>)"_s, true},
        {QString(), uR"(<iq type="result" id="ID" from="example.net"/>)"_s, true},
        {QString(), uR"(<iq type="result" id="ID" from="Alice@Example.NET"/>)"_s, true},
        {QString(), uR"(<iq type="error" id="ID" from="alice@example.net"/>)"_s, true},
        {QString(), uR"(<iq type="result" id="ID" from="mallory@example.net"/>)"_s, false},
        {QString(), uR"(<iq type="result" id="ID" from="alice@example.net/home"/>)"_s, false},
        {QString(), uR"(<iq type="result" id="ID" from="evil.example"/>)"_s, false},
        // Sent to a peer: only that peer.
        {u"bob@example.net/pc"_s, uR"(<iq type="result" id="ID" from="bob@example.net/pc"/>)"_s, true},
        {u"bob@example.net/pc"_s, uR"(<iq type="result" id="ID" from="BOB@example.net/pc"/>)"_s, true},
        {u"bob@example.net/pc"_s, uR"(<iq type="result" id="ID" from="bob@example.net/phone"/>)"_s, false},
        {u"bob@example.net/pc"_s, uR"(<iq type="result" id="ID"/>)"_s, false},
        {u"bob@example.net/pc"_s, uR"(<iq type="result" id="ID" from="example.net"/>)"_s, false},
        // Sent to the own bare JID: the server answers for the account, with or without "from".
        {u"alice@example.net"_s, uR"(<iq type="result" id="ID"/>)"_s, true},
        {u"alice@example.net"_s, uR"(<iq type="result" id="ID" from="alice@example.net"/>)"_s, true},
        {u"alice@example.net"_s, uR"(<iq type="result" id="ID" from="example.net"/>)"_s, false},
        // A request with the same id is no reply.
        {u"bob@example.net/pc"_s, uR"(<iq type="get" id="ID" from="bob@example.net/pc"/>)"_s, false},
        {QString(), uR"(<iq type="set" id="ID"/>)"_s, false},
        {QString(), uR"(<iq id="ID"/>)"_s, false},
    };
    Connect();
    for (const Case& c : cases) {
        replies.clear();
        unhandled.clear();
        TJabberIQ* iq = Request(60);
        iq->To = c.to;
        iq->Send();
        // A copy, because replace works in place and the row is still needed unchanged for the
        // failure messages.
        QString reply = c.reply;
        // The quotes are part of the search text, so only the whole attribute value is exchanged.
        // The id is read before the reply is processed, while the request certainly exists.
        Receive(reply.replace(u"\"ID\""_s, u'"' + iq->Id() + u'"'));
        EXPECT_EQ(replies.size(), c.accepted ? 1 : 0) << qPrintable(c.to + u' ' + c.reply);
        // After an accepted reply iq points to a freed request, so from here on it may be used
        // only as an address to look up, never dereferenced.
        EXPECT_EQ(session->Requests().Contains(iq), !c.accepted) << qPrintable(c.reply);
        // What the request refuses is an element like any other: nothing else took it here.
        EXPECT_EQ(unhandled.size(), c.accepted ? 0 : 1) << qPrintable(c.reply);
        // A refused reply leaves the request waiting, so it has to be freed by hand; otherwise it
        // would still be counted after the loop.
        if (!c.accepted)
            iq->Free();
    }
    EXPECT_EQ(session->Requests().Count(), 0);
    EXPECT_EQ(session->Dispatcher().ListenerCount(), baseListeners);
}

TEST_F(JabberIQTest, ReadsTheLegacyCodeOfAnErrorCondition)
{
    struct Case {
        QString error;
        QString code;
    };
    // A code given in the error wins over its condition: the first row has "406" with
    // not-authorized and stays 406, while the same condition without a code yields 401. An unknown
    // condition, a foreign namespace or plain text yields an empty string.
    const Case cases[] = {
        {uR"(<error code="406"><not-authorized xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"406"_s},
        {uR"(<error type="auth"><not-authorized xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"401"_s},
        {uR"(<error type="cancel"><item-not-found xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"404"_s},
        {uR"(<error type="modify"><bad-request xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"400"_s},
        {uR"(<error type="cancel"><service-unavailable xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"503"_s},
        {uR"(<error type="cancel"><feature-not-implemented xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"501"_s},
        {uR"(<error type="auth"><forbidden xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"403"_s},
        {uR"(<error type="cancel"><conflict xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"409"_s},
        {uR"(<error type="cancel"><not-allowed xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"405"_s},
        {uR"(<error type="wait"><remote-server-timeout xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"504"_s},
        // The descriptive text comes first in some servers' errors.
        {uR"(<error type="auth"><text xmlns="urn:ietf:params:xml:ns:xmpp-stanzas">no</text><registration-required xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, u"407"_s},
        // Only the stanza-error namespace names a condition.
        {uR"(<error type="auth"><not-authorized xmlns="urn:example:other"/></error>)"_s, QString()},
        {uR"(<error type="cancel"><something-new xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error>)"_s, QString()},
        {u"<error>Not Implemented</error>"_s, QString()},
    };
    for (const Case& c : cases) {
        const auto error = XmlFixture(c.error);
        EXPECT_EQ(ErrorCodeOf(*error), c.code) << qPrintable(c.error);
    }
}

TEST_F(JabberIQTest, HandsAnErrorReplyOnWithItsLegacyCode)
{
    Connect();
    Request(180, u"jabber:iq:auth"_s)->Send();
    Receive(uR"(<iq type="error" id="jcl_1"><error type="auth"><not-authorized xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error></iq>)"_s);
    ASSERT_EQ(replies.size(), 1);
    const auto reply = XmlFixture(replies[0].xml);
    // The error arrived without a code attribute, so the 401 found here was worked out from
    // not-authorized and written into the reply before the callback got it.
    EXPECT_EQ(reply->FirstChild(u"error"_s)->GetAttr(u"code"_s), u"401"_s);
}

TEST_F(JabberIQTest, APeerRequestWithAWaitingIdIsAnsweredAndTheRequestStillWaits)
{
    TUnhandledResponder responder(*session);
    Connect();
    TJabberIQ* iq = Request(60);
    iq->To = u"bob@example.net/pc"_s;
    iq->Send();
    const QString id = iq->Id();
    // Drops the request just written, so that the first entry below is the answer to the peer.
    sent.clear();

    // The peer's own request happens to carry our id: it gets its 501 like any unknown query.
    Receive(uR"(<iq type="get" id="%1" from="bob@example.net/pc"><query xmlns="urn:example:q"/></iq>)"_s.arg(id));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"type=\"error\""_s) && sent[0].contains(u"501"_s)) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(u"id=\"%1\""_s.arg(id))) << sent[0].toStdString();

    // A forged result from someone else completes nothing and goes on as well.
    Receive(uR"(<iq type="result" id="%1" from="mallory@example.net/x"/>)"_s.arg(id));
    EXPECT_TRUE(replies.isEmpty());
    // Two elements passed by the waiting request: the peer's "get" and the forged result. The
    // genuine result further down is taken by the request, so this number stays at two.
    EXPECT_EQ(unhandled.size(), 2);
    EXPECT_TRUE(session->Requests().Contains(iq));

    Receive(uR"(<iq type="result" id="%1" from="bob@example.net/pc"/>)"_s.arg(id));
    ASSERT_EQ(replies.size(), 1);
    EXPECT_EQ(unhandled.size(), 2);
    EXPECT_EQ(session->Requests().Count(), 0);
}

TEST_F(JabberIQTest, ASentRequestKeepsNoneOfItsQuery)
{
    Connect();
    TJabberIQ* iq = Request(60, u"vcard-temp"_s);
    // Both a child element and loose text are added, since sending has to clear either kind of
    // content.
    iq->Query()->AddChildWithText(u"FN"_s, u"Alice"_s);
    iq->Query()->AddText(u"loose text"_s);
    iq->Send();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"<FN>Alice</FN>"_s));
    ASSERT_NE(iq->Query(), nullptr);
    EXPECT_EQ(iq->Query()->Nodes().Count(), 0);
    // The one node is the query itself, which is present because Query was called just above.
    EXPECT_EQ(iq->Nodes().Count(), 1);
    Receive(uR"(<iq type="result" id="%1"/>)"_s.arg(iq->Id()));
    EXPECT_EQ(replies.size(), 1);
}

// The address stays for telling the reply from a forgery, though the element keeps nothing.
TEST_F(JabberIQTest, ASentRequestKeepsNoElementContentYetKnowsItsReply)
{
    Connect();
    TJabberIQ* iq = Request(60, u"urn:example:q"_s);
    iq->To = u"bob@example.net/pc"_s;
    iq->Send();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(uR"(to="bob@example.net/pc")"_s)) << sent[0].toStdString();
    EXPECT_EQ(iq->Attributes().Count(), 0);
    // Has to be checked before Query is called, since that call puts an empty query back as a
    // child and raises the count to one.
    EXPECT_EQ(iq->Nodes().Count(), 0);
    // Asked for, the query is there again, empty.
    ASSERT_NE(iq->Query(), nullptr);
    EXPECT_EQ(iq->Query()->Attributes().Count(), 0);
    EXPECT_EQ(iq->Nodes().Count(), 1);
    // The resource matches but the user does not. The request can refuse this only because it
    // remembers the address apart from its attributes, which are already gone.
    Receive(uR"(<iq type="result" id="%1" from="mallory@example.net/pc"/>)"_s.arg(iq->Id()));
    EXPECT_TRUE(replies.isEmpty());
    Receive(uR"(<iq type="result" id="%1" from="bob@example.net/pc"/>)"_s.arg(iq->Id()));
    EXPECT_EQ(replies.size(), 1);
}

// A reply reaches every request waiting with its id, in the order they were sent, whatever
// left between.
TEST_F(JabberIQTest, RequestsSharingAnIdAreAnsweredInSendOrder)
{
    Connect();
    QStringList done;
    std::vector<TJabberIQ*> requests;
    for (const QString& name : {u"a"_s, u"b"_s, u"c"_s, u"d"_s}) {
        // The callback keeps its own copy of name, because the loop variable is gone by the time a
        // reply arrives. The fixed id is what makes all four requests wait for the same reply.
        TJabberIQ* iq = TJabberIQ::Create(*session, 60,
            [&done, name](const QString& event, TXMLTag*) { done << name + u':' + event; }, u"same"_s);
        iq->Type = u"get"_s;
        iq->Send();
        requests.push_back(iq);
    }
    // Takes b out of the middle while it waits. The others must keep their order, giving a, c, d,
    // and b's callback must not be called.
    requests[1]->Free();
    Receive(uR"(<iq type="result" id="same"/>)"_s);
    EXPECT_EQ(done, (QStringList{u"a:xml"_s, u"c:xml"_s, u"d:xml"_s}));
    EXPECT_EQ(session->Requests().Count(), 0);
    EXPECT_TRUE(unhandled.isEmpty());
}

// The requests share one tick: each completes on the tick that is its time-out-th after it
// was sent, however far into the current second it was sent; within a tick, in send order.
TEST_F(JabberIQTest, RequestsShareOneTickAndCountTheirOwnTicks)
{
    Connect();
    QStringList done;
    // Sends at once, so the place of the call between the clock steps decides which tick is the
    // first to count for the request.
    const auto request = [&](const QString& name, int timeout) {
        TJabberIQ* iq = TJabberIQ::Create(*session, timeout,
            [&done, name](const QString& event, TXMLTag*) { done << name + u':' + event; }, session->NewID());
        iq->Type = u"get"_s;
        iq->Send();
        return iq;
    };
    request(u"a"_s, 3);
    clock.Advance(600);
    request(u"b"_s, 2);
    request(u"c"_s, 2);
    EXPECT_EQ(session->Requests().TickingCount(), 3);
    clock.Advance(400); // tick 1 at 1.0 s
    clock.Second();     // tick 2 at 2.0 s: b and c, 1.4 s after they were sent
    EXPECT_EQ(done, QStringList({ u"b:timeout"_s, u"c:timeout"_s }));
    clock.Second(); // tick 3 at 3.0 s
    EXPECT_EQ(done, QStringList({ u"b:timeout"_s, u"c:timeout"_s, u"a:timeout"_s }));

    // A request sent by a callback during a tick is not advanced by that tick.
    done.clear();
    TJabberIQ::Create(*session, 1,
        [&](const QString&, TXMLTag*) {
            done << u"first"_s;
            request(u"second"_s, 1);
        },
        session->NewID())
        ->Send();
    clock.Second();
    // With a time-out of 1, the second request would already have completed here if the tick that
    // was running when it was sent had counted for it.
    EXPECT_EQ(done, QStringList({ u"first"_s }));
    clock.Second();
    EXPECT_EQ(done, QStringList({ u"first"_s, u"second:timeout"_s }));
    EXPECT_EQ(session->Requests().TickingCount(), 0);
    EXPECT_EQ(session->Requests().Count(), 0);
}

TEST_F(JabberIQTest, WaitingRequestsAreCancelledSilentlyAtDisconnect)
{
    Connect();
    Request(300)->Send();
    // This one has a callback but was never sent, and the next is sent but has no callback.
    // Neither waits for a reply, so disconnecting leaves both in the session's list.
    TJabberIQ* unsent = Request(300);
    TJabberIQ* noCallback = TJabberIQ::Create(*session, 300, {}, session->NewID());
    noCallback->Send();
    session->Disconnect();
    // Only the waiting one goes; the others stay with their owner.
    EXPECT_EQ(session->Requests().Count(), 2);
    EXPECT_EQ(session->Dispatcher().ListenerCount(), baseListeners);
    // As long as the time-out of the cancelled request, so it would report here if it were still
    // ticking.
    clock.Seconds(300);
    EXPECT_TRUE(replies.isEmpty());
    unsent->Free();
    noCallback->Free();
}

TEST_F(JabberIQTest, ARosterFetchPendingAtDisconnectNeverReportsLater)
{
    Connect();
    int fetched = 0;
    session->RegisterCallback(EventSessionRosterFetched, [&](const QString&, TXMLTag*) { ++fetched; });
    session->Roster().Fetch();
    // Makes sure that the fetch really has a request waiting; without one the checks after the
    // disconnect would pass for no reason.
    ASSERT_EQ(session->Requests().Count(), 1);
    session->Disconnect();
    clock.Seconds(300);
    EXPECT_EQ(fetched, 0);
    EXPECT_EQ(session->Requests().Count(), 0);
}

TEST_F(JabberIQTest, TheAuthenticatorForgetsItsRequestCancelledAtDisconnect)
{
    auto owned = std::make_unique<TStandardAuth>(*session);
    // The session takes ownership of the authenticator below, so this plain pointer is kept to
    // look at it and is valid only while the session holds it.
    TStandardAuth* auth = owned.get();
    session->SetAuthAgent(std::move(owned));
    QStringList events;
    session->RegisterCallback(u"/session"_s, [&](const QString& event, TXMLTag*) { events << event; });
    Connect();
    auth->SendAuthGet();
    ASSERT_NE(auth->PendingRequest(), nullptr);
    session->Disconnect();
    // The request was freed by the disconnect, so the authenticator must have let go of its
    // pointer; the next SendAuthGet would otherwise work on freed memory.
    EXPECT_EQ(auth->PendingRequest(), nullptr);
    clock.Seconds(180);
    EXPECT_FALSE(events.contains(EventSessionAuthError));

    // A new login drops the old request, which is long gone (the sanitizer watches).
    Connect();
    auth->SendAuthGet();
    auth->SendAuthGet();
    // The second SendAuthGet replaced the request of the first, leaving one waiting instead of
    // two.
    EXPECT_EQ(session->Requests().Count(), 1);
}

TEST_F(JabberIQTest, PendingRequestsAreFreedWithTheSession)
{
    Connect();
    Request(300)->Send();
    // Left for the session to free, just like the waiting request, which shows that destroying the
    // session also releases requests that were never sent.
    TJabberIQ* unsent = Request(300);
    (void)unsent;
    EXPECT_EQ(session->Requests().Count(), 2);
    session.reset(); // the sanitizer reports anything left behind
    // The callback stays silent here as well: a request that goes away with its session reports
    // neither a reply nor a time-out.
    EXPECT_TRUE(replies.isEmpty());
}

} // namespace
} // namespace rilo
