// Login against a local XMPP server: the time from Connect to "/session/authenticated" with
// the digest login, one fresh session per login. Reports the median of 25 logins.
//
// Starts its own server with the test rig (Prosody on a loopback address of its own, port 80,
// with the rig's server module for the digest login).

#include "core/event_names.h"
#include "core/jabber_auth.h"
#include "core/jabber_session.h"
#include "platform/registry_store.h"

#include "prosody_server.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using namespace rilo;

constexpr int kWaitLimitMs = 30000;

// Runs the event loop without pausing, so that the measured time is the login's own.
bool PumpUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > kWaitLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    return true;
}

void BM_ConnectToAuthenticated(benchmark::State& state)
{
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(u"config"_s)));
    TRegistryStore registry(dir.filePath(u"registry.ini"_s));
    std::unique_ptr<peers::ProsodyServer> server;
    try {
        server = std::make_unique<peers::ProsodyServer>();
        server->AddAccount("bench", "Calli0pe");
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }

    for (auto _ : state) {
        TSessionContext context(dir.path());
        context.Registry = &registry;
        auto session = std::make_unique<TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        bool authenticated = false;
        bool failed = false;
        bool disconnected = false;
        session->RegisterCallback(u"/session"_s, [&](const QString& event, TXMLTag*) {
            if (event == EventSessionAuthenticated)
                authenticated = true;
            else if (event == EventSessionAuthError)
                failed = true;
            else if (event == EventSessionDisconnected)
                failed = disconnected = true;
        });
        session->SetAuthAgent(std::make_unique<TStandardAuth>(*session));
        TJabberProfile* profile = session->Prefs().AddProfile(u"bench"_s);
        profile->Username = u"bench"_s;
        profile->Server = QString::fromStdString(server->Host());
        profile->Host = profile->Server;
        profile->Resource = u"bench"_s;
        session->ActivateProfile(0);
        session->SetPassword(u"Calli0pe"_s);

        const auto start = std::chrono::steady_clock::now();
        session->Connect();
        const bool ended = PumpUntil([&] { return authenticated || failed; });
        const auto stop = std::chrono::steady_clock::now();
        if (!ended || !authenticated) {
            state.SkipWithError("the login did not succeed");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());

        std::shared_ptr<TParseThread> reader = session->Stream() ? session->Stream()->ReaderThread() : nullptr;
        // Let the stream end before the session goes, so the reader's last hand-over still
        // finds it.
        session->Disconnect();
        PumpUntil([&] { return disconnected && !session->Active(); });
        session.reset();
        if (reader)
            PumpUntil([&] { return reader->WaitFinished(0); });
    }

    server.reset();
}

} // namespace

BENCHMARK(BM_ConnectToAuthenticated)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
