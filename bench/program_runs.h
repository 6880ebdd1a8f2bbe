#pragma once

// What the benchmarks that run whole programs share: started processes, their environment,
// their memory, an X server that sees their windows mapped, and the report's figures.

#include "bench_main.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rilo::bench {

using Clock = std::chrono::steady_clock;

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
        // The started program's own children (the web engine's helpers) become this process's
        // children when their parent goes, so that they can be waited for too.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls here; the child dies with this program.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (devnull >= 0) {
                ::dup2(devnull, STDOUT_FILENO);
                ::dup2(devnull, STDERR_FILENO);
            }
            for (const auto& [from, to] : dups)
                ::dup2(from, to);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        if (devnull >= 0)
            ::close(devnull);
    }
    // Ends the group and waits until every process of it has gone, so that the next start
    // does not share the machine with the end of this one.
    ~Child()
    {
        if (pid_ <= 0)
            return;
        ::kill(-pid_, SIGKILL);
        while (::waitpid(-pid_, nullptr, 0) > 0 || errno == EINTR) {
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// As root the client's web engine starts only when asked to run without its sandbox, as the
// run command's "--as-root" asks; run as a user, the sandbox stays on.
inline std::pair<std::string, std::string> WebEngineSandboxRequest()
{
    return { "QTWEBENGINE_DISABLE_SANDBOX", ::geteuid() == 0 ? "1" : "" };
}

// The environment of this process with the entries given replacing those of the same names,
// and without the ones whose value is empty.
inline std::vector<std::string> Environment(const std::vector<std::pair<std::string, std::string>>& changes)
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

inline std::string Which(const std::string& program)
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

struct Memory {
    double pss = 0; // MB
    double rss = 0; // MB
};

// The process's memory from its smaps summary.
inline Memory ProcessMemory(pid_t pid)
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

// The process's largest mappings by resident size, with their proportional and anonymous
// sizes, as lines of text: what the memory is.
inline std::string LargestMappings(pid_t pid, size_t count = 15)
{
    struct Mapping {
        long rss = 0, pss = 0, anonymous = 0; // kB
    };
    std::map<std::string, Mapping> byName;
    std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
    std::string line;
    Mapping* current = nullptr;
    while (std::getline(smaps, line)) {
        const size_t colon = line.find(':');
        const size_t space = line.find(' ');
        if (space != std::string::npos && (colon == std::string::npos || colon > space)) {
            // A mapping's first line: range, permissions, offset, device, inode, name.
            std::istringstream fields(line);
            std::string skip, name;
            for (int i = 0; i < 5; ++i)
                fields >> skip;
            std::getline(fields >> std::ws, name);
            current = &byName[name.empty() ? "[anonymous]" : name];
            continue;
        }
        if (!current || colon == std::string::npos)
            continue;
        const std::string key = line.substr(0, colon);
        const long kb = std::atol(line.c_str() + colon + 1);
        if (key == "Rss")
            current->rss += kb;
        else if (key == "Pss")
            current->pss += kb;
        else if (key == "Anonymous")
            current->anonymous += kb;
    }
    std::vector<std::pair<std::string, Mapping>> sorted(byName.begin(), byName.end());
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second.rss > b.second.rss; });
    std::string text;
    char row[512];
    for (size_t i = 0; i < sorted.size() && i < count; ++i) {
        std::snprintf(row, sizeof row, "  RSS %7.1f MB  PSS %7.1f MB  anonymous %7.1f MB  %s\n", sorted[i].second.rss / 1024.0,
            sorted[i].second.pss / 1024.0, sorted[i].second.anonymous / 1024.0, sorted[i].first.c_str());
        text += row;
    }
    return text;
}

// The X server of the run, with a connection that watches top-level windows being mapped.
class VirtualDisplay {
public:
    VirtualDisplay()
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
    ~VirtualDisplay()
    {
        if (display_)
            XCloseDisplay(display_);
    }

    const std::string& Error() const { return error_; }
    const std::string& Name() const { return name_; }
    pid_t ServerPid() const { return server_ ? server_->Pid() : -1; }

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
    std::optional<Clock::time_point> WaitForWindow(
        pid_t pid, const std::string& titled, std::string& title, Clock::duration within = std::chrono::seconds(30))
    {
        const auto limit = Clock::now() + within;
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
            // The event is queued: the time it was seen, before the questions about its window.
            const auto seen = Clock::now();
            const std::optional<std::string> shown = NextMappedTitle(pid, titled);
            if (!shown)
                continue;
            title = *shown;
            return seen;
        }
        return std::nullopt;
    }

    // Whether a top-level window of the process whose title begins with the text has been
    // mapped since the last call; does not wait.
    bool WindowMapped(pid_t pid, const std::string& titled)
    {
        while (XPending(display_)) {
            if (NextMappedTitle(pid, titled))
                return true;
        }
        return false;
    }

private:
    // Takes the next event: the title when it maps a top-level window of the process whose
    // title begins with the text.
    std::optional<std::string> NextMappedTitle(pid_t pid, const std::string& titled)
    {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type != MapNotify || event.xmap.override_redirect || WindowPid(event.xmap.window) != pid)
            return std::nullopt;
        char* name = nullptr;
        std::string shown;
        if (XFetchName(display_, event.xmap.window, &name) && name) {
            shown = name;
            XFree(name);
        }
        if (shown.rfind(titled, 0) != 0)
            return std::nullopt;
        return shown;
    }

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

// "median (min–max)" of the values, with the format of one value.
inline std::string Summary(const std::vector<double>& values, const char* format)
{
    if (values.empty())
        return "-";
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[128];
    const std::string one = format;
    std::snprintf(text, sizeof text, (one + " (" + one + "-" + one + ")").c_str(), Median(values),
        *low, *high);
    return text;
}

// The ratio of the medians, with the goal when one is given.
inline void Ratio(
    const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, const char* goal = nullptr)
{
    const double a = Median(ours);
    const double b = Median(theirs);
    if (a > 0 && b > 0)
        std::printf("  ratio ours/psi, %s: %.2f%s%s%s\n", what, a / b, goal ? " (goal " : "", goal ? goal : "",
            goal ? ")" : "");
}

} // namespace rilo::bench
