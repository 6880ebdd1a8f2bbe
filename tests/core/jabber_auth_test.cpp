/*
 * Tests TStandardAuth inside a session whose stream is driven by hand. Connect delivers the
 * server's header, which makes the authenticator send its digest login; Run then checks each
 * stanza the client sends and feeds back the scripted answer. Registration takes a longer path:
 * register, ask for the login fields, then log in with what the answer offers. The outcome is read
 * from the recorded session events, the pending request and the session's request count. Time-outs
 * come from moving the fixture's clock, and the two hash functions are also checked directly
 * against worked values.
 */
#include "core/jabber_auth.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "core/xml_utils.h"
#include "platform/registry_store.h"

#include "support/xml_fixture.h"

#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <set>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

// Turns a list into one printable string, so that a failed comparison shows both event sequences
// in readable form.
std::string Joined(const QStringList& list)
{
    return list.join(u" | "_s).toStdString();
}

// Serves both as the stream id in the server's header and as the token for the zero-knowledge
// hash, so one value fits all the worked results.
const QString StreamId = u"3EE948B0"_s;
const QString Password = u"Calli0pe"_s;
// SHA-1 of "3EE948B0Calli0pe".
const QString WorkedDigest = u"48fc78be9ec8f86d8ce1c39c320c97c21d62334d"_s;
// Password "Calli0pe", token "3EE948B0", sequences 0 and 2.
const QString WorkedHash0 = u"4065fc00cc9cbda70836abb2fad6ad8677ff5a71"_s;
const QString WorkedHash2 = u"294b94cbcc818eb783daa82f635e5946c4c2c651"_s;


// One exchange of the script: what the client must send next ("{id}" stands for the id it
// chose) and what the server answers (nothing when empty).
struct Step {
    QString expect;
    QString answer;
};

class JabberAuthTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Several tests call SetUp again for each case, so events of the case before must not
        // remain.
        events.clear();
        MakeSession();
        session->SetPassword(Password);
        auto agent = std::make_unique<TStandardAuth>(*session);
        // The session takes ownership of the agent in the next statement. This borrowed pointer is
        // valid only until the agent is replaced or the session goes.
        auth = agent.get();
        session->SetAuthAgent(std::move(agent));
        session->RegisterCallback(u"/session"_s, [this](const QString& event, TXMLTag* tag) {
            // An event that carries a tag is recorded with the tag's type, as in "... result"; one
            // without a tag, such as a time-out, is recorded by name alone.
            events.append(tag ? event + u' ' + tag->GetAttr(u"type"_s) : event);
        });
    }

    // Connects and delivers the server's header, which starts the digest login.
    void Connect()
    {
        session->Connect();
        stream_->SetActive(true);
        stream_->DoCallbacks(u"connected"_s);
        // Has to come before the header is received: the header triggers the login at once, and
        // clearing later would throw that stanza away.
        sent.clear();
        Receive(uR"(<stream:stream id="%1" version="1.0" from="example.net"/>)"_s.arg(StreamId));
    }

    // Plays the script against what the client sends; every sent element must be expected.
    void Run(const std::vector<Step>& steps)
    {
        for (const Step& step : steps) {
            // The session sends requests of its own after a login; only the friend-policy
            // request is the authenticator's.
            if (step.expect.contains(u"jabber:iq:friendpolicy"_s)) {
                while (!sent.isEmpty() && !sent.first().contains(u"jabber:iq:friendpolicy"_s))
                    sent.removeFirst();
            }
            // A failed ASSERT leaves only Run, not the test that called it, so the caller's later
            // checks still execute.
            ASSERT_FALSE(sent.isEmpty()) << "expected " << step.expect.toStdString();
            const QString text = sent.takeFirst();
            // The client chooses the id, so it is read from the stanza and put into both the
            // expected text and the answer.
            const QString id = XmlFixture(text)->GetAttr(u"id"_s);
            ASSERT_FALSE(id.isEmpty()) << text.toStdString();
            QString expect = step.expect;
            expect.replace(u"{id}"_s, id);
            ASSERT_EQ(text.toStdString(), expect.toStdString());
            // With no answer the request stays pending, which lets the caller move the clock to
            // its time-out.
            if (!step.answer.isEmpty()) {
                QString answer = step.answer;
                Receive(answer.replace(u"{id}"_s, id));
            }
        }
    }

    static QString DigestRequest(const QString& extra = {})
    {
        // Anything extra, a hash or a token element, stands between the resource and the digest.
        // Both places are filled by one arg call, so a percent sign within the extra text is not
        // expanded again.
        return uR"(<iq id="{id}" type="set"><query xmlns="jabber:iq:auth"><username>alice</username><resource>home</resource>%1<digest>%2</digest></query></iq>)"_s
            .arg(extra, WorkedDigest);
    }

    static QString FriendPolicyRequest()
    {
        return uR"(<iq from="alice@example.net/home" id="{id}" to="example.net" type="get"><query xmlns="jabber:iq:friendpolicy"/></iq>)"_s;
    }

    // Registers and answers the registration, so that the field request is next.
    void RegisterUpToTheFieldRequest()
    {
        Connect();
        // The digest login that Connect set off is not part of the registration script.
        sent.clear();
        session->RegisterAccount();
        Run({{uR"(<iq id="{id}" type="set"><query xmlns="jabber:iq:register"><username>alice</username><password>Calli0pe</password></query></iq>)"_s,
            uR"(<iq id="{id}" type="result"/>)"_s}});
        // Exactly one stanza is left waiting here. Callers pass sent.first() as the expected text
        // of their next step, so that step only supplies the answer.
        ASSERT_EQ(sent.size(), 1);
        ASSERT_EQ(sent.first(),
            uR"(<iq id="%1" type="get"><query xmlns="jabber:iq:auth"><username>alice</username></query></iq>)"_s.arg(
                auth->PendingRequest()->Id()));
    }

    TStandardAuth* auth = nullptr;
    QStringList events;
};

TEST(AuthHashes, DigestIsSha1OfTheTrimmedStreamIdAndPassword)
{
    struct Case {
        QString streamId;
        QString password;
        QString digest;
    };
    // The first three share one digest because blanks at the ends of the stream id and the
    // password are cut before hashing.
    const Case cases[] = {
        {StreamId, Password, WorkedDigest},
        {StreamId, Password + u" \t"_s, WorkedDigest},
        {u" "_s + StreamId, Password, WorkedDigest},
        // A blank inside the password is part of it.
        {StreamId, u"Cal li0pe"_s, u"6ab3241a72e2a13cd75d172663fbdfa7413350e0"_s},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuthDigest(c.streamId, c.password), c.digest) << c.password.toStdString();
}

TEST(AuthHashes, ZeroKnowledgeHashChainsSha1SequenceTimes)
{
    // The sequence counts extra SHA-1 rounds over the hex text: 0 gives the base hash, 1 hashes
    // that once more, and 2 hashes the result again.
    EXPECT_EQ(ZeroKnowledgeHash(Password, StreamId, 0), WorkedHash0);
    EXPECT_EQ(ZeroKnowledgeHash(Password, u" "_s + StreamId + u"\n"_s, 0), WorkedHash0);
    EXPECT_EQ(ZeroKnowledgeHash(Password, StreamId, 2), WorkedHash2);
    EXPECT_EQ(ZeroKnowledgeHash(Password, StreamId, 1), Sha1Hex(WorkedHash0));
}

TEST_F(JabberAuthTest, NeedsAPasswordUnlessAToken)
{
    EXPECT_TRUE(auth->NeedsPassword);
    // Holding a token element is enough to switch the need for a password off.
    auth->SetTokenAuth(XmlFixture(uR"(<tokenauth xmlns="rilo:iq:tokenauth"/>)"_s));
    EXPECT_FALSE(auth->NeedsPassword);
}

TEST_F(JabberAuthTest, LogsInWithTheDigestThenAsksTheFriendPolicy)
{
    Connect();
    Run({{DigestRequest(), uR"(<iq id="{id}" type="result"/>)"_s},
        {FriendPolicyRequest(),
            uR"(<iq from="example.net" id="{id}" type="result"><query xmlns="jabber:iq:friendpolicy"><action>refuse</action></query></iq>)"_s}});
    EXPECT_TRUE(session->Authenticated());
    EXPECT_EQ(Joined(events), Joined(QStringList{EventSessionConnected, EventSessionAuthenticated + u" result"_s, EventSessionServerPrefs}));
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Refuse);
    EXPECT_EQ(auth->PendingRequest(), nullptr);
    // The password itself never crosses the wire.
    EXPECT_FALSE(DigestRequest().contains(Password));
}

TEST_F(JabberAuthTest, SetsTheFriendPolicyOnlyFromAnActionItKnows)
{
    struct Case {
        QString answer; // empty: time-out
        int policy;
    };
    const QString reply = uR"(<iq from="example.net" id="{id}" type="result"><query xmlns="jabber:iq:friendpolicy">%1</query></iq>)"_s;
    // 7 is none of the three known policies, so finding it afterwards proves that the answer
    // changed nothing. The error reply contains a valid action on purpose: its type must win over
    // its content.
    const Case cases[] = {
        {reply.arg(u"<action>ask</action>"_s), 0},
        {reply.arg(u"<action>allow</action>"_s), 1},
        {reply.arg(u"<action>refuse</action>"_s), 2},
        {reply.arg(u"<action>never</action>"_s), 7},
        {reply.arg(QString()), 7},
        {uR"(<iq from="example.net" id="{id}" type="error"><query xmlns="jabber:iq:friendpolicy"><action>allow</action></query><error code="503"/></iq>)"_s, 7},
        {QString(), 7},
    };
    for (const Case& c : cases) {
        // The test framework has already called SetUp once and calls TearDown again after the
        // loop, so both must bear being run twice in a row.
        SetUp();
        Connect();
        Run({{DigestRequest(), uR"(<iq id="{id}" type="result"/>)"_s}});
        EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Ask);
        session->SetFriendPolicy(static_cast<TFriendPolicy>(7)); // shows what the reply leaves unchanged
        // The session has requests of its own open after a login, so the count is compared with
        // its earlier value and not with zero.
        const int requests = session->Requests().Count();
        Run({{FriendPolicyRequest(), c.answer}});
        if (c.answer.isEmpty())
            clock.Seconds(friend_policy_timeout);
        EXPECT_EQ(static_cast<int>(session->FriendPolicy()), c.policy) << c.answer.toStdString();
        EXPECT_EQ(session->Requests().Count(), requests - 1); // the policy request is done
        TearDown();
    }
}

TEST_F(JabberAuthTest, ALoginThatGrantsNothingIsAnAuthenticationError)
{
    struct Case {
        QString answer; // empty: time-out
        QString event;
    };
    const Case cases[] = {
        {uR"(<iq id="{id}" type="error"><error code="401" type="auth"/></iq>)"_s, EventSessionAuthError + u" error"_s},
        // A server that does not take the digest asks for its fields instead.
        {uR"(<iq id="{id}" type="result"><query xmlns="jabber:iq:auth"><username/><password/><resource/></query></iq>)"_s,
            EventSessionAuthError + u" result"_s},
        {QString(), EventSessionAuthError},
    };
    for (const Case& c : cases) {
        SetUp();
        Connect();
        Run({{DigestRequest(), c.answer}});
        if (c.answer.isEmpty()) {
            // Stops one second short of the limit to show that nothing is reported early; the next
            // second brings the error event.
            clock.Seconds(auth_request_timeout - 1);
            EXPECT_EQ(Joined(events), Joined(QStringList{EventSessionConnected}));
            clock.Seconds(1);
        }
        EXPECT_EQ(Joined(events), Joined(QStringList{EventSessionConnected, c.event})) << c.answer.toStdString();
        EXPECT_FALSE(session->Authenticated());
        EXPECT_TRUE(sent.isEmpty()); // no friend-policy request
        EXPECT_EQ(auth->PendingRequest(), nullptr);
        EXPECT_EQ(session->Requests().Count(), 0);
        TearDown();
    }
}

TEST_F(JabberAuthTest, WithoutAUserNameSendsNoneAndTakesItFromTheTokenResult)
{
    session->SetUsername(QString());
    Connect();
    // With no name set, the username element is left out altogether. This result has a query too,
    // but with a token element instead of empty fields, so it counts as a successful login.
    Run({{uR"(<iq id="{id}" type="set"><query xmlns="jabber:iq:auth"><resource>home</resource><digest>%1</digest></query></iq>)"_s.arg(WorkedDigest),
        uR"(<iq id="{id}" type="result"><query xmlns="jabber:iq:auth"><tokenauth xmlns="rilo:iq:tokenauth"><x xmlns="jabber:x:data"><field var="name"><value>x</value></field><field var="jid"><value>123456789@example.net/home</value></field></x></tokenauth></query></iq>)"_s}});
    EXPECT_TRUE(session->Authenticated());
    EXPECT_EQ(session->GetUsername(), u"123456789"_s);
    const QStringList policy = sent.filter(u"jabber:iq:friendpolicy"_s);
    // Other requests of the session may be in the list, hence the filter. The policy request must
    // already use the name just learned.
    ASSERT_EQ(policy.size(), 1) << Joined(sent);
    EXPECT_TRUE(policy.first().contains(u"from=\"123456789@example.net/home\""_s)) << Joined(policy);
}

TEST_F(JabberAuthTest, RegistersThenLogsInWithTheZeroKnowledgeHash)
{
    RegisterUpToTheFieldRequest();
    // The token comes with blanks around it and still has to yield WorkedHash2, so it is trimmed
    // before hashing. The login carries this hash and the digest together.
    Run({{sent.first(),
             uR"(<iq id="{id}" type="result"><query xmlns="jabber:iq:auth"><username/><sequence>2</sequence><token> 3EE948B0 </token><resource/></query></iq>)"_s},
        {DigestRequest(u"<hash>%1</hash>"_s.arg(WorkedHash2)), uR"(<iq id="{id}" type="result"/>)"_s},
        {FriendPolicyRequest(), QString()}});
    EXPECT_TRUE(session->Authenticated());
    // The policy request was left unanswered, so the server preferences event does not wait for
    // it.
    EXPECT_EQ(events.last(), EventSessionServerPrefs) << Joined(events);
    EXPECT_TRUE(events.contains(EventSessionAuthenticated + u" result"_s));
}

TEST_F(JabberAuthTest, BuildsTheLoginFromWhatTheFieldRequestAnswers)
{
    struct Case {
        QString query; // the answer's children; "none" for an answer without a query
        QString extra; // what the login carries before its digest; "none" when nothing is sent
    };
    // A hash needs a numeric sequence and a token. No sequence at all falls back to the plain
    // digest, even with a token present; a sequence without a token, a sequence of "two" or an
    // answer without a query sends no login.
    const Case cases[] = {
        {u"<sequence>0</sequence><token>3EE948B0</token>"_s, u"<hash>%1</hash>"_s.arg(WorkedHash0)},
        {u"<username/><resource/><digest/>"_s, QString()},
        {u"<token>3EE948B0</token>"_s, QString()},
        {u"<sequence>2</sequence>"_s, u"none"_s},
        {u"<sequence>two</sequence><token>3EE948B0</token>"_s, u"none"_s},
        {u"none"_s, u"none"_s},
    };
    for (const Case& c : cases) {
        SetUp();
        RegisterUpToTheFieldRequest();
        const QString answer = c.query == u"none"_s
            ? uR"(<iq id="{id}" type="result"/>)"_s
            : uR"(<iq id="{id}" type="result"><query xmlns="jabber:iq:auth">%1</query></iq>)"_s.arg(c.query);
        if (c.extra == u"none"_s) {
            Run({{sent.first(), answer}});
            EXPECT_EQ(auth->PendingRequest(), nullptr) << c.query.toStdString();
            EXPECT_EQ(session->Requests().Count(), 0) << c.query.toStdString();
        } else {
            Run({{sent.first(), answer}, {DigestRequest(c.extra), QString()}});
            EXPECT_NE(auth->PendingRequest(), nullptr);
        }
        // Neither branch adds an event: in one nothing was sent, in the other the login is still
        // waiting for its answer.
        EXPECT_EQ(Joined(events), Joined(QStringList{EventSessionConnected})) << c.query.toStdString();
        TearDown();
    }
}

TEST_F(JabberAuthTest, CopiesTheTokenElementIntoEveryLoginAndKeepsIt)
{
    const QString token = uR"(<tokenauth xmlns="rilo:iq:tokenauth"><x xmlns="jabber:x:data"><field var="t"><value>abc</value></field></x></tokenauth>)"_s;
    auth->SetTokenAuth(XmlFixture(token));
    // The second round shows that the element is copied into the login and not moved: it must
    // still be there after a refused login and a disconnect.
    for (int round = 0; round < 2; ++round) {
        RegisterUpToTheFieldRequest();
        // The held element goes in even where the answer asks for a hash.
        Run({{sent.first(),
                 uR"(<iq id="{id}" type="result"><query xmlns="jabber:iq:auth"><sequence>2</sequence><token>t</token></query></iq>)"_s},
            {DigestRequest(token), uR"(<iq id="{id}" type="error"><error code="401"/></iq>)"_s}});
        ASSERT_NE(auth->TokenElement(), nullptr);
        EXPECT_EQ(auth->TokenElement()->ToXml(), token);
        session->Disconnect();
        // Reports the stream's end to the session, so that the next round can connect anew with
        // the same authenticator.
        stream_->DoCallbacks(u"disconnected"_s);
        events.clear();
    }
}

TEST_F(JabberAuthTest, ReportsRefusedRegistrationsAndFieldRequests)
{
    struct Case {
        bool registration; // the registration is refused, else the field request
        QString answer;    // empty: time-out
        QString event;
    };
    // A refused registration gives the registration error. For the field request, 401 means that
    // there is no such account, while another code or a time-out is a plain authentication error.
    const Case cases[] = {
        {true, uR"(<iq id="{id}" type="error"><error code="409"/></iq>)"_s, EventSessionRegError + u" error"_s},
        {true, QString(), EventSessionRegError},
        {false, uR"(<iq id="{id}" type="error"><error code="401"/></iq>)"_s, EventSessionNoAccount + u" error"_s},
        // A current server names the condition only; its legacy code is 401 as well.
        {false, uR"(<iq id="{id}" type="error"><error type="auth"><not-authorized xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error></iq>)"_s,
            EventSessionNoAccount + u" error"_s},
        {false, uR"(<iq id="{id}" type="error"><error code="503"/></iq>)"_s, EventSessionAuthError + u" error"_s},
        {false, QString(), EventSessionAuthError},
    };
    for (const Case& c : cases) {
        SetUp();
        Connect();
        sent.clear();
        session->RegisterAccount();
        // For these cases the registration has to succeed first, as only then is the field request
        // sent.
        if (!c.registration) {
            Run({{sent.first(), uR"(<iq id="{id}" type="result"/>)"_s}});
        }
        Run({{sent.first(), c.answer}});
        if (c.answer.isEmpty())
            clock.Seconds(auth_request_timeout);
        EXPECT_EQ(Joined(events), Joined(QStringList{EventSessionConnected, c.event})) << c.answer.toStdString();
        EXPECT_TRUE(sent.isEmpty());
        EXPECT_EQ(session->Requests().Count(), 0);
        TearDown();
    }
}

TEST_F(JabberAuthTest, RegistrationDropsTheLoginStillPending)
{
    Connect();
    ASSERT_NE(auth->PendingRequest(), nullptr);
    // Read before registering, because the pending request is replaced by the registration.
    const QString loginId = auth->PendingRequest()->Id();
    sent.clear();
    session->RegisterAccount();
    // Only the registration is left; a count of two would mean that the login was still being
    // listened for.
    EXPECT_EQ(session->Requests().Count(), 1);
    // A late answer to the dropped login is no longer heard.
    Receive(uR"(<iq id="%1" type="result"/>)"_s.arg(loginId));
    EXPECT_FALSE(session->Authenticated());
    EXPECT_EQ(Joined(events), Joined(QStringList{EventSessionConnected}));
}

TEST_F(JabberAuthTest, AReplacedAuthenticatorLeavesNoRequestBehind)
{
    Connect();
    // Kept as text because auth must not be used once the session has given up the agent in the
    // next line.
    const QString loginId = auth->PendingRequest()->Id();
    session->SetAuthAgent(nullptr);
    // The request has to go with its authenticator, or the late answer below would reach an object
    // that is no longer there.
    EXPECT_EQ(session->Requests().Count(), 0);
    Receive(uR"(<iq id="%1" type="result"/>)"_s.arg(loginId));
    EXPECT_FALSE(session->Authenticated());
}

} // namespace
} // namespace rilo
