/*
 * Feeds message stanzas to a connected session and checks which of them the message list announces
 * to the user interface and which it answers with a delivery receipt. Message builds a stanza and
 * hands it to Receive; the callbacks set up by the fixture collect announcements in fired_ and
 * delayed_, while outgoing XML lands in sent. What is announced depends on the message type, the
 * msg_treatment preference, an open chat with the sender and certain child elements. Further tests
 * cover the pause queue, a denied sender and the lookup of handlers by JID.
 */
#include "core/jabber_msg_list.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"

#include "support/session_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Appended to a message, this asks for a receipt. The answer uses the same namespace and adds the
// id of the message it confirms.
const QString DeliveryRequest = uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s;

class JabberMsgListTest : public test::SessionFixture {
protected:
    // The callbacks need a session to register with, so it is made first. Clearing sent comes
    // last, so that the tests see only what their own messages cause.
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeConnectedSession();
        for (const QString& event : {EventSessionGuiHeadline, EventSessionGuiMsgEvent}) {
            session->RegisterCallback(event, [this](const QString& fired, TXMLTag* tag) {
                // An entry is the last part of the event path, a space and the body, such as
                // "headline news". A message without a body therefore leaves an entry that ends in
                // the space.
                fired_.append(fired.section(u'/', -1) + u' ' + (tag ? tag->ChildText(u"body"_s) : QString()));
                if (tag)
                    delayed_.append(tag->SelectFirstByPath(uR"(/message/x[@xmlns="jabber:x:delay"])"_s) != nullptr);
            });
        }
        sent.clear();
    }

    void SetTreatment(int value) { session->Prefs().SetInt(u"msg_treatment"_s, value); }

    // An empty type leaves the attribute out altogether, which is not the same input as
    // type="normal". The id is fixed at n1, and the receipt test looks for it in the answer.
    void Message(const QString& type, const QString& inner, const QString& from = u"bob@example.org/Vexa"_s)
    {
        const QString typeAttr = type.isEmpty() ? QString() : u" type=\""_s + type + u'"';
        Receive(u"<message from=\""_s + from + u"\" to=\"alice@example.net/home\" id=\"n1\""_s + typeAttr + u'>' +
                inner + u"</message>"_s);
    }

    QStringList fired_;
    // Filled in step with fired_ as long as the event carries a tag: true where the announced
    // message held a delay stamp.
    QList<bool> delayed_;
};

TEST_F(JabberMsgListTest, HeadlineIsAnnouncedWhateverTheTreatment)
{
    for (int treatment : {0, 1, 2}) {
        SetTreatment(treatment);
        Message(u"headline"_s, u"<body>news</body>"_s);
    }
    EXPECT_EQ(fired_, (QStringList{u"headline news"_s, u"headline news"_s, u"headline news"_s}));
}

// A contact with an open chat: the headline is shown once, as a headline, and never queued
// in the chat.
TEST_F(JabberMsgListTest, HeadlineFromAContactWithAChatIsShownOnceAsAHeadline)
{
    Message(u"chat"_s, u"<body>hello</body>"_s);
    TChatController* chat = session->ChatList().FindChat(u"bob@example.org/Vexa"_s);
    ASSERT_NE(chat, nullptr);
    // The queue holds only the hello. The same count is checked again at the end, so a headline
    // that also went to the chat would show up as a second entry.
    ASSERT_EQ(chat->Queue().size(), 1u);
    for (int treatment : {0, 1, 2}) {
        SetTreatment(treatment);
        Message(u"headline"_s, u"<body>news</body>"_s);
    }
    EXPECT_EQ(fired_, (QStringList{u"headline news"_s, u"headline news"_s, u"headline news"_s}));
    EXPECT_EQ(chat->Queue().size(), 1u);
}

TEST_F(JabberMsgListTest, NormalAndErrorMessagesFollowMsgTreatment)
{
    struct Case {
        int treatment;
        bool chatExists;
        QString type;
        QString inner;
        bool announced;
    };
    const QString body = u"<body>hi</body>"_s;
    const QString roster = u"<body>hi</body><x xmlns=\"jabber:x:roster\"><item jid=\"carol@example.org\"/></x>"_s;
    // Treatment 0 announces the message in any case. Treatment 1 keeps normal messages quiet
    // unless they carry roster items. Treatment 2 keeps quiet only when a chat with the sender
    // exists. Errors ignore treatment 1 but follow treatment 2, so an error is silent only in the
    // last row.
    const Case cases[] = {
        {0, false, QString(), body, true},
        {0, false, u"normal"_s, body, true},
        {1, false, QString(), body, false},
        {1, false, u"normal"_s, body, false},
        {1, false, QString(), roster, true},
        {2, false, QString(), body, true},
        {2, true, QString(), body, false},
        {0, true, QString(), body, true},
        {0, false, u"error"_s, body, true},
        {1, false, u"error"_s, body, true},
        {2, false, u"error"_s, body, true},
        {2, true, u"error"_s, body, false},
    };
    for (const Case& c : cases) {
        // A chat left over from an earlier case would change the result: with treatment 2 the same
        // message is announced without a chat and silent with one.
        session->ChatList().Clear();
        fired_.clear();
        SetTreatment(c.treatment);
        // The chat is opened under the bare JID while the message comes from a full one, so the
        // sender must be matched without regard to the resource.
        if (c.chatExists)
            session->ChatList().AddChat(u"bob@example.org"_s);
        Message(c.type, c.inner);
        const std::string label = std::to_string(c.treatment) + " '" + c.type.toStdString() + "' " +
                                  c.inner.toStdString() + (c.chatExists ? " with chat" : "");
        EXPECT_EQ(fired_, c.announced ? QStringList{u"msgevent hi"_s} : QStringList()) << label;
    }
}

TEST_F(JabberMsgListTest, ChatListTypesAndRoomAndFormMessagesAreLeftAlone)
{
    for (const QString& type : {u"chat"_s, u"tip"_s, u"broadcast"_s, u"broadcastmessage"_s, u"groupchat"_s, u"audio"_s})
        Message(type, u"<body>x</body>"_s, u"example.net"_s);
    // These messages have no type and do have a body, and such a message is normally announced, as
    // DeliveryRequestIsAnsweredOnce shows. It is the namespace of the x child that keeps them out
    // here.
    for (const QString& ns :
         {u"jabber:x:data"_s, u"http://jabber.org/protocol/muc#user"_s, u"jabber:x:conference"_s})
        Message(QString(), u"<body>x</body><x xmlns=\""_s + ns + u"\"/>"_s);
    EXPECT_TRUE(fired_.isEmpty());
}

TEST_F(JabberMsgListTest, OutOfBandDataStandsInForTheBodyAndBlankBodiesAreIgnored)
{
    // Three messages give one announcement. The out-of-band element makes up for the missing body,
    // but a body of blanks or a subject alone does not.
    Message(QString(), uR"(<x xmlns="jabber:x:oob"><url>http://127.0.0.1/f</url></x>)"_s);
    Message(QString(), u"<body>  </body>"_s);
    Message(QString(), u"<subject>only a subject</subject>"_s);
    EXPECT_EQ(fired_, QStringList{u"msgevent "_s});
}

// Chats take only messages with a body: a file offer without one stays with the message list.
TEST_F(JabberMsgListTest, OutOfBandOfferWithoutBodyIsShownWhateverTheTreatment)
{
    Message(u"chat"_s, u"<body>hello</body>"_s);
    ASSERT_NE(session->ChatList().FindChat(u"bob@example.org/Vexa"_s), nullptr);
    for (int treatment : {0, 1, 2}) {
        SetTreatment(treatment);
        // With a body, treatments 1 and 2 would announce nothing here, since this sender already
        // has a chat.
        Message(QString(), uR"(<x xmlns="jabber:x:oob"><url>http://127.0.0.1/f</url></x>)"_s);
    }
    EXPECT_EQ(fired_, (QStringList{u"msgevent "_s, u"msgevent "_s, u"msgevent "_s}));
}

TEST_F(JabberMsgListTest, SmsAndErrorStanzasAreNeitherShownTwiceNorAnswered)
{
    // The received-SMS window shows an SMS; the message list leaves it alone.
    Message(u"sms"_s, u"<body>note</body>"_s + DeliveryRequest, u"example.net"_s);
    // An error is announced, but its delivery request goes unanswered, just like that of the SMS
    // before it.
    Message(u"error"_s, u"<body>bounced</body>"_s + DeliveryRequest);
    EXPECT_EQ(fired_, QStringList{u"msgevent bounced"_s});
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberMsgListTest, DeliveryRequestIsAnsweredOnce)
{
    Message(QString(), u"<body>hi</body>"_s + DeliveryRequest);
    // ASSERT ends the test here when nothing was sent; the next check would otherwise index an
    // empty list.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], uR"(<message from="alice@example.net/home" to="bob@example.org/Vexa">)"
                       uR"(<x xmlns="jabber:x:event"><id>n1</id><delivered/></x></message>)"_s);
    EXPECT_EQ(fired_, QStringList{u"msgevent hi"_s});
}

TEST_F(JabberMsgListTest, WhilePausedMessageIsStampedQueuedAndAnsweredAtPlay)
{
    session->Pause();
    // While paused, neither the announcement nor the receipt goes out: the sender must not be told
    // of a delivery before the message is played.
    Message(QString(), u"<body>away</body>"_s + DeliveryRequest);
    Message(u"headline"_s, u"<body>news</body>"_s);
    EXPECT_TRUE(fired_.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(session->QueuedCount(), 2);

    session->Play();
    EXPECT_EQ(fired_, (QStringList{u"msgevent away"_s, u"headline news"_s}));
    // Neither stanza came with a delay stamp, so both stamps were added on the way through the
    // queue.
    EXPECT_EQ(delayed_, (QList<bool>{true, true}));
    // The message passes through the session twice, once into the queue and once at Play, yet it
    // is confirmed only once. The headline made no request.
    EXPECT_EQ(sent.size(), 1);
}

// Needs the roster's privacy actions.
TEST_F(JabberMsgListTest, BlockedSenderGetsNoReceipt)
{
    Receive(uR"(<iq type="set" id="push1"><query xmlns="jabber:iq:roster">)"
            uR"(<item jid="mallory@example.org" name="m" subscription="both" action="deny"/></query></iq>)"_s);
    // The push must have taken effect first, or a missing receipt would say nothing about
    // blocking.
    ASSERT_TRUE(session->IsDenied(u"mallory@example.org"_s));
    sent.clear();
    Message(QString(), u"<body>hi</body>"_s + DeliveryRequest, u"mallory@example.org/Vexa"_s);
    EXPECT_TRUE(sent.isEmpty());
    // The user interface decides what it shows of a blocked sender's message.
    EXPECT_EQ(fired_, QStringList{u"msgevent hi"_s});
}

TEST_F(JabberMsgListTest, HandlerIsFoundByFullThenBareJid)
{
    TJabberMsgList& list = session->MsgList();
    EXPECT_EQ(list.FindHandlerForJid(u"bob@example.org/Vexa"_s), nullptr);
    list.Handlers().Add(u"bob@example.org"_s, std::make_unique<TJabberMsgHandler>());
    list.Handlers().Add(u"bob@example.org/phone"_s, std::make_unique<TJabberMsgHandler>());
    // There is no handler for the resource Vexa, so the lookup falls back to the bare entry at
    // index 0. The phone resource has its own entry at index 1, which wins although the bare one
    // would match as well.
    EXPECT_EQ(list.FindHandlerForJid(u"bob@example.org/Vexa"_s), list.Handlers().Objects(0));
    EXPECT_EQ(list.FindHandlerForJid(u"bob@example.org/phone"_s), list.Handlers().Objects(1));
    EXPECT_EQ(list.FindHandler(u"carol@example.org"_s), nullptr);
    list.Handlers().Clear();
}

} // namespace
} // namespace rilo
