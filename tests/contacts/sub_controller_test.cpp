// The subscription controller against a scripted session: which requests it answers by
// itself, what it sends, and which it hands to the user.

#include "contacts/sub_controller.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Spells out the exact text of an outgoing presence, so the comparisons also depend on the
// attribute order, "to" before "type".
QString Presence(const QString& to, const QString& type)
{
    return uR"(<presence to="%1" type="%2"/>)"_s.arg(to, type);
}

class SubControllerTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        controller = std::make_unique<TSubController>(*session);
        // Takes the user's place: a request the controller hands over is noted by its sender. An
        // event without a tag is noted as "none", so it fails the comparison instead of passing
        // unseen.
        asked = session->Listen(EventSessionGuiSubscribe, [this](const QString&, TXMLTag* tag) {
            askedFrom.append(tag ? tag->GetAttr(u"from"_s) : u"none"_s);
        });
    }

    void TearDown() override
    {
        // The controller was built on a reference to the session, so it goes before the base
        // fixture tears down.
        controller.reset();
        SessionFixture::TearDown();
    }

    // Wraps the items in a roster push from the server, which is how the tests add, change or
    // remove a contact.
    void Push(const QString& items)
    {
        Receive(uR"(<iq type="set" id="push1"><query xmlns="jabber:iq:roster">)"_s + items + u"</query></iq>"_s);
    }

    // What was sent from now on, presences only.
    QStringList SentPresences() const
    {
        QStringList presences;
        for (const QString& text : sent) {
            if (text.startsWith(u"<presence"_s))
                presences.append(text);
        }
        return presences;
    }

    std::unique_ptr<TSubController> controller;
    TListenerHandle asked;
    QStringList askedFrom;
};

TEST_F(SubControllerTest, RequestIsAnsweredByTheAutoAcceptRuleOrHandedToTheUser)
{
    const QString bob = u"bob@example.net"_s;
    // The order matters in the comparison: the own request to the contact goes out first, then the
    // approval.
    const QStringList both { Presence(bob, u"subscribe"_s), Presence(bob, u"subscribed"_s) };
    const QStringList approve { Presence(bob, u"subscribed"_s) };
    struct Case {
        const char* what;
        // Value of the s10n_auto_accept preference: 0 leaves the request to the user, 1 answers
        // for contacts in the roster, 2 answers for strangers too. With 1, subscription "to" needs
        // only the approval, while "none" also needs a request in return. A contact who already
        // has "from" or "both", or whom the user denied, gets no answer and the user is not asked.
        int autoAccept;
        QString item; // the roster item's attributes; empty: not in the roster
        QStringList sent;
        bool asked;
    };
    const QList<Case> cases {
        { "ask: a member", 0, uR"(subscription="to")"_s, {}, true },
        { "ask: a stranger", 0, {}, {}, true },
        { "members: subscription to", 1, uR"(subscription="to")"_s, approve, false },
        { "members: subscription none", 1, uR"(subscription="none")"_s, both, false },
        { "members: no subscription", 1, uR"(ask="subscribe")"_s, both, false },
        { "members: subscription both", 1, uR"(subscription="both")"_s, {}, false },
        { "members: a stranger", 1, {}, {}, true },
        { "everybody: a stranger", 2, {}, both, false },
        { "everybody: subscription from", 2, uR"(subscription="from")"_s, {}, false },
        { "everybody: subscription both", 2, uR"(subscription="both")"_s, {}, false },
        { "everybody: denied by the user", 2, uR"(subscription="none" action="deny")"_s, {}, false },
        { "members: denied both ways", 1, uR"(subscription="to" action="stop")"_s, {}, false },
        { "ask: denied by the user", 0, uR"(subscription="none" action="deny")"_s, {}, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Bob is removed before each case so that nothing carries over from the case before; an
        // empty item then leaves him a stranger.
        Push(uR"(<item jid="bob@example.net" subscription="remove"/>)"_s);
        if (!c.item.isEmpty())
            Push(uR"(<item jid="bob@example.net" %1/>)"_s.arg(c.item));
        // Cases that send a subscribe leave bob pending, and the last check of the loop would
        // otherwise see that old mark.
        session->Roster().RemovePendingSubscription(u"bob"_s);
        session->Prefs().SetInt(u"s10n_auto_accept"_s, c.autoAccept);
        // Cleared after the pushes, so that only the reaction to the request is compared.
        sent.clear();
        askedFrom.clear();

        // The request names a resource; the answers go to the contact.
        Receive(uR"(<presence from="bob@example.net/pc" type="subscribe"/>)"_s);

        EXPECT_EQ(SentPresences(), c.sent);
        // The user is shown the sender as it arrived, resource included, unlike the answers, which
        // go to the bare address.
        EXPECT_EQ(askedFrom, c.asked ? QStringList { u"bob@example.net/pc"_s } : QStringList {});
        // A contact becomes pending exactly when a subscribe was sent to it. The pending list is
        // keyed by the user part alone.
        EXPECT_EQ(session->Roster().FindPendingSubscription(u"bob"_s) >= 0, c.sent == both);
    }
}

TEST_F(SubControllerTest, TransportsAreAlwaysAcceptedAtTheirBareJid)
{
    // Under this rule an ordinary sender would be handed to the user, so the approval below can
    // only come from the transport list.
    session->Prefs().SetInt(u"s10n_auto_accept"_s, 0);
    const auto transport = test::XmlFixture(uR"(<agent jid="msn.example.net/registered"/>)"_s);
    session->FireEvent(EventSessionTransport, transport.get());
    EXPECT_EQ(controller->Transports(), QStringList { u"msn.example.net"_s });

    Receive(uR"(<presence from="msn.example.net/registered" type="subscribe"/>)"_s);
    EXPECT_EQ(SentPresences(), QStringList { Presence(u"msn.example.net"_s, u"subscribed"_s) });
    EXPECT_TRUE(askedFrom.isEmpty());

    // Other events of the session add no transport.
    session->FireEvent(EventSessionAgents, transport.get());
    EXPECT_EQ(controller->Transports().size(), 1);
}

// Bob alone has both subscription "none" and an open ask. Carol's subscription is already "to" and
// dave has no ask, so their items and pending marks stay.
TEST_F(SubControllerTest, WithdrawnRequestRemovesOnlyAContactStillPending)
{
    Push(uR"(<item jid="bob@example.net" subscription="none" ask="subscribe"/>)"
         uR"(<item jid="carol@example.net" subscription="to" ask="subscribe"/>)"
         uR"(<item jid="dave@example.net" subscription="none"/>)"_s);
    for (const QString& user : { u"bob"_s, u"carol"_s, u"dave"_s })
        session->Roster().AddPendingSubscription(user);
    sent.clear();

    for (const QString& user : { u"bob"_s, u"carol"_s, u"dave"_s })
        Receive(uR"(<presence from="%1@example.net/pc" type="unsubscribed"/>)"_s.arg(user));

    // Counts every stanza and not just presences: the one roster removal is all that may go out.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent.first().contains(uR"(<item jid="bob@example.net")"_s)) << sent.first().toStdString();
    EXPECT_TRUE(sent.first().contains(uR"(subscription="remove")"_s)) << sent.first().toStdString();
    EXPECT_EQ(session->Roster().PendingSubscriptions(), (QStringList { u"carol"_s, u"dave"_s }));
}

// The resource is cut off but the spelling is kept, so "Bob" stays "Bob" in both the stanza and
// the pending list.
TEST_F(SubControllerTest, SendRoutinesAddressTheContactsBareJid)
{
    SendSubscribe(u"Bob@example.net/pc"_s, *session);
    SendSubscribed(u"bob@example.net/pc"_s, *session);
    SendUnsubscribe(u"bob@example.net"_s, *session);
    SendUnsubscribed(u"bob@example.net/pc"_s, *session);
    EXPECT_EQ(sent,
        (QStringList { Presence(u"Bob@example.net"_s, u"subscribe"_s), Presence(u"bob@example.net"_s, u"subscribed"_s),
            Presence(u"bob@example.net"_s, u"unsubscribe"_s), Presence(u"bob@example.net"_s, u"unsubscribed"_s) }));
    // Only the request is remembered as pending.
    EXPECT_EQ(session->Roster().PendingSubscriptions(), QStringList { u"Bob"_s });
}

// Under rule 2 a stranger would get a request and an approval, so silence shows that the
// controller's listeners went with it. Left registered, they would call into a destroyed object.
TEST_F(SubControllerTest, ListenersGoWithTheController)
{
    session->Prefs().SetInt(u"s10n_auto_accept"_s, 2);
    controller.reset();
    Receive(uR"(<presence from="bob@example.net/pc" type="subscribe"/>)"_s);
    EXPECT_TRUE(SentPresences().isEmpty());
}

} // namespace
} // namespace rilo
