// Loading a large contact list through a session: a roster result of 5,000 contacts handled
// from its arrival to the last "/roster/item" and to the end of its handling (which also sends
// the first presence and one vCard request per contact), then 5,000 presences of those
// contacts into the presence database, while the vCard requests wait; and the whole sequence
// in one go. Reports the time and the memory taken: the bytes allocated during the measured
// part, the growth of the heap in use and of the resident set. The heap is never trimmed
// between the steps: what the resident set grows by is what the program keeps or caches.

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "platform/registry_store.h"
#include "support/manual_clock.h"
#include "support/recording_auth.h"
#include "support/test_folders.h"

#include "bench_main.h"
#include "counting_stream.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;
using namespace rilo;

// ---- allocation counting (the whole program) ----

namespace {
std::atomic<long long> g_allocated{0};
} // namespace

void* operator new(std::size_t size)
{
    g_allocated.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

constexpr int kContacts = 5000;
// The vCard requests a loaded roster leaves waiting: one per contact and the own one.
constexpr int kVCardRequests = kContacts + 1;

// The resident set as it is (freed memory is not handed back first).
long long ResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    }
    return 0;
}

long long HeapInUse()
{
    return static_cast<long long>(mallinfo2().uordblks);
}

// The memory figures of the measured part of one iteration, summed over the iterations.
class MemoryMeter {
public:
    void Start()
    {
        allocatedBefore_ = g_allocated.load();
        heapBefore_ = HeapInUse();
        rssBefore_ = ResidentBytes();
    }
    void Stop()
    {
        allocated_ += static_cast<double>(g_allocated.load() - allocatedBefore_);
        heap_ += static_cast<double>(HeapInUse() - heapBefore_);
        const double rss = static_cast<double>(ResidentBytes() - rssBefore_);
        rss_ += rss;
        rssMax_ = std::max(rssMax_, rss);
    }
    void Report(benchmark::State& state) const
    {
        const double n = static_cast<double>(state.iterations());
        const auto bytes = [](double value) {
            return benchmark::Counter(value, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
        };
        state.counters["bytes_allocated"] = bytes(allocated_ / n);
        state.counters["heap_growth"] = bytes(heap_ / n);
        state.counters["rss_growth"] = bytes(rss_ / n);
        state.counters["rss_growth_max"] = bytes(rssMax_);
    }

private:
    long long allocatedBefore_ = 0;
    long long heapBefore_ = 0;
    long long rssBefore_ = 0;
    double allocated_ = 0;
    double heap_ = 0;
    double rss_ = 0;
    double rssMax_ = 0;
};

using rilo::bench::CountingStream;

QString ContactJid(int i)
{
    return QString::number(100000000 + i) + u"@example.net"_s;
}

std::unique_ptr<TXMLTag> RosterResult(const QString& id)
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"result"_s);
    iq->SetAttr(u"id"_s, id);
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, XmlnsRoster);
    for (int i = 0; i < kContacts; ++i) {
        TXMLTag* item = query->AddChild(u"item"_s);
        item->SetAttr(u"jid"_s, ContactJid(i));
        item->SetAttr(u"subscription"_s, u"both"_s);
        item->SetAttr(u"name"_s, u"联系人 "_s + QString::number(i));
        item->SetAttr(u"mobile"_s, QString::number(13900000000LL + i));
        item->AddChildWithText(u"group"_s, u"分组 "_s + QString::number(i % 20));
    }
    return iq;
}

std::unique_ptr<TXMLTag> Presence(int i)
{
    auto presence = std::make_unique<TXMLTag>(u"presence"_s);
    presence->SetAttr(u"from"_s, ContactJid(i) + u"/Vexa"_s);
    presence->SetAttr(u"to"_s, u"123456789@example.net/Vexa"_s);
    presence->AddChildWithText(u"show"_s, i % 3 ? u"away"_s : u"dnd"_s);
    presence->AddChildWithText(u"status"_s, u"开会中"_s);
    presence->AddChildWithText(u"priority"_s, QString::number(i % 5));
    return presence;
}

// A connected session on temporary files with the roster request sent.
class Rig {
public:
    explicit Rig(bool manualTime = false)
    {
        if (manualTime)
            context.Timers = timers.Source();
        context.SetProgramFolder(dir.path());
        registry = std::make_unique<TRegistryStore>(dir.filePath(u"registry.ini"_s));
        context.Registry = registry.get();
        context.Streams = [this](int, const QString&) {
            auto made = std::make_unique<CountingStream>();
            stream = made.get();
            return made;
        };
        session = std::make_unique<TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        TJabberProfile* profile = session->Prefs().AddProfile(u"main"_s);
        profile->Username = u"123456789"_s;
        profile->Server = u"example.net"_s;
        profile->Resource = u"Vexa"_s;
        session->ActivateProfile(0);
        session->SetAuthAgent(std::make_unique<rilo::test::RecordingAuth>(authCalls));
        session->Connect();
        session->Roster().Fetch();
    }

    ~Rig() { session.reset(); }

    void Deliver(std::unique_ptr<TXMLTag> tag) { stream->DoCallbacks(EventXml, std::move(tag)); }
    void DeliverAll(std::vector<std::unique_ptr<TXMLTag>>& tags)
    {
        for (auto& tag : tags)
            Deliver(std::move(tag));
    }

    rilo::test::ManualClock timers;
    QTemporaryDir dir;
    rilo::test::TestFolders folders{dir.path()};
    std::unique_ptr<TRegistryStore> registry;
    TSessionContext context;
    CountingStream* stream = nullptr;
    rilo::test::CallLog authCalls;
    std::unique_ptr<TJabberSession> session;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

void BM_RosterResult(benchmark::State& state)
{
    double toLastItem = 0;
    MemoryMeter memory;
    for (auto _ : state) {
        auto rig = std::make_unique<Rig>();
        auto result = RosterResult(u"jcl_1"_s);
        Clock::time_point lastItem;
        int items = 0;
        rig->session->RegisterRosterCallback([&](const QString& event, TXMLTag*, TJabberRosterItem*) {
            if (event == EventRosterItem) {
                ++items;
                lastItem = Clock::now();
            }
        });
        memory.Start();
        const Clock::time_point start = Clock::now();
        rig->Deliver(std::move(result));
        const Clock::time_point end = Clock::now();
        memory.Stop();
        state.SetIterationTime(Seconds(start, end));
        toLastItem += Seconds(start, lastItem);
        if (items != kContacts + 1 || !rig->session->Roster().Received())
            state.SkipWithError("the roster was not loaded");
        rig.reset();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["to_last_item_ms"] = benchmark::Counter(toLastItem * 1000 / n);
    memory.Report(state);
    state.counters["contacts"] = kContacts;
}
BENCHMARK(BM_RosterResult)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The vCard requests of the login are outstanding for up to 300 s; every packet that arrives
// meanwhile is matched against their reply listeners. With drained set, they have timed out
// first, which leaves the cost of the database itself.
std::vector<std::unique_ptr<TXMLTag>> Presences()
{
    std::vector<std::unique_ptr<TXMLTag>> presences;
    presences.reserve(kContacts);
    for (int i = 0; i < kContacts; ++i)
        presences.push_back(Presence(i));
    return presences;
}

void MeasurePresences(benchmark::State& state, bool drained)
{
    MemoryMeter memory;
    for (auto _ : state) {
        auto rig = std::make_unique<Rig>(true);
        rig->Deliver(RosterResult(u"jcl_1"_s));
        if (drained)
            rig->timers.Seconds(roster_request_timeout);
        if (rig->session->Requests().Count() != (drained ? 0 : kVCardRequests))
            state.SkipWithError("the vCard requests are not as expected");
        std::vector<std::unique_ptr<TXMLTag>> presences = Presences();
        memory.Start();
        const Clock::time_point start = Clock::now();
        rig->DeliverAll(presences);
        const Clock::time_point end = Clock::now();
        memory.Stop();
        state.SetIterationTime(Seconds(start, end));
        if (rig->session->PPDB().Count() != kContacts)
            state.SkipWithError("the presences were not stored");
        rig.reset();
    }
    memory.Report(state);
    state.counters["presences"] = kContacts;
}

void BM_PresencesWhileVCardsPending(benchmark::State& state)
{
    MeasurePresences(state, false);
}
BENCHMARK(BM_PresencesWhileVCardsPending)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PresencesIntoDatabase(benchmark::State& state)
{
    MeasurePresences(state, true);
}
BENCHMARK(BM_PresencesIntoDatabase)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The whole login load in one measure: the roster result (with the first presence and the
// 5,000 vCard requests it sends), then the 5,000 presences while those requests wait.
void BM_RosterThenPresences(benchmark::State& state)
{
    MemoryMeter memory;
    double rosterPart = 0;
    double perRequest = 0;
    for (auto _ : state) {
        auto rig = std::make_unique<Rig>(true);
        auto result = RosterResult(u"jcl_1"_s);
        std::vector<std::unique_ptr<TXMLTag>> presences = Presences();
        memory.Start();
        const Clock::time_point start = Clock::now();
        rig->Deliver(std::move(result));
        const Clock::time_point rosterDone = Clock::now();
        rig->DeliverAll(presences);
        const Clock::time_point end = Clock::now();
        memory.Stop();
        state.SetIterationTime(Seconds(start, end));
        rosterPart += Seconds(start, rosterDone);
        if (rig->session->Requests().Count() != kVCardRequests || rig->session->PPDB().Count() != kContacts)
            state.SkipWithError("the roster, requests or presences are not as expected");
        // What the waiting requests hold: the heap they leave when they time out.
        const long long heapWaiting = HeapInUse();
        rig->timers.Seconds(roster_request_timeout);
        perRequest += static_cast<double>(heapWaiting - HeapInUse()) / kVCardRequests;
        rig.reset();
    }
    memory.Report(state);
    state.counters["heap_per_waiting_request"]
        = benchmark::Counter(perRequest / static_cast<double>(state.iterations()));
    state.counters["roster_ms"] = benchmark::Counter(rosterPart * 1000 / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_RosterThenPresences)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    return rilo::bench::RunInApplication(argc, argv);
}
