/*
 * Checks the client side of SIP authentication without a server: the request document and its
 * envelope, the digest inputs, the reading of replies, the short-lived cache of grants, the
 * machine's identifiers and the controller. The cache runs on a manual clock, so its expiry is
 * tested to the millisecond without waiting. The controller tests write both callbacks into one
 * event list, which fixes their order as well as their content. Local failures and refused replies
 * reach the same result callback with negative codes.
 */
#include "telephony/sip_auth_controller.h"

#include "cipher_test_support.h"
#include "telephony/cipher_component.h"
#include "support/event_loop.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

TEST(SipAuthDocumentTest, RequestDocumentIsWrittenByteForByte)
{
    struct Case {
        QString userAgent, ownId, calleeId, cpuId, mac;
        QString expected;
    };
    const QString head = u"<?xml version=\"1.0\"?><RiloAuthData xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
                         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><TransactionId>{0F1E2D3C-0000-"
                         "4000-8000-00000000ABCD}</TransactionId><Version>1.2.0.0</Version>"_s;
    // The user agent gets the prefix "Rilo;". The MAC address is written twice, once after the CPU
    // id and a semicolon in ComputerId and once alone in MacAddress.
    const Case cases[] = {
        { u"Rilo 2.00.2405 Beta"_s, u"100001001"_s, u"100001002"_s, u"000906EA178BFBFF"_s, u"00-1a-2b-3c-4d-5e"_s,
            head
                + u"<UserAgent>Rilo;Rilo 2.00.2405 Beta</UserAgent><FromRiloId>100001001</FromRiloId>"
                  "<ToRiloId>100001002</ToRiloId><ComputerId>000906EA178BFBFF;00-1a-2b-3c-4d-5e</ComputerId>"
                  "<MacAddress>00-1a-2b-3c-4d-5e</MacAddress></RiloAuthData>"_s },
        // Texts are escaped; an empty CPU id leaves the separator.
        { u"a<b>&\"c'"_s, u"me"_s, u""_s, u""_s, u"00-00-00-00"_s,
            head
                + u"<UserAgent>Rilo;a&lt;b&gt;&amp;&quot;c&apos;</UserAgent><FromRiloId>me</FromRiloId>"
                  "<ToRiloId></ToRiloId><ComputerId>;00-00-00-00</ComputerId><MacAddress>00-00-00-00</MacAddress>"
                  "</RiloAuthData>"_s },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildRiloAuthDocument(u"{0F1E2D3C-0000-4000-8000-00000000ABCD}"_s, c.userAgent, c.ownId,
                      c.calleeId, c.cpuId, c.mac),
            c.expected);
    }
}

TEST(SipAuthDocumentTest, DigestInputsTakeTheirFieldsInOrderAndTheConstantLast)
{
    // One-letter fields make the order readable in the result. K, the KeyInfo, is left out because
    // that field carries the digest itself; a reply has no user agent, so its input is T, V, E and
    // the constant.
    const RequestAuthData request { u"T"_s, u"V"_s, u"U"_s, u"E"_s, u"K"_s };
    EXPECT_EQ(RequestDigestInput(request, u"Rl02"_s), u"TVEURl02"_s);
    const ResponseAuthData reply { u"T"_s, u"V"_s, u"E"_s, u"K"_s };
    EXPECT_EQ(ReplyDigestInput(reply, u"Rl02"_s), u"TVERl02"_s);
}

TEST(SipAuthDocumentTest, AddressesAndNamespaceComeFromTheHosts)
{
    TSipAuthSettings settings;
    settings.AuthHost = u"auth.example"_s;
    settings.PortalHost = u"portal.example"_s;
    // AuthHost is used for the addresses that are called, PortalHost for the SOAP action and the
    // namespace.
    EXPECT_EQ(settings.Endpoint(), u"http://auth.example/SIPAuthenticationCenter.WS/AuthService.asmx"_s);
    EXPECT_EQ(settings.WsdlUrl(), u"http://auth.example/SIPAuthenticationCenter.WS/AuthService.asmx?WSDL"_s);
    EXPECT_EQ(settings.SoapAction(u"getAuthentication"_s),
        "http://portal.example/SIPAuthenticationCenter/AuthService/getAuthentication");
    // Both ways of asking for the service must end at the same endpoint, which does not keep the
    // ?WSDL suffix.
    EXPECT_EQ(GetAuthServiceSoap(true, settings.WsdlUrl(), settings)->Endpoint(), settings.Endpoint());
    EXPECT_EQ(GetAuthServiceSoap(false, QString(), settings)->Endpoint(), settings.Endpoint());

    // The characters +, / and = pass through unchanged, while the ampersand in the key info has to
    // be escaped.
    const RequestAuthData request { u"{T}"_s, u"1.2.0.0"_s, u"Rilo;x"_s, u"ab+/="_s, u"k&"_s };
    EXPECT_EQ(BuildGetAuthenticationEnvelope(request, settings),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
        "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><soap:Body><getAuthentication "
        "xmlns=\"http://portal.example/SIPAuthenticationCenter/AuthService\"><RequestAuthData>"
        "<TransactionId>{T}</TransactionId><Version>1.2.0.0</Version><UserAgent>Rilo;x</UserAgent>"
        "<EncryptData>ab+/=</EncryptData><KeyInfo>k&amp;</KeyInfo></RequestAuthData></getAuthentication>"
        "</soap:Body></soap:Envelope>");
}

TEST(SipAuthDocumentTest, KeyMustBeFortyEightHexDigits)
{
    // Covers both sides of the length, 47 and 49 digits, and a text of the right length whose last
    // character is not a hex digit. Lower case is accepted.
    const std::pair<QString, bool> cases[] = {
        { QString(), false },
        { test::kCipherKey, true },
        { test::kCipherKey.toLower(), true },
        { test::kCipherKey.left(47), false },
        { test::kCipherKey + u"0"_s, false },
        { test::kCipherKey.left(47) + u"G"_s, false },
    };
    for (const auto& [key, valid] : cases) {
        TSipAuthSettings settings;
        settings.CipherKey = key;
        EXPECT_EQ(settings.HasValidKey(), valid) << key.toStdString();
    }
}

TEST(SipAuthReplyTest, ReadsTheResultMembersOrNothing)
{
    const QByteArray ok = "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                          "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
                          "<getAuthenticationResponse xmlns=\"urn:x\"><getAuthenticationResult>"
                          "<TransactionId>{T}</TransactionId><Version>1.2.0.0</Version><EncryptData>E</EncryptData>"
                          "<KeyInfo>K</KeyInfo></getAuthenticationResult></getAuthenticationResponse>"
                          "</soap:Body></soap:Envelope>";
    const std::optional<ResponseAuthData> reply = ReadGetAuthenticationReply(ok);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->TransactionId, u"{T}"_s);
    EXPECT_EQ(reply->Version, u"1.2.0.0"_s);
    EXPECT_EQ(reply->EncryptData, u"E"_s);
    EXPECT_EQ(reply->KeyInfo, u"K"_s);

    // A response without a result element is not an error; it gives no value, and the caller has
    // to check for that.
    EXPECT_FALSE(ReadGetAuthenticationReply(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><getAuthenticationResponse/>"
        "</s:Body></s:Envelope>"));
    // This envelope's namespace is not the SOAP one, and the reply must still end in an error
    // instead of an empty result.
    EXPECT_THROW(ReadGetAuthenticationReply(
                     "<s:Envelope xmlns:s=\"x\"><s:Body><s:Fault><faultstring>no</faultstring></s:Fault>"
                     "</s:Body></s:Envelope>"),
        TSoapError);
    EXPECT_THROW(ReadGetAuthenticationReply("<html/>"), TSoapError);
}

TEST(SipAuthReplyTest, DecodesTheReplyDocumentByName)
{
    // The order of the elements differs from that of the checks below and the root is just called
    // R, so fields can be found only by their own names.
    const TSipUser user = TSipUser::Decode(
        u"<?xml version=\"1.0\"?><R><StateCode>0</StateCode><UserName>u</UserName><Password>p&amp;</Password>"
        "<ProxyURI>sip:h</ProxyURI><PhoneNumber>9</PhoneNumber><Ext>12</Ext><Timeout>30</Timeout>"
        "<TransactionId>{T}</TransactionId></R>"_s);
    EXPECT_EQ(user.TransactionId, u"{T}"_s);
    EXPECT_EQ(user.StateCode, u"0"_s);
    EXPECT_EQ(user.UserName, u"u"_s);
    EXPECT_EQ(user.Password, u"p&"_s);
    EXPECT_EQ(user.ProxyURI, u"sip:h"_s);
    EXPECT_EQ(user.PhoneNumber, u"9"_s);
    EXPECT_EQ(user.Ext, u"12"_s);
    EXPECT_EQ(user.Timeout, 30);

    // A timeout that is not a number becomes 0 instead of failing the whole document.
    EXPECT_EQ(TSipUser::Decode(u"<R><Timeout>soon</Timeout></R>"_s).Timeout, 0);
    // Unreadable text does not throw. It leaves StateCode empty, which differs from the "0" read
    // above, so callers can tell the two apart.
    EXPECT_TRUE(TSipUser::Decode(u"not xml"_s).StateCode.isEmpty());
}

TEST(SipAuthReplyTest, RefusalCodesBelowTwoThousandAreTheBusyBarredAndVersionCodes)
{
    // From 2000 upwards the sampled codes are refusals; below that just the eight listed here are.
    // The second list holds the gaps 1005 and 1007 and the neighbours 1001, 1012 and 1999, so a
    // plain range check would fail.
    for (int code : { 1002, 1003, 1004, 1006, 1008, 1009, 1010, 1011, 2000, 2104, 3000 })
        EXPECT_TRUE(IsSipAuthRefusal(code)) << code;
    for (int code : { 0, 1, 1000, 1001, 1005, 1007, 1012, 1999 })
        EXPECT_FALSE(IsSipAuthRefusal(code)) << code;
}

TEST(SipResCacheTest, GrantLivesFiveSecondsAndANewerOneRestartsIt)
{
    // Declared before the cache, which reads its time from it, so that it is destroyed after the
    // cache.
    test::ManualClock clock;
    TSipResCache cache(clock.Source());
    TSipUser first;
    first.TransactionId = u"{1}"_s;
    first.UserName = u"u1"_s;
    first.Timeout = 7;
    cache.Add(u"400"_s, first);
    std::unique_ptr<TSipAuthInfo> hit = cache.Lookup(u"400"_s);
    ASSERT_TRUE(hit);
    // The user stored above names no callee; the cache fills this in from the key.
    EXPECT_EQ(hit->CalleeId, u"400"_s);
    EXPECT_EQ(hit->UserName, u"u1"_s);
    EXPECT_EQ(hit->Timeout, 7);
    EXPECT_FALSE(cache.Lookup(u"401"_s));

    // Counting from the first Add, the second comes at 3000. At 7999 it is 4999 ms old and still
    // found, although the first would have expired at 5000. At 8000 it is 5000 ms old and gone, so
    // the limit itself no longer counts as alive. The grant's own Timeout of 7 does not set this
    // lifetime.
    clock.Advance(3000);
    TSipUser second = first;
    second.TransactionId = u"{2}"_s;
    cache.Add(u"400"_s, second);
    clock.Advance(4999);
    ASSERT_TRUE(cache.Lookup(u"400"_s));
    EXPECT_EQ(cache.Lookup(u"400"_s)->TransactionId, u"{2}"_s);
    clock.Advance(1);
    EXPECT_FALSE(cache.Lookup(u"400"_s));
    EXPECT_EQ(cache.Count(), 0);
}

TEST(SipAuthMachineTest, IdentifiersHaveTheirTextForms)
{
    const QString cpu = GetCpuId();
#if defined(__i386__) || defined(__x86_64__)
    // Sixteen upper-case hex digits, as in 000906EA178BFBFF. The form is checked just on x86;
    // elsewhere the text is left open.
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{16}$"_s).match(cpu).hasMatch()) << cpu.toStdString();
#endif
    const QString mac = GetMacAddress();
    // The fallback has four groups and a real address six, so the pattern alone would reject the
    // fallback.
    EXPECT_TRUE(mac == u"00-00-00-00"_s || QRegularExpression(u"^([0-9a-f]{2}-){5}[0-9a-f]{2}$"_s).match(mac).hasMatch())
        << mac.toStdString();
    // Checks the dotted form only, not that each number is at most 255.
    EXPECT_TRUE(QRegularExpression(u"^\\d+\\.\\d+\\.\\d+\\.\\d+$"_s).match(GetLocalIp()).hasMatch());
}

TEST(SipAuthMachineTest, TheProcesssIdentifiersAreLookedUpOnceInTheBackground)
{
    // The first answer may arrive through the event loop, so the application object must exist
    // before the look-up is asked.
    test::EnsureApplication();
    std::optional<TMachineIds> first;
    TMachineIdsLookUp::Process().WhenKnown([&](const TMachineIds& ids) { first = ids; });
    ASSERT_TRUE(test::PumpUntil([&] { return first.has_value(); }));
    EXPECT_EQ(first->CpuId, GetCpuId());
    EXPECT_EQ(first->MacAddress, GetMacAddress());
    // Known now: a later ask is answered at once.
    std::optional<TMachineIds> second;
    TMachineIdsLookUp::Process().WhenKnown([&](const TMachineIds& ids) { second = ids; });
    // No events are pumped between the question and this check, so the callback must have run
    // inside WhenKnown.
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->MacAddress, first->MacAddress);
}

// A controller whose service nobody answers: these tests never reach the worker.
class SipAuthControllerTest : public ::testing::Test {
protected:
    SipAuthControllerTest() { test::EnsureApplication(); }

    // The cipher is passed as a plain pointer and stays with the caller, so the tests declare it
    // before the controller. The machine identifiers are handed in ready-made, which makes a
    // look-up unnecessary here.
    std::unique_ptr<TSipAuthController> Make(const QString& key, TCipherComponent* cipher)
    {
        TSipAuthSettings settings;
        settings.AuthHost = u"127.0.0.1:1"_s;
        settings.CipherKey = key;
        auto controller = std::make_unique<TSipAuthController>(settings, cipher, TMachineIds { u"C"_s, u"M"_s });
        // The callbacks capture the fixture and append to its events, so the controller must not
        // outlive it; in these tests it is a local variable of the test body.
        controller->SetOnRequest([this](const QString& own, const QString& callee, int request) {
            events.push_back(u"request "_s + own + u' ' + callee + u" #"_s + QString::number(request));
        });
        controller->SetOnResult([this](int code, std::unique_ptr<TSipAuthInfo> grant, int request) {
            // A missing grant is written as nil, so a local failure of the first request reads
            // "result -1 nil #1".
            events.push_back(
                u"result %1 %2 #%3"_s.arg(code).arg(grant ? grant->CalleeId : u"nil"_s).arg(request));
        });
        return controller;
    }

    std::vector<QString> events;
};

TEST_F(SipAuthControllerTest, WithoutAValidKeyNoRequestIsMadeAndTheErrorSaysWhy)
{
    TCipherComponent cipher(test::ProgramFolder());
    // One key is empty and the other has 8 digits instead of 48. Each round makes a new
    // controller, so the request number starts at 1 again.
    for (const QString& key : { QString(), u"5E2B9C07"_s }) {
        events.clear();
        auto controller = Make(key, &cipher);
        EXPECT_EQ(controller->Request(u"me"_s, u"400"_s, u"ua"_s), -1);
        // Compared straight after Request returns, without pumping events: the failure is reported
        // from inside the call, after the request itself has been announced.
        EXPECT_EQ(events, (std::vector<QString> { u"request me 400 #1"_s, u"result -1 nil #1"_s }));
        // The missing cipher in the next test also gives -1, so only the error text tells the two
        // causes apart.
        EXPECT_TRUE(controller->LastError().contains(u"key"_s)) << controller->LastError().toStdString();
        // A request that failed locally must not stay behind as if it were waiting for a reply.
        EXPECT_EQ(controller->PendingCount(), 0);
    }
}

TEST_F(SipAuthControllerTest, AMissingCipherFailsLocallyInsteadOfSendingAnEmptyRequest)
{
    QTemporaryDir emptyProgramFolder;
    TCipherComponent missing(emptyProgramFolder.path());
    // A component that finds nothing in its folder and no component at all must fail alike. The
    // cast gives both list entries one type, without which the braced list would not compile.
    for (TCipherComponent* cipher : { &missing, static_cast<TCipherComponent*>(nullptr) }) {
        events.clear();
        auto controller = Make(test::kCipherKey, cipher);
        EXPECT_EQ(controller->Request(u"me"_s, u"400"_s, u"ua"_s), -1);
        EXPECT_EQ(events, (std::vector<QString> { u"request me 400 #1"_s, u"result -1 nil #1"_s }));
        EXPECT_TRUE(controller->LastError().contains(u"cipher"_s)) << controller->LastError().toStdString();
        EXPECT_EQ(controller->PendingCount(), 0);
    }
}

TEST_F(SipAuthControllerTest, ReplyWithAWrongDigestOrNoDataIsRefusedAndNothingIsCached)
{
    TCipherComponent cipher(test::ProgramFolder());
    auto controller = Make(test::kCipherKey, &cipher);
    const QString document = u"<R><TransactionId>{T}</TransactionId><StateCode>0</StateCode></R>"_s;
    // Built with an empty KeyInfo first, because the digest is taken over the other three fields,
    // including the enciphered text.
    ResponseAuthData reply { u"{T}"_s, u"1.2.0.0"_s, cipher.Encipher(test::kCipherKey, document), QString() };
    // The digest is correctly computed, but over the constant Xx99, so the reply is well formed
    // and fails just in the comparison.
    reply.KeyInfo = cipher.Digest(ReplyDigestInput(reply, u"Xx99"_s));
    controller->OnResponse(reply);
    // The empty digest would not match either, but missing data has its own code, -3000, and must
    // not be reported as -2001.
    controller->OnResponse(ResponseAuthData { u"{T}"_s, {}, {}, {} });
    // Replies that match no request sent say so with request 0.
    EXPECT_EQ(events, (std::vector<QString> { u"result -2001 nil #0"_s, u"result -3000 nil #0"_s }));
    // The first reply carries StateCode 0 and can be deciphered, so this shows that the digest is
    // what keeps it out of the cache.
    EXPECT_EQ(controller->Cache().Count(), 0);
}

} // namespace
} // namespace rilo
