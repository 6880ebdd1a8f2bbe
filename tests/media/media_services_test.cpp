/*
 * Feeds query stanzas into a connected test session and checks where the client's media services
 * take them. The fixture builds the session, then its responders, then the media, which installs
 * its services in the shared context; the responders pass queries on through that pointer. Tests
 * read the outcome from the controller's tasks, from the stop hooks or from the stanzas gathered
 * in sent, which starts empty so that it holds only what the test itself caused.
 */
#include "media/media_services.h"

#include "core/responders.h"
#include "media/udp_datagram.h"
#include "text/language_strings.h"

#include "support/recording_services.h"
#include "support/session_fixture.h"

#include <gtest/gtest.h>

#include <QUuid>

#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString Bob = u"bob@example.net/pc"_s;

// The program's media on a connected session with its responders: queries arrive as the
// server would deliver them.
class ClientMediaTest : public test::SessionFixture {
protected:
    static void SetUpTestSuite() { LoadLanguageStrings(QString(), 936); }

    void SetUp() override
    {
        // CreateResponders dereferences the session, so the session must be made first.
        SessionFixture::SetUp();
        MakeConnectedSession();
        CreateResponders(*session, responders);
        StartMedia();
        sent.clear();
    }

    void TearDown() override
    {
        // Teardown runs against the order of setup: the media goes while the responders and the
        // session still exist. Resetting an already empty optional does nothing, so a test may
        // drop the media itself.
        media.reset();
        DestroyResponders(responders);
        SessionFixture::TearDown();
    }

    void StartMedia()
    {
        TUdpControllerOptions options;
        options.BindAddress = QHostAddress(QHostAddress::LocalHost);
        options.HostAddress = [] { return u"127.0.0.1"_s; };
        media.emplace(context, TVexaUDPController::DefaultPort, windows, options);
    }

    // An iq set from bob with one query in the namespace.
    void ReceiveSet(const QString& id, const QString& xmlns, const QString& query)
    {
        // The four-argument arg() fills all the places in one pass, so a percent sign inside the
        // query is not taken for a marker. The query goes in as raw XML.
        Receive(
            uR"(<iq from="%1" id="%2" to="alice@example.net/home" type="set"><query xmlns="%3">%4</query></iq>)"_s
                .arg(Bob, id, xmlns, query));
    }

    void ReceiveUdpOffer(const QString& id, const QUuid& guid, const QString& type)
    {
        ReceiveSet(id, u"Vexa:iq:udp"_s,
            u"<taskid>%1</taskid><type>%2</type><desc filename=\"a.zip\" filesize=\"10\">x</desc>"
            "<host>127.0.0.1:7000</host>"_s.arg(GuidText(guid), type));
    }

    std::unique_ptr<TResponders> responders;
    TNoRelayWindows windows;
    std::optional<TClientMedia> media;
};

TEST_F(ClientMediaTest, TheServicesAreInstalledWhileTheMediaLivesAndAnotherInstallationIsKept)
{
    EXPECT_EQ(context.Media, &media->Services());
    EXPECT_TRUE(media->Controller().Bound());
    // Just a lower bound is checked, so the test also passes on a port above the default.
    EXPECT_GE(media->Controller().Port(), TVexaUDPController::DefaultPort);
    media.reset();
    EXPECT_EQ(context.Media, nullptr);

    // An offer after the media went reaches nothing and is not answered.
    ReceiveUdpOffer(u"u1"_s, QUuid::createUuid(), u"sharefile"_s);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u'\n').toStdString();

    test::RecordingMedia other;
    StartMedia();
    // Another installation takes over the pointer while the media still lives. Destroying the
    // media must then leave the pointer alone instead of clearing it.
    context.Media = &other;
    media.reset();
    EXPECT_EQ(context.Media, &other);
    // The recording object is a local, so the context must let go of it before the test returns.
    context.Media = nullptr;
}

TEST_F(ClientMediaTest, UdpOffersReachTheController)
{
    // A file offer becomes a task of the controller; a shared-file request from someone
    // outside the roster is refused.
    const QUuid file = QUuid::createUuid();
    ReceiveUdpOffer(u"u1"_s, file, u"file"_s);
    // The lookup gives a weak reference; lock() yields null if the controller holds no such task.
    EXPECT_NE(media->Controller().FindTaskByGuid(file).lock(), nullptr);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u'\n').toStdString();

    ReceiveUdpOffer(u"u2"_s, QUuid::createUuid(), u"sharefile"_s);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(sent[0].contains(u"type=\"error\""_s)) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(u"id=\"u2\""_s)) << sent[0].toStdString();
    EXPECT_TRUE(sent[0].contains(u"您没有获取该用户共享文件的权限"_s)) << sent[0].toStdString();
    // The one task is that of the file offer; the refused request added none.
    EXPECT_EQ(media->Controller().TaskCount(), 1);
}

TEST_F(ClientMediaTest, AnOfferKeepsOnlyTheFirstCandidatesOfItsPeer)
{
    const QUuid file = QUuid::createUuid();
    QString hosts;
    // Three times the cap is offered, on consecutive ports, so the ports show which hosts were
    // kept. With a cap of 8, 24 hosts would be sent and 7000 to 7007 kept.
    for (int i = 0; i < 3 * TVexaUDPController::MaxPeerCandidates; ++i)
        hosts += u"<host>127.0.0.1:%1</host>"_s.arg(7000 + i);
    ReceiveSet(u"u1"_s, u"Vexa:iq:udp"_s,
        u"<taskid>%1</taskid><type>file</type><desc filename=\"a.zip\" filesize=\"10\">x</desc>%2"_s.arg(
            GuidText(file), hosts));
    const auto task = media->Controller().FindTaskByGuid(file).lock();
    ASSERT_NE(task, nullptr);
    ASSERT_EQ(task->OfferHosts.size(), TVexaUDPController::MaxPeerCandidates);
    EXPECT_EQ(task->OfferHosts.first(), u"127.0.0.1:7000"_s);
    EXPECT_EQ(task->OfferHosts.last(), u"127.0.0.1:%1"_s.arg(7000 + TVexaUDPController::MaxPeerCandidates - 1));
}

TEST_F(ClientMediaTest, StopNoticesEndTheCallsButAQueryAboutATaskIsIgnored)
{
    // The stop hooks are members of the client's own class, not of the interface that Services()
    // returns.
    auto& services = static_cast<TClientMediaServices&>(media->Services());
    QStringList stops;
    services.OnAudioStop = [&](const QString& from) { stops << u"audio "_s + from; };
    services.OnVideoStop = [&](const QString& from) { stops << u"video "_s + from; };
    struct Case {
        QString query;
        QString stop;
    } cases[] = {
        { u"<url>audiostop</url><desc/>"_s, u"audio "_s + Bob },
        { u"<url>videostop</url><desc/>"_s, u"video "_s + Bob },
        { u"<task/><url>audiostop</url><desc/>"_s, QString() },
        { u"<url>audiostop</url><task id=\"1\"/>"_s, QString() },
        { u"<url>http://example.net/a</url>"_s, QString() },
    };
    // An empty stop means that neither hook may run. The task element counts whether it stands
    // before or after the url, with an id or without.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        stops.clear();
        ReceiveSet(u"o1"_s, u"jabber:iq:oob"_s, c.query);
        EXPECT_EQ(stops, c.stop.isEmpty() ? QStringList() : QStringList { c.stop });
        EXPECT_TRUE(sent.isEmpty()) << sent.join(u'\n').toStdString();
    }
}

TEST_F(ClientMediaTest, RelayRequestsReachTheRelayNegotiationWhichRefusesThemWithoutAWindow)
{
    struct Case {
        const char* type;
        bool refused;
    } cases[] = { { "voice", true }, { "file", true }, { "closeaudio", false } };
    for (const Case& c : cases) {
        sent.clear();
        Receive(
            uR"(<iq from="%1" id="v1" type="set"><query xmlns="c1:voip:voicestream" type="%2" vsid="{S}"/></iq>)"_s
                .arg(Bob, QString::fromLatin1(c.type)));
        // The two requests get one error each, while closeaudio must stay unanswered.
        ASSERT_EQ(sent.size(), c.refused ? 1 : 0) << c.type << sent.join(u'\n').toStdString();
        if (c.refused) {
            EXPECT_TRUE(sent[0].contains(u"type=\"error\""_s)) << sent[0].toStdString();
            EXPECT_TRUE(sent[0].contains(u"code=\"800\""_s)) << sent[0].toStdString();
            EXPECT_TRUE(sent[0].contains(u"type=\"%1\""_s.arg(QString::fromLatin1(c.type))))
                << sent[0].toStdString();
        }
    }
}

} // namespace
} // namespace rilo
