/*
 * Starts proxy programs for the tests as child processes and hands out the port, and where there
 * is one the login, a client needs. The packaged proxies share one path: the base class takes a
 * port and a working folder, the derived constructor writes a config file or arguments from them,
 * launches the process and returns once the port answers. The SOCKS 4 server differs, since its
 * script reports its own port over a pipe and then one event per request. Dante checks logins
 * against a system account, so its credentials are shared between processes through a locked file,
 * while the other proxies get theirs through their own options.
 */
#include "proxy_servers.h"

#include "script_channel.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

namespace rilo::peers {

namespace {

constexpr const char* kSocksUser = "rilosocks";

std::string PortText(uint16_t port)
{
    return std::to_string(port);
}

// Holds an exclusive flock on a file of the lock folder for its lifetime.
class FileLock {
public:
    // Blocks until another holder lets go, be it a thread or a process, since each open gets a
    // lock of its own. O_CLOEXEC keeps programs started under the lock from inheriting the
    // descriptor and so holding the lock longer than this object.
    explicit FileLock(const std::string& name)
    {
        const std::string path = PeerLockDir() + "/" + name;
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0)
            throw PeerError("cannot lock " + path);
    }
    // Closing the descriptor releases the lock. The file itself stays, so later holders lock the
    // same one.
    ~FileLock() { ::close(fd_); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int fd_ = -1;
};

// Turns a nonzero exit status into a PeerError that carries the program's output, so a failing
// test shows the reason.
void RunOrFail(const std::string& program, const std::vector<std::string>& args, const std::string& input)
{
    std::string output;
    const int status = RunCommand(program, args, input, &output);
    if (status != 0)
        throw PeerError(program + " failed (" + std::to_string(status) + "): " + output);
}

} // namespace

SystemCredentials SocksSystemUser()
{
    // Held until the return, so that the check, the account's creation and the new password form
    // one step. Without it two tests could each set a password, and one would go on with a
    // password that no longer works.
    FileLock lock("socks-user.lock");
    const std::string secretFile = PeerLockDir() + "/socks-user.secret";
    const bool userExists = ::getpwnam(kSocksUser) != nullptr;
    std::string password = ReadTextFile(secretFile);
    // Both halves must be there. An account without a stored password gets a new one below,
    // because the old one cannot be read back from the system.
    if (userExists && !password.empty())
        return {kSocksUser, password};

    if (!userExists) {
        RequireProgram("/usr/sbin/useradd");
        // No home and no login shell: the account exists only for the proxy's password check.
        RunOrFail("/usr/sbin/useradd", {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kSocksUser},
                  {});
    }
    // Hex digits hold no colon or line break, so the "user:password" line for chpasswd keeps its
    // form.
    password = RandomHex(12);
    RequireProgram("/usr/sbin/chpasswd");
    RunOrFail("/usr/sbin/chpasswd", {}, std::string(kSocksUser) + ":" + password + "\n");
    // Stored only after chpasswd has succeeded, so the file does not name a password the account
    // never got. If this step fails, the next call finds no password and sets another.
    WriteTextFile(secretFile, password, 0600);
    return {kSocksUser, password};
}

// --- the packaged proxies ---------------------------------------------------------------

ProxyProcess::ProxyProcess(const std::string& folderName, std::vector<std::string> logFiles)
    : lease_(LoopbackLease::Port()), dir_(folderName), logFiles_(std::move(logFiles))
{
}

ProxyProcess::~ProxyProcess()
{
    // Ends the program while its working folder and its port lease still exist; both members are
    // destroyed after this body.
    process_.reset();
}

std::string ProxyProcess::Log() const
{
    // Reads the files anew on each call, in the order given to the constructor, so the text can
    // grow while the proxy runs.
    std::string text;
    for (const std::string& file : logFiles_)
        text += ReadTextFile(dir_.File(file));
    return text;
}

// --- dante -------------------------------------------------------------------------------

DanteProxy::DanteProxy(DanteOptions options)
    : ProxyProcess("rilo-danted", {"danted.log", "danted.out"}), options_(std::move(options))
{
    RequireProgram(options_.program);
    // Without requireUser the credentials stay empty, and RawClient::Socks5Connect takes an empty
    // user as the sign to offer no authentication.
    if (options_.requireUser)
        credentials_ = SocksSystemUser();

    // It binds only addresses an interface has, so it listens on 127.0.0.1 itself.
    std::string config;
    config += "logoutput: " + dir_.File("danted.log") + "\n";
    config += "internal: 127.0.0.1 port = " + PortText(Port()) + "\n";
    config += "external: 127.0.0.1\n";
    config += std::string("socksmethod: ") + (options_.requireUser ? "username" : "none") + "\n";
    config += "clientmethod: none\n";
    // Root reads the password database; the relaying children run unprivileged.
    config += "user.privileged: root\n";
    config += "user.unprivileged: nobody\n";
    // Dante applies the first rule that matches, so the order counts: loopback clients may connect
    // to loopback targets, and the block rule after that catches the rest.
    config += "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  log: error\n}\n";
    config += "socks pass {\n  from: 127.0.0.0/8 to: 127.0.0.0/8\n  command: connect\n  log: connect error\n}\n";
    config += "socks block {\n  from: 0.0.0.0/0 to: 0.0.0.0/0\n  log: connect error\n}\n";
    WriteTextFile(dir_.File("danted.conf"), config);

    // Dante stays in the foreground without -D, so the process held here is the server itself.
    // What it prints goes to danted.out, apart from its own danted.log.
    PeerProcess::Launch launch;
    launch.program = options_.program;
    launch.args = {"-f", dir_.File("danted.conf"), "-p", dir_.File("danted.pid"), "-N", "1"};
    launch.logFile = dir_.File("danted.out");
    process_ = std::make_unique<PeerProcess>(launch);
    WaitForPort(*process_, Host(), Port(), "dante");
}


// --- microsocks --------------------------------------------------------------------------

MicroSocksProxy::MicroSocksProxy(MicroSocksOptions options)
    : ProxyProcess("rilo-microsocks", {"microsocks.log"}), options_(std::move(options))
{
    RequireProgram(options_.program);
    // Written back into options_, so that Password() returns the password the server was really
    // started with.
    if (!options_.user.empty() && options_.password.empty())
        options_.password = RandomHex(8);
    PeerProcess::Launch launch;
    launch.program = options_.program;
    launch.args = {"-i", "127.0.0.1", "-p", PortText(Port())};
    if (!options_.user.empty())
        launch.args.insert(launch.args.end(), {"-u", options_.user, "-P", options_.password});
    launch.logFile = dir_.File("microsocks.log");
    process_ = std::make_unique<PeerProcess>(launch);
    WaitForPort(*process_, Host(), Port(), "microsocks");
}


// --- tinyproxy ---------------------------------------------------------------------------

TinyProxy::TinyProxy(TinyProxyOptions options)
    : ProxyProcess("rilo-tinyproxy", {"tinyproxy.log", "tinyproxy.out"}), options_(std::move(options))
{
    RequireProgram(options_.program);
    if (!options_.user.empty() && options_.password.empty())
        options_.password = RandomHex(8);
    // Blanks separate the words of a config line: a user "a b" would give BasicAuth three values
    // instead of two. The check also covers a password given without a user.
    for (const std::string& text : {options_.user, options_.password}) {
        if (text.find_first_of(" \t\r\n\"") != std::string::npos)
            throw PeerError("the HTTP proxy's user name and password cannot hold blanks or quotes");
    }

    std::string config;
    config += "Port " + PortText(Port()) + "\n";
    config += "Listen 127.0.0.1\n";
    config += "Timeout 600\n";
    config += "MaxClients 64\n";
    config += "LogFile \"" + dir_.File("tinyproxy.log") + "\"\n";
    config += "LogLevel Info\n";
    config += "PidFile \"" + dir_.File("tinyproxy.pid") + "\"\n";
    config += "Allow 127.0.0.0/8\n";
    // The client tunnels to port 80 only.
    config += "ConnectPort 80\n";
    config += "DisableViaHeader Yes\n";
    if (!options_.user.empty())
        config += "BasicAuth " + options_.user + " " + options_.password + "\n";
    WriteTextFile(dir_.File("tinyproxy.conf"), config);

    PeerProcess::Launch launch;
    launch.program = options_.program;
    // With -d tinyproxy stays in the foreground, so process_ holds the server and not a parent
    // that exits at once.
    launch.args = {"-d", "-c", dir_.File("tinyproxy.conf")};
    launch.logFile = dir_.File("tinyproxy.out");
    process_ = std::make_unique<PeerProcess>(launch);
    WaitForPort(*process_, Host(), Port(), "tinyproxy");
}


// --- SOCKS 4 and 4A ----------------------------------------------------------------------

Socks4Proxy::Socks4Proxy(Socks4Options options)
    : options_(std::move(options)), dir_("rilo-socks4")
{
    RequireProgram(options_.program);
    PeerProcess::Launch launch;
    launch.program = options_.program;
    launch.args = {PeersSourceDir() + "/socks4_proxy.py"};
    if (!options_.userId.empty())
        launch.args.insert(launch.args.end(), {"--user-id", options_.userId});
    launch.logFile = dir_.File("socks4.log");
    // Standard output carries the events that ScriptChannel reads, so both pipes must be asked for
    // before the process starts.
    launch.pipeStdin = true;
    launch.pipeStdout = true;
    process_ = std::make_unique<PeerProcess>(launch);
    events_ = std::make_unique<ScriptChannel>(*process_, "the SOCKS 4 server");
    // The script picks the port, so no lease is taken here. Waiting for this event also means that
    // the server is listening when the constructor returns.
    port_ = static_cast<uint16_t>(std::atoi(events_->WaitFor("event", "listening")["port"].c_str()));
}

// Defined here because the header only declares ScriptChannel, and unique_ptr needs the whole type
// to delete it. The channel goes before the process it was built on, as members are destroyed in
// reverse order.
Socks4Proxy::~Socks4Proxy() = default;

Socks4Request Socks4Proxy::WaitForRequest(size_t number)
{
    // The number is compared as text with the event's index, so 1 asks for index "1". The event's
    // values are text too and are converted field by field below.
    ScriptEvent event = events_->WaitFor("event", "request", "index", std::to_string(number));
    Socks4Request request;
    request.version = std::atoi(event["version"].c_str());
    request.userId = event["user_id"];
    request.address = event["address"];
    request.hostName = event["host_name"];
    request.port = static_cast<uint16_t>(std::atoi(event["port"].c_str()));
    request.granted = event["granted"] == "true";
    return request;
}

} // namespace rilo::peers
