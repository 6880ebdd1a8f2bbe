// The whole program's login: the time from starting the client program with a fresh profile
// and an account to log in with, to its contact list of 5,000 contacts drawn and the program
// idle, under an X server of the run's own (Xvfb), against the test rig's Prosody; once with
// every contact offline and once with 200 of them online (sessions of their own that sent their
// presence before). In the same run, interleaved, Psi (the distribution's desktop XMPP client,
// when installed) logs in the same way to the same account with a profile written beforehand.
// Reports the median and range of each program's logins, the ratios of the medians (ours /
// Psi), and the memory of the whole process tree once the login is idle: proportional set size
// (shared pages split between the processes sharing them) and resident set size, from /proc.
//
// Drawn and idle, the same for both programs (Psi has no hooks): the program's first window is
// mapped, the server has passed on the program's first available presence (a contact that
// follows the account's presence sees it; both programs send it once they have the roster), and
// then the program's process tree, the X server and the XMPP server together used less than
// kQuietCpu of processor time during kQuietSpan. The login ends where that quiet span begins.

#include "bench_main.h"
#include "program_runs.h"

#include "platform/named_objects.h"
#include "platform/program_objects.h"

#include "prosody_server.h"
#include "raw_client.h"

#include <benchmark/benchmark.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace rilo::bench;

constexpr int kContacts = 5000;
constexpr int kGroups = 50;
constexpr int kOnline = 200;
constexpr int kRounds = 5;
const std::string kPassword = "Calli0pe";
constexpr auto kWindowLimit = std::chrono::seconds(30);
constexpr auto kLoginLimit = std::chrono::seconds(300);
constexpr auto kSample = std::chrono::milliseconds(50);
constexpr auto kQuietSpan = std::chrono::milliseconds(1000);
// Processor time allowed in a quiet span, in clock ticks (a tick is 10 ms): timers and blinking
// carets only.
constexpr long kQuietCpu = 3;

struct ProcessStat {
    pid_t pid = 0;
    pid_t ppid = 0;
    long ticks = 0; // user and system time
};

// Every process that can be read, with its parent and processor time.
std::vector<ProcessStat> Processes()
{
    std::vector<ProcessStat> all;
    for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        const std::string name = entry.path().filename();
        if (name.empty() || name[0] < '0' || name[0] > '9')
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // After the name: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime.
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        ProcessStat process;
        process.pid = std::atoi(name.c_str());
        long skip = 0;
        long utime = 0;
        long stime = 0;
        fields >> state >> process.ppid;
        for (int i = 0; i < 9; ++i)
            fields >> skip;
        fields >> utime >> stime;
        process.ticks = utime + stime;
        all.push_back(process);
    }
    return all;
}

// The processes and all processes below them.
std::vector<pid_t> Trees(const std::vector<ProcessStat>& all, std::vector<pid_t> tree)
{
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const ProcessStat& process : all) {
            if (process.ppid == tree[i] && std::find(tree.begin(), tree.end(), process.pid) == tree.end())
                tree.push_back(process.pid);
        }
    }
    return tree;
}

// The processor time of the processes and everything below them, in clock ticks.
long TreeTicks(const std::vector<pid_t>& roots)
{
    const std::vector<ProcessStat> all = Processes();
    long ticks = 0;
    for (const pid_t pid : Trees(all, roots)) {
        for (const ProcessStat& process : all) {
            if (process.pid == pid)
                ticks += process.ticks;
        }
    }
    return ticks;
}

Memory TreeMemory(pid_t root)
{
    Memory tree;
    for (const pid_t pid : Trees(Processes(), { root })) {
        const Memory one = ProcessMemory(pid);
        tree.pss += one.pss;
        tree.rss += one.rss;
    }
    return tree;
}

// A contact that follows the account's presence, on a non-blocking connection of its own: it
// tells when the server passed on the program's available presence.
class Follower {
public:
    Follower(const std::string& host, const std::string& user)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(80);
        ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("the follower cannot connect");
        Send("<?xml version='1.0'?><stream:stream to='" + host
            + "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
        Send("<iq type='set' id='auth'><query xmlns='jabber:iq:auth'><username>" + user
            + "</username><password>" + kPassword + "</password><resource>f</resource></query></iq>");
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (received_.find("id='auth'") == std::string::npos && Clock::now() < limit) {
            pollfd readable { fd_, POLLIN, 0 };
            ::poll(&readable, 1, 100);
            Read();
        }
        if (received_.find("id='auth'") == std::string::npos || received_.find("type='error'") != std::string::npos)
            throw std::runtime_error("the follower cannot log in");
        Send("<presence/>");
        received_.clear();
    }
    ~Follower()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    // Forgets what came so far.
    void Clear()
    {
        Read();
        received_.clear();
    }
    // Whether an available presence of the account has come since the last Clear().
    bool SawAvailable(const std::string& account)
    {
        Read();
        for (size_t at = received_.find("<presence"); at != std::string::npos;
             at = received_.find("<presence", at + 1)) {
            const size_t end = received_.find('>', at);
            if (end == std::string::npos)
                break;
            const std::string tag = received_.substr(at, end - at);
            if (tag.find(account + '/') != std::string::npos && tag.find("type=") == std::string::npos)
                return true;
        }
        return false;
    }

private:
    void Send(const std::string& text) { [[maybe_unused]] auto sent = ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    void Read()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t count = ::recv(fd_, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received_.append(buffer, static_cast<size_t>(count));
        }
    }

    int fd_ = -1;
    std::string received_;
};

std::string ContactUser(int index)
{
    char name[16];
    std::snprintf(name, sizeof name, "c%04d", index);
    return name;
}

// The password as Psi keeps it in its account file: each character exclusive-or'ed with the
// JID's (repeated), four hexadecimal digits each.
std::string PsiPassword(const std::string& password, const std::string& key)
{
    std::string text;
    for (size_t i = 0; i < password.size(); ++i) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%04x",
            static_cast<unsigned>(static_cast<unsigned char>(password[i]) ^ static_cast<unsigned char>(key[i % key.size()])));
        text += digits;
    }
    return text;
}

void WriteFile(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::error_code ignored;
    fs::remove(file, ignored); // never through a hard link of the built folder
    std::ofstream(file) << text;
}

struct Login {
    double seconds = -1;
    // Processor time during the login, s: the program's tree, the XMPP server's.
    double programCpu = 0;
    double serverCpu = 0;
    // The program's own process alone.
    double ownCpu = 0;
    // From the start, s: the first window mapped; the program's presence passed on.
    double mappedSeconds = 0;
    double presentSeconds = 0;
    Memory tree;
    Memory own;
    std::string error;
};

struct Results {
    std::vector<double> seconds, treePss, treeRss, ownPss, ownRss, programCpu, serverCpu, ownCpu, mapped, present;
    void Add(const Login& login)
    {
        mapped.push_back(login.mappedSeconds);
        present.push_back(login.presentSeconds);
        seconds.push_back(login.seconds);
        programCpu.push_back(login.programCpu);
        ownCpu.push_back(login.ownCpu);
        serverCpu.push_back(login.serverCpu);
        treePss.push_back(login.tree.pss);
        treeRss.push_back(login.tree.rss);
        ownPss.push_back(login.own.pss);
        ownRss.push_back(login.own.rss);
    }
};

// The server with the account "bench" of 5,000 contacts in 50 groups; the first kOnline of them
// are accounts with the account as a contact, and the last one follows the account's presence
// without the account seeing its own.
struct Rig {
    VirtualDisplay display;
    // Logging as a server is run: at debug level its log would cost it more than the logins.
    rilo::peers::ProsodyServer server { [] {
        rilo::peers::ProsodyOptions options;
        options.logLevel = "info";
        return options;
    }() };
    std::unique_ptr<Follower> follower;
    std::vector<std::unique_ptr<rilo::peers::RawClient>> online;
    fs::path scratch;
    pid_t serverPid = -1;
    std::string psi = Which("psi");
    int logins = 0;
    Results ours[2], theirs[2];

    Rig()
    {
        std::vector<rilo::peers::RosterEntry> roster;
        roster.reserve(kContacts);
        const std::string followerUser = ContactUser(kContacts - 1);
        for (int i = 0; i < kContacts; ++i) {
            const std::string user = ContactUser(i);
            roster.push_back({ .jid = server.Jid(user), .name = "联系人" + user,
                .subscription = user == followerUser ? "from" : "both", .groups = { "组" + std::to_string(i % kGroups) } });
            if (i < kOnline) {
                server.AddAccount(user, kPassword);
                server.SetRoster(user, { { .jid = server.Jid("bench"), .name = "bench" } });
            }
        }
        server.AddAccount("bench", kPassword);
        server.SetRoster("bench", roster);
        server.AddAccount(followerUser, kPassword);
        server.SetRoster(followerUser, { { .jid = server.Jid("bench"), .name = "bench", .subscription = "to" } });
        follower = std::make_unique<Follower>(server.Host(), followerUser);
        std::ifstream pidFile(fs::path(server.ConfigFile()).parent_path() / "prosody.pid");
        pidFile >> serverPid;

        scratch = fs::path(RILO_BENCH_PROGRAM_DIR).parent_path() / "program-login-bench";
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
        fs::create_directories(scratch);
    }
    ~Rig()
    {
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }

    void BringContactsOnline()
    {
        if (!online.empty())
            return;
        for (int i = 0; i < kOnline; ++i) {
            auto client = std::make_unique<rilo::peers::RawClient>(server.Host(), 80);
            client->Send("<?xml version='1.0'?><stream:stream to='" + server.Host()
                + "' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
            client->Send("<iq type='set' id='auth'><query xmlns='jabber:iq:auth'><username>" + ContactUser(i)
                + "</username><password>" + kPassword + "</password><resource>r</resource></query></iq>");
            client->ReadUntil("id='auth'");
            client->Send(i % 2 ? "<presence><show>away</show></presence>" : "<presence/>");
            online.push_back(std::move(client));
        }
    }

    // Waits until the server (and what is left of the last login) has gone quiet.
    void Settle()
    {
        long last = TreeTicks({ serverPid });
        for (int quiet = 0, turns = 0; quiet < 6 && turns < 200; ++turns) {
            ::poll(nullptr, 0, 50);
            const long now = TreeTicks({ serverPid });
            quiet = now - last <= 0 ? quiet + 1 : 0;
            last = now;
        }
    }

    // One login of the client (or of Psi) with a fresh profile, until drawn and idle.
    Login Run(bool client)
    {
        Login login;
        const fs::path root = scratch / ("login" + std::to_string(++logins));
        for (const char* folder : { "home", "config", "data", "cache", "run" })
            fs::create_directories(root / folder);
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        const std::string jid = server.Jid("bench");
        std::vector<std::string> argv;
        if (client) {
            const fs::path folder = root / "program";
            std::error_code failed;
            fs::copy(RILO_BENCH_PROGRAM_DIR, folder, fs::copy_options::recursive | fs::copy_options::create_hard_links,
                failed);
            if (failed) {
                fs::remove_all(folder, failed);
                fs::copy(RILO_BENCH_PROGRAM_DIR, folder, fs::copy_options::recursive);
            }
            // The installation's server is the rig's.
            WriteFile(folder / "branding.xml", "<brand><brand_profile_host>" + server.Host() + "</brand_profile_host></brand>");
            argv = { (folder / "Rilomain").string(), "-j", jid, "-p", kPassword, "-r", "rilo" };
        } else {
            argv = { psi };
            // An account that logs in at start, to the rig's server without encryption.
            WriteFile(root / "config/psi/profiles/default/accounts.xml",
                "<!DOCTYPE accounts>\n<accounts version=\"1.5\" xmlns=\"http://psi-im.org/options\">\n <accounts>\n  <a0>\n"
                "   <enabled type=\"bool\">true</enabled>\n   <auto type=\"bool\">true</auto>\n"
                "   <name type=\"QString\">bench</name>\n   <jid type=\"QString\">" + jid + "</jid>\n"
                "   <password type=\"QString\">" + PsiPassword(kPassword, jid) + "</password>\n"
                "   <keep-password type=\"bool\">true</keep-password>\n"
                "   <resource type=\"QString\">psi</resource>\n"
                "   <use-host type=\"bool\">true</use-host>\n   <host type=\"QString\">" + server.Host() + "</host>\n"
                "   <port type=\"int\">80</port>\n   <ssl type=\"QString\">no</ssl>\n"
                "   <allow-plain type=\"QString\">always</allow-plain>\n"
                "   <legacy-ssl-probe type=\"bool\">false</legacy-ssl-probe>\n"
                "  </a0>\n </accounts>\n</accounts>\n");
        }
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((root / "run").string()));
        std::vector<rilo::TNamedObject> launcher;
        if (client) {
            for (const QString& name : { rilo::updater::kPathMutex, rilo::updater::kClientEvent })
                launcher.push_back(rilo::TNamedObject::Create(name));
        }
        Settle();
        follower->Clear();
        display.Drain();
        const long serverStart = TreeTicks({ serverPid });
        const auto start = Clock::now();
        // With RILO_LOGIN_BENCH_LOG naming a file, the programs' error output goes there, each
        // line with its time since the start: where a login spends its time.
        const char* logFile = std::getenv("RILO_LOGIN_BENCH_LOG");
        int output[2] = { -1, -1 };
        std::vector<std::pair<int, int>> dups;
        if (logFile && *logFile && ::pipe2(output, O_CLOEXEC) == 0) {
            const int writeEnd = ::fcntl(output[1], F_DUPFD_CLOEXEC, 10);
            ::close(output[1]);
            output[1] = writeEnd;
            dups.emplace_back(writeEnd, STDERR_FILENO);
            ::fcntl(output[0], F_SETFL, O_NONBLOCK);
        }
        std::ofstream log;
        if (output[0] >= 0)
            log.open(logFile, std::ios::app);
        log << "== " << argv[0] << '\n';
        std::string pending;
        auto copyOutput = [&] {
            char buffer[4096];
            ssize_t count = 0;
            while (output[0] >= 0 && (count = ::read(output[0], buffer, sizeof buffer)) > 0) {
                pending.append(buffer, static_cast<size_t>(count));
                for (size_t end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
                    char stamp[32];
                    std::snprintf(stamp, sizeof stamp, "%8.3f ",
                        std::chrono::duration<double>(Clock::now() - start).count());
                    log << stamp << pending.substr(0, end + 1);
                    pending.erase(0, end + 1);
                }
            }
        };
        const auto child = std::make_unique<Child>(argv,
            Environment({ { "DISPLAY", display.Name() }, { "HOME", (root / "home").string() },
                { "XDG_CONFIG_HOME", (root / "config").string() }, { "XDG_DATA_HOME", (root / "data").string() },
                { "XDG_CACHE_HOME", (root / "cache").string() }, { "XDG_RUNTIME_DIR", (root / "run").string() },
                { "QT_QPA_PLATFORM", "xcb" }, { "WAYLAND_DISPLAY", "" }, { "DBUS_SESSION_BUS_ADDRESS", "" },
                WebEngineSandboxRequest() }),
            dups);
        if (output[1] >= 0)
            ::close(output[1]);
        const pid_t pid = child->Pid();
        // With RILO_LOGIN_BENCH_PERF naming a file, perf records the client's call stacks from its
        // start to the end of the login there (the last login's record stays).
        std::unique_ptr<Child> profiler;
        const char* perfFile = std::getenv("RILO_LOGIN_BENCH_PERF");
        const std::string perf = perfFile && *perfFile && client ? Which("perf") : std::string();
        if (!perf.empty()) {
            profiler = std::make_unique<Child>(std::vector<std::string> { perf, "record", "-q", "-F", "1000", "--call-graph", "dwarf,16384",
                                                   "-p", std::to_string(pid), "-o", perfFile },
                Environment({}));
        }
        bool mapped = false;
        bool present = false;
        // Processor time of the program's tree, the X server and the XMPP server, sampled.
        std::deque<std::pair<Clock::time_point, long>> samples;
        for (;;) {
            ::poll(nullptr, 0, static_cast<int>(kSample.count()));
            copyOutput();
            const auto now = Clock::now();
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                login.error = argv[0] + " ended during the login";
                break;
            }
            if (!mapped && now - start > kWindowLimit) {
                login.error = "no window of " + argv[0] + " was mapped within 30 s";
                break;
            }
            if (now - start > kLoginLimit) {
                login.error = argv[0] + " did not log in and go idle within 300 s";
                break;
            }
            if (!mapped && display.WindowMapped(pid, client ? "RILO" : "")) {
                mapped = true;
                login.mappedSeconds = std::chrono::duration<double>(now - start).count();
            }
            if (!present && follower->SawAvailable(jid)) {
                present = true;
                login.presentSeconds = std::chrono::duration<double>(now - start).count();
            }
            samples.emplace_back(now, TreeTicks({ pid, display.ServerPid(), serverPid }));
            if (!mapped || !present) {
                samples.clear();
                continue;
            }
            while (samples.size() > 1 && now - samples[1].first >= kQuietSpan)
                samples.pop_front();
            if (now - samples.front().first >= kQuietSpan && samples.back().second - samples.front().second <= kQuietCpu) {
                login.seconds = std::chrono::duration<double>(samples.front().first - start).count();
                login.tree = TreeMemory(pid);
                login.own = ProcessMemory(pid);
                const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
                login.programCpu = TreeTicks({ pid }) / tick;
                for (const ProcessStat& process : Processes()) {
                    if (process.pid == pid)
                        login.ownCpu = process.ticks / tick;
                }
                login.serverCpu = (TreeTicks({ serverPid }) - serverStart) / tick;
                if (profiler) {
                    // perf writes its record when interrupted.
                    ::kill(profiler->Pid(), SIGINT);
                    ::waitpid(profiler->Pid(), nullptr, 0);
                }
                if (log.is_open()) {
                    for (const pid_t process : Trees(Processes(), { pid }))
                        log << "largest mappings of process " << process << ":\n" << LargestMappings(process);
                }
                break;
            }
        }
        copyOutput();
        if (output[0] >= 0)
            ::close(output[0]);
        std::error_code ignored;
        fs::remove_all(root, ignored);
        return login;
    }
};

std::unique_ptr<Rig> g_rig;

// One repetition: a login of the client, then one of Psi when installed; the repetition's time
// is the client's.
void Measure(benchmark::State& state, bool withOnline)
{
    if (!g_rig) {
        try {
            g_rig = std::make_unique<Rig>();
        } catch (const std::exception& failure) {
            state.SkipWithError(failure.what());
            return;
        }
    }
    Rig& rig = *g_rig;
    if (!rig.display.Error().empty()) {
        state.SkipWithError(rig.display.Error().c_str());
        return;
    }
    if (withOnline)
        rig.BringContactsOnline();
    for (auto _ : state) {
        const Login ours = rig.Run(true);
        if (ours.seconds < 0) {
            state.SkipWithError(ours.error.c_str());
            return;
        }
        rig.ours[withOnline].Add(ours);
        if (!rig.psi.empty()) {
            const Login theirs = rig.Run(false);
            if (theirs.seconds < 0) {
                state.SkipWithError(theirs.error.c_str());
                return;
            }
            rig.theirs[withOnline].Add(theirs);
        }
        state.SetIterationTime(ours.seconds);
    }
}

void BM_ProgramLogin_AllOffline(benchmark::State& state)
{
    Measure(state, false);
}

void BM_ProgramLogin_200Online(benchmark::State& state)
{
    Measure(state, true);
}

void Rounds(benchmark::internal::Benchmark* rounds)
{
    rounds->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRounds)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_ProgramLogin_AllOffline)->Apply(Rounds);
BENCHMARK(BM_ProgramLogin_200Online)->Apply(Rounds);

void Report()
{
    if (!g_rig)
        return;
    Rig& rig = *g_rig;
    for (const bool withOnline : { false, true }) {
        const Results& ours = rig.ours[withOnline];
        const Results& theirs = rig.theirs[withOnline];
        std::printf("login to a drawn, idle %d-contact list, %s; %zu logins each, interleaved; median (min-max)\n",
            kContacts, withOnline ? "200 contacts online" : "all contacts offline", ours.seconds.size());
        std::printf("  ours: %s s\n", Summary(ours.seconds, "%.2f").c_str());
        std::printf("  psi:  %s s\n", Summary(theirs.seconds, "%.2f").c_str());
        Ratio("login", ours.seconds, theirs.seconds, "<= 0.10");
        std::printf("  on the way, s: window mapped ours %s, psi %s; presence passed on ours %s, psi %s\n",
            Summary(ours.mapped, "%.2f").c_str(), Summary(theirs.mapped, "%.2f").c_str(),
            Summary(ours.present, "%.2f").c_str(), Summary(theirs.present, "%.2f").c_str());
        std::printf("  processor time during the login, s: ours %s (its own process %s; the server %s); psi %s (the server %s)\n",
            Summary(ours.programCpu, "%.2f").c_str(), Summary(ours.ownCpu, "%.2f").c_str(),
            Summary(ours.serverCpu, "%.2f").c_str(),
            Summary(theirs.programCpu, "%.2f").c_str(), Summary(theirs.serverCpu, "%.2f").c_str());
        std::printf("  memory of the whole process tree after the login\n");
        std::printf("    ours: PSS %s MB, RSS %s MB; the client process alone: PSS %s MB, RSS %s MB\n",
            Summary(ours.treePss, "%.1f").c_str(), Summary(ours.treeRss, "%.1f").c_str(),
            Summary(ours.ownPss, "%.1f").c_str(), Summary(ours.ownRss, "%.1f").c_str());
        std::printf("    psi:  PSS %s MB, RSS %s MB\n", Summary(theirs.treePss, "%.1f").c_str(),
            Summary(theirs.treeRss, "%.1f").c_str());
        Ratio("tree PSS", ours.treePss, theirs.treePss, "<= 2");
        Ratio("tree RSS", ours.treeRss, theirs.treeRss, "<= 2");
    }
    g_rig.reset();
}

} // namespace

int main(int argc, char** argv)
{
    return rilo::bench::RunInApplication(argc, argv, {}, Report);
}
