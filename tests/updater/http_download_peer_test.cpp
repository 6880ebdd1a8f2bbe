/*
 * Drives the download engine against a local HTTP server, directly and through real proxy
 * programs, and checks the result code, the files on disk and the requests that arrived. Data
 * gathers in a temporary file beside the target and is renamed into place once complete; that file
 * is also where a broken download resumes. The server's rules or a query in the URL bring about
 * drops, wrong ranges, redirects and errors. The proxy tests use the same engine and differ in the
 * proxy they start and the login they give it.
 */
#include "updater/http_download.h"

#include "support/test_files.h"

#include "proxy_servers.h"
#include "update_server.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

constexpr int64_t kModified = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT

// Random content exposes a wrongly joined resume that a repeated byte could hide, and zero bytes
// can occur in it, which a copy made as text would not survive. It differs from run to run, so
// tests compare with the copy they keep.
std::string RandomBytes(size_t size)
{
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return bytes;
}

class DownloadFromUpdateServer : public ::testing::Test {
protected:
    void SetUp() override { server.Publish("patch/v1.rilo", package, kModified); }

    QString Url(const std::string& path) const { return QString::fromStdString(server.Url(path)); }
    QString Target() const { return dir.filePath(u"update.rilo"_s); }
    // The engine collects data under this name. Tests plant a beginning here to have it resumed,
    // or look here for what a failed download left.
    QString Temp() const { return Target() + u".down"_s; }
    QByteArray Package() const { return QByteArray::fromStdString(package); }
    int Get(const std::string& path) { return engine.Download(Url(path), Target(), false); }

    rilo::peers::UpdateServer server;
    const std::string package = RandomBytes(50000);
    QTemporaryDir dir;
    CHttpDownload engine;
};

TEST_F(DownloadFromUpdateServer, DownloadsTheWholeFileWithTheServersTime)
{
    ASSERT_EQ(Get("/patch/v1.rilo"), CHttpDownload::kDownloaded);
    EXPECT_EQ(ReadBytes(Target()), Package());
    EXPECT_FALSE(QFile::exists(Temp()));
    // HTTP dates have a resolution of one second, so the times are compared in whole seconds.
    EXPECT_EQ(QFileInfo(Target()).lastModified().toSecsSinceEpoch(), kModified);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/patch/v1.rilo");
    EXPECT_EQ(requests[0].Header("User-Agent"), "HttpDownload/2.0");
    EXPECT_EQ(requests[0].Header("Range"), "");
}

TEST_F(DownloadFromUpdateServer, ResumesAfterADroppedConnection)
{
    server.SetRule("/patch/v1.rilo", "drop", "20000");
    ASSERT_EQ(Get("/patch/v1.rilo"), CHttpDownload::kDownloaded);
    EXPECT_EQ(ReadBytes(Target()), Package());
    EXPECT_EQ(engine.Interruptions(), 1);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].Header("Range"), "bytes=20000-");
    // The total is the size of the whole file, not the 30,000 bytes that the second response still
    // had to bring.
    EXPECT_EQ(engine.Total(), 50000u);
}

TEST_F(DownloadFromUpdateServer, ResumesWhatAnEarlierRunLeft)
{
    // A true beginning of the package, which the remaining 20,000 bytes complete. The engine is
    // new and has no memory of it, so the offset in its very first request comes from the size of
    // this file.
    ASSERT_TRUE(WriteBytes(Temp(), Package().left(30000)));
    ASSERT_EQ(Get("/patch/v1.rilo"), CHttpDownload::kDownloaded);
    EXPECT_EQ(ReadBytes(Target()), Package());
    EXPECT_EQ(server.Requests()[0].Header("Range"), "bytes=30000-");
}

// Appending bytes from another offset would spoil the file, so the download fails instead. The
// 30,000 bytes already there stay untouched for a later attempt.
TEST_F(DownloadFromUpdateServer, RefusesARangeStartingElsewhere)
{
    ASSERT_TRUE(WriteBytes(Temp(), Package().left(30000)));
    server.SetRule("/patch/v1.rilo", "badrange", "0");
    EXPECT_EQ(Get("/patch/v1.rilo"), CHttpDownload::kFailed);
    EXPECT_EQ(ReadBytes(Temp()), Package().left(30000));
    EXPECT_FALSE(QFile::exists(Target()));
}

TEST_F(DownloadFromUpdateServer, FollowsRedirectsKeepingTheCaseOfTheirPaths)
{
    server.Publish("Files/Mixed/V1.Rilo", package, kModified);
    struct Case {
        std::string location;
        std::string reached;
    };
    // The first location is resolved against /patch/redirect: the two dots leave /patch and give
    // /Files/Mixed/V1.Rilo. The last takes two hops: /Patch/Step redirects to the relative
    // Mixed/V1.Rilo, which becomes /Patch/Mixed/V1.Rilo.
    const Case cases[] = {
        { "../Files/Mixed/V1.Rilo", "/Files/Mixed/V1.Rilo" },
        { "/Files/Mixed/V1.Rilo", "/Files/Mixed/V1.Rilo" },
        { server.Url("/Files/Mixed/V1.Rilo"), "/Files/Mixed/V1.Rilo" },
        { "/Patch/Step?redirect=Mixed%2FV1.Rilo", "/Patch/Mixed/V1.Rilo" },
    };
    server.Publish("Patch/Mixed/V1.Rilo", package, kModified);
    for (const Case& c : cases) {
        server.SetRule("/patch/redirect", "redirect", c.location);
        CHttpDownload fresh;
        // Otherwise the previous case's file could pass the content check.
        QFile::remove(Target());
        ASSERT_EQ(fresh.Download(Url("/patch/redirect"), Target(), false), CHttpDownload::kDownloaded)
            << c.location;
        EXPECT_EQ(ReadBytes(Target()), Package());
        const auto requests = server.Requests();
        EXPECT_EQ(requests.back().target, c.reached);
        // A request that follows a redirect carries a Referer.
        EXPECT_EQ(requests.back().Header("Referer").empty(), false);
    }
}

TEST_F(DownloadFromUpdateServer, EndsARedirectLoop)
{
    // The original request and five followed redirects make the six requests counted below.
    engine.MaxRedirects = 5;
    EXPECT_EQ(Get("/Loop/Here?loop=1"), CHttpDownload::kFailed);
    EXPECT_EQ(server.Requests().size(), 6u);
    EXPECT_FALSE(QFile::exists(Target()));
}

TEST_F(DownloadFromUpdateServer, FailsOnClientAndServerErrors)
{
    for (const std::string& path : { std::string("/patch/missing.rilo"),
             std::string("/patch/v1.rilo?status=500"), std::string("/patch/v1.rilo?nolength=1") }) {
        CHttpDownload fresh;
        EXPECT_EQ(fresh.Download(Url(path), Target(), false), CHttpDownload::kFailed) << path;
        EXPECT_FALSE(QFile::exists(Target()));
    }
}

TEST_F(DownloadFromUpdateServer, RefusesAFullDisk)
{
    // One byte less than the package's 50,000, so the check is tried right at its limit. No
    // temporary file is left, so the refusal costs no disk space.
    engine.FreeSpace = [](const QString&) -> std::optional<uint64_t> { return 49999; };
    EXPECT_EQ(Get("/patch/v1.rilo"), CHttpDownload::kFailed);
    EXPECT_TRUE(engine.DiskShortage());
    EXPECT_FALSE(QFile::exists(Temp()));
}

TEST_F(DownloadFromUpdateServer, ReplacesTheTargetInOneStep)
{
    ASSERT_TRUE(WriteBytes(Target(), "old launcher"));
    // A descriptor refers to the file itself, not to its name. Had the engine truncated and
    // rewritten the target, this one would read the new bytes.
    const int old = ::open(QFile::encodeName(Target()).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(old, 0);
    ASSERT_EQ(Get("/patch/v1.rilo"), CHttpDownload::kDownloaded);
    EXPECT_EQ(ReadBytes(Target()), Package());
    // The old file was never rewritten: whoever held it open still reads it whole.
    char held[32] = {};
    // The buffer is zeroed and longer than the 12 bytes read, so it is a terminated string for the
    // next check.
    EXPECT_EQ(::read(old, held, sizeof held), 12);
    EXPECT_STREQ(held, "old launcher");
    ::close(old);
}

TEST_F(DownloadFromUpdateServer, AFailedReplacementKeepsTheOldTarget)
{
    // A folder in the target's place cannot be renamed over.
    ASSERT_TRUE(WriteBytes(Target() + u"/kept"_s, "old"));
    EXPECT_EQ(Get("/patch/v1.rilo"), CHttpDownload::kFailed);
    EXPECT_EQ(ReadBytes(Target() + u"/kept"_s), "old");
    // The rename failed, but the complete download is kept under its temporary name.
    EXPECT_EQ(ReadBytes(Temp()), Package());
}

// ---------------------------------------------------------------------------------------------
// Through proxies.

struct ProxyCase {
    // Its beginning selects the proxy in FetchesTheFile, and it becomes part of the test's name,
    // so it must be unique and hold only characters that GoogleTest allows there.
    const char* name;
    TProxyType type;
    // Whether the engine logs in to the proxy. The SOCKS 4 user id does not depend on it: it is
    // sent although auth is false in those cases.
    bool auth;
};

// GoogleTest finds this through argument-dependent lookup and prints the name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ProxyCase& c, std::ostream* out)
{
    *out << c.name;
}

class DownloadThroughProxy : public ::testing::TestWithParam<ProxyCase> { };

TEST_P(DownloadThroughProxy, FetchesTheFile)
{
    using namespace rilo::peers;
    const ProxyCase& c = GetParam();
    UpdateServer server;
    const std::string bytes = RandomBytes(30000);
    server.Publish("patch/Rilo", bytes, kModified);
    QTemporaryDir dir;
    const QString target = dir.filePath(u"rilo"_s);

    // Keeps the chosen proxy running until the test ends. A shared_ptr<void> made from a typed one
    // still destroys the object as its real type, so one variable serves different proxy classes.
    std::shared_ptr<void> keep;
    std::string host, user, password;
    uint16_t port = 0;
    std::shared_ptr<Socks4Proxy> socks4;
    const std::string name = c.name;
    // rfind at position 0 asks whether the name begins with the text. A name with none of these
    // beginnings falls through to the SOCKS 4 proxy, so renaming a case can change the proxy it
    // uses.
    if (name.rfind("Dante", 0) == 0) {
        DanteOptions options;
        options.requireUser = c.auth;
        auto proxy = std::make_shared<DanteProxy>(options);
        host = proxy->Host(), port = proxy->Port(), user = proxy->User(), password = proxy->Password();
        keep = proxy;
    } else if (name.rfind("MicroSocks", 0) == 0) {
        MicroSocksOptions options;
        // The default options demand a user; clearing the name gives a proxy that asks for none.
        if (!c.auth)
            options.user.clear();
        auto proxy = std::make_shared<MicroSocksProxy>(options);
        host = proxy->Host(), port = proxy->Port(), user = proxy->User(), password = proxy->Password();
        keep = proxy;
    } else if (name.rfind("TinyProxy", 0) == 0) {
        auto proxy = std::make_shared<TinyProxy>();
        host = proxy->Host(), port = proxy->Port(), user = proxy->User(), password = proxy->Password();
        keep = proxy;
    } else {
        Socks4Options options;
        options.userId = "rilo-user";
        socks4 = std::make_shared<Socks4Proxy>(options);
        host = socks4->Host(), port = socks4->Port(), user = options.userId;
    }

    CHttpDownload engine;
    engine.ProxyType = static_cast<int>(c.type);
    engine.ProxyHost = QString::fromStdString(host);
    engine.ProxyPort = port;
    engine.ProxyAuth = c.auth;
    engine.ProxyUser = QString::fromStdString(user);
    engine.ProxyPassword = QString::fromStdString(password);
    // SOCKS 4a by a name that resolves here goes as SOCKS 4, as the proxy's record shows.
    const std::string targetHost = c.type == TProxyType::Socks4a ? "localhost" : server.Host();
    const QString url
        = u"http://%1:%2/patch/Rilo"_s.arg(QString::fromStdString(targetHost)).arg(server.Port());
    ASSERT_EQ(engine.Download(url, target, false), CHttpDownload::kDownloaded);
    EXPECT_EQ(ReadBytes(target), QByteArray::fromStdString(bytes));
    // A single request shows that the engine neither retried nor asked for the file in parts.
    EXPECT_EQ(server.Requests().size(), 1u);
    // Null unless the last branch above chose the proxy.
    if (socks4) {
        const Socks4Request request = socks4->WaitForRequest(1);
        EXPECT_EQ(request.userId, "rilo-user");
        EXPECT_EQ(request.address, "127.0.0.1");
        EXPECT_EQ(request.port, server.Port());
        EXPECT_TRUE(request.granted);
    }
}

INSTANTIATE_TEST_SUITE_P(Proxies, DownloadThroughProxy,
    ::testing::Values(ProxyCase { "DanteSocks5", TProxyType::Socks5, false },
        ProxyCase { "DanteSocks5WithUser", TProxyType::Socks5, true },
        ProxyCase { "DanteSocks4", TProxyType::Socks4, false },
        ProxyCase { "MicroSocks5", TProxyType::Socks5, false },
        ProxyCase { "MicroSocks5WithUser", TProxyType::Socks5, true },
        ProxyCase { "Socks4", TProxyType::Socks4, false },
        ProxyCase { "Socks4a", TProxyType::Socks4a, false },
        ProxyCase { "TinyProxyHttp", TProxyType::Http, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadThroughProxyRefusal, AProxyRefusingTheUserFails)
{
    using namespace rilo::peers;
    UpdateServer server;
    server.Publish("patch/Rilo", "x", kModified);
    DanteProxy proxy(DanteOptions { .requireUser = true });
    QTemporaryDir dir;
    CHttpDownload engine;
    engine.ProxyType = static_cast<int>(TProxyType::Socks5);
    engine.ProxyHost = QString::fromStdString(proxy.Host());
    engine.ProxyPort = proxy.Port();
    engine.ProxyAuth = true;
    engine.ProxyUser = QString::fromStdString(proxy.User());
    // The user name is right and just the password is wrong. The server's empty log below shows
    // that the engine did not fall back to a direct connection.
    engine.ProxyPassword = u"wrong"_s;
    EXPECT_EQ(
        engine.Download(QString::fromStdString(server.Url("/patch/Rilo")), dir.filePath(u"rilo"_s), false),
        CHttpDownload::kFailed);
    EXPECT_TRUE(server.Requests().empty());
}

// A proxy that takes only a user name and password, asked without: it refuses every method
// offered (0xFF). Asking again would get the same answer, so the download fails at once.
class DownloadThroughRefusingSocks5 : public ::testing::TestWithParam<const char*> { };

TEST_P(DownloadThroughRefusingSocks5, FailsWithoutRetrying)
{
    using namespace rilo::peers;
    UpdateServer server;
    server.Publish("patch/Rilo", "x", kModified);
    std::shared_ptr<ProxyProcess> proxy;
    // Both proxies demand a user, Dante through the option set here and MicroSocks through its
    // default options.
    if (std::string(GetParam()) == "Dante")
        proxy = std::make_shared<DanteProxy>(DanteOptions { .requireUser = true });
    else
        proxy = std::make_shared<MicroSocksProxy>(MicroSocksOptions {});
    QTemporaryDir dir;
    CHttpDownload engine;
    engine.ProxyType = static_cast<int>(TProxyType::Socks5);
    engine.ProxyHost = QString::fromStdString(proxy->Host());
    engine.ProxyPort = proxy->Port();
    engine.ProxyAuth = false;
    // Retrying is switched on with room for three attempts, so the count of 0 below shows that the
    // engine gave up by itself and not for lack of permission to retry.
    engine.RetryMode = 1;
    engine.MaxRetries = 3;
    EXPECT_EQ(
        engine.Download(QString::fromStdString(server.Url("/patch/Rilo")), dir.filePath(u"rilo"_s), false),
        CHttpDownload::kFailed);
    EXPECT_EQ(engine.RetryCount(), 0);
    EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Proxies, DownloadThroughRefusingSocks5, ::testing::Values("Dante", "MicroSocks"),
    [](const auto& info) { return std::string(info.param); });

} // namespace
