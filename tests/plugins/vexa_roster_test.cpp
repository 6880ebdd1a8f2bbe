// The roster, presence-database, presence and roster-item automation objects over a session
// with a recording stream, called through their slots and late-bound.

#include "plugins/vexa_roster.h"

#include "core/jabber_pres.h"
#include "core/jabber_roster.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Holds the reference an out parameter hands over.
template <class I> TComPtr<I> Take(I* object)
{
    return TComPtr<I>::Attach(object);
}

// Both objects are built on one shared link to the session, and the tests rely on what the setup
// feeds in: a roster of two contacts, bob with two groups and carol with neither name nor group,
// and presences for bob's resources pc and phone. Changing that data changes the expected counts,
// order and priorities below.
class VexaRosterTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        // The link holds a plain pointer to the session. Keeping it in the fixture lets a test
        // clear it underneath objects that already exist.
        link = std::make_shared<TAutomationLink>(TAutomationLink { session.get() });
        roster = TComPtr<IVEXARoster>::Attach(new TVexaRoster(link));
        ppdb = TComPtr<IVEXAPPDB>::Attach(new TVexaPPDB(link));
        Receive(uR"(<iq type="set" id="push1"><query xmlns="jabber:iq:roster">
            <item jid="bob@example.net" name="Bob" subscription="both"><group>Friends</group><group>Work</group></item>
            <item jid="carol@example.net" subscription="to"/></query></iq>)"_s);
        // The resource pc comes first in the lookups below with priority 5 against phone's 1,
        // while phone, sent second, is the last presence received. The tests use both facts.
        Presence(u"bob@example.net/pc"_s, u"<priority>5</priority><show>away</show>"_s);
        Presence(u"bob@example.net/phone"_s, u"<priority>1</priority>"_s);
    }

    void Presence(const QString& from, const QString& inner, const QString& type = QString())
    {
        // The three-argument form fills all the places in one pass, so a percent sign with a digit
        // inside the inner XML is not replaced again. Without a type the attribute is left out
        // altogether, which in XMPP means available.
        Receive(u"<presence from=\"%1\"%2>%3</presence>"_s.arg(
            from, type.isEmpty() ? QString() : u" type=\"%1\""_s.arg(type), inner));
    }

    // The presence of the JID and resource (empty: the first) through the object.
    TComPtr<IVEXAPresence> Find(const VexaText& jid, const VexaText& resource)
    {
        // Starts as null, so a lookup that writes nothing yields an empty pointer. The check is an
        // EXPECT because ASSERT cannot be used in a function that returns a value.
        IVEXAPresence* found = nullptr;
        EXPECT_EQ(ppdb->Find(jid, resource, &found), kOk);
        return Take(found);
    }

    // Takes the getter as a member pointer, so one helper reads the different text properties and
    // checks each result code.
    static QString Text(IVEXAPresence& p, TResult (IVEXAPresence::*get)(VexaText*))
    {
        VexaText value;
        EXPECT_EQ((p.*get)(&value), kOk);
        return FromVexa(value);
    }

    TAutomationLinkPtr link;
    TComPtr<IVEXARoster> roster;
    TComPtr<IVEXAPPDB> ppdb;
};

TEST_F(VexaRosterTest, PresencesAreFoundByResourceAndWalkedWithNext)
{
    const TComPtr<IVEXAPresence> first = Find(u"bob@example.net", u"");
    ASSERT_TRUE(first);
    EXPECT_EQ(Text(*first.Get(), &IVEXAPresence::get_fromJid), u"bob@example.net/pc"_s);
    EXPECT_EQ(Text(*first.Get(), &IVEXAPresence::get_Show), u"away"_s);

    IVEXAPresence* next = nullptr;
    // The resource passed is the one to continue after: pc leads to phone, and phone leads to
    // none.
    ASSERT_EQ(ppdb->Next(u"bob@example.net", u"pc", &next), kOk);
    const TComPtr<IVEXAPresence> second = Take(next);
    ASSERT_TRUE(second);
    EXPECT_EQ(Text(*second.Get(), &IVEXAPresence::get_fromJid), u"bob@example.net/phone"_s);
    // Past the last resource, and for a contact without presence: none, with success.
    ASSERT_EQ(ppdb->Next(u"bob@example.net", u"phone", &next), kOk);
    // The variable still held the pointer from the call before, so null here shows that the call
    // wrote it.
    EXPECT_EQ(next, nullptr);
    EXPECT_FALSE(Find(u"carol@example.net", u""));

    int32_t count = 0;
    ASSERT_EQ(ppdb->get_Count(&count), kOk);
    // Contacts are counted, not resources: bob's two presences make one, and carol has none.
    EXPECT_EQ(count, 1);
}

TEST_F(VexaRosterTest, PresencePutsChangeTheHeldPresence)
{
    // Every call fetches a new object, so the 9 read back must have been stored in the session's
    // presence and not in the object that set it.
    ASSERT_EQ(Find(u"bob@example.net", u"phone")->put_Priority(9), kOk);
    int32_t priority = 0;
    ASSERT_EQ(Find(u"bob@example.net", u"phone")->get_Priority(&priority), kOk);
    EXPECT_EQ(priority, 9);
    ASSERT_EQ(Find(u"bob@example.net", u"phone")->put_Status(u"忙"), kOk);
    EXPECT_EQ(session->PPDB().FindPres(u"bob@example.net"_s, u"phone"_s)->status, u"忙"_s);

    VexaText xml;
    ASSERT_EQ(Find(u"bob@example.net", u"pc")->xml(&xml), kOk);
    EXPECT_TRUE(FromVexa(xml).startsWith(u"<presence"_s)) << FromVexa(xml).toStdString();
    EXPECT_TRUE(FromVexa(xml).contains(u"<show>away</show>"_s));
    // Starts as true so that the false expected below has to come from the call.
    VexaBool subscription = VexaTrue;
    ASSERT_EQ(Find(u"bob@example.net", u"pc")->isSubscription(&subscription), kOk);
    EXPECT_EQ(subscription, VexaFalse);
}

TEST_F(VexaRosterTest, APresenceThatWentAwayAnswersGoneAndLastPresenceReadsNone)
{
    const TComPtr<IVEXAPresence> kept = Find(u"bob@example.net", u"phone");
    IVEXAPresence* last = nullptr;
    ASSERT_EQ(ppdb->get_LastPresence(&last), kOk);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(Text(*Take(last).Get(), &IVEXAPresence::get_fromJid), u"bob@example.net/phone"_s);

    Presence(u"bob@example.net/phone"_s, QString(), u"unavailable"_s);
    // Once the last received presence has gone, the answer is none; it does not fall back to pc,
    // which is still online.
    ASSERT_EQ(ppdb->get_LastPresence(&last), kOk);
    EXPECT_EQ(last, nullptr);
    // The object kept by the plug-in no longer reaches the freed presence.
    VexaText status;
    EXPECT_EQ(kept->get_Status(&status), kObjectGone);
    EXPECT_EQ(kept->put_Priority(3), kObjectGone);
    EXPECT_TRUE(Find(u"bob@example.net", u"pc"));
}

TEST_F(VexaRosterTest, RosterItemsAreListedAndReadThroughTheirObjects)
{
    int32_t count = 0;
    ASSERT_EQ(roster->Count(&count), kOk);
    ASSERT_EQ(count, 2);
    QStringList jids;
    for (int32_t i = 0; i < count; ++i) {
        IVEXARosterItem* item = nullptr;
        ASSERT_EQ(roster->Item(i, &item), kOk);
        VexaText jid;
        ASSERT_EQ(Take(item)->get_JabberID(&jid), kOk);
        jids.append(FromVexa(jid));
    }
    EXPECT_EQ(jids, (QStringList { u"bob@example.net"_s, u"carol@example.net"_s }));
    // A non-null marker that is never dereferenced: index 2 is one past the end of two items, and
    // the call must overwrite it with null while still reporting success.
    IVEXARosterItem* none = reinterpret_cast<IVEXARosterItem*>(1);
    ASSERT_EQ(roster->Item(2, &none), kOk);
    EXPECT_EQ(none, nullptr);

    IVEXARosterItem* found = nullptr;
    // The lookup ignores case, as the roster holds the address in lower case.
    ASSERT_EQ(roster->Find(u"BOB@example.net", &found), kOk);
    const TComPtr<IVEXARosterItem> bob = Take(found);
    ASSERT_TRUE(bob);
    int32_t groups = 0;
    ASSERT_EQ(bob->get_GroupCount(&groups), kOk);
    EXPECT_EQ(groups, 2);
    // Group indexes start at 0, so 1 is the second group. Indexes outside 0 to 1 give empty text
    // and success, not an error.
    for (const auto& [index, expected] :
        { std::pair { 1, u"Work"_s }, std::pair { -1, QString() }, std::pair { 2, QString() } }) {
        VexaText group;
        ASSERT_EQ(bob->Group(index, &group), kOk);
        EXPECT_EQ(FromVexa(group), expected) << index;
    }
    // The nickname is the display name; its put changes the stored name only locally.
    sent.clear();
    // A name of one blank separates the two getters: the display name falls back to the JID, while
    // the raw name keeps the blank.
    ASSERT_EQ(bob->put_nickname(u" "), kOk);
    VexaText nick, raw;
    ASSERT_EQ(bob->get_nickname(&nick), kOk);
    ASSERT_EQ(bob->get_RawNickname(&raw), kOk);
    EXPECT_EQ(FromVexa(nick), u"bob@example.net"_s);
    EXPECT_EQ(FromVexa(raw), u" "_s);
    EXPECT_TRUE(sent.isEmpty());
    // Only this call sends the change to the server, as a single roster stanza.
    ASSERT_EQ(bob->Update(), kOk);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"jabber:iq:roster"_s));

    // Removed from the roster: the object answers gone.
    Receive(uR"(<iq type="set" id="push2"><query xmlns="jabber:iq:roster">
        <item jid="bob@example.net" subscription="remove"/></query></iq>)"_s);
    ASSERT_EQ(session->Roster().Find(u"bob@example.net"_s), nullptr);
    EXPECT_EQ(bob->get_nickname(&nick), kObjectGone);
}

TEST_F(VexaRosterTest, MembersAreReachedByDispatchId)
{
    TVariant result;
    // Count [8] () -> ItemCount
    ASSERT_EQ(roster->Invoke(8, kDispatchMethod, nullptr, 0, &result), kOk);
    EXPECT_EQ(result.Int, 2);
    // IVEXAPPDB Find [1] (JabberID, resource) -> Presence, then its Priority [4] get and put.
    TVariant args[2];
    // Arguments stand in declared order, the JID first. The second is text left unset, so the
    // first resource, pc, is found.
    args[0].Kind = TVariantKind::Text;
    args[0].Text = u"bob@example.net";
    args[1].Kind = TVariantKind::Text;
    ASSERT_EQ(ppdb->Invoke(1, kDispatchMethod, args, 2, &result), kOk);
    ASSERT_EQ(result.Kind, TVariantKind::Object);
    const TComPtr<IRiloUnknown> presence = TComPtr<IRiloUnknown>::Attach(result.Object);
    TComPtr<IVexaDispatch> dispatch;
    // The result arrives as the base interface, so the dispatch interface must be queried before
    // members can be called by id.
    ASSERT_EQ(presence->QueryInterface(IID_IVexaDispatch, dispatch.Out()), kOk);
    TVariant value;
    value.Kind = TVariantKind::Int;
    value.Int = 7;
    // One id serves both directions; the flag selects put or get. The put changes pc's priority
    // from 5 to 7, which the last check reads from the session itself.
    ASSERT_EQ(dispatch->Invoke(4, kDispatchPropertyPut, &value, 1, nullptr), kOk);
    ASSERT_EQ(dispatch->Invoke(4, kDispatchPropertyGet, nullptr, 0, &result), kOk);
    EXPECT_EQ(result.Int, 7);
    EXPECT_EQ(session->PPDB().FindPres(u"bob@example.net"_s, u"pc"_s)->priority, 7);
}

TEST_F(VexaRosterTest, AnItemObjectWithoutItemAndObjectsWithoutSessionFail)
{
    // The session is still there at this point, so the failure comes from the missing item alone
    // and reads as gone.
    const TComPtr<IVEXARosterItem> empty
        = TComPtr<IVEXARosterItem>::Attach(new TVexaRosterItem(link, QString()));
    VexaText text;
    EXPECT_EQ(empty->get_JabberID(&text), kObjectGone);
    // Clearing the shared link cuts off both objects at once. A missing session is reported as a
    // general failure, distinct from the gone code above.
    link->Session = nullptr;
    int32_t count = 0;
    EXPECT_EQ(roster->Count(&count), kFail);
    EXPECT_EQ(ppdb->get_Count(&count), kFail);
}

} // namespace
} // namespace rilo
