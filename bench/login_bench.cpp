// Login against a local XMPP server: the time from Connect to "/session/authenticated" with
// the digest login, one fresh session per login; and, against the same server in the same run,
// the login of slixmpp, an independent client, from its connect() to its session start (the
// same work: TCP connect, stream, authentication, resource bound; timed inside its script,
// so that the interpreter's start-up is left out). Reports the median of 25 logins each and
// the ratio of the medians (ours / slixmpp).
//
// Starts one server for both with the test rig (Prosody on a loopback address of its own,
// port 80, with the rig's server module for the digest login) before anything is measured,
// and warms it up with one unmeasured login of each client.

#include "prosody_server.h"
#include "slix_client.h"

#include "support/prosody_login.h"
#include "support/test_folders.h"

#include "bench_main.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using namespace rilo;

// The one server of the run, with an account for each client; started before the first
// measurement and stopped at the end of main (g_rig).
struct Rig {
    QTemporaryDir dir;
    rilo::test::TestFolders folders{dir.path()};
    std::unique_ptr<peers::ProsodyServer> server;
    std::string error;
    // The logins measured, in seconds.
    std::vector<double> ours;
    std::vector<double> slixmpp;
    int slixLogins = 0;

    Rig()
    {
        try {
            server = std::make_unique<peers::ProsodyServer>();
            server->AddAccount("bench", "Calli0pe");
            server->AddAccount("slix", "Calli0pe");
        } catch (const std::exception& failure) {
            error = failure.what();
        }
    }

    ~Rig()
    {
        server.reset();
    }

    // One login of ours; its time in seconds, or a negative number when it failed.
    double OurLogin()
    {
        rilo::test::ProsodyClient client(dir.path(), *server, u"bench"_s, u"Calli0pe"_s, u"bench"_s);
        const auto start = std::chrono::steady_clock::now();
        // Without pauses, so that the measured time is the login's own.
        const bool authenticated = client.LogIn(0);
        const auto stop = std::chrono::steady_clock::now();
        // Let the stream end before the session goes, so the reader's last hand-over still
        // finds it.
        client.End();
        if (!authenticated)
            return -1;
        return std::chrono::duration<double>(stop - start).count();
    }

    // One login of a fresh slixmpp process (a resource of its own each time, so that no
    // earlier session is replaced); its time in seconds.
    double SlixLogin()
    {
        peers::SlixClientOptions options;
        options.resource = "slix" + std::to_string(++slixLogins);
        peers::SlixClient client(*server, "slix", "Calli0pe", options);
        return static_cast<double>(client.LoginMicroseconds()) / 1e6;
    }
};

std::unique_ptr<Rig> g_rig;

Rig& TheRig()
{
    if (!g_rig)
        g_rig = std::make_unique<Rig>();
    return *g_rig;
}

void BM_ConnectToAuthenticated(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    for (auto _ : state) {
        const double seconds = rig.OurLogin();
        if (seconds < 0) {
            state.SkipWithError("the login did not succeed");
            break;
        }
        state.SetIterationTime(seconds);
        rig.ours.push_back(seconds);
    }
}

void BM_SlixmppConnectToSessionStart(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.error.empty()) {
        state.SkipWithError(rig.error.c_str());
        return;
    }
    for (auto _ : state) {
        double seconds = 0;
        try {
            seconds = rig.SlixLogin();
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            break;
        }
        state.SetIterationTime(seconds);
        rig.slixmpp.push_back(seconds);
    }
}

} // namespace

namespace {

// One login a repetition, 25 of them, summed up by their median.
void Logins(benchmark::internal::Benchmark* logins)
{
    logins->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(25)
        ->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_ConnectToAuthenticated)->Apply(Logins);
BENCHMARK(BM_SlixmppConnectToSessionStart)->Apply(Logins);

int main(int argc, char** argv)
{
    return rilo::bench::RunInApplication(
        argc, argv,
        [] {
            // The server starts and warms up before anything is measured.
            Rig& rig = TheRig();
            if (!rig.error.empty())
                return;
            try {
                rig.OurLogin();
                rig.SlixLogin();
            } catch (const std::exception& failure) {
                std::fprintf(stderr, "warm-up login failed: %s\n", failure.what());
            }
        },
        [] {
            Rig& rig = TheRig();
            const double ours = rilo::bench::Median(rig.ours);
            const double slixmpp = rilo::bench::Median(rig.slixmpp);
            if (ours > 0 && slixmpp > 0) {
                std::printf("login medians: ours %.2f ms, slixmpp %.2f ms, ours/slixmpp %.3f\n", ours * 1000,
                    slixmpp * 1000, ours / slixmpp);
            }
            g_rig.reset();
        });
}
