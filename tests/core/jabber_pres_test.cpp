#include "core/jabber_pres.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

#include "support/session_fixture.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

// ---- the indexed list under the database and the roster ----

TEST(IndexedStringListTest, LookupFollowsEveryChange)
{
    TIndexedStringList<QString> list;
    auto value = [](const char16_t* text) { return std::make_unique<QString>(QString::fromUtf16(text)); };
    list.Add(u"a"_s, value(u"a1"));
    list.Add(u"b"_s, value(u"b1"));
    list.Add(u"a"_s, value(u"a2"));
    EXPECT_EQ(*list.FindObject(u"a"_s), u"a1"_s);
    EXPECT_EQ(list.IndexOf(u"b"_s), 1);
    EXPECT_EQ(list.FindObject(u"A"_s), nullptr);

    // Deleting the first of two equal texts finds the other.
    list.Delete(0);
    EXPECT_EQ(*list.FindObject(u"a"_s), u"a2"_s);
    EXPECT_EQ(list.IndexOf(u"a"_s), 1);

    list.Insert(0, u"a"_s, value(u"a0"));
    EXPECT_EQ(*list.FindObject(u"a"_s), u"a0"_s);
    list.SetString(0, u"c"_s);
    EXPECT_EQ(*list.FindObject(u"a"_s), u"a2"_s);
    EXPECT_EQ(*list.FindObject(u"c"_s), u"a0"_s);
    list.SetObject(0, value(u"c1"));
    EXPECT_EQ(*list.FindObject(u"c"_s), u"c1"_s);
    list.Delete(list.IndexOf(u"b"_s));
    EXPECT_EQ(list.FindObject(u"b"_s), nullptr);
    EXPECT_EQ(list.IndexOf(u"b"_s), -1);
    list.Clear();
    EXPECT_EQ(list.FindObject(u"c"_s), nullptr);
    EXPECT_EQ(list.Count(), 0);
}

// ---- the presence stanza ----

TEST(JabberPresTest, NewPresenceIsEmptyWithoutPriority)
{
    const TJabberPres pres;
    EXPECT_EQ(pres.GetName(), u"presence"_s);
    EXPECT_EQ(pres.priority, -1);
    EXPECT_TRUE(pres.ToJid().Jid().isEmpty());
    EXPECT_TRUE(pres.FromJid().Jid().isEmpty());
    EXPECT_EQ(pres.ToXml(), u"<presence/>"_s);
}

TEST(JabberPresTest, ParseReadsTypeChildrenAndAddresses)
{
    TJabberPres pres;
    pres.Parse(*XmlFixture(uR"(<presence from="bob@example.net/Vexa" to="alice@example.net/home" type="x">)"
                           uR"(<status> Lunch </status><show>away</show><priority> 7 </priority></presence>)"_s));
    EXPECT_EQ(pres.type, u"x"_s);
    EXPECT_EQ(pres.status, u"Lunch"_s);
    EXPECT_EQ(pres.show, u"away"_s);
    EXPECT_EQ(pres.priority, 7);
    EXPECT_EQ(pres.FromJid().Resource(), u"Vexa"_s);
    EXPECT_EQ(pres.ToJid().Jid(), u"alice@example.net/home"_s);
    // The received children are not kept: serialising writes the fields.
    EXPECT_EQ(pres.ChildTags().Count(), 0);
}

TEST(JabberPresTest, PriorityIsMinusOneWithoutChildAndZeroWhenNotANumber)
{
    struct Case {
        const char16_t* xml;
        int priority;
    };
    for (const Case& c : {Case{u"<presence/>", -1}, Case{u"<presence><priority>abc</priority></presence>", 0},
                          Case{u"<presence><priority>-5</priority></presence>", -5},
                          Case{u"<presence><priority></priority></presence>", 0}}) {
        TJabberPres pres;
        pres.Parse(*XmlFixture(QString::fromUtf16(c.xml)));
        EXPECT_EQ(pres.priority, c.priority) << QString::fromUtf16(c.xml).toStdString();
    }
}

TEST(JabberPresTest, ErrorPresenceKeepsItsCode)
{
    TJabberPres pres;
    pres.Parse(*XmlFixture(uR"(<presence type="error"><error code="502"/></presence>)"_s));
    EXPECT_EQ(pres.error_code, u"502"_s);
    TJabberPres named;
    named.Parse(*XmlFixture(uR"(<presence type="error"><error type="cancel">)"
                            uR"(<remote-server-timeout xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error></presence>)"_s));
    EXPECT_EQ(named.error_code, u"504"_s);
}

TEST(JabberPresTest, SerialisationWritesTheFieldsAfterTheElementsOwnChildren)
{
    TJabberPres pres;
    pres.SetTo(std::make_unique<TJabberID>(u"bob@example.net/Vexa"_s));
    pres.SetFrom(std::make_unique<TJabberID>(u"alice@example.net/home"_s));
    pres.type = u"invisible"_s;
    pres.status = u"a < b"_s;
    pres.show = u"dnd"_s;
    pres.priority = 0;
    pres.AddChildWithText(u"x"_s, u"added"_s);
    pres.AppendXml(u"<raw/>"_s);
    const QString expected = uR"(<presence from="alice@example.net" to="bob@example.net/Vexa" type="invisible">)"
                             uR"(<x>added</x><status>a &lt; b</status><show>dnd</show><priority>0</priority>)"
                             uR"(<raw/></presence>)"_s;
    EXPECT_EQ(pres.ToXml(), expected);
    // Writing leaves the object as it was.
    EXPECT_EQ(pres.ToXml(), expected);
}

TEST(JabberPresTest, SubscriptionTypes)
{
    for (const QString& type : {u"subscribe"_s, u"subscribed"_s, u"unsubscribe"_s, u"unsubscribed"_s}) {
        TJabberPres pres;
        pres.type = type;
        EXPECT_TRUE(pres.IsSubscription()) << type.toStdString();
    }
    for (const QString& type : {QString(), u"unavailable"_s, u"error"_s, u"Subscribe"_s}) {
        TJabberPres pres;
        pres.type = type;
        EXPECT_FALSE(pres.IsSubscription()) << type.toStdString();
    }
}

// Presences parsed with the last address share it while it stays and take a new one whole.
TEST(JabberPresTest, ParseWithTheLastAddressKeepsEachPresencesOwnAddress)
{
    TJabberID last;
    const auto parse = [&last](const QString& to) {
        auto pres = std::make_unique<TJabberPres>();
        pres->Parse(*XmlFixture(uR"(<presence from="bob@example.net/Vexa" to="%1"/>)"_s.arg(to)), &last);
        return pres;
    };
    const auto first = parse(u"alice@example.net/home"_s);
    const auto second = parse(u"alice@example.net/home"_s);
    const auto other = parse(u"carol@example.org"_s);
    for (const auto& [pres, jid, user, domain, resource] : {
             std::tuple{first.get(), u"alice@example.net/home"_s, u"alice"_s, u"example.net"_s, u"home"_s},
             std::tuple{second.get(), u"alice@example.net/home"_s, u"alice"_s, u"example.net"_s, u"home"_s},
             std::tuple{other.get(), u"carol@example.org"_s, u"carol"_s, u"example.org"_s, QString()},
         }) {
        SCOPED_TRACE(jid.toStdString());
        EXPECT_EQ(pres->ToJid().Jid(), jid);
        EXPECT_EQ(pres->ToJid().User(), user);
        EXPECT_EQ(pres->ToJid().Domain(), domain);
        EXPECT_EQ(pres->ToJid().Resource(), resource);
    }
    EXPECT_EQ(last.Jid(), u"carol@example.org"_s);
    // Without an address the presence keeps none, and the last one stays.
    EXPECT_TRUE(parse(QString())->ToJid().Jid().isEmpty());
    EXPECT_EQ(last.Jid(), u"carol@example.org"_s);
}

// Addresses parsed one after another share repeated parts, yet each keeps its own.
TEST(JabberPresTest, SendersParsedInARowKeepTheirOwnParts)
{
    struct Case {
        QString from, user, domain, resource;
    };
    const Case cases[] = {
        {u"bob@example.net/Vexa"_s, u"bob"_s, u"example.net"_s, u"Vexa"_s},
        {u"carol@example.net/Vexa"_s, u"carol"_s, u"example.net"_s, u"Vexa"_s},
        {u"carol@example.net/pc"_s, u"carol"_s, u"example.net"_s, u"pc"_s},
        {u"dave@example.org/pc"_s, u"dave"_s, u"example.org"_s, u"pc"_s},
        {u"example.org"_s, {}, u"example.org"_s, {}},
        {u"erin@example.org/"_s, u"erin"_s, u"example.org"_s, {}},
        {u"example.net/pc"_s, {}, u"example.net"_s, u"pc"_s},
    };
    std::vector<std::unique_ptr<TJabberPres>> parsed;
    for (const Case& c : cases) {
        parsed.push_back(std::make_unique<TJabberPres>());
        parsed.back()->Parse(*XmlFixture(uR"(<presence from="%1"/>)"_s.arg(c.from)));
    }
    for (size_t i = 0; i < parsed.size(); ++i) {
        const TJabberID& from = parsed[i]->FromJid();
        SCOPED_TRACE(cases[i].from.toStdString());
        EXPECT_EQ(from.Jid(), cases[i].from);
        EXPECT_EQ(from.User(), cases[i].user);
        EXPECT_EQ(from.Domain(), cases[i].domain);
        EXPECT_EQ(from.Resource(), cases[i].resource);
    }
}

// ---- the presence database ----

class JabberPPDBTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        session->RegisterPresenceCallback([this](const QString& event, TXMLTag* tag, TJabberPres* pres) {
            ASSERT_NE(tag, nullptr);
            ASSERT_NE(pres, nullptr);
            log.append(event + u' ' + pres->FromJid().Jid());
        });
        session->RegisterCallback(EventSessionGuiPresError, [this](const QString& event, TXMLTag* tag) {
            log.append(event + (tag ? u" <presence>"_s : u" none"_s));
        });
        sent.clear();
    }

    TJabberPPDB& DB() { return session->PPDB(); }

    QStringList Resources(const QString& jid)
    {
        QStringList names;
        for (TJabberPres* pres = DB().FindPres(jid, QString()); pres; pres = DB().NextPres(pres))
            names.append(pres->FromJid().Resource() + u':' + QString::number(pres->priority));
        return names;
    }

    void Available(const QString& from, int priority)
    {
        Receive(uR"(<presence from="%1"><priority>%2</priority></presence>)"_s.arg(from).arg(priority));
    }

    QStringList log;
};

TEST_F(JabberPPDBTest, ResourcesAreKeptBestFirst)
{
    Available(u"bob@example.net/one"_s, 1);
    Available(u"bob@example.net/five"_s, 5);
    Available(u"bob@example.net/three"_s, 3);
    EXPECT_EQ(Resources(u"bob@example.net"_s), (QStringList{u"five:5"_s, u"three:3"_s, u"one:1"_s}));
    EXPECT_EQ(DB().FindPres(u"BOB@example.net"_s, QString())->priority, 5);
    EXPECT_EQ(DB().FindPres(u"bob@example.net"_s, u"three"_s)->priority, 3);
    EXPECT_EQ(DB().FindPres(u"bob@example.net"_s, u"none"_s), nullptr);
    EXPECT_EQ(DB().Count(), 1);
}

TEST_F(JabberPPDBTest, EqualPriorityGoesFirstAndNoPriorityGoesLast)
{
    Available(u"bob@example.net/a"_s, 0);
    Receive(uR"(<presence from="bob@example.net/none"/>)"_s);
    Available(u"bob@example.net/b"_s, 0);
    EXPECT_EQ(Resources(u"bob@example.net"_s), (QStringList{u"b:0"_s, u"a:0"_s, u"none:-1"_s}));
}

TEST_F(JabberPPDBTest, FirstPresenceGoesOnlineThenAvailable)
{
    Available(u"bob@example.net/a"_s, 1);
    Available(u"bob@example.net/b"_s, 1);
    Available(u"bob@example.net/a"_s, 2);
    EXPECT_EQ(log, (QStringList{u"/presence/online bob@example.net/a"_s, u"/presence/available bob@example.net/a"_s,
                                u"/presence/available bob@example.net/b"_s,
                                u"/presence/available bob@example.net/a"_s}));
    // The repeated resource replaced the first one.
    EXPECT_EQ(Resources(u"bob@example.net"_s), (QStringList{u"a:2"_s, u"b:1"_s}));
    EXPECT_EQ(DB().LastPresence(), DB().FindPres(u"bob@example.net"_s, u"a"_s));
}

// A listener that ends the connection frees the database: nothing may touch the presence after.
TEST_F(JabberPPDBTest, ConnectionEndedByAnOnlineListenerStopsTheAnnouncement)
{
    session->RegisterPresenceCallback([this](const QString& event, TXMLTag*, TJabberPres*) {
        if (event == EventPresenceOnline)
            session->Disconnect();
    });
    Available(u"bob@example.net/a"_s, 1);
    EXPECT_EQ(log, QStringList{u"/presence/online bob@example.net/a"_s});
    EXPECT_EQ(DB().Count(), 0);
    EXPECT_EQ(DB().LastPresence(), nullptr);
}

TEST_F(JabberPPDBTest, UnavailableRemovesTheResourceAndTheLastOneTheEntry)
{
    Available(u"bob@example.net/a"_s, 1);
    Available(u"bob@example.net/b"_s, 1);
    log.clear();
    Receive(uR"(<presence from="bob@example.net/a" type="unavailable"/>)"_s);
    EXPECT_EQ(log, QStringList{u"/presence/offline bob@example.net/a"_s});
    EXPECT_EQ(DB().LastPresence(), nullptr);
    EXPECT_EQ(Resources(u"bob@example.net"_s), QStringList{u"b:1"_s});
    Receive(uR"(<presence from="bob@example.net/b" type="unavailable"/>)"_s);
    EXPECT_EQ(DB().Count(), 0);
    EXPECT_EQ(DB().FindJidList(u"bob@example.net"_s), nullptr);
}

TEST_F(JabberPPDBTest, UnavailableForAnUnknownResourceFiresNothing)
{
    Available(u"bob@example.net/a"_s, 1);
    log.clear();
    Receive(uR"(<presence from="bob@example.net/zzz" type="unavailable"/>)"_s);
    Receive(uR"(<presence from="carol@example.net/a" type="unavailable"/>)"_s);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(DB().Count(), 1);
}

TEST_F(JabberPPDBTest, ContactThatBlockedTheUserIsStoredButHidden)
{
    Receive(uR"(<iq type="set" id="p1"><query xmlns="jabber:iq:roster">)"
            uR"(<item jid="bob@example.net" subscription="both" action="block"/></query></iq>)"_s);
    Available(u"bob@example.net/a"_s, 1);
    EXPECT_EQ(log, (QStringList{u"/presence/online bob@example.net/a"_s, u"/presence/available bob@example.net/a"_s}));
    EXPECT_EQ(DB().Count(), 1);
    EXPECT_TRUE(DB().HasEntry(u"bob@example.net"_s));
    EXPECT_EQ(DB().FindPres(u"bob@example.net"_s, QString()), nullptr);
    EXPECT_EQ(DB().FindJidList(u"bob@example.net"_s), nullptr);
    EXPECT_EQ(DB().NextPres(DB().LastPresence()), nullptr);
    // Deleting still works on the hidden entry.
    Receive(uR"(<presence from="bob@example.net/a" type="unavailable"/>)"_s);
    EXPECT_EQ(DB().Count(), 0);
}

TEST_F(JabberPPDBTest, ServerErrorsReachTheGuiThenThePresenceSignal)
{
    for (const QString& code : {u"500"_s, u"502"_s, u"504"_s}) {
        log.clear();
        Receive(uR"(<presence from="bob@example.net" type="error"><error code="%1"/></presence>)"_s.arg(code));
        EXPECT_EQ(log, (QStringList{u"/session/gui/pres-error <presence>"_s, u"/presence/error bob@example.net"_s}))
            << code.toStdString();
    }
    log.clear();
    Receive(uR"(<presence from="bob@example.net" type="error"><error code="404"/></presence>)"_s);
    EXPECT_EQ(log, QStringList{u"/presence/error bob@example.net"_s});
    EXPECT_EQ(DB().Count(), 0);
    EXPECT_EQ(DB().LastPresence(), nullptr);
}

TEST_F(JabberPPDBTest, RefusedInvisibilityMakesTheSessionVisible)
{
    session->OwnPresence().SetInvisible(true);
    session->OwnPresence().SetPriority(3);
    Receive(uR"(<presence type="error"><error code="400"/></presence>)"_s);
    EXPECT_FALSE(session->OwnPresence().Invisible());
    EXPECT_TRUE(log.isEmpty());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.at(0), u"<presence><status>Available</status><priority>3</priority></presence>"_s);

    // From a contact it is an ordinary error.
    session->OwnPresence().SetInvisible(true);
    sent.clear();
    Receive(uR"(<presence from="bob@example.net" type="error"><error code="400"/></presence>)"_s);
    EXPECT_TRUE(session->OwnPresence().Invisible());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(log, QStringList{u"/presence/error bob@example.net"_s});
}

TEST_F(JabberPPDBTest, SubscriptionPacketsAreAnnouncedNotStored)
{
    Receive(uR"(<presence from="bob@example.net" type="subscribe"/>)"_s);
    EXPECT_EQ(log, QStringList{u"/presence/subscription bob@example.net"_s});
    EXPECT_EQ(DB().Count(), 0);
    EXPECT_EQ(DB().LastPresence(), nullptr);
}

class JabberPPDBNickTest : public JabberPPDBTest {
protected:
    void SetUp() override
    {
        JabberPPDBTest::SetUp();
        Receive(uR"(<iq type="set" id="p1"><query xmlns="jabber:iq:roster">)"
                uR"(<item jid="bob@example.net" subscription="both" name="Bob"/>)"
                uR"(<item jid="carol@example.net" subscription="both" name="Carol"/></query></iq>)"_s);
        sent.clear();
    }

    QString Name(const QString& jid) { return session->Roster().Find(jid)->name; }
};

TEST_F(JabberPPDBNickTest, NicknameExtensionRenamesTheContactAndIsNotStored)
{
    Receive(uR"(<presence from="bob@example.net/Vexa"><ex xmlns="vcard-temp" from="bob@example.net/Vexa">)"
            uR"(<nick>Robert</nick><idiograph>sign</idiograph></ex></presence>)"_s);
    EXPECT_EQ(Name(u"bob@example.net"_s), u"Robert"_s);
    EXPECT_EQ(session->Roster().Find(u"bob@example.net"_s)->sign, u"sign"_s);
    EXPECT_TRUE(log.isEmpty());
    EXPECT_EQ(DB().Count(), 0);
    EXPECT_EQ(DB().LastPresence(), nullptr);
    EXPECT_EQ(sent.size(), 1); // the roster update
}

TEST_F(JabberPPDBNickTest, ExtensionBesideAnXChildIsAnOrdinaryPresenceUnlessInvisible)
{
    Receive(uR"(<presence from="bob@example.net/Vexa"><x/><ex xmlns="vcard-temp" from="bob@example.net">)"
            uR"(<nick>Robert</nick></ex></presence>)"_s);
    EXPECT_EQ(Name(u"bob@example.net"_s), u"Bob"_s);
    EXPECT_EQ(DB().Count(), 1);

    Receive(uR"(<presence from="carol@example.net/Vexa"><x/><ex xmlns="vcard-temp" from="carol@example.net" )"
            uR"(show="invisible"><nick>Caro</nick></ex></presence>)"_s);
    EXPECT_EQ(Name(u"carol@example.net"_s), u"Caro"_s);
    EXPECT_EQ(DB().Count(), 1);
}

TEST_F(JabberPPDBNickTest, ExtensionNamingAnotherContactIsIgnored)
{
    Receive(uR"(<presence from="mallory@example.net/Vexa"><ex xmlns="vcard-temp" from="bob@example.net">)"
            uR"(<nick>Evil</nick></ex></presence>)"_s);
    EXPECT_EQ(Name(u"bob@example.net"_s), u"Bob"_s);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(DB().Count(), 0);
}

TEST_F(JabberPPDBNickTest, ServerMayNameAnyContact)
{
    for (const QString& from : {QString(), u" from=\"example.net\""_s, u" from=\"alice@example.net\""_s}) {
        Receive(uR"(<presence%1><ex xmlns="vcard-temp" from="bob@example.net"><nick>N%2</nick></ex></presence>)"_s.arg(
            from, QString::number(from.size())));
        EXPECT_EQ(Name(u"bob@example.net"_s), u"N"_s + QString::number(from.size())) << from.toStdString();
    }
}

TEST_F(JabberPPDBNickTest, ExtensionWithoutFromOrOfAnotherNamespaceDoesNothing)
{
    Receive(uR"(<presence from="bob@example.net/Vexa"><ex xmlns="vcard-temp"><nick>X</nick></ex></presence>)"_s);
    EXPECT_EQ(Name(u"bob@example.net"_s), u"Bob"_s);
    EXPECT_EQ(DB().Count(), 0);
    // Not the extension: an ordinary presence.
    Receive(uR"(<presence from="bob@example.net/Vexa"><ex xmlns="other" from="bob@example.net"><nick>X</nick></ex>)"
            uR"(</presence>)"_s);
    EXPECT_EQ(Name(u"bob@example.net"_s), u"Bob"_s);
    EXPECT_EQ(DB().Count(), 1);
}

TEST_F(JabberPPDBTest, ClearForgetsEverything)
{
    Available(u"bob@example.net/a"_s, 1);
    Available(u"carol@example.net/a"_s, 1);
    DB().Clear();
    EXPECT_EQ(DB().Count(), 0);
    EXPECT_EQ(DB().LastPresence(), nullptr);
}

TEST_F(JabberPPDBTest, EndOfTheStreamClearsTheDatabase)
{
    Available(u"bob@example.net/a"_s, 1);
    session->HandleDisconnected();
    EXPECT_EQ(DB().Count(), 0);
}

} // namespace
} // namespace rilo
