// The contact list of a large account: the time from Connect to the contact list drawn with
// every group expanded and the client idle (every request of the login answered), for an account whose roster
// holds 5,000 contacts in 50 groups, all offline and with 200 of them online; and the resident memory of the
// process then. The client is the session with its contact list window (offscreen), logged in
// to the test rig's Prosody with the digest login; the 200 online contacts are plain sessions
// of their own accounts that send their presence before the measured login. Reports the median
// of five logins each, and the median time until the list was drawn (before the last answers).
// Beside each login, the server's own share of it: a plain client of an account with the same
// roster logs in, fetches the roster, sends its first presence and asks every contact's vCard
// as the client does, and the time until the server answered the last is the floor no client
// can go below; the client's share is the rest.

#include "contacts/roster_window.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "text/language_strings.h"
#include "ui/image_list.h"

#include "prosody_server.h"
#include "raw_client.h"

#include "support/prosody_login.h"
#include "support/test_folders.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kContacts = 5000;
constexpr int kGroups = 50;
constexpr int kOnline = 200;
const std::string kPassword = "Calli0pe";

// The resident set of this process, in MiB.
double ResidentMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

std::string ContactUser(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "c%04d", index);
    return name;
}

// The server with the accounts "bench" and "floor" (the server's share), both with the same
// roster; the first kOnline contacts are accounts that have both as contacts.
struct Rig {
    Rig()
    {
        std::vector<rilo::peers::RosterEntry> roster;
        roster.reserve(kContacts);
        for (int i = 0; i < kContacts; ++i) {
            const std::string user = ContactUser(i);
            roster.push_back({ .jid = server.Jid(user),
                .name = "联系人" + user,
                .groups = { "组" + std::to_string(i % kGroups) } });
            if (i < kOnline) {
                server.AddAccount(user, kPassword);
                server.SetRoster(user,
                    { { .jid = server.Jid("bench"), .name = "bench" }, { .jid = server.Jid("floor"), .name = "floor" } });
            }
        }
        for (const char* user : { "bench", "floor" }) {
            server.AddAccount(user, kPassword);
            server.SetRoster(user, roster);
        }
    }

    // A plain client logged in as the user (legacy plain login).
    std::unique_ptr<rilo::peers::RawClient> LogIn(const std::string& user)
    {
        auto client = std::make_unique<rilo::peers::RawClient>(server.Host(), 80);
        client->Send("<?xml version='1.0'?><stream:stream to='" + server.Host()
            + "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
        client->Send("<iq type='set' id='auth'><query xmlns='jabber:iq:auth'><username>" + user + "</username><password>"
            + kPassword + "</password><resource>r</resource></query></iq>");
        client->ReadUntil("id='auth'");
        return client;
    }

    // The online contacts log in and send their presence once.
    void BringContactsOnline()
    {
        if (!online.empty())
            return;
        for (int i = 0; i < kOnline; ++i) {
            std::unique_ptr<rilo::peers::RawClient> client = LogIn(ContactUser(i));
            client->Send(i % 2 ? "<presence><show>away</show></presence>" : "<presence/>");
            online.push_back(std::move(client));
        }
    }

    rilo::peers::ProsodyServer server;
    std::vector<std::unique_ptr<rilo::peers::RawClient>> online;
};

std::optional<Rig>& TheRig()
{
    static std::optional<Rig> rig;
    if (!rig)
        rig.emplace();
    return rig;
}

// One login: the session and its window, from Connect until the list is drawn and idle.
// drawnSeconds: until the list was drawn, before the answers to the login's requests were in.
double LogInOnce(bool withOnline, double& residentMiB, double& drawnSeconds)
{
    Rig& rig = *TheRig();
    QTemporaryDir dir;
    rilo::test::TestFolders folders(dir.path());
    rilo::test::ProsodyClient client(
        dir.path(), rig.server, u"bench"_s, QString::fromStdString(kPassword), u"bench"_s);
    rilo::TJabberSession& session = *client.session;
    session.RegisterCallback(u"/session"_s, [&](const QString& event, rilo::TXMLTag*) {
        if (event == rilo::EventSessionAuthenticated)
            session.Roster().Fetch();
    });
    rilo::TImageList images(24, 24);
    for (int i = 0; i < 80; ++i)
        images.Add(QImage(24, 24, QImage::Format_ARGB32));
    std::unique_ptr<rilo::TfrmRosterWindow> window(
        rilo::CreateDockable<rilo::TfrmRosterWindow>(client.context, nullptr, session, &images, nullptr));
    window->resize(200, 600);
    window->show();

    const int expected = withOnline ? kOnline : 0;
    QElapsedTimer timer;
    timer.start();
    client.Connect();
    // Drawn and idle: every group listed, the online contacts' presences in, every request of
    // the login (the contacts' vCards among them) answered and no event left to handle.
    QElapsedTimer guard;
    guard.start();
    auto listed = [&] {
        return session.Roster().Received() && window->Model().Count() >= kContacts + kGroups
            && session.PPDB().Count() >= expected;
    };
    auto done = [&] { return listed() && session.Requests().Count() == 0; };
    drawnSeconds = -1;
    while (!done() && guard.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (drawnSeconds < 0 && listed()) {
            window->LvUsers->viewport()->repaint();
            drawnSeconds = timer.nsecsElapsed() / 1e9;
        }
    }
    const bool drawn = done();
    while (QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents)) { }
    window->LvUsers->viewport()->repaint();
    const double seconds = timer.nsecsElapsed() / 1e9;
    residentMiB = ResidentMiB();
    if (!drawn)
        return -1;
    window.reset();
    client.End();
    return seconds;
}

// The server's share of one login: from connecting until the last vCard answer, for a plain
// client that sends what the client sends (no processing of its own); the stream is closed and
// its end awaited, so that the next login finds the server idle.
double ServerFloor()
{
    Rig& rig = *TheRig();
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<rilo::peers::RawClient> client = rig.LogIn("floor");
    client->Send("<iq type='get' id='roster'><query xmlns='jabber:iq:roster'/></iq>");
    client->ReadUntil("id='roster'");
    client->ReadUntil("</iq>");
    std::string requests = "<presence/>";
    for (int i = 0; i < kContacts; ++i) {
        requests += "<iq type='get' id='v" + std::to_string(i) + "' to='" + rig.server.Jid(ContactUser(i))
            + "'><vCard xmlns='vcard-temp'><fn/><nickname/><email/><role/><bday/><gender/><desc/><sign/>"
              "<street/><region/><country/><portraitid/></vCard></iq>";
    }
    client->Send(requests);
    client->ReadUntil("id='v" + std::to_string(kContacts - 1) + "'");
    const double seconds = timer.nsecsElapsed() / 1e9;
    client->Send("</stream:stream>");
    client->ReadToClose();
    return seconds;
}

void Measure(benchmark::State& state, bool withOnline)
{
    if (withOnline)
        TheRig()->BringContactsOnline();
    std::vector<double> times;
    std::vector<double> drawnTimes;
    std::vector<double> serverTimes;
    double resident = 0;
    for (auto _ : state) {
        double drawn = 0;
        const double seconds = LogInOnce(withOnline, resident, drawn);
        drawnTimes.push_back(drawn);
        if (seconds < 0) {
            state.SkipWithError("the list was never drawn");
            return;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds);
        // Outside the measured time (manual).
        serverTimes.push_back(ServerFloor());
    }
    const double median = rilo::bench::Median(times);
    const double server = rilo::bench::Median(serverTimes);
    state.counters["median_s"] = median;
    state.counters["drawn_s"] = rilo::bench::Median(drawnTimes);
    state.counters["server_s"] = server;
    state.counters["client_s"] = median - server;
    state.counters["rss_MiB"] = resident;
}

void BM_LoginToRosterDrawn_AllOffline(benchmark::State& state)
{
    Measure(state, false);
}

void BM_LoginToRosterDrawn_200Online(benchmark::State& state)
{
    Measure(state, true);
}

BENCHMARK(BM_LoginToRosterDrawn_AllOffline)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginToRosterDrawn_200Online)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    rilo::LoadLanguageStrings(QString(), 936);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TheRig();
    benchmark::RunSpecifiedBenchmarks();
    TheRig().reset();
    benchmark::Shutdown();
    return 0;
}
