/*
 * Starts outside programs for the tests and ends them again, with the file, template and
 * random-data helpers that setting them up takes. Constructing a PeerProcess forks and executes
 * the program at once, its output going to a log; WaitForPort then polls until the program accepts
 * connections and quotes that log if it does not. Running and Wait only observe the exit and leave
 * the child unreaped, so that its process group can still be signalled. Stop does the reaping and
 * clears the pid, after which the object holds no process.
 */
#include "peer_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace rilo::peers {

namespace {

using Clock = std::chrono::steady_clock;

// Guards against a peer that never comes up; normal starts take well under a second.
constexpr auto kStartGuard = std::chrono::seconds(30);
// How long Stop waits after SIGTERM before it turns to SIGKILL.
constexpr auto kStopGrace = std::chrono::seconds(10);

std::string ErrnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// stat follows symbolic links, so a link to a program counts. The regular-file test rules out
// folders, whose execute permission only means that they can be entered.
bool IsExecutable(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// One attempt over IPv4. The connection is closed at once, so the peer sees a client that connects
// and leaves; a refusal is just false, and retrying is up to the caller.
bool TryConnect(const std::string& host, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

void RequireProgram(const std::string& path)
{
    if (!IsExecutable(path)) {
        throw PeerError("peer program " + path
                        + " is missing: install the test peers with tools/install-deps.sh");
    }
}

std::string PeersSourceDir()
{
    return RILO_PEERS_DIR;
}

TempDir::TempDir(const std::string& prefix)
{
    // mkdtemp overwrites the six X characters in place, so pattern must be writable and holds the
    // real folder name afterwards.
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw PeerError(ErrnoText("cannot create a folder for " + prefix));
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With the error_code overload a failed removal is not thrown out of the destructor, which
    // would end the test program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void WriteTextFile(const std::string& path, const std::string& text, unsigned mode)
{
    // open filters mode through the umask and ignores it for a file that exists already, so fchmod
    // sets the exact permissions afterwards.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        throw PeerError(ErrnoText("cannot write " + path));
    ::fchmod(fd, mode);
    size_t done = 0;
    // write may take only part of the data; each round goes on from done. Empty text skips the
    // loop and leaves an empty file.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            throw PeerError(ErrnoText("cannot write " + path));
        }
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// A file that cannot be opened reads as an empty string, so a caller cannot tell it from an empty
// file.
std::string ReadTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string FillTemplate(const std::string& text, const std::map<std::string, std::string>& fields)
{
    // With X filled by 1, "a=@X@;" is found to open at 2 and close at 4; "a=" and "1" are
    // appended, done becomes 5, and the final append adds ";".
    std::string out;
    size_t done = 0;
    for (size_t open = text.find('@'); open != std::string::npos; open = text.find('@', done)) {
        const size_t close = text.find('@', open + 1);
        // A last @ without a partner is no field; it stays in the text as it is.
        if (close == std::string::npos)
            break;
        const std::string name = text.substr(open + 1, close - open - 1);
        const auto field = fields.find(name);
        if (field == fields.end())
            throw PeerError("a configuration template has a field the rig does not fill: " + name);
        out.append(text, done, open - done).append(field->second);
        done = close + 1;
    }
    return out.append(text, done);
}

std::string RandomHex(size_t bytes)
{
    std::ifstream in("/dev/urandom", std::ios::binary);
    std::string raw(bytes, '\0');
    if (!in.read(raw.data(), static_cast<std::streamsize>(bytes)))
        throw PeerError("cannot read /dev/urandom");
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // High half first: byte 0x3f gives digits[3] and digits[15], so "3f". The unsigned type keeps
    // bytes above 127 from becoming negative indexes.
    for (unsigned char c : raw) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

PeerProcess::PeerProcess(Launch launch)
    : launch_(std::move(launch))
{
    RequireProgram(launch_.program);
    // A peer that has gone must show up as a failed write, not end the test program.
    ::signal(SIGPIPE, SIG_IGN);

    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> argStore;
    argStore.push_back(launch_.program);
    argStore.insert(argStore.end(), launch_.args.begin(), launch_.args.end());
    // These pointers lead into the strings of argStore, which must not grow any more from here on:
    // a reallocation would leave them dangling.
    std::vector<char*> argv;
    for (auto& arg : argStore)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // Append mode lets stdout and stderr share the file without overwriting each other, and keeps
    // the output of an earlier run when a server is started again on the same log.
    int logFd = ::open(launch_.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (logFd < 0)
        throw PeerError(ErrnoText("cannot open the log " + launch_.logFile));
    int nullFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Everything opened here is close-on-exec. The dup2 copies in the child lose that flag, so of
    // these the program keeps only 0, 1 and 2, and no write end of its own stdin pipe that would
    // hide the end of input from it.
    int inPipe[2] = {-1, -1};
    int outPipe[2] = {-1, -1};
    auto closeAll = [&] {
        for (int fd : {logFd, nullFd, inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
    };
    if (nullFd < 0 || (launch_.pipeStdin && ::pipe2(inPipe, O_CLOEXEC) != 0)
        || (launch_.pipeStdout && ::pipe2(outPipe, O_CLOEXEC) != 0)) {
        // The message is built before closeAll, because closing may change errno.
        const std::string reason = ErrnoText("cannot make pipes for " + launch_.program);
        closeAll();
        throw PeerError(reason);
    }
    const pid_t parent = ::getpid();

    pid_t pid = ::fork();
    if (pid < 0) {
        const std::string reason = ErrnoText("cannot start " + launch_.program);
        closeAll();
        throw PeerError(reason);
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        // The peer goes with the test process, even when that is killed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come any more; a
        // changed parent id reveals that, and the child ends itself.
        if (::getppid() != parent)
            ::_exit(127);
        ::dup2(launch_.pipeStdin ? inPipe[0] : nullFd, 0);
        ::dup2(launch_.pipeStdout ? outPipe[1] : logFd, 1);
        ::dup2(logFd, 2);
        // Signals blocked or ignored by the test program must not carry over.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::execv(launch_.program.c_str(), argv.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid); // also from here, so that Stop never races the child's own call
    pid_ = pid;
    ::close(logFd);
    ::close(nullFd);
    if (launch_.pipeStdin) {
        ::close(inPipe[0]);
        stdinFd_ = inPipe[1];
    }
    // The parent must give up the write end, or reading the program's stdout would never reach the
    // end of file.
    if (launch_.pipeStdout) {
        ::close(outPipe[1]);
        stdoutFd_ = outPipe[0];
    }
}

PeerProcess::~PeerProcess()
{
    Stop();
    // Stop leaves this pipe open, so output still in it can be read after the program has ended.
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
}

bool PeerProcess::Running()
{
    if (pid_ <= 0 || exited_)
        return false;
    // WNOWAIT leaves the ended leader a zombie, so its id, which names the group, stays ours
    // until Stop has dealt with the rest of the group.
    siginfo_t info {};
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
        exited_ = true; // not our child any more
        return false;
    }
    // waitid also returns 0 when the child is still running; si_pid then stays 0, which tells the
    // two cases apart.
    if (info.si_pid == pid_) {
        exited_ = true;
        exitStatus_ = info.si_code == CLD_EXITED ? info.si_status : -1;
    }
    return !exited_;
}

// Leaves the child a zombie as Running does, so Stop is still needed afterwards. Later calls
// return the stored status without waiting.
int PeerProcess::Wait()
{
    while (pid_ > 0 && !exited_) {
        siginfo_t info {};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0) {
            if (errno == EINTR)
                continue;
            exited_ = true;
            break;
        }
        exited_ = true;
        exitStatus_ = info.si_code == CLD_EXITED ? info.si_status : -1;
    }
    return exitStatus_;
}

void PeerProcess::CloseStdin()
{
    if (stdinFd_ >= 0) {
        ::close(stdinFd_);
        // Prevents a second close, which could hit an unrelated descriptor that has been given the
        // same number.
        stdinFd_ = -1;
    }
}

void PeerProcess::Kill()
{
    // Once the leader is dead and noted as exited, Stop skips SIGTERM and its grace period and
    // goes straight to the remaining helpers and the reaping.
    if (pid_ > 0 && Running()) {
        ::kill(-pid_, SIGKILL);
        Wait();
    }
    Stop();
}

void PeerProcess::Stop()
{
    CloseStdin();
    if (pid_ <= 0)
        return;
    if (Running()) {
        // The whole group: some peers run helper processes of their own.
        ::kill(-pid_, SIGTERM);
        const auto deadline = Clock::now() + kStopGrace;
        while (Running() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (Running()) {
            ::kill(-pid_, SIGKILL);
            Wait();
        }
    }
    // Helpers the leader left behind; the unreaped leader keeps the group id from reuse.
    ::kill(-pid_, SIGKILL);
    // This call removes the zombie and frees the id, so it comes after the last signal to the
    // group. Setting pid_ to -1 then makes further calls return early.
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

std::string PeerProcess::LogTail(size_t maxBytes) const
{
    std::string text = ReadTextFile(launch_.logFile);
    if (text.size() > maxBytes)
        text = "..." + text.substr(text.size() - maxBytes);
    return text;
}

void WaitForPort(PeerProcess& process, const std::string& host, uint16_t port, const std::string& what)
{
    const auto deadline = Clock::now() + kStartGuard;
    while (!TryConnect(host, port)) {
        if (!process.Running()) {
            throw PeerError(what + " (" + process.Program() + ") ended before listening on " + host + ":"
                            + std::to_string(port) + "; its log:\n" + process.LogTail());
        }
        if (Clock::now() > deadline) {
            throw PeerError(what + " did not listen on " + host + ":" + std::to_string(port)
                            + "; its log:\n" + process.LogTail());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int RunCommand(const std::string& program, const std::vector<std::string>& args, const std::string& input,
               std::string* output)
{
    // Declared before process and so destroyed after it: the folder goes only when nothing of the
    // command is left to write there.
    TempDir dir("rilo-peer-cmd");
    PeerProcess::Launch launch;
    launch.program = program;
    launch.args = args;
    launch.logFile = dir.File("output");
    launch.pipeStdin = true;
    PeerProcess process(launch);
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = ::write(process.StdinFd(), input.data() + done, input.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A command that quits without reading all its input makes the write fail; the rest is
        // dropped and the exit status tells the outcome.
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    // A command that reads to the end of its input would never finish without this, and Wait would
    // hang.
    process.CloseStdin();
    const int status = process.Wait();
    process.Stop();
    if (output)
        *output = ReadTextFile(launch.logFile);
    return status;
}

} // namespace rilo::peers
