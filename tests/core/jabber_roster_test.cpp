/*
 * Drives the contact list of a connected Jabber session: stanzas go in through Receive, and the
 * tests compare what the roster then holds, what was appended to sent and what landed in log.
 * Roster events, session events and calls into the contact list share that one log, so comparing
 * it checks their order too. Request ids are made at run time, so a reply is built by first
 * looking its id up in sent; clearing sent before that lookup loses the id. Time-outs come from
 * stepping the fake clock. Items, bookmarks and member lists are also tested directly, without
 * stanzas.
 */
#include "core/jabber_roster.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_vcard.h"

#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

// Adds to the session fixture a contact list that records its calls, three event listeners and
// helpers for roster stanzas. Derived fixtures call this SetUp first and then load their own
// contacts.
class JabberRosterTest : public test::SessionFixture {
protected:
    // The listeners need an existing session, so they are registered after MakeConnectedSession.
    // sent is cleared last, so a test counts only the stanzas it causes itself.
    void SetUp() override
    {
        SessionFixture::SetUp();
        // The calls into the contact list go into the one log, in order with the events.
        contacts.calls.OnCall = [this](const test::Call& call) { log.append(call.Text()); };
        context.Contacts = &contacts;
        MakeConnectedSession();
        // A line is the event, then the tag name in angle brackets, then the JID as stored, each
        // only when given. The tag tells the sources apart: a login item logs "<item>", a push
        // logs "<iq>", and a rename from a vCard logs no tag.
        session->RegisterRosterCallback([this](const QString& event, TXMLTag* tag, TJabberRosterItem* item) {
            QString line = event;
            if (tag)
                line += u" <"_s + tag->GetName() + u'>';
            if (item)
                line += u' ' + item->jid->Jid();
            log.append(line);
        });
        session->RegisterCallback(EventSessionRosterFetched, [this](const QString& event, TXMLTag*) { log.append(event); });
        // Only the self nick is logged, other data events are dropped. The suffix shows whether
        // the event carried the vCard reply (" <iq>") or no tag at all (" none").
        session->RegisterDataCallback([this](const QString& event, TXMLTag* tag, const QString&) {
            if (event == EventDataSelfNick)
                log.append(event + (tag ? u" <iq>"_s : u" none"_s));
        });
        sent.clear();
    }

    TJabberRoster& Roster() { return session->Roster(); }

    // A roster push from the own server.
    void Push(const QString& items, const QString& fromAttr = QString())
    {
        // fromAttr is pasted straight behind the id attribute, so it must begin with a space. When
        // it is left out the push has no sender, which the roster takes as coming from the own
        // server.
        Receive(uR"(<iq type="set" id="push1")"_s + fromAttr + uR"(><query xmlns="jabber:iq:roster">)"_s + items
                + u"</query></iq>"_s);
    }

    // The roster request's id, from what was sent.
    QString SentIdOf(const QString& marker) const
    {
        // The first match wins. After a request has been repeated, sent must have been cleared in
        // between, or this gives the id of the old request.
        for (const QString& text : sent) {
            if (text.contains(marker)) {
                const auto tag = XmlFixture(text);
                return tag->GetAttr(u"id"_s);
            }
        }
        return {};
    }

    int CountSent(const QString& marker) const
    {
        // Counts stanzas, not occurrences: a stanza that contains the marker twice adds one.
        return static_cast<int>(std::count_if(sent.begin(), sent.end(), [&](const QString& t) { return t.contains(marker); }));
    }

    QStringList Jids(const std::vector<TJabberRosterItem*>& items) const
    {
        // Order and repeats are kept, so a comparison with the result also checks the listing's
        // order and contacts that are listed twice.
        QStringList jids;
        for (const TJabberRosterItem* item : items)
            jids.append(item->jid->Jid());
        return jids;
    }

    QStringList log;
    // Keeps the calls instead of showing windows, and passes them on through OnCall to the shared
    // log.
    test::RecordingContacts contacts;
};

// The self-closed form matches only the request for the roster. A roster set holds an item inside
// its query, so CountSent with this marker never counts one.
const QString RosterQuery = uR"(<query xmlns="jabber:iq:roster"/>)"_s;

// ---- items ----

TEST_F(JabberRosterTest, ItemParsesAttributesAndReplacesGroups)
{
    TJabberRosterItem item;
    EXPECT_EQ(item.subscription, u"none"_s);
    // The action and the group are set beforehand to show the difference: Parse keeps an action
    // the element does not carry, but the old group list is replaced, so "Old" disappears.
    item.action = u"deny"_s;
    item.groups = QStringList{u"Old"_s};
    item.Parse(*XmlFixture(uR"(<item jid="Bob@Example.net" subscription="none" ask="subscribe" name="Bob" )"
                           uR"(mobile="139" alias="B"><group>Friends</group><group>  </group><group>Work</group></item>)"_s));
    EXPECT_EQ(item.jid->Jid(), u"Bob@Example.net"_s);
    // The value "none" is stored as an empty string, although a fresh item starts with the text
    // "none". Code that looks for a missing subscription has to expect both.
    EXPECT_EQ(item.subscription, QString());
    EXPECT_EQ(item.ask, u"subscribe"_s);
    EXPECT_EQ(item.name, u"Bob"_s);
    EXPECT_EQ(item.mobile, u"139"_s);
    EXPECT_EQ(item.alias, u"B"_s);
    EXPECT_EQ(item.action, u"deny"_s); // kept: the element carries none
    // The group that holds only spaces is dropped; the others keep the order of the element.
    EXPECT_EQ(item.groups, (QStringList{u"Friends"_s, u"Work"_s}));
}

TEST_F(JabberRosterTest, ItemXmlWritesOptionalAttributesOnlyWhenSet)
{
    TJabberRosterItem item;
    item.jid = std::make_unique<TJabberID>(u"bob@example.net"_s);
    item.name = u"Bob"_s;
    item.subscription = u"both"_s;
    item.groups = QStringList{u"A"_s, u"B"_s};
    // The subscription "both" is not written. Of the values used here only "remove" reaches the
    // XML, since the other states are the server's to set.
    EXPECT_EQ(item.GetXml(), uR"(<item jid="bob@example.net" name="Bob"><group>A</group><group>B</group></item>)"_s);

    item.mobile = u"139"_s;
    item.alias = u"Al"_s;
    item.action = u"deny"_s;
    item.subscription = u"remove"_s;
    item.groups.clear();
    // With more attributes set they come out in alphabetical order, and without groups the element
    // closes itself. The comparison is by text, so a change of order fails here.
    EXPECT_EQ(item.GetXml(),
              uR"(<item action="deny" alias="Al" jid="bob@example.net" mobile="139" name="Bob" subscription="remove"/>)"_s);
}

TEST_F(JabberRosterTest, DisplayNameFallsBackToTheJidWhenTheNameIsBlank)
{
    TJabberRosterItem item;
    item.jid = std::make_unique<TJabberID>(u"Bob@example.net"_s);
    item.name = u"  "_s;
    // Blanks count only when deciding whether there is a name. A name with other letters is
    // returned with its spaces untouched, as the second half shows.
    EXPECT_EQ(item.GetDisplayName(), u"Bob@example.net"_s);
    item.name = u" Bob "_s;
    EXPECT_EQ(item.GetDisplayName(), u" Bob "_s);
}

TEST_F(JabberRosterTest, DeniedAndBlockedFollowTheAction)
{
    struct Case {
        const char16_t* action;
        bool denied;
        bool blocked;
    };
    // "deny" and "block" each answer one question, "stop" answers both with yes, and an empty
    // action or "allow" answers both with no.
    for (const Case& c : {Case{u"", false, false}, Case{u"allow", false, false}, Case{u"deny", true, false},
                          Case{u"block", false, true}, Case{u"stop", true, true}}) {
        TJabberRosterItem item;
        item.action = QString::fromUtf16(c.action);
        EXPECT_EQ(item.IsDenied(), c.denied) << item.action.toStdString();
        EXPECT_EQ(item.IsBlocked(), c.blocked) << item.action.toStdString();
    }
}

TEST_F(JabberRosterTest, BookmarkReadsItsElement)
{
    const TJabberBookmark mark(*XmlFixture(uR"(<conference jid="room@conf.example.net" name="Room" autojoin="true">)"
                                           uR"(<nick>al</nick></conference>)"_s));
    EXPECT_EQ(mark.jid->Jid(), u"room@conf.example.net"_s);
    EXPECT_EQ(mark.kind, u"conference"_s);
    EXPECT_EQ(mark.name, u"Room"_s);
    EXPECT_EQ(mark.nick, u"al"_s);
    EXPECT_TRUE(mark.autojoin);
    // Without an element the bookmark still starts with a usable kind, and it does not join by
    // itself.
    const TJabberBookmark empty;
    EXPECT_EQ(empty.kind, u"conference"_s);
    EXPECT_FALSE(empty.autojoin);
}

// ---- fetching ----

const QString LoginRoster =
    uR"(<iq type="result" id="%1"><query xmlns="jabber:iq:roster">)"
    uR"(<item jid="Bob@example.net" subscription="both" name="Bob"><group>Friends</group></item>)"
    uR"(<item jid="carol@example.net" subscription="from" name="Carol"/>)"
    uR"(<item jid="dave@example.net" subscription="none" name="Dave"/>)"
    uR"(<item jid="erin@example.net" subscription="none" ask="subscribe" name="Erin"/>)"
    uR"(<item jid="frank@example.net" subscription="to" name="Frank"/>)"
    uR"(<item jid="gina@example.net" name="Gina"/>)"
    uR"(</query></iq>)"_s;

TEST_F(JabberRosterTest, FetchSendsOneRosterGetWithoutAddress)
{
    Roster().Fetch();
    // Fetching sends nothing but the request. Vcards and presence wait for the reply.
    ASSERT_EQ(sent.size(), 1);
    const auto iq = XmlFixture(sent.at(0));
    EXPECT_EQ(iq->GetAttr(u"type"_s), u"get"_s);
    EXPECT_EQ(iq->GetAttr(u"to"_s), QString());
    EXPECT_EQ(iq->SelectData(u"/iq/query@xmlns"_s), XmlnsRoster);
}

TEST_F(JabberRosterTest, ResultLoadsTheRosterAndAnnouncesItInOrder)
{
    // The reply has one contact for each rule: Bob ("both") and Frank ("to") are kept, Carol
    // ("from") is left out, Dave ("none") is left out and removed, Erin is kept for her open
    // request, and Gina has no subscription attribute. The own account is not in the reply; the
    // roster adds it.
    Roster().Fetch();
    const QString id = SentIdOf(RosterQuery);
    sent.clear();
    Receive(LoginRoster.arg(id));

    // The start event carries the whole reply, the item events their own element, and the end
    // event nothing. The added own account comes last among the items. The session event follows
    // "/roster/end", so its listeners find the list complete.
    EXPECT_EQ(log, (QStringList{
                       u"/roster/start <iq>"_s,
                       u"/roster/item <item> Bob@example.net"_s,
                       u"/roster/item <item> erin@example.net"_s,
                       u"/roster/item <item> frank@example.net"_s,
                       u"/roster/item <item> gina@example.net"_s,
                       u"/roster/item <item> alice@example.net"_s,
                       u"/roster/end"_s,
                       u"/session/rosterfetched"_s,
                   }));
    // The two flags differ: Fetched says that the fetch is over, Received that a roster really
    // came. After an error such as 500 only the first is set.
    EXPECT_TRUE(Roster().Fetched());
    EXPECT_TRUE(Roster().Received());
    ASSERT_NE(Roster().Find(u"BOB@example.net"_s), nullptr);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->groups, QStringList{u"Friends"_s});
    EXPECT_EQ(Roster().Find(u"carol@example.net"_s), nullptr);
    EXPECT_EQ(Roster().Find(u"dave@example.net"_s), nullptr);
    // A pending request survives the login.
    ASSERT_NE(Roster().Find(u"erin@example.net"_s), nullptr);
    EXPECT_EQ(Roster().Find(u"erin@example.net"_s)->ask, u"subscribe"_s);
    // This item is made from the account itself: full subscription, and the user part of the JID
    // as its name until the own vCard brings a nickname.
    const TJabberRosterItem* self = Roster().Find(u"alice@example.net"_s);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->subscription, u"both"_s);
    EXPECT_EQ(self->name, u"alice"_s);
    // Contacts without a group add no name here; they appear only when a group is listed.
    EXPECT_EQ(Roster().GroupNames(), QStringList{u"Friends"_s});

    // Only the contact without subscription and request is removed on the server.
    EXPECT_EQ(CountSent(uR"(subscription="remove")"_s), 1);
    // The two counts belong together: one removal was sent, and it is Dave's. Carol is missing
    // from the local list as well, but the server keeps her entry.
    EXPECT_EQ(CountSent(uR"(<item jid="dave@example.net" subscription="remove"/>)"_s), 1);
    // The first presence goes out with the online status.
    EXPECT_EQ(CountSent(u"<presence><status>联机</status><priority>%1</priority></presence>"_s.arg(
                  session->OwnPresence().Priority())),
        1);
    EXPECT_EQ(session->OwnPresence().Status(), u"联机"_s);
    // vCards: the own one to the full JID, then every contact's.
    // An item without subscription attribute is kept as it is.
    ASSERT_NE(Roster().Find(u"gina@example.net"_s), nullptr);
    EXPECT_EQ(Roster().Find(u"gina@example.net"_s)->subscription, QString());
    // Five requests: the own one, then Bob, Erin, Frank and Gina. Carol and Dave were not kept,
    // and the added own account is not asked a second time under its bare JID.
    EXPECT_EQ(CountSent(u"vcard-temp"_s), 5);
    EXPECT_EQ(CountSent(uR"(to="alice@example.net/home")"_s), 1);
    EXPECT_EQ(CountSent(uR"(to="Bob@example.net")"_s), 1);
    // Bob's address occurs first in his vCard request, since keeping him as he is sends no roster
    // stanza that would name him earlier.
    const auto request = XmlFixture(sent.at(static_cast<int>(
        std::find_if(sent.begin(), sent.end(), [](const QString& t) { return t.contains(u"Bob@example.net"_s); })
        - sent.begin())));
    QStringList fields;
    for (const TXMLTag* child : request->FirstChild(u"vCard"_s)->ChildTags())
        fields.append(child->GetName());
    EXPECT_EQ(fields, (QStringList{u"fn"_s, u"nickname"_s, u"email"_s, u"role"_s, u"bday"_s, u"gender"_s, u"desc"_s,
                                   u"sign"_s, u"street"_s, u"region"_s, u"country"_s, u"portraitid"_s}));
}

// The requests go out in exactly this form, the own one to the full JID first.
TEST_F(JabberRosterTest, VCardRequestsAreSentInTheirExactForm)
{
    Roster().Fetch();
    Receive(uR"(<iq type="result" id="%1"><query xmlns="jabber:iq:roster">)"
            uR"(<item jid="Bob@example.net" subscription="both"/></query></iq>)"_s.arg(SentIdOf(RosterQuery)));
    const QString fields = u"<fn/><nickname/><email/><role/><bday/><gender/><desc/><sign/><street/><region/>"
                           u"<country/><portraitid/>"_s;
    for (const QString& to : {u"alice@example.net/home"_s, u"Bob@example.net"_s}) {
        // The id is read from the sent stanza and put into the expected text, so the whole request
        // can be compared, including the order of attributes and fields.
        const QString id = SentIdOf(uR"(to="%1")"_s.arg(to));
        ASSERT_FALSE(id.isEmpty()) << to.toStdString();
        EXPECT_EQ(CountSent(uR"(<iq id="%1" to="%2" type="get"><vCard xmlns="vcard-temp">%3</vCard></iq>)"_s.arg(
                      id, to, fields)),
            1)
            << to.toStdString();
    }
}

// A listener that ends the connection frees the items: the handlers stop instead of using them.
TEST_F(JabberRosterTest, ConnectionEndedByAnItemListenerStopsThePushAndTheResult)
{
    // This listener joins the fixture's logger and does not replace it, so the line for the item
    // is still expected in the log although the connection ends during the event.
    session->RegisterRosterCallback([this](const QString& event, TXMLTag*, TJabberRosterItem*) {
        if (event == EventRosterItem)
            session->Disconnect();
    });
    // A remove push is the hard case: after the announcement the handler would still drop the
    // item, which by then has been freed together with the roster.
    Push(uR"(<item jid="bob@example.net" subscription="remove"/>)"_s);
    EXPECT_EQ(Roster().Count(), 0);

    // The listener is still registered, so the next connection ends in the same way, this time in
    // the middle of a login result.
    session->Connect();
    Roster().Fetch();
    const QString id = SentIdOf(RosterQuery);
    log.clear();
    Receive(LoginRoster.arg(id));
    // The log stops at Bob. Erin, Frank and Gina are not announced, no end event follows, and
    // Received stays false because the loading was broken off.
    EXPECT_EQ(log, (QStringList{u"/roster/start <iq>"_s, u"/roster/item <item> Bob@example.net"_s}));
    EXPECT_EQ(Roster().Count(), 0);
    EXPECT_FALSE(Roster().Received());
}

TEST_F(JabberRosterTest, SecondFetchAfterTheResultSendsNothing)
{
    Roster().Fetch();
    Receive(LoginRoster.arg(SentIdOf(RosterQuery)));
    sent.clear();
    Roster().Fetch();
    // Once a result is in, Fetch does nothing. Only roster requests are counted, so other traffic
    // would not disturb the check.
    EXPECT_EQ(CountSent(RosterQuery), 0);
}

TEST_F(JabberRosterTest, TimeOutRequestsAgainAndLetsTheGuiGoOn)
{
    Roster().Fetch();
    // Cleared so that the lookup further down finds the id of the repeated request. With the first
    // request still in the list, the reply would carry an id that is no longer waited for.
    sent.clear();
    clock.Seconds(299);
    EXPECT_TRUE(log.isEmpty());
    // The 300th second is the limit: after 299 nothing has happened yet, and this step triggers
    // the time-out.
    clock.Second();
    EXPECT_EQ(CountSent(RosterQuery), 1);
    EXPECT_EQ(log, QStringList{u"/session/rosterfetched"_s});
    // The event lets its listeners carry on, but the fetch is not over: a new request is on its
    // way, so the flag must stay false.
    EXPECT_FALSE(Roster().Fetched());

    // The new request's reply is processed.
    Receive(LoginRoster.arg(SentIdOf(RosterQuery)));
    EXPECT_TRUE(Roster().Received());
}

TEST_F(JabberRosterTest, NotFoundErrorRequestsAgainSilently)
{
    Roster().Fetch();
    const QString id = SentIdOf(RosterQuery);
    sent.clear();
    Receive(uR"(<iq type="error" id="%1"><error code="404"/></iq>)"_s.arg(id));
    EXPECT_EQ(CountSent(RosterQuery), 1);
    // The repeat is a new request with its own id. Unlike a time-out, this error raises no event,
    // and the repeat goes out at once.
    EXPECT_NE(SentIdOf(RosterQuery), id);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_FALSE(Roster().Fetched());
}

TEST_F(JabberRosterTest, OtherErrorEndsTheFetchWithAnEmptyRoster)
{
    Roster().Fetch();
    const QString id = SentIdOf(RosterQuery);
    sent.clear();
    Receive(uR"(<iq type="error" id="%1"><error code="500"/></iq>)"_s.arg(id));
    // Both events come without a tag, since there is no roster to pass on, and the session event
    // is not raised.
    EXPECT_EQ(log, (QStringList{u"/roster/start"_s, u"/roster/end"_s}));
    EXPECT_TRUE(Roster().Fetched());
    EXPECT_FALSE(Roster().Received());
    // The fetch ends here: no repeated request, no first presence and no vCard requests.
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberRosterTest, ClearForgetsEverythingButPendingSubscriptions)
{
    // Added before the fetch to show that neither loading a roster nor clearing it touches this
    // list.
    Roster().AddPendingSubscription(u"123456789"_s);
    Roster().Fetch();
    Receive(LoginRoster.arg(SentIdOf(RosterQuery)));
    Roster().MarkRemoved(u"bob@example.net"_s);
    Roster().Clear();
    EXPECT_EQ(Roster().Count(), 0);
    EXPECT_TRUE(Roster().GroupNames().isEmpty());
    EXPECT_TRUE(Roster().RemovedJids().isEmpty());
    // After Clear the member list itself is gone and the lookup gives null. A group that merely
    // lost its last member still has a list, with a count of 0.
    EXPECT_EQ(Roster().GetGroupMembers(u"Friends"_s), nullptr);
    EXPECT_FALSE(Roster().Fetched());
    EXPECT_FALSE(Roster().Received());
    EXPECT_EQ(Roster().PendingSubscriptions(), QStringList{u"123456789"_s});
}

// ---- pushes ----

TEST_F(JabberRosterTest, PushFromTheServerAddsAndUpdatesItems)
{
    struct Case {
        const char16_t* from;
    };
    // Three senders count as the own server: none named, the server's domain, and the own bare JID
    // in any case.
    for (const Case& c : {Case{u""}, Case{uR"( from="example.net")"}, Case{uR"( from="Alice@Example.NET")"}}) {
        // Each round starts empty, otherwise the contact from the round before would satisfy the
        // lookup.
        Roster().Clear();
        log.clear();
        Push(uR"(<item jid="bob@example.net" subscription="both" name="Bob"><group>A</group></item>)"_s,
             QString::fromUtf16(c.from));
        ASSERT_NE(Roster().Find(u"bob@example.net"_s), nullptr) << QString::fromUtf16(c.from).toStdString();
        EXPECT_EQ(log, QStringList{u"/roster/item <iq> bob@example.net"_s});
    }
    // A second push moves the contact to its new group.
    Push(uR"(<item jid="bob@example.net" subscription="both" name="Bobby"><group>B</group></item>)"_s);
    // The same JID updates the existing item instead of adding a second one.
    EXPECT_EQ(Roster().Count(), 1);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->name, u"Bobby"_s);
    // A stays known as an empty group after its only member moved to B, so it is still in the list
    // of names too.
    EXPECT_EQ(Roster().GetGroupMembers(u"A"_s)->Count(), 0);
    EXPECT_EQ(Roster().GetGroupMembers(u"B"_s)->IndexOf(u"bob@example.net"_s), 0);
    EXPECT_EQ(Roster().GroupNames(), (QStringList{u"A"_s, u"B"_s}));
}

TEST_F(JabberRosterTest, PushFromAnyoneElseIsIgnored)
{
    // The second sender is the own account with a resource, that is, one particular client. Only
    // the bare form stands for the server.
    for (const QString& from : {u"mallory@example.net"_s, u"alice@example.net/home"_s, u"evil.example.org"_s}) {
        Push(uR"(<item jid="bob@example.net" subscription="both" name="Bob"/>)"_s, uR"( from="%1")"_s.arg(from));
        EXPECT_EQ(Roster().Find(u"bob@example.net"_s), nullptr) << from.toStdString();
    }
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(JabberRosterTest, RemovePushAnnouncesTheItemThenDropsIt)
{
    Push(uR"(<item jid="bob@example.net" subscription="both"/>)"_s);
    log.clear();
    Push(uR"(<item jid="bob@example.net" subscription="remove"/>)"_s);
    // Listeners get the item while it is still in the roster; it is dropped only after they have
    // run. They must not keep the pointer.
    EXPECT_EQ(log, QStringList{u"/roster/item <iq> bob@example.net"_s});
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s), nullptr);
}

TEST_F(JabberRosterTest, AcceptedSubscriptionClearsThePendingEntry)
{
    Roster().AddPendingSubscription(u"Bob"_s);
    Push(uR"(<item jid="bob@example.net" subscription="to" ask="subscribe"/>)"_s);
    // The subscription is already "to", but the ask attribute says the request is still open, so
    // the entry stays at place 0. Only the push without ask removes it, and the search then gives
    // -1.
    EXPECT_EQ(Roster().FindPendingSubscription(u"bob"_s), 0);
    Push(uR"(<item jid="bob@example.net" subscription="to"/>)"_s);
    EXPECT_EQ(Roster().FindPendingSubscription(u"bob"_s), -1);
}

TEST_F(JabberRosterTest, PendingSubscriptionsAreSortedAndCaseBlind)
{
    Roster().AddPendingSubscription(u"b"_s);
    Roster().AddPendingSubscription(u"A"_s);
    Roster().AddPendingSubscription(u"a"_s);
    // "a" equals the stored "A" and is not added again; the first spelling stays. Removing "B"
    // takes out "b" by the same rule.
    EXPECT_EQ(Roster().PendingSubscriptions(), (QStringList{u"A"_s, u"b"_s}));
    Roster().RemovePendingSubscription(u"B"_s);
    EXPECT_EQ(Roster().PendingSubscriptions(), QStringList{u"A"_s});
}

TEST_F(JabberRosterTest, NicknameUpdateFromTheNetworkIsIgnored)
{
    Push(uR"(<item jid="bob@example.net" subscription="both" name="Bob"/>)"_s);
    sent.clear();
    // The same kind of data is accepted when it comes inside a presence, as the next test shows;
    // as an iq it changes neither name nor sign and causes no stanza.
    Receive(uR"(<iq type="setnick"><query xmlns="jabber:iq:roster"><item jid="bob@example.net" name="Evil">)"
            uR"(<idiograph>pwned</idiograph></item></query></iq>)"_s);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->name, u"Bob"_s);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->sign, QString());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberRosterTest, NicknameUpdateFromThePresenceDatabaseRenamesAndSends)
{
    Push(uR"(<item jid="bob@example.net" subscription="both" name="Bob"><group>A</group></item>)"_s);
    sent.clear();
    // The nick becomes the name and the idiograph becomes the sign. The update names the contact
    // by its full JID and is matched to the item stored under the bare one.
    Receive(uR"(<presence from="bob@example.net/Vexa"><ex xmlns="vcard-temp" from="bob@example.net/Vexa">)"
            uR"(<nick>Robert</nick><idiograph>hello</idiograph></ex></presence>)"_s);
    const TJabberRosterItem* bob = Roster().Find(u"bob@example.net"_s);
    EXPECT_EQ(bob->name, u"Robert"_s);
    EXPECT_EQ(bob->sign, u"hello"_s);
    ASSERT_EQ(sent.size(), 1);
    const auto iq = XmlFixture(sent.at(0));
    EXPECT_EQ(iq->GetAttr(u"type"_s), u"set"_s);
    EXPECT_EQ(iq->SelectData(u"/iq/query/item@name"_s), u"Robert"_s);
    // A roster set replaces the server's whole entry, so the rename has to send the groups along;
    // without them the contact would lose its group there.
    EXPECT_EQ(iq->SelectData(u"/iq/query/item/group"_s), u"A"_s);
}

// ---- group listing ----

class JabberRosterGroupsTest : public JabberRosterTest {
protected:
    void SetUp() override
    {
        JabberRosterTest::SetUp();
        // One contact for each listing rule: a and g in one group, c in two, b in none, d and e
        // with "from" with and without a request, f without a subscription, then the server's own
        // address, and the own account. g also has the action "block".
        Push(uR"(<item jid="a@example.net" subscription="both"><group>Friends</group></item>)"
             uR"(<item jid="b@example.net" subscription="to"/>)"
             uR"(<item jid="c@example.net" subscription="both"><group>Friends</group><group>其他联系人</group></item>)"
             uR"(<item jid="d@example.net" subscription="from" ask="subscribe"/>)"
             uR"(<item jid="e@example.net" subscription="from"/>)"
             uR"(<item jid="f@example.net" subscription="none"/>)"
             uR"(<item jid="example.net" subscription="both"/>)"
             uR"(<item jid="g@example.net" subscription="both" action="block"><group>Friends</group></item>)"
             uR"(<item jid="alice@example.net" subscription="both"/>)"_s);
    }
};

TEST_F(JabberRosterGroupsTest, ListsTheMembersOfEachGroup)
{
    EXPECT_EQ(Jids(Roster().GetGroupItems(u"Friends"_s, false)),
              (QStringList{u"a@example.net"_s, u"c@example.net"_s, u"g@example.net"_s}));
    // Contacts without group and those in the group by name; subscription "from" only with a request.
    EXPECT_EQ(Jids(Roster().GetGroupItems(u"其他联系人"_s, false)),
              (QStringList{u"b@example.net"_s, u"c@example.net"_s, u"d@example.net"_s}));
    // The size includes g, although its action is "block".
    EXPECT_EQ(Roster().GetGroupSize(u"Friends"_s), 3);
    EXPECT_TRUE(Roster().GetGroupItems(u"Nobody"_s, false).empty());
}

TEST_F(JabberRosterGroupsTest, OneWalkListsEveryGroupAsTheGroupListingDoes)
{
    // The three changes cover the cases where two ways of listing could drift apart: a group named
    // twice, a contact marked as removed, and the own account online elsewhere.
    Push(uR"(<item jid="h@example.net" subscription="both"><group>Friends</group><group>Friends</group></item>)"_s);
    Roster().MarkRemoved(u"a@example.net"_s);
    Receive(uR"(<presence from="alice@example.net/work"/>)"_s);
    const auto byGroup = Roster().GetItemsByGroup();
    EXPECT_EQ(byGroup.size(), 2);
    // "Nobody" is not in the map, so value gives an empty list, which is also what the group
    // listing gives for an unknown group.
    for (const QString& group : { u"Friends"_s, u"其他联系人"_s, u"Nobody"_s })
        EXPECT_EQ(Jids(byGroup.value(group)), Jids(Roster().GetGroupItems(group, false))) << group.toStdString();
}

TEST_F(JabberRosterGroupsTest, OnlineListingSkipsOfflineAndCountSkipsBlockers)
{
    Receive(uR"(<presence from="a@example.net/Vexa"/>)"_s);
    Receive(uR"(<presence from="g@example.net/Vexa"/>)"_s);
    // c is offline and is left out. g is listed in spite of its action, because the listing does
    // not look at it.
    EXPECT_EQ(Jids(Roster().GetGroupItems(u"Friends"_s, true)), (QStringList{u"a@example.net"_s, u"g@example.net"_s}));
    // Of the two online contacts g is not counted, since its action is "block". Without the online
    // filter the action plays no part, so the next count is 3.
    EXPECT_EQ(Roster().CountGroupItems(u"Friends"_s, true), 1);
    EXPECT_EQ(Roster().CountGroupItems(u"Friends"_s, false), 3);
}

TEST_F(JabberRosterGroupsTest, OnlineListingMatchesPresencesWhateverTheCaseAndIgnoresOtherGroups)
{
    // Hal differs in case from the presence that follows and names the group twice; i has the
    // subscription "from" without a request.
    Push(uR"(<item jid="Hal@Example.NET" subscription="both"><group>Friends</group><group>Friends</group></item>)"
         uR"(<item jid="i@example.net" subscription="from"><group>Friends</group></item>)"_s);
    Receive(uR"(<presence from="hal@example.net/Vexa"/>)"_s);
    Receive(uR"(<presence from="i@example.net/Vexa"/>)"_s);
    Receive(uR"(<presence from="b@example.net/Vexa"/>)"_s);
    // Once per naming; a listed contact's presence counts under its own letters' case; one of
    // another group, or one not listed (subscription "from" alone), is never taken.
    EXPECT_EQ(Jids(Roster().GetGroupItems(u"Friends"_s, true)), (QStringList { u"Hal@Example.NET"_s, u"Hal@Example.NET"_s }));
    // a, c and g count once and Hal twice, which makes 5. i is not counted although it names the
    // group.
    EXPECT_EQ(Roster().CountGroupItems(u"Friends"_s, false), 5);
    Receive(uR"(<presence from="hal@example.net/Vexa" type="unavailable"/>)"_s);
    // With Hal gone no listed member of this group is online. i and b still are, but one is not
    // listed and the other belongs elsewhere.
    EXPECT_TRUE(Roster().GetGroupItems(u"Friends"_s, true).empty());
    EXPECT_EQ(Jids(Roster().GetGroupItems(u"其他联系人"_s, true)), (QStringList { u"b@example.net"_s }));
}

TEST_F(JabberRosterGroupsTest, RemovedContactsStayHiddenUntilAddedAgain)
{
    Roster().MarkRemoved(u"a@example.net"_s);
    Roster().MarkRemoved(u"a@example.net"_s);
    // Marking a contact twice leaves one entry, so a single addition is enough to bring it back.
    EXPECT_EQ(Roster().RemovedJids().size(), 1);
    EXPECT_EQ(Jids(Roster().GetGroupItems(u"Friends"_s, false)), (QStringList{u"c@example.net"_s, u"g@example.net"_s}));
    // The mark is lifted as soon as the contact is added, without waiting for the server's answer.
    // The item had stayed in the roster all along, so the group has its three members again.
    Roster().AddItem(u"a@example.net"_s, u"A"_s, u"Friends"_s, false, QString());
    EXPECT_TRUE(Roster().RemovedJids().isEmpty());
    EXPECT_EQ(Roster().GetGroupSize(u"Friends"_s), 3);
}

TEST_F(JabberRosterGroupsTest, OwnAccountIsListedOnlyWhileAnotherResourceIsOnline)
{
    EXPECT_FALSE(Jids(Roster().GetGroupItems(u"其他联系人"_s, false)).contains(u"alice@example.net"_s));
    // The session's own resource is "home", so "work" is a second client of the same account,
    // which makes the account worth listing as a contact.
    Receive(uR"(<presence from="alice@example.net/work"/>)"_s);
    EXPECT_TRUE(Jids(Roster().GetGroupItems(u"其他联系人"_s, false)).contains(u"alice@example.net"_s));
}

TEST_F(JabberRosterGroupsTest, RenameGroupToAnExistingNameChangesNothing)
{
    Push(uR"(<item jid="h@example.net" subscription="both"><group>Work</group></item>)"_s);
    sent.clear();
    // The two groups are not merged: the call returns false before it touches a member or sends
    // anything.
    EXPECT_FALSE(Roster().RenameGroup(u"Friends"_s, u"Work"_s));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(Roster().Find(u"a@example.net"_s)->groups, QStringList{u"Friends"_s});
}

TEST_F(JabberRosterGroupsTest, RenameGroupMovesEveryMemberAndSendsIt)
{
    sent.clear();
    EXPECT_TRUE(Roster().RenameGroup(u"Friends"_s, u"Pals"_s));
    EXPECT_EQ(Roster().GroupNames(), (QStringList{u"Pals"_s, u"其他联系人"_s}));
    // The old name is taken out and the new one appended, so "Pals" comes last although "Friends"
    // had been first.
    EXPECT_EQ(Roster().Find(u"c@example.net"_s)->groups, (QStringList{u"其他联系人"_s, u"Pals"_s}));
    // One roster set for each of a, c and g; contacts outside the group cause no traffic.
    EXPECT_EQ(sent.size(), 3);
    EXPECT_EQ(CountSent(u"<group>Pals</group>"_s), 3);
    // The member lists keep their old name.
    EXPECT_NE(Roster().GetGroupMembers(u"Friends"_s), nullptr);
}

// ---- presence tracking ----

TEST_F(JabberRosterTest, GroupMembersFollowTheContactsPresence)
{
    // Two groups, so that one presence has to reach both member lists.
    Push(uR"(<item jid="bob@example.net" subscription="both"><group>A</group><group>B</group></item>)"_s);
    Receive(uR"(<presence from="bob@example.net/Vexa"><priority>1</priority></presence>)"_s);
    const TJabberPres* first = session->PPDB().FindPres(u"bob@example.net"_s, QString());
    ASSERT_NE(first, nullptr);
    for (const QString& group : {u"A"_s, u"B"_s}) {
        const TGroupMembers* members = Roster().GetGroupMembers(group);
        ASSERT_NE(members, nullptr);
        // The list holds the database's own object, not a copy, so the pointers themselves are
        // compared. It must be updated whenever the database replaces or frees the object.
        EXPECT_EQ(members->Objects(members->IndexOf(u"bob@example.net"_s)), first);
    }

    // The same resource again: the member follows the new presence, not the freed one.
    Receive(uR"(<presence from="bob@example.net/Vexa"><show>away</show></presence>)"_s);
    const TJabberPres* second = session->PPDB().FindPres(u"bob@example.net"_s, QString());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->show, u"away"_s);
    EXPECT_EQ(Roster().GetGroupMembers(u"A"_s)->Objects(0), second);

    Receive(uR"(<presence from="bob@example.net/Vexa" type="unavailable"/>)"_s);
    // When the contact goes offline the members stay in their lists and only their presence
    // becomes null.
    EXPECT_EQ(Roster().GetGroupMembers(u"A"_s)->Objects(0), nullptr);
    EXPECT_EQ(Roster().GetGroupMembers(u"B"_s)->Objects(0), nullptr);
}

TEST_F(JabberRosterTest, PushKeepsTheMembersPresence)
{
    Push(uR"(<item jid="bob@example.net" subscription="both"><group>A</group></item>)"_s);
    Receive(uR"(<presence from="bob@example.net/Vexa"/>)"_s);
    // The push takes the item in anew, groups included. The presence is not part of a push, so it
    // has to be carried over from the existing member.
    Push(uR"(<item jid="bob@example.net" subscription="both" name="Bob"><group>A</group></item>)"_s);
    const TGroupMembers* members = Roster().GetGroupMembers(u"A"_s);
    ASSERT_EQ(members->Count(), 1);
    EXPECT_EQ(members->Objects(0), session->PPDB().FindPres(u"bob@example.net"_s, QString()));
    // If both sides above were null they would be equal too, so this line is needed to show that
    // the presence was really kept.
    EXPECT_NE(members->Objects(0), nullptr);
}

TEST_F(JabberRosterTest, PresenceFreedByTheDatabaseLeavesNoReference)
{
    Push(uR"(<item jid="bob@example.net" subscription="both"><group>A</group></item>)"_s);
    Push(uR"(<item jid="carol@example.net" subscription="both"><group>A</group></item>)"_s);
    Receive(uR"(<presence from="bob@example.net/Vexa"/>)"_s);
    Receive(uR"(<presence from="carol@example.net/Vexa"/>)"_s);
    const TGroupMembers* members = Roster().GetGroupMembers(u"A"_s);
    ASSERT_EQ(members->Count(), 2);

    // Deleting straight from the database, without a stanza, shows that the roster follows the
    // freeing itself and not just an "unavailable" presence. Only Bob's member is reset.
    session->PPDB().DeletePres(session->PPDB().FindPres(u"bob@example.net"_s, QString()));
    EXPECT_EQ(members->Objects(members->IndexOf(u"bob@example.net"_s)), nullptr);
    EXPECT_NE(members->Objects(members->IndexOf(u"carol@example.net"_s)), nullptr);

    // Clearing frees the remaining presences at once. The member list belongs to the roster, so
    // the pointer taken above is still good.
    session->PPDB().Clear();
    EXPECT_EQ(members->Objects(members->IndexOf(u"carol@example.net"_s)), nullptr);
}

// Members are found by their exact text; a repeated text is found at its first place, and a
// deletion moves the later members' places up.
TEST(GroupMembersTest, IndexFollowsAdditionsRepeatsAndDeletions)
{
    TGroupMembers members;
    EXPECT_EQ(members.IndexOf(u"a@x"_s), -1);
    EXPECT_EQ(members.Add(u"a@x"_s), 0);
    EXPECT_EQ(members.Add(u"b@x"_s), 1);
    // A repeated text is accepted and gets a place of its own, 2, yet the search keeps giving 0.
    EXPECT_EQ(members.Add(u"a@x"_s), 2);
    EXPECT_EQ(members.Add(u"c@x"_s), 3);
    EXPECT_EQ(members.IndexOf(u"a@x"_s), 0);
    // Case matters here, unlike in the roster's own lookup, so callers have to pass the JID as it
    // is stored.
    EXPECT_EQ(members.IndexOf(u"A@x"_s), -1);
    EXPECT_EQ(members.IndexOf(u"c@x"_s), 3);

    // The list a, b, a, c becomes b, a, c. The search for a must now find the repeat at 1, and c
    // moves from 3 to 2.
    members.Delete(0);
    EXPECT_EQ(members.IndexOf(u"b@x"_s), 0);
    EXPECT_EQ(members.IndexOf(u"a@x"_s), 1);
    EXPECT_EQ(members.IndexOf(u"c@x"_s), 2);
    members.Delete(members.IndexOf(u"a@x"_s));
    EXPECT_EQ(members.IndexOf(u"a@x"_s), -1);
    EXPECT_EQ(members.IndexOf(u"c@x"_s), 1);
    // Places outside the list are ignored. IndexOf gives -1 for an unknown text, so its result can
    // be handed to Delete unchecked.
    members.Delete(-1);
    members.Delete(7);
    EXPECT_EQ(members.Count(), 2);
    EXPECT_EQ(members.Strings(members.IndexOf(u"c@x"_s)), u"c@x"_s);
}

// ---- adding and removing ----

TEST_F(JabberRosterTest, AddItemSendsTheContactAndSubscribesOnSuccess)
{
    // The fourth argument asks for a subscription once the server has accepted the contact; the
    // last one is the mobile number.
    Roster().AddItem(u"bob@example.net"_s, u"Bob"_s, u"Friends"_s, true, u"139"_s);
    ASSERT_EQ(sent.size(), 1);
    const auto iq = XmlFixture(sent.at(0));
    EXPECT_EQ(iq->GetAttr(u"type"_s), u"set"_s);
    EXPECT_EQ(iq->FirstChild(u"query"_s)->ToXml(),
              uR"(<query xmlns="jabber:iq:roster"><item jid="bob@example.net" mobile="139" name="Bob">)"
              uR"(<group>Friends</group></item></query>)"_s);
    // The subscription waits for the server's result, so nothing has been requested yet. It then
    // goes through the contact list, which is why it shows up in the log.
    EXPECT_TRUE(log.isEmpty());
    Receive(uR"(<iq type="result" id="%1"/>)"_s.arg(iq->GetAttr(u"id"_s)));
    EXPECT_EQ(log, QStringList{u"SendSubscribe bob@example.net"_s});
}

TEST_F(JabberRosterTest, AddItemDoesNotSubscribeOnErrorTimeOutOrWhenNotAsked)
{
    Roster().AddItem(u"bob@example.net"_s, u"Bob"_s, QString(), true, QString());
    // Bob's request fails, Carol's runs into the time-out after 300 seconds, and Dave's succeeds
    // but did not ask for a subscription.
    Receive(uR"(<iq type="error" id="%1"><error code="406"/></iq>)"_s.arg(XmlFixture(sent.at(0))->GetAttr(u"id"_s)));
    Roster().AddItem(u"carol@example.net"_s, u"Carol"_s, QString(), true, QString());
    clock.Seconds(300);
    Roster().AddItem(u"dave@example.net"_s, u"Dave"_s, QString(), false, QString());
    Receive(uR"(<iq type="result" id="%1"/>)"_s.arg(XmlFixture(sent.at(2))->GetAttr(u"id"_s)));
    EXPECT_TRUE(log.isEmpty());
    // An answer, an error and a time-out each take their request off the waiting list.
    EXPECT_EQ(session->Requests().Count(), 0);
}

TEST_F(JabberRosterTest, AddItemWithoutNickUsesTheKnownNameOrTheUserPart)
{
    Push(uR"(<item jid="bob@example.net" subscription="both" name="Bobby"/>)"_s);
    sent.clear();
    // The nick is empty: Bob is in the roster, so his known name is sent, while the unknown number
    // gets the part in front of the "@".
    Roster().AddItem(u"bob@example.net"_s, QString(), QString(), false, QString());
    Roster().AddItem(u"123456789@example.net"_s, QString(), QString(), false, QString());
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(XmlFixture(sent.at(0))->SelectData(u"/iq/query/item@name"_s), u"Bobby"_s);
    EXPECT_EQ(XmlFixture(sent.at(1))->SelectData(u"/iq/query/item@name"_s), u"123456789"_s);
    // An empty group name writes no group element at all.
    EXPECT_FALSE(sent.at(1).contains(u"<group>"_s));
}

TEST_F(JabberRosterTest, RemoveSendsSubscriptionRemove)
{
    Push(uR"(<item jid="bob@example.net" subscription="both" name="Bob"/>)"_s);
    sent.clear();
    Roster().Find(u"bob@example.net"_s)->Remove();
    ASSERT_EQ(sent.size(), 1);
    // The item is written with its name, unlike the removal sent at login, which carries only JID
    // and subscription.
    EXPECT_EQ(XmlFixture(sent.at(0))->FirstChild(u"query"_s)->ToXml(),
              uR"(<query xmlns="jabber:iq:roster"><item jid="bob@example.net" name="Bob" subscription="remove"/></query>)"_s);
}

TEST_F(JabberRosterTest, FindTakesAnyCaseAndTheBareFormOfAFullJid)
{
    Push(
        uR"(<item jid="Bob@Example.net" subscription="both"/><item jid="gw.example.net/res" subscription="both"/>)"_s);
    TJabberRosterItem* bob = Roster().Find(u"bob@example.net"_s);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(Roster().Find(u"BOB@example.NET"_s), bob);
    EXPECT_EQ(Roster().Find(u"bob@example.net/Vexa"_s), bob);
    // The resource begins at the first slash and may contain more of them, so "Other/Part" is cut
    // off as a whole.
    EXPECT_EQ(Roster().Find(u"Bob@Example.Net/Other/Part"_s), bob);
    EXPECT_EQ(Roster().Find(u"carol@example.net/Vexa"_s), nullptr);
    // An item stored under a full JID is found by it.
    EXPECT_NE(Roster().Find(u"GW.example.net/res"_s), nullptr);
}

TEST_F(JabberRosterTest, SubscribedToNeedsToOrBothWithoutPendingRequest)
{
    // a has both directions and d has "to", so both count. b has "to" but still waits for an
    // answer, and c is subscribed only the other way round.
    Push(uR"(<item jid="a@example.net" subscription="both"/><item jid="b@example.net" subscription="to" ask="subscribe"/>)"
         uR"(<item jid="c@example.net" subscription="from"/><item jid="d@example.net" subscription="to"/>)"_s);
    EXPECT_TRUE(Roster().IsSubscribedTo(TJabberID(u"A@example.net/Vexa"_s)));
    EXPECT_FALSE(Roster().IsSubscribedTo(TJabberID(u"b@example.net"_s)));
    EXPECT_FALSE(Roster().IsSubscribedTo(TJabberID(u"c@example.net"_s)));
    EXPECT_TRUE(Roster().IsSubscribedTo(TJabberID(u"d@example.net"_s)));
    EXPECT_FALSE(Roster().IsSubscribedTo(TJabberID(u"x@example.net"_s)));
}

// ---- privacy ----

TEST_F(JabberRosterTest, RequestActionSendsPrivacyOnlyWhenItChanges)
{
    Push(uR"(<item jid="bob@example.net" subscription="both" action="allow"/>)"_s);
    sent.clear();
    TJabberRosterItem* bob = Roster().Find(u"bob@example.net"_s);
    // The action is "allow" already, so asking for it again sends nothing.
    bob->Allow();
    EXPECT_TRUE(sent.isEmpty());
    bob->Deny();
    ASSERT_EQ(sent.size(), 1);
    const auto iq = XmlFixture(sent.at(0));
    // The request is addressed to the contact, and its item names the same contact as the value.
    EXPECT_EQ(iq->GetAttr(u"to"_s), u"bob@example.net"_s);
    EXPECT_EQ(iq->GetAttr(u"type"_s), u"set"_s);
    EXPECT_EQ(iq->FirstChild(u"query"_s)->ToXml(),
              uR"(<query xmlns="jabber:iq:privacy"><item action="deny" type="jid" value="bob@example.net"/></query>)"_s);
    EXPECT_EQ(bob->action, u"allow"_s); // changed by the server's answer only
}

TEST_F(JabberRosterTest, PrivacyResultSetsTheActionAndAnnouncesIt)
{
    Push(uR"(<item jid="bob@example.net" subscription="both"/><item jid="carol@example.net" subscription="from"/>)"_s);
    log.clear();
    // The JID has spaces around it and another case, and the action is in capitals. The contact is
    // still found, and the action is stored in lower case, the form IsDenied and IsBlocked are
    // tested with.
    Receive(uR"(<iq type="result" from="example.net" id="x1"><query xmlns="jabber:iq:privacy">)"
            uR"(<item jid=" Bob@Example.net " action="BLOCK"/></query></iq>)"_s);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->action, u"block"_s);
    EXPECT_EQ(log, QStringList{u"/roster/privacy bob@example.net"_s});

    // Subscription "from" is not announced.
    log.clear();
    // The own bare JID is accepted as a sender just like the server's domain. The action is stored
    // for Carol too; only the event is left out.
    Receive(uR"(<iq type="result" from="alice@example.net" id="x2"><query xmlns="jabber:iq:privacy">)"
            uR"(<item jid="carol@example.net" action="deny"/></query></iq>)"_s);
    EXPECT_EQ(Roster().Find(u"carol@example.net"_s)->action, u"deny"_s);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(JabberRosterTest, PrivacyResultFromTheDeniedContactCannotLiftTheDeny)
{
    Push(uR"(<item jid="bob@example.net" subscription="both"/>)"_s);
    Receive(uR"(<iq type="result" id="x1"><query xmlns="jabber:iq:privacy">)"
            uR"(<item jid="bob@example.net" action="deny"/></query></iq>)"_s);
    // The session's check reads what the privacy result stored in the roster, so the test starts
    // from a deny that is really in force.
    ASSERT_TRUE(session->IsDenied(u"bob@example.net"_s));
    log.clear();

    // The contact speaks of itself, with and without a resource, with and without naming it.
    const QString forged[] = {
        uR"(<iq type="result" from="bob@example.net/Vexa" id="f1"><query xmlns="jabber:iq:privacy">)"
        uR"(<item jid="bob@example.net" action="allow"/></query></iq>)"_s,
        uR"(<iq type="result" from="Bob@Example.net" id="f2"><query xmlns="jabber:iq:privacy">)"
        uR"(<item jid="bob@example.net" action="allow"/></query></iq>)"_s,
        uR"(<iq type="result" from="bob@example.net/Vexa" id="f3"><query xmlns="jabber:iq:privacy">)"
        uR"(<item action="allow"/></query></iq>)"_s,
        uR"(<iq type="result" from="example.net/Vexa" id="f4"><query xmlns="jabber:iq:privacy">)"
        uR"(<item jid="bob@example.net" action="allow"/></query></iq>)"_s,
    };
    // The last of the four comes from the server's domain with a resource. Only the plain domain
    // speaks for the server, so this one is ignored as well.
    for (const QString& xml : forged) {
        Receive(xml);
        EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->action, u"deny"_s) << xml.toStdString();
    }
    // Starts as false, so the true below must come from CheckBlock: the contact is held back by
    // the user's own deny.
    bool byUser = false;
    EXPECT_TRUE(session->CheckBlock(u"bob@example.net/Vexa"_s, byUser));
    EXPECT_TRUE(byUser);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(JabberRosterTest, PrivacyResultAboutAnotherContactIsTakenFromTheServerOnly)
{
    Push(uR"(<item jid="bob@example.net" subscription="both" action="allow"/>)"_s);
    Receive(uR"(<iq type="result" from="mallory@example.net/Vexa" id="x1"><query xmlns="jabber:iq:privacy">)"
            uR"(<item jid="bob@example.net" action="stop"/></query></iq>)"_s);
    // The sender is neither the server nor the own account, so the action stays. The next two
    // results, one from the domain and one without a sender, are both accepted.
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->action, u"allow"_s);

    Receive(uR"(<iq type="result" from="example.net" id="x2"><query xmlns="jabber:iq:privacy">)"
            uR"(<item jid="bob@example.net" action="deny"/></query></iq>)"_s);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->action, u"deny"_s);
    Receive(uR"(<iq type="result" id="x3"><query xmlns="jabber:iq:privacy">)"
            uR"(<item jid="bob@example.net" action="allow"/></query></iq>)"_s);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->action, u"allow"_s);
}

TEST_F(JabberRosterTest, PrivacyOtherThanResultOrWithoutItemChangesNothing)
{
    Push(uR"(<item jid="bob@example.net" subscription="both" action="allow"/>)"_s);
    log.clear();
    Receive(uR"(<iq type="set" from="bob@example.net" id="x1"><query xmlns="jabber:iq:privacy">)"
            uR"(<item jid="bob@example.net" action="deny"/></query></iq>)"_s);
    // This one has the right type but no item, so there is nothing to apply.
    Receive(uR"(<iq type="result" from="bob@example.net" id="x2"><query xmlns="jabber:iq:privacy"/></iq>)"_s);
    EXPECT_EQ(Roster().Find(u"bob@example.net"_s)->action, u"allow"_s);
    EXPECT_TRUE(log.isEmpty());
}

// ---- vCards ----

class JabberRosterVCardTest : public JabberRosterTest {
protected:
    // Goes through a login so that the own and Bob's vCard requests are really open. Both ids are
    // taken before sent is cleared, since the tests answer these two requests.
    void SetUp() override
    {
        JabberRosterTest::SetUp();
        Roster().Fetch();
        Receive(uR"(<iq type="result" id="%1"><query xmlns="jabber:iq:roster">)"
                uR"(<item jid="bob@example.net" subscription="both" name="Bob" mobile="13900000000"/>)"
                uR"(</query></iq>)"_s.arg(SentIdOf(RosterQuery)));
        ownId = SentIdOf(uR"(to="alice@example.net/home")"_s);
        bobId = SentIdOf(uR"(to="bob@example.net")"_s);
        ASSERT_FALSE(ownId.isEmpty());
        ASSERT_FALSE(bobId.isEmpty());
        sent.clear();
        log.clear();
    }

    void BobReplies(const QString& type, const QString& card)
    {
        // The three values are put in by one call, so a percent sign inside the card is not taken
        // for a place to fill.
        Receive(uR"(<iq type="%1" id="%2" from="bob@example.net">%3</iq>)"_s.arg(type, bobId, card));
    }

    // Looks the item up anew on each call and does not check for null, so it may be used only
    // while Bob is in the roster.
    TJabberRosterItem& Bob() { return *Roster().Find(u"bob@example.net"_s); }

    QString ownId;
    QString bobId;
};

TEST_F(JabberRosterVCardTest, ContactNicknameRenamesTheItem)
{
    BobReplies(u"result"_s, uR"(<vCard xmlns="vcard-temp"><nickname>Robert</nickname><gender>male</gender>)"
                            uR"(<sign>hi</sign></vCard>)"_s);
    EXPECT_EQ(Bob().name, u"Robert"_s);
    EXPECT_EQ(Bob().gender, u"male"_s);
    EXPECT_EQ(Bob().sign, u"hi"_s);
    EXPECT_TRUE(Bob().vcard_loaded);
    EXPECT_EQ(Bob().mobile, u"13900000000"_s); // the card carries no number
    // The rename is announced without a tag and also sent to the server as a roster set, so both
    // sides keep the same name.
    EXPECT_EQ(log, QStringList{u"/roster/item bob@example.net"_s});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(XmlFixture(sent.at(0))->SelectData(u"/iq/query/item@name"_s), u"Robert"_s);
}

TEST_F(JabberRosterVCardTest, UnchangedNicknameKeepsTheName)
{
    BobReplies(u"result"_s, uR"(<vCard xmlns="vcard-temp"><nickname>Bob</nickname><sign>hi</sign></vCard>)"_s);
    EXPECT_EQ(Bob().name, u"Bob"_s);
    EXPECT_EQ(Bob().sign, u"hi"_s);
    EXPECT_TRUE(Bob().vcard_loaded);
    // The card is taken in, but as the name is the same there is no event and no roster set.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberRosterVCardTest, AnEmptyNicknameRenamesTheItemToNone)
{
    BobReplies(u"result"_s, uR"(<vCard xmlns="vcard-temp"><nickname></nickname><sign>hi</sign></vCard>)"_s);
    // The nickname element is there, so its empty text counts as the new name. It is announced and
    // sent like any other rename.
    EXPECT_EQ(Bob().name, QString());
    EXPECT_EQ(Bob().sign, u"hi"_s);
    EXPECT_EQ(log, QStringList{u"/roster/item bob@example.net"_s});
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(XmlFixture(sent.at(0))->SelectData(u"/iq/query/item@name"_s), QString());
}

TEST_F(JabberRosterVCardTest, ErrorReplyChangesNothing)
{
    BobReplies(u"error"_s, uR"(<vCard xmlns="vcard-temp"><nickname>Evil</nickname></vCard><error code="503"/>)"_s);
    EXPECT_EQ(Bob().name, u"Bob"_s);
    // The type decides, not the content: the card inside an error reply is not read and does not
    // count as loaded.
    EXPECT_FALSE(Bob().vcard_loaded);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberRosterVCardTest, TimeOutIsIgnored)
{
    // Neither request has been answered, so both run out here. No editor opens and no self nick is
    // announced.
    clock.Seconds(300);
    EXPECT_EQ(Bob().name, u"Bob"_s);
    EXPECT_FALSE(Bob().vcard_loaded);
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(JabberRosterVCardTest, OwnCardWithNicknameAnnouncesTheSelfNick)
{
    Receive(uR"(<iq type="result" id="%1" from="alice@example.net/home"><vCard xmlns="vcard-temp">)"
            uR"(<nickname>Al</nickname></vCard></iq>)"_s.arg(ownId));
    // The self nick comes before the item event, and it carries the reply because the card has a
    // nickname.
    EXPECT_EQ(log, (QStringList{u"/data/selfnick <iq>"_s, u"/roster/item alice@example.net"_s}));
    EXPECT_EQ(Roster().Find(u"alice@example.net"_s)->name, u"Al"_s);
}

TEST_F(JabberRosterVCardTest, OwnCardWithoutNicknameOpensTheEditorFirst)
{
    Receive(uR"(<iq type="result" id="%1" from="alice@example.net/home"><vCard xmlns="vcard-temp"/></iq>)"_s.arg(ownId));
    // The user is asked for a card first and the event follows, without a tag, as the reply had no
    // nickname to pass on.
    EXPECT_EQ(log, (QStringList{u"ShowOwnVCardModal"_s, u"/data/selfnick none"_s}));
}

TEST_F(JabberRosterVCardTest, TheSelfNickWaitsUntilTheModalEditorIsGone)
{
    // The editor now stays open after the call, so Receive returns while the self nick is still
    // outstanding; closing the editor releases it.
    contacts.keepOwnVCardOpen = true;
    Receive(uR"(<iq type="result" id="%1" from="alice@example.net/home"><vCard xmlns="vcard-temp"/></iq>)"_s.arg(ownId));
    EXPECT_EQ(log, QStringList{u"ShowOwnVCardModal"_s});
    contacts.CloseOwnVCardEditor();
    EXPECT_EQ(log, (QStringList{u"ShowOwnVCardModal"_s, u"/data/selfnick none"_s}));
}

TEST_F(JabberRosterVCardTest, WithoutAContactListTheSelfNickFollowsAtOnce)
{
    // Set to null after the session was made and still effective, so the contact list is looked up
    // when it is needed. Without it there is no editor to wait for.
    context.Contacts = nullptr;
    Receive(uR"(<iq type="result" id="%1" from="alice@example.net/home"><vCard xmlns="vcard-temp"/></iq>)"_s.arg(ownId));
    EXPECT_EQ(log, QStringList{u"/data/selfnick none"_s});
}

} // namespace
} // namespace rilo
