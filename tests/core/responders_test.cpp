/*
 * Feeds iq stanzas as text into a connected session and compares what comes back with exact XML
 * strings. SetUp connects the session and creates the responders on it. A test then calls Receive
 * and reads three records: sent for outgoing stanzas, Notices for what the shell was asked to
 * show, and Handled for calls passed to the media subsystem. These records grow with each stanza,
 * so tests that run several rounds clear them or count on the sum. The two ResponderTimeTest cases
 * need no session and check the time calculation directly.
 */
#include "core/responders.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"

#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSysInfo>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Default sender, with a resource: replies go back to this full address, while notices drop the
// "/pc". He counts as a stranger until a test pushes a roster item for him.
const QString Bob = u"bob@example.net/pc"_s;

// Features in the order the info reply lists them; browse leaves out the IBB one.
const QStringList InfoFeatures = {
    u"jabber:iq:search"_s,
    u"jabber:iq:agents"_s,
    u"jabber:iq:oob"_s,
    u"Vexa:iq:udp"_s,
    u"jabber:iq:browse"_s,
    u"jabber:iq:time"_s,
    u"jabber:iq:version"_s,
    u"jabber:iq:last"_s,
    u"http://jabber.org/protocol/disco#items"_s,
    u"http://jabber.org/protocol/disco#info"_s,
    u"http://jabber.org/protocol/ibb"_s,
    u"storage:bookmarks"_s,
    u"jabber:x:data"_s,
    u"jabber:x:conference"_s,
    u"jabber:x:event"_s,
    u"http://jabber.org/protocol/muc"_s,
    u"http://jabber.org/protocol/muc#user"_s,
    u"http://jabber.org/protocol/muc#owner"_s,
};

// The placeholders are numbered by their place in the XML, not by the parameter order, so the arg
// call lists from, id, type, xmlns. The multi-argument arg replaces all four in one pass, so a
// percent sign inside a value is not expanded again.
QString Query(const QString& type, const QString& xmlns, const QString& id, const QString& from = Bob)
{
    return uR"(<iq from="%1" id="%2" to="alice@example.net/home" type="%3"><query xmlns="%4"/></iq>)"_s.arg(
        from, id, type, xmlns);
}

// The context holds plain pointers to shell and media, which are members here, so they stay valid
// until the fixture itself goes. Tests may set either pointer to null in mid-test to act as if
// that service were absent.
class RespondersTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        context.Shell = &shell;
        context.Media = &media;
        MakeConnectedSession();
        CreateResponders(*session, responders, clockSource);
        // Drops whatever was sent while connecting, so that sent[0] is the first reply to the
        // test's own stanza.
        sent.clear();
    }

    void TearDown() override
    {
        // The responders go first, while the session they listen on still exists; the base class
        // takes the session down afterwards.
        DestroyResponders(responders);
        SessionFixture::TearDown();
    }

    // A roster push as the server sends it, giving the contact a roster item.
    void PushRosterItem(const QString& jid, const QString& attributes)
    {
        // The bare address fills both the id and the jid. The attributes are pasted into the tag
        // as they are, so the caller must supply them quoted and escaped. A later push for the
        // same address replaces what the earlier one said.
        Receive(
            uR"(<iq id="push_%1" type="set"><query xmlns="jabber:iq:roster"><item jid="%1" %2/></query></iq>)"_s
                .arg(jid, attributes));
        // Removes any answer to the push along with older replies, so loops that push in each
        // round can count from zero. The recorded shell calls are left alone and need their own
        // clearing.
        sent.clear();
    }

    // The notices shown, each as "pref key|text|image".
    QStringList Notices() const
    {
        QStringList notices;
        for (const QStringList& args : shell.calls.Of(u"DoNotify"_s))
            notices.append(args.join(u'|'));
        return notices;
    }

    // The media handlers called, each with the id of the iq it got.
    QStringList Handled() const
    {
        QStringList handled;
        // The first argument of each handler is the stanza as text; it is parsed again to get the
        // id, giving entries such as "HandleOobRequest m1". This shows which packet arrived, not
        // just that one did.
        for (const test::Call& call : media.calls.All())
            handled.append(call.name + u' ' + test::XmlFixture(call.args.at(0))->GetAttr(u"id"_s));
        return handled;
    }

    test::RecordingShell shell;
    test::RecordingMedia media;
    TResponderClock clockSource;
    std::unique_ptr<TResponders> responders;
};

// ---- the common steps ----

TEST_F(RespondersTest, VersionQueryFromStrangerIsAnsweredAndNoticed)
{
    Receive(Query(u"get"_s, u"jabber:iq:version"_s, u"v1"_s));
    ASSERT_EQ(sent.size(), 1);
    // The whole string is compared, so attribute order matters: id, to, type is alphabetical, as
    // in the other replies. A result carries no from attribute, unlike the error 501 replies that
    // answer a request with a to address.
    EXPECT_EQ(sent[0],
        uR"(<iq id="v1" to="bob@example.net/pc" type="result"><query xmlns="jabber:iq:version">)"
        uR"(<name>Vexa</name><version>)"_s
            + QStringLiteral(RILO_EXPECTED_FILE_VERSION) + uR"(</version><os>TestOS 7</os></query></iq>)"_s);
    EXPECT_EQ(Notices(), QStringList { u"notify_autoresponse|版本 查询来自: bob@example.net|22"_s });
}

TEST_F(RespondersTest, VersionWithoutShellNamesTheSystem)
{
    // The pointer is cleared after the responders were created, so the test also requires them to
    // look up the shell when a query arrives and not keep an earlier copy.
    context.Shell = nullptr;
    Receive(Query(u"get"_s, u"jabber:iq:version"_s, u"v1"_s));
    ASSERT_EQ(sent.size(), 1);
    // The product name comes from the machine running the test and may hold characters such as an
    // ampersand, so it is escaped the same way as in the reply.
    EXPECT_TRUE(sent[0].contains(u"<os>"_s + EscapeXml(QSysInfo::prettyProductName()) + u"</os>"_s))
        << sent[0].toStdString();
    EXPECT_TRUE(Notices().isEmpty());
}

// The privacy action comes with the roster push.
TEST_F(RespondersTest, QueriesFromContactsTheUserBlockedGetNoReplyAndNoNotice)
{
    struct Case {
        QString action;
        bool answered;
    };
    const Case cases[] = {
        { u"deny"_s, false },
        { u"stop"_s, false },
        { u"block"_s, true }, // the contact blocked the user, not the other way round
        { u"allow"_s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action.toStdString());
        // The subscription must be "both" here: jabber:iq:last is refused without a subscription
        // from the user, and the check for result replies below would then fail in the answered
        // rounds. The push also empties sent.
        PushRosterItem(u"bob@example.net"_s, uR"(subscription="both" action=")"_s + c.action + u'"');
        // Notices would otherwise add up over the rounds, and the count of 6 would hold only for
        // the first answered one.
        shell.calls.Clear();
        for (const QString& xmlns :
            { u"jabber:iq:version"_s, u"jabber:iq:time"_s, u"jabber:iq:last"_s, u"jabber:iq:browse"_s,
                u"http://jabber.org/protocol/disco#items"_s, u"http://jabber.org/protocol/disco#info"_s })
            Receive(Query(u"get"_s, xmlns, u"b1"_s));
        EXPECT_EQ(sent.size(), c.answered ? 6 : 0);
        EXPECT_EQ(Notices().size(), c.answered ? 6 : 0);
        for (const QString& text : sent)
            EXPECT_TRUE(text.contains(u"type=\"result\""_s)) << text.toStdString();
    }
}

TEST_F(RespondersTest, NoticeNamesTheSenderByRosterNick)
{
    PushRosterItem(u"bob@example.net"_s, uR"(name="Bobby" subscription="both")"_s);
    Receive(Query(u"get"_s, u"jabber:iq:time"_s, u"t1"_s));
    EXPECT_EQ(Notices(), QStringList { u"notify_autoresponse|时间 查询来自: Bobby|22"_s });
    EXPECT_EQ(RosterNickOrJid(*session, u"BOB@example.net/other"_s), u"Bobby"_s);

    // A name made only of spaces counts as no name, and the bare address is used in its place.
    PushRosterItem(u"carol@example.net"_s, uR"(name="  " subscription="both")"_s);
    EXPECT_EQ(RosterNickOrJid(*session, u"carol@example.net/x"_s), u"carol@example.net"_s);
}

TEST_F(RespondersTest, NoticeKindWordsPerResponder)
{
    const std::pair<QString, QString> cases[] = {
        { u"jabber:iq:time"_s, u"时间"_s },
        { u"jabber:iq:last"_s, u"最后"_s },
        { u"jabber:iq:browse"_s, u"浏览"_s },
        { u"http://jabber.org/protocol/disco#items"_s, u"Disco"_s },
        { u"http://jabber.org/protocol/disco#info"_s, u"Disco"_s },
    };
    // The sender is not in the roster, so the last query among these is refused with an error, yet
    // its notice is still expected. The notice reports that someone asked, not that they were
    // told.
    for (const auto& [xmlns, kind] : cases) {
        shell.calls.Clear();
        Receive(Query(u"get"_s, xmlns, u"k1"_s, u"dave@example.org/x"_s));
        EXPECT_EQ(Notices(),
            QStringList { u"notify_autoresponse|"_s + kind + u" 查询来自: dave@example.org|22"_s })
            << xmlns.toStdString();
    }
}

// The reply carries a copy of the request; the copy keeps an empty text node, so the query is
// written with an end tag.
TEST_F(RespondersTest, SetQueriesInAnsweredNamespacesGetTheError501)
{
    // The version responder takes only get queries. A set in the same namespace falls through to
    // the general error 501 answer, which shows no notice.
    Receive(Query(u"set"_s, u"jabber:iq:version"_s, u"s1"_s));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
        uR"(<iq from="alice@example.net/home" id="s1" to="bob@example.net/pc" type="error">)"
        uR"(<query xmlns="jabber:iq:version"></query><error code="501">Not Implemented</error></iq>)"_s);
    EXPECT_TRUE(Notices().isEmpty());
}

// ---- browse and discovery ----

TEST_F(RespondersTest, BrowseListsTheSeventeenNamespacesThenTheExtras)
{
    // The returned id is the position in the extras list as text, counted from zero and without
    // the built-in namespaces.
    EXPECT_EQ(registerBrowseNS(*responders, u"urn:example:one"_s), u"0"_s);
    EXPECT_EQ(registerBrowseNS(*responders, u"urn:example:two"_s), u"1"_s);
    Receive(Query(u"get"_s, u"jabber:iq:browse"_s, u"br1"_s));

    QString expected
        = uR"(<iq id="br1" to="bob@example.net/pc" type="result">)"
          uR"(<user jid="alice@example.net/home" name="alice" type="client" xmlns="jabber:iq:browse">)"_s;
    int count = 0;
    for (const QString& ns : InfoFeatures) {
        if (ns == u"http://jabber.org/protocol/ibb"_s)
            continue;
        expected += u"<ns>"_s + ns + u"</ns>"_s;
        ++count;
    }
    expected += u"<ns>urn:example:one</ns><ns>urn:example:two</ns></user></iq>"_s;
    // Guards the expected text itself: it is built from InfoFeatures, 18 entries less the skipped
    // one, so an entry lost from that list would otherwise go unnoticed if the reply lost it too.
    EXPECT_EQ(count, 17);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], expected);
}

TEST_F(RespondersTest, DiscoInfoListsTheEighteenFeaturesThenTheExtras)
{
    registerDiscoFeature(*responders, u"urn:example:feature"_s);
    Receive(Query(u"get"_s, u"http://jabber.org/protocol/disco#info"_s, u"di1"_s));

    QString expected = uR"(<iq id="di1" to="bob@example.net/pc" type="result">)"
                       uR"(<query xmlns="http://jabber.org/protocol/disco#info">)"
                       uR"(<identity category="user" name="alice" type="client"/>)"_s;
    for (const QString& feature : InfoFeatures)
        expected += uR"(<feature var=")"_s + feature + uR"("/>)"_s;
    expected += uR"(<feature var="urn:example:feature"/></query></iq>)"_s;
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], expected);
}

TEST_F(RespondersTest, DiscoItemsWithoutItemsIsAnEmptyQuery)
{
    // The query is built fresh and has no children, so it closes itself; copied queries in error
    // 501 replies get a separate end tag.
    Receive(Query(u"get"_s, u"http://jabber.org/protocol/disco#items"_s, u"dx1"_s));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
        uR"(<iq id="dx1" to="bob@example.net/pc" type="result">)"
        uR"(<query xmlns="http://jabber.org/protocol/disco#items"/></iq>)"_s);
}

TEST_F(RespondersTest, DiscoItemsListsEntitiesInListOrder)
{
    registerDiscoItem(*responders, u"rooms.example.net"_s, u"Rooms"_s);
    // The ampersand checks that names are escaped when written as attributes.
    registerDiscoItem(*responders, u"bot@example.net"_s, u"A & B"_s);
    Receive(Query(u"get"_s, u"http://jabber.org/protocol/disco#items"_s, u"dx2"_s));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
        uR"(<iq id="dx2" to="bob@example.net/pc" type="result">)"
        uR"(<query xmlns="http://jabber.org/protocol/disco#items">)"
        uR"(<entity jid="rooms.example.net" name="Rooms"/>)"
        uR"(<entity jid="bot@example.net" name="A &amp; B"/></query></iq>)"_s);
}

TEST_F(RespondersTest, DiscoItemIdsCountEntriesAndRemovalTakesTheFirstMatch)
{
    TDiscoItemsResponder& items = responders->DiscoItems();
    // AddItem takes the name first and the address second, the reverse of registerDiscoItem, which
    // takes the address first. Both are plain strings, so the compiler does not catch a swap.
    EXPECT_EQ(items.AddItem(u"A"_s, u"a@x"_s), u"0"_s);
    EXPECT_EQ(items.AddItem(u"B"_s, u"b@x"_s), u"1"_s);
    items.RemoveItem(u"0"_s);
    // An id is the number of entries at the time of adding. After A is removed only B is left, so
    // C gets "1", the id B already has.
    EXPECT_EQ(items.AddItem(u"C"_s, u"c@x"_s), u"1"_s);

    // Two entries now share the id "1". The first in the list, B, is removed and C stays.
    removeDiscoItem(*responders, u"1"_s);
    ASSERT_EQ(items.Items().size(), 1u);
    EXPECT_EQ(items.Items()[0].second->Name, u"C"_s);

    // An id that matches no entry leaves the list as it was.
    removeDiscoItem(*responders, u"7"_s);
    EXPECT_EQ(items.Items().size(), 1u);
}

TEST_F(RespondersTest, ExtraListsRemoveByPositionInsideTheListOnly)
{
    for (const QString& ns : { u"n0"_s, u"n1"_s, u"n2"_s })
        registerBrowseNS(*responders, ns);
    // Text that is no number, a negative position, one past the end and an empty id must all be
    // ignored. QString::toInt gives 0 for text such as "x", so without checking the conversion n0
    // would be removed.
    for (const QString& id : { u"x"_s, u"-1"_s, u"3"_s, u""_s })
        removeBrowseNS(*responders, id);
    EXPECT_EQ(responders->Browse().Extras().Items(), (QStringList { u"n0"_s, u"n1"_s, u"n2"_s }));

    removeBrowseNS(*responders, u"1"_s);
    EXPECT_EQ(responders->Browse().Extras().Items(), (QStringList { u"n0"_s, u"n2"_s }));
    // Positions, not identities: the old id 2 is now outside the list.
    removeBrowseNS(*responders, u"2"_s);
    EXPECT_EQ(responders->Browse().Extras().Items(), (QStringList { u"n0"_s, u"n2"_s }));
    // The new id is the list size after the removal, 2, which n2 was given earlier. An id kept
    // from before a removal can therefore point to another entry.
    EXPECT_EQ(registerBrowseNS(*responders, u"n3"_s), u"2"_s);

    registerDiscoFeature(*responders, u"f0"_s);
    registerDiscoFeature(*responders, u"f1"_s);
    removeDiscoFeature(*responders, u"0"_s);
    EXPECT_EQ(responders->DiscoInfo().Extras().Items(), QStringList { u"f1"_s });
}

// ---- time ----

struct TimeCase {
    const char* name;
    QDateTime local;
    // The first number is the bias in minutes that is added to local time to get UTC. The second
    // is added as well, but only when the flag is true. With -60 and -60, 12:00 becomes 11:00 in
    // standard time and 10:00 in daylight time.
    TResponderTimeZone zone;
    QLocale locale;
    QString utc;
    QString display;
};

// The third case adds 300 minutes to 21:15:30 on 31 December and lands on 02:15:30 on 1 January of
// the next year. Its daylight bias of -60 is ignored because the flag is false. The display text
// keeps the local reading and follows the locale.
TEST_F(RespondersTest, TimeReplyAddsTheBiasInForceToTheLocalClock)
{
    const QDateTime summer(QDate(2026, 7, 1), QTime(12, 0, 0));
    const QLocale china(QLocale::Chinese, QLocale::China);
    const TimeCase cases[] = {
        { "standard time", summer, { -60, -60, false, u"CET"_s }, QLocale::c(), u"20260701T11:00:00"_s,
            u"1 Jul 2026 12:00:00"_s },
        // The same clock reading an hour earlier in UTC; the zone keeps its standard name.
        { "daylight time", summer, { -60, -60, true, u"CET"_s }, QLocale::c(), u"20260701T10:00:00"_s,
            u"1 Jul 2026 12:00:00"_s },
        { "west of UTC across midnight", QDateTime(QDate(2026, 12, 31), QTime(21, 15, 30)),
            { 300, -60, false, u"EST"_s }, china, u"20270101T02:15:30"_s, u"2026/12/31 21:15:30"_s },
    };
    for (const TimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The lambdas refer to the case by reference, which holds because the array outlives every
        // query sent in this test.
        clockSource.LocalNow = [&c] { return c.local; };
        clockSource.Zone = [&c](const QDateTime& local) {
            // The zone must be asked about the same reading that is being reported, since the bias
            // depends on the date.
            EXPECT_EQ(local, c.local);
            return c.zone;
        };
        clockSource.Locale = [&c] { return c.locale; };
        // The changed clock is handed over by creating the responders anew. The old ones must go
        // first, because a second creation on top of existing ones throws.
        DestroyResponders(responders);
        CreateResponders(*session, responders, clockSource);
        sent.clear();

        Receive(Query(u"get"_s, u"jabber:iq:time"_s, u"t1"_s));
        ASSERT_EQ(sent.size(), 1);
        EXPECT_EQ(sent[0],
            uR"(<iq id="t1" to="bob@example.net/pc" type="result"><query xmlns="jabber:iq:time">)"
            uR"(<utc>)"_s
                + c.utc + u"</utc><tz>"_s + c.zone.StandardName + u"</tz><display>"_s + c.display
                + u"</display></query></iq>"_s);
    }
    // The shell calls are not cleared between rounds, so one notice per case adds up to three.
    EXPECT_EQ(Notices().size(), 3);
}

TEST(ResponderTimeTest, ZoneNameIsCutTo32Characters)
{
    const TResponderTimeZone zone { 0, 0, false, QString(40, u'Z') };
    // With both biases at zero the UTC text equals the local reading, which leaves the cut of the
    // name from 40 to 32 characters as the only change.
    auto query = TTimeResponder::BuildTimeQuery(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), zone);
    EXPECT_EQ(query->ChildText(u"tz"_s), QString(32, u'Z'));
    EXPECT_EQ(query->ChildText(u"utc"_s), u"20260102T03:04:05"_s);
}

// Holds in whatever zone the machine is set to (run it under TZ=Europe/Berlin, for one).
TEST(ResponderTimeTest, SystemZoneTurnsTheLocalClockIntoUtcAndKeepsTheStandardName)
{
    // January and July fall on different sides of a daylight change in zones that have one. In
    // Berlin 9:30 is 08:30 UTC in January but 07:30 in July, so a bias taken from today's date
    // would fail one of them.
    const QDateTime readings[] = {
        QDateTime::currentDateTime(),
        QDateTime(QDate(2026, 1, 15), QTime(9, 30, 0)),
        QDateTime(QDate(2026, 7, 15), QTime(9, 30, 0)),
    };
    QStringList names;
    for (const QDateTime& local : readings) {
        SCOPED_TRACE(local.toString(Qt::ISODate).toStdString());
        const TResponderTimeZone zone = SystemTimeZone(local);
        const auto query = TTimeResponder::BuildTimeQuery(local, zone, QLocale::c());
        // Qt's own conversion serves as the independent answer for the biases that SystemTimeZone
        // returns.
        EXPECT_EQ(query->ChildText(u"utc"_s), FormatJabberStamp(local.toUTC()));
        EXPECT_FALSE(zone.StandardName.isEmpty());
        names.append(zone.StandardName);
    }
    // The name must be the standard one even for the reading in summer, so the January and July
    // names agree in either hemisphere.
    EXPECT_EQ(names[1], names[2]);
}

// ---- last ----

TEST_F(RespondersTest, LastIsForbiddenToStrangers)
{
    // A nonzero idle time gives the responder something to withhold; the expected error carries no
    // seconds.
    shell.idle = 125999;
    Receive(Query(u"get"_s, u"jabber:iq:last"_s, u"l1"_s));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
        uR"(<iq id="l1" to="bob@example.net/pc" type="error"><query xmlns="jabber:iq:last"/>)"
        uR"(<error code="403" type="auth"><forbidden xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/>)"
        uR"(</error></iq>)"_s);
}

TEST_F(RespondersTest, LastIsToldOnlyToContactsWithASubscriptionFromTheUser)
{
    // The shell reports milliseconds and the reply gives whole seconds, cut and not rounded:
    // 125999 becomes 125, where rounding would give 126.
    shell.idle = 125999;
    const std::pair<QString, bool> cases[] = {
        { u"from"_s, true },
        { u"both"_s, true },
        { u"to"_s, false },
        { u"none"_s, false },
    };
    // "from" and "both" mean that the contact receives the user's presence, so the idle time tells
    // them little new. With "to" or "none" the contact gets no presence and is refused, although
    // he is in the roster.
    for (const auto& [subscription, allowed] : cases) {
        SCOPED_TRACE(subscription.toStdString());
        PushRosterItem(u"bob@example.net"_s, uR"(subscription=")"_s + subscription + u'"');
        Receive(Query(u"get"_s, u"jabber:iq:last"_s, u"l2"_s));
        ASSERT_EQ(sent.size(), 1);
        if (allowed) {
            EXPECT_EQ(sent[0],
                uR"(<iq id="l2" to="bob@example.net/pc" type="result">)"
                uR"(<query seconds="125" xmlns="jabber:iq:last"/></iq>)"_s);
        } else {
            EXPECT_TRUE(sent[0].contains(u"type=\"error\""_s)) << sent[0].toStdString();
            EXPECT_FALSE(sent[0].contains(u"seconds"_s));
        }
    }
}

// ---- error 501 ----

TEST_F(RespondersTest, UnknownRequestGetsError501WithTheQueryInside)
{
    Receive(uR"(<iq from="bob@example.net/pc" id="u1" to="alice@example.net/home" type="get">)"
            uR"(<query xmlns="urn:example:nothing"><x a="1">text</x></query></iq>)"_s);
    ASSERT_EQ(sent.size(), 1);
    // From and to are swapped, and the request's child is copied with its attributes, nested
    // elements and text. The error element follows the copy.
    EXPECT_EQ(sent[0],
        uR"(<iq from="alice@example.net/home" id="u1" to="bob@example.net/pc" type="error">)"
        uR"(<query xmlns="urn:example:nothing"><x a="1">text</x></query>)"
        uR"(<error code="501">Not Implemented</error></iq>)"_s);
}

TEST_F(RespondersTest, OnlyRequestsAreAnsweredWithTheError501)
{
    // A result, an error, an iq without a type and a message all stay unanswered. Answering
    // results or errors with errors could keep two clients replying to each other without end.
    const QString ignored[] = {
        uR"(<iq from="bob@example.net/pc" id="r1" type="result"><query xmlns="urn:example:nothing"/></iq>)"_s,
        uR"(<iq from="bob@example.net/pc" id="r2" type="error"><query xmlns="urn:example:nothing"/>)"
        uR"(<error code="501">Not Implemented</error></iq>)"_s,
        uR"(<iq from="bob@example.net/pc" id="r3"><query xmlns="urn:example:nothing"/></iq>)"_s,
        uR"(<message from="bob@example.net/pc" type="get"><query xmlns="urn:example:nothing"/></message>)"_s,
    };
    for (const QString& xml : ignored)
        Receive(xml);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u'\n').toStdString();

    // The child need not be called query. This request has no to address, so the reply has no from
    // either.
    Receive(
        uR"(<iq from="bob@example.net/pc" id="r4" type="set"><command xmlns="urn:example:nothing"/></iq>)"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0],
        uR"(<iq id="r4" to="bob@example.net/pc" type="error"><command xmlns="urn:example:nothing"></command>)"
        uR"(<error code="501">Not Implemented</error></iq>)"_s);
}

// ---- factory responders ----

TEST_F(RespondersTest, MediaQueriesGoToTheirHandlersWithoutReply)
{
    Receive(Query(u"set"_s, u"jabber:iq:oob"_s, u"m1"_s));
    Receive(Query(u"set"_s, u"Vexa:iq:udp"_s, u"m2"_s));
    Receive(Query(u"set"_s, u"c1:voip:voicestream"_s, u"m3"_s));
    Receive(Query(u"set"_s, u"http://jabber.org/protocol/ibb"_s, u"m4"_s));
    // The IBB namespace is also routed for result packets; the others here are sent only as set.
    Receive(Query(u"result"_s, u"http://jabber.org/protocol/ibb"_s, u"m5"_s));
    EXPECT_EQ(
        Handled(), (QStringList { u"HandleOobRequest m1"_s, u"HandleUdpNegotiation m2"_s,
                       u"HandleVoiceStreamRequest m3"_s, u"HandleIbbPacket m4"_s, u"HandleIbbPacket m5"_s }));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(Notices().isEmpty());
}

TEST_F(RespondersTest, MediaQueriesOfOtherTypesAreNotRouted)
{
    // A get in a media namespace matches no media route and ends up at the general error 501
    // answer.
    Receive(Query(u"get"_s, u"jabber:iq:oob"_s, u"g1"_s));
    EXPECT_TRUE(media.calls.IsEmpty());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"<error code=\"501\">"_s));
}

TEST_F(RespondersTest, MediaQueriesWithoutMediaSubsystemAreDropped)
{
    // The packet still counts as claimed by its namespace: it is dropped without even the error
    // 501, which an unrouted request would get.
    context.Media = nullptr;
    Receive(Query(u"set"_s, u"jabber:iq:oob"_s, u"n1"_s));
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(media.calls.IsEmpty());
}

TEST_F(RespondersTest, MediaQueriesFromBlockedSendersAreDropped)
{
    // Only Bob is blocked. His two packets vanish without an error reply, while Carol, who is not
    // in the roster at all, still reaches the handler.
    PushRosterItem(u"bob@example.net"_s, uR"(subscription="both" action="deny")"_s);
    Receive(Query(u"set"_s, u"jabber:iq:oob"_s, u"d1"_s));
    Receive(Query(u"set"_s, u"http://jabber.org/protocol/ibb"_s, u"d2"_s));
    Receive(Query(u"set"_s, u"Vexa:iq:udp"_s, u"d3"_s, u"carol@example.net/pc"_s));
    EXPECT_EQ(Handled(), QStringList { u"HandleUdpNegotiation d3"_s });
    EXPECT_TRUE(sent.isEmpty());
}

// ---- creation and destruction ----

TEST_F(RespondersTest, SecondCreationWithoutDestructionIsRefused)
{
    TResponders* first = responders.get();
    EXPECT_THROW(CreateResponders(*session, responders), EAssertionFailed);
    // The refused call must leave the existing responders in place; replacing them before the
    // check would lose the first set.
    EXPECT_EQ(responders.get(), first);
}

TEST_F(RespondersTest, DestructionRemovesEveryListener)
{
    const int withResponders = session->Dispatcher().ListenerCount();
    DestroyResponders(responders);
    // Comparing two counts keeps the session's own listeners out of the result. The 11 belongs to
    // the responders alone and must change when one gains or loses a listener.
    EXPECT_EQ(session->Dispatcher().ListenerCount(), withResponders - 11);

    Receive(Query(u"get"_s, u"jabber:iq:version"_s, u"v9"_s));
    Receive(Query(u"set"_s, u"jabber:iq:oob"_s, u"m9"_s));
    // Not even an error 501 comes back, so the general fallback answer has been removed along with
    // the specific ones.
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(media.calls.IsEmpty());
    EXPECT_TRUE(Notices().isEmpty());

    // Destruction must also reset the pointer, or this second creation would be refused. It uses
    // the default clock.
    CreateResponders(*session, responders);
    Receive(Query(u"get"_s, u"jabber:iq:version"_s, u"v10"_s));
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(RespondersTest, QueryFiredWhileOfflineIsNotAnswered)
{
    QStringList errors;
    // Collects what the dispatcher reports, so that a listener failing while offline does not pass
    // for one that rightly kept silent.
    session->Dispatcher().SetErrorHandler([&errors](const QStringList& lines) { errors += lines; });
    session->Disconnect();
    sent.clear();
    for (const QString& xml :
        { Query(u"get"_s, u"jabber:iq:version"_s, u"o1"_s), Query(u"get"_s, u"jabber:iq:last"_s, u"o2"_s),
            Query(u"get"_s, u"urn:example:nothing"_s, u"o3"_s) }) {
        auto iq = test::XmlFixture(xml);
        // The event is fired straight at the listeners, since no connection is left to deliver the
        // text. The fixture keeps ownership of the stanza, which lives until the end of this
        // round.
        session->FireEvent(EventPacket, iq.get());
    }
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
}

TEST_F(RespondersTest, RespondersStayAcrossReconnection)
{
    session->Disconnect();
    session->Connect();
    sent.clear();
    Receive(Query(u"get"_s, u"http://jabber.org/protocol/disco#items"_s, u"rc1"_s));
    // Exactly one reply shows that the listeners were neither lost on disconnecting nor registered
    // twice on connecting again.
    EXPECT_EQ(sent.size(), 1);
}

} // namespace
} // namespace rilo
