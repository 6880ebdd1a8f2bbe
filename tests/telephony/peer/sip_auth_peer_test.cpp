/*
 * Runs TSipAuthController against a local authorization server and checks which result comes back
 * for which request, and whether it came from the service or the cache. Start makes the server
 * first, because the controller's settings need its address, then hooks up two callbacks that
 * append to the fixture's vectors. A test calls Request, runs the event loop in WaitForResults and
 * compares the vectors with the server's log, whose entries are numbered from 1. Hold and Release
 * keep the server from answering while further requests queue up, and the manual clock decides
 * when a cached grant is too old.
 */
#include "telephony/sip_auth_controller.h"

#include "sip_auth_server.h"
#include "telephony/cipher_component.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kKey = u"0123456789ABCDEF0123456789abcdef0123456789ABCDEF"_s;
const std::string kKeyText = kKey.toStdString();
constexpr char kProxy[] = "sip:127.0.0.25";
const QString kCaller = u"100001001"_s;

struct TAuthResult {
    int Code = 0;
    std::optional<TSipAuthInfo> Grant;
    int Request = 0;
};

class SipAuthPeerTest : public ::testing::Test {
protected:
    SipAuthPeerTest() { test::EnsureApplication(); }

    static peers::SipAuthServerOptions Options()
    {
        peers::SipAuthServerOptions options;
        options.key = kKeyText;
        options.proxy = kProxy;
        options.accounts = { { kCaller.toStdString(), "demo1001" } };
        // The two codes lie on either side of 2000: 1004 comes with a grant, 2104 without one.
        options.refusals = { { "444", 2104 }, { "555", 1004 } };
        options.faults = { "666" };
        options.garbled = { "777" };
        return options;
    }

    // The defaults give both sides the same key and machine ids that are ready at once. A test
    // replaces one argument to get an empty key, a differing key or a look-up that blocks.
    void Start(peers::SipAuthServerOptions options = Options(), QString key = kKey,
        TMachineIdsLookUp ids = TMachineIds { u"000906EA178BFBFF"_s, u"00-00-00-00"_s })
    {
        server = std::make_unique<peers::SipAuthServer>(std::move(options));
        TSipAuthSettings settings;
        settings.AuthHost = QString::fromStdString(server->Address());
        settings.CipherKey = key;
        controller = std::make_unique<TSipAuthController>(settings, &cipher, std::move(ids), clock.Source());
        controller->SetOnRequest([this](const QString&, const QString& callee, int request) {
            requested.push_back(callee);
            requestNumbers.push_back(request);
        });
        controller->SetOnResult([this](int code, std::unique_ptr<TSipAuthInfo> grant, int request) {
            // The callback owns the grant, which ends with the call, so a copy is kept; nullopt
            // records that none came.
            results.push_back({ code, grant ? std::optional<TSipAuthInfo>(*grant) : std::nullopt, request });
        });
    }

    // Waits until count results came.
    void WaitForResults(size_t count)
    {
        ASSERT_TRUE(test::PumpUntil([&] { return results.size() >= count; })) << results.size();
    }

    void ExpectCleanRequest(size_t number, const std::string& callee)
    {
        // Reads an entry of the server's log without using it up, so a test may ask for the same
        // number again.
        const peers::ScriptEvent request = server->WaitForRequest(number);
        EXPECT_EQ(request.at("errors"), "");
        EXPECT_EQ(request.at("from"), kCaller.toStdString());
        EXPECT_EQ(request.at("to"), callee);
        // The computer field joins both ids with a semicolon, and the mac field repeats the second
        // one alone.
        EXPECT_EQ(request.at("computer"), "000906EA178BFBFF;00-00-00-00");
        EXPECT_EQ(request.at("mac"), "00-00-00-00");
    }

    // The controller gets a pointer to the cipher and a source from the clock, so both are
    // declared before it and destroyed after it.
    TCipherComponent cipher { QString::fromUtf8(RILO_PROGRAM_DIR) };
    test::ManualClock clock;
    std::unique_ptr<peers::SipAuthServer> server;
    std::unique_ptr<TSipAuthController> controller;
    std::vector<QString> requested;
    std::vector<int> requestNumbers;
    std::vector<TAuthResult> results;
};

TEST_F(SipAuthPeerTest, RequestsCarryTheMachineIdsLookedUpOffTheGuiThreadAndWaitForThemUnheld)
{
    // The look-up blocks on released until the test sets the promise, so the checks before that
    // see the controller while the ids are still missing.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> lookedUpOn;
    Start(Options(), kKey, TMachineIdsLookUp(std::function<TMachineIds()>([&, released] {
        lookedUpOn.set_value(std::this_thread::get_id());
        released.wait();
        return TMachineIds { u"000806EA178BFBFF"_s, u"02-1a-2b-3c-4d-5e"_s };
    })));
    // The look-up has not ended: the requests wait for it, and the GUI thread does not.
    EXPECT_EQ(controller->Request(kCaller, u"100001002"_s, u"ua"_s), 1);
    EXPECT_EQ(controller->Request(kCaller, u"100001003"_s, u"ua"_s), 1);
    EXPECT_EQ(requested, (std::vector<QString> { u"100001002"_s, u"100001003"_s }));
    EXPECT_TRUE(results.empty());
    // Two requests were made and neither has a result, yet the pending count is 0 during the
    // look-up.
    EXPECT_EQ(controller->PendingCount(), 0);
    // The look-up stores its thread id before it blocks, so this get returns although release has
    // not been set.
    EXPECT_NE(lookedUpOn.get_future().get(), std::this_thread::get_id());

    release.set_value();
    WaitForResults(2);
    for (size_t number : { 1u, 2u }) {
        const peers::ScriptEvent request = server->WaitForRequest(number);
        EXPECT_EQ(request.at("errors"), "");
        EXPECT_EQ(request.at("computer"), "000806EA178BFBFF;02-1a-2b-3c-4d-5e");
        EXPECT_EQ(request.at("mac"), "02-1a-2b-3c-4d-5e");
    }
    for (const TAuthResult& result : results)
        EXPECT_EQ(result.Code, 0);
}

TEST_F(SipAuthPeerTest, GrantCarriesTheCallersSipAccountAndIsAnsweredFromTheCacheForFiveSeconds)
{
    Start();
    EXPECT_EQ(controller->Request(kCaller, u"100001002"_s, u"Rilo 2.00.2405 Beta"_s), 1);
    WaitForResults(1);
    ExpectCleanRequest(1, "100001002");
    ASSERT_EQ(results[0].Code, 0);
    ASSERT_TRUE(results[0].Grant);
    const TSipAuthInfo grant = *results[0].Grant;
    EXPECT_EQ(grant.TransactionId.toStdString(), server->WaitForRequest(1).at("transaction"));
    EXPECT_EQ(grant.CalleeId, u"100001002"_s);
    EXPECT_EQ(grant.UserName, kCaller);
    EXPECT_EQ(grant.Password, u"demo1001"_s);
    EXPECT_EQ(grant.ProxyURI, QString::fromLatin1(kProxy));
    EXPECT_EQ(grant.PhoneNumber, u"100001002"_s);
    EXPECT_EQ(grant.Timeout, 60);

    // Answered at once from the cache, without traffic; the request event still comes first.
    clock.Advance(4999);
    EXPECT_EQ(controller->Request(kCaller, u"100001002"_s, u"ua"_s), 1);
    // Nothing pumps the event loop here: a cached result is delivered before Request returns.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[1].Code, kSipAuthFromCache);
    ASSERT_TRUE(results[1].Grant);
    EXPECT_EQ(results[1].Grant->TransactionId, grant.TransactionId);
    EXPECT_EQ(requested, (std::vector<QString> { u"100001002"_s, u"100001002"_s }));

    // After five seconds the service is asked again.
    clock.Advance(1);
    // The grant is now 4999 + 1 = 5000 ms old, so an entry of exactly five seconds no longer
    // counts.
    controller->Request(kCaller, u"100001002"_s, u"ua"_s);
    WaitForResults(3);
    EXPECT_EQ(results[2].Code, 0);
    ExpectCleanRequest(2, "100001002");
    // Three requests were made, but the one answered from the cache never reached the server.
    EXPECT_EQ(server->RequestCount(), 2u);
}

TEST_F(SipAuthPeerTest, RefusalsReachTheCallerOnceAndAreNeverCached)
{
    Start();
    struct Case {
        QString callee;
        int code;
    };
    const Case cases[] = { { u"444"_s, 2104 }, { u"555"_s, 1004 } };
    size_t number = 0;
    for (const Case& c : cases) {
        // The clock stands still between the rounds, so a refusal that had been cached would
        // answer the second one.
        for (int round = 0; round < 2; ++round) {
            // Cleared so that index 0 is this round's result. The server's log is not cleared, so
            // number runs on from 1 to 4.
            results.clear();
            controller->Request(kCaller, c.callee, u"ua"_s);
            WaitForResults(1);
            ExpectCleanRequest(++number, c.callee.toStdString());
            EXPECT_EQ(results[0].Code, c.code);
            EXPECT_NE(results[0].Code, kSipAuthFromCache);
            // 2000 and above carry no grant; a reply fires its result once.
            EXPECT_EQ(results[0].Grant.has_value(), c.code < 2000);
            EXPECT_EQ(results.size(), 1u);
        }
    }
    EXPECT_EQ(controller->Cache().Count(), 0);
    EXPECT_EQ(server->RequestCount(), 4u);
}

TEST_F(SipAuthPeerTest, EachReplyIsDeliveredForItsOwnRequestNotAnOlderCachedOne)
{
    Start();
    server->Hold();
    controller->Request(kCaller, u"100001002"_s, u"ua"_s);
    // The first request must have reached the held server before the others are made; only then do
    // they queue behind it.
    server->WaitForRequest(1);
    // Both wait behind the held one; nothing is cached yet, so both go out.
    controller->Request(kCaller, u"100001002"_s, u"ua"_s);
    controller->Request(kCaller, u"200"_s, u"ua"_s);
    server->Release();
    WaitForResults(3);

    // Results are matched by transaction and not by position, so the check holds in whatever order
    // the replies come.
    std::map<std::string, std::string> calleeOfTransaction;
    for (size_t i = 1; i <= 3; ++i) {
        const peers::ScriptEvent request = server->WaitForRequest(i);
        calleeOfTransaction[request.at("transaction")] = request.at("to");
    }
    std::set<QString> delivered;
    for (const TAuthResult& result : results) {
        EXPECT_EQ(result.Code, 0);
        ASSERT_TRUE(result.Grant);
        const std::string transaction = result.Grant->TransactionId.toStdString();
        ASSERT_TRUE(calleeOfTransaction.count(transaction)) << transaction;
        EXPECT_EQ(calleeOfTransaction[transaction], result.Grant->CalleeId.toStdString());
        EXPECT_EQ(result.Grant->PhoneNumber, result.Grant->CalleeId);
        delivered.insert(result.Grant->TransactionId);
    }
    // Two of the three requests name the same callee. Had one been answered with the other's
    // grant, its transaction would repeat and the set would hold 2.
    EXPECT_EQ(delivered.size(), 3u);
}

TEST_F(SipAuthPeerTest, FailingRequestsDoNotStrandTheOnesQueuedBehindThem)
{
    Start();
    server->Hold();
    controller->Request(kCaller, u"100001002"_s, u"ua"_s);
    // Fixes the order for the checks below: one request is in flight and the next three wait.
    server->WaitForRequest(1);
    controller->Request(kCaller, u"200"_s, u"ua"_s);
    controller->Request(kCaller, u"666"_s, u"ua"_s); // a SOAP fault
    controller->Request(kCaller, u"777"_s, u"ua"_s); // a state code that is not a number
    server->Release();
    WaitForResults(4);

    // Newest first.
    EXPECT_EQ(server->WaitForRequest(2).at("to"), "777");
    EXPECT_EQ(server->WaitForRequest(3).at("to"), "666");
    EXPECT_EQ(server->WaitForRequest(4).at("to"), "200");
    std::vector<int> codes;
    for (const TAuthResult& result : results)
        codes.push_back(result.Code);
    // In the order delivered: 100001002 is granted, 777 has an unreadable state code, 666 is a
    // SOAP fault and 200 is granted. The two failures give different codes.
    EXPECT_EQ(codes, (std::vector<int> { 0, kSipAuthNoRequest, kSipAuthNoReply, 0 }));
    // Each result names the request it answers, failures included.
    std::vector<int> answered;
    for (const TAuthResult& result : results)
        answered.push_back(result.Request);
    ASSERT_EQ(requestNumbers.size(), 4u);
    // The request in flight ends first, then the queue empties from its newest entry, so the
    // numbers come back as 0, 3, 2, 1.
    EXPECT_EQ(answered,
        (std::vector<int> { requestNumbers[0], requestNumbers[3], requestNumbers[2], requestNumbers[1] }));
    ASSERT_TRUE(results[3].Grant);
    EXPECT_EQ(results[3].Grant->CalleeId, u"200"_s);
    EXPECT_EQ(controller->PendingCount(), 0);
}

TEST_F(SipAuthPeerTest, WithoutAKeyNothingIsSent)
{
    Start(Options(), QString());
    // The failure is reported inside Request, so the result can be read without running the event
    // loop.
    EXPECT_EQ(controller->Request(kCaller, u"100001002"_s, u"ua"_s), -1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].Code, kSipAuthNoRequest);

    // A request with the key is the first the service sees.
    TSipAuthSettings settings;
    settings.AuthHost = QString::fromStdString(server->Address());
    settings.CipherKey = kKey;
    // This second controller talks to the same server and appends to the same vector, behind the
    // failure above, so two results are awaited.
    TSipAuthController keyed(settings, &cipher);
    keyed.SetOnResult([this](int code, std::unique_ptr<TSipAuthInfo>, int request) {
        results.push_back({ code, {}, request });
    });
    keyed.Request(kCaller, u"200"_s, u"ua"_s);
    WaitForResults(2);
    EXPECT_EQ(server->WaitForRequest(1).at("to"), "200");
    // A count of 1 shows that the request without a key left no trace on the server.
    EXPECT_EQ(server->RequestCount(), 1u);
}

TEST_F(SipAuthPeerTest, ARequestUnderAnotherKeyIsRefusedByTheServiceAndNoGrantComes)
{
    peers::SipAuthServerOptions options = Options();
    options.key = "FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210";
    Start(options);
    controller->Request(kCaller, u"100001002"_s, u"ua"_s);
    WaitForResults(1);
    // The server notes an error for what it received, while the controller reports the same code
    // as for a SOAP fault.
    EXPECT_NE(server->WaitForRequest(1).at("errors"), "");
    EXPECT_EQ(results[0].Code, kSipAuthNoReply);
    EXPECT_FALSE(results[0].Grant);
    EXPECT_EQ(controller->Cache().Count(), 0);
}

} // namespace
} // namespace rilo
