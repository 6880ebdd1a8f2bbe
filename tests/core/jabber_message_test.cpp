/*
 * Pins down how TJabberMessage turns a message stanza into fields and back into XML. CreateFromTag
 * reads a parsed tag, CreateTo and the setters build a message by hand, and ToTag writes it out;
 * the expected strings are compared whole, so element order and empty elements count. Both
 * directions share one rule for the /me marker: it is cut from the body and kept as the action
 * flag, then put back on writing. The rtf is held as bytes in the system code page, and the time
 * comes from a delay stamp or else from the clock.
 */
#include "core/jabber_message.h"

#include "core/xml_tag.h"

#include "platform/system_text.h"

#include "support/code_page_scope.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::XmlFixture;

// The base fixture fixes the code page, on which WideToAnsi and the expected rtf bytes depend.
// Under another one the Chinese text in the rtf tests would give different bytes.
class JabberMessageTest : public test::Cp936Test {};

TEST_F(JabberMessageTest, CreateGivesAnEmptyNormalMessageOfNow)
{
    // The creation time cannot be known exactly, so it is bracketed by clock readings taken before
    // and after.
    const QDateTime before = QDateTime::currentDateTime();
    const TJabberMessage message;
    EXPECT_EQ(message.msg_type, u"normal"_s);
    EXPECT_TRUE(message.to.isEmpty() && message.from.isEmpty() && message.body.isEmpty() && message.id.isEmpty());
    EXPECT_FALSE(message.action || message.outgoing || message.broadcast || message.has_xdata);
    EXPECT_GE(message.time, before);
    EXPECT_LE(message.time, QDateTime::currentDateTime());
}

TEST_F(JabberMessageTest, UpperCaseActionMarkerIsReadAndWrittenBackInLowerCase)
{
    const auto tag = XmlFixture(uR"(<message id="m1" to="bob@example.org" from="alice@example.net/home">)"
                                uR"(<body>/ME waves</body></message>)"_s);
    const auto message = TJabberMessage::CreateFromTag(*tag);
    EXPECT_EQ(message->msg_type, u"normal"_s);
    EXPECT_TRUE(message->action);
    EXPECT_EQ(message->body, u"waves"_s);
    EXPECT_EQ(message->id, u"m1"_s);
    EXPECT_EQ(message->to, u"bob@example.org"_s);
    EXPECT_EQ(message->from, u"alice@example.net/home"_s);
    EXPECT_TRUE(message->nick.isEmpty());

    // The marker is rebuilt from the action flag, which is why /ME comes back as /me. The type
    // normal is not written at all, while an empty rtf element appears although none was read.
    EXPECT_EQ(message->ToTag()->ToXml(), uR"(<message from="alice@example.net/home" id="m1" to="bob@example.org">)"
                                         uR"(<body>/me waves</body><rtf></rtf></message>)"_s);
}

TEST_F(JabberMessageTest, CreateToTakesToTypeBodySubjectAndKeepsMeowAsBody)
{
    // /meow starts with the same three characters as the marker, but no space follows them, so the
    // text stays whole and the action flag stays off.
    const auto message = TJabberMessage::CreateTo(u"bob@example.org"_s, u"chat"_s, u"/meow"_s, u"hi"_s);
    EXPECT_EQ(message->to, u"bob@example.org"_s);
    EXPECT_EQ(message->msg_type, u"chat"_s);
    EXPECT_EQ(message->body, u"/meow"_s);
    EXPECT_EQ(message->subject, u"hi"_s);
    EXPECT_FALSE(message->action);
    EXPECT_TRUE(message->thread.isEmpty() && message->nick.isEmpty());
    // An empty id is still written as an attribute, whereas the empty from is left out.
    EXPECT_EQ(message->ToTag()->ToXml(), uR"(<message id="" to="bob@example.org" type="chat">)"
                                         uR"(<subject>hi</subject><body>/meow</body><rtf></rtf></message>)"_s);
}

TEST_F(JabberMessageTest, SetBodyFollowsTheMarkerRuleBothWays)
{
    struct Case {
        QString text;
        bool action;
        QString body;
    };
    // The marker is /me in either case plus one space, at the very start of the text. So "/Me " is
    // an action with an empty body, while "/me" without the space and " /me smiles" with a leading
    // one are plain text.
    const Case cases[] = {
        {u"/me smiles"_s, true, u"smiles"_s},
        {u"/Me "_s, true, QString()},
        {u"/me"_s, false, u"/me"_s},
        {u" /me smiles"_s, false, u" /me smiles"_s},
        {u"hello /me"_s, false, u"hello /me"_s},
    };
    TJabberMessage message;
    for (const Case& c : cases) {
        // Puts the reused message into the action state first. The three plain cases then show
        // that SetBody also clears the flag instead of only setting it.
        message.SetBody(u"/me before"_s);
        message.SetBody(c.text);
        EXPECT_EQ(message.action, c.action) << c.text.toStdString();
        EXPECT_EQ(message.body, c.body) << c.text.toStdString();
    }
}

TEST_F(JabberMessageTest, SetMsgTypeTurnsEmptyIntoNormal)
{
    TJabberMessage message;
    // A new message is already normal, so the type is moved to chat first; otherwise the empty
    // value would not be seen to change anything.
    message.SetMsgType(u"chat"_s);
    message.SetMsgType(QString());
    EXPECT_EQ(message.msg_type, u"normal"_s);
    const auto read = TJabberMessage::CreateFromTag(*XmlFixture(u"<message type=\"\"><body>x</body></message>"_s));
    EXPECT_EQ(read->msg_type, u"normal"_s);
}

TEST_F(JabberMessageTest, ToTagWritesChildrenInOrderAndLeavesOutEmptyFromThreadSubject)
{
    TJabberMessage bare;
    // The id, to, body and rtf are written even when empty. The from, type, thread and subject
    // vanish.
    EXPECT_EQ(bare.ToTag()->ToXml(), uR"(<message id="" to=""><body></body><rtf></rtf></message>)"_s);

    TJabberMessage full;
    full.from = u"alice@example.net/home"_s;
    full.to = u"bob@example.org"_s;
    full.id = u"jcl_9"_s;
    full.SetMsgType(u"headline"_s);
    full.SetThread(u"t1"_s);
    full.SetSubject(u"News"_s);
    // SetBody stores only "reads" and sets the action flag; the /me in the expected XML is put
    // back by ToTag.
    full.SetBody(u"/me reads"_s);
    // The rtf is given as code page bytes, and ToTag has to decode them again, so the XML shows
    // the original characters.
    full.SetRtf(WideToAnsi(u"{\\rtf1 中文}"_s));
    full.broadcast = true;
    EXPECT_EQ(full.ToTag()->ToXml(),
        uR"(<message from="alice@example.net/home" id="jcl_9" to="bob@example.org" type="headline">)"
        uR"(<thread>t1</thread><subject>News</subject><body>/me reads</body><rtf>{\rtf1 中文}</rtf>)"
        uR"(<broadcast/></message>)"_s);
}

TEST_F(JabberMessageTest, CreateFromTagReadsExtrasAndRtfInTheSystemCodePage)
{
    // The rtf text has to be encoded on reading: each of the two characters becomes two bytes, D6
    // D0 and CE C4. The broadcast flag needs only its element to be present, and has_xdata follows
    // from the x child with the data namespace.
    const auto tag = XmlFixture(uR"(<message type="chat" from="bob@example.org/Vexa"><thread>t7</thread>)"
                                uR"(<subject>S</subject><body>hi</body><rtf>{\rtf1 中文}</rtf><broadcast/>)"
                                uR"(<x xmlns="jabber:x:data"/></message>)"_s);
    const auto message = TJabberMessage::CreateFromTag(*tag);
    EXPECT_EQ(message->msg_type, u"chat"_s);
    EXPECT_EQ(message->thread, u"t7"_s);
    EXPECT_EQ(message->subject, u"S"_s);
    EXPECT_EQ(message->body, u"hi"_s);
    EXPECT_TRUE(message->broadcast);
    EXPECT_TRUE(message->has_xdata);
    // GBK bytes of the two characters.
    EXPECT_EQ(message->rtf, QByteArray("{\\rtf1 \xD6\xD0\xCE\xC4}"));

    const auto plain = TJabberMessage::CreateFromTag(*XmlFixture(u"<message><body>hi</body></message>"_s));
    EXPECT_FALSE(plain->broadcast || plain->has_xdata || plain->action);
    EXPECT_TRUE(plain->rtf.isEmpty() && plain->subject.isEmpty() && plain->thread.isEmpty());
}

TEST_F(JabberMessageTest, DelayStampGivesThatMomentInLocalTime)
{
    const auto tag = XmlFixture(uR"(<message><body>old</body>)"
                                uR"(<x xmlns="jabber:x:delay" stamp="20260315T08:30:00"/></message>)"_s);
    const auto message = TJabberMessage::CreateFromTag(*tag);
    // The stamp is UTC; the zone's present offset turns it into local time.
    const QDateTime expected =
        QDateTime(QDate(2026, 3, 15), QTime(8, 30), Qt::UTC).addSecs(QDateTime::currentDateTime().offsetFromUtc());
    // Kind, date and time are compared one by one because expected still counts as UTC. With an
    // offset of eight hours both read 16:30, yet comparing the two QDateTime values directly would
    // compare instants and find them eight hours apart.
    EXPECT_EQ(message->time.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(message->time.date(), expected.date());
    EXPECT_EQ(message->time.time(), expected.time());
}

TEST_F(JabberMessageTest, WithoutOrWithBadDelayStampTheTimeIsWhenItWasRead)
{
    // A stamp that cannot be parsed is handled like a missing one: the message gets the time of
    // reading and is not dropped.
    const QString inputs[] = {
        u"<message><body>now</body></message>"_s,
        uR"(<message><body>now</body><x xmlns="jabber:x:delay" stamp="yesterday"/></message>)"_s,
    };
    for (const QString& xml : inputs) {
        // The lower bound lies one second early, so a time kept only to the whole second still
        // passes.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const auto message = TJabberMessage::CreateFromTag(*XmlFixture(xml));
        EXPECT_GE(message->time, before) << xml.toStdString();
        EXPECT_LE(message->time, QDateTime::currentDateTime()) << xml.toStdString();
    }
}

TEST_F(JabberMessageTest, ReadMessageSurvivesARoundTrip)
{
    // The input is already in the form ToTag writes. Not every valid stanza would come back
    // unchanged: type="normal" would be dropped and a missing rtf would be added as an empty
    // element.
    const QString xml = uR"(<message from="bob@example.org/Vexa" id="7" to="alice@example.net" type="chat">)"
                        uR"(<thread>th</thread><subject>su</subject><body>/me nods</body><rtf>r</rtf>)"
                        uR"(<broadcast/></message>)"_s;
    EXPECT_EQ(TJabberMessage::CreateFromTag(*XmlFixture(xml))->ToTag()->ToXml(), xml);
}

} // namespace
} // namespace rilo
