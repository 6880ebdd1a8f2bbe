#include "updater/http_download.h"

#include "support/event_loop.h"
#include "support/tcp_socket_test_server.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <future>
#include <mutex>

using namespace rilo;
using namespace rilo::test;
using namespace rilo::updater;
using namespace Qt::StringLiterals;

namespace {

// ---------------------------------------------------------------------------------------------
// Addresses, headers, dates.

TEST(HttpDownloadParse, SplitsAddresses)
{
    struct Case {
        QString address;
        bool ok;
        QString host;
        QString object;
        uint16_t port;
    };
    const Case cases[] = {
        { u"http://update.host/patch/v1.rilo"_s, true, u"update.host"_s, u"/patch/v1.rilo"_s, 80 },
        { u" HTTP://127.0.0.1:8080/A/B "_s, true, u"127.0.0.1"_s, u"/A/B"_s, 8080 },
        { u"http://host/"_s, true, u"host"_s, u"/"_s, 80 },
        { u"http://host"_s, false, {}, {}, 0 },
        { u"ftp://host/file"_s, false, {}, {}, 0 },
        { u"host/file"_s, false, {}, {}, 0 },
    };
    for (const Case& c : cases) {
        QString host, object;
        // Starts at 1, a value no row expects, so the 0 expected for a refused address proves that
        // ParseUrl writes its outputs on failure too.
        uint16_t port = 1;
        EXPECT_EQ(CHttpDownload::ParseUrl(c.address, host, object, port), c.ok) << c.address.toStdString();
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(object, c.object);
        EXPECT_EQ(port, c.port);
    }
}

// One answer to judge. The engine holds url beforehand; urlAfter and objectAfter are what it must
// hold afterwards, which equal the old address unless the answer redirects.
struct HeaderCase {
    const char* name;
    QString url;
    QByteArray header;
    int result;
    int status;
    uint32_t length;
    QString urlAfter;
    QString objectAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failures; without
// it the raw bytes of the struct would appear.
void PrintTo(const HeaderCase& c, std::ostream* out)
{
    *out << c.name;
}

class HttpDownloadHeader : public ::testing::TestWithParam<HeaderCase> { };

// Each case parses two answers on one engine: the first only plants the address, the second is the
// one under test. The output variables are shared by both calls.
TEST_P(HttpDownloadHeader, JudgesTheAnswer)
{
    const HeaderCase& c = GetParam();
    CHttpDownload engine;
    // The address goes in through a redirect answer, the way the engine stores addresses.
    uint32_t length = 0;
    int status = 0;
    QDateTime modified;
    // Must succeed, or the second answer would be resolved against the wrong address. It also
    // leaves 302 in status, so a row expecting 0 shows that the parser resets status when it can't
    // read the status line.
    ASSERT_EQ(engine.ParseResponseHeader(
                  "HTTP/1.1 302 Found\r\nLocation: " + c.url.toUtf8() + "\r\n", length, status, modified),
        CHttpDownload::kHeaderRedirected);
    EXPECT_EQ(engine.ParseResponseHeader(c.header, length, status, modified), c.result);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(length, c.length);
    EXPECT_EQ(engine.Url(), c.urlAfter);
    EXPECT_EQ(engine.Object(), c.objectAfter);
    // After a redirect the address that was left becomes the referer of the next request.
    if (c.result == CHttpDownload::kHeaderRedirected) {
        EXPECT_EQ(engine.Referer, c.url);
    }
}

// Has a port other than 80 and two folders, so a relative redirect must keep the port and has a
// level to climb: "../c/d.zip" seen from /a/b/ gives /a/c/d.zip.
const QString Base = u"http://h.example:81/a/b/e.zip"_s;

// The result column reads 0 for accepted, 1 for a server error worth another try, 2 for a redirect
// and 3 for a refusal. Backslashes in a location turn into slashes, and field names match in any
// case. The length limit is the largest 32-bit value: 4294967295 passes, while 4294967299 is
// refused, as it would wrap to 3. A 200 answer without a length is refused as well. The closing
// lambda names each test after its case, so the names must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Cases, HttpDownloadHeader,
    ::testing::Values(HeaderCase { "Accepted", Base, "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n", 0, 200,
                          1234, Base, u"/a/b/e.zip"_s },
        HeaderCase { "RelativeRedirectClimbs", Base, "HTTP/1.1 302 Found\r\nLocation: ../c/d.zip\r\n", 2, 302,
            0, u"http://h.example:81/a/c/d.zip"_s, u"/a/c/d.zip"_s },
        HeaderCase { "RelativeRedirectKeepsCase", Base,
            "HTTP/1.1 301 Moved\r\nLOCATION:  Mixed/Case.ZIP \r\n", 2, 301, 0,
            u"http://h.example:81/a/b/Mixed/Case.ZIP"_s, u"/a/b/Mixed/Case.ZIP"_s },
        HeaderCase { "AbsolutePathKeepsCaseAndHost", Base,
            "HTTP/1.1 302 Found\r\nlocation: \\Patch\\V2.Rilo\r\n", 2, 302, 0,
            u"http://h.example:81/Patch/V2.Rilo"_s, u"/Patch/V2.Rilo"_s },
        HeaderCase { "AbsoluteAddress", Base,
            "HTTP/1.1 307 Temporary\r\nLocation: HTTP://Other.Host:8080/Files/Big.BIN\r\n", 2, 307, 0,
            u"HTTP://Other.Host:8080/Files/Big.BIN"_s, u"/Files/Big.BIN"_s },
        HeaderCase { "RedirectWithoutLocation", Base, "HTTP/1.1 302 Found\r\nServer: x\r\n", 3, 302, 0, Base,
            u"/a/b/e.zip"_s },
        HeaderCase { "ServerError", Base, "HTTP/1.1 503 Busy\r\n", 1, 503, 0, Base, u"/a/b/e.zip"_s },
        HeaderCase { "NotFound", Base, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n", 3, 404, 0, Base,
            u"/a/b/e.zip"_s },
        HeaderCase {
            "NoContentLength", Base, "HTTP/1.1 200 OK\r\nServer: x\r\n", 3, 200, 0, Base, u"/a/b/e.zip"_s },
        HeaderCase { "StatusLineWithoutReason", Base, "HTTP/1.1 200\r\nContent-Length: 5\r\n", 3, 0, 0, Base,
            u"/a/b/e.zip"_s },
        HeaderCase { "NoLineEnd", Base, "HTTP/1.1 200 OK", 3, 0, 0, Base, u"/a/b/e.zip"_s },
        HeaderCase { "NegativeContentLength", Base, "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n", 3, 200, 0, Base,
            u"/a/b/e.zip"_s },
        HeaderCase { "ContentLengthPastFourGiB", Base, "HTTP/1.1 200 OK\r\nContent-Length: 4294967299\r\n", 3, 200,
            0, Base, u"/a/b/e.zip"_s },
        HeaderCase { "ContentLengthThatIsNoNumber", Base, "HTTP/1.1 200 OK\r\nContent-Length: 12ab\r\n", 3, 200, 0,
            Base, u"/a/b/e.zip"_s },
        HeaderCase { "LargestContentLength", Base, "HTTP/1.1 200 OK\r\nContent-Length:  4294967295 \r\n", 0, 200,
            4294967295u, Base, u"/a/b/e.zip"_s }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HttpDownloadParse, ReadsHttpDatesAsUtc)
{
    // Day and month names are matched in any case. The third date below is a valid ISO form, yet
    // gives an invalid result because only the HTTP form is read.
    EXPECT_EQ(CHttpDownload::ParseHttpDate("sun, 06 nov 1994 08:49:37 gmt"),
        QDateTime(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC));
    EXPECT_EQ(CHttpDownload::ParseHttpDate("Thu, 17 Dec 2026 23:05:09 GMT"),
        QDateTime(QDate(2026, 12, 17), QTime(23, 5, 9), Qt::UTC));
    EXPECT_FALSE(CHttpDownload::ParseHttpDate("1994-11-06T08:49:37Z").isValid());
}

TEST(HttpDownloadParse, DateFieldSetsLastModifiedAndOtherFormsKeepTheParseTime)
{
    CHttpDownload engine;
    uint32_t length = 0;
    int status = 0;
    QDateTime modified;
    // The date in this answer is 784111777 seconds after the epoch. The same number is sent bare
    // in the second answer, so a parser that took it for a date would yield 1994 again.
    engine.ParseResponseHeader(
        "HTTP/1.1 200 OK\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\nContent-Length: 1\r\n", length,
        status, modified);
    EXPECT_EQ(modified.toSecsSinceEpoch(), 784111777);
    // One second is taken off so that a parse time cut to whole seconds still counts as not
    // earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    engine.ParseResponseHeader(
        "HTTP/1.1 200 OK\r\nLast-Modified: 784111777\r\nContent-Length: 1\r\n", length, status, modified);
    // modified still held the 1994 date from the first answer, so this also shows that the second
    // call overwrites it.
    EXPECT_GE(modified, before);
}

TEST(HttpDownloadParse, Base64FillsUp)
{
    // The inputs cover the padding cases: 19 bytes leave one over after six groups of three and
    // need two "=", two bytes need one, and an empty input gives an empty output.
    EXPECT_EQ(Base64Encode("Aladdin:open sesame"), "QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    EXPECT_EQ(Base64Encode("ab"), "YWI=");
    EXPECT_EQ(Base64Encode(""), "");
}

// ---------------------------------------------------------------------------------------------
// Downloads against scripted servers.

QByteArray Answer(const QByteArray& status, const QByteArray& fields, const QByteArray& body)
{
    // fields is pasted in as it is, so each field in it must bring its own "\r\n"; an empty string
    // is fine. The blank line after Connection ends the header.
    return "HTTP/1.1 " + status + "\r\n" + fields + "Connection: close\r\n\r\n" + body;
}

// A server that records each request and answers it with the next answer (the last repeats).
class ScriptedServer {
public:
    // answers must hold at least one entry, because Serve picks one for every connection.
    explicit ScriptedServer(std::vector<QByteArray> answers)
        : answers_(std::move(answers))
        , server_([this](int fd) { Serve(fd); })
    {
    }
    QString Url(const QString& path) const { return u"http://127.0.0.1:%1"_s.arg(server_.Port()) + path; }
    // Returns a copy made under the lock, so a test can index into it while Serve may still be
    // adding requests.
    std::vector<QByteArray> Requests()
    {
        std::lock_guard guard(lock_);
        return requests_;
    }
    int Accepted() const { return server_.Accepted(); }
    uint16_t Port() const { return static_cast<uint16_t>(server_.Port()); }

private:
    void Serve(int fd)
    {
        // Reads up to the blank line that ends the header. The requests here are GETs without a
        // body, so that is the whole request.
        const QByteArray request = ReadUntil(fd, "\r\n\r\n");
        QByteArray answer;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(request);
            // The request was pushed just before, so its count is at least 1. With three answers
            // the second request takes index 1; with one answer the fourth request takes min(4, 1)
            // - 1 = 0, the last answer again.
            answer = answers_[std::min(requests_.size(), answers_.size()) - 1];
        }
        // Sent after the lock is released, so a client that reads slowly can't block Requests().
        SendBytes(fd, answer);
    }

    std::mutex lock_;
    std::vector<QByteArray> requests_;
    std::vector<QByteArray> answers_;
    // Declared last, so it is constructed after and destroyed before the lock and lists that its
    // callback uses.
    TestServer server_;
};

class HttpDownloadTest : public ::testing::Test {
protected:
    QString Target() const { return dir.filePath(u"file.bin"_s); }
    // The partial file's name. Tests write to it beforehand to stage an interrupted download and
    // look at it afterwards to see whether it was kept, grown or moved away.
    QString Temp() const { return Target() + u".down"_s; }

    QTemporaryDir dir;
    CHttpDownload engine;
};

TEST_F(HttpDownloadTest, SendsTheRequestLineByLine)
{
    ScriptedServer server({ Answer("200 OK", "Content-Length: 3\r\n", "abc") });
    engine.Referer = u"http://before/x"_s;
    engine.ServerAuth = true;
    engine.User = u"ann"_s;
    engine.Password = u"pw"_s;
    ASSERT_EQ(engine.Download(server.Url(u"/patch/Rilo"_s), Target(), false), CHttpDownload::kDownloaded);
    ASSERT_EQ(server.Requests().size(), 1u);
    // Compared as one string, since the order of the lines counts as well as their text.
    // "YW5uOnB3" is the Base64 form of "ann:pw". No Range line appears because there is no partial
    // file.
    EXPECT_EQ(server.Requests()[0],
        "GET /patch/Rilo HTTP/1.1\r\n"
        "Authorization: Basic YW5uOnB3\r\n"
        "Host: 127.0.0.1\r\n"
        "Accept: */*\r\nPragma: no-cache\r\nCache-Control: no-cache\r\n"
        "User-Agent: HttpDownload/2.0\r\n"
        "Referer: http://before/x\r\n"
        "Connection: close\r\n\r\n");
    EXPECT_EQ(ReadBytes(Target()), "abc");
    EXPECT_FALSE(QFile::exists(Temp()));
}

TEST_F(HttpDownloadTest, ThroughAnHttpProxyTheRequestLineCarriesTheWholeAddress)
{
    ScriptedServer proxy({ Answer("200 OK", "Content-Length: 3\r\n", "abc") });
    engine.ProxyType = static_cast<int>(TProxyType::Http);
    engine.ProxyHost = u"127.0.0.1"_s;
    engine.ProxyPort = proxy.Port();
    engine.ProxyAuth = true;
    engine.ProxyUser = u"ann"_s;
    engine.ProxyPassword = u"pw"_s;
    // The .invalid domain is reserved and never resolves, so the download can succeed only if the
    // engine connects to the proxy and leaves the host name to it.
    ASSERT_EQ(
        engine.Download(u"http://update.invalid/patch/Rilo"_s, Target(), false), CHttpDownload::kDownloaded);
    ASSERT_EQ(proxy.Requests().size(), 1u);
    const QByteArray request = proxy.Requests()[0];
    EXPECT_TRUE(request.startsWith("GET http://update.invalid/patch/Rilo HTTP/1.1\r\n"
                                   "Proxy-Authorization: Basic YW5uOnB3\r\n"
                                   "Host: update.invalid\r\n"))
        << request.constData();
}

TEST_F(HttpDownloadTest, ResumesAPartialFileWithARange)
{
    const QByteArray part(1000, 'p');
    const QByteArray rest(500, 'r');
    // These 1000 bytes decide the rest: the request asks for "bytes=1000-", and the answer
    // delivers bytes 1000 to 1499, both included, which makes 500.
    ASSERT_TRUE(WriteBytes(Temp(), part));
    ScriptedServer server({ Answer(
        "206 Partial Content", "Content-Length: 500\r\nContent-Range: bytes 1000-1499/1500\r\n", rest) });
    ASSERT_EQ(engine.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kDownloaded);
    EXPECT_TRUE(server.Requests()[0].contains("\r\nRange: bytes=1000-\r\n"));
    EXPECT_TRUE(engine.Resume());
    // Total counts the whole file, 1000 bytes on disk plus the 500 of Content-Length, not just
    // this answer.
    EXPECT_EQ(engine.Total(), 1500u);
    EXPECT_EQ(engine.Done(), 1500u);
    EXPECT_EQ(ReadBytes(Target()), part + rest);
}

TEST_F(HttpDownloadTest, RefusesA206ThatDoesNotStartWhereThePartialFileEnds)
{
    const QByteArray part(1000, 'p');
    ASSERT_TRUE(WriteBytes(Temp(), part));
    // The starts tried are 0, 1001 and none given, while the partial file ends at 1000. Appending
    // would repeat bytes in the first case and leave a gap of one in the second.
    for (const QByteArray& range : { QByteArray("Content-Range: bytes 0-499/1500\r\n"),
             QByteArray("Content-Range: bytes 1001-1499/1500\r\n"), QByteArray() }) {
        ScriptedServer server(
            { Answer("206 Partial Content", "Content-Length: 500\r\n" + range, QByteArray(500, 'x')) });
        CHttpDownload fresh;
        EXPECT_EQ(fresh.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kFailed)
            << range.constData();
        // The partial file must survive each refusal untouched; the next round of the loop relies
        // on it too.
        EXPECT_EQ(ReadBytes(Temp()), part);
        EXPECT_FALSE(QFile::exists(Target()));
    }
}

TEST_F(HttpDownloadTest, AServerIgnoringTheRangeRefillsTheFileFromItsStart)
{
    ASSERT_TRUE(WriteBytes(Temp(), QByteArray(1000, 'p')));
    // A 200 answer carries the file from byte 0 even though a range was asked for. The 1000 old
    // bytes must be cut away, or "full" would be followed by 996 stale ones.
    ScriptedServer server({ Answer("200 OK", "Content-Length: 4\r\n", "full") });
    ASSERT_EQ(engine.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kDownloaded);
    EXPECT_FALSE(engine.Resume());
    EXPECT_EQ(engine.Total(), 4u);
    EXPECT_EQ(ReadBytes(Target()), "full");
}

TEST_F(HttpDownloadTest, ForceIgnoresThePartialFile)
{
    ASSERT_TRUE(WriteBytes(Temp(), QByteArray(1000, 'p')));
    ScriptedServer server({ Answer("200 OK", "Content-Length: 4\r\n", "full") });
    // The third argument forces a fresh start: the partial file is neither offered as a range nor
    // kept.
    ASSERT_EQ(engine.Download(server.Url(u"/f"_s), Target(), true), CHttpDownload::kDownloaded);
    EXPECT_FALSE(server.Requests()[0].contains("Range:"));
    EXPECT_EQ(ReadBytes(Target()), "full");
}

TEST_F(HttpDownloadTest, RefusesWhenTheDiskLacksRoomAndWritesNothing)
{
    ScriptedServer server({ Answer("200 OK", "Content-Length: 3000000\r\n", "") });
    QString askedFolder;
    // Replaces the real disk query and notes which folder it was asked about. The answer announces
    // 3,000,000 bytes against 2,000,000 free, so the engine has to refuse before it creates the
    // partial file.
    engine.FreeSpace = [&](const QString& folder) -> std::optional<uint64_t> {
        askedFolder = folder;
        return 2000000;
    };
    EXPECT_EQ(engine.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kFailed);
    EXPECT_TRUE(engine.DiskShortage());
    EXPECT_EQ(askedFolder, QFileInfo(Target()).absolutePath());
    EXPECT_FALSE(QFile::exists(Temp()));
    EXPECT_FALSE(QFile::exists(Target()));
}

TEST_F(HttpDownloadTest, ALengthThatIsNegativeOrPastFourGiBFailsWithoutCountingAsDownloaded)
{
    // Cut to 32 bits, 4294967299 and -4294967293 both become 3, and -1 becomes 4294967295.
    for (const QByteArray& length : { QByteArray("-1"), QByteArray("4294967299"), QByteArray("-4294967293") }) {
        SCOPED_TRACE(length.toStdString());
        // A wrapped length would read as 3 bytes, and "abc" as the whole file.
        ScriptedServer server({ Answer("200 OK", "Content-Length: " + length + "\r\n", "abc") });
        CHttpDownload download;
        // With 1,000,000 bytes free, a length of -1 that wrapped to 4294967295 would be reported
        // as a disk shortage. That DiskShortage() stays false shows the length was refused on its
        // own account.
        download.FreeSpace = [](const QString&) -> std::optional<uint64_t> { return 1'000'000; };
        EXPECT_EQ(download.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kFailed);
        EXPECT_FALSE(download.DiskShortage());
        EXPECT_FALSE(QFile::exists(Target()));
    }
}

TEST_F(HttpDownloadTest, AFailedFreeSpaceQueryRefusesToo)
{
    ScriptedServer server({ Answer("200 OK", "Content-Length: 3\r\n", "abc") });
    // An unknown amount of free space counts as too little, even for 3 bytes.
    engine.FreeSpace = [](const QString&) -> std::optional<uint64_t> { return std::nullopt; };
    EXPECT_EQ(engine.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kFailed);
    EXPECT_TRUE(engine.DiskShortage());
}

TEST_F(HttpDownloadTest, ReconnectionsAfterBrokenBodiesAreBounded)
{
    // Every answer breaks off after 10 of its 1,000 bytes.
    ScriptedServer server({ Answer("200 OK", "Content-Length: 1000\r\n", QByteArray(10, 'x')) });
    // Three reconnections on top of the first connection make four requests, and each of the four
    // breaks off, so Interruptions() is 4 as well.
    engine.MaxReconnections = 3;
    EXPECT_EQ(engine.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kFailed);
    EXPECT_EQ(server.Requests().size(), 4u);
    EXPECT_EQ(engine.Interruptions(), 4);
    EXPECT_FALSE(QFile::exists(Target()));
}

TEST_F(HttpDownloadTest, RetriesServerErrorsOnlyWhenAsked)
{
    const std::vector<QByteArray> answers = { Answer("500 Internal", "", ""), Answer("503 Busy", "", ""),
        Answer("200 OK", "Content-Length: 2\r\n", "ok") };
    {
        // By default the first 500 ends the download after one request. The inner block ends this
        // server before the second one starts the same answers from the beginning.
        ScriptedServer server(answers);
        EXPECT_EQ(engine.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kFailed);
        EXPECT_EQ(server.Requests().size(), 1u);
    }
    ScriptedServer server(answers);
    CHttpDownload retrying;
    // With this mode the 500 and the 503 each lead to another request, and the third is answered
    // with the file.
    retrying.RetryMode = 2;
    EXPECT_EQ(retrying.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kDownloaded);
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_EQ(ReadBytes(Target()), "ok");
}

TEST_F(HttpDownloadTest, AnAddressWithoutSchemeGetsOne)
{
    ScriptedServer server({ Answer("200 OK", "Content-Length: 2\r\n", "ok") });
    EXPECT_EQ(
        engine.Download(u"127.0.0.1:%1/f"_s.arg(server.Port()), Target(), false), CHttpDownload::kDownloaded);
    EXPECT_EQ(engine.Url(), u"http://127.0.0.1:%1/f"_s.arg(server.Port()));
    EXPECT_EQ(engine.Download(u"127.0.0.1"_s, Target(), false), CHttpDownload::kFailed);
    EXPECT_EQ(engine.Download(server.Url(u"/f"_s), u"  "_s, false), CHttpDownload::kFailed);
}

TEST_F(HttpDownloadTest, AFileAlreadyCompleteIsLeftAlone)
{
    // The partial file holds the whole file with the server's time; the server ignores the range.
    ASSERT_TRUE(WriteBytes(Temp(), "done"));
    QFile temp(Temp());
    ASSERT_TRUE(temp.open(QIODevice::ReadWrite));
    // Gives the partial file exactly the time in Last-Modified. Set after the content is written,
    // since writing would move the time on again.
    ASSERT_TRUE(temp.setFileTime(
        QDateTime::fromSecsSinceEpoch(784111777, Qt::UTC), QFileDevice::FileModificationTime));
    temp.close();
    ScriptedServer server({ Answer(
        "200 OK", "Content-Length: 4\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n", "DONE") });
    // Equal size and time mean there is nothing to fetch. The server's "DONE" differs from the
    // "done" on disk only in case, so any overwriting would show. The file also keeps its ".down"
    // name.
    EXPECT_EQ(engine.Download(server.Url(u"/f"_s), Target(), false), CHttpDownload::kAlreadyComplete);
    EXPECT_EQ(ReadBytes(Temp()), "done");
    EXPECT_FALSE(QFile::exists(Target()));
}

TEST_F(HttpDownloadTest, ReportsProgressOnTheGuiThreadFromTheWorker)
{
    EnsureApplication();
    const QByteArray body(25000, 'b');
    ScriptedServer server({ Answer("200 OK", "Content-Length: 25000\r\n", body) });
    std::vector<TDownloadProgress> reports;
    bool allOnGuiThread = true;
    engine.NotifyEnabled = true;
    engine.NotifyMessage = 1200;
    engine.NotifyWindow.Handler = [&](unsigned message, int wParam, const TDownloadProgress& progress) {
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread()
            && message == 1200 && wParam == 2;
        reports.push_back(progress);
    };
    // Only prepares the worker; it begins with ResumeWorker().
    ASSERT_TRUE(engine.StartDownload(server.Url(u"/dir/pkg.rilo"_s), Target()));
    engine.ResumeWorker();
    std::atomic<bool> ended { false };
    // WaitWorker() blocks, and the reports need this thread's event loop to be delivered. Waiting
    // on a second thread leaves this one free to pump events until the worker has ended.
    std::thread waiter([&] {
        engine.WaitWorker();
        ended = true;
    });
    EXPECT_TRUE(PumpUntil([&] { return ended.load(); }));
    waiter.join();
    EXPECT_EQ(engine.Result(), CHttpDownload::kDownloaded);
    EXPECT_TRUE(allOnGuiThread);
    // 25,000 bytes fill two blocks of 10,240 and one of 4,520, which gives 3 + 3 = 6 reports. The
    // socket may hand over smaller pieces, so more are allowed.
    ASSERT_GE(reports.size(), 6u); // 2, 1, 3, then one per block of at most 10,240 bytes
    EXPECT_EQ(reports[0].Code, 2);
    EXPECT_EQ(reports[1].Code, 1);
    EXPECT_EQ(reports[2].Code, 3);
    EXPECT_EQ(reports[0].Done, 0u);
    EXPECT_EQ(reports.back().Code, 3);
    EXPECT_EQ(reports.back().Done, 25000u);
    EXPECT_EQ(reports.back().Total, 25000u);
    // The name comes from the address, not from the target, which is called file.bin.
    EXPECT_EQ(reports.back().FileName, u"pkg.rilo"_s);
}

TEST_F(HttpDownloadTest, StopsBetweenBlocks)
{
    std::promise<void> stopped;
    std::shared_future<void> stoppedSeen = stopped.get_future().share();
    // Sends 100 bytes, holds back until the test has called Stop(), then sends 100 more. ReadAll
    // keeps the connection open until the client closes it, so the download can end by the stop
    // and not by a broken body.
    TestServer server([&](int fd) {
        ReadUntil(fd, "\r\n\r\n");
        SendBytes(fd, Answer("200 OK", "Content-Length: 1000\r\n", QByteArray(100, 'a')));
        stoppedSeen.wait();
        SendBytes(fd, QByteArray(100, 'b'));
        ReadAll(fd);
    });
    ASSERT_TRUE(engine.StartDownload(u"http://127.0.0.1:%1/f"_s.arg(server.Port()), Target()));
    engine.ResumeWorker();
    // Waits until the first block is in the file, then stops.
    ASSERT_TRUE(PumpUntil([&] { return QFileInfo(Temp()).size() == 100; }));
    // Must come before the promise is fulfilled. Otherwise the worker could take the second block
    // before it was told to stop, and would then wait for a third that never comes.
    engine.Stop();
    stopped.set_value();
    engine.WaitWorker();
    EXPECT_EQ(engine.Result(), CHttpDownload::kStopped);
    // The block that was on its way is still written, 100 + 100 bytes, and the partial file stays
    // for a later resume.
    EXPECT_EQ(QFileInfo(Temp()).size(), 200);
    EXPECT_FALSE(QFile::exists(Target()));
}

TEST_F(HttpDownloadTest, StoppedBeforeItRunsItConnectsNowhere)
{
    ScriptedServer server({ Answer("200 OK", "Content-Length: 2\r\n", "ok") });
    ASSERT_TRUE(engine.StartDownload(server.Url(u"/f"_s), Target()));
    // Stop() before ResumeWorker() must be remembered: the worker still runs and ends, but reports
    // kStopped without opening a connection.
    engine.Stop();
    engine.ResumeWorker();
    engine.WaitWorker();
    EXPECT_EQ(engine.Result(), CHttpDownload::kStopped);
    EXPECT_EQ(server.Accepted(), 0);
}

} // namespace
