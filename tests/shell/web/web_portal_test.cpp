// The web portal's addresses, the page addresses that steer the client, and the names from the
// server that the web side turns into file names.

#include "core/config_binding.h"
#include "shell/web/web_portal.h"
#include "support/code_page_scope.h"
#include "ui/public_function.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

const QString kTelbookBase = u"http://127.0.0.21/Telephone/login.html?command=telbook&riloid="_s;

TEST(FormEncodeTest, KeepsTheSafeCharactersAndEncodesEveryOtherByte)
{
    EXPECT_EQ(FormEncode("AZaz09!$'()*-.@_"), u"AZaz09!$'()*-.@_"_s);
    EXPECT_EQ(FormEncode("a b"), u"a+b"_s);
    EXPECT_EQ(FormEncode("~/&=%+\x01\xff"), u"%7E%2F%26%3D%25%2B%01%FF"_s);
}

TEST(FormEncodeTest, DecodesPercentPairsAndPlusSigns)
{
    EXPECT_EQ(FormDecode(u"%E6%BC%94+x%2b"_s), QByteArray("\xE6\xBC\x94 x+"));
    // A "%" without two hexadecimal digits stays as it is.
    EXPECT_EQ(FormDecode(u"50%-%4"_s), QByteArray("50%-%4"));
}

struct AccountPageCase {
    const char* name;
    QString bareJid;
    QString password;
    QString expected;
};

class AccountPageUrlTest : public ::testing::TestWithParam<AccountPageCase> {
};

TEST_P(AccountPageUrlTest, MixesThePasswordWithTheAccountByteForByte)
{
    test::CodePageScope codePage(936);
    const AccountPageCase& row = GetParam();
    EXPECT_EQ(BuildAccountPageUrl(kTelbookBase, row.bareJid, row.password), kTelbookBase + row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, AccountPageUrlTest,
    ::testing::Values(
        // 'a' ^ '1' = 'P', 'b' ^ '0' = 'R', 'c' ^ '0' = 'S'.
        AccountPageCase { "ShorterPassword", u"100001001@127.0.0.1"_s, u"abc"_s, u"100001001&password=PRS"_s },
        // A character equal to the account digit at its position mixes to a zero byte.
        AccountPageCase { "EqualCharacterIsZero", u"100001001@127.0.0.1"_s, u"1x0"_s,
            u"100001001&password=%00H%00"_s },
        // Beyond the account's length the password is appended unmixed, form-encoded.
        AccountPageCase { "LongerPasswordTail", u"12@127.0.0.1"_s, u"abcd e"_s, u"12&password=PPcd+e"_s },
        AccountPageCase { "EmptyPassword", u"100001001@127.0.0.1"_s, QString(), u"100001001&password="_s },
        // Mixed bytes outside the safe set are form-encoded: blank ^ '1' = 0x11, 0x10 ^ '0' = blank.
        AccountPageCase { "MixedBytesEncoded", u"100001001@127.0.0.1"_s, u" \x10"_s, u"100001001&password=%11+"_s },
        // No "@": no account, the whole password unmixed.
        AccountPageCase { "NoAccount", u"127.0.0.1"_s, u"a b"_s, u"&password=a+b"_s },
        // Characters outside ASCII mix as the bytes of the ANSI form (GBK C3 DC).
        AccountPageCase { "AnsiBytes", u"100001001@127.0.0.1"_s, u"密"_s, u"100001001&password=%F2%EC"_s }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WebLoginUrlTest, PutsTheMixedPasswordBeforeTheAccount)
{
    EXPECT_EQ(BuildWebLoginUrl(u"http://127.0.0.21/Binding/login.html?command=binding&password="_s,
                  u"100001001@127.0.0.1"_s, u"abc"_s),
        u"http://127.0.0.21/Binding/login.html?command=binding&password=PRS&riloid=100001001"_s);
}

TEST(PortalHostsTest, ActsOnlyOnWebAddressesOfTheConfigurationsHostsByPath)
{
    TPublicConfig publicConfig;
    publicConfig.WelcomeUrl = u"http://127.0.0.21/riloweb/Welcome.do"_s;
    publicConfig.RegisterEndPath = u"/riloweb/register/End.jsp"_s;
    TConfig_IMS_WEB account;
    account.TelbookUrl = u"http://127.0.0.22:8080/Telephone/login.html?riloid="_s;
    const TPortalHosts hosts(publicConfig, account);

    struct Row {
        QString url;
        QString page;
        bool expected;
    };
    const Row rows[] = {
        { u"http://127.0.0.21/Binding/logout.html"_s, u"logout.html"_s, true },
        { u"HTTP://127.0.0.21:80/Binding/logout.html#x"_s, u"logout.html"_s, true },
        { u"http://127.0.0.22:8080/Telephone/dail.html?name=a&phone=1"_s, u"dail.html"_s, true },
        // Another host, another port, another scheme.
        { u"http://127.0.0.99/Binding/logout.html"_s, u"logout.html"_s, false },
        { u"http://127.0.0.22/Telephone/dail.html"_s, u"dail.html"_s, false },
        { u"ftp://127.0.0.21/Binding/logout.html"_s, u"logout.html"_s, false },
        { u"file:///Binding/logout.html"_s, u"logout.html"_s, false },
        // The trigger in the query or inside another name is not the page.
        { u"http://127.0.0.21/Binding/home.html?next=logout.html"_s, u"logout.html"_s, false },
        { u"http://127.0.0.21/Binding/notlogout.html"_s, u"logout.html"_s, false },
        // A path trigger ends the path, also below a prefix the portal is deployed under, and
        // starts at a folder of its own.
        { u"http://127.0.0.21/riloweb/register/End.jsp?riloid=1"_s, u"/riloweb/register/End.jsp"_s, true },
        { u"http://127.0.0.21/x/riloweb/register/End.jsp"_s, u"/riloweb/register/End.jsp"_s, true },
        { u"http://127.0.0.21/xriloweb/register/End.jsp"_s, u"/riloweb/register/End.jsp"_s, false },
        { u"http://127.0.0.21/riloweb/register/End.jsp/x"_s, u"/riloweb/register/End.jsp"_s, false },
    };
    for (const Row& row : rows)
        EXPECT_EQ(IsPortalPage(hosts, QUrl(row.url), row.page), row.expected) << row.url.toStdString();
    EXPECT_FALSE(IsPortalPage(TPortalHosts(), QUrl(u"http://127.0.0.21/Binding/logout.html"_s), u"logout.html"_s));
}

TEST(DialLinkTest, TakesNamePhoneAndExtensionFromTheAddress)
{
    const auto plain = ParseDialLink(
        u"http://127.0.0.21/Telephone/dail.html?name=%E6%BC%94%E7%A4%BA%E7%94%B2&phone=100001001"_s);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Name, u"演示甲"_s);
    // Without "&subcode=" the whole rest is the number and there is no extension.
    EXPECT_EQ(plain->Phone, u"100001001"_s);
    EXPECT_EQ(plain->Extension, QString());

    const auto extension = ParseDialLink(u"http://h/Telephone/dail.html?name=A+B&phone=100001002&subcode=8"_s);
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->Name, u"A B"_s);
    EXPECT_EQ(extension->Phone, u"100001002"_s);
    EXPECT_EQ(extension->Extension, u"8"_s);

    EXPECT_FALSE(ParseDialLink(u"http://h/Telephone/dail.html?phone=1"_s));
    EXPECT_FALSE(ParseDialLink(u"http://h/Telephone/dail.html?phone=1&x=2?name=a"_s));
}

TEST(RegistrationEndTest, TakesTheValueOfTheFirstSixCharacterKey)
{
    EXPECT_EQ(RegistrationEndId(u"http://h/riloweb/register/End.jsp?riloid=123456789&result=ok"_s), u"123456789"_s);
    EXPECT_EQ(RegistrationEndId(u"http://h/riloweb/register/End.jsp?riloid=123456789"_s), u"123456789"_s);
    EXPECT_EQ(RegistrationEndId(u"http://h/riloweb/register/End.jsp?riloid=&result=ok"_s), QString());
    EXPECT_EQ(RegistrationEndId(u"http://h/riloweb/register/End.jsp?id=123456789&x"_s), QString());
    EXPECT_EQ(RegistrationEndId(u"http://h/riloweb/register/End.jsp"_s), QString());
}

TEST(PlainFileNameTest, RefusesNamesThatLeaveTheirFolder)
{
    for (const QString& name : { u"a.wav"_s, u"{0A1B}.jpg"_s, u"..wav"_s, u"语音.wav"_s })
        EXPECT_TRUE(IsPlainFileName(name)) << name.toStdString();
    for (const QString& name : { QString(), u"."_s, u".."_s, u"../a.wav"_s, u"a/b.wav"_s, u"/etc/passwd"_s,
             u"..\\a.wav"_s, u"C:a.wav"_s, u"a\nb"_s })
        EXPECT_FALSE(IsPlainFileName(name)) << name.toStdString();
}

} // namespace
} // namespace rilo
