/*
 * Drives a client session through a recording stream instead of a network connection. Stream
 * callbacks, raw chunks of text and parsed elements go in by hand; the written texts, the fired
 * events and the logged calls of stream, authenticator, user interface and reports are then
 * compared. Many cases start from a shared helper that runs the handshake and empties the logs, so
 * their expectations cover what follows it. The last two cases use the plain fixture and count
 * listeners on the session's dispatcher, to show that a freed model or handle takes its
 * registrations along.
 */
#include "core/jabber_session.h"

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/pref_controller_defaults.h"
#include "core/responders.h"
#include "core/xml_tag.h"
#include "platform/registry_store.h"

#include "support/recording_services.h"
#include "support/session_fixture.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::Call;
using test::XmlFixture;

// A session without a profile, with a recording user interface and call reports, and the
// events it fires.
class JabberSessionTest : public test::SessionFixture {
protected:
    // The context must hold the user interface and the report factory before the session is
    // constructed, since the constructor already asks the factory for its reports. One case also
    // calls this by hand, to get a new session for each round of its loop.
    void SetUp() override
    {
        SessionFixture::SetUp();
        prefsFile = dir.filePath(u"RILO.xml"_s);
        context.Ui = &ui;
        context.Reports = &reportFactory;
        session = std::make_unique<TJabberSession>(prefsFile, context);
        // An entry is the event name, followed by a space and the element's XML when there is an
        // element. An expectation with a bare name therefore also states that no element came
        // along.
        for (const QString& path : {u"/session"_s, u"/unhandled"_s})
            session->RegisterCallback(path, [this](const QString& event, TXMLTag* tag) {
                events.append(tag ? event + u' ' + tag->ToXml() : event);
            });
        // Data events add just their name to the same list, which shows their order relative to
        // the session events.
        session->RegisterDataCallback([this](const QString& event, TXMLTag*, const QString&) { events.append(event); });
    }

    // The spaces around the server and the port 5522 are deliberate: the stream header is expected
    // with the trimmed "example.net", and connecting is expected to use 80. The connection type is
    // cast unchecked, so a case can pass values such as 2 or -1. Count() - 1 activates the last
    // profile in the list.
    TJabberProfile* AddProfile(int connectionType = 0)
    {
        TJabberProfile* profile = session->Prefs().AddProfile(u"main"_s);
        profile->Username = u"alice"_s;
        profile->Server = u" example.net "_s;
        profile->Resource = u"home"_s;
        profile->Port = 5522;
        profile->Priority = 4;
        profile->ConnectionType = TJabberConnectionType(connectionType);
        session->ActivateProfile(session->Prefs().Profiles().Count() - 1);
        return profile;
    }

    // A profile, an authenticator, a stream that is up and has sent its header.
    void ConnectUp()
    {
        // The profile and the authenticator have to come first, because Connect() throws
        // ESilentAbort when either is absent. The "connected" callback makes the session write its
        // header, and the server's header then starts authentication.
        AddProfile();
        UseRecordingAuth();
        session->Connect();
        stream_->SetActive(true);
        stream_->DoCallbacks(u"connected"_s);
        Receive(uR"(<stream:stream id="s1" version="1.0" from="example.net"/>)"_s);
        // Drops the traces of the handshake. The authenticator's log is kept and already holds
        // StartAuthentication, so a case that compares those calls clears it itself.
        sent.clear();
        events.clear();
    }

    // Kept as a member so that a case can open the same file with a second controller.
    QString prefsFile;
    test::RecordingUi ui;
    test::RecordingReportFactory reportFactory;
    QStringList events;
};

TEST_F(JabberSessionTest, CreatesItsSignalsAndReportsAndFreesTheReportsLast)
{
    // Compared by index, so the order in which the session creates its signals counts as well as
    // their names.
    const QStringList expected = {u"/packet"_s, u"/session"_s, u"/roster"_s, u"/presence"_s, u"/data"_s,
        u"/unhandled"_s, u"/windows"_s};
    QStringList names;
    for (int i = 0; i < session->Dispatcher().SignalCount(); ++i)
        names.append(session->Dispatcher().SignalName(i));
    EXPECT_EQ(names, expected);
    EXPECT_EQ(reportFactory.calls.Names(), (QStringList{u"CreateReportController"_s, u"AddReport_VOIP"_s}));
    EXPECT_EQ(reportFactory.calls.Of(u"AddReport_VOIP"_s), QList<QStringList>{{u"7"_s}});
    EXPECT_EQ(context.ActiveSession, session.get());
    EXPECT_FALSE(session->Active());

    UseRecordingAuth();
    // The session enters itself in the context while it lives. Destroying it must clear that
    // pointer again, or the context would point to a freed session.
    session.reset();
    EXPECT_EQ(reportFactory.calls.All().back().name, u"Free"_s);
    EXPECT_EQ(context.ActiveSession, nullptr);
}

TEST_F(JabberSessionTest, NumbersPacketIdsFromOneAcrossConnections)
{
    EXPECT_EQ(session->NewID(), u"jcl_1"_s);
    EXPECT_EQ(session->NewID(), u"jcl_2"_s);
    // Neither the handshake nor the disconnection takes a number here, and a new connection does
    // not restart the counter: after jcl_1 and jcl_2 the next id is jcl_3.
    ConnectUp();
    session->Disconnect();
    stream_->DoCallbacks(u"disconnected"_s);
    EXPECT_EQ(session->NewID(), u"jcl_3"_s);
}

TEST_F(JabberSessionTest, RefusesToConnectWithoutWhatItNeeds)
{
    // One reason to refuse, and the exact calls the user must see and hear for it.
    struct Case {
        bool profile;
        int connectionType;
        bool agent;
        std::vector<Call> ui;
    };
    // Each row lacks one thing. The first adds no profile, so its connection type is not used; the
    // last two have both profile and authenticator, which leaves the connection type, above or
    // below the accepted 0, as the only reason to refuse.
    const Case cases[] = {
        {false, 0, true, {{u"ShowRiser"_s, {u"非法的配置文件"_s}}, {u"PlayNotifySound"_s, {u"1"_s}}}},
        {true, 0, false, {{u"ShowRiser"_s, {u"没有可用的验证服务"_s}}, {u"PlayNotifySound"_s, {u"1"_s}}}},
        {true, 2, true, {{u"ShowRiser"_s, {u"非法的连接类型"_s}}, {u"PlayNotifySound"_s, {u"1"_s}}}},
        {true, -1, true, {{u"ShowRiser"_s, {u"非法的连接类型"_s}}, {u"PlayNotifySound"_s, {u"1"_s}}}},
    };
    for (const Case& c : cases) {
        // Every row gets a new session. The test framework has already run SetUp once and runs
        // TearDown once more after the loop, so both must bear being repeated.
        SetUp();
        if (c.profile)
            AddProfile(c.connectionType);
        if (c.agent)
            UseRecordingAuth();
        EXPECT_THROW(session->Connect(), ESilentAbort);
        EXPECT_EQ(ui.calls, c.ui);
        EXPECT_FALSE(session->Active());
        EXPECT_EQ(streamLog.calls.Count(u"Connect"_s), 0);
        // The recorder belongs to the test object and outlives the session made for this row;
        // without clearing it, the next row would also see these calls.
        ui.calls.Clear();
        TearDown();
    }
}

TEST_F(JabberSessionTest, ConnectsOnPort80AndSavesTheProfileSoWhenTheStreamEnds)
{
    AddProfile();
    UseRecordingAuth();
    session->Connect();
    // The profile says 5522, yet the stream is asked for 80.
    EXPECT_EQ(streamLog.calls.Of(u"Connect"_s), QList<QStringList>{{u"80"_s}});
    EXPECT_TRUE(session->Active());

    // A second connect while the stream exists is abandoned without a word.
    EXPECT_THROW(session->Connect(), ESilentAbort);
    EXPECT_EQ(streamLog.calls.Count(u"Connect"_s), 1);
    EXPECT_TRUE(ui.calls.IsEmpty());

    stream_->DoCallbacks(u"commerror"_s);
    // An error is followed by the ordinary end. Both are reported, in this order, but the stream
    // is freed once.
    stream_->DoCallbacks(u"disconnected"_s);
    EXPECT_EQ(events, (QStringList{EventSessionCommError, EventSessionDisconnected}));
    EXPECT_FALSE(session->Active());
    EXPECT_EQ(streamLog.calls.Count(u"Free"_s), 1);

    // A second controller sees what is on disk, not what the first holds in memory. The session is
    // still alive here, so the port 80 was written when the stream ended and not by the
    // destructor.
    TPrefController reread(prefsFile, context.PrefEnvironment, registry.get());
    reread.LoadProfiles();
    ASSERT_EQ(reread.Profiles().Count(), 1);
    EXPECT_EQ(reread.Profiles().Objects(0)->Port, 80);
}

TEST_F(JabberSessionTest, SendsTheStreamHeaderAndStartsAuthenticationOnTheServersHeader)
{
    AddProfile();
    UseRecordingAuth();
    session->Connect();
    stream_->SetActive(true);
    stream_->DoCallbacks(u"connected"_s);
    // The header is an opening tag that stays open, hence ">" and not "/>" at its end.
    EXPECT_EQ(sent,
        QStringList{uR"(<stream:stream to="example.net" xmlns="jabber:client" xmlns:stream="http://etherx.jabber.org/streams" version="1.0" >)"_s});
    EXPECT_TRUE(authCalls.IsEmpty());

    // The features are nested in the header element here, which is how they get into Features():
    // one entry for bind and one for session. Authentication starts on this element and not on
    // "connected".
    Receive(uR"(<stream:stream id="abc123" version="1.0"><stream:features><bind/><session/></stream:features></stream:stream>)"_s);
    EXPECT_EQ(session->StreamId(), u"abc123"_s);
    EXPECT_TRUE(session->Version1());
    ASSERT_EQ(session->Features().size(), 2u);
    EXPECT_EQ(session->Features()[0]->GetName(), u"bind"_s);
    EXPECT_EQ(events, QStringList{EventSessionConnected});
    EXPECT_EQ(authCalls.Names(), QStringList{u"StartAuthentication"_s});
}

TEST_F(JabberSessionTest, DispatchesElementsToPacketListenersOrUnhandled)
{
    ConnectUp();
    QStringList messages;
    // A packet listener is called with the event "xml", not with the path it registered.
    session->RegisterCallback(u"/packet/message"_s,
        [&](const QString& event, TXMLTag* tag) { messages.append(event + u' ' + tag->GetAttr(u"from"_s)); });

    // No body: neither the chats nor the message list take it.
    Receive(uR"(<message from="bob@example.net/pc"><subject>hi</subject></message>)"_s);
    Receive(uR"(<stream:features><bind/></stream:features>)"_s);
    Receive(uR"(<stream:error><conflict/></stream:error>)"_s);

    // The message is absent from the events because a listener took it. The features had no
    // listener and fell through to "/unhandled", while the stream error has a session event of its
    // own.
    EXPECT_EQ(messages, QStringList{u"xml bob@example.net/pc"_s});
    EXPECT_EQ(events, (QStringList{u"/unhandled <stream:features><bind/></stream:features>"_s,
                          u"/session/stream:error <stream:error><conflict/></stream:error>"_s}));
    // Features that arrive as an element of their own, after the header, are dispatched but not
    // stored.
    EXPECT_TRUE(session->Features().empty());
}

TEST_F(JabberSessionTest, GivesErrorStanzasTheLegacyCodeOfTheirCondition)
{
    ConnectUp();
    // No listener waits for the id "nobody", so the stanza shows up among the events, where its
    // rewritten form can be read: bad-request has become code 400. The code is expected in front
    // of the type, as ToXml() writes it.
    Receive(uR"(<iq type="error" id="nobody" from="x@example.net"><error type="modify"><bad-request xmlns="urn:ietf:params:xml:ns:xmpp-stanzas"/></error></iq>)"_s);
    ASSERT_EQ(events.size(), 1);
    EXPECT_TRUE(events[0].contains(uR"(<error code="400" type="modify">)"_s)) << qPrintable(events[0]);
}

TEST_F(JabberSessionTest, ReportsAReplacedConnectionBeforeTheStreamError)
{
    ConnectUp();
    const QString chunk = u"<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                          u"<text>Replaced by new connection</text></stream:error>"_s;
    // The same text passes through twice, as on a live stream: first as raw data, then as a parsed
    // element. The raw chunk alone gives the first three events, the element the fourth.
    stream_->DoDataEvent(stream_data_in, chunk);
    Receive(chunk);
    ASSERT_EQ(events.size(), 4);
    EXPECT_EQ(events[0], EventSessionStreamReconnected);
    EXPECT_EQ(events[1], EventSessionStreamError);
    EXPECT_EQ(events[2], EventDataRecv);
    EXPECT_TRUE(events[3].startsWith(EventSessionStreamError + u" <stream:error>"_s));

    // Another kind of stream error gives no reconnected event, and outgoing text gives nothing but
    // its data event.
    events.clear();
    stream_->DoDataEvent(stream_data_in, u"<stream:error><system-shutdown/></stream:error>"_s);
    stream_->DoDataEvent(stream_data_out, u"<presence/>"_s);
    EXPECT_EQ(events, (QStringList{EventSessionStreamError, EventDataRecv, EventDataSend}));
}

TEST_F(JabberSessionTest, KeepsTheConditionOfTheLastStreamErrorUntilTheNextConnection)
{
    ConnectUp();
    EXPECT_TRUE(session->StreamErrorCondition().isEmpty());
    // Read from the received text: the stream's end in the same chunk keeps the element from
    // ever being parsed.
    const std::pair<QString, QString> texts[] = {
        { u"<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
          u"<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>bye</text></stream:error></stream:stream>"_s,
            u"system-shutdown"_s },
        { u"<stream:error><text>first</text><reset/></stream:error>"_s, u"reset"_s },
        { u"<stream:error>\n <conflict></conflict></stream:error>"_s, u"conflict"_s },
    };
    // The second text puts <text> in front of the condition, so taking simply the first child
    // would give "text" instead of "reset". The third has white space before the condition and a
    // separate end tag.
    for (const auto& [text, condition] : texts) {
        stream_->DoDataEvent(stream_data_in, text);
        EXPECT_EQ(session->StreamErrorCondition(), condition) << qPrintable(text);
    }
    // A stream error without a condition leaves the last one.
    stream_->DoDataEvent(stream_data_in, u"<stream:error></stream:error>"_s);
    EXPECT_EQ(session->StreamErrorCondition(), u"conflict"_s);
    // The parsed element says the same.
    Receive(uR"(<stream:error><host-unknown xmlns="urn:ietf:params:xml:ns:xmpp-streams"/></stream:error>)"_s);
    EXPECT_EQ(session->StreamErrorCondition(), u"host-unknown"_s);

    // The profile and the authenticator survive the end of a stream, so Connect() works again
    // without any preparation.
    session->HandleDisconnected();
    session->Connect();
    EXPECT_TRUE(session->StreamErrorCondition().isEmpty());
}

TEST_F(JabberSessionTest, TellsAnAskedDisconnectionFromALostConnection)
{
    ConnectUp();
    EXPECT_FALSE(session->DisconnectAsked());
    // An end that nobody asked for leaves the flag false.
    session->HandleDisconnected();
    EXPECT_FALSE(session->DisconnectAsked());

    session->Connect();
    // The flag must outlast the end of the stream, so that whoever handles that end can still ask
    // for the reason; the next Connect() resets it. This second stream never came up, so
    // Disconnect() has already ended it, and HandleDisconnected() must cope with running once
    // more.
    session->Disconnect();
    EXPECT_TRUE(session->DisconnectAsked());
    session->HandleDisconnected();
    EXPECT_TRUE(session->DisconnectAsked());
    session->Connect();
    EXPECT_FALSE(session->DisconnectAsked());
}

TEST_F(JabberSessionTest, DisconnectSendsUnavailableOnlyWhenAuthenticated)
{
    ConnectUp();
    session->Disconnect();
    EXPECT_TRUE(sent.isEmpty());
    EXPECT_EQ(streamLog.calls.Count(u"Disconnect"_s), 1);
    EXPECT_TRUE(session->Active()); // until the stream reports its end

    // The recording stream logs Disconnect without ending, so the same connection can go on to be
    // authenticated and then be disconnected a second time.
    session->SetAuthenticated(true, nullptr);
    EXPECT_TRUE(session->Authenticated());
    EXPECT_TRUE(session->FirstPresencePending());
    sent.clear(); // the agents request
    session->Disconnect();
    EXPECT_EQ(sent, QStringList{uR"(<presence type="unavailable"/>)"_s});
    EXPECT_EQ(streamLog.calls.Count(u"Disconnect"_s), 2);

    // The state of the login ends with the stream, not with the request to disconnect.
    stream_->DoCallbacks(u"disconnected"_s);
    EXPECT_FALSE(session->Authenticated());
    EXPECT_FALSE(session->FirstPresencePending());
    EXPECT_FALSE(session->Active());
}

TEST_F(JabberSessionTest, DisconnectWhileConnectingEndsAtOnce)
{
    AddProfile();
    UseRecordingAuth();
    session->Connect();
    session->Disconnect();
    // A stream that is not up yet is freed without being asked to disconnect, and the session
    // fires the disconnected event itself instead of waiting for a callback.
    EXPECT_EQ(streamLog.calls.Count(u"Free"_s), 1);
    EXPECT_EQ(streamLog.calls.Count(u"Disconnect"_s), 0);
    EXPECT_FALSE(session->Active());
    EXPECT_EQ(events, QStringList{EventSessionDisconnected});
    // Without a stream there is nothing more to do.
    session->Disconnect();
    EXPECT_EQ(events.size(), 1);
}

TEST_F(JabberSessionTest, ReportsTheAuthenticationResult)
{
    ConnectUp();
    auto failure = XmlFixture(uR"(<iq type="error" id="jcl_1"/>)"_s);
    // A failure hands its element on to the listeners, while success fires two events without one.
    // The expected text has id before type, unlike the source, because it is compared in the form
    // ToXml() writes.
    session->SetAuthenticated(false, failure.get());
    EXPECT_FALSE(session->Authenticated());
    session->SetAuthenticated(true, nullptr);
    EXPECT_EQ(events, (QStringList{EventSessionAuthError + uR"( <iq id="jcl_1" type="error"/>)"_s,
                          EventSessionAuthenticated, EventSessionServerPrefs}));
}

TEST_F(JabberSessionTest, AuthenticationFetchesTheServersAgentsAndTheEndClearsThem)
{
    ConnectUp();
    session->SetAuthenticated(true, nullptr);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"xmlns=\"jabber:iq:agents\""_s)) << sent[0].toStdString();
    const QString server = session->GetServer();
    EXPECT_TRUE(sent[0].contains(u"to=\""_s + server + u'"')) << sent[0].toStdString();
    // The entry exists as soon as the request is sent, before any answer, and is found whatever
    // the case of the server name.
    EXPECT_NE(session->GetAgents(server.toUpper()), nullptr);
    EXPECT_EQ(session->GetAgents(u"other.net"_s), nullptr);

    stream_->DoCallbacks(u"disconnected"_s);
    EXPECT_EQ(session->GetAgents(server), nullptr);
}

TEST_F(JabberSessionTest, PushedSettingsReachTheSession)
{
    ConnectUp();
    // Checked first, so that the 12 below is known to come from the packet. That packet answers no
    // request: its namespace and item type are enough to bring the setting in.
    EXPECT_EQ(session->DynamicConfig().EffectivenessForPeriod, default_effectiveness_for_period);
    Receive(uR"(<iq type="result" id="x"><query xmlns="rilo:x:data"><item type="effectivenessforperiod">12</item></query></iq>)"_s);
    EXPECT_EQ(session->DynamicConfig().EffectivenessForPeriod, 12);
}

TEST_F(JabberSessionTest, AccountSettersWithoutAProfileChangeNothing)
{
    ASSERT_EQ(session->ActiveProfile(), nullptr);
    // Without an active profile the setters have nowhere to store a value; they must return
    // quietly instead of failing.
    session->SetUsername(u"bob"_s);
    session->SetPassword(u"secret"_s);
    session->SetAccount(u"bob"_s, u"example.org"_s, u"work"_s);
    EXPECT_EQ(session->GetUsername(), QString());
    EXPECT_EQ(session->GetBareJid(), QString());
}

TEST_F(JabberSessionTest, RegistersOnlyOnAnActiveStream)
{
    UseRecordingAuth();
    // Without a stream the call neither throws nor reaches the authenticator, unlike SendTag().
    session->RegisterAccount();
    EXPECT_TRUE(authCalls.IsEmpty());
    ConnectUp();
    // Removes the StartAuthentication that the handshake recorded.
    authCalls.Clear();
    session->RegisterAccount();
    EXPECT_EQ(authCalls.Names(), QStringList{u"StartRegistration"_s});
}

TEST_F(JabberSessionTest, SendTagWritesThroughTheStreamOrAbandonsWithoutOne)
{
    // The element is handed over for good, even when the call throws.
    EXPECT_THROW(session->SendTag(std::make_unique<TXMLTag>(u"presence"_s)), ESilentAbort);
    ConnectUp();
    session->SendTag(XmlFixture(uR"(<message to="bob@example.net"><body>a &amp; b</body></message>)"_s));
    EXPECT_EQ(sent, QStringList{uR"(<message to="bob@example.net"><body>a &amp; b</body></message>)"_s});
}

TEST_F(JabberSessionTest, PlaysQueuedEventsInOrderWhenTheStreamEnds)
{
    ConnectUp();
    session->Pause();
    QStringList delivered;
    auto record = [&](const QString& event, TXMLTag* tag) {
        delivered.append(event + u' ' + tag->GetAttr(u"id"_s));
        events.append(u"played"_s);
    };
    for (const QString& id : {u"1"_s, u"2"_s, u"3"_s}) {
        // The element dies at the end of each round, while its id is read only when the queue is
        // played. The queue must therefore keep a copy of its own.
        auto tag = XmlFixture(uR"(<message id="%1"/>)"_s.arg(id));
        session->QueueEvent(u"/session/gui/chat"_s, tag.get(), record);
    }
    events.clear();
    // The end of the stream lifts the pause and plays the queue, so nothing waits for a Play()
    // that might not come. The disconnected event goes out first; "played" is written to the same
    // list to show that.
    stream_->DoCallbacks(u"disconnected"_s);
    EXPECT_EQ(delivered, (QStringList{u"/session/gui/chat 1"_s, u"/session/gui/chat 2"_s, u"/session/gui/chat 3"_s}));
    EXPECT_EQ(events, (QStringList{EventSessionDisconnected, u"played"_s, u"played"_s, u"played"_s}));
    EXPECT_FALSE(session->Paused());
    EXPECT_EQ(session->QueuedCount(), 0);
}

TEST_F(JabberSessionTest, PlayStopsAtAFailingCallbackAndKeepsTheRest)
{
    session->Pause();
    QStringList delivered;
    auto tag = XmlFixture(u"<message/>"_s);
    session->QueueEvent(u"a"_s, tag.get(), [&](const QString& event, TXMLTag*) { delivered.append(event); });
    session->QueueEvent(u"b"_s, tag.get(), [](const QString&, TXMLTag*) { throw std::runtime_error("boom"); });
    session->QueueEvent(u"c"_s, tag.get(), [&](const QString& event, TXMLTag*) { delivered.append(event); });
    // "a" is delivered, "b" throws out of Play(), and "c" stays queued. The pause is lifted all
    // the same, so the second Play() has to empty the queue of a session that is not paused.
    EXPECT_THROW(session->Play(), std::runtime_error);
    EXPECT_EQ(delivered, QStringList{u"a"_s});
    // The failed event was delivered: only "c" is left, and a later play does not repeat "b".
    EXPECT_EQ(session->QueuedCount(), 1);
    EXPECT_FALSE(session->Paused());
    session->Play();
    EXPECT_EQ(delivered, (QStringList{u"a"_s, u"c"_s}));
}

TEST_F(JabberSessionTest, ReadsAndWritesTheAccountOfTheActiveProfile)
{
    EXPECT_EQ(session->GetBareJid(), QString());
    EXPECT_EQ(session->GetFullJid(), QString());
    EXPECT_EQ(session->GetPort(), 0);
    session->ActivateProfile(0); // none yet: nothing happens
    EXPECT_EQ(session->ActiveProfile(), nullptr);

    AddProfile();
    // Activating the profile copies its priority into the session's own presence.
    EXPECT_EQ(session->OwnPresence().Priority(), 4);
    session->SetAccount(u"carol"_s, u"example.org"_s, u"work"_s);
    // White space around a password is cut off, here a tab, spaces and a line feed.
    session->SetPassword(u"\t secret \n"_s);
    EXPECT_EQ(session->GetBareJid(), u"carol@example.org"_s);
    EXPECT_EQ(session->GetFullJid(), u"carol@example.org/work"_s);
    EXPECT_EQ(session->GetPassword(), u"secret"_s);
    // The profile's own port still stands, as nothing has connected yet.
    EXPECT_EQ(session->GetPort(), 5522);
}

// ---- models on the session's bus ----

using JabberSessionModelsTest = test::SessionFixture;

TEST_F(JabberSessionModelsTest, EveryModelLeavesNoListenerBehindWhenFreed)
{
    MakeConnectedSession();
    // The shared_ptr<void> lets models of unrelated types share one table and still runs the right
    // destructor on reset().
    struct Case {
        const char* model;
        std::function<std::shared_ptr<void>(TJabberSession&)> make;
    };
    const Case cases[] = {
        { "presence database", [](TJabberSession& s) { return std::make_shared<TJabberPPDB>(s); } },
        { "roster", [](TJabberSession& s) { return std::make_shared<TJabberRoster>(s); } },
        { "message list", [](TJabberSession& s) { return std::make_shared<TJabberMsgList>(s); } },
        { "chat list with chats",
            [](TJabberSession& s) {
                // One chat has a bare address and one a full address; freeing the list must also
                // remove the listeners of the chats in it.
                auto chats = std::make_shared<TJabberChatList>(s);
                chats->AddChat(u"bob@example.net"_s);
                chats->AddChat(u"carol@example.net/Vexa"_s);
                return chats;
            } },
        { "chat controller",
            [](TJabberSession& s) {
                return std::make_shared<TChatController>(s, u"bob@example.net"_s, QString());
            } },
        { "server settings", [](TJabberSession& s) { return std::make_shared<TDynamicConfig>(&s); } },
        { "responders",
            [](TJabberSession& s) {
                // The responders are created into a slot owned by the caller. Sharing the slot
                // itself makes reset() free them like the other models.
                auto slot = std::make_shared<std::unique_ptr<TResponders>>();
                CreateResponders(s, *slot);
                return slot;
            } },
    };
    for (const Case& c : cases) {
        const int before = session->Dispatcher().ListenerCount();
        std::shared_ptr<void> model = c.make(*session);
        // Proves that the model did register something; without this, the equal count after the
        // reset would also hold for a model that never listened.
        EXPECT_GT(session->Dispatcher().ListenerCount(), before) << c.model;
        model.reset();
        EXPECT_EQ(session->Dispatcher().ListenerCount(), before) << c.model;
        // Reaching a freed model here would stop the sanitised run.
        Receive(uR"(<message from="bob@example.net/Vexa" type="chat"><body>hi</body></message>)"_s);
        Receive(uR"(<presence from="bob@example.net/Vexa"/>)"_s);
        Receive(
            uR"(<iq type="get" id="v1" from="bob@example.net/Vexa"><query xmlns="jabber:iq:version"/></iq>)"_s);
    }
}

TEST_F(JabberSessionModelsTest, ARegistrationHandleRemovesItsListenerWhenItGoes)
{
    MakeSession();
    const int before = session->Dispatcher().ListenerCount();
    int calls = 0;
    {
        // One handle for each kind of registration, as each kind has its own callback signature.
        // The inner block ends their lives while the session goes on.
        TListenerHandle handle
            = session->Listen(EventSessionPresence, [&](const QString&, TXMLTag*) { ++calls; });
        TListenerHandle roster
            = session->ListenRoster([&](const QString&, TXMLTag*, TJabberRosterItem*) { ++calls; });
        TListenerHandle presence
            = session->ListenPresence([&](const QString&, TXMLTag*, TJabberPres*) { ++calls; });
        TListenerHandle data
            = session->ListenData([&](const QString&, TXMLTag*, const QString&) { ++calls; });
        EXPECT_EQ(session->Dispatcher().ListenerCount(), before + 4);
        session->FireEvent(EventSessionPresence, nullptr);
        session->FireRosterEvent(EventRosterEnd, nullptr, nullptr);
        session->FirePresenceEvent(EventPresenceOnline, nullptr, nullptr);
        session->FireDataEvent(EventDataSend, nullptr, u"x"_s);
        // Four events and four calls: every listener heard its own event and none of the others.
        EXPECT_EQ(calls, 4);
    }
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before);
    // The counter is a local of the outer block, so a listener left behind would raise it above 4
    // here.
    session->FireEvent(EventSessionPresence, nullptr);
    session->FireRosterEvent(EventRosterEnd, nullptr, nullptr);
    EXPECT_EQ(calls, 4);
}

} // namespace
} // namespace rilo
