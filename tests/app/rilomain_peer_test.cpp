// The client program logging in to a real XMPP server without windows.

#include "rilomain_process.h"

#include "prosody_server.h"
#include "slix_client.h"

#include "media/udp_datagram.h"
#include "platform/named_objects.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>

#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::RilomainProcess;

// The number that ends the first line holding the text; 0 when there is none.
int NumberAfter(const RilomainProcess& client, const QString& text)
{
    for (const QString& line : client.Lines()) {
        const qsizetype at = line.indexOf(text);
        if (at >= 0)
            return line.mid(at + text.size()).toInt();
    }
    return 0;
}

class RilomainPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        server.AddAccount(kUser, kPassword);
    }
    QString Host() const { return QString::fromStdString(server.Host()); }
    QString Jid() const { return QString::fromStdString(server.Jid(kUser)); }

    // The client of the account from the command line, logged in to the test's server, whose
    // host a branded installation names beside the program.
    void StartLoggedIn(std::optional<RilomainProcess>& client)
    {
        ASSERT_TRUE(test::WriteBytes(program.Path() + u"branding.xml"_s,
            u"<brand><brand_profile_host>%1</brand_profile_host></brand>"_s.arg(Host()).toUtf8()));
        client.emplace(program,
            QStringList { u"-j"_s, Jid(), u"-p"_s, QString::fromLatin1(kPassword), u"-r"_s, u"rig"_s });
        ASSERT_TRUE(client->WaitForLine(u"event /session/authenticated"_s))
            << client->Output() << server.Log();
    }

    static constexpr char kUser[] = "123456789";
    static constexpr char kPassword[] = "Pr0sodyPw";

    peers::ProsodyServer server;
    test::RuntimeFolderScope runtime;
    test::ClientProgramFolder program;
    test::TestFolders folders { program.Path() };
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
};

TEST_F(RilomainPeerTest, TheCommandLineAccountLogsInAndTheSignalEndsTheClient)
{
    // With its web pane, whose engine comes from a library loaded after the start.
    program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/RiloWebEngine.so"),
        u"Rilo/Dlls/RiloWebEngine.so"_s);
    std::optional<RilomainProcess> started;
    StartLoggedIn(started);
    RilomainProcess& client = *started;
    EXPECT_TRUE(client.HasLine(u"logging in as "_s + Jid())) << client.Output();
    EXPECT_TRUE(client.HasLine(u"event /session/connected"_s)) << client.Output();

    client.Signal(SIGINT);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
    EXPECT_TRUE(client.HasLine(u"stopped"_s)) << client.Output();
    EXPECT_FALSE(client.HasLine(QString::fromLatin1(kPassword))) << client.Output();
    // The terminal shows what the client does, not the libraries' reports of normal states.
    for (const QString& line : client.Lines()) {
        for (const char* noise : { "qt.webenginecontext", "GL Type", ":ERROR:", "pa_context_connect",
                 "initialized from a plugin" })
            EXPECT_FALSE(line.contains(QLatin1StringView(noise))) << line.toStdString();
    }
    // The account became a saved profile, its password kept only in the protected form.
    QFile prefs(program.Path() + u"Rilo/RILO.xml"_s);
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QByteArray stored = prefs.readAll();
    EXPECT_TRUE(stored.contains(Jid().toUtf8()));
    EXPECT_FALSE(stored.contains(kPassword));
}

TEST_F(RilomainPeerTest, ADescriptorLogsInWithATemporaryProfileRunsItsActionsAndDeletesItself)
{
    const QString descriptor = program.Path() + u"login.xml"_s;
    ASSERT_TRUE(test::WriteBytes(descriptor,
        u"<rilo><delete/><connect><host>%1</host><ip>%2</ip><authenticate><username>%3</username>"
        "<password>%4</password><resource>kiosk</resource></authenticate></connect>"
        "<chat jid=\"987654321@%2\"/><vcard jid=\"555555555@%2\"/></rilo>"_s
            .arg(Jid(), Host(), QString::fromLatin1(kUser), QString::fromLatin1(kPassword))
            .toUtf8()));

    RilomainProcess client(program, { u"-j"_s, u"someone@else"_s, u"-o"_s, descriptor });
    ASSERT_TRUE(client.WaitForLine(u"event /session/authenticated"_s)) << client.Output() << server.Log();
    EXPECT_FALSE(QFileInfo::exists(descriptor));
    EXPECT_TRUE(client.WaitForLine(u"action: profile of 555555555@"_s + Host())) << client.Output();
    const int chat = client.Lines().indexOf(u"Rilomain: action: chat with 987654321@"_s + Host());
    const int vcard = client.Lines().indexOf(u"Rilomain: action: profile of 555555555@"_s + Host());
    EXPECT_TRUE(chat >= 0 && chat < vcard) << client.Output();

    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
    EXPECT_FALSE(client.HasLine(QString::fromLatin1(kPassword))) << client.Output();
    // The temporary profile never reaches the preferences file.
    QFile prefs(program.Path() + u"Rilo/RILO.xml"_s);
    if (prefs.open(QIODevice::ReadOnly)) {
        const QByteArray stored = prefs.readAll();
        EXPECT_FALSE(stored.contains("Temp profile"));
        EXPECT_FALSE(stored.contains(kPassword));
    }
}

// The phone-call panel's control starts the SIP stack, which only a call needs: neither the start
// nor a login sets it up (a call does: the program's commands test makes one).
TEST_F(RilomainPeerTest, TheCallAgentIsNotSetUpAtStartNorByTheLogin)
{
    program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Brenvar.so"), u"Brenvar.so"_s);
    program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/SipStack.so"), u"Rilo/Dlls/SipStack.so"_s);
    auto stackLoaded = [](const RilomainProcess& client) {
        QFile maps(u"/proc/%1/maps"_s.arg(client.Pid()));
        return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/SipStack.so");
    };
    std::optional<RilomainProcess> started;
    StartLoggedIn(started);
    RilomainProcess& client = *started;
    ASSERT_TRUE(client.WaitForLine(u"event /session/rosterfetched"_s)) << client.Output();
    // What the login queued has had its time.
    EXPECT_FALSE(client.WaitForLine(u"call agent are set up"_s, 2000)) << client.Output();
    EXPECT_FALSE(stackLoaded(client));
    // The control itself was there to be registered at start.
    EXPECT_FALSE(client.HasLine(u"the phone-call panel is not available"_s)) << client.Output();

    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
}

// The program's peer media, seen from another client: its UDP socket from port 5224 up, and
// the answers of its controller to the "Vexa:iq:udp" queries that reach it through the server.
TEST_F(RilomainPeerTest, ThePeerMediaBindsFromPort5224AndAnswersUdpNegotiation)
{
    const std::string peerUser = "987654321";
    server.AddAccount(peerUser, kPassword);
    std::optional<RilomainProcess> started;
    StartLoggedIn(started);
    RilomainProcess& client = *started;
    const int port = NumberAfter(client, u"peer media on UDP port "_s);
    // Other tests' sockets may hold the first ports.
    ASSERT_GE(port, 5224) << client.Output();
    ASSERT_LE(port, 65535);

    peers::SlixClient peer(server, peerUser, kPassword);
    const std::string to = server.Jid(kUser) + "/rig";
    auto query = [](const QUuid& guid, const std::string& type, const std::string& rest) {
        return "<query xmlns='Vexa:iq:udp'><taskid>" + GuidText(guid).toStdString() + "</taskid><type>" + type
            + "</type><desc filename='a.zip' filesize='10'>x</desc>" + rest + "</query>";
    };

    // A request for a shared file from someone outside the roster is refused.
    const peers::SlixStanza refusal = peer.Iq("set", to, query(QUuid::createUuid(), "sharefile", ""));
    EXPECT_EQ(refusal.type, "error") << refusal.xml;
    EXPECT_TRUE(refusal.Contains("您没有获取该用户共享文件的权限")) << refusal.xml;

    // A file offer names the peer's endpoint; the program's task answers the peer's connect
    // from the program's port. The connect goes again until the answer comes, as a task's does.
    QUdpSocket socket;
    ASSERT_TRUE(socket.bind(QHostAddress::LocalHost, 0));
    const QUuid guid = QUuid::createUuid();
    peer.Send("<iq type='set' id='offer' to='" + to + "'>"
        + query(guid, "file", "<host>127.0.0.1:" + std::to_string(socket.localPort()) + "</host>") + "</iq>");
    const QByteArray connect = EncodeUdpDatagram({ guid, 0, 0, 0, UdpKindData });
    QTimer resend;
    QObject::connect(
        &resend, &QTimer::timeout, [&] { socket.writeDatagram(connect, QHostAddress::LocalHost, port); });
    resend.start(50);
    ASSERT_TRUE(test::PumpUntil([&] { return socket.hasPendingDatagrams(); })) << client.Output();
    const QNetworkDatagram answer = socket.receiveDatagram();
    EXPECT_EQ(answer.senderPort(), port);
    const auto header = DecodeUdpHeader(answer.data());
    ASSERT_TRUE(header.has_value()) << answer.data().toHex().toStdString();
    EXPECT_EQ(header->Guid, guid);
    EXPECT_EQ(header->Seq, 0u);
    EXPECT_EQ(header->Kind, UdpKindAck);

    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
}

// The program's GUI factory: until the chat window exists, a chat from someone logs the window
// it would open.
TEST_F(RilomainPeerTest, AChatFromAPeerReachesTheGuiFactory)
{
    std::optional<RilomainProcess> started;
    StartLoggedIn(started);
    RilomainProcess& client = *started;

    const std::string peerUser = "987654321";
    server.AddAccount(peerUser, kPassword);
    peers::SlixClient peer(server, peerUser, kPassword);
    peer.SendMessage(server.Jid(kUser) + "/rig", "chat", "hello");
    EXPECT_TRUE(client.WaitForLine(
        u"chat window for %1 (resource \"slix\")"_s.arg(QString::fromStdString(server.Jid(peerUser)))))
        << client.Output();

    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
}

} // namespace
} // namespace rilo
