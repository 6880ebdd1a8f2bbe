// Every reply of the telephony side's HTTP clients is bounded: in length by what its request can
// return, and in time as a whole, against servers that never end a reply.

#include "telephony/report_web_service.h"
#include "telephony/sip_auth_service.h"
#include "telephony/voice_mail_http.h"

#include "support/hostile_http_server.h"

#include <gtest/gtest.h>

#include <QBuffer>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::HostileHttpServer;

// Parts of the exception texts. They tell which bound ended a request, which the mere fact that it
// threw would not.
constexpr char kTooLong[] = "reply is longer than";
constexpr char kTooSlow[] = "time limit";

// What a request threw; "returned" when it threw nothing.
template <typename Request>
std::string Failure(Request request)
{
    // Turning the exception into text lets a request run on another thread and be judged by the
    // test. "returned" contains none of the texts looked for, so a request that ends normally
    // fails the check.
    try {
        request();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "returned";
}

// A request of the voice-mail client: how it is made and the time it may take.
struct VoiceMailCase {
    const char* name;
    qint64 timeLimitMs;
    // Only the download writes to the target; the other two take it so that all cases can be run
    // alike.
    std::function<void(TVoiceMailHttp&, const QString& url, QBuffer& target)> run;
};

const std::vector<VoiceMailCase>& VoiceMailCases()
{
    static const std::vector<VoiceMailCase> cases {
        { "download", TVoiceMailHttp::kTransferTimeLimitMs,
            [](TVoiceMailHttp& http, const QString& url, QBuffer& target) { http.Get(url, target, 1000); } },
        { "upload", TVoiceMailHttp::kTransferTimeLimitMs,
            [](TVoiceMailHttp& http, const QString& url, QBuffer&) {
                http.Post(url, "multipart/form-data; boundary=b", "--b\r\nbody\r\n--b--\r\n");
            } },
        { "delete", TVoiceMailHttp::kRequestTimeLimitMs,
            [](TVoiceMailHttp& http, const QString& url, QBuffer&) { http.PostEmptyForm(url); } },
    };
    return cases;
}

TEST(VoiceMailHttpBoundsTest, ReplyThatNeverEndsIsCutOffAtWhatTheRequestCanReturn)
{
    HostileHttpServer endless(HostileHttpServer::kEndless);
    for (const VoiceMailCase& item : VoiceMailCases()) {
        TVoiceMailHttp http;
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        EXPECT_NE(Failure([&] { item.run(http, endless.Url(u"/f"_s), target); }).find(kTooLong), std::string::npos)
            << item.name;
        // The bound is the 1000 bytes handed to Get. What arrived before the cut may fill it but
        // not pass it.
        EXPECT_LE(target.size(), 1000) << item.name;
    }
}

TEST(VoiceMailHttpBoundsTest, DownloadAnnouncedLongerThanItsBoundIsRefusedBeforeItsBody)
{
    // The header announces 100000000 bytes against a bound of 1000, so the request can be refused
    // on the length alone. The empty target shows that no byte of the body was passed on.
    HostileHttpServer endless(HostileHttpServer::kEndless, "Content-Length: 100000000\r\n");
    TVoiceMailHttp http;
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    EXPECT_NE(Failure([&] { http.Get(endless.Url(u"/f"_s), target, 1000); }).find(kTooLong), std::string::npos);
    EXPECT_EQ(target.size(), 0);
}

TEST(VoiceMailHttpBoundsTest, TrickleCannotHoldARequestOpenPastItsTimeLimit)
{
    for (const VoiceMailCase& item : VoiceMailCases()) {
        HostileHttpServer trickle(HostileHttpServer::kTrickle);
        // The request reads its time from this counter on its own thread, hence the atomic. Moving
        // the counter uses up the whole limit without real waiting.
        std::atomic<qint64> now = 0;
        TVoiceMailHttp http;
        http.SetClock([&now] { return now.load(); });
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        // Declared last, so it is destroyed first: the destructor of a std::async future waits for
        // the thread, which still uses the server, the client and the target.
        auto failure = std::async(
            std::launch::async, [&] { return Failure([&] { item.run(http, trickle.Url(u"/f"_s), target); }); });
        // The clock may move only after the request has begun. Moved earlier, the request could
        // take the limit as its starting time and then never see any time pass.
        EXPECT_TRUE(trickle.WaitUntilTrickling()) << item.name;
        now = item.timeLimitMs;
        // The 60 real seconds only keep the test from waiting forever. Both get() and the future's
        // destructor block until the thread ends, so the connection has to be closed when this
        // wait runs out.
        const bool ended = failure.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!ended)
            http.CloseConnection(); // the test fails, and does not hang
        EXPECT_TRUE(ended) << item.name;
        EXPECT_NE(failure.get().find(kTooSlow), std::string::npos) << item.name;
    }
}

TEST(VoiceMailHttpBoundsTest, CloseBeforeTheRequestBeginsFailsItUnsentAndOnlyIt)
{
    HostileHttpServer endless(HostileHttpServer::kEndless);
    TVoiceMailHttp http;
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    // No request is running yet, so the close is kept for the next one, which fails without
    // connecting. That uses it up, and the second Get reaches the server as the first connection
    // it accepts.
    http.CloseConnection();
    EXPECT_NE(Failure([&] { http.Get(endless.Url(u"/f"_s), target, 1000); }).find("closed"), std::string::npos);
    EXPECT_EQ(endless.Accepted(), 0);
    // The next request runs as usual (and meets the endless reply).
    EXPECT_NE(Failure([&] { http.Get(endless.Url(u"/f"_s), target, 1000); }).find(kTooLong), std::string::npos);
    EXPECT_EQ(endless.Accepted(), 1);
}

// A call of a SOAP service: its time limit and a way to make the call on a server.
struct SoapCase {
    const char* name;
    // The call builds its own settings and service and returns the failure as text, so the whole
    // of it can run on another thread. An empty clock is allowed and leaves Limits.Clock empty.
    std::function<std::string(const QString& hostPort, std::function<qint64()> clock)> call;
    qint64 timeLimitMs;
};

const std::vector<SoapCase>& SoapCases()
{
    // Each limit is read from default settings, the same ones the call starts from, and turned
    // from seconds into the clock's milliseconds. A changed default therefore carries the tests
    // along.
    static const std::vector<SoapCase> cases {
        { "authorisation",
            [](const QString& hostPort, std::function<qint64()> clock) {
                TSipAuthSettings settings;
                settings.AuthHost = hostPort;
                settings.Limits.Clock = std::move(clock);
                AuthServiceSoap service(settings);
                return Failure([&] { service.getAuthentication(RequestAuthData {}); });
            },
            TSipAuthSettings().Limits.RequestTimeoutSecs * 1000LL },
        { "report",
            [](const QString& hostPort, std::function<qint64()> clock) {
                TReportServiceSettings settings;
                settings.ReportHost = hostPort;
                settings.Limits.Clock = std::move(clock);
                ReportWebService service(settings);
                return Failure([&] { service.saveReprot(Report {}); });
            },
            TReportServiceSettings().Limits.RequestTimeoutSecs * 1000LL },
    };
    return cases;
}

TEST(SoapBoundsTest, ReplyThatNeverEndsIsCutOff)
{
    HostileHttpServer endless(HostileHttpServer::kEndless);
    // Unlike the download, these calls pass no length, so the bound met here is the service's own.
    for (const SoapCase& item : SoapCases())
        EXPECT_NE(item.call(endless.HostPort(), {}).find(kTooLong), std::string::npos) << item.name;
}

TEST(SoapBoundsTest, TrickleCannotHoldACallOpenPastItsTimeLimit)
{
    for (const SoapCase& item : SoapCases()) {
        HostileHttpServer trickle(HostileHttpServer::kTrickle);
        std::atomic<qint64> now = 0;
        auto failure = std::async(
            std::launch::async, [&] { return item.call(trickle.HostPort(), [&now] { return now.load(); }); });
        ASSERT_TRUE(trickle.WaitUntilTrickling()) << item.name;
        // The call began at 0, so this jump makes exactly the limit pass; reaching it is enough,
        // it need not be exceeded.
        now = item.timeLimitMs;
        ASSERT_EQ(failure.wait_for(std::chrono::seconds(60)), std::future_status::ready) << item.name;
        EXPECT_NE(failure.get().find(kTooSlow), std::string::npos) << item.name;
    }
}

} // namespace
} // namespace rilo
