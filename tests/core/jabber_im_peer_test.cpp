// Roster, presence, messages and the automatic IQ answers of logged-in client sessions,
// through a real XMPP server that speaks the service's extensions, with an independent
// XMPP client (slixmpp) on the other side. Built into the folder's peer-test program (label
// "peer"), which defines RILO_PEER_TESTS; in the unit-test program this file is empty.

#ifdef RILO_PEER_TESTS

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_message.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "core/responders.h"
#include "core/xml_tag.h"

#include "prosody_server.h"
#include "slix_client.h"

#include "support/event_loop.h"
#include "support/recording_services.h"
#include "support/shared_prosody_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using peers::ProsodyServer;
using peers::RosterEntry;
using peers::SlixClient;
using peers::SlixPresence;
using peers::SlixStanza;
using test::EnsureApplication;
using test::PumpUntil;
using test::Q;

std::string S(const QString& text)
{
    return text.toStdString();
}

struct Recorded {
    QString event;
    QString jid;   // roster: the item's JID; presence: the sender
    QString type;  // presence: its type
    QString xml;   // the element, when there was one
};

// One account of the client, logged in with the standard authenticator; it fetches the roster
// when authenticated, as the main window does. Its contact list sends the subscriptions.
struct ImClient : test::ProsodyClient {
    struct Options {
        QString resource = u"desk"_s;
        int priority = 0;
        bool invisible = false;
        int msgTreatment = 0;
    };

    ImClient(const QString& folder, const ProsodyServer& server, const std::string& user, const std::string& password,
             const Options& options)
        : ProsodyClient(folder, server, Q(user), Q(password), options.resource)
    {
        contacts.calls.OnCall = [this](const test::Call& call) {
            if (call.name != u"SendSubscribe"_s)
                return;
            const QString& jid = call.args.at(0);
            auto presence = std::make_unique<TXMLTag>(u"presence"_s);
            presence->SetAttr(u"to"_s, jid);
            presence->SetAttr(u"type"_s, u"subscribe"_s);
            contacts.lastSession->SendTag(std::move(presence));
            contacts.lastSession->Roster().AddPendingSubscription(TJabberID(jid).User());
        };
        shell.osVersion = u"RigOS 7"_s;
        shell.idle = 42500;
        context.Contacts = &contacts;
        context.Shell = &shell;
        session->RegisterCallback(u"/session"_s, [this](const QString& event, TXMLTag* tag) {
            sessionEvents.push_back({event, {}, {}, tag ? tag->ToXml() : QString()});
            if (event == EventSessionAuthenticated)
                session->Roster().Fetch();
        });
        session->RegisterCallback(u"/packet/message"_s, [this](const QString&, TXMLTag* tag) {
            if (tag)
                messages.append(tag->ToXml());
        });
        session->RegisterRosterCallback([this](const QString& event, TXMLTag* tag, TJabberRosterItem* item) {
            rosterEvents.push_back({event, item && item->jid ? item->jid->Jid() : QString(), {},
                                    tag ? tag->ToXml() : QString()});
        });
        session->RegisterPresenceCallback([this](const QString& event, TXMLTag* tag, TJabberPres* presence) {
            presenceEvents.push_back({event, tag ? tag->GetAttr(u"from"_s) : QString(),
                                      presence ? presence->type : QString(), tag ? tag->ToXml() : QString()});
        });
        profile->Priority = options.priority;
        session->ActivateProfile(0);
        session->OwnPresence().SetInvisible(options.invisible);
        session->Prefs().SetInt(u"msg_treatment"_s, options.msgTreatment);
    }

    ~ImClient() override { End(); }

    bool End() override
    {
        responders.reset();
        return ProsodyClient::End();
    }

    // Logs in and waits until the roster has been fetched and the first presence sent.
    void LogIn()
    {
        ASSERT_TRUE(ProsodyClient::LogIn()) << Events();
        ASSERT_TRUE(PumpUntil([&] { return session->Roster().Received(); })) << Events();
    }

    // Waits for the answer to a query sent to the server now: everything the server sent this
    // session before has been handled when it comes.
    void RoundTrip()
    {
        bool answered = false;
        TJabberIQ* iq = TJabberIQ::Create(*session, 30, [&](const QString&, TXMLTag*) { answered = true; },
                                          session->NewID());
        iq->Namespace = u"jabber:iq:version"_s;
        iq->Type = u"get"_s;
        iq->To = session->GetServer();
        iq->Send();
        ASSERT_TRUE(PumpUntil([&] { return answered; })) << Events();
    }

    int Count(const QString& event) const
    {
        int n = 0;
        for (const auto& recorded : sessionEvents)
            n += recorded.event == event;
        return n;
    }
    // The session events with the element's text, when one contains the text.
    std::vector<Recorded> Gui(const QString& event, const QString& containing = {}) const
    {
        std::vector<Recorded> found;
        for (const auto& recorded : sessionEvents) {
            if (recorded.event == event && recorded.xml.contains(containing))
                found.push_back(recorded);
        }
        return found;
    }
    std::vector<Recorded> Presences(const QString& event, const QString& from) const
    {
        std::vector<Recorded> found;
        for (const auto& recorded : presenceEvents) {
            if (recorded.event == event && recorded.jid == from)
                found.push_back(recorded);
        }
        return found;
    }

    TJabberRosterItem* Item(const std::string& jid) const { return session->Roster().Find(Q(jid)); }
    QString FullJid() const { return session->GetFullJid(); }
    std::string Full() const { return S(session->GetFullJid()); }

    // Sends a message element built by the message object.
    void SendMessage(const std::string& to, const QString& type, const QString& body, const QString& id,
                     bool requestDelivery)
    {
        std::unique_ptr<TJabberMessage> message = TJabberMessage::CreateTo(Q(to), type, body, QString());
        std::unique_ptr<TXMLTag> tag = message->ToTag();
        tag->SetAttr(u"id"_s, id);
        if (requestDelivery) {
            TXMLTag* x = tag->AddChild(u"x"_s);
            x->SetAttr(u"xmlns"_s, u"jabber:x:event"_s);
            x->AddChild(u"delivered"_s);
        }
        session->SendTag(std::move(tag));
    }

    test::RecordingContacts contacts;
    test::RecordingShell shell;
    std::unique_ptr<TResponders> responders;
    std::vector<Recorded> sessionEvents;
    std::vector<Recorded> rosterEvents;
    std::vector<Recorded> presenceEvents;
    QStringList messages;
};

bool IsPresenceFrom(const SlixStanza& stanza, const std::string& from)
{
    return stanza.name == "presence" && stanza.from == from;
}

class ImPeerTest : public test::SharedProsodyTest {
protected:
    ImPeerTest()
        : SharedProsodyTest("t")
    {
    }

    // Two accounts that are each other's contacts, both ways.
    void Friends(const std::string& a, const std::string& b)
    {
        Account(a, {{.jid = Jid(b), .name = b}});
        Account(b, {{.jid = Jid(a), .name = a}});
    }

    ImClient& Client(const std::string& role, const ImClient::Options& options = {})
    {
        return AddClient<ImClient>(Server(), User(role), Password(role), options);
    }

    ImClient& LoggedIn(const std::string& role, const ImClient::Options& options = {})
    {
        ImClient& client = Client(role, options);
        client.LogIn();
        return client;
    }

    SlixClient& Slix(const std::string& role, const std::string& resource = "slix")
    {
        slix.push_back(std::make_unique<SlixClient>(
            Server(), User(role), Password(role), peers::SlixClientOptions { .resource = resource }));
        return *slix.back();
    }

    // A slixmpp session that fetched its roster (so the server pushes to it) and is available.
    SlixClient& OnlineSlix(const std::string& role, const std::string& resource = "slix", int priority = 0)
    {
        SlixClient& client = Slix(role, resource);
        client.FetchRoster();
        client.SendPresence({.priority = priority});
        return client;
    }

    // Waits until the client has handled everything the slixmpp client sent it before: once
    // the server answered the slixmpp client, it has passed those stanzas on, and they come
    // before the answer to the client's own query.
    void Sync(SlixClient& from, ImClient& to)
    {
        from.Iq("get", Server().Host(), "<ping xmlns='urn:xmpp:ping'/>");
        to.RoundTrip();
    }

    // The same for what one client session sent another.
    static void Sync(ImClient& from, ImClient& to)
    {
        from.RoundTrip();
        to.RoundTrip();
    }
};

// ---- roster ----

using JabberRosterPeerTest = ImPeerTest;

TEST_F(JabberRosterPeerTest, FetchTakesTheStoredContactsWithTheServicesAttributesAndAddsTheOwnItem)
{
    Account("bob");
    Account("carol");
    Account("alice", {{.jid = Jid("bob"), .name = "Bob", .groups = {"Friends", "Work"}, .mobile = "13800000001",
                       .alias = "Bobby"},
                      {.jid = Jid("carol"), .name = "Carol", .subscription = "to"},
                      {.jid = Jid("dave"), .name = "Dave", .subscription = "from"},
                      {.jid = Jid("erin"), .name = "Erin", .subscription = "none"}});
    SlixClient& other = Slix("alice", "other");
    other.FetchRoster();
    const size_t mark = other.Mark();
    ImClient& alice = LoggedIn("alice");

    const TJabberRosterItem* bob = alice.Item(Jid("bob"));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(S(bob->name), "Bob");
    EXPECT_EQ(S(bob->subscription), "both");
    // The server keeps groups as a set: their order is its own.
    QStringList groups = bob->groups;
    groups.sort();
    EXPECT_EQ(S(groups.join(u',')), "Friends,Work");
    EXPECT_EQ(S(bob->mobile), "13800000001");
    EXPECT_EQ(S(bob->alias), "Bobby");
    ASSERT_NE(alice.Item(Jid("carol")), nullptr);
    EXPECT_EQ(S(alice.Item(Jid("carol"))->subscription), "to");
    // "from" is not listed, "none" is removed from the server.
    EXPECT_EQ(alice.Item(Jid("dave")), nullptr);
    EXPECT_EQ(alice.Item(Jid("erin")), nullptr);
    other.WaitFor([&](const SlixStanza& s) { return s.name == "iq" && s.type == "set" && s.Contains(Jid("erin"))
                                                    && s.Contains("subscription=\"remove\""); },
                  "the removal of the contact without subscription", mark);

    // The own item, announced last before the end.
    const TJabberRosterItem* self = alice.Item(Jid("alice"));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(S(self->subscription), "both");
    std::vector<QString> order;
    for (const auto& event : alice.rosterEvents)
        order.push_back(event.event + u' ' + event.jid);
    const auto end = std::find(order.begin(), order.end(), EventRosterEnd + u' ');
    ASSERT_NE(end, order.end());
    ASSERT_NE(end, order.begin());
    EXPECT_EQ(*(end - 1), EventRosterItem + u' ' + Q(Jid("alice")));
    EXPECT_TRUE(alice.Has(EventSessionRosterFetched)) << alice.Events();
}

TEST_F(JabberRosterPeerTest, AddRenameAndRemoveGoThroughTheServerAndComeBackAsPushes)
{
    Account("frank");
    Account("alice", {});
    ImClient& alice = LoggedIn("alice");
    SlixClient& other = OnlineSlix("alice", "other");

    // Add: the server's push brings the item in, with the service's attributes.
    size_t mark = other.Mark();
    alice.session->Roster().AddItem(Q(Jid("frank")), u"Frank"_s, u"Work"_s, false, u"13900000002"_s);
    ASSERT_TRUE(PumpUntil([&] { return alice.Item(Jid("frank")) != nullptr; })) << alice.Events() << Server().Log();
    TJabberRosterItem* frank = alice.Item(Jid("frank"));
    EXPECT_EQ(S(frank->name), "Frank");
    EXPECT_EQ(S(frank->groups.join(u',')), "Work");
    EXPECT_EQ(S(frank->mobile), "13900000002");
    SlixStanza push = other.WaitFor([&](const SlixStanza& s) { return s.type == "set" && s.Contains(Jid("frank")); },
                                    "the push of the added contact", mark);
    EXPECT_TRUE(push.Contains("mobile=\"13900000002\"")) << push.xml;
    EXPECT_TRUE(alice.contacts.calls.Of(u"SendSubscribe"_s).isEmpty());

    // Rename.
    mark = other.Mark();
    frank->name = u"Franky"_s;
    frank->Update();
    push = other.WaitFor([&](const SlixStanza& s) { return s.type == "set" && s.Contains("name=\"Franky\""); },
                         "the push of the renamed contact", mark);
    EXPECT_TRUE(push.Contains("mobile=\"13900000002\"")) << push.xml;
    EXPECT_TRUE(push.Contains("<group>Work</group>")) << push.xml;

    // A change made by another session of the account reaches the client as a push.
    other.Iq("set", {}, "<query xmlns='jabber:iq:roster'><item jid='" + Jid("frank")
                            + "' name='Frank Other'><group>Home</group></item></query>");
    ASSERT_TRUE(PumpUntil([&] { return alice.Item(Jid("frank"))->name == u"Frank Other"_s; }));
    EXPECT_EQ(S(alice.Item(Jid("frank"))->groups.join(u',')), "Home");

    // Remove: the item goes when the server's push says so, after its last event.
    const size_t events = alice.rosterEvents.size();
    alice.session->Roster().RemoveJid(Q(Jid("frank")));
    ASSERT_TRUE(PumpUntil([&] { return alice.Item(Jid("frank")) == nullptr; })) << alice.Events();
    bool announced = false;
    for (size_t i = events; i < alice.rosterEvents.size(); ++i)
        announced |= alice.rosterEvents[i].event == EventRosterItem && alice.rosterEvents[i].xml.contains(u"remove"_s);
    EXPECT_TRUE(announced);
}

TEST_F(JabberRosterPeerTest, SubscriptionsAreRequestedAndAnsweredBothWays)
{
    Account("alice", {});
    Account("bob", {});
    ImClient& alice = LoggedIn("alice");
    SlixClient& bob = OnlineSlix("bob");

    // Alice adds bob and asks to see him; bob agrees.
    const size_t mark = bob.Mark();
    alice.session->Roster().AddItem(Q(Jid("bob")), u"Bob"_s, QString(), true, QString());
    const SlixStanza request = bob.WaitFor(
        [&](const SlixStanza& s) { return s.name == "presence" && s.type == "subscribe"; }, "alice's request", mark);
    EXPECT_EQ(request.from.substr(0, request.from.find('/')), Jid("alice"));
    EXPECT_EQ(alice.contacts.calls.Of(u"SendSubscribe"_s), QList<QStringList>{{Q(Jid("bob"))}});
    EXPECT_NE(alice.session->Roster().FindPendingSubscription(Q(User("bob"))), -1);
    bob.SendPresence({.to = Jid("alice"), .type = "subscribed"});
    ASSERT_TRUE(PumpUntil([&] { return alice.Item(Jid("bob")) && alice.Item(Jid("bob"))->subscription == u"to"_s; }));
    EXPECT_TRUE(alice.Item(Jid("bob"))->ask.isEmpty());
    // The answer cleared the pending request; alice now sees bob.
    EXPECT_EQ(alice.session->Roster().FindPendingSubscription(Q(User("bob"))), -1);
    EXPECT_TRUE(alice.session->Roster().IsSubscribedTo(TJabberID(Q(Jid("bob")))));

    // Bob asks back; the client announces it and answers.
    bob.SendPresence({.to = Jid("alice"), .type = "subscribe"});
    ASSERT_TRUE(PumpUntil([&] {
        const auto announced = alice.Presences(EventPresenceSubscription, Q(Jid("bob")));
        return std::any_of(announced.begin(), announced.end(),
                           [](const Recorded& r) { return r.type == u"subscribe"_s; });
    }));
    auto answer = std::make_unique<TXMLTag>(u"presence"_s);
    answer->SetAttr(u"to"_s, Q(Jid("bob")));
    answer->SetAttr(u"type"_s, u"subscribed"_s);
    alice.session->SendTag(std::move(answer));
    bob.WaitFor([&](const SlixStanza& s) { return s.name == "presence" && s.type == "subscribed"; }, "alice's answer");
    ASSERT_TRUE(PumpUntil([&] { return alice.Item(Jid("bob"))->subscription == u"both"_s; }));
    // Alice's presence now reaches bob.
    bob.WaitFor([&](const SlixStanza& s) { return IsPresenceFrom(s, alice.Full()) && s.type.empty(); },
                "alice's presence");
}

TEST_F(JabberRosterPeerTest, ADenyIsMarkedOnBothSidesAndTheDeniedContactsMessagesAreDropped)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    ImClient& bob = LoggedIn("bob");
    const QString aliceJid = Q(Jid("alice"));
    const QString bobJid = Q(Jid("bob"));
    ASSERT_TRUE(PumpUntil([&] { return bob.session->PPDB().FindPres(aliceJid, QString()) != nullptr; }));

    alice.Item(Jid("bob"))->Deny();
    ASSERT_TRUE(PumpUntil([&] { return alice.session->IsDenied(bobJid); })) << alice.Events();
    ASSERT_TRUE(PumpUntil([&] { return bob.Item(Jid("alice"))->IsBlocked(); })) << bob.Events();
    bool byUser = true;
    EXPECT_TRUE(bob.session->CheckBlock(aliceJid, byUser));
    EXPECT_FALSE(byUser);
    EXPECT_FALSE(bob.session->IsDenied(aliceJid));
    // The one who was blocked no longer sees her, though she is online.
    EXPECT_EQ(bob.session->PPDB().FindPres(aliceJid, QString()), nullptr);
    EXPECT_EQ(bob.session->PPDB().FindJidList(aliceJid), nullptr);

    // The server still passes bob's chat on; alice's client drops it.
    bob.SendMessage(S(alice.session->GetBareJid()), u"chat"_s, u"let me in"_s, u"blocked-1"_s, true);
    Sync(bob, alice);
    EXPECT_TRUE(alice.Gui(EventSessionGuiChat).empty()) << alice.Events();
    EXPECT_TRUE(alice.Gui(EventSessionGuiMsgEvent).empty()) << alice.Events();

    // Allowed again: both items say so, and bob sees her again.
    alice.Item(Jid("bob"))->Allow();
    ASSERT_TRUE(PumpUntil([&] { return !alice.session->IsDenied(bobJid); })) << alice.Events();
    ASSERT_TRUE(PumpUntil([&] { return !bob.Item(Jid("alice"))->IsBlocked(); })) << bob.Events();
    EXPECT_FALSE(bob.session->CheckBlock(aliceJid, byUser));
    EXPECT_NE(bob.session->PPDB().FindPres(aliceJid, QString()), nullptr);
    bob.SendMessage(S(alice.session->GetBareJid()), u"chat"_s, u"thank you"_s, u"allowed-1"_s, false);
    ASSERT_TRUE(PumpUntil([&] { return !alice.Gui(EventSessionGuiChat, u"thank you"_s).empty(); })) << alice.Events();
}

// ---- presence ----

using JabberPresencePeerTest = ImPeerTest;

TEST_F(JabberPresencePeerTest, ResourcesOfAContactAreOrderedByPriorityAndLeaveWhenOffline)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice", {.priority = 3});
    SlixClient& low = OnlineSlix("bob", "low", 1);
    SlixClient& high = OnlineSlix("bob", "high", 5);
    const QString lowJid = Q(low.FullJid());
    const QString bob = Q(Jid("bob"));
    TJabberPPDB& ppdb = alice.session->PPDB();
    ASSERT_TRUE(PumpUntil([&] { return ppdb.FindPres(bob, u"high"_s) && ppdb.FindPres(bob, u"low"_s); }));

    const TJabberPres* best = ppdb.FindPres(bob, QString());
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->priority, 5);
    EXPECT_EQ(S(best->FromJid().Resource()), "high");
    const TJabberPres* next = ppdb.NextPres(best);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->priority, 1);
    EXPECT_EQ(ppdb.NextPres(next), nullptr);
    // Online once for the contact, available once per resource.
    EXPECT_EQ(alice.Presences(EventPresenceOnline, Q(low.FullJid())).size(), 1u);
    EXPECT_EQ(alice.Presences(EventPresenceOnline, Q(high.FullJid())).size(), 0u);
    EXPECT_EQ(alice.Presences(EventPresenceAvailable, Q(high.FullJid())).size(), 1u);
    EXPECT_TRUE(alice.Item(Jid("bob"))->IsOnline());

    // Alice's own presence carries her priority.
    const SlixStanza own = high.WaitFor([&](const SlixStanza& s) { return IsPresenceFrom(s, alice.Full()); },
                                        "alice's presence");
    EXPECT_TRUE(own.Contains("<priority>3</priority>")) << own.xml;

    // The better resource leaves: the other one is the best now; then the contact is offline.
    high.SendPresence({.type = "unavailable"});
    ASSERT_TRUE(PumpUntil([&] { return !alice.Presences(EventPresenceOffline, Q(high.FullJid())).empty(); }));
    ASSERT_NE(ppdb.FindPres(bob, QString()), nullptr);
    EXPECT_EQ(S(ppdb.FindPres(bob, QString())->FromJid().Resource()), "low");
    slix.erase(slix.begin()); // the low one closes its stream: the server says it went away
    ASSERT_TRUE(PumpUntil([&] { return !alice.Presences(EventPresenceOffline, lowJid).empty(); }));
    EXPECT_EQ(ppdb.FindPres(bob, QString()), nullptr);
    EXPECT_EQ(ppdb.FindJidList(bob), nullptr);
    EXPECT_FALSE(alice.Item(Jid("bob"))->IsOnline());
}

TEST_F(JabberPresencePeerTest, TwoSessionsOfAnAccountAreSeenByPriorityAndTheBetterOneGetsItsMessages)
{
    Friends("alice", "bob");
    ImClient& low = LoggedIn("alice", {.resource = u"laptop"_s, .priority = 1});
    ImClient& high = LoggedIn("alice", {.resource = u"desk"_s, .priority = 5});
    ImClient& bob = LoggedIn("bob");
    const QString alice = Q(Jid("alice"));
    TJabberPPDB& ppdb = bob.session->PPDB();
    ASSERT_TRUE(PumpUntil([&] { return ppdb.FindPres(alice, u"desk"_s) && ppdb.FindPres(alice, u"laptop"_s); }));
    EXPECT_EQ(S(ppdb.FindPres(alice, QString())->FromJid().Resource()), "desk");
    EXPECT_EQ(ppdb.FindPres(alice, QString())->priority, 5);
    EXPECT_EQ(ppdb.NextPres(ppdb.FindPres(alice, QString()))->priority, 1);

    // A chat to the bare JID goes to the session with the higher priority.
    bob.SendMessage(S(alice), u"chat"_s, u"which one"_s, u"p-1"_s, false);
    ASSERT_TRUE(PumpUntil([&] { return !high.Gui(EventSessionGuiChat, u"which one"_s).empty(); })) << high.Events();
    Sync(bob, low);
    EXPECT_TRUE(low.Gui(EventSessionGuiChat).empty()) << low.Events();

    // The better session logs off: bob sees the other one as the best.
    high.session->Disconnect();
    ASSERT_TRUE(PumpUntil([&] { return ppdb.FindPres(alice, u"desk"_s) == nullptr; }));
    ASSERT_NE(ppdb.FindPres(alice, QString()), nullptr);
    EXPECT_EQ(S(ppdb.FindPres(alice, QString())->FromJid().Resource()), "laptop");
}

TEST_F(JabberPresencePeerTest, PresenceErrorsAreAnnounced)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    SlixClient& bob = OnlineSlix("bob");
    const std::string errors[] = {"502", "404"};
    for (const auto& code : errors) {
        bob.Send("<presence type='error' to='" + alice.Full() + "'><error code='" + code
                 + "' type='cancel'><remote-server-timeout xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
                   "</presence>");
    }
    Sync(bob, alice);
    const auto announced = alice.Presences(EventPresenceError, Q(bob.FullJid()));
    ASSERT_EQ(announced.size(), 2u);
    // Only the codes of an unreachable server are shown to the user.
    const auto shown = alice.Gui(EventSessionGuiPresError);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().xml.contains(u"502"_s)) << S(shown.front().xml);
    // An error leaves the contact's stored presence alone.
    EXPECT_NE(alice.session->PPDB().FindPres(Q(Jid("bob")), u"slix"_s), nullptr);
}

TEST_F(JabberPresencePeerTest, AnInvisibleLoginReceivesMessagesAndSendsOnlyDirectedPresences)
{
    Account("alice", {{.jid = Jid("bob"), .name = "Bob"}, {.jid = Jid("carol"), .name = "Carol"}});
    Account("bob", {{.jid = Jid("alice"), .name = "Alice"}});
    Account("carol", {{.jid = Jid("alice"), .name = "Alice"}});
    SlixClient& bob = OnlineSlix("bob");
    SlixClient& carol = OnlineSlix("carol");
    ImClient& alice = LoggedIn("alice", {.invisible = true});

    // She sees her contacts; they do not see her.
    ASSERT_TRUE(PumpUntil([&] { return alice.session->PPDB().FindPres(Q(Jid("bob")), QString()) != nullptr; }));
    ASSERT_TRUE(PumpUntil([&] { return alice.session->PPDB().FindPres(Q(Jid("carol")), QString()) != nullptr; }));

    // A message to her bare JID reaches the invisible session.
    bob.SendMessage(Jid("alice"), "chat", "are you there", "inv-1");
    ASSERT_TRUE(PumpUntil([&] { return !alice.Gui(EventSessionGuiChat, u"are you there"_s).empty(); }))
        << alice.Events();

    // While invisible, a change of status goes to the presence targets only.
    alice.session->AddPresenceTarget(Q(bob.FullJid()));
    alice.session->AddPresenceTarget(Q(bob.FullJid()));
    alice.session->SetPresence(u"dnd"_s, u"busy for bob"_s, 2);
    const SlixStanza directed = bob.WaitFor(
        [&](const SlixStanza& s) { return IsPresenceFrom(s, alice.Full()) && s.Contains("busy for bob"); },
        "the directed presence");
    EXPECT_EQ(directed.type, "");
    EXPECT_TRUE(directed.Contains("<show>dnd</show>")) << directed.xml;
    EXPECT_TRUE(directed.Contains("<priority>2</priority>")) << directed.xml;

    // A later presence to bob alone marks the end of what carol could have been sent.
    alice.session->RemovePresenceTarget(Q(bob.FullJid()));
    alice.session->AddPresenceTarget(Q(carol.FullJid()));
    alice.session->SetPresence(QString(), u"hello carol"_s, 2);
    carol.WaitFor([&](const SlixStanza& s) { return IsPresenceFrom(s, alice.Full()) && s.Contains("hello carol"); },
                  "the presence directed to carol");
    bob.Iq("get", Server().Host(), "<ping xmlns='urn:xmpp:ping'/>");
    size_t copies = 0;
    for (const auto& stanza : bob.Stanzas()) {
        if (IsPresenceFrom(stanza, alice.Full()) && stanza.type.empty()) {
            EXPECT_TRUE(stanza.Contains("busy for bob")) << stanza.xml;
            ++copies;
        }
    }
    EXPECT_EQ(copies, 1u);
    for (const auto& stanza : carol.Stanzas()) {
        if (IsPresenceFrom(stanza, alice.Full()) && stanza.type.empty()) {
            EXPECT_TRUE(stanza.Contains("hello carol")) << stanza.xml;
        }
    }
}

// ---- messages ----

using JabberChatPeerTest = ImPeerTest;

TEST_F(JabberChatPeerTest, AChatBetweenTwoClientSessionsIsRoutedAndItsDeliveryRequestAnsweredOnce)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    ImClient& bob = LoggedIn("bob");

    alice.SendMessage(S(bob.session->GetBareJid()), u"chat"_s, u"hello bob"_s, u"c-1"_s, true);
    ASSERT_TRUE(PumpUntil([&] { return !bob.Gui(EventSessionGuiChat, u"hello bob"_s).empty(); })) << bob.Events();
    // One controller, keyed by the bare JID, holding the message for the window to come.
    TChatController* chat = bob.session->ChatList().FindChat(alice.FullJid());
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(chat->Queue().size(), 1u);
    EXPECT_EQ(S(chat->Queue().front()->ChildText(u"body"_s)), "hello bob");
    EXPECT_EQ(bob.session->ChatList().Count(), 1);

    auto isReceipt = [](const QString& xml) {
        return xml.contains(u"jabber:x:event"_s) && xml.contains(u"<id>c-1</id>"_s) && xml.contains(u"<delivered"_s);
    };
    ASSERT_TRUE(PumpUntil([&] { return std::any_of(alice.messages.begin(), alice.messages.end(), isReceipt); }));

    // A second message goes to the same controller; the two sessions' ends stay quiet otherwise.
    alice.SendMessage(S(bob.session->GetBareJid()), u"chat"_s, u"second"_s, u"c-2"_s, false);
    ASSERT_TRUE(PumpUntil([&] { return chat->Queue().size() == 2u; }));
    EXPECT_EQ(bob.session->ChatList().Count(), 1);
    EXPECT_EQ(std::count_if(alice.messages.begin(), alice.messages.end(), isReceipt), 1);
    // A receipt is no message for the user.
    EXPECT_TRUE(alice.Gui(EventSessionGuiChat).empty()) << alice.Events();
    EXPECT_TRUE(alice.Gui(EventSessionGuiMsgEvent).empty()) << alice.Events();
}

TEST_F(JabberChatPeerTest, ADeliveryRequestFromTheIndependentClientIsAnsweredWithItsId)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    SlixClient& bob = OnlineSlix("bob");
    const size_t mark = bob.Mark();
    bob.SendMessage(alice.Full(), "chat", "please confirm", "req-7", true);
    const SlixStanza receipt = bob.WaitFor(
        [&](const SlixStanza& s) { return s.name == "message" && s.Contains("jabber:x:event"); }, "the receipt", mark);
    EXPECT_EQ(receipt.from, alice.Full());
    EXPECT_TRUE(receipt.Contains("<id>req-7</id>")) << receipt.xml;
    EXPECT_TRUE(receipt.Contains("<delivered")) << receipt.xml;
    Sync(bob, alice);
    EXPECT_EQ(bob.Find([&](const SlixStanza& s) { return s.name == "message" && s.index != receipt.index; }, mark),
              std::nullopt);
}

struct TreatmentCase {
    int treatment;
    bool normalOpensChat;        // a normal message from a new contact opens a chat
    bool normalJoinsOpenChat;    // one from a contact with a chat goes to that chat
};

class JabberMessageTreatmentPeerTest : public ImPeerTest, public ::testing::WithParamInterface<TreatmentCase> {};

TEST_P(JabberMessageTreatmentPeerTest, HeadlinesAndNormalMessagesGoWhereTheSettingSays)
{
    const TreatmentCase c = GetParam();
    Account("alice", {{.jid = Jid("bob"), .name = "Bob"}, {.jid = Jid("carol"), .name = "Carol"}});
    Account("bob", {{.jid = Jid("alice"), .name = "Alice"}});
    Account("carol", {{.jid = Jid("alice"), .name = "Alice"}});
    ImClient& alice = LoggedIn("alice", {.msgTreatment = c.treatment});
    SlixClient& bob = OnlineSlix("bob");
    SlixClient& carol = OnlineSlix("carol");

    // Bob has a chat open with alice; carol has none. (A headline from a contact whose chat is
    // open goes where the chat's own listener takes it: not part of this test.)
    bob.SendMessage(alice.Full(), "chat", "a chat first", "m0");
    ASSERT_TRUE(PumpUntil([&] { return alice.session->ChatList().FindChat(Q(bob.FullJid())) != nullptr; }));
    carol.SendMessage(alice.Full(), "headline", "news for you", "m1");
    bob.SendMessage(alice.Full(), "normal", "normal from bob", "m2", true);
    carol.SendMessage(alice.Full(), "", "normal from carol", "m3", true);
    Sync(bob, alice);
    Sync(carol, alice);

    EXPECT_EQ(alice.Gui(EventSessionGuiHeadline, u"news for you"_s).size(), 1u);
    EXPECT_EQ(alice.Gui(EventSessionGuiMsgEvent, u"news for you"_s).size(), 0u);

    // Carol's normal message.
    EXPECT_EQ(alice.session->ChatList().FindChat(Q(carol.FullJid())) != nullptr, c.normalOpensChat);
    EXPECT_EQ(alice.Gui(EventSessionGuiChat, u"normal from carol"_s).size(), c.normalOpensChat ? 1u : 0u);
    EXPECT_EQ(alice.Gui(EventSessionGuiMsgEvent, u"normal from carol"_s).size(), c.normalOpensChat ? 0u : 1u);

    // Bob's normal message, with his chat open.
    TChatController* bobChat = alice.session->ChatList().FindChat(Q(bob.FullJid()));
    ASSERT_NE(bobChat, nullptr);
    EXPECT_EQ(bobChat->Queue().size(), c.normalJoinsOpenChat ? 2u : 1u);
    EXPECT_EQ(alice.Gui(EventSessionGuiMsgEvent, u"normal from bob"_s).size(), c.normalJoinsOpenChat ? 0u : 1u);

    // Every delivery request was answered once, wherever the message went.
    for (SlixClient* sender : {&bob, &carol}) {
        const std::string id = sender == &bob ? "m2" : "m3";
        size_t receipts = 0;
        for (const auto& stanza : sender->Stanzas())
            receipts += stanza.name == "message" && stanza.Contains("<id>" + id + "</id>");
        EXPECT_EQ(receipts, 1u) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, JabberMessageTreatmentPeerTest,
                         ::testing::Values(TreatmentCase {0, false, false}, TreatmentCase {1, true, true},
                                           TreatmentCase {2, false, true}),
                         [](const auto& info) { return "MsgTreatment" + std::to_string(info.param.treatment); });

// ---- automatic answers ----

using JabberRespondersPeerTest = ImPeerTest;

TEST_F(JabberRespondersPeerTest, VersionTimeLastAndDiscoveryAreAnsweredAndAnUnknownQueryGets501)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    CreateResponders(*alice.session, alice.responders);
    SlixClient& bob = OnlineSlix("bob");

    const SlixStanza version = bob.Iq("get", alice.Full(), "<query xmlns='jabber:iq:version'/>");
    EXPECT_EQ(version.type, "result") << version.xml;
    EXPECT_EQ(version.from, alice.Full());
    EXPECT_TRUE(version.Contains("<name>Vexa</name>")) << version.xml;
    EXPECT_TRUE(version.Contains("<os>RigOS 7</os>")) << version.xml;
    EXPECT_TRUE(version.Contains("<version>")) << version.xml;

    const SlixStanza time = bob.Iq("get", alice.Full(), "<query xmlns='jabber:iq:time'/>");
    EXPECT_EQ(time.type, "result") << time.xml;
    EXPECT_TRUE(time.Contains("<utc>") && time.Contains("<tz>") && time.Contains("<display>")) << time.xml;

    const SlixStanza last = bob.Iq("get", alice.Full(), "<query xmlns='jabber:iq:last'/>");
    EXPECT_EQ(last.type, "result") << last.xml;
    EXPECT_TRUE(last.Contains("seconds=\"42\"")) << last.xml;

    const SlixStanza info = bob.Iq("get", alice.Full(), "<query xmlns='http://jabber.org/protocol/disco#info'/>");
    EXPECT_EQ(info.type, "result") << info.xml;
    EXPECT_TRUE(info.Contains("category=\"user\"")) << info.xml;
    EXPECT_TRUE(info.Contains("var=\"jabber:iq:version\"")) << info.xml;
    const SlixStanza items = bob.Iq("get", alice.Full(), "<query xmlns='http://jabber.org/protocol/disco#items'/>");
    EXPECT_EQ(items.type, "result") << items.xml;

    const SlixStanza unknown = bob.Iq("set", alice.Full(), "<query xmlns='rilo:nobody-knows'><a>1</a></query>");
    EXPECT_EQ(unknown.type, "error") << unknown.xml;
    EXPECT_TRUE(unknown.Contains("code=\"501\"")) << unknown.xml;
    EXPECT_TRUE(unknown.Contains("rilo:nobody-knows")) << unknown.xml;

    // Each automatic answer told the user whom it answered, by the contact's name.
    const QList<QStringList> notices = alice.shell.calls.Of(u"DoNotify"_s);
    ASSERT_GE(notices.size(), 5);
    EXPECT_EQ(notices.front(), (QStringList{u"notify_autoresponse"_s, u"版本 查询来自: bob"_s, u"22"_s}));
}

TEST_F(JabberRespondersPeerTest, AContactTheUserDeniedGetsNoAnswerAfterTheServerTookTheAction)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    CreateResponders(*alice.session, alice.responders);
    SlixClient& bob = OnlineSlix("bob");

    // The privacy action goes through the server, which marks bob's side too.
    const size_t mark = bob.Mark();
    alice.Item(Jid("bob"))->Deny();
    ASSERT_TRUE(PumpUntil([&] { return alice.session->IsDenied(Q(Jid("bob"))); })) << alice.Events();
    bool byUser = false;
    EXPECT_TRUE(alice.session->CheckBlock(Q(Jid("bob")), byUser));
    EXPECT_TRUE(byUser);
    bob.WaitFor([&](const SlixStanza& s) { return s.type == "set" && s.Contains("action=\"block\""); },
                "the push that alice blocked bob", mark);

    const qsizetype before = alice.shell.calls.Count(u"DoNotify"_s);
    const size_t from = bob.Mark();
    bob.Send("<iq type='get' id='denied-version' to='" + alice.Full() + "'><query xmlns='jabber:iq:version'/></iq>");
    Sync(bob, alice);
    EXPECT_EQ(bob.Find([](const SlixStanza& s) { return s.id == "denied-version"; }, from), std::nullopt);
    EXPECT_EQ(alice.shell.calls.Count(u"DoNotify"_s), before);

    // Allowed again, he is answered.
    alice.Item(Jid("bob"))->Allow();
    ASSERT_TRUE(PumpUntil([&] { return !alice.session->IsDenied(Q(Jid("bob"))); })) << alice.Events();
    EXPECT_EQ(bob.Iq("get", alice.Full(), "<query xmlns='jabber:iq:version'/>").type, "result");
}

// ---- what another entity must not be able to do ----

using JabberSpoofPeerTest = ImPeerTest;

TEST_F(JabberSpoofPeerTest, ARosterPushFromAnotherEntityIsRefused)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    SlixClient& bob = OnlineSlix("bob");
    const size_t items = alice.session->Roster().Count();

    bob.Send("<iq type='set' id='spoof-push' to='" + alice.Full() + "'><query xmlns='jabber:iq:roster'><item jid='"
             + Jid("mallory") + "' name='Mallory' subscription='both'/><item jid='" + Jid("bob")
             + "' name='Renamed by bob' subscription='remove'/></query></iq>");
    Sync(bob, alice);
    EXPECT_EQ(alice.Item(Jid("mallory")), nullptr);
    ASSERT_NE(alice.Item(Jid("bob")), nullptr);
    EXPECT_EQ(S(alice.Item(Jid("bob"))->name), "bob");
    EXPECT_EQ(alice.session->Roster().Count(), items);
}

TEST_F(JabberSpoofPeerTest, ADeniedContactCannotLiftTheDenyWithAPrivacyResultOfItsOwn)
{
    Friends("alice", "bob");
    ImClient& alice = LoggedIn("alice");
    SlixClient& bob = OnlineSlix("bob");
    const QString bobJid = Q(Jid("bob"));
    alice.Item(Jid("bob"))->Deny();
    ASSERT_TRUE(PumpUntil([&] { return alice.session->IsDenied(bobJid); })) << alice.Events();

    // Bob answers as if he were the server, about himself, naming himself or not.
    QStringList forged;
    TListenerHandle privacy = alice.session->Listen(u"/packet/iq/query[@xmlns=\"jabber:iq:privacy\"]"_s,
        [&](const QString&, TXMLTag* tag) { forged.append(tag->GetAttr(u"id"_s)); });
    bob.Send("<iq type='result' id='lift-1' to='" + alice.Full()
        + "'><query xmlns='jabber:iq:privacy'><item jid='" + Jid("bob") + "' action='allow'/></query></iq>");
    bob.Send("<iq type='result' id='lift-2' to='" + alice.Full()
        + "'><query xmlns='jabber:iq:privacy'><item action='allow'/></query></iq>");
    Sync(bob, alice);
    ASSERT_EQ(forged, (QStringList { u"lift-1"_s, u"lift-2"_s })) << "the forged results reached the client";

    EXPECT_EQ(alice.Item(Jid("bob"))->GetAction(), u"deny"_s);
    EXPECT_TRUE(alice.session->IsDenied(bobJid));
    bool byUser = false;
    EXPECT_TRUE(alice.session->CheckBlock(Q(bob.FullJid()), byUser));
    EXPECT_TRUE(byUser);
    // His chats are still dropped.
    bob.SendMessage(Jid("alice"), "chat", "let me in", "lift-chat");
    Sync(bob, alice);
    EXPECT_TRUE(alice.Gui(EventSessionGuiChat).empty()) << alice.Events();
}

TEST_F(JabberSpoofPeerTest, ANicknameExtensionAboutSomeoneElseIsRefused)
{
    Account("alice", {{.jid = Jid("bob"), .name = "Bob"}, {.jid = Jid("carol"), .name = "Carol"}});
    Account("bob", {{.jid = Jid("alice"), .name = "Alice"}});
    ImClient& alice = LoggedIn("alice");
    SlixClient& bob = OnlineSlix("bob");

    // About someone else: refused. About the sender himself: taken (and it marks the end).
    bob.Send("<presence to='" + alice.Full() + "'><ex xmlns='vcard-temp' from='" + Jid("carol")
             + "'><nick>Spoofed</nick><idiograph>x</idiograph></ex></presence>");
    bob.Send("<presence to='" + alice.Full() + "'><ex xmlns='vcard-temp' from='" + Jid("bob")
             + "'><nick>Bob Himself</nick><idiograph>my sign</idiograph></ex></presence>");
    ASSERT_TRUE(PumpUntil([&] { return alice.Item(Jid("bob"))->name == u"Bob Himself"_s; }))
        << S(alice.Item(Jid("bob"))->name);
    EXPECT_EQ(S(alice.Item(Jid("bob"))->sign), "my sign");
    EXPECT_EQ(S(alice.Item(Jid("carol"))->name), "Carol");
    EXPECT_TRUE(alice.Item(Jid("carol"))->sign.isEmpty());
}

} // namespace
} // namespace rilo

#endif
