/*
 * Checks how a stanza becomes a TJabberEvent and what showing that record does. Parsing sorts the
 * stanza into a kind and fills sender, id, data and text lines, keeping a copy of the element;
 * these tests need no session. The later tests pass a parsed record to Show with a connected
 * session, whose roster and preferences decide whether the user is notified, the sender answered
 * and the message logged. Recording doubles and the list of sent stanzas hold the outcome.
 */
#include "shell/notices/jabber_event.h"

#include "core/jabber_session.h"
#include "support/qstring_printer.h"
#include "support/recording_gui_factory_services.h"
#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// The source element is a temporary that is gone once this returns, so a test that reads
// event->element afterwards relies on the record having its own copy.
std::unique_ptr<TJabberEvent> Parsed(const QString& xml)
{
    return CreateJabberEvent(*test::XmlFixture(xml));
}

// Takes the texts only; the roster items attached to lines are read through Objects.
QStringList Lines(const TJabberEvent& event)
{
    QStringList lines;
    for (int i = 0; i < event.lines.Count(); ++i)
        lines.append(event.lines.Strings(i));
    return lines;
}

// ---- reading ----

TEST(JabberEventTest, NewRecordIsEmptyAndStampedNow)
{
    // The time cannot be known exactly, so it is enclosed between one clock reading before
    // construction and one after it.
    const QDateTime before = QDateTime::currentDateTime();
    const TJabberEvent event;
    EXPECT_EQ(event.lines.Count(), 0);
    EXPECT_EQ(event.element, nullptr);
    EXPECT_EQ(event.kind, jevent_none);
    EXPECT_FALSE(event.delayed);
    EXPECT_FALSE(event.error);
    EXPECT_GE(event.time, before);
    EXPECT_LE(event.time, QDateTime::currentDateTime());
}

// Expected fields left as {} must be empty after parsing, which is how the kinds that are not read
// are checked.
struct ParseCase {
    const char* name;
    QString xml;
    std::uint8_t kind;
    // Not necessarily the sender of the stanza: for a room invitation it is the inviter, carol,
    // although the message itself comes from the room.
    QString from;
    QString id;
    // Its content depends on the kind: the subject of a normal message, the room of an invitation,
    // the body that came with roster items, or a heading for time and version replies.
    QString data;
    QStringList lines;
    // Has a default so that only the error cases need to name it.
    bool error = false;
};

TEST(JabberEventTest, ParseReadsEachKindOfElement)
{
    const ParseCase cases[] = {
        { "a normal message with subject",
            uR"(<message from="bob@x.org/pc" id="m1"><subject>S</subject><body>B</body></message>)"_s,
            jevent_message, u"bob@x.org/pc"_s, u"m1"_s, u"S"_s, { u"B"_s } },
        { "chat is not read", uR"(<message from="bob@x.org" id="c" type="chat"><body>B</body></message>)"_s,
            jevent_none, {}, {}, {}, {} },
        { "groupchat is not read",
            uR"(<message from="room@x.org" type="groupchat"><body>B</body></message>)"_s, jevent_none, {}, {},
            {}, {} },
        { "a room invitation names the inviter",
            uR"(<message from="room@conf.x.org" id="i1"><x xmlns="http://jabber.org/protocol/muc#user"><invite from="carol@x.org/pc"/></x><body>come</body></message>)"_s,
            jevent_invitation, u"carol@x.org/pc"_s, u"i1"_s, u"room@conf.x.org"_s, { u"come"_s } },
        { "a conference invitation names the room",
            uR"(<message from="carol@x.org" id="i2"><x xmlns="jabber:x:conference" jid="room@conf.x.org"/></message>)"_s,
            jevent_invitation, u"carol@x.org"_s, u"i2"_s, u"room@conf.x.org"_s, {} },
        { "an old-style invitation names the sender",
            uR"(<message from="carol@x.org" id="i3"><x xmlns="jabber:x:invite"/><subject>ignored</subject></message>)"_s,
            jevent_invitation, u"carol@x.org"_s, u"i3"_s, u"carol@x.org"_s, {} },
        { "roster items, one line each, the body as data",
            uR"(<message from="carol@x.org" id="r"><body>take these</body><x xmlns="jabber:x:roster"><item jid="dave@x.org/home" name="Dave"/><item jid="erin@x.org"/></x></message>)"_s,
            jevent_roster_items, u"carol@x.org"_s, u"r"_s, u"take these"_s,
            { u"dave@x.org"_s, u"erin@x.org"_s } },
        { "an error with its error child",
            uR"(<message from="bob@x.org" type="error"><body>lost</body><error code="404">Not Found</error></message>)"_s,
            jevent_message, u"bob@x.org"_s, {}, u"ERROR: Not Found"_s,
            { u"ERROR: Not Found, Code=404"_s, u"Original Message was:"_s, u"lost"_s }, true },
        { "an error without body or error child", uR"(<message from="bob@x.org" type="error"/>)"_s,
            jevent_message, u"bob@x.org"_s, {}, u"Unknown Error"_s, { u"Original Message was:"_s }, true },
        { "an error with body only",
            uR"(<message from="bob@x.org" type="error"><body>lost</body></message>)"_s, jevent_message,
            u"bob@x.org"_s, {}, u"Unknown Error"_s, { u"lost"_s, u"Original Message was:"_s }, true },
        { "a time reply",
            uR"(<iq from="bob@x.org/pc" id="t1" type="result"><query xmlns="jabber:iq:time"><display>12:00</display></query></iq>)"_s,
            jevent_time, u"bob@x.org/pc"_s, u"t1"_s, u"Time Response"_s,
            { u"Time, Ping Response: "_s, u"Local Time: 12:00"_s } },
        { "a version reply with every field",
            uR"(<iq from="bob@x.org/pc" id="v1" type="result"><query xmlns="jabber:iq:version"><name>Rilo</name><version>2.1</version><os>Linux</os></query></iq>)"_s,
            jevent_version, u"bob@x.org/pc"_s, u"v1"_s, u"Version Response"_s,
            { u"Version Response"_s, u"Description: Rilo"_s, u"Version: 2.1"_s, u"OS: Linux"_s } },
        { "a version reply with only the version",
            uR"(<iq from="bob@x.org/pc" id="v2" type="result"><query xmlns="jabber:iq:version"><version>2.1</version></query></iq>)"_s,
            jevent_version, u"bob@x.org/pc"_s, u"v2"_s, u"Version Response"_s,
            { u"Version Response"_s, u"Version: 2.1"_s } },
        { "a last-activity reply",
            uR"(<iq from="bob@x.org/pc" id="l1" type="result"><query xmlns="jabber:iq:last" seconds="3661"/></iq>)"_s,
            jevent_last, u"bob@x.org/pc"_s, u"l1"_s, {}, { u"Idle for  1 hour 1 minute 1 second."_s } },
        { "a reply without query keeps its heading only",
            uR"(<iq from="bob@x.org/pc" id="t2" type="result"><x xmlns="jabber:iq:time"/></iq>)"_s,
            jevent_time, u"bob@x.org/pc"_s, u"t2"_s, u"Time Response"_s, { u"Time, Ping Response: "_s } },
        { "another element is only kept", uR"(<presence from="bob@x.org"/>)"_s, jevent_none, {}, {}, {}, {} },
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto event = Parsed(c.xml);
        EXPECT_EQ(event->kind, c.kind);
        EXPECT_EQ(event->from, c.from);
        EXPECT_EQ(event->id, c.id);
        EXPECT_EQ(event->data, c.data);
        EXPECT_EQ(Lines(*event), c.lines);
        EXPECT_EQ(event->error, c.error);
        // Holds for jevent_none as well: chat, groupchat and presence are not read, yet their
        // element is kept. The assertion ends the test before the next line could use a null
        // pointer.
        ASSERT_NE(event->element, nullptr);
        EXPECT_EQ(event->element->GetName(), test::XmlFixture(c.xml)->GetName());
    }
}

// Calls Parse directly, so that the test itself decides when the original is destroyed.
TEST(JabberEventTest, KeepsACopyOfTheElementThatOutlivesTheOriginal)
{
    auto original = test::XmlFixture(uR"(<message from="bob@x.org" id="k"><body>kept</body></message>)"_s);
    TJabberEvent event;
    event.Parse(*original);
    // From here on, reading the attribute or the body works only if the whole subtree was copied,
    // children included.
    original.reset();
    ASSERT_NE(event.element, nullptr);
    EXPECT_EQ(event.element->GetAttr(u"id"_s), u"k"_s);
    EXPECT_EQ(event.element->ChildText(u"body"_s), u"kept"_s);
}

TEST(JabberEventTest, RosterItemsHangOnTheirLines)
{
    const auto event = Parsed(
        uR"(<message from="carol@x.org"><x xmlns="jabber:x:roster"><item jid="dave@x.org" name="Dave"><group>Work</group></item></x></message>)"_s);
    // Ends the test unless there is exactly one line, since Objects(0) below needs it.
    ASSERT_EQ(event->lines.Count(), 1);
    // The line shows just the JID; the name and groups of the contact can be reached only through
    // this object. The test borrows the pointer and does not free it.
    const TJabberRosterItem* item = event->lines.Objects(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->name, u"Dave"_s);
    EXPECT_EQ(item->groups, QStringList { u"Work"_s });
}

TEST(JabberEventTest, DelayStampGivesTheTimeInLocalTimeOtherwiseNow)
{
    const auto delayed = Parsed(
        uR"(<message from="bob@x.org"><body>old</body><x xmlns="jabber:x:delay" stamp="20240102T03:04:05"/></message>)"_s);
    EXPECT_TRUE(delayed->delayed);
    // Stamps of this form are in UTC. Comparing in UTC keeps the result independent of the
    // machine's time zone: at UTC+8 the record would hold 11:04:05, which is the same moment.
    EXPECT_EQ(delayed->time.toUTC(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    // The comparison above would also pass for a time left in UTC, so the conversion to local time
    // is checked separately.
    EXPECT_EQ(delayed->time.timeSpec(), Qt::LocalTime);

    // Without a stamp the record carries the moment of parsing, which cannot be earlier than this
    // reading.
    const QDateTime before = QDateTime::currentDateTime();
    const auto fresh = Parsed(uR"(<message from="bob@x.org"><body>new</body></message>)"_s);
    EXPECT_FALSE(fresh->delayed);
    EXPECT_GE(fresh->time, before);
}

// ---- showing ----

class JabberEventShowTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        LoadLanguageStrings(QString(), 936);
        context.Shell = &shell;
        MakeConnectedSession();
        // Stanzas sent while connecting would otherwise be taken for answers to a message.
        sent.clear();
    }

    // The record lives only for this call, so what the tests check afterwards is what Show left in
    // the recorders and in sent. A test that needs the record itself calls Parsed and Show on its
    // own.
    void Show(const QString& xml, TGUIFactoryServices* services)
    {
        auto event = Parsed(xml);
        event->Show(*session, services);
    }

    // The roster name is a parameter because the history log uses it, and the action because
    // "deny" silences the sender.
    void Contact(const QString& bare, const QString& name, const QString& action = {})
    {
        const QString actionAttr = action.isEmpty() ? QString() : u" action=\""_s + action + u'"';
        Receive(uR"(<iq type="set" id="push"><query xmlns="jabber:iq:roster"><item jid=")"_s + bare
            + uR"(" name=")"_s + name + uR"(" subscription="both")"_s + actionAttr + u"/></query></iq>"_s);
        // Removes a possible reply to the push, so that an empty sent means that Show answered
        // nothing.
        sent.clear();
    }

    test::RecordingShell shell;
    test::RecordingGUIFactoryServices windows;
};

TEST_F(JabberEventShowTest, NormalMessageIsNotifiedAnsweredAndLoggedWithTheRosterName)
{
    Contact(u"bob@x.org"_s, u"Bobby"_s);
    Show(
        uR"(<message from="bob@x.org/pc" to="alice@example.net/home" id="m7"><body>hi</body><x xmlns="jabber:x:event"><displayed/></x></message>)"_s,
        &windows);
    // The notice names the sender by the part before the @, in contrast to the log below, which
    // has Bobby.
    EXPECT_EQ(shell.calls.Of(u"DoNotify"_s),
        (QList<QStringList> { { u"notify_normalmsg"_s, u"消息来自bob"_s, u"18"_s } }));
    // The answer swaps sender and receiver and returns the id of the message, m7, inside the event
    // element, which tells the other side which message was displayed.
    EXPECT_EQ(sent,
        QStringList {
            uR"(<message from="alice@example.net/home" to="bob@x.org/pc"><x xmlns="jabber:x:event"><id>m7</id><displayed/></x></message>)"_s });
    EXPECT_EQ(windows.calls.Of(u"AppendMessageToHisLog"_s),
        (QList<QStringList> { { u"bob@x.org/pc"_s, u"Bobby"_s, u"incoming"_s, u"hi"_s } }));
}

// An id inside the event element marks an answer; replying to it could make two clients answer
// each other without end. The second message asks for delivered only, so it gets no displayed
// answer either. Both are still notified.
TEST_F(JabberEventShowTest, DisplayedEventIsNotAnsweredWhenItIsItselfAnAnswer)
{
    Show(uR"(<message from="bob@x.org/pc"><x xmlns="jabber:x:event"><id>m1</id><displayed/></x></message>)"_s,
        &windows);
    Show(uR"(<message from="bob@x.org/pc"><x xmlns="jabber:x:event"><delivered/></x></message>)"_s, &windows);
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(shell.calls.Count(u"DoNotify"_s), 2);
}

TEST_F(JabberEventShowTest, StrangerIsLoggedUnderItsFromTextAndNothingIsLoggedWhenLogIsOff)
{
    Show(uR"(<message from="zed@x.org/pc"><body>a</body></message>)"_s, &windows);
    // The first message was logged without this preference being set, so logging is on unless it
    // is switched off.
    session->Prefs().SetBool(u"log"_s, false);
    Show(uR"(<message from="zed@x.org/pc"><body>b</body></message>)"_s, &windows);
    EXPECT_EQ(windows.calls.Of(u"AppendMessageToHisLog"_s),
        (QList<QStringList> { { u"zed@x.org/pc"_s, u"zed@x.org/pc"_s, u"incoming"_s, u"a"_s } }));
    // Switching the log off affects the history only; the second message is notified like the
    // first.
    EXPECT_EQ(shell.calls.Count(u"DoNotify"_s), 2);
}

TEST_F(JabberEventShowTest, DeniedSenderGetsNoNoticeNoAnswerAndNoLog)
{
    Contact(u"bob@x.org"_s, u"Bobby"_s, u"deny"_s);
    // The message asks for a displayed answer, so an empty sent shows that the block stops the
    // answer too, and not merely the notice.
    Show(
        uR"(<message from="bob@x.org/pc" id="m1"><body>hi</body><x xmlns="jabber:x:event"><displayed/></x></message>)"_s,
        &windows);
    EXPECT_TRUE(shell.calls.IsEmpty());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_TRUE(windows.calls.IsEmpty());
}

TEST_F(JabberEventShowTest, TimeReplyGetsThePingLineAndOtherKindsShowNothing)
{
    auto time = Parsed(uR"(<iq from="bob@x.org/pc" type="result"><query xmlns="jabber:iq:time"/></iq>)"_s);
    // The reply does not carry the round-trip time, so it is set on the record between parsing and
    // showing. Show then appends it as the last line. There is no Local Time line, because the
    // query has no display child.
    time->elapsed = 3;
    time->Show(*session, &windows);
    EXPECT_EQ(Lines(*time), (QStringList { u"Time, Ping Response: "_s, u"Ping Time: 3 seconds."_s }));

    // One record each of a version reply, an invitation and an unread chat message. For these Show
    // must leave the lines untouched.
    for (const QString& xml :
        { uR"(<iq from="bob@x.org/pc" type="result"><query xmlns="jabber:iq:version"><version>1</version></query></iq>)"_s,
            uR"(<message from="room@x.org" id="i"><x xmlns="jabber:x:conference" jid="room@x.org"/></message>)"_s,
            uR"(<message from="bob@x.org" type="chat"><body>c</body></message>)"_s }) {
        auto event = Parsed(xml);
        const QStringList before = Lines(*event);
        event->Show(*session, &windows);
        EXPECT_EQ(Lines(*event), before) << xml.toStdString();
    }
    // Checked once at the end, which covers the time reply as well: it changes its own lines but
    // notifies, logs and sends nothing.
    EXPECT_TRUE(shell.calls.IsEmpty());
    EXPECT_TRUE(windows.calls.IsEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace
} // namespace rilo
