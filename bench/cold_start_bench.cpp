// Cold start: the time from starting the client program with a fresh profile to its first
// window mapped on the display, under an X server of the run's own (Xvfb); and, measured the
// same way in the same run when it is installed, the same for Psi, the desktop XMPP client of
// the distribution. The two programs start in turn. Reports the median and range of ten starts
// each and the ratio of the medians (ours / Psi), and the memory of the whole process tree
// (the program and every process below it, the web engine's included) 5 s after the window
// mapped: proportional set size (shared pages split between the processes sharing them) and
// resident set size, with the program's own process apart and the tree by kind of process (the
// web engine's renderer, zygotes, ...), and the largest mappings of each process of the last
// start: what the memory is.
//
// The client runs only while the launcher's named objects exist: the benchmark holds them, as
// the launcher does, in the start's runtime folder.
//
// Every start gets a program folder of its own (hard links of the built one, so that the data
// folder "Rilo/" below it starts empty) and empty home, configuration, data, cache and runtime
// folders. A window counts when a top-level window whose _NET_WM_PID is the started process is
// mapped: for the client its main window (titled "RILO"; a toast may show before it), for Psi
// its first window (the import wizard, on a fresh profile). The web pane's engine must not
// exist yet at that moment: a QtWebEngineProcess below the client when its window maps fails
// the benchmark.

#include "bench_main.h"
#include "program_runs.h"

#include "platform/named_objects.h"
#include "platform/program_objects.h"

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace rilo::bench;

constexpr auto kSettleTime = std::chrono::seconds(5);
constexpr int kStarts = 10;

// The parent of every process that can be read.
std::vector<std::pair<pid_t, pid_t>> ProcessParents()
{
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t close = line.rfind(')');
        char state = 0;
        int ppid = 0;
        if (close != std::string::npos && std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2)
            parents.emplace_back(static_cast<pid_t>(std::atoi(entry.path().filename().c_str())), ppid);
    }
    return parents;
}

// The process and all processes below it.
std::vector<pid_t> ProcessTree(pid_t root)
{
    const auto parents = ProcessParents();
    std::vector<pid_t> tree { root };
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, ppid] : parents) {
            if (ppid == tree[i] && std::find(tree.begin(), tree.end(), pid) == tree.end())
                tree.push_back(pid);
        }
    }
    return tree;
}

// What a process of the tree is: a web engine helper's role ("renderer", "zygote", ...) from
// its command line, else its name.
std::string ProcessKind(pid_t pid)
{
    std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argument;
    while (std::getline(cmdline, argument, '\0')) {
        if (argument.rfind("--type=", 0) == 0)
            return argument.substr(7);
    }
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether a process named QtWebEngineProcess has the process as its parent.
bool HasWebEngineChild(pid_t parent)
{
    for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        char state = 0;
        int ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent
            && name.rfind("QtWebEngineProc", 0) == 0)
            return true;
    }
    return false;
}

// Empty home, configuration, data, cache and runtime folders of one start.
class FreshProfile {
public:
    explicit FreshProfile(const fs::path& root)
        : root_(root)
    {
        for (const char* folder : { "home", "config", "data", "cache", "run" })
            fs::create_directories(root_ / folder);
        fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~FreshProfile()
    {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    std::vector<std::pair<std::string, std::string>> Environment(const std::string& display) const
    {
        return { { "DISPLAY", display }, { "HOME", (root_ / "home").string() },
            { "XDG_CONFIG_HOME", (root_ / "config").string() },
            { "XDG_DATA_HOME", (root_ / "data").string() }, { "XDG_CACHE_HOME", (root_ / "cache").string() },
            { "XDG_RUNTIME_DIR", (root_ / "run").string() }, { "QT_QPA_PLATFORM", "xcb" },
            { "WAYLAND_DISPLAY", "" }, { "DBUS_SESSION_BUS_ADDRESS", "" }, WebEngineSandboxRequest() };
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

struct Rig {
    VirtualDisplay display;
    fs::path scratch;
    std::string psi = Which("psi");
    std::vector<double> ours;
    std::vector<double> theirs;
    // The tree's and the program's own memory of each start, MB.
    std::vector<double> oursTreePss, oursTreeRss, oursOwnPss, oursOwnRss, oursProcesses;
    std::vector<double> theirsTreePss, theirsTreeRss;
    std::string oursMappings, theirsMappings;
    // Our tree by kind of process (the client by its name, the engine's helpers by role): the
    // PSS and RSS of each start, MB, the processes of a kind added up.
    std::map<std::string, std::vector<double>> kindPss, kindRss;
    int starts = 0;

    Rig()
    {
        // Beside the build's program folder, so that a start's program folder can be hard links.
        scratch = fs::path(RILO_BENCH_PROGRAM_DIR).parent_path() / "cold-start-bench";
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        fs::create_directories(scratch);
    }
    ~Rig()
    {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    // One start of the program; its time in seconds, or the reason it failed. With memory, the
    // program runs on until its tree is measured.
    double Start(bool client, std::string& error, bool measureMemory = false)
    {
        const FreshProfile profile(scratch / ("start" + std::to_string(++starts)));
        std::string program = psi;
        if (client) {
            const fs::path folder = profile.Root() / "program";
            std::error_code failed;
            fs::copy(RILO_BENCH_PROGRAM_DIR, folder,
                fs::copy_options::recursive | fs::copy_options::create_hard_links, failed);
            if (failed) {
                fs::remove_all(folder, failed);
                fs::copy(RILO_BENCH_PROGRAM_DIR, folder, fs::copy_options::recursive);
            }
            program = (folder / "Rilomain").string();
        }
        // The launcher's named objects, in the start's own runtime folder.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((profile.Root() / "run").string()));
        std::vector<rilo::TNamedObject> launcher;
        if (client) {
            for (const QString& name : { rilo::updater::kPathMutex, rilo::updater::kClientEvent })
                launcher.push_back(rilo::TNamedObject::Create(name));
        }
        display.Drain();
        std::string title;
        const auto start = Clock::now();
        Child child({ program }, Environment(profile.Environment(display.Name())));
        if (child.Pid() <= 0) {
            error = "cannot start " + program;
            return -1;
        }
        // The client's toasts may come first; its main window is titled "RILO".
        const auto mapped = display.WaitForWindow(child.Pid(), client ? "RILO" : "", title);
        if (!mapped) {
            error = title.empty() ? "no window of " + program + " was mapped within 30 s"
                                  : program + " ended before any window of it was mapped";
            return -1;
        }
        if (client && HasWebEngineChild(child.Pid())) {
            error = "the web engine ran before the main window showed";
            return -1;
        }
        if (starts <= 2)
            std::fprintf(stderr, "window measured of %s: \"%s\"\n", program.c_str(), title.c_str());
        if (measureMemory) {
            // The tree as it stands once the start has settled (the web engine started after the
            // first paint included).
            const auto settled = *mapped + kSettleTime;
            while (Clock::now() < settled && ::waitpid(child.Pid(), nullptr, WNOHANG) == 0)
                ::poll(nullptr, 0, 100);
            Memory tree;
            const std::vector<pid_t> processes = ProcessTree(child.Pid());
            std::map<std::string, Memory> kinds;
            for (const pid_t pid : processes) {
                const Memory one = ProcessMemory(pid);
                tree.pss += one.pss;
                tree.rss += one.rss;
                Memory& kind = kinds[ProcessKind(pid)];
                kind.pss += one.pss;
                kind.rss += one.rss;
            }
            if (client) {
                for (const auto& [kind, memory] : kinds) {
                    kindPss[kind].push_back(memory.pss);
                    kindRss[kind].push_back(memory.rss);
                }
            }
            std::string& mappings = client ? oursMappings : theirsMappings;
            mappings.clear();
            for (const pid_t pid : processes)
                mappings += "    " + ProcessKind(pid) + ":\n" + LargestMappings(pid, 10);
            const Memory own = ProcessMemory(child.Pid());
            (client ? oursTreePss : theirsTreePss).push_back(tree.pss);
            (client ? oursTreeRss : theirsTreeRss).push_back(tree.rss);
            if (client) {
                oursOwnPss.push_back(own.pss);
                oursOwnRss.push_back(own.rss);
                oursProcesses.push_back(static_cast<double>(processes.size()));
            }
        }
        return std::chrono::duration<double>(*mapped - start).count();
    }
};

std::unique_ptr<Rig> g_rig;

Rig& TheRig()
{
    if (!g_rig)
        g_rig = std::make_unique<Rig>();
    return *g_rig;
}

// One repetition: a start of the client, then one of Psi (when installed), each measured to the
// window and then for memory; the repetition's time is the client's.
void BM_ColdStartInterleavedWithPsi(benchmark::State& state)
{
    Rig& rig = TheRig();
    if (!rig.display.Error().empty()) {
        state.SkipWithError(rig.display.Error().c_str());
        return;
    }
    for (auto _ : state) {
        std::string error;
        const double seconds = rig.Start(true, error, true);
        if (seconds < 0) {
            state.SkipWithError(error.c_str());
            break;
        }
        rig.ours.push_back(seconds);
        if (!rig.psi.empty()) {
            const double psi = rig.Start(false, error, true);
            if (psi < 0) {
                state.SkipWithError(error.c_str());
                break;
            }
            rig.theirs.push_back(psi);
        }
        state.SetIterationTime(seconds);
    }
}

// One repetition a pair of starts; the client's times summed up by their median.
void Starts(benchmark::internal::Benchmark* starts)
{
    starts->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(kStarts)
        ->ReportAggregatesOnly(true);
}

} // namespace

BENCHMARK(BM_ColdStartInterleavedWithPsi)->Apply(Starts);

int main(int argc, char** argv)
{
    return rilo::bench::RunInApplication(
        argc, argv,
        [] {
            // One unmeasured start of each program fills the file cache.
            Rig& rig = TheRig();
            if (!rig.display.Error().empty())
                return;
            std::string ignored;
            rig.Start(true, ignored);
            if (!rig.psi.empty())
                rig.Start(false, ignored);
        },
        [] {
            Rig& rig = TheRig();
            std::vector<double> oursMs, theirsMs;
            for (const double value : rig.ours)
                oursMs.push_back(value * 1000);
            for (const double value : rig.theirs)
                theirsMs.push_back(value * 1000);
            std::printf("cold start, %zu starts each, interleaved; median (min-max)\n", rig.ours.size());
            std::printf("  to the main window mapped, ours: %s ms\n", Summary(oursMs, "%.0f").c_str());
            std::printf("  to the first window mapped, psi: %s ms\n", Summary(theirsMs, "%.0f").c_str());
            Ratio("cold start", oursMs, theirsMs);
            std::printf("memory 5 s after the window mapped, whole process tree\n");
            std::printf("  ours: PSS %s MB, RSS %s MB in %s processes; the client process alone: PSS %s MB, RSS %s MB\n",
                Summary(rig.oursTreePss, "%.1f").c_str(), Summary(rig.oursTreeRss, "%.1f").c_str(),
                Summary(rig.oursProcesses, "%.0f").c_str(), Summary(rig.oursOwnPss, "%.1f").c_str(),
                Summary(rig.oursOwnRss, "%.1f").c_str());
            for (const auto& [kind, pss] : rig.kindPss)
                std::printf("    %s (in %zu of %zu starts): PSS %s MB, RSS %s MB\n", kind.c_str(), pss.size(),
                    rig.oursTreePss.size(), Summary(pss, "%.1f").c_str(), Summary(rig.kindRss[kind], "%.1f").c_str());
            std::printf("  psi: PSS %s MB, RSS %s MB\n", Summary(rig.theirsTreePss, "%.1f").c_str(),
                Summary(rig.theirsTreeRss, "%.1f").c_str());
            Ratio("tree PSS", rig.oursTreePss, rig.theirsTreePss);
            Ratio("tree RSS", rig.oursTreeRss, rig.theirsTreeRss);
            std::printf("largest mappings of each process, last start\n  ours:\n%s  psi:\n%s", rig.oursMappings.c_str(),
                rig.theirsMappings.c_str());
            g_rig.reset();
        });
}
