#pragma once

// Starting and stopping the outside programs that tests talk to.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace rilo::peers {

// A peer that cannot be set up. Thrown from fixture constructors, so the test fails with
// the message (a missing peer is never a skipped test).
class PeerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws PeerError naming the program and the install script when it is not installed.
void RequireProgram(const std::string& path);

// The folder holding the rig's scripts.
std::string PeersSourceDir();

// A fresh folder under /tmp, removed with everything in it when the object goes.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void WriteTextFile(const std::string& path, const std::string& text, unsigned mode = 0644);
std::string ReadTextFile(const std::string& path);

// A configuration template with every @NAME@ field replaced by its value, in one pass (values
// are not searched again); a field that fields does not fill is an error.
std::string FillTemplate(const std::string& text, const std::map<std::string, std::string>& fields);

// Random bytes as lower-case hex (2 * bytes characters).
std::string RandomHex(size_t bytes);

// One outside program, started in a process group of its own and killed with the test
// process should that die first. Output goes to a log file; stdin and stdout can be pipes.
class PeerProcess {
public:
    struct Launch {
        std::string program;
        std::vector<std::string> args;   // without the program itself
        std::string logFile;             // stdout and stderr, unless stdout is piped
        bool pipeStdin = false;
        bool pipeStdout = false;         // stderr still goes to the log file
    };

    explicit PeerProcess(Launch launch);
    ~PeerProcess();
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    pid_t Pid() const { return pid_; }
    bool Running();
    // Waits for the program to end by itself; its exit status, or -1 after a signal.
    int Wait();
    // Asks the group to end, then kills it if it has not ended in a while. Idempotent.
    void Stop();
    // Kills the group at once (the peer gets no chance to say goodbye). Idempotent.
    void Kill();
    // The end of the log file, for error messages.
    std::string LogTail(size_t maxBytes = 4000) const;
    const std::string& Program() const { return launch_.program; }

    int StdinFd() const { return stdinFd_; }
    int StdoutFd() const { return stdoutFd_; }
    void CloseStdin();

private:
    Launch launch_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int exitStatus_ = -1;
    int stdinFd_ = -1;
    int stdoutFd_ = -1;
};

// Waits until host:port accepts a TCP connection. Fails early, with the program's log,
// when the process ends first; fails after a long guard so that a broken peer cannot
// hang the test.
void WaitForPort(PeerProcess& process, const std::string& host, uint16_t port,
                 const std::string& what);

// Runs a short command to its end; returns its exit status, output into *output.
int RunCommand(const std::string& program, const std::vector<std::string>& args,
               const std::string& input, std::string* output);

} // namespace rilo::peers
