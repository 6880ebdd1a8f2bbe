// The local service as the run command starts it, with its own script, on addresses leased
// for the test: the demo accounts, the demo contact, the portal pages, the relay, the endpoint
// probe, the update server, the SIP registrar and authorisation, and a clean stop.

#include "loopback_lease.h"
#include "peer_process.h"
#include "raw_client.h"
#include "sip_far_end.h"
#include "support/event_loop.h"
#include "telephony/cipher_component.h"
#include "telephony/report_web_service.h"
#include "telephony/sip_auth_controller.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace rilo::peers;

namespace {

const std::string kScript = std::string(RILO_SERVICE_DIR) + "/local_service.py";
const std::string kProbe = std::string(RILO_SERVICE_TEST_DIR) + "/xmpp_probe.py";
const std::string kPython = "/usr/bin/python3";
const std::string kAuthKey = "00112233445566778899AABBCCDDEEFF0011223344556677";
// Not the client's default: the service takes the one it is given, as the run command gives it
// the client build's.
const std::string kDigestConstant = "Tq7#";

// The hosts of a run of the service, each on an address of its own, and the command line that
// runs it through env (with the variable given) on them.
struct RunHosts {
    LoopbackLease xmpp = LoopbackLease::Address();
    LoopbackLease web = LoopbackLease::Address();
    LoopbackLease update = LoopbackLease::Address();
    LoopbackLease sip = LoopbackLease::Address();
    LoopbackLease auth = LoopbackLease::Address();
    LoopbackLease voiceMail = LoopbackLease::Address();

    std::vector<std::string> Command(
        const std::string& variable, const std::string& runDir, const std::vector<std::string>& rest) const
    {
        std::vector<std::string> args = { variable, kPython, kScript, "run", "--leases-held", "--run-dir", runDir,
            "--xmpp-host", xmpp.Host(), "--web-host", web.Host(), "--update-host", update.Host(), "--sip-host",
            sip.Host(), "--auth-host", auth.Host(), "--voice-mail-host", voiceMail.Host() };
        args.insert(args.end(), rest.begin(), rest.end());
        return args;
    }
};

struct DemoAccount {
    std::string user;
    std::string password;
    std::string name;
};
const DemoAccount kFirst { "100001001", "demo1001", "演示甲" };
const DemoAccount kSecond { "100001002", "demo1002", "演示乙" };
const std::string kContact = "100001888";

bool IsLive(int pid)
{
    const std::string stat = ReadTextFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// The live processes that work in the folder or name it on their command line: the service's
// supervisor and its pieces.
std::set<int> ProcessesIn(const std::string& folder)
{
    std::set<int> found;
    DIR* proc = ::opendir("/proc");
    while (dirent* entry = proc ? ::readdir(proc) : nullptr) {
        const std::string name = entry->d_name;
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char cwd[4096];
        const ssize_t length = ::readlink(("/proc/" + name + "/cwd").c_str(), cwd, sizeof cwd - 1);
        const bool worksThere = length > 0 && std::string(cwd, static_cast<size_t>(length)) == folder;
        std::string commandLine = ReadTextFile("/proc/" + name + "/cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        const bool namesIt = (commandLine + " ").find(folder + "/") != std::string::npos
            || (commandLine + " ").find(folder + " ") != std::string::npos;
        if ((worksThere || namesIt) && IsLive(std::stoi(name)))
            found.insert(std::stoi(name));
    }
    if (proc)
        ::closedir(proc);
    return found;
}

// The JSON objects among the lines of a script's output (its warnings are other lines).
std::vector<QJsonObject> JsonLines(const std::string& output)
{
    std::vector<QJsonObject> objects;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string line = output.substr(start, end - start);
        if (line.starts_with("{"))
            objects.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        start = end + 1;
    }
    return objects;
}

// The port that the start output gives on the piece's line ("  relay server  HOST port N").
int PortSaid(const std::string& startOutput, const std::string& piece, const std::string& host)
{
    const std::string said = "  " + host + " port ";
    const size_t line = startOutput.find(piece + " ");
    const size_t at = line == std::string::npos ? line : startOutput.find(said, line);
    return at == std::string::npos ? 0 : std::stoi(startOutput.substr(at + said.size()));
}

std::string HttpGet(const std::string& host, const std::string& path)
{
    RawClient client(host, 80);
    client.Send("GET " + path + " HTTP/1.0\r\nHost: " + host + "\r\n\r\n");
    return client.ReadToClose();
}

// A folder in the test's folder where the user "nobody" writes what a client run as them saw.
std::string FolderOfNobody(const TempDir& dir)
{
    EXPECT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string out = dir.File("out");
    EXPECT_EQ(::mkdir(out.c_str(), 0700), 0);
    EXPECT_EQ(::chown(out.c_str(), 65534, 65534), 0);
    return out;
}

class LocalServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Run("start", &startOutput), 0) << startOutput; }

    void TearDown() override
    {
        std::string output;
        Run("stop", &output);
    }

    // Runs a command of the service's script on the test's addresses.
    int Run(const std::string& command, std::string* output, const std::string& runDir = {})
    {
        return RunCommand(kPython,
            { kScript, command, "--leases-held", "--run-dir", runDir.empty() ? dir.Path() : runDir,
                "--xmpp-host", xmpp.Host(), "--web-host", webA.Host(), "--web-host", webB.Host(),
                "--update-host", update.Host(), "--sip-host", sip.Host(), "--auth-host", auth.Host(),
                "--voice-mail-host", voiceMail.Host(), "--sip-auth-key", kAuthKey, "--sip-auth-digest-constant", kDigestConstant },
            "", output);
    }

    std::string Jid(const std::string& user) const { return user + "@" + xmpp.Host(); }

    // Logs the account in with slixmpp; its reports, or a failure with its output.
    std::vector<QJsonObject> Probe(const DemoAccount& account, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> args = { kProbe, "--host", xmpp.Host(), "--jid",
            Jid(account.user) + "/probe", "--password", account.password };
        args.insert(args.end(), extra.begin(), extra.end());
        std::string output;
        EXPECT_EQ(RunCommand(kPython, args, "", &output), 0) << output;
        return JsonLines(output);
    }

    LoopbackLease xmpp = LoopbackLease::Address();
    LoopbackLease webA = LoopbackLease::Address();
    LoopbackLease webB = LoopbackLease::Address();
    LoopbackLease update = LoopbackLease::Address();
    LoopbackLease sip = LoopbackLease::Address();
    LoopbackLease auth = LoopbackLease::Address();
    LoopbackLease voiceMail = LoopbackLease::Address();
    TempDir dir { "rilo-service-test" };
    std::string startOutput;
};

TEST_F(LocalServiceTest, StartPrintsTheDemoAccountsWithTheirPasswords)
{
    for (const DemoAccount& account : { kFirst, kSecond }) {
        EXPECT_NE(startOutput.find(account.user + "  password " + account.password), std::string::npos)
            << startOutput;
    }
}

TEST_F(LocalServiceTest, EachDemoAccountHasTheOtherAndTheContactInItsRoster)
{
    for (const auto& [account, other] : { std::pair { kFirst, kSecond }, std::pair { kSecond, kFirst } }) {
        const std::vector<QJsonObject> reports = Probe(account);
        ASSERT_FALSE(reports.empty());
        const QJsonObject roster = reports.front().value("roster").toObject();
        EXPECT_EQ(roster.size(), 2);
        for (const std::string& user : { other.user, kContact }) {
            const QJsonObject item = roster.value(QString::fromStdString(Jid(user))).toObject();
            EXPECT_EQ(item.value("subscription").toString(), "both") << account.user << " -> " << user;
            EXPECT_FALSE(item.value("name").toString().isEmpty());
        }
    }
}

TEST_F(LocalServiceTest, EachDemoAccountGetsItsOwnCardWithItsNameAtItsOwnFullJid)
{
    for (const DemoAccount& account : { kFirst, kSecond }) {
        SCOPED_TRACE(account.user);
        const std::vector<QJsonObject> reports = Probe(account, { "--own-vcard" });
        ASSERT_EQ(reports.size(), 2u);
        const QJsonObject card = reports.back().value("vcard").toObject();
        EXPECT_EQ(card.value("type").toString(), "result");
        EXPECT_EQ(card.value("from").toString().toStdString(), Jid(account.user) + "/probe");
        EXPECT_EQ(card.value("nickname").toString().toStdString(), account.name);
        EXPECT_TRUE(card.value("gender").toString() == "male" || card.value("gender").toString() == "girl");
        EXPECT_NE(startOutput.find("(" + account.name + ")"), std::string::npos) << startOutput;
    }
}

TEST_F(LocalServiceTest, AWrongPasswordIsRefused)
{
    std::string output;
    EXPECT_NE(RunCommand(kPython,
                  { kProbe, "--host", xmpp.Host(), "--jid", Jid(kFirst.user), "--password",
                      "not-" + kFirst.password },
                  "", &output),
        0);
    EXPECT_NE(output.find("login refused"), std::string::npos) << output;
}

TEST_F(LocalServiceTest, DemoContactAnswersAChatWithTheFormattingExtension)
{
    const std::vector<QJsonObject> reports
        = Probe(kSecond, { "--chat-to", Jid(kContact), "--text", "你好 there" });
    ASSERT_EQ(reports.size(), 2u);
    const std::string reply = reports.back().value("reply").toString().toStdString();
    EXPECT_NE(reply.find("你好 there</body>"), std::string::npos) << reply;
    // The chat window shows a message only when both children of the extension are there.
    EXPECT_NE(reply.find("<x xmlns=\"jabber:x:event\"><el c=\"0\""), std::string::npos) << reply;
    for (const char* font : { "<ft ", "ftn=\"", "fts=\"10\"", "ftc=\"16711680\"" })
        EXPECT_NE(reply.find(font), std::string::npos) << font << " in " << reply;
}

TEST_F(LocalServiceTest, DemoContactAnswersAChatOfEmoticonsOnlyWithTheEmoticons)
{
    // Two pictures and no text: the body is the client's blank.
    const std::vector<QJsonObject> reports = Probe(kSecond, { "--chat-to", Jid(kContact), "--emoticons", "0,5,0;0,7,1" });
    ASSERT_EQ(reports.size(), 2u);
    const std::string reply = reports.back().value("reply").toString().toStdString();
    EXPECT_NE(reply.find("<body>收到：</body>"), std::string::npos) << reply;
    // The pictures follow the answer's three characters.
    EXPECT_NE(reply.find("<el c=\"2\">"), std::string::npos) << reply;
    for (const char* picture : { "i=\"5\"", "i=\"7\"", "p=\"3\"", "p=\"4\"" })
        EXPECT_NE(reply.find(picture), std::string::npos) << picture << " in " << reply;
}

// The contact declines what it does not take as the client declines it, so that the sender is
// told at once.
TEST_F(LocalServiceTest, DemoContactDeclinesFilesAndVoiceAndVideoChatsAtOnce)
{
    struct Case {
        const char* offer;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        { "file", { "type=\"set\"", "<query xmlns=\"Vexa:iq:udp\"><taskid>{", "<close" } },
        { "audio", { "id=\"offer1\"", "type=\"error\"", "<error code=\"406\">用户拒绝请求</error>" } },
        { "video", { "id=\"offer1\"", "type=\"error\"", "<error code=\"406\">用户拒绝请求</error>" } },
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(entry.offer);
        const std::vector<QJsonObject> reports = Probe(kFirst, { "--offer-to", Jid(kContact), "--offer", entry.offer });
        ASSERT_EQ(reports.size(), 2u);
        const std::string reply = reports.back().value("reply").toString().toStdString();
        for (const std::string& part : entry.expected)
            EXPECT_NE(reply.find(part), std::string::npos) << part << " in " << reply;
    }
}

TEST_F(LocalServiceTest, DemoContactComesBackAfterTheXmppServerRestarts)
{
    int prosody = 0;
    for (int pid : ProcessesIn(dir.Path())) {
        if (ReadTextFile("/proc/" + std::to_string(pid) + "/cmdline").find("prosody") != std::string::npos)
            prosody = pid;
    }
    ASSERT_NE(prosody, 0);
    rilo::test::EnsureApplication();
    ASSERT_EQ(::kill(prosody, SIGTERM), 0);
    ASSERT_TRUE(rilo::test::PumpUntil([&] { return !IsLive(prosody); }));
    PeerProcess restarted({ "/usr/bin/prosody", { "--config", dir.File("prosody/prosody.cfg.lua") },
        dir.File("prosody-again.log") });
    WaitForPort(restarted, xmpp.Host(), 80, "Prosody");
    const std::vector<QJsonObject> reports = Probe(kSecond, { "--chat-to", Jid(kContact), "--text", "again" });
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports.back().value("reply").toString().toStdString().find("收到：again</body>"), std::string::npos);
}

TEST_F(LocalServiceTest, PortalAddressesAnswerOnEveryWebHost)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        { "/riloweb/Welcome.do?version=Rilo-2.00.2405-Beta", "200 OK" },
        { "/riloweb/NewRegister.do?version=Rilo-2.00.2405-Beta", "200 OK" },
        { "/riloweb/Order.do", "200 OK" },
        { "/riloweb/register/End.jsp?riloid=100001002&result=ok", "200 OK" },
        { "/HelpForRilo.html", "200 OK" },
        // The help page, and the news, community and blog tabs of the web pane.
        { "/Telephone/help/", "200 OK" },
        { "/sitea/", "200 OK" },
        { "/siteb/", "200 OK" },
        { "/blog/", "200 OK" },
        // The login addresses carry the account and lead to the page behind them.
        { "/Binding/login.html?command=binding&password=%01&riloid=100001001",
            "Location: /Binding/home.html?command=binding&riloid=100001001\r\n" },
        { "/Telephone/login.html?command=telbook&riloid=100001001&password=x",
            "Location: /Telephone/book.html?command=telbook&riloid=100001001\r\n" },
        { "/CardWeb/index.do?riloid=100001001&password=x",
            "Location: /CardWeb/card.html?riloid=100001001\r\n" },
        { "/no/such/page.html", "404" },
    };
    for (const std::string& host : { webA.Host(), webB.Host() }) {
        for (const Case& entry : cases) {
            const std::string answer = HttpGet(host, entry.path);
            EXPECT_NE(answer.find(entry.expected), std::string::npos) << host << entry.path << "\n" << answer;
        }
    }
}

TEST_F(LocalServiceTest, PortalPagesHoldTheLinksThatStartPageActions)
{
    struct Case {
        const char* path;
        const char* link;
    };
    const Case cases[] = {
        { "/Telephone/book.html",
            "/Telephone/dail.html?name=%E6%BC%94%E7%A4%BA%E7%94%B2&amp;phone=100001001\"" },
        { "/Telephone/book.html",
            "/Telephone/dail.html?name=%E6%BC%94%E7%A4%BA%E4%B9%99&amp;phone=100001002&amp;subcode=8\"" },
        { "/CardWeb/card.html",
            "/CardWeb/CardDail.jsp?name=%E6%BC%94%E7%A4%BA%E4%B9%99&amp;phone=100001002\"" },
        { "/Binding/home.html", "/Binding/logout.html\"" },
        { "/Binding/home.html", "/Binding/testphone.html\"" },
        // A six-character key, so that the id lands in the login panel.
        { "/riloweb/NewRegister.do", "/riloweb/register/End.jsp?riloid=100001002&amp;" },
    };
    for (const Case& entry : cases) {
        const std::string page = HttpGet(webA.Host(), entry.path);
        EXPECT_NE(page.find("href=\"" + std::string(entry.link)), std::string::npos) << entry.path << "\n"
                                                                                     << page;
        // Each link's target answers as well.
        std::string target = entry.link;
        target = target.substr(0, target.find('"'));
        for (size_t at = target.find("&amp;"); at != std::string::npos; at = target.find("&amp;"))
            target.replace(at, 5, "&");
        EXPECT_NE(HttpGet(webA.Host(), target).find("200 OK"), std::string::npos) << target;
    }
}

TEST_F(LocalServiceTest, TheRelayServerOnTheXmppHostJoinsTwoPartiesOfOneSession)
{
    const auto port = static_cast<uint16_t>(PortSaid(startOutput, "relay server", xmpp.Host()));
    ASSERT_NE(port, 0) << startOutput;
    // Each registers the session id "demo" (kind 1); both get the start signal (kind 2).
    const std::string registration = std::string("\x00\x04\x40\x04", 4) + "demo";
    RawClient first(xmpp.Host(), port);
    RawClient second(xmpp.Host(), port);
    first.Send(registration);
    second.Send(registration);
    const std::string signal("\x00\x00\x40\x08", 4);
    EXPECT_EQ(first.ReadUntil(signal), signal);
    EXPECT_EQ(second.ReadUntil(signal), signal);
}

TEST_F(LocalServiceTest, TheEndpointProbeOnTheXmppHostAnswersWithTheEndpointItSaw)
{
    const int port = PortSaid(startOutput, "UDP probe", xmpp.Host());
    EXPECT_EQ(port, 6688) << startOutput;
    // A client's probe from a socket of its own (the bound only guards a lost answer): prints
    // its own endpoint, the answer, and where the answer came from.
    const std::string prober = "import socket, sys\n"
                               "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                               "s.bind(('127.0.0.1', 0))\n"
                               "s.settimeout(20)\n"
                               "s.sendto(b'QUVO GET UDP INFO', (sys.argv[1], int(sys.argv[2])))\n"
                               "answer, source = s.recvfrom(2048)\n"
                               "print('%s:%d' % s.getsockname(), answer.decode(), '%s:%d' % source)\n";
    std::string output;
    ASSERT_EQ(RunCommand(kPython, { "-c", prober, xmpp.Host(), std::to_string(port) }, "", &output), 0)
        << output;
    std::istringstream words(output);
    std::string own, answer, source;
    words >> own >> answer >> source;
    EXPECT_TRUE(own.starts_with("127.0.0.1:")) << output;
    EXPECT_EQ(answer, own) << output;
    EXPECT_EQ(source, xmpp.Host() + ":6688") << output;
}

TEST_F(LocalServiceTest, TheUpdateServerOnTheUpdateHostServesTheUpdateFolder)
{
    EXPECT_NE(startOutput.find("update server " + update.Host() + " port 80, serving " + dir.File("update")),
        std::string::npos)
        << startOutput;
    const std::string version = "<upcontrol><patch version=\"8\"/></upcontrol>";
    ::mkdir(dir.File("update/patch").c_str(), 0755);
    WriteTextFile(dir.File("update/patch/conupdate.cfg"), version);
    const std::string answer = HttpGet(update.Host(), "/patch/conupdate.cfg");
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\n\r\n" + version), std::string::npos) << answer;
    EXPECT_NE(HttpGet(update.Host(), "/patch/v1.rilo").find("404"), std::string::npos);
}

TEST_F(LocalServiceTest, TheDemoAccountsRegisterAtTheSipRegistrarWithTheirPasswords)
{
    EXPECT_NE(startOutput.find("SIP registrar " + sip.Host() + " port 5060"), std::string::npos) << startOutput;
    SipFarEndOptions first;
    first.user = kFirst.user;
    first.password = kFirst.password;
    SipFarEnd registered(sip.Host(), first);
    EXPECT_EQ(registered.WaitForEvent("REGISTER_OK")["param"], "200 OK");

    SipFarEndOptions wrong;
    wrong.user = kSecond.user;
    wrong.password = "not-" + kSecond.password;
    wrong.expectRegistered = false;
    SipFarEnd refused(sip.Host(), wrong);
    EXPECT_EQ(refused.Count("REGISTER_OK"), 0u);

    // The one registered calls the other demo account, who is not there.
    registered.Dial("sip:" + kSecond.user + "@" + sip.Host());
    EXPECT_EQ(registered.WaitForEvent("CALL_CLOSED")["param"].substr(0, 3), "404");
}

TEST_F(LocalServiceTest, TheDemoFarEndAnswersCallsToTheDemoContactsNumber)
{
    SipFarEndOptions caller;
    caller.user = kFirst.user;
    caller.password = kFirst.password;
    caller.autoAnswer = false;
    SipFarEnd first(sip.Host(), caller);
    first.Dial("sip:" + kContact + "@" + sip.Host());
    EXPECT_EQ(first.WaitForEvent("CALL_ESTABLISHED")["peer"], "sip:" + kContact + "@" + sip.Host());
    // Its tone arrives.
    first.WaitForEvent("CALL_RTPESTAB");
    first.HangUp();
    first.WaitForEvent("CALL_CLOSED");
}

TEST_F(LocalServiceTest, TheAuthorisationServiceGrantsADemoAccountItsSipAccountAtTheRegistrar)
{
    EXPECT_NE(startOutput.find("SIP authorisation " + auth.Host() + " port 80, cipher key " + kAuthKey),
        std::string::npos)
        << startOutput;
    rilo::test::EnsureApplication();
    rilo::TCipherComponent cipher(QString::fromUtf8(RILO_PROGRAM_DIR));
    rilo::TSipAuthSettings settings;
    settings.AuthHost = QString::fromStdString(auth.Host());
    settings.CipherKey = QString::fromStdString(kAuthKey);
    settings.DigestConstant = QString::fromStdString(kDigestConstant);
    rilo::TSipAuthController controller(settings, &cipher);
    int code = -9;
    std::optional<rilo::TSipAuthInfo> grant;
    controller.SetOnResult([&](int result, std::unique_ptr<rilo::TSipAuthInfo> info, int) {
        code = result;
        if (info)
            grant = *info;
    });
    ASSERT_EQ(controller.Request(QString::fromStdString(kFirst.user), QString::fromStdString(kSecond.user),
                  QStringLiteral("test")),
        1);
    ASSERT_TRUE(rilo::test::PumpUntil([&] { return code != -9; }));
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->UserName.toStdString(), kFirst.user);
    EXPECT_EQ(grant->Password.toStdString(), kFirst.password);
    // The registrar's host: the control makes the SIP addresses from it.
    EXPECT_EQ(grant->ProxyURI.toStdString(), sip.Host());
    EXPECT_EQ(grant->PhoneNumber.toStdString(), kSecond.user);
}

TEST_F(LocalServiceTest, ThePortalSavesTheCallRecordsTheClientReports)
{
    rilo::test::EnsureApplication();
    rilo::TReportServiceSettings settings;
    settings.ReportHost = QString::fromStdString(webA.Host());
    settings.PortalHost = QString::fromStdString(webA.Host());
    rilo::ReportWebService service(settings);
    rilo::Report report;
    report.guID = QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}");
    report.username = QString::fromStdString(kFirst.user);
    report.did = QString::fromStdString(kSecond.user);
    report.time = 12;
    const std::optional<rilo::ResposeInfo> reply = service.saveReprot(report);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->guID, report.guID);
    EXPECT_EQ(reply->flg.toStdString(), "1");
    // Anything else posted there is refused.
    RawClient client(webA.Host(), 80);
    client.Send("POST /axis/services/RiloWebSoap HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc");
    EXPECT_NE(client.ReadToClose().find(" 400 "), std::string::npos);
}

TEST_F(LocalServiceTest, StopLeavesNoProcessBehind)
{
    const std::set<int> running = ProcessesIn(dir.Path());
    // The script, the XMPP server, the web server, the demo contact, the relay, the probe, the
    // update server, the SIP registrar, the SIP authorisation service.
    EXPECT_GE(running.size(), 9u);
    std::string output;
    ASSERT_EQ(Run("stop", &output), 0) << output;
    for (int pid : running)
        EXPECT_FALSE(IsLive(pid)) << "process " << pid << " outlived the stop";
    EXPECT_TRUE(ProcessesIn(dir.Path()).empty());
    EXPECT_NE(Run("status", &output), 0) << output;
    EXPECT_NE(RunCommand(kPython,
                  { kProbe, "--host", xmpp.Host(), "--jid", Jid(kFirst.user), "--password", kFirst.password },
                  "", &output),
        0);
}

TEST_F(LocalServiceTest, ASecondServiceOnTheSameAddressesIsRefusedAndTheFirstKeepsRunning)
{
    TempDir other("rilo-service-test");
    std::string output;
    EXPECT_NE(Run("start", &output, other.Path()), 0);
    EXPECT_NE(output.find("port 80 is in use"), std::string::npos) << output;
    EXPECT_TRUE(ProcessesIn(other.Path()).empty());
    EXPECT_EQ(Run("status", &output), 0) << output;
    EXPECT_FALSE(Probe(kFirst).empty());
}

// The run command's path: the service runs while the client runs, started as the launcher
// would start it; what the client leaves behind is ended with the service.
TEST(LocalServiceRunTest, RunsTheClientAsTheLauncherWouldAndEndsEverythingWhenItEnds)
{
    const RunHosts hosts;
    TempDir dir("rilo-service-run");
    const std::string runtime = dir.File("runtime");
    const std::string client = dir.File("Rilomain");
    const std::string downloader = dir.File("Velmora");
    // The client checks for the launcher's object, starts a downloader that never ends by
    // itself (detached, as the client starts it), and ends.
    WriteTextFile(downloader,
        "#!/bin/sh\necho $$ > " + dir.File("downloader.pid") + "\nexec tail -f /dev/null\n", 0755);
    WriteTextFile(client,
        "#!/bin/sh\nif flock -n -x \"$XDG_RUNTIME_DIR/rilo/pathMutex.lock\" true; then echo free; else echo "
        "held; fi > "
            + dir.File("launcher") + "\n(" + downloader + " &)\nwhile [ ! -s " + dir.File("downloader.pid")
            + " ]; do :; done\n",
        0755);
    std::string output;
    ASSERT_EQ(RunCommand("/usr/bin/env",
                  hosts.Command("XDG_RUNTIME_DIR=" + runtime, dir.File("service"), { "--as-launcher", "--", client }),
                  "", &output),
        0)
        << output;
    EXPECT_NE(output.find("100001001  password demo1001"), std::string::npos) << output;
    EXPECT_EQ(ReadTextFile(dir.File("launcher")), "held\n");
    const std::string downloaderPid = ReadTextFile(dir.File("downloader.pid"));
    ASSERT_FALSE(downloaderPid.empty());
    EXPECT_FALSE(IsLive(std::stoi(downloaderPid)));
    EXPECT_TRUE(ProcessesIn(dir.File("service")).empty());
    // The launcher's objects went with the run.
    EXPECT_FALSE(std::ifstream(runtime + "/rilo/pathMutex.lock").good());
    EXPECT_FALSE(std::ifstream(runtime + "/rilo/CLIENTRilo.lock").good());
}

// Under the run command the service keeps root for port 80, while the client and the launcher's
// objects belong to the user who called it: the client runs with that user's ids and home, the
// web engine's sandbox is not switched off for it, and the objects it checks are in its own
// runtime folder.
TEST(LocalServiceRunTest, RunsTheClientAsTheNamedUserWithTheSandboxOn)
{
    ASSERT_EQ(::geteuid(), 0u) << "the service listens on port 80";
    const RunHosts hosts;
    TempDir dir("rilo-service-run-as");
    const std::string out = FolderOfNobody(dir);
    const std::string client = dir.File("Rilomain");
    WriteTextFile(client,
        "#!/bin/sh\nfolder=\"${XDG_RUNTIME_DIR:+$XDG_RUNTIME_DIR/rilo}\"\n"
        "[ -n \"$folder\" ] || folder=/tmp/rilo-$(id -u)\n"
        "if flock -n -x \"$folder/pathMutex.lock\" true; then l=free; else l=held; fi\n"
        "echo \"$(id -u) $(id -g) ${QTWEBENGINE_DISABLE_SANDBOX:-sandbox} $HOME $USER $l\" > "
            + out + "/client\n"
            "echo \"$XDG_RUNTIME_DIR\" > " + out + "/runtime\n",
        0755);
    std::string output;
    ASSERT_EQ(RunCommand("/usr/bin/env",
                  hosts.Command("QTWEBENGINE_DISABLE_SANDBOX=1", dir.File("service"),
                      { "--as-launcher", "--run-as", "nobody", "--", client }),
                  "", &output),
        0)
        << output;
    EXPECT_EQ(ReadTextFile(out + "/client"), "65534 65534 sandbox /nonexistent nobody held\n") << output;
    EXPECT_TRUE(ProcessesIn(dir.File("service")).empty());
    // The user has no runtime folder of the system's: the run made one, and removed it after.
    std::string runtime = ReadTextFile(out + "/runtime");
    ASSERT_FALSE(runtime.empty());
    runtime.pop_back();
    EXPECT_TRUE(runtime.starts_with("/")) << runtime;
    EXPECT_FALSE(std::filesystem::exists(runtime)) << runtime;

    // Root is never the user the client runs as.
    EXPECT_NE(RunCommand(kPython, { kScript, "run", "--run-dir", dir.File("service2"), "--run-as", "root", "--",
                             client },
                  "", &output),
        0);
    EXPECT_NE(output.find("--run-as names root"), std::string::npos) << output;
}

} // namespace

namespace {

// The line of /proc/PID/status that starts with the key, without the key.
std::string StatusLine(int pid, const std::string& key)
{
    std::istringstream status(ReadTextFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with(key + ":\t"))
            return line.substr(key.size() + 2);
    }
    return {};
}

// With a user named, root keeps nothing but the bind of port 80: every piece runs as the user,
// the XMPP server with the one right to bind it, the web servers without it once they have
// bound; "status" sees the run.
TEST(LocalServiceRunTest, RunsEveryPieceAsTheNamedUserWithNoRightButTheBindOfPort80)
{
    ASSERT_EQ(::geteuid(), 0u) << "the service listens on port 80";
    const RunHosts hosts;
    rilo::test::EnsureApplication();
    TempDir dir("rilo-service-pieces");
    const std::string out = FolderOfNobody(dir);
    const std::string client = dir.File("Rilomain");
    WriteTextFile(client, "#!/bin/sh\necho $$ > " + out + "/pid\nwhile :; do sleep 0.05; done\n", 0755);
    const std::string runDir = dir.File("service");
    PeerProcess service({ "/usr/bin/env",
        hosts.Command("XDG_RUNTIME_DIR=" + dir.File("runtime"), runDir, { "--run-as", "nobody", "--", client }),
        dir.File("service.log") });
    ASSERT_TRUE(rilo::test::PumpUntil([&] { return !ReadTextFile(out + "/pid").empty(); })) << service.LogTail();

    const std::string bindOnly = "0000000000000400"; // CAP_NET_BIND_SERVICE
    std::set<std::string> seen;
    for (int pid : ProcessesIn(runDir)) {
        std::string command = ReadTextFile("/proc/" + std::to_string(pid) + "/cmdline");
        std::replace(command.begin(), command.end(), '\0', ' ');
        SCOPED_TRACE(command);
        if (pid == service.Pid() || command.find("local_service.py") != std::string::npos) {
            EXPECT_TRUE(StatusLine(pid, "Uid").starts_with("0\t")) << "the supervisor binds port 80's checks";
            continue;
        }
        EXPECT_EQ(StatusLine(pid, "Uid"), "65534\t65534\t65534\t65534");
        EXPECT_EQ(StatusLine(pid, "Gid"), "65534\t65534\t65534\t65534");
        const std::string rights = StatusLine(pid, "CapEff");
        for (const char* piece : { "prosody", "portal_server", "update_server", "voice_mail_server", "sip_auth_server",
                 "kamailio", "baresip", "demo_contact", "relay_server", "udp_probe" }) {
            if (command.find(piece) == std::string::npos)
                continue;
            seen.insert(piece);
            EXPECT_EQ(rights, std::string_view(piece) == "prosody" ? bindOnly : "0000000000000000");
        }
    }
    EXPECT_EQ(seen.size(), 10u);
    // The run folder is the user's: the pieces write there.
    struct stat info {};
    ASSERT_EQ(::stat((runDir + "/prosody/prosody.cfg.lua").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);

    std::string output;
    EXPECT_EQ(RunCommand(kPython, { kScript, "status", "--run-dir", runDir }, "", &output), 0) << output;
    EXPECT_NE(output.find("runs (process " + std::to_string(service.Pid()) + ")"), std::string::npos) << output;
    ASSERT_EQ(::killpg(service.Pid(), SIGINT), 0);
    EXPECT_EQ(service.Wait(), 0) << service.LogTail();
    EXPECT_NE(RunCommand(kPython, { kScript, "status", "--run-dir", runDir }, "", &output), 0) << output;
    EXPECT_TRUE(ProcessesIn(runDir).empty());
}

// Nothing the run command starts asks a name server: the service and the client start on a
// machine of their own (a network namespace with loopback only, the service on its usual
// addresses) whose name server records every query, until the client has logged in and shown
// its web pages; then Ctrl-C ends everything.
TEST(LocalServiceRunTest, TheServiceAndTheClientStartWithoutAQueryToANameServer)
{
    ASSERT_EQ(::geteuid(), 0u) << "a network namespace of its own";
    rilo::test::EnsureApplication();
    TempDir dir("rilo-service-names");
    ASSERT_EQ(::mkdir(dir.File("runtime").c_str(), 0700), 0);
    const std::string runDir = dir.File("service");
    PeerProcess machine({ "/usr/bin/unshare",
        { "--net", "--mount", "--propagation", "private", "/usr/bin/env", "HOME=" + dir.Path(),
            "XDG_RUNTIME_DIR=" + dir.File("runtime"), "QT_QPA_PLATFORM=offscreen", "QTWEBENGINE_DISABLE_SANDBOX=1",
            kPython, std::string(RILO_SERVICE_TEST_DIR) + "/name_server_recorder.py", "--", kPython, kScript, "run",
            // The namespace's addresses are its own: no other test can take them.
            "--leases-held", "--run-dir", runDir, "--as-launcher", "--", std::string(RILO_PROGRAM_DIR) + "/Rilomain", "-j",
            kFirst.user + "@127.0.0.1", "-p", kFirst.password },
        dir.File("machine.log") });
    // Logged in, and the web pane has asked the portal for its pages.
    ASSERT_TRUE(rilo::test::PumpUntil(
        [&] {
            return ReadTextFile(runDir + "/prosody.log").find("Authenticated as " + kFirst.user) != std::string::npos
                && ReadTextFile(runDir + "/portal.log").find("GET ") != std::string::npos;
        },
        120000))
        << machine.LogTail();
    ASSERT_EQ(::kill(machine.Pid(), SIGINT), 0);
    EXPECT_EQ(machine.Wait(), 0) << machine.LogTail();
    const std::vector<QJsonObject> events = JsonLines(ReadTextFile(dir.File("machine.log")));
    ASSERT_FALSE(events.empty()) << machine.LogTail();
    EXPECT_EQ(events.back().value("status").toInt(-1), 0) << machine.LogTail();
    for (const QJsonObject& event : events)
        EXPECT_FALSE(event.contains("query")) << QJsonDocument(event).toJson().toStdString();
}

// Started on root's display, the client that runs as the user opens it: it gets a cookie file
// of its own with the display's cookie, gone when it has ended.
TEST(LocalServiceRunTest, TheClientRunAsTheUserOpensTheDisplayTheCommandWasStartedOn)
{
    ASSERT_EQ(::geteuid(), 0u) << "the service listens on port 80";
    RequireProgram("/usr/bin/Xvfb");
    RequireProgram("/usr/bin/xauth");
    const RunHosts hosts;
    TempDir dir("rilo-service-display");
    const std::string out = FolderOfNobody(dir);
    // Root's display (a number of its own), which lets in only those with its cookie.
    const std::string rootAuthority = dir.File("root.Xauthority");
    const std::string cookie = RandomHex(16);
    std::string output;
    ASSERT_EQ(RunCommand("/usr/bin/xauth", { "-f", rootAuthority, "add", ":0", ".", cookie }, "", &output), 0)
        << output;
    PeerProcess server({ "/usr/bin/Xvfb", { "-displayfd", "1", "-auth", rootAuthority, "-nolisten", "tcp" },
        dir.File("xvfb.log"), false, true });
    std::string number;
    char c = 0;
    while (::read(server.StdoutFd(), &c, 1) == 1 && c != '\n')
        number += c;
    ASSERT_FALSE(number.empty()) << server.LogTail();
    const std::string display = ":" + number;
    ASSERT_EQ(RunCommand("/usr/bin/xauth", { "-f", rootAuthority, "add", display, ".", cookie }, "", &output), 0)
        << output;

    const std::string client = dir.File("Rilomain");
    WriteTextFile(client,
        "#!/bin/sh\n/usr/bin/python3 -c \"import ctypes; x = ctypes.CDLL('libX11.so.6'); "
        "x.XOpenDisplay.restype = ctypes.c_void_p; print('opened' if x.XOpenDisplay(None) else 'refused')\" > "
            + out + "/display 2>&1\necho \"$XAUTHORITY\" > " + out + "/authority\n",
        0755);
    std::vector<std::string> command
        = hosts.Command("DISPLAY=" + display, dir.File("service"), { "--run-as", "nobody", "--", client });
    command.insert(command.begin(), "XAUTHORITY=" + rootAuthority);
    ASSERT_EQ(RunCommand("/usr/bin/env", command, "", &output), 0) << output;
    EXPECT_EQ(ReadTextFile(out + "/display"), "opened\n") << output;
    const std::string authority = ReadTextFile(out + "/authority");
    EXPECT_NE(authority.find(dir.File("service")), std::string::npos) << authority;
    EXPECT_FALSE(std::ifstream(authority.substr(0, authority.size() - 1)).good()) << "left behind";
}

TEST(LocalServiceRunTest, CtrlCReachesTheServiceWhichAsksTheClientToQuitAndWaitsForIt)
{
    const RunHosts hosts;
    rilo::test::EnsureApplication();
    TempDir dir("rilo-service-stop");
    const std::string client = dir.File("Rilomain");
    const std::string said = dir.File("said");
    // A client that tidies up when asked to quit, and says which signal reached it.
    WriteTextFile(client,
        "#!/bin/sh\ntrap 'echo interrupted >> " + said + "' INT\ntrap 'echo quit >> " + said
            + "; exit 0' TERM\necho $$ > " + dir.File("client.pid") + "\nwhile :; do sleep 0.05; done\n",
        0755);
    PeerProcess service({ "/usr/bin/env",
        hosts.Command("XDG_RUNTIME_DIR=" + dir.File("runtime"), dir.File("service"), { "--", client }),
        dir.File("service.log") });
    ASSERT_TRUE(rilo::test::PumpUntil([&] { return !ReadTextFile(dir.File("client.pid")).empty(); }))
        << service.LogTail();
    const int clientPid = std::stoi(ReadTextFile(dir.File("client.pid")));

    // Ctrl-C in the terminal: the service's group.
    ASSERT_EQ(::killpg(service.Pid(), SIGINT), 0);
    EXPECT_EQ(service.Wait(), 0) << service.LogTail();
    EXPECT_EQ(ReadTextFile(said), "quit\n");
    EXPECT_FALSE(IsLive(clientPid));
    EXPECT_TRUE(ProcessesIn(dir.File("service")).empty());
}

} // namespace
