// Login against a local XMPP server: the time from Connect to "/session/authenticated" with
// the digest login, one fresh session per login. Reports the median of 25 logins.
//
// Starts its own server (Prosody, /usr/bin/prosody) on a loopback address whose port 80 is
// free, with the rig's server module from tests/peers for the digest login.

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_auth.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "platform/registry_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

using namespace rilo;

constexpr int kWaitLimitMs = 30000;

bool CanBind(const std::string& host, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

bool Listening(const std::string& host, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// 127.0.0.N with a free port 80 (the client always connects to port 80), held with the same
// lock files as the test rig's, so that a benchmark and peer tests can run side by side.
class AddressLease {
public:
    AddressLease()
    {
        ::mkdir("/tmp/rilo-peer-locks", 0700);
        for (int n = 200; n >= 2; --n) {
            const std::string host = "127.0.0." + std::to_string(n);
            const std::string lock = "/tmp/rilo-peer-locks/address-" + host;
            int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0)
                continue;
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && CanBind(host, 80)) {
                fd_ = fd;
                host_ = host;
                return;
            }
            ::close(fd);
        }
        throw std::runtime_error("no loopback address with a free port 80");
    }
    ~AddressLease()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    AddressLease(const AddressLease&) = delete;
    AddressLease& operator=(const AddressLease&) = delete;

    const std::string& Host() const { return host_; }

private:
    int fd_ = -1;
    std::string host_;
};

// Where the rig's server module lives, from this file's place in the source tree.
QString PeersSourceDir()
{
    return QString::fromStdString((std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "peers")
                                      .lexically_normal()
                                      .string());
}

void WriteFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// A minimal server: one virtual host named after the address, plain passwords, one account.
class LocalServer {
public:
    LocalServer(const QString& user, const QString& password)
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder");
        const QString host = Host();
        // The server's store names a host by escaping every byte that is not a letter or digit.
        QString storeHost;
        for (QChar c : host)
            storeHost += c.isLetterOrNumber() ? QString(c) : u'%' + QString::number(c.unicode(), 16).rightJustified(2, u'0');
        const QString accounts = dir_.filePath(u"data/"_s + storeHost + u"/accounts"_s);
        if (!QDir().mkpath(accounts))
            throw std::runtime_error("cannot create the server's data folder");
        WriteFile(accounts + u'/' + user + u".dat"_s,
            "return {\n\t[\"password\"] = \"" + password.toUtf8() + "\";\n};\n");

        const QByteArray config = "daemonize = false\nrun_as_root = true\n"
                                  "pidfile = \"" + dir_.filePath(u"prosody.pid"_s).toUtf8() + "\"\n"
                                  "data_path = \"" + dir_.filePath(u"data"_s).toUtf8() + "\"\n"
                                  "plugin_paths = { \"" + PeersSourceDir().toUtf8() + "\" }\n"
                                  "interfaces = { \"" + host.toUtf8() + "\" }\n"
                                  "c2s_ports = { 80 }\nc2s_direct_tls_ports = { }\nlegacy_ssl_ports = { }\n"
                                  "s2s_ports = { }\n"
                                  "modules_enabled = { \"roster\", \"legacyauth\", \"disco\", \"rilo_service\" }\n"
                                  "modules_disabled = { \"s2s\", \"s2s_auth_certs\" }\n"
                                  "authentication = \"internal_plain\"\nstorage = \"internal\"\n"
                                  "c2s_require_encryption = false\nallow_unencrypted_plain_auth = true\n"
                                  "log = { { levels = { min = \"error\" }, to = \"file\", filename = \""
                                  + dir_.filePath(u"prosody.log"_s).toUtf8() + "\" } }\n"
                                  "VirtualHost \"" + host.toUtf8() + "\"\n";
        const QString configFile = dir_.filePath(u"prosody.cfg.lua"_s);
        WriteFile(configFile, config);

        process_.setProgram(u"/usr/bin/prosody"_s);
        process_.setArguments({u"--config"_s, configFile});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setStandardOutputFile(dir_.filePath(u"prosody.out"_s));
        process_.start();
        if (!process_.waitForStarted())
            throw std::runtime_error("cannot start /usr/bin/prosody");
        QElapsedTimer timer;
        timer.start();
        while (!Listening(lease_.Host(), 80)) {
            if (process_.state() != QProcess::Running || timer.elapsed() > kWaitLimitMs)
                throw std::runtime_error("the server did not start listening");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    ~LocalServer()
    {
        process_.kill();
        process_.waitForFinished();
    }

    QString Host() const { return QString::fromStdString(lease_.Host()); }

private:
    AddressLease lease_;
    QTemporaryDir dir_;
    QProcess process_;
};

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
    SetAppPathOverride(dir.path() + u'/');
    LoadDefaultDocuments();
    TRegistryStore registry(dir.filePath(u"registry.ini"_s));
    std::unique_ptr<LocalServer> server;
    try {
        server = std::make_unique<LocalServer>(u"bench"_s, u"Calli0pe"_s);
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
        return;
    }

    for (auto _ : state) {
        TSessionContext context;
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
        profile->Server = server->Host();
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
    FreeDefaultDocuments();
    SetAppPathOverride(QString());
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
