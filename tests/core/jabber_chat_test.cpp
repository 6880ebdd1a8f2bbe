/*
 * Feeds XML stanzas into a connected session and checks where chat messages, receipts, server
 * broadcasts, tips and SMS end up. A stanza goes through the session's dispatcher to the listener
 * of a controller that already exists, or to the chat list, which may create one. The outcome is
 * read from the controller's queue or window callback, from the gui chat event, from the stanzas
 * sent back and from recording services that stand in for the user interface. Those records grow
 * during a test, so steps that count from zero clear them first.
 */
#include "core/jabber_chat.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_services.h"
#include "core/xml_tag.h"

#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::Call;
using test::RecordingChatWindow;
using test::RecordingVexaChat;

// Arguments are the own full JID, the sender being answered and the id of the answered message. It
// is compared as exact text, so attribute and element order must match what the session writes.
const QString ReceiptPattern = uR"(<message from="%1" to="%2"><x xmlns="jabber:x:event"><id>%3</id><delivered/></x></message>)"_s;

class JabberChatTest : public test::SessionFixture {
protected:
    void SetUp() override
    {
        // The recorders go into the context before the session is made, so they are already in
        // place for whatever it does while connecting.
        SessionFixture::SetUp();
        context.Shell = &shell;
        context.Ui = &ui;
        context.Conversations = &conversations;
        context.Plugins = &plugins;
        MakeConnectedSession();
        session->RegisterCallback(EventSessionGuiChat, [this](const QString&, TXMLTag* tag) {
            guiChats.append(tag ? tag->GetAttr(u"from"_s) + u' ' + tag->ChildText(u"body"_s) : QString());
        });
        // Drops whatever connecting sent, so that a test can count replies from zero.
        sent.clear();
    }

    TJabberChatList& Chats() { return session->ChatList(); }

    // Acts on the next message received; the table test below changes it between messages of one
    // session.
    void SetTreatment(int value) { session->Prefs().SetInt(u"msg_treatment"_s, value); }

    // A chat message; extra goes inside the element after the body.
    void Chat(const QString& from, const QString& body, const QString& type = u"chat"_s, const QString& extra = {})
    {
        // An empty type leaves the attribute out altogether instead of writing an empty one. The
        // other arguments are pasted in unescaped, so callers must pass valid XML text. The id is
        // fixed to m1, which the receipt tests expect back.
        const QString typeAttr = type.isEmpty() ? QString() : u" type=\""_s + type + u'"';
        Receive(u"<message from=\""_s + from + u"\" to=\"alice@example.net/home\" id=\"m1\""_s + typeAttr +
                u"><body>"_s + body + u"</body>"_s + extra + u"</message>"_s);
    }

    // The roster push that marks the contact as blocked by the user.
    void BlockContact(const QString& bare)
    {
        // The deny action is what blocks here; the subscription stays "both". Tests that count
        // replies clear sent after this call, so that an answer to the push itself is not counted.
        Receive(uR"(<iq type="set" id="push1"><query xmlns="jabber:iq:roster"><item jid=")"_s + bare +
                uR"(" name="x" subscription="both" action="deny"/></query></iq>)"_s);
    }

    // Reads the queue without taking anything out, so a later call shows the earlier bodies again.
    QStringList QueueBodies(TChatController& chat)
    {
        QStringList bodies;
        for (const auto& tag : chat.Queue())
            bodies.append(tag->ChildText(u"body"_s));
        return bodies;
    }

    // Returns the keys in list order. They are the list's own keys, which can differ from the JID
    // a message came from.
    QStringList Keys()
    {
        QStringList keys;
        for (int i = 0; i < Chats().Count(); ++i)
            keys.append(Chats().Strings(i));
        return keys;
    }

    test::RecordingShell shell;
    test::RecordingUi ui;
    test::RecordingConversations conversations;
    test::RecordingPlugins plugins;
    QStringList guiChats;
};

// ---- routing of chats ----

TEST_F(JabberChatTest, ChatFromNewContactMakesOneControllerAndEachMessageIsQueuedAndAnnouncedOnce)
{
    // The controller is created while this message is being routed, so the message could be lost
    // or handled twice. The queue check after the second message, exactly "one" and "two", rules
    // out both.
    Chat(u"bob@example.org/Vexa"_s, u"one"_s);
    ASSERT_EQ(Keys(), QStringList{u"bob@example.org/Vexa"_s});
    TChatController* chat = Chats().Objects(0);
    EXPECT_EQ(chat->Jid(), u"bob@example.org/Vexa"_s);
    // The /Vexa in the key and in Jid() does not count as a resource the controller was given.
    EXPECT_TRUE(chat->Resource().isEmpty());
    EXPECT_EQ(guiChats, QStringList{u"bob@example.org/Vexa one"_s});

    Chat(u"bob@example.org/Vexa"_s, u"two"_s);
    EXPECT_EQ(Chats().Count(), 1);
    EXPECT_EQ(QueueBodies(*chat), (QStringList{u"one"_s, u"two"_s}));
    EXPECT_EQ(guiChats, (QStringList{u"bob@example.org/Vexa one"_s, u"bob@example.org/Vexa two"_s}));
}

TEST_F(JabberChatTest, AllResourcesOfOneContactReachItsOneController)
{
    // The first message comes from laptop, yet the key ends in /Vexa: a new key is the bare JID
    // plus that fixed resource, not the sender's own. The later senders differ in resource, in
    // letter case or have no resource, and still find the same controller.
    Chat(u"bob@example.org/laptop"_s, u"one"_s);
    Chat(u"bob@example.org/Vexa"_s, u"two"_s);
    Chat(u"BOB@Example.org/phone"_s, u"three"_s);
    Chat(u"bob@example.org"_s, u"four"_s);
    ASSERT_EQ(Keys(), QStringList{u"bob@example.org/Vexa"_s});
    EXPECT_EQ(QueueBodies(*Chats().Objects(0)), (QStringList{u"one"_s, u"two"_s, u"three"_s, u"four"_s}));
    EXPECT_EQ(guiChats.size(), 4);
}

TEST_F(JabberChatTest, JidThatOnlyBeginsWithTheContactsTextIsNotTaken)
{
    TChatController* bob = Chats().AddChat(u"bob@example.org"_s);
    Chat(u"bob@example.org.evil/x"_s, u"spoof"_s);
    Chat(u"bob@example.orgy"_s, u"spoof"_s);
    // The entity reaches the session as a real quote character inside the JID, as the last
    // expected key shows.
    Chat(u"bob@example.org&quot;x/y"_s, u"spoof"_s);
    EXPECT_TRUE(bob->Queue().empty());
    // Each look-alike is a contact of its own.
    EXPECT_EQ(Keys(), (QStringList{u"bob@example.org/Vexa"_s, u"bob@example.org.evil/Vexa"_s,
                          u"bob@example.orgy/Vexa"_s, u"bob@example.org\"x/Vexa"_s}));
    EXPECT_EQ(guiChats.size(), 3);
}

TEST_F(JabberChatTest, ControllerTakesItsContactWithAnyResourceAndNothingElse)
{
    // Built directly on the session and not through the list, so only the controller's own
    // matching rule is tested. The bare part must be equal, ignoring case; a shorter, longer or
    // empty sender is refused.
    TChatController chat(*session, u"bob@example.org/Vexa"_s, QString());
    struct Case {
        QString from;
        bool taken;
    };
    const Case cases[] = {
        {u"bob@example.org"_s, true},
        {u"bob@example.org/Vexa"_s, true},
        {u"Bob@EXAMPLE.org/laptop"_s, true},
        {u"bob@example.org.evil"_s, false},
        {u"bob@example.orgy/Vexa"_s, false},
        {u"bob@example.or"_s, false},
        {u"bo@example.org"_s, false},
        {QString(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chat.TakesSender(c.from), c.taken) << c.from.toStdString();

    // Following one resource of the contact keeps the others.
    chat.SetJID(u"bob@example.org/laptop"_s);
    EXPECT_EQ(chat.Jid(), u"bob@example.org/laptop"_s);
    EXPECT_TRUE(chat.TakesSender(u"bob@example.org/phone"_s));
    EXPECT_FALSE(chat.TakesSender(u"bob@example.org.evil/laptop"_s));
}

TEST_F(JabberChatTest, SetJidMovesTheListenerToAnotherContact)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    // The old listener has to go when the new one is set. If it stayed, the controller would queue
    // messages from both contacts.
    chat->SetJID(u"carol@example.org/Vexa"_s);
    Chat(u"carol@example.org/home"_s, u"to carol"_s);
    EXPECT_EQ(QueueBodies(*chat), QStringList{u"to carol"_s});
    // Bob's messages no longer reach it: the router makes him a new controller.
    Chat(u"bob@example.org/Vexa"_s, u"to bob"_s);
    EXPECT_EQ(QueueBodies(*chat), QStringList{u"to carol"_s});
}

TEST_F(JabberChatTest, NormalMessagesFollowMsgTreatment)
{
    // The controllers field is the list count after the message, including one added beforehand.
    // The queued field is also the expected number of gui events. In the row {0, true, QString(),
    // 1, 0} the existing controller stays but gets nothing.
    struct Case {
        int treatment;
        bool existing;
        QString type;
        int controllers;
        int queued;
    };
    // For messages with no type or type normal, 0 drops them, 1 opens a chat if needed, and 2
    // delivers only when a controller already exists. Type chat gets through even at 0. The last
    // row pairs an unlisted setting with an unlisted type and still expects a chat.
    const Case cases[] = {
        {0, false, QString(), 0, 0},
        {0, false, u"normal"_s, 0, 0},
        {1, false, QString(), 1, 1},
        {1, false, u"normal"_s, 1, 1},
        {2, false, QString(), 0, 0},
        {2, true, QString(), 1, 1},
        {1, true, QString(), 1, 1},
        {0, true, QString(), 1, 0},
        {0, false, u"chat"_s, 1, 1},
        {5, false, u"whatever"_s, 1, 1},
    };
    for (const Case& c : cases) {
        // The rows share one session, so controllers and events left by the previous row must go
        // first.
        Chats().Clear();
        guiChats.clear();
        SetTreatment(c.treatment);
        if (c.existing)
            Chats().AddChat(u"bob@example.org"_s);
        Chat(u"bob@example.org/Vexa"_s, u"hi"_s, c.type);
        const std::string label = std::to_string(c.treatment) + " " + c.type.toStdString() +
                                  (c.existing ? " existing" : " new");
        ASSERT_EQ(Chats().Count(), c.controllers) << label;
        // Index 0 exists only when a controller is expected; the assertion above has already
        // matched the count.
        if (c.controllers) {
            EXPECT_EQ(static_cast<int>(Chats().Objects(0)->Queue().size()), c.queued) << label;
        }
        EXPECT_EQ(guiChats.size(), c.queued) << label;
    }
}

TEST_F(JabberChatTest, PrivateAndGroupTypesNeverOpenAChat)
{
    // Setting 1 lets normal messages open chats, so a refusal below comes from the message itself
    // and not from the preference.
    SetTreatment(1);
    for (const QString& type : {u"groupchat"_s, u"headline"_s, u"audio"_s})
        Chat(u"bob@example.org/Vexa"_s, u"hi"_s, type);
    // The type alone is not enough: a data form inside a chat message, or a missing body in the
    // next one, also keeps a chat from opening.
    Chat(u"bob@example.org/Vexa"_s, u"form"_s, u"chat"_s, uR"(<x xmlns="jabber:x:data"/>)"_s);
    Receive(uR"(<message type="chat" from="bob@example.org/Vexa"><subject>no body</subject></message>)"_s);
    // Without a sender there is no contact to chat with.
    Receive(uR"(<message type="chat"><body>from the server</body></message>)"_s);
    EXPECT_EQ(Chats().Count(), 0);
    EXPECT_TRUE(guiChats.isEmpty());
}

TEST_F(JabberChatTest, ControllerIgnoresFormsAndRoomMessages)
{
    // An existing controller receives messages through its own listener, so the filter must hold
    // there as well as where new chats are opened.
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    for (const QString& ns :
         {u"jabber:x:data"_s, u"http://jabber.org/protocol/muc#user"_s, u"jabber:x:conference"_s})
        Chat(u"bob@example.org/Vexa"_s, u"hi"_s, u"chat"_s, u"<x xmlns=\""_s + ns + u"\"/>"_s);
    Chat(u"bob@example.org/Vexa"_s, u"room"_s, u"groupchat"_s);
    EXPECT_TRUE(chat->Queue().empty());
    EXPECT_TRUE(guiChats.isEmpty());
}

// ---- windows, composing notices, chat objects ----

TEST_F(JabberChatTest, WindowCallbackReceivesMessagesInsteadOfTheQueue)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    QStringList received;
    // With a callback attached, the window is the only destination: nothing is queued and no gui
    // event is raised, so the message is not shown twice.
    chat->SetWindowCallback([&](TXMLTag& tag) { received.append(tag.ChildText(u"body"_s)); });
    Chat(u"bob@example.org/Vexa"_s, u"hello"_s);
    EXPECT_EQ(received, QStringList{u"hello"_s});
    EXPECT_TRUE(chat->Queue().empty());
    EXPECT_TRUE(guiChats.isEmpty());
}

TEST_F(JabberChatTest, WindowMayDetachItselfWhileItHandlesAMessage)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    // The list is shared and captured by value, so the callback object itself keeps its captures.
    // Clearing the callback destroys the stored object, and the append afterwards works only
    // because the running copy has captures of its own.
    auto received = std::make_shared<QStringList>();
    chat->SetWindowCallback([chat, received](TXMLTag& tag) {
        chat->SetWindowCallback({});
        // Still usable: the callback runs from a copy.
        received->append(tag.ChildText(u"body"_s));
    });
    Chat(u"bob@example.org/Vexa"_s, u"bye"_s);
    EXPECT_EQ(*received, QStringList{u"bye"_s});
    EXPECT_FALSE(chat->HasWindowCallback());
    // With the callback gone, messages go to the queue again.
    Chat(u"bob@example.org/Vexa"_s, u"later"_s);
    EXPECT_EQ(QueueBodies(*chat), QStringList{u"later"_s});
}

TEST_F(JabberChatTest, WindowMayCloseItsChatWhileItHandlesAMessage)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    // Taken after AddChat, so it includes this controller's listener. Closing the chat must bring
    // the count to exactly one less.
    const int before = session->Dispatcher().ListenerCount();
    QStringList received;
    chat->SetWindowCallback([&](TXMLTag& tag) {
        received.append(tag.ChildText(u"body"_s));
        // The window closes and frees its controller inside the controller's own listener.
        Chats().Delete(Chats().IndexOfKey(u"bob@example.org/Vexa"_s));
    });
    // The dispatcher has to survive losing the listener it is running. The empty list afterwards
    // also shows that the same message is not routed again into a new chat.
    Chat(u"bob@example.org/Vexa"_s, u"bye"_s);
    EXPECT_EQ(received, QStringList{u"bye"_s});
    EXPECT_EQ(Chats().Count(), 0);
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before - 1);
    // The next message makes a new controller; the freed one is not reached.
    Chat(u"bob@example.org/Vexa"_s, u"later"_s);
    ASSERT_EQ(Chats().Count(), 1);
    EXPECT_EQ(QueueBodies(*Chats().Objects(0)), QStringList{u"later"_s});
}

TEST_F(JabberChatTest, ComposingNoticeReachesOnlyAnAttachedWindow)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    // A composing event without a body. It is useful only to an open window, so without one it is
    // dropped instead of waiting in the queue.
    const QString notice = uR"(<message from="bob@example.org/Vexa" id="c1"><x xmlns="jabber:x:event">)"
                           uR"(<composing/><id>m1</id></x></message>)"_s;
    Receive(notice);
    EXPECT_TRUE(chat->Queue().empty());
    EXPECT_TRUE(guiChats.isEmpty());

    int notices = 0;
    // Counts only tags without a body, so an ordinary message could not make this pass.
    chat->SetWindowCallback([&](TXMLTag& tag) { notices += tag.HasChild(u"body"_s) ? 0 : 1; });
    Receive(notice);
    EXPECT_EQ(notices, 1);
}

TEST_F(JabberChatTest, EveryControllerHoldsItsOwnBoundChatObjectAndReleasesIt)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    ASSERT_EQ(plugins.created.size(), 1u);
    // The recorder keeps weak pointers, so this lock is a second owner beside the controller.
    std::shared_ptr<RecordingVexaChat> object = plugins.created[0].lock();
    ASSERT_TRUE(object);
    EXPECT_EQ(chat->ChatObject(), object.get());
    EXPECT_EQ(object->controller, chat);

    RecordingChatWindow window;
    chat->SetWindow(&window);
    EXPECT_EQ(chat->Window(), &window);
    EXPECT_EQ(object->calls.Of(u"NotifyNewWindow"_s), QList<QStringList>{{u"0x5150"_s}});
    // Detaching is not announced to the chat object, so the count stays at the one call made for
    // attaching.
    chat->SetWindow(nullptr);
    EXPECT_EQ(object->calls.Count(u"NotifyNewWindow"_s), 1);

    // The test gives up its own reference first; otherwise the object would outlive the controller
    // and never expire.
    object.reset();
    Chats().Clear();
    EXPECT_TRUE(plugins.created[0].expired());
}

TEST_F(JabberChatTest, ChatObjectKeptByAPlugInIsUnboundWhenTheControllerGoes)
{
    Chats().AddChat(u"bob@example.org"_s);
    std::shared_ptr<RecordingVexaChat> kept = plugins.created.at(0).lock();
    // Saved because the binding is cleared together with the controller. Afterwards only the
    // address is compared; the pointer is not followed.
    const TChatController* bound = kept->controller;
    Chats().Clear();
    EXPECT_EQ(kept->controller, nullptr);
    EXPECT_EQ(kept->calls, (std::vector<Call>{{u"SetController"_s, {test::PointerArg(bound)}},
                               {u"SetController"_s, {test::PointerArg(nullptr)}}}));
}

TEST_F(JabberChatTest, ControllerWithoutPlugInServiceHasNoChatObject)
{
    // The service is removed after the session was made, and AddChat still notices, so it is
    // looked up when a controller is created. A window can be attached without a chat object.
    context.Plugins = nullptr;
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    EXPECT_EQ(chat->ChatObject(), nullptr);
    RecordingChatWindow window;
    chat->SetWindow(&window);
    EXPECT_EQ(chat->Window(), &window);
}

TEST_F(JabberChatTest, AttachingWindowTakesNoSavedInputAndStopsTheDisabledIdleTimer)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    EXPECT_FALSE(chat->IdleTimerEnabled());
    EXPECT_TRUE(chat->TakeSavedInput().isEmpty());
    // Stopping a timer that is not running is allowed and leaves it off.
    chat->StopIdleTimer();
    EXPECT_FALSE(chat->IdleTimerEnabled());
}

// ---- delivery requests, pause, blocked senders ----

TEST_F(JabberChatTest, DeliveryRequestGetsExactlyOneAnswerWithItsId)
{
    // This message also creates the controller, so both the routing and the new controller handle
    // it, yet only one receipt may go out.
    Chat(u"bob@example.org/Vexa"_s, u"hi"_s, u"chat"_s, uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], ReceiptPattern.arg(u"alice@example.net/home"_s, u"bob@example.org/Vexa"_s, u"m1"_s));

    // The second one reaches the controller through its own listener.
    sent.clear();
    Chat(u"bob@example.org/Vexa"_s, u"again"_s, u"chat"_s, uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s);
    EXPECT_EQ(sent.size(), 1);
    // An event that answers something is no request.
    sent.clear();
    // The id child marks the event as a reply to an earlier message. Answering replies could make
    // two clients send receipts to each other without end.
    Chat(u"bob@example.org/Vexa"_s, u"x"_s, u"chat"_s, uR"(<x xmlns="jabber:x:event"><delivered/><id>9</id></x>)"_s);
    EXPECT_TRUE(sent.isEmpty());
    // Nor is an error stanza ever answered.
    SetTreatment(1);
    Chat(u"bob@example.org/Vexa"_s, u"bounced"_s, u"error"_s, uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s);
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberChatTest, WhilePausedMessageIsStampedAndDeliveredAndAnsweredOnlyAtPlay)
{
    session->Pause();
    Chat(u"bob@example.org/Vexa"_s, u"while away"_s, u"chat"_s, uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s);
    // The controller is created even during the pause; only the delivery to it is held back, as
    // the one queued event shows.
    ASSERT_EQ(Chats().Count(), 1);
    TChatController* chat = Chats().Objects(0);
    EXPECT_TRUE(chat->Queue().empty());
    EXPECT_TRUE(guiChats.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(session->QueuedCount(), 1);

    session->Play();
    ASSERT_EQ(chat->Queue().size(), 1u);
    // The delay element is part of the queued message itself. Its stamp is eight digits, a T, and
    // then hours, minutes and seconds separated by colons.
    const TXMLTag* delay = chat->Queue().front()->SelectFirstByPath(uR"(/message/x[@xmlns="jabber:x:delay"])"_s);
    ASSERT_NE(delay, nullptr);
    EXPECT_TRUE(QRegularExpression(u"^\\d{8}T\\d\\d:\\d\\d:\\d\\d$"_s).match(delay->GetAttr(u"stamp"_s)).hasMatch());
    EXPECT_EQ(guiChats, QStringList{u"bob@example.org/Vexa while away"_s});
    // The receipt waits for Play because it tells the sender that the message was delivered, which
    // was not yet true during the pause.
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], ReceiptPattern.arg(u"alice@example.net/home"_s, u"bob@example.org/Vexa"_s, u"m1"_s));
}

TEST_F(JabberChatTest, PausedMessagesReachTheWindowInOrderAtPlay)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    QStringList received;
    chat->SetWindowCallback([&](TXMLTag& tag) { received.append(tag.ChildText(u"body"_s)); });
    session->Pause();
    Chat(u"bob@example.org/Vexa"_s, u"one"_s);
    // A second resource of the same contact, to show that the order holds across resources and not
    // just within one.
    Chat(u"bob@example.org/laptop"_s, u"two"_s);
    EXPECT_TRUE(received.isEmpty());
    session->Play();
    EXPECT_EQ(received, (QStringList{u"one"_s, u"two"_s}));
}

TEST_F(JabberChatTest, EventQueuedForAControllerFreedMeanwhileIsDropped)
{
    Chats().AddChat(u"bob@example.org"_s);
    session->Pause();
    Chat(u"bob@example.org/Vexa"_s, u"lost chat"_s);
    // The held event belongs to the controller's listener. Once that is gone, Play must discard
    // the event and still empty the queue.
    Chats().Clear();
    session->Play();
    EXPECT_TRUE(guiChats.isEmpty());
    EXPECT_EQ(session->QueuedCount(), 0);
}

// These need the roster's privacy actions.
TEST_F(JabberChatTest, BlockedSenderGetsNoControllerNoWindowAndNoReceipt)
{
    BlockContact(u"mallory@example.org"_s);
    ASSERT_TRUE(session->IsDenied(u"mallory@example.org/Vexa"_s));
    sent.clear();
    Chat(u"mallory@example.org/Vexa"_s, u"hi"_s, u"chat"_s, uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s);
    EXPECT_EQ(Chats().Count(), 0);
    EXPECT_TRUE(guiChats.isEmpty());
    EXPECT_TRUE(sent.isEmpty());

    // An existing controller drops the message without answering it either.
    TChatController* chat = Chats().AddChat(u"mallory@example.org"_s);
    Chat(u"mallory@example.org/Vexa"_s, u"hi"_s, u"chat"_s, uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s);
    EXPECT_TRUE(chat->Queue().empty());
    EXPECT_TRUE(guiChats.isEmpty());
    EXPECT_TRUE(sent.isEmpty());
}

TEST_F(JabberChatTest, SenderBlockedWhilePausedGetsNoReceiptAtPlay)
{
    TChatController* chat = Chats().AddChat(u"mallory@example.org"_s);
    session->Pause();
    Chat(u"mallory@example.org/Vexa"_s, u"hi"_s, u"chat"_s, uR"(<x xmlns="jabber:x:event"><delivered/></x>)"_s);
    // The message was accepted before the block and is already being held. The block must
    // therefore be checked again at Play, not only on arrival.
    BlockContact(u"mallory@example.org"_s);
    sent.clear();
    session->Play();
    EXPECT_TRUE(chat->Queue().empty());
    EXPECT_TRUE(sent.isEmpty());
}

// ---- the service's own message types ----

TEST_F(JabberChatTest, ReceivedBroadcastOpensItsWindowUnlessTheSenderIsBlocked)
{
    Receive(uR"(<message type="broadcastmessage" from="bob@example.org/Vexa"><body>all</body></message>)"_s);
    // The input has type before from, while the recorded text has from first: expected strings
    // follow the session's own serialised form, not the input.
    const std::vector<Call> bobs = {{u"ShowReceivedBroadcast"_s,
        {uR"(<message from="bob@example.org/Vexa" type="broadcastmessage"><body>all</body></message>)"_s}}};
    EXPECT_EQ(conversations.calls, bobs);
    EXPECT_EQ(Chats().Count(), 0);

    BlockContact(u"mallory@example.org"_s);
    Receive(uR"(<message type="broadcastmessage" from="mallory@example.org/Vexa"><body>all</body></message>)"_s);
    // Comparing with the same single call shows that the blocked sender added nothing.
    EXPECT_EQ(conversations.calls, bobs);
}

TEST_F(JabberChatTest, BroadcastPageFromTheServerOpensAWebWindowAndSounds)
{
    // The sender differs from the server name only in letter case and is accepted. The escaped
    // body arrives as plain markup, and the size is passed as height 200 before width 300,
    // followed by x 10 and y 20.
    Receive(uR"(<message type="broadcast" from="Example.NET" x="10" y="20" width="300" height="200">)"
            uR"(<body>&lt;b&gt;Notice&lt;/b&gt;</body></message>)"_s);
    EXPECT_EQ(shell.calls, (std::vector<Call>{{u"OpenPage"_s,
                               {u"RILO系统广播"_s, u"<b>Notice</b>"_s, u"text"_s, u"200"_s, u"300"_s, u"10"_s, u"20"_s}}}));
    EXPECT_EQ(ui.calls, (std::vector<Call>{{u"PlayNotifySound"_s, {u"1"_s}}}));
    EXPECT_EQ(Chats().Count(), 0);
}

TEST_F(JabberChatTest, BroadcastPageWithBadBoundsOpensWithDefaultsAndWithoutBodyNotAtAll)
{
    Receive(uR"(<message type="broadcast" from="example.net" x="ten" width="-5" height="2x"><body>hi</body></message>)"_s);
    ASSERT_EQ(shell.calls.Count(u"OpenPage"_s), 1);
    // Skips the title, content and kind. Height "2x" becomes 300, width "-5" becomes 400, x "ten"
    // becomes 100 and the absent y becomes 100; each bad value is replaced on its own.
    EXPECT_EQ(shell.calls.Of(u"OpenPage"_s)[0].mid(3), (QStringList{u"300"_s, u"400"_s, u"100"_s, u"100"_s}));

    // Valid bounds do not help when there is no body, and a body of blanks counts as none. Both
    // counts stay at one from the first page.
    Receive(uR"(<message type="broadcast" from="example.net" x="1" y="1" width="9" height="9"/>)"_s);
    Receive(uR"(<message type="broadcast" from="example.net"><body>  </body></message>)"_s);
    EXPECT_EQ(shell.calls.Count(u"OpenPage"_s), 1);
    EXPECT_EQ(ui.calls.Count(u"PlayNotifySound"_s), 1);
}

TEST_F(JabberChatTest, BroadcastPageFromAResourceOfTheServerIsTheServers)
{
    // The resource is cut off before the sender is compared with the server name. The body is
    // handed on unchanged as the page content, even when it is an address.
    Receive(uR"(<message type="broadcast" from="EXAMPLE.net/admin"><body>http://127.0.0.1/</body></message>)"_s);
    ASSERT_EQ(shell.calls.Count(u"OpenPage"_s), 1);
    EXPECT_EQ(shell.calls.Of(u"OpenPage"_s)[0].at(1), u"http://127.0.0.1/"_s);
}

TEST_F(JabberChatTest, BroadcastPageFromAnyoneButTheServerIsIgnored)
{
    // The part before the slash must be the server's domain alone. A user at that domain, a longer
    // domain on either side and an empty sender are all refused, with neither page nor sound.
    for (const QString& from : {u"bob@example.net"_s, u"bob@example.net/pc"_s, u"example.net.evil"_s,
                                u"evil.example.net"_s, u"bob@example.org"_s, QString()}) {
        Receive(u"<message type=\"broadcast\" from=\""_s + from +
                u"\" x=\"1\" y=\"1\" width=\"9\" height=\"9\"><body>http://127.0.0.1/</body></message>"_s);
    }
    EXPECT_TRUE(shell.calls.IsEmpty());
    EXPECT_TRUE(ui.calls.IsEmpty());
    EXPECT_EQ(Chats().Count(), 0);
}

TEST_F(JabberChatTest, TipWritesTheTypingHintOfAnOpenWindowOnly)
{
    TChatController* chat = Chats().AddChat(u"bob@example.org"_s);
    // Arrives before a window exists. It is not kept for later: only the two tips after SetWindow
    // produce a hint.
    Receive(uR"(<message type="tip" from="bob@example.org/Vexa" state="0"/>)"_s);
    RecordingChatWindow window;
    chat->SetWindow(&window);
    Receive(uR"(<message type="tip" from="bob@example.org/laptop" state="0"/>)"_s);
    Receive(uR"(<message type="tip" from="bob@example.org/Vexa" state="1"/>)"_s);
    Receive(uR"(<message type="tip" from="carol@example.org/Vexa" state="0"/>)"_s);
    // State 0 gives the typing hint and state 1 restores the key help. The tip from laptop counts
    // because any resource of the contact will do, while carol's neither writes here nor opens a
    // chat.
    EXPECT_EQ(window.calls.Of(u"SetStatusHint"_s), 
              (QList<QStringList>{{u"对方正在输入聊天信息..."_s}, {u"按回车键发送信息，Ctrl/Shift+回车键换行"_s}}));
    EXPECT_EQ(Chats().Count(), 1);
}

TEST_F(JabberChatTest, SmsFromTheGatewayOrServerFillsTheOneReceivedSmsWindow)
{
    Receive(uR"(<message type="sms" from="13800138000@sms.example.net"><body>one</body></message>)"_s);
    Receive(uR"(<message type="sms" from="example.net"><body>two</body></message>)"_s);
    // The window is created once, by the first message, and the second message reuses it. Each
    // message is added before the window is shown.
    EXPECT_EQ(conversations.calls,
        (std::vector<Call>{{u"CreateRecSMS"_s, {}},
            {u"AddMessage"_s,
                {uR"(<message from="13800138000@sms.example.net" type="sms"><body>one</body></message>)"_s}},
            {u"Show"_s, {}},
            {u"AddMessage"_s, {uR"(<message from="example.net" type="sms"><body>two</body></message>)"_s}},
            {u"Show"_s, {}}}));
    EXPECT_EQ(Chats().Count(), 0);
}

TEST_F(JabberChatTest, SmsFromAnyoneElseIsIgnored)
{
    // The domain must equal the gateway's exactly: evilsms.example.net merely ends with the same
    // text. A user at the server's domain is not the server itself.
    for (const QString& from : {u"mallory@example.net"_s, u"139@sms.example.net.evil"_s, u"139@evilsms.example.net"_s,
                                u"139@example.org"_s, QString()})
        Receive(u"<message type=\"sms\" from=\""_s + from + u"\"><body>fake</body></message>"_s);
    EXPECT_TRUE(conversations.calls.IsEmpty());
}

TEST_F(JabberChatTest, SmsGatewayDomainComesFromThePreference)
{
    EXPECT_EQ(Chats().SmsGatewayDomain(), u"sms.example.net"_s);
    // The preference is read for each message, so the change acts at once: the old gateway is
    // refused and only the new one reaches the window.
    session->Prefs().SetString(u"sms_gateway"_s, u"gw.example.com"_s);
    EXPECT_EQ(Chats().SmsGatewayDomain(), u"gw.example.com"_s);
    Receive(uR"(<message type="sms" from="139@sms.example.net"><body>old gateway</body></message>)"_s);
    Receive(uR"(<message type="sms" from="139@gw.example.com/x"><body>new gateway</body></message>)"_s);
    EXPECT_EQ(conversations.calls.Names(), (QStringList{u"CreateRecSMS"_s, u"AddMessage"_s, u"Show"_s}));
    EXPECT_EQ(conversations.calls.Of(u"AddMessage"_s),
        QList<QStringList>{
            {uR"(<message from="139@gw.example.com/x" type="sms"><body>new gateway</body></message>)"_s}});
}

TEST_F(JabberChatTest, ErrorFromTheSmsGatewayIsReportedOtherErrorsAreNot)
{
    Receive(uR"(<message type="error" from="13800138000@sms.example.net"><error code="404"/></message>)"_s);
    Receive(uR"(<message type="error" from="bob@example.org/Vexa"><body>x</body><error code="503"/></message>)"_s);
    // The report takes the part before the @ as the number and the code attribute as the error.
    // The contact's 503 error is not reported and opens no chat.
    EXPECT_EQ(conversations.calls, (std::vector<Call>{{u"ShowSmsError"_s, {u"13800138000"_s, u"404"_s}}}));
    EXPECT_EQ(Chats().Count(), 0);
}

// ---- lookups ----

TEST_F(JabberChatTest, FindChatByChatKeyBareKeyOrFullKey)
{
    EXPECT_EQ(Chats().FindChat(u"bob@example.org"_s), nullptr);
    TChatController* bob = Chats().AddChat(u"bob@example.org/whatever"_s);
    EXPECT_EQ(Keys(), QStringList{u"bob@example.org/Vexa"_s});
    EXPECT_EQ(Chats().FindChat(u"bob@example.org/laptop"_s), bob);
    EXPECT_EQ(Chats().FindChat(u"BOB@example.org"_s), bob);
    // Adding again gives the same controller.
    EXPECT_EQ(Chats().AddChat(u"bob@example.org"_s), bob);
    EXPECT_EQ(Chats().Count(), 1);

    // Changes only the key in the list, not whom the controller listens for. This lets each step
    // test one way of lookup: first a bare key, then a full one.
    Chats().SetString(0, u"bob@example.org"_s);
    EXPECT_EQ(Chats().FindChat(u"bob@example.org/laptop"_s), bob);
    Chats().SetString(0, u"bob@example.org/laptop"_s);
    EXPECT_EQ(Chats().FindChat(u"bob@example.org/laptop"_s), bob);
    // Found as the controller that listens for the contact, whatever its key.
    EXPECT_EQ(Chats().FindChat(u"bob@example.org/phone"_s), bob);
    EXPECT_EQ(Chats().FindChat(u"bob@example.org.evil/laptop"_s), nullptr);
    EXPECT_EQ(Chats().FindChat(QString()), nullptr);
}

TEST_F(JabberChatTest, ControllerUnderAnotherKeyStillGetsEachMessageOnce)
{
    TChatController* bob = Chats().AddChat(u"bob@example.org"_s);
    // No key matches the phone sender now. The controller has to be found by the contact it
    // listens for, or a second one would be created and the message handled twice.
    Chats().SetString(0, u"bob@example.org/laptop"_s);
    Chat(u"bob@example.org/phone"_s, u"hi"_s);
    EXPECT_EQ(Chats().Count(), 1);
    EXPECT_EQ(QueueBodies(*bob), QStringList{u"hi"_s});
    EXPECT_EQ(guiChats.size(), 1);
}

// Needs the presence database.
TEST_F(JabberChatTest, FindChatFindsAControllerKeyedByAPresentResource)
{
    TChatController* bob = Chats().AddChat(u"bob@example.org"_s);
    Chats().SetString(0, u"bob@example.org/laptop"_s);
    // The bare JID does not equal the stored key; this presence makes laptop a known resource of
    // the contact.
    Receive(uR"(<presence from="bob@example.org/laptop"><priority>1</priority></presence>)"_s);
    EXPECT_EQ(Chats().FindChat(u"bob@example.org"_s), bob);
}

TEST_F(JabberChatTest, BareJidOfIsTheTextBeforeTheFirstSlash)
{
    // A resource may itself contain slashes, so the cut is at the first one. A text that starts
    // with a slash has an empty bare part.
    EXPECT_EQ(TJabberChatList::BareJidOf(u"bob@example.org/a/b"_s), u"bob@example.org"_s);
    EXPECT_EQ(TJabberChatList::BareJidOf(u"bob@example.org"_s), u"bob@example.org"_s);
    EXPECT_EQ(TJabberChatList::BareJidOf(u"/Vexa"_s), QString());
}

TEST_F(JabberChatTest, FreeingTheListRemovesEveryListener)
{
    Chats().AddChat(u"bob@example.org"_s);
    Chats().AddChat(u"carol@example.org"_s);
    // Includes one listener for each of the two controllers. One left behind after Clear would
    // still point to a freed controller.
    const int withChats = session->Dispatcher().ListenerCount();
    Chats().Clear();
    EXPECT_EQ(session->Dispatcher().ListenerCount(), withChats - 2);
}

} // namespace
} // namespace rilo
