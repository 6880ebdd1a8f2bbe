/*
 * Exercises the signal dispatcher: how an event's text picks signals and listeners, how packets
 * are matched by path or by reply id, and what happens when listeners change or fail while an
 * event is being delivered. An event goes from DispatchEvent to the signals whose name it starts
 * with, and each signal walks its listeners in subscription order. Additions and removals made
 * during that walk are queued until the outermost firing ends, though a removed listener is
 * skipped at once. Most tests record calls as text in a list, so one comparison checks both who
 * was called and in what order.
 */
#include "core/event_bus.h"

#include "core/event_names.h"
#include "core/xml_tag.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Collects what the bus logs while a test runs.
class LogCapture {
public:
    // Qt's message handler is process-wide, so the previous one is kept and put back by the
    // destructor. The list is cleared because it outlives each capture and may still hold messages
    // from an earlier one.
    LogCapture()
    {
        previous_ = qInstallMessageHandler(&LogCapture::Handle);
        Messages().clear();
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }

    static QStringList& Messages()
    {
        // Static because Qt takes a plain function pointer as handler, which cannot carry an
        // object to write to.
        static QStringList messages;
        return messages;
    }

private:
    static void Handle(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        // The category goes in front so that tests can check which logging category wrote the
        // message. It may be null, which is turned into an empty text.
        Messages() << QString::fromUtf8(context.category ? context.category : "") + u": "_s + message;
    }

    QtMessageHandler previous_ = nullptr;
};

// Opaque objects the bus only passes through.
TJabberRosterItem* FakeItem()
{
    // Only the address matters: nothing may read through the pointer, as no such object lives
    // there. Static storage keeps the address the same for every call, so a test can call the
    // function again to get the expected value.
    alignas(8) static char storage[8];
    return reinterpret_cast<TJabberRosterItem*>(storage);
}
TJabberPres* FakePresence()
{
    alignas(8) static char storage[8];
    return reinterpret_cast<TJabberPres*>(storage);
}

std::unique_ptr<TXMLTag> Element(const QString& name, const QString& attr = {}, const QString& value = {})
{
    auto tag = std::make_unique<TXMLTag>(name);
    // An empty attribute name means an element without attributes; the value is then ignored.
    if (!attr.isEmpty())
        tag->SetAttr(attr, value);
    return tag;
}

class EventBusTest : public ::testing::Test {
protected:
    // The bus owns the signals, and signals_ only gives typed access to them. bus_ must stay
    // declared before signals_, since members are initialised in declaration order and this call
    // needs a finished bus.
    EventBusTest()
        : signals_(AddSessionSignals(bus_))
    {
    }

    // A listener by path that records "<name>:<event>" in calls_.
    int Listen(const QString& path, const QString& name)
    {
        return bus_.RegisterCallback(
            path, [this, name](const QString& event, TXMLTag*) { calls_ << name + u':' + event; });
    }

    TSignalDispatcher bus_;
    TSessionSignals signals_;
    QStringList calls_;
};

// ---- selecting signals and listeners ----

TEST_F(EventBusTest, SessionSignalsAreAddedInOrder)
{
    // The order is part of the behaviour, because dispatch walks the signals from the last added
    // to the first.
    const QStringList expected = { u"/packet"_s, u"/session"_s, u"/roster"_s, u"/presence"_s, u"/data"_s,
        u"/unhandled"_s, u"/windows"_s };
    ASSERT_EQ(bus_.SignalCount(), expected.size());
    for (int i = 0; i < bus_.SignalCount(); ++i)
        EXPECT_EQ(bus_.SignalName(i), expected[i]);
    EXPECT_EQ(bus_.Signal(0)->ClassName(), u"TPacketSignal"_s);
    EXPECT_EQ(bus_.Signal(2)->ClassName(), u"TRosterSignal"_s);
    EXPECT_EQ(bus_.Signal(4)->ClassName(), u"TStringSignal"_s);
    EXPECT_EQ(bus_.Signal(6)->ClassName(), u"TPacketSignal"_s);
}

// Only the event is trimmed and lower-cased; the path is compared as registered.
// "/session/Connected" is therefore accepted but matches nothing, while "/SESSION/connected" still
// finds its signal, as that lookup ignores case. Matching is by plain prefix without regard to
// slashes, so "/session" also takes "/sessionless".
TEST_F(EventBusTest, ListenersByPathAreSelectedByTrimmedLowerCasedEvent)
{
    struct Case {
        QString path;
        QString event;
        bool called;
    };
    const Case cases[] = {
        { u"/session/connected"_s, u"/session/connected"_s, true },
        { u"/session/connected"_s, u" /SESSION/Connected \t"_s, true },
        { u"/session"_s, u"/session/disconnected"_s, true },
        { u"/session/connected"_s, u"/session/disconnected"_s, false },
        { u"/session/Connected"_s, u"/session/connected"_s, false },
        { u"/SESSION/connected"_s, u"/session/connected"_s, false },
        { u"/session"_s, u"/sessionless"_s, true },
        { u"/roster/item"_s, u"/roster/item"_s, true },
        { u"/roster"_s, u"/presence/online"_s, false },
        { u"/windows"_s, u"/windows/msg"_s, true },
        // The general dispatch filters on the data signal too; only FireText ignores filters.
        { u"/data/recv"_s, u"/data/send"_s, false },
        { u"/data/recv"_s, u"/data/recv"_s, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.path + u" <- "_s + c.event).toStdString());
        // A new bus for each case, so listeners from earlier rows cannot add calls.
        TSignalDispatcher bus;
        AddSessionSignals(bus);
        QStringList received;
        const int id
            = bus.RegisterCallback(c.path, [&](const QString& event, TXMLTag*) { received << event; });
        EXPECT_GE(id, 0);
        auto tag = Element(u"event"_s);
        bus.DispatchEvent(c.event, tag.get());
        if (c.called)
            EXPECT_EQ(received, QStringList { c.event }); // the text exactly as fired
        else
            EXPECT_TRUE(received.isEmpty());
    }
}

// Registering is stricter than dispatching: the first part of the path must be the whole signal
// name. "/sessions/x" is refused although an event of that text would reach "/session" by prefix.
// A path without its leading slash and an empty path are refused too.
TEST_F(EventBusTest, PathNamingNoSignalRegistersNothing)
{
    const int before = bus_.ListenerCount();
    for (const QString& path : { u"/sessions/x"_s, u"/other"_s, u"session/connected"_s, QString() }) {
        EXPECT_EQ(Listen(path, u"x"_s), -1) << path.toStdString();
    }
    EXPECT_EQ(bus_.ListenerCount(), before);
    // Callers may hand back the -1 of a failed registration without checking it; it removes
    // nothing.
    bus_.UnRegisterCallback(-1);
    EXPECT_EQ(bus_.ListenerCount(), before);
}

// One counter serves listeners of every type, even those created outside a bus, so an id is enough
// to name a listener for removal. The test compares with the first id because earlier tests in the
// same process may have used up some. The empty callbacks do no harm, since nothing is fired.
TEST_F(EventBusTest, ListenerIdsComeFromOneCounterForEveryListenerKind)
{
    const int first = Listen(u"/session"_s, u"a"_s);
    const TSignalListener unsubscribed; // takes an id although never subscribed
    const int packet = Listen(u"/packet/iq"_s, u"b"_s);
    const int roster = signals_.Roster->AddListener({})->Id();
    const int data = signals_.Data->AddCallback({})->Id();
    EXPECT_EQ(unsubscribed.Id(), first + 1);
    EXPECT_EQ(packet, first + 2);
    EXPECT_EQ(roster, first + 3);
    EXPECT_EQ(data, first + 4);
}

// Both names are prefixes of "/ab/x" once case is ignored, so both signals fire, the later added
// "/AB" first. "/ax" starts with "/a" only, and "/b" with neither. The empty filter lets each
// listener take whatever its signal receives.
TEST_F(EventBusTest, DispatchWalksSignalsFromLastAddedAndMatchesNamePrefixes)
{
    TSignalDispatcher bus;
    bus.AddSignal(u"/a"_s, std::make_unique<TBasicSignal>());
    bus.AddSignal(u"/AB"_s, std::make_unique<TBasicSignal>());
    QStringList order;
    bus.Signal(0)->AddCallback({}, [&](const QString&, TXMLTag*) { order << u"/a"_s; });
    bus.Signal(1)->AddCallback({}, [&](const QString&, TXMLTag*) { order << u"/ab"_s; });

    bus.DispatchEvent(u"/ab/x"_s, nullptr);
    EXPECT_EQ(order, QStringList({ u"/ab"_s, u"/a"_s }));
    order.clear();
    bus.DispatchEvent(u"/ax"_s, nullptr);
    EXPECT_EQ(order, QStringList { u"/a"_s });
    order.clear();
    bus.DispatchEvent(u"/b"_s, nullptr);
    EXPECT_TRUE(order.isEmpty());
}

TEST_F(EventBusTest, EveryEventOfTheTableReachesItsSignal)
{
    const std::pair<QString, QString> table[] = {
        { EventSessionConnecting, SignalSession },
        { EventSessionConnected, SignalSession },
        { EventSessionAuthenticated, SignalSession },
        { EventSessionAuthError, SignalSession },
        { EventSessionNoAccount, SignalSession },
        { EventSessionRegError, SignalSession },
        { EventSessionDisconnected, SignalSession },
        { EventSessionCommTimeout, SignalSession },
        { EventSessionCommError, SignalSession },
        { EventSessionStreamError, SignalSession },
        { EventSessionStreamReconnected, SignalSession },
        { EventSessionBeforePresence, SignalSession },
        { EventSessionPresence, SignalSession },
        { EventSessionRosterFetched, SignalSession },
        { EventSessionAgents, SignalSession },
        { EventSessionServerPrefs, SignalSession },
        { EventSessionPrefs, SignalSession },
        { EventSessionBlock, SignalSession },
        { EventSessionUnblock, SignalSession },
        { EventSessionGuiChat, SignalSession },
        { EventSessionGuiMsgEvent, SignalSession },
        { EventSessionGuiHeadline, SignalSession },
        { EventSessionGuiPresError, SignalSession },
        { EventSessionGuiSubscribe, SignalSession },
        { EventSessionTransport, SignalSession },
        { EventSessionUnprefs, SignalSession },
        { EventRosterStart, SignalRoster },
        { EventRosterItem, SignalRoster },
        { EventRosterEnd, SignalRoster },
        { EventRosterPrivacy, SignalRoster },
        { EventRosterRenderItem, SignalRoster },
        { EventRosterNewGroup, SignalRoster },
        { EventRosterRepaint, SignalRoster },
        { EventPresenceOnline, SignalPresence },
        { EventPresenceAvailable, SignalPresence },
        { EventPresenceOffline, SignalPresence },
        { EventPresenceError, SignalPresence },
        { EventPresenceSubscription, SignalPresence },
        { EventDataSend, SignalData },
        { EventDataRecv, SignalData },
        { EventDataSelfNick, SignalData },
        { EventWindowsMsg, SignalWindows },
        { EventPacket, SignalPacket },
        { EventUnhandled, SignalUnhandled },
    };
    // One listener per signal, named after it, so a misrouted event shows up under the wrong name
    // and an event reaching two signals gives two entries. The listener on the bare packet path
    // takes every element, which keeps EventPacket from also going on to the unhandled signal.
    for (const QString& name : { SignalPacket, SignalSession, SignalRoster, SignalPresence, SignalData,
             SignalUnhandled, SignalWindows })
        ASSERT_GE(Listen(name, name), 0);
    for (const auto& [event, signal] : table) {
        calls_.clear();
        auto tag = Element(u"x"_s);
        bus_.DispatchEvent(event, tag.get());
        // Packet listeners are handed EventXml in place of the event that was fired; the other
        // signals pass the event on unchanged.
        const QString expected = signal + u':' + (signal == SignalPacket ? EventXml : event);
        EXPECT_EQ(calls_, QStringList { expected }) << event.toStdString();
    }
}

// ---- packets ----

TEST_F(EventBusTest, PacketListenersAreSelectedByPathAndGetTheEventXml)
{
    Listen(u"/packet"_s, u"all"_s);
    Listen(u"/packet/iq[@type=\"get\"]/query[@xmlns=\"jabber:iq:version\"]"_s, u"version"_s);
    Listen(u"/packet/message"_s, u"message"_s);

    // The type is "GET" while the path asks for "get": attribute values in a path are compared
    // without regard to case. The query child with its namespace must be there as well for the
    // path to match.
    auto iq = Element(u"iq"_s, u"type"_s, u"GET"_s);
    iq->AddChild(u"query"_s)->SetAttr(u"xmlns"_s, u"jabber:iq:version"_s);
    bus_.DispatchEvent(EventPacket, iq.get());
    EXPECT_EQ(calls_, QStringList({ u"all:xml"_s, u"version:xml"_s }));

    calls_.clear();
    auto message = Element(u"message"_s);
    bus_.DispatchEvent(EventPacket, message.get());
    EXPECT_EQ(calls_, QStringList({ u"all:xml"_s, u"message:xml"_s }));
}

// An element counts as handled only if some listener was called, did not throw and, for a reply
// listener, did not refuse it. Otherwise it is fired again on the unhandled signal. A listener
// that throws or refuses has still been called, so its entry and the unhandled one can both be in
// seen.
TEST_F(EventBusTest, ElementNoPacketListenerTookGoesToUnhandled)
{
    struct Case {
        const char* name;
        bool listenerThrows;
        QString element;
        bool unhandled;
        bool unregistered = false;
        // A reply listener for the element's id instead of a path listener, and whether it
        // refuses the element as its reply.
        bool reply = false;
        bool refuses = false;
    };
    const Case cases[] = {
        { "matched", false, u"iq"_s, false },
        { "no path matches", false, u"presence"_s, true },
        { "only match fails", true, u"iq"_s, true },
        { "only match unregistered", false, u"iq"_s, true, true },
        { "reply taken", false, u"iq"_s, false, false, true },
        { "reply refused", false, u"iq"_s, true, false, true, true },
        { "reply fails", true, u"iq"_s, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keeps the reports of the throwing cases out of the test output.
        LogCapture log;
        TSignalDispatcher bus;
        AddSessionSignals(bus);
        QStringList seen;
        const auto listener = [&](const QString&, TXMLTag*) {
            seen << u"iq"_s;
            if (c.listenerThrows)
                throw std::runtime_error("bad iq");
            // Matters for reply listeners: false says that the element is not the awaited reply,
            // although the id fits.
            return !c.refuses;
        };
        const int iq = c.reply ? bus.RegisterReplyCallback(u"q1"_s, listener)
                               : bus.RegisterCallback(u"/packet/iq"_s, listener);
        if (c.unregistered)
            bus.UnRegisterCallback(iq);
        bus.RegisterCallback(u"/unhandled"_s, [&](const QString& event, TXMLTag* tag) {
            seen << event + u':' + (tag ? tag->GetName() : u"none"_s);
        });
        // Every element carries the id "q1", so the reply cases match by id and the path cases
        // show that an id does not get in the way.
        auto tag = Element(c.element, u"id"_s, u"q1"_s);
        bus.DispatchEvent(EventPacket, tag.get());
        EXPECT_EQ(seen.contains(u"/unhandled:"_s + c.element), c.unhandled) << seen.join(u',').toStdString();
        EXPECT_EQ(seen.contains(u"iq"_s), c.element == u"iq"_s && !c.unregistered);
    }
}

// ---- reply listeners (found by id) ----

class ReplyRoutingTest : public EventBusTest {
protected:
    // A reply listener for the id that records "<name>:<event>" and takes what take says.
    int Reply(const QString& id, const QString& name, std::function<bool(TXMLTag*)> take = {})
    {
        return bus_.RegisterReplyCallback(id, [this, name, take](const QString& event, TXMLTag* tag) {
            calls_ << name + u':' + event;
            return !take || take(tag);
        });
    }

    void Receive(const QString& name, const QString& id, const QString& type = u"result"_s)
    {
        auto tag = Element(name, u"id"_s, id);
        tag->SetAttr(u"type"_s, type);
        bus_.DispatchEvent(EventPacket, tag.get());
    }
};

// Reply listeners are looked up by id, yet they are called in their place among the path
// listeners, as if each were subscribed by a path of its own. Two listeners may share an id, and
// both are called. The one on "/packet" takes every element, so the unhandled listener stays
// silent even for the message that no reply listener accepts.
TEST_F(ReplyRoutingTest, ReplyListenersAreCalledInSubscriptionOrderAmongPathListeners)
{
    Listen(u"/packet"_s, u"first"_s);
    Reply(u"jcl_7"_s, u"reply"_s);
    Listen(u"/packet/iq"_s, u"second"_s);
    Reply(u"jcl_7"_s, u"same-id"_s);
    Reply(u"jcl_8"_s, u"other-id"_s);
    Listen(u"/unhandled"_s, u"unhandled"_s);

    Receive(u"iq"_s, u"jcl_7"_s);
    EXPECT_EQ(calls_, QStringList({ u"first:xml"_s, u"reply:xml"_s, u"second:xml"_s, u"same-id:xml"_s }));

    // As the path compared it: ASCII letters without regard to case; only "iq" elements.
    calls_.clear();
    Receive(u"iq"_s, u"JCL_8"_s);
    EXPECT_EQ(calls_, QStringList({ u"first:xml"_s, u"second:xml"_s, u"other-id:xml"_s }));
    calls_.clear();
    Receive(u"message"_s, u"jcl_8"_s);
    EXPECT_EQ(calls_, QStringList({ u"first:xml"_s }));
    // Counts both kinds, three by path and three by id: being called does not use up a reply
    // listener.
    EXPECT_EQ(bus_.ListenerCount(), 6);
}

// The queueing rules hold for listeners found by id too. The first callback removes "second" and
// adds "late": neither is called in this firing, and the next one calls "first" and "late".
TEST_F(ReplyRoutingTest, ChangesDuringAFiringWaitForItsEnd)
{
    int late = -1;
    int second = -1;
    Reply(u"r1"_s, u"first"_s, [&](TXMLTag*) {
        // Removed later in the order: not called again; added now: not called by this firing.
        if (late < 0) {
            bus_.RemoveListenerById(second);
            late = Reply(u"r1"_s, u"late"_s);
        }
        return true;
    });
    second = Reply(u"r1"_s, u"second"_s);
    const int during = bus_.ListenerCount();
    Receive(u"iq"_s, u"r1"_s);
    EXPECT_EQ(calls_, QStringList({ u"first:xml"_s }));
    EXPECT_EQ(bus_.ListenerCount(), during); // one gone, one come

    calls_.clear();
    Receive(u"iq"_s, u"r1"_s);
    EXPECT_EQ(calls_, QStringList({ u"first:xml"_s, u"late:xml"_s }));
    // An id from a reply registration can be given to either removal call; RemoveListenerById is
    // the one used in the callback above.
    bus_.UnRegisterCallback(late);
    EXPECT_EQ(bus_.ListenerCount(), during - 1);
}

// "ABCdef" starts with "abc" when case is ignored, so it reaches both listeners, while "xyz"
// reaches only the one with the empty id. That makes three calls, in subscription order within
// each element.
TEST_F(ReplyRoutingTest, AnIdThePathTakesAsAPatternIsMatchedByItsPath)
{
    // An id ending in "*" selects by prefix; an empty id every iq.
    Reply(u"abc*"_s, u"prefix"_s);
    Reply(QString(), u"any"_s);
    Receive(u"iq"_s, u"ABCdef"_s);
    Receive(u"iq"_s, u"xyz"_s);
    EXPECT_EQ(calls_, QStringList({ u"prefix:xml"_s, u"any:xml"_s, u"any:xml"_s }));
    EXPECT_EQ(bus_.ListenerCount(), 2);
}

// The signal has the same class as the packet signal, but here the listener gets the event's own
// text and not EventXml. The pointer comparison shows that the element is passed on itself and not
// as a copy.
TEST_F(EventBusTest, WindowsListenersByPathGetTheEventAsFired)
{
    QList<TXMLTag*> tags;
    bus_.RegisterCallback(u"/windows/msg"_s, [&](const QString& event, TXMLTag* tag) {
        calls_ << event;
        tags << tag;
    });
    Listen(u"/unhandled"_s, u"unhandled"_s);
    auto event = Element(u"event"_s, u"msg"_s, u"513"_s);
    bus_.DispatchEvent(EventWindowsMsg, event.get());
    EXPECT_EQ(calls_, QStringList { EventWindowsMsg });
    EXPECT_EQ(tags, QList<TXMLTag*> { event.get() });
}

// ---- typed firings ----

TEST_F(EventBusTest, GeneralDispatchGivesTypedListenersNoObject)
{
    std::vector<std::pair<QString, const void*>> roster;
    signals_.Roster->AddListener([&](const QString& event, TXMLTag* tag, TJabberRosterItem* item) {
        roster.push_back({ event, tag });
        EXPECT_EQ(item, nullptr);
    });
    QStringList texts;
    signals_.Data->AddCallback([&](const QString&, TXMLTag*, const QString& text) { texts << text; });

    bus_.DispatchEvent(EventRosterEnd, nullptr);
    ASSERT_EQ(roster.size(), 1u);
    EXPECT_EQ(roster[0].first, EventRosterEnd);
    EXPECT_EQ(roster[0].second, nullptr);

    bus_.DispatchEvent(EventDataRecv, nullptr);
    EXPECT_EQ(texts.size(), 1);
    // isNull and not isEmpty: a null text tells a general dispatch from a FireText call with an
    // empty one.
    EXPECT_TRUE(texts.value(0).isNull());
}

// Fire on a typed signal serves both kinds of listener: those added with AddListener get the
// object, those registered by path get event and element only. Path filters still count, so the
// "/roster/end" listener is not called for an item event.
TEST_F(EventBusTest, TypedFiringsPassTheirObjectToTypedListenersOnly)
{
    std::vector<const void*> objects;
    signals_.Roster->AddListener(
        [&](const QString&, TXMLTag*, TJabberRosterItem* item) { objects.push_back(item); });
    signals_.Presence->AddListener(
        [&](const QString&, TXMLTag*, TJabberPres* presence) { objects.push_back(presence); });
    Listen(u"/roster/item"_s, u"basic"_s);
    Listen(u"/roster/end"_s, u"other"_s);

    auto item = Element(u"item"_s);
    signals_.Roster->Fire(EventRosterItem, item.get(), FakeItem());
    signals_.Presence->Fire(EventPresenceOnline, nullptr, FakePresence());
    EXPECT_EQ(objects, (std::vector<const void*> { FakeItem(), FakePresence() }));
    EXPECT_EQ(calls_, QStringList { u"basic:/roster/item"_s });
}

// The path listener is filtered to "/data/recv" and is still called for "/data/send", unlike in a
// general dispatch. Only the callback added on the data signal itself receives the text.
TEST_F(EventBusTest, FireTextCallsEveryDataListenerWhateverItsFilter)
{
    QStringList texts;
    signals_.Data->AddCallback(
        [&](const QString& event, TXMLTag*, const QString& text) { texts << event + u'=' + text; });
    Listen(u"/data/recv"_s, u"basic"_s);
    signals_.Data->FireText(EventDataSend, nullptr, u"<presence/>"_s);
    EXPECT_EQ(texts, QStringList { u"/data/send=<presence/>"_s });
    EXPECT_EQ(calls_, QStringList { u"basic:/data/send"_s });
}

// ---- changes during a firing ----

TEST_F(EventBusTest, ListenerRemovingItselfIsFreedWhenTheFiringEnds)
{
    // The callback holds a copy of the shared pointer, so once the test drops its own, watch
    // expires at the moment the callback is destroyed.
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    int id = -1;
    bool aliveAfterRemoval = false;
    // id is captured by reference because it gets its value only when RegisterCallback returns; a
    // copy would hold -1 and remove nothing.
    id = bus_.RegisterCallback(
        u"/session"_s, [this, &id, &aliveAfterRemoval, token](const QString&, TXMLTag*) {
            ++*token;
            bus_.UnRegisterCallback(id);
            // Reads a captured value after the removal. If the listener were freed at once, the
            // lambda would be running on destroyed captures here.
            aliveAfterRemoval = *token > 0; // its own callback is still intact
        });
    token.reset();
    Listen(u"/session"_s, u"second"_s);
    const int count = bus_.ListenerCount();

    bus_.DispatchEvent(EventSessionConnected, nullptr);
    EXPECT_TRUE(aliveAfterRemoval);
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(bus_.ListenerCount(), count - 1);
    EXPECT_EQ(calls_, QStringList { u"second:/session/connected"_s });

    bus_.DispatchEvent(EventSessionConnected, nullptr);
    EXPECT_EQ(calls_.size(), 2);
}

// The removal works on the current walk straight away even though the listener is freed later.
// Without this, a callback could run after its owner had already unregistered it.
TEST_F(EventBusTest, ListenerRemovedDuringAFiringIsNotCalledLaterInIt)
{
    int victim = -1;
    bus_.RegisterCallback(u"/session"_s, [&](const QString&, TXMLTag*) {
        calls_ << u"first"_s;
        bus_.UnRegisterCallback(victim);
    });
    victim = Listen(u"/session"_s, u"victim"_s);
    Listen(u"/session"_s, u"last"_s);

    bus_.DispatchEvent(EventSessionPresence, nullptr);
    EXPECT_EQ(calls_, QStringList({ u"first"_s, u"last:/session/presence"_s }));
}

// The walk covers the listeners that were there when it began. If additions joined it, a callback
// that adds a listener on every call could keep a firing from ending.
TEST_F(EventBusTest, ListenerAddedDuringAFiringIsCalledFromTheNextOne)
{
    bool added = false;
    bus_.RegisterCallback(u"/session"_s, [&](const QString&, TXMLTag*) {
        if (!added) {
            added = true;
            EXPECT_GE(Listen(u"/session"_s, u"late"_s), 0);
        }
    });
    bus_.DispatchEvent(EventSessionConnected, nullptr);
    EXPECT_TRUE(calls_.isEmpty());
    bus_.DispatchEvent(EventSessionConnected, nullptr);
    EXPECT_EQ(calls_, QStringList { u"late:/session/connected"_s });
}

// The id is valid as soon as registration returns, even while the addition is still queued.
// Removing by that id must cancel the queued addition, or the listener would appear after the
// firing with nobody left to remove it.
TEST_F(EventBusTest, ListenerRemovedByIdBeforeItsQueuedAdditionIsNeverAdded)
{
    // One more than now, for the listener registered in the next statement, which is meant to
    // stay.
    const int before = bus_.ListenerCount() + 1;
    bus_.RegisterCallback(u"/session"_s, [&](const QString& event, TXMLTag*) {
        if (event != EventSessionConnected)
            return;
        const int id = Listen(u"/session"_s, u"short-lived"_s);
        EXPECT_GE(id, 0);
        bus_.UnRegisterCallback(id);
    });
    bus_.DispatchEvent(EventSessionConnected, nullptr);
    EXPECT_EQ(bus_.ListenerCount(), before);
    bus_.DispatchEvent(EventSessionDisconnected, nullptr);
    EXPECT_TRUE(calls_.isEmpty());
}

// The inner firing must not apply the queue when it ends, as the outer walk is still going over
// the same list. The removed listener is skipped by both firings and the added one is called by
// neither, so only the outer listener and "tail" appear, the inner event coming before the outer
// "tail".
TEST_F(EventBusTest, NestedFiringLeavesChangesQueuedUntilTheOuterWalkEnds)
{
    int removable = -1;
    int countInsideOuter = -1;
    bus_.RegisterCallback(u"/session"_s, [&](const QString& event, TXMLTag*) {
        calls_ << u"outer-listener:"_s + event;
        if (event != u"/session/outer"_s)
            return;
        bus_.UnRegisterCallback(removable);
        Listen(u"/session"_s, u"added"_s);
        bus_.DispatchEvent(u"/session/inner"_s, nullptr);
        // Still the old count: the removed listener is in the list and the added one is not. After
        // the outer firing the number is the same again, one gone and one come.
        countInsideOuter = bus_.ListenerCount();
    });
    removable = Listen(u"/session"_s, u"removable"_s);
    Listen(u"/session"_s, u"tail"_s);
    const int count = bus_.ListenerCount();

    bus_.DispatchEvent(u"/session/outer"_s, nullptr);
    EXPECT_EQ(countInsideOuter, count);
    EXPECT_EQ(calls_,
        QStringList({ u"outer-listener:/session/outer"_s, u"outer-listener:/session/inner"_s,
            u"tail:/session/inner"_s, u"tail:/session/outer"_s }));
    EXPECT_EQ(bus_.ListenerCount(), count);

    calls_.clear();
    bus_.DispatchEvent(u"/session/again"_s, nullptr);
    EXPECT_EQ(calls_,
        QStringList(
            { u"outer-listener:/session/again"_s, u"tail:/session/again"_s, u"added:/session/again"_s }));
}

// The same rules for packets, where path matching is involved as well. The nested presence matches
// only the "/packet" listener and is delivered in full before the outer message goes on. The outer
// walk then skips the victim and carries on with the "/packet" listener.
TEST_F(EventBusTest, NestedPacketFiringKeepsTheOuterWalkIntact)
{
    // A packet listener that injects an element as if received, as transfers do.
    int victim = -1;
    bool injected = false;
    bus_.RegisterCallback(u"/packet/message"_s, [&](const QString&, TXMLTag* tag) {
        calls_ << u"first:"_s + tag->GetName();
        // The second message arrives with this set, so it injects nothing and just shows the final
        // list: the added listener comes last.
        if (injected)
            return;
        injected = true;
        bus_.UnRegisterCallback(victim);
        Listen(u"/packet/message"_s, u"added"_s);
        auto presence = Element(u"presence"_s);
        bus_.DispatchEvent(EventPacket, presence.get());
    });
    victim = Listen(u"/packet/message"_s, u"victim"_s);
    bus_.RegisterCallback(u"/packet"_s,
        [&](const QString& event, TXMLTag* tag) { calls_ << u"all:"_s + event + u':' + tag->GetName(); });
    Listen(u"/unhandled"_s, u"unhandled"_s);

    auto message = Element(u"message"_s);
    bus_.DispatchEvent(EventPacket, message.get());
    EXPECT_EQ(calls_, QStringList({ u"first:message"_s, u"all:xml:presence"_s, u"all:xml:message"_s }));

    calls_.clear();
    bus_.DispatchEvent(EventPacket, message.get());
    EXPECT_EQ(calls_, QStringList({ u"first:message"_s, u"all:xml:message"_s, u"added:xml"_s }));
}

// Freeing the owner's listener destroys its callback, which destroys the controller, whose
// destructor calls back into the bus to remove a second listener. The bus therefore has to allow a
// removal while it is in the middle of freeing, both directly and when it works off its queue
// after a firing.
TEST_F(EventBusTest, FreeingAListenerWhoseCallbackOwnsAnotherRegistrationIsSafe)
{
    // A controller owned by its callback unregisters its other listener when it goes away.
    struct Controller {
        TSignalDispatcher* bus = nullptr;
        int other = -1;
        ~Controller() { bus->UnRegisterCallback(other); }
    };
    for (const bool duringFiring : { false, true }) {
        SCOPED_TRACE(duringFiring ? "removed during a firing" : "removed outside a firing");
        TSignalDispatcher bus;
        AddSessionSignals(bus);
        QStringList calls;
        const auto listen = [&](const QString& name) {
            return bus.RegisterCallback(u"/session"_s,
                [&calls, name](const QString& event, TXMLTag*) { calls << name + u':' + event; });
        };
        int owner = -1;
        bus.RegisterCallback(u"/session"_s, [&](const QString& event, TXMLTag*) {
            if (event == EventSessionPrefs)
                bus.UnRegisterCallback(owner);
        });
        listen(u"head"_s);
        auto controller = std::make_shared<Controller>();
        controller->bus = &bus;
        owner = bus.RegisterCallback(u"/session"_s, [controller](const QString&, TXMLTag*) {});
        controller->other = listen(u"other"_s);
        listen(u"tail"_s);
        // Leaves the callback as the only owner, so the controller goes away together with its
        // listener and not at the end of the loop body.
        controller.reset();
        const int count = bus.ListenerCount();

        if (duringFiring)
            bus.DispatchEvent(EventSessionPrefs, nullptr);
        else
            bus.UnRegisterCallback(owner);
        // Two fewer: the owner's listener and the one its controller removed. The listener that
        // reacts to EventSessionPrefs is still there but records nothing.
        EXPECT_EQ(bus.ListenerCount(), count - 2);
        calls.clear();
        bus.DispatchEvent(EventSessionConnected, nullptr);
        EXPECT_EQ(calls, QStringList({ u"head:/session/connected"_s, u"tail:/session/connected"_s }));
    }
}

// With no walk in progress there is nothing to protect, so the callback and what it holds are
// destroyed before RemoveListener returns. Code that relies on such a release may count on it only
// outside a firing.
TEST_F(EventBusTest, RemovalOutsideAFiringFreesAtOnce)
{
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    TSignalListener* listener
        = signals_.Session->AddCallback(u"/session"_s, [token](const QString&, TXMLTag*) {});
    token.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_TRUE(signals_.Session->RemoveListener(listener));
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(signals_.Session->RemoveListener(listener)); // no longer on the signal
    bus_.RemoveListenerById(12345678); // unknown id
    EXPECT_EQ(bus_.ListenerCount(), 0);
}

// ---- failing listeners ----

TEST_F(EventBusTest, FailingListenerIsReportedAndDeliveryGoesOn)
{
    struct Case {
        const char* name;
        QString path;
        bool standardError;
        QString message;
    };
    const Case cases[] = {
        { "unfiltered", u"/session"_s, true, u"boom"_s },
        { "filtered", u"/session/connected"_s, true, u"boom"_s },
        { "not a standard exception", u"/session"_s, false, u"unknown exception"_s },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        TSignalDispatcher bus;
        AddSessionSignals(bus);
        std::vector<QStringList> reports;
        bus.SetErrorHandler([&](const QStringList& lines) { reports.push_back(lines); });
        bus.RegisterCallback(c.path, [&](const QString&, TXMLTag*) {
            if (c.standardError)
                throw std::runtime_error("boom");
            throw 42;
        });
        bool secondCalled = false;
        bus.RegisterCallback(u"/session"_s, [&](const QString&, TXMLTag*) { secondCalled = true; });

        auto tag = Element(u"a"_s, u"b"_s, u"1"_s);
        bus.DispatchEvent(EventSessionConnected, tag.get());
        EXPECT_TRUE(secondCalled);
        ASSERT_EQ(reports.size(), 1u);
        // An assertion that ends the test, because the lines below index into the report.
        ASSERT_EQ(reports[0].size(), 5);
        EXPECT_EQ(reports[0][0], u"Exception: "_s + c.message);
        EXPECT_EQ(reports[0][1], u"Signal Class: TBasicSignal"_s);
        EXPECT_TRUE(reports[0][2].startsWith(u"Listener Classname: "_s));
        EXPECT_EQ(reports[0][3], u"Listener Methodname: "_s);
        EXPECT_EQ(reports[0][4], u"XML Packet: <a b=\"1\"/>"_s);
        ASSERT_EQ(LogCapture::Messages().size(), 1);
        const QString logged = LogCapture::Messages()[0];
        EXPECT_TRUE(logged.startsWith(u"rilo.eventbus: "_s)) << logged.toStdString();
        EXPECT_TRUE(logged.contains(EventSessionConnected)) << logged.toStdString();
        EXPECT_TRUE(logged.contains(c.message)) << logged.toStdString();
    }
}

// Each row uses the signal's own way of firing, since every one of them has to catch exceptions
// from its listeners. The class in the report is that of the signal, so the windows signal reports
// TPacketSignal.
TEST_F(EventBusTest, EverySignalKindReportsItsFailuresAndGoesOn)
{
    using Firing = std::function<void(TSessionSignals&, TXMLTag*)>;
    struct Case {
        QString path;
        QString signalClass;
        bool withElement;
        Firing fire;
    };
    const Case cases[] = {
        { u"/data"_s, u"TStringSignal"_s, false,
            [](TSessionSignals& s, TXMLTag* tag) { s.Data->FireText(EventDataRecv, tag, u"<a/>"_s); } },
        { u"/roster"_s, u"TRosterSignal"_s, true,
            [](TSessionSignals& s, TXMLTag* tag) { s.Roster->Fire(EventRosterItem, tag, FakeItem()); } },
        { u"/presence"_s, u"TPresenceSignal"_s, false,
            [](TSessionSignals& s, TXMLTag* tag) {
                s.Presence->Fire(EventPresenceOnline, tag, FakePresence());
            } },
        { u"/windows"_s, u"TPacketSignal"_s, true,
            [](TSessionSignals& s, TXMLTag* tag) { s.Windows->Fire(EventWindowsMsg, tag); } },
        { u"/session"_s, u"TBasicSignal"_s, false,
            [](TSessionSignals& s, TXMLTag* tag) { s.Session->Fire(EventSessionConnected, tag); } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signalClass.toStdString());
        LogCapture log;
        TSignalDispatcher bus;
        TSessionSignals session = AddSessionSignals(bus);
        std::vector<QStringList> reports;
        bus.SetErrorHandler([&](const QStringList& lines) { reports.push_back(lines); });
        bus.RegisterCallback(c.path, [](const QString&, TXMLTag*) { throw std::logic_error("broken"); });
        int after = 0;
        bus.RegisterCallback(c.path, [&](const QString&, TXMLTag*) { ++after; });

        auto tag = Element(u"event"_s, u"msg"_s, u"16"_s);
        c.fire(session, c.withElement ? tag.get() : nullptr);
        EXPECT_EQ(after, 1);
        ASSERT_EQ(reports.size(), 1u);
        const QStringList& lines = reports[0];
        // The line with the XML is left out when there is no element, so the report has four lines
        // and not a fifth, empty one.
        ASSERT_EQ(lines.size(), c.withElement ? 5 : 4);
        EXPECT_EQ(lines[0], u"Exception: broken"_s);
        EXPECT_EQ(lines[1], u"Signal Class: "_s + c.signalClass);
        EXPECT_TRUE(lines[2].startsWith(u"Listener Classname: "_s));
        EXPECT_EQ(lines[3], u"Listener Methodname: "_s);
        if (c.withElement) {
            EXPECT_EQ(lines[4], u"XML Packet: <event msg=\"16\"/>"_s);
        }
        EXPECT_EQ(LogCapture::Messages().size(), 1);
    }
}

// The error handler's report may contain the whole element, but the log must not: an element can
// carry a password, as this one does. The log still names the listener and the error, which is
// enough to find the failing code.
TEST_F(EventBusTest, ReportCarriesTheListenerNamesAndLogsNoElementText)
{
    LogCapture log;
    std::vector<QStringList> reports;
    bus_.SetErrorHandler([&](const QStringList& lines) { reports.push_back(lines); });
    TSignalListener* listener = nullptr;
    {
        auto own = std::make_unique<TPacketListener>(
            u"/iq"_s, [](const QString&, TXMLTag*) { throw std::runtime_error("cannot log in"); });
        // The names are set before Subscribe takes over the listener. An owner's names are used in
        // the report as given, in place of the callback's type.
        own->ListenerClassName = u"TAuthAgent"_s;
        own->ListenerMethodName = u"AuthCallback"_s;
        listener = own.get();
        signals_.Packet->Subscribe(u"/packet/iq"_s, std::move(own));
    }
    // Without a name of the owner's, the report names the callback's type, worked out then.
    TSignalListener* unnamed
        = signals_.Packet->AddCallback(u"/packet/iq"_s, [](const QString&, TXMLTag*) { throw std::runtime_error("x"); });
    // Registration leaves the name empty, and a type name is worked out only once a failure has to
    // be reported.
    EXPECT_TRUE(unnamed->ListenerClassName.isEmpty());
    ASSERT_NE(listener, nullptr);
    auto iq = Element(u"iq"_s);
    iq->AddChild(u"query"_s)->AddChildWithText(u"password"_s, u"s3cret"_s);
    bus_.DispatchEvent(EventPacket, iq.get());

    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].value(1), u"Signal Class: TPacketSignal"_s);
    EXPECT_EQ(reports[0].value(2), u"Listener Classname: TAuthAgent"_s);
    EXPECT_EQ(reports[0].value(3), u"Listener Methodname: AuthCallback"_s);
    // The callback is a lambda written inside this test, so its type name contains the name of the
    // fixture.
    EXPECT_TRUE(reports[1].value(2).contains(u"EventBusTest"_s)) << reports[1].value(2).toStdString();
    ASSERT_EQ(LogCapture::Messages().size(), 2);
    const QString logged = LogCapture::Messages()[0];
    EXPECT_TRUE(logged.contains(u"TAuthAgent"_s)) << logged.toStdString();
    EXPECT_TRUE(logged.contains(u"cannot log in"_s)) << logged.toStdString();
    EXPECT_FALSE(logged.contains(u"s3cret"_s)) << logged.toStdString();
}

// An exception from the error handler itself is caught too, so a broken handler costs its report
// but not the delivery to the listeners that follow.
TEST_F(EventBusTest, FailingErrorHandlerDoesNotStopDelivery)
{
    LogCapture log;
    bus_.SetErrorHandler([](const QStringList&) { throw std::runtime_error("handler failed"); });
    bus_.RegisterCallback(u"/session"_s, [](const QString&, TXMLTag*) { throw std::runtime_error("boom"); });
    Listen(u"/session"_s, u"second"_s);
    bus_.DispatchEvent(EventSessionPrefs, nullptr);
    EXPECT_EQ(calls_, QStringList { u"second:/session/prefs"_s });
}

// ---- queued events ----

TEST(QueuedEventTest, KeepsItsOwnCopyOfTheElement)
{
    auto original = std::make_unique<TXMLTag>(u"message"_s);
    original->SetAttr(u"from"_s, u"a@b"_s);
    original->AddChildWithText(u"body"_s, u"hi"_s);
    QString delivered;
    TQueuedEvent queued([&](const QString& event, TXMLTag* tag) { delivered = event + tag->ToXml(); },
        u"/packet"_s, original.get());
    original->SetAttr(u"from"_s, u"changed"_s);
    original.reset();

    ASSERT_NE(queued.Tag, nullptr);
    queued.Callback(queued.Event, queued.Tag.get());
    EXPECT_EQ(delivered, u"/packet<message from=\"a@b\"><body>hi</body></message>"_s);

    const TQueuedEvent empty({}, u"/session/x"_s, nullptr);
    EXPECT_EQ(empty.Tag, nullptr);
}

} // namespace
} // namespace rilo
