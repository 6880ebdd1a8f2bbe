// Cold start: the time from starting the client program with a fresh profile to its first
// window mapped on the display, under an X server of the run's own (Xvfb); and, measured the
// same way in the same run when it is installed, the same for Psi, the desktop XMPP client of
// the distribution. The two programs start in turn. Reports the median and range of ten starts
// each and the ratio of the medians (ours / Psi), and the memory of the whole process tree
// (the program and every process below it, the web engine's included) 5 s after the window
// mapped: proportional set size (shared pages split between the processes sharing them) and
// resident set size, with the program's own process apart and the tree by kind of process (the
// web engine's renderer, zygotes, ...).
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kWindowLimit = std::chrono::seconds(30);
constexpr auto kSettleTime = std::chrono::seconds(5);
constexpr int kStarts = 10;

// A started process in a process group of its own, killed with its group when it goes.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& env,
        const std::vector<std::pair<int, int>>& dups = {})
    {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : env)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        const int devnull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls here. The child dies with this program, so that an
            // interrupted run leaves no X server or client behind.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            for (const auto& [from, to] : dups)
                ::dup2(from, to);
            if (devnull >= 0) {
                ::dup2(devnull, STDOUT_FILENO);
                ::dup2(devnull, STDERR_FILENO);
            }
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (devnull >= 0)
            ::close(devnull);
    }
    ~Child()
    {
        if (pid_ <= 0)
            return;
        // The group: what the process started goes with it. A process reaped already gives
        // ECHILD here.
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// The environment of this process with the entries given replacing those of the same names,
// and without the ones whose value is empty.
std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced
            = std::any_of(changes.begin(), changes.end(), [&](const auto& c) { return c.first == name; });
        if (!replaced)
            env.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty())
            env.push_back(name + '=' + value);
    }
    return env;
}

std::string Which(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= paths.size()) {
        const size_t end = std::min(paths.find(':', start), paths.size());
        const std::string candidate = paths.substr(start, end - start) + '/' + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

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

struct Memory {
    double pss = 0; // MB
    double rss = 0; // MB
};

// The process's memory from its smaps summary.
Memory ProcessMemory(pid_t pid)
{
    Memory memory;
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string name;
    long kb = 0;
    std::string unit;
    while (rollup >> name) {
        if (name == "Pss:" && rollup >> kb >> unit)
            memory.pss = kb / 1024.0;
        else if (name == "Rss:" && rollup >> kb >> unit)
            memory.rss = kb / 1024.0;
        else
            rollup.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return memory;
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

// The X server of the run, with a connection that watches top-level windows being mapped.
class Display {
public:
    Display()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const std::string xvfb = Which("Xvfb");
        if (xvfb.empty()) {
            error_ = "Xvfb is not installed";
            return;
        }
        // The write end becomes descriptor 3 of the server, which writes its display number
        // there; kept away from 3 here, so that the copy clears its close-on-exec flag.
        const int writeEnd = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
        ::close(fds[1]);
        server_ = std::make_unique<Child>(std::vector<std::string> { xvfb, "-displayfd", "3", "-screen", "0",
                                              "1280x1024x24", "-nolisten", "tcp" },
            Environment({}), std::vector<std::pair<int, int>> { { writeEnd, 3 } });
        ::close(writeEnd);
        std::string number;
        pollfd readable { fds[0], POLLIN, 0 };
        char c = 0;
        while (::poll(&readable, 1, 10000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (number.empty()) {
            error_ = "Xvfb did not start";
            return;
        }
        name_ = ':' + number;
        display_ = XOpenDisplay(name_.c_str());
        if (!display_) {
            error_ = "cannot connect to Xvfb";
            return;
        }
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        pidAtom_ = XInternAtom(display_, "_NET_WM_PID", False);
        XSync(display_, True);
    }
    ~Display()
    {
        if (display_)
            XCloseDisplay(display_);
    }

    const std::string& Error() const { return error_; }
    const std::string& Name() const { return name_; }

    // Drops the events of earlier starts.
    void Drain()
    {
        XSync(display_, False);
        while (XPending(display_)) {
            XEvent event;
            XNextEvent(display_, &event);
        }
    }

    // Waits for a top-level window of the process whose title begins with the text (any
    // window for none) to be mapped; the moment it was seen, and the window's title.
    std::optional<Clock::time_point> WaitForWindow(pid_t pid, const std::string& titled, std::string& title)
    {
        const auto limit = Clock::now() + kWindowLimit;
        const int fd = ConnectionNumber(display_);
        while (Clock::now() < limit) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                title = "(ended without a window)";
                return std::nullopt;
            }
            if (!XPending(display_)) {
                pollfd readable { fd, POLLIN, 0 };
                ::poll(&readable, 1, 50);
                continue;
            }
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            const auto seen = Clock::now();
            if (WindowPid(event.xmap.window) != pid)
                continue;
            char* name = nullptr;
            std::string shown;
            if (XFetchName(display_, event.xmap.window, &name) && name) {
                shown = name;
                XFree(name);
            }
            if (shown.rfind(titled, 0) != 0)
                continue;
            title = shown;
            return seen;
        }
        return std::nullopt;
    }

private:
    long WindowPid(Window window)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(
                display_, window, pidAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data)
                == Success
            && data) {
            if (format == 32 && count == 1)
                pid = *reinterpret_cast<long*>(data);
            XFree(data);
        }
        return pid;
    }

    std::unique_ptr<Child> server_;
    ::Display* display_ = nullptr;
    Atom pidAtom_ = None;
    std::string name_;
    std::string error_;
};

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
            { "WAYLAND_DISPLAY", "" }, { "DBUS_SESSION_BUS_ADDRESS", "" } };
    }
    const fs::path& Root() const { return root_; }

private:
    fs::path root_;
};

struct Rig {
    Display display;
    fs::path scratch;
    std::string psi = Which("psi");
    std::vector<double> ours;
    std::vector<double> theirs;
    // The tree's and the program's own memory of each start, MB.
    std::vector<double> oursTreePss, oursTreeRss, oursOwnPss, oursOwnRss, oursProcesses;
    std::vector<double> theirsTreePss, theirsTreeRss;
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

// "median (min–max)" of the values, with the format of one value.
std::string Summary(const std::vector<double>& values, const char* format)
{
    if (values.empty())
        return "-";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[128];
    const std::string one = format;
    std::snprintf(text, sizeof text, (one + " (" + one + "-" + one + ")").c_str(), rilo::bench::Median(values),
        *low, *high);
    return text;
}

void Ratio(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs)
{
    const double a = rilo::bench::Median(ours);
    const double b = rilo::bench::Median(theirs);
    if (a > 0 && b > 0)
        std::printf("  ratio ours/psi, %s: %.2f\n", what, a / b);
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
            g_rig.reset();
        });
}
