/*
 * Drives ReportWebService against a local SOAP server process and checks what the caller gets: a
 * reply, an empty optional or a TSoapError. The fixture is started with a script of answer modes,
 * used one per request in order, and it reports each request before answering it, so a test can
 * make the call first and read the request afterwards. The cancel test makes its call on a second
 * thread, because the call blocks while the answer is held.
 */
#include "telephony/report_web_service.h"

#include "telephony/peer/soap_fixture.h"
#include "telephony/telephony_test_support.h"

#include <gtest/gtest.h>

#include <exception>
#include <thread>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

TEST(ReportWebServicePeer, EachKindOfAnswerGivesItsResult)
{
    struct Case {
        const char* mode;
        bool fails;
        const char* guID; // nullptr: no reply
    };
    const Case cases[] = {
        {"accept", false, "{G}"},
        {"accept-ref", false, "{G}"},
        {"other", false, "{00000000-0000-0000-0000-000000000000}"},
        {"nil", false, nullptr},
        {"fault", true, nullptr},
        {"fault-200", true, nullptr},
        {"status-503", true, nullptr},
        {"drop", true, nullptr},
    };
    QStringList modes;
    for (const Case& c : cases)
        modes << QString::fromUtf8(c.mode);
    test::TSoapFixture fixture(modes);
    ReportWebService service(fixture.Settings());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        std::optional<ResposeInfo> reply;
        bool failed = false;
        try {
            reply = service.saveReprot(test::MakeWebReport(u"{G}"_s));
        } catch (const TSoapError&) {
            failed = true;
        }
        // Taken after failed calls too: a request left in the queue would be compared with the
        // next case's mode.
        const QJsonObject request = fixture.NextRequest();
        EXPECT_EQ(request.value(u"mode"_s).toString(), QString::fromUtf8(c.mode));
        EXPECT_EQ(test::TSoapFixture::Field(request, "time"), u"42"_s);
        EXPECT_EQ(failed, c.fails);
        if (c.guID) {
            ASSERT_TRUE(reply.has_value());
            EXPECT_EQ(reply->guID, QString::fromUtf8(c.guID));
            EXPECT_EQ(reply->flg, u"1"_s);
        } else {
            EXPECT_FALSE(reply.has_value());
        }
    }
}

TEST(ReportWebServicePeer, AnUnreachableServiceIsAnError)
{
    TReportServiceSettings settings;
    settings.ReportHost = u"127.0.0.1:1"_s; // nothing listens there
    ReportWebService service(settings);
    EXPECT_THROW(service.saveReprot(test::MakeWebReport(u"{G}"_s)), TSoapError);
}

TEST(ReportWebServicePeer, CancelAbortsACallInProgressAndRefusesLaterOnes)
{
    test::TSoapFixture fixture({u"hold"_s});
    ReportWebService service(fixture.Settings());
    bool failed = false;
    // The main thread reads failed only after join, so the flag needs no lock.
    std::thread caller([&] {
        try {
            service.saveReprot(test::MakeWebReport(u"{G}"_s));
        } catch (const TSoapError&) {
            failed = true;
        }
    });
    fixture.NextRequest(); // the call is now waiting for the held answer
    service.Cancel();
    caller.join();
    EXPECT_TRUE(failed);
    EXPECT_THROW(service.saveReprot(test::MakeWebReport(u"{H}"_s)), TSoapError);
    fixture.Release();
    // NextRequest already took the first request, so a call for {H} that had gone out would be the
    // one entry here.
    EXPECT_TRUE(fixture.TakeReported().empty()); // the refused call never left
}

} // namespace
} // namespace rilo
