/*
 * Checks what a session sends and remembers about its own presence, and how it answers questions
 * about blocking and sharing. SetPresence stores its values in OwnPresence and, when connected,
 * sends them either as a general stanza or, while invisible after the first presence, only to the
 * listed targets. Blocking edits the active profile's list, whereas the privacy questions are
 * answered from the actions the roster pushes. The fixture starts without a connection; a test
 * calls Connect or Authenticate when it needs one, and reads the results from sent and log.
 */
#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

#include "support/session_fixture.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

class JabberOwnPresenceTest : public test::SessionFixture {
protected:
    // The session is made but left unconnected, since several tests check what happens without a
    // connection. The events are logged from the start, before any of them can fire.
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeSession();
        UseRecordingAuth();
        for (const QString& event : {EventSessionBeforePresence, EventSessionPresence, EventSessionBlock,
                                    EventSessionUnblock}) {
            session->RegisterCallback(event, [this](const QString& fired, TXMLTag* tag) {
                // With a tag the entry reads event, tag name, colon and jid, such as
                // "/session/before_presence presence:" where the tag has no jid. Without a tag it
                // is the event alone.
                log.append(tag ? fired + u' ' + tag->GetName() + u':' + tag->GetAttr(u"jid"_s) : fired);
            });
        }
    }

    // Dropping what the connection itself sent lets the tests count stanzas from zero.
    void Connect()
    {
        session->Connect();
        sent.clear();
    }

    // Logs in as far as the presence is concerned: the first presence is still pending.
    void Authenticate()
    {
        Connect();
        session->SetFirstPresencePending(true);
    }

    // Delivers a roster push as the server would. The action attribute is what IsDenied,
    // CheckBlock and GetPrivacyAction later go by.
    void PushItem(const QString& jid, const QString& action)
    {
        Receive(uR"(<iq type="set" id="p1"><query xmlns="jabber:iq:roster"><item jid="%1" subscription="both" )"
                uR"(action="%2"/></query></iq>)"_s.arg(jid, action));
    }

    QStringList log;
};

TEST_F(JabberOwnPresenceTest, WithoutConnectionOnlyTheValuesAreStored)
{
    // Offline, not even the before_presence event fires; the values simply stay in OwnPresence.
    session->SetPresence(u"away"_s, u"Out"_s, 4);
    EXPECT_EQ(session->OwnPresence().Show(), u"away"_s);
    EXPECT_EQ(session->OwnPresence().Status(), u"Out"_s);
    EXPECT_EQ(session->OwnPresence().Priority(), 4);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(log.isEmpty());
}

TEST_F(JabberOwnPresenceTest, SendsThePresenceWithListenerAndExtraXml)
{
    Authenticate();
    // The listener may change the stanza before it is sent. Its child stands ahead of the status
    // in the result, so the event fires before the session adds its own elements; the extra XML is
    // appended after them.
    session->RegisterCallback(EventSessionBeforePresence,
                              [](const QString&, TXMLTag* tag) { tag->AddChildWithText(u"x"_s, u"plug"_s); });
    session->OwnPresence().SetExtraPresenceXml(QStringList { u"<c node=\"n\"/>"_s });
    session->SetPresence(u"chat"_s, u"Hi"_s, 5);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0), uR"(<presence><x>plug</x><status>Hi</status><show>chat</show><priority>5</priority>)"
                          uR"(<c node="n"/></presence>)"_s);
    // The first event passes the unfinished stanza, the second comes without a tag. Sending also
    // clears the pending flag, which decides how an invisible presence is sent next time.
    EXPECT_EQ(log, (QStringList{u"/session/before_presence presence:"_s, u"/session/presence"_s}));
    EXPECT_FALSE(session->FirstPresencePending());
}

TEST_F(JabberOwnPresenceTest, PriorityMinusOneIsSentAsZero)
{
    Connect();
    // The -1 is replaced only in the stanza and stays in the stored value. The empty show is left
    // out of the XML.
    session->SetPresence(QString(), u"On"_s, -1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0), u"<presence><status>On</status><priority>0</priority></presence>"_s);
    EXPECT_EQ(session->OwnPresence().Priority(), -1);
}

TEST_F(JabberOwnPresenceTest, InvisibleLoginThenOnlyTheTargetsSeeChanges)
{
    Authenticate();
    session->OwnPresence().SetInvisible(true);
    // While the first presence is pending, being invisible means one stanza to the server with
    // type invisible. After that, changes go to the targets or, with none, nowhere.
    session->SetPresence(QString(), u"On"_s, 1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0), uR"(<presence type="invisible"><status>On</status><priority>1</priority></presence>)"_s);

    // No targets: nothing goes out.
    sent.clear();
    session->SetPresence(u"away"_s, u"Out"_s, 1);
    EXPECT_TRUE(sent.isEmpty());

    session->AddPresenceTarget(u"bob@example.net"_s);
    session->AddPresenceTarget(u"carol@example.net/Vexa"_s);
    // Bob is added a second time on purpose: the targets hold no duplicates, so he gets one stanza
    // and a single removal takes him out.
    session->AddPresenceTarget(u"bob@example.net"_s);
    session->SetPresence(u"dnd"_s, u"Busy"_s, 1);
    EXPECT_EQ(sent, (QStringList{
                        uR"(<presence to="bob@example.net"><status>Busy</status><show>dnd</show><priority>1</priority></presence>)"_s,
                        uR"(<presence to="carol@example.net/Vexa"><status>Busy</status><show>dnd</show><priority>1</priority></presence>)"_s,
                    }));

    session->RemovePresenceTarget(u"bob@example.net"_s);
    EXPECT_EQ(session->OwnPresence().PresenceTargets(), QStringList { u"carol@example.net/Vexa"_s });
}

TEST_F(JabberOwnPresenceTest, BackFromAwayPlaysThePauseQueue)
{
    Connect();
    int played = 0;
    // Pauses the session again and queues one event. Called once per away state, it leaves three
    // events waiting.
    auto queue = [&] {
        session->Pause();
        TXMLTag tag(u"message"_s);
        session->QueueEvent(u"/packet"_s, &tag, [&](const QString&, TXMLTag*) { ++played; });
    };
    for (const QString& show : {u"away"_s, u"xa"_s, u"dnd"_s}) {
        queue();
        session->SetPresence(show, QString(), 0);
        // Away, xa and dnd must not release the queue, so played is still 0 after the loop.
        EXPECT_TRUE(session->Paused()) << show.toStdString();
    }
    EXPECT_EQ(played, 0);
    // Leaving the away states resumes the session and plays the three queued events within this
    // call.
    session->SetPresence(u"chat"_s, QString(), 0);
    EXPECT_FALSE(session->Paused());
    EXPECT_EQ(played, 3);
}

TEST_F(JabberOwnPresenceTest, BlockKeepsTheProfilesListAndAlwaysFires)
{
    session->Block(TJabberID(u"bob@example.net/Vexa"_s));
    // The resource is cut off, so this is a repeat of the first call: the list keeps one entry but
    // the event fires again. The second UnBlock likewise finds nothing left to remove and still
    // fires.
    session->Block(TJabberID(u"bob@example.net"_s));
    EXPECT_EQ(session->ActiveProfile()->Blockers, QStringList{u"bob@example.net"_s});
    session->UnBlock(TJabberID(u"bob@example.net/Vexa"_s));
    session->UnBlock(TJabberID(u"bob@example.net"_s));
    EXPECT_TRUE(session->ActiveProfile()->Blockers.isEmpty());
    EXPECT_EQ(log, (QStringList{u"/session/block block:bob@example.net"_s, u"/session/block block:bob@example.net"_s,
                                u"/session/unblock unblock:bob@example.net"_s,
                                u"/session/unblock unblock:bob@example.net"_s}));
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberOwnPresenceTest, BlockChangesTheListOfTheProfileActiveNow)
{
    TJabberProfile* first = session->ActiveProfile();
    TJabberProfile* second = session->Prefs().AddProfile(u"second"_s);
    second->Priority = 9;
    // The new profile has index 1, after the one that was there already. Activating it also loads
    // its priority of 9 into the own presence.
    session->ActivateProfile(1);
    EXPECT_EQ(session->OwnPresence().Priority(), 9);
    session->Block(TJabberID(u"bob@example.net"_s));
    EXPECT_EQ(second->Blockers, QStringList { u"bob@example.net"_s });
    EXPECT_TRUE(first->Blockers.isEmpty());

    session->ActivateProfile(0);
    // The block list changes the same profile list as the session's own Block.
    session->BlockList().Block(TJabberID(u"carol@example.net"_s));
    // Bob is blocked in the second profile, but the first is active now, so this call must leave
    // his entry alone.
    session->UnBlock(TJabberID(u"bob@example.net"_s));
    EXPECT_EQ(first->Blockers, QStringList { u"carol@example.net"_s });
    EXPECT_EQ(second->Blockers, QStringList { u"bob@example.net"_s });
}

TEST_F(JabberOwnPresenceTest, TheSessionAndItsPartsAnswerAlike)
{
    Authenticate();
    // Values are set here through the part and read through the session, and the other way round,
    // to show that both work on the same state.
    TJabberOwnPresence& own = session->OwnPresence();
    own.SetInvisible(true);
    own.AddPresenceTarget(u"bob@example.net"_s);
    session->SetPresence(QString(), u"first"_s, 1);
    // The first presence goes to everyone as invisible; later ones to the targets only.
    session->SetPresence(u"dnd"_s, u"busy"_s, 2);
    EXPECT_EQ(sent,
        (QStringList {
            uR"(<presence type="invisible"><status>first</status><priority>1</priority></presence>)"_s,
            uR"(<presence to="bob@example.net"><status>busy</status><show>dnd</show><priority>2</priority></presence>)"_s }));
    EXPECT_EQ(own.Show(), u"dnd"_s);
    EXPECT_EQ(own.Status(), u"busy"_s);
    session->RemovePresenceTarget(u"bob@example.net"_s);
    EXPECT_TRUE(own.PresenceTargets().isEmpty());

    PushItem(u"bob@example.net"_s, u"deny"_s);
    const TJabberBlockList& blocks = session->BlockList();
    // The roster item has the bare JID; a question about the full one must still find it.
    EXPECT_TRUE(blocks.IsDenied(u"bob@example.net/Vexa"_s));
    EXPECT_EQ(blocks.IsDenied(u"bob@example.net"_s), session->IsDenied(u"bob@example.net"_s));
    EXPECT_EQ(blocks.GetPrivacyActionJid(TJabberID(u"bob@example.net"_s)), u"deny"_s);
}

TEST_F(JabberOwnPresenceTest, PrivacyQuestionsFollowTheRosterAction)
{
    Connect();
    struct Case {
        const char16_t* action;
        bool denied;
        bool blocked;
        bool byUser;
    };
    // Deny and stop count as denied and as blocked by the user. Block counts as blocked only:
    // CheckBlock is true while IsDenied is false and byUser is false.
    const Case cases[] = {{u"allow", false, false, false},
                          {u"deny", true, true, true},
                          {u"stop", true, true, true},
                          {u"block", false, true, false}};
    for (const Case& c : cases) {
        const QString action = QString::fromUtf16(c.action);
        PushItem(u"bob@example.net"_s, action);
        // The capital B and the resource differ from the pushed item, so the lookup has to ignore
        // both.
        EXPECT_EQ(session->GetPrivacyAction(u"Bob@example.net/Vexa"_s), action);
        EXPECT_EQ(session->IsDenied(u"bob@example.net/Vexa"_s), c.denied) << action.toStdString();
        // Starts as the opposite of the expected value, so a CheckBlock that left it untouched
        // would fail.
        bool byUser = !c.byUser;
        EXPECT_EQ(session->CheckBlock(u"bob@example.net"_s, byUser), c.blocked) << action.toStdString();
        EXPECT_EQ(byUser, c.byUser) << action.toStdString();
    }
    // For a contact outside the roster, byUser must be reset to false too, not only the result.
    bool byUser = true;
    EXPECT_FALSE(session->CheckBlockJid(TJabberID(u"nobody@example.net"_s), byUser));
    EXPECT_FALSE(byUser);
    EXPECT_FALSE(session->IsDeniedJid(TJabberID(u"nobody@example.net"_s)));
    EXPECT_EQ(session->GetPrivacyAction(u"nobody@example.net"_s), QString());
}

TEST_F(JabberOwnPresenceTest, SharingFollowsTheListAndTheRoster)
{
    Connect();
    PushItem(u"bob@example.net"_s, u"allow"_s);
    PushItem(u"carol@example.net/Vexa"_s, u"allow"_s);
    session->Prefs().SetStringList(u"UnShares"_s, QStringList{u"bob@example.net"_s});
    // With this off only the UnShares list counts, and it matches by bare JID. With it on,
    // contacts missing from the roster are unshared as well.
    session->Prefs().SetBool(u"UnShare_nonroster"_s, false);
    EXPECT_TRUE(session->IsUnshared(u"bob@example.net/Vexa"_s));
    EXPECT_FALSE(session->IsUnshared(u"stranger@example.net"_s));

    session->Prefs().SetBool(u"UnShare_nonroster"_s, true);
    EXPECT_TRUE(session->IsUnshared(u"stranger@example.net"_s));
    // In the roster only under its full form: still shared.
    EXPECT_FALSE(session->IsUnshared(u"carol@example.net/Vexa"_s));
    // With the list empty, bob is shared again even though UnShare_nonroster is still on, because
    // he is in the roster.
    session->Prefs().SetStringList(u"UnShares"_s, QStringList());
    EXPECT_FALSE(session->IsUnshared(u"bob@example.net"_s));
}

TEST_F(JabberOwnPresenceTest, LogoffTransportsSendsUnavailableToEachGateway)
{
    // Each name is put in front of the server's domain to form the gateway's address. The first
    // call runs without a connection and must send nothing.
    session->Prefs().SetStringList(u"notautologins"_s, QStringList{u"icq"_s, u"msn"_s});
    session->LogoffTransports();
    EXPECT_TRUE(sent.isEmpty());
    Connect();
    session->LogoffTransports();
    EXPECT_EQ(sent, (QStringList{uR"(<presence to="icq.example.net" type="unavailable"/>)"_s,
                                 uR"(<presence to="msn.example.net" type="unavailable"/>)"_s}));
}

TEST_F(JabberOwnPresenceTest, ServerOrSelfMeansNoSenderTheDomainOrTheOwnBareJid)
{
    // The comparison ignores the case of the domain, and an empty sender counts as the server.
    for (const QString& from : {QString(), u"example.net"_s, u"EXAMPLE.net"_s, u"alice@Example.net"_s})
        EXPECT_TRUE(session->IsServerOrSelf(from)) << from.toStdString();
    // The own full JID does not count as self: only the bare form does.
    for (const QString& from : {u"bob@example.net"_s, u"alice@example.net/home"_s, u"example.org"_s})
        EXPECT_FALSE(session->IsServerOrSelf(from)) << from.toStdString();
}

TEST_F(JabberOwnPresenceTest, EndOfTheStreamClearsTheTargets)
{
    Connect();
    session->AddPresenceTarget(u"bob@example.net"_s);
    // Targets must not outlive the stream. Left in place, they would still be sent the presence
    // changes of an invisible user after the next login.
    session->HandleDisconnected();
    EXPECT_TRUE(session->OwnPresence().PresenceTargets().isEmpty());
}

} // namespace
} // namespace rilo
