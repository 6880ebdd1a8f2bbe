#include "core/jabber_profile.h"

#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "core/xml_tag_parser.h"
#include "core/xml_utils.h"
#include "platform/protected_data.h"
#include "platform/registry_store.h"
#include "platform/system_text.h"

#include "support/code_page_scope.h"
#include "support/pref_fixture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ReadBytes;

const QString kOthers = u"其他联系人"_s;

std::unique_ptr<TXMLTag> ParseElement(const QString& xml)
{
    TXMLTagParser parser;
    parser.ParseString(xml, QString());
    return parser.PopTag();
}

// Under code page 936 unless a test changes it.
class JabberProfileTest : public test::PrefFixture {
protected:
    std::unique_ptr<TJabberProfile> Parsed(const QString& xml)
    {
        auto tag = ParseElement(xml);
        EXPECT_NE(tag, nullptr) << xml.toStdString();
        auto profile = std::make_unique<TJabberProfile>(u"ignored"_s, environment, &recentCall);
        if (tag)
            profile->Parse(*tag);
        return profile;
    }

    test::CodePageScope codePage{936};
};

TEST_F(JabberProfileTest, ANewProfileTakesThePreferenceDefaults)
{
    TJabberProfile profile(u"new"_s, environment, &recentCall);
    EXPECT_EQ(profile.Name, u"new"_s);
    EXPECT_EQ(profile.Username, QString());
    EXPECT_EQ(profile.GetPassword(), QString());
    EXPECT_EQ(profile.Server, u"127.0.0.1"_s);
    EXPECT_EQ(profile.Host, u"127.0.0.1"_s);
    EXPECT_EQ(profile.Resource, u"Vexa"_s);
    EXPECT_EQ(profile.Priority, 1);
    EXPECT_EQ(profile.Port, 80);
    EXPECT_EQ(profile.Poll, 1000);
    EXPECT_EQ(profile.NumPollKeys, 256);
    EXPECT_FALSE(profile.SavePasswd);
    EXPECT_FALSE(profile.SaveInvisible);
    EXPECT_FALSE(profile.Ssl);
    EXPECT_FALSE(profile.SocksAuth);
    EXPECT_EQ(profile.SocksType, 0);
    EXPECT_EQ(profile.SocksPort, 0);
    EXPECT_EQ(profile.SocksHost, QString());
    EXPECT_FALSE(profile.Save_RecentCall);
    EXPECT_FALSE(profile.Temporary);
    EXPECT_TRUE(profile.Groups.isEmpty());
    EXPECT_TRUE(profile.Blockers.isEmpty());
}

TEST_F(JabberProfileTest, BrandingChangesTheDefaultsOfNewProfiles)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_TEST_DATA_DIR) + u"/prefs/branding.xml"_s,
        programFolder + u"branding.xml"_s));
    environment.LoadDefaultDocuments();
    TJabberProfile profile(u"branded"_s, environment);
    EXPECT_EQ(profile.Port, 5222);
    EXPECT_TRUE(profile.SaveInvisible);
}

TEST_F(JabberProfileTest, AnEmptyElementGivesTheReadingDefaults)
{
    const auto profile = Parsed(u"<profile/>"_s);
    EXPECT_EQ(profile->Name, u"Untitled Profile"_s);
    EXPECT_EQ(profile->Server, u"127.0.0.1"_s);
    EXPECT_EQ(profile->Resource, u"Vexa"_s);
    EXPECT_EQ(profile->Port, 5522);
    EXPECT_EQ(profile->Poll, 10);
    EXPECT_EQ(profile->NumPollKeys, 256);
    EXPECT_TRUE(profile->SavePasswd);
    EXPECT_TRUE(profile->SaveInvisible);
    EXPECT_EQ(profile->Priority, 0);
    EXPECT_EQ(profile->GetPassword(), QString());
    EXPECT_EQ(profile->Groups, QStringList{kOthers});
    EXPECT_TRUE(profile->Blockers.isEmpty());
}

TEST_F(JabberProfileTest, NumbersThatDoNotParseTakeTheirDefaults)
{
    const struct {
        const char* xml;
        int port;
        int poll;
        int priority;
    } cases[] = {
        {"<profile><port>x</port><poll></poll><priority>high</priority></profile>", 5522, 10, 0},
        {"<profile><port>$50</port><poll>3</poll><priority>-2</priority></profile>", 80, 3, -2},
        {"<profile><port>0</port><poll>0</poll><priority>0</priority></profile>", 0, 0, 0},
    };
    for (const auto& c : cases) {
        const auto profile = Parsed(QString::fromLatin1(c.xml));
        EXPECT_EQ(profile->Port, c.port) << c.xml;
        EXPECT_EQ(profile->Poll, c.poll) << c.xml;
        EXPECT_EQ(profile->Priority, c.priority) << c.xml;
    }
}

// The file keeps the kinds as numbers: each reads into its kind and is written back as the
// same number, a number outside the kinds included (it connects directly).
TEST_F(JabberProfileTest, ConnectionAndProxyKindsKeepTheirNumbersInTheFile)
{
    const struct {
        const char* connection;
        const char* proxy;
        TJabberConnectionType connectionType;
        TJabberProxyType proxyType;
        const char* writtenConnection;
        const char* writtenProxy;
    } cases[] = {
        {"0", "0", ConnectionSocket, ProxyNone, "0", "0"},
        {"1", "1", ConnectionHttpPolling, ProxySocks4, "1", "1"},
        {"0", "2", ConnectionSocket, ProxySocks4A, "0", "2"},
        {"0", "3", ConnectionSocket, ProxySocks5, "0", "3"},
        {"0", "4", ConnectionSocket, ProxyHttpConnect, "0", "4"},
        {"7", "9", TJabberConnectionType(7), TJabberProxyType(9), "7", "9"},
        {"x", "", ConnectionSocket, ProxyNone, "0", "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.connection) + "/" + c.proxy);
        const auto profile = Parsed(u"<profile><connection_type>"_s + QString::fromLatin1(c.connection)
            + u"</connection_type><socks_type>"_s + QString::fromLatin1(c.proxy) + u"</socks_type></profile>"_s);
        EXPECT_EQ(profile->ConnectionType, c.connectionType);
        EXPECT_EQ(profile->SocksType, c.proxyType);
        TXMLTag written(u"profile"_s);
        profile->Save(written);
        EXPECT_EQ(written.ChildText(u"connection_type"_s), QString::fromLatin1(c.writtenConnection));
        EXPECT_EQ(written.ChildText(u"socks_type"_s), QString::fromLatin1(c.writtenProxy));
    }
}

TEST_F(JabberProfileTest, FlagsAreReadWhenTheFileHasThem)
{
    const auto profile = Parsed(u"<profile><save_passwd>no</save_passwd><save_invisible>YES</save_invisible>"
                                          "<save_closeroster> ok </save_closeroster><ssl>-1</ssl>"
                                          "<socks_auth>fasle</socks_auth><show_alias>1</show_alias></profile>"_s);
    EXPECT_FALSE(profile->SavePasswd);
    EXPECT_TRUE(profile->SaveInvisible);
    EXPECT_TRUE(profile->SaveCloseRoster);
    EXPECT_TRUE(profile->Ssl);
    EXPECT_FALSE(profile->SocksAuth);
    EXPECT_TRUE(profile->ShowAlias);
}

TEST_F(JabberProfileTest, PasswordsAreReadInEveryStoredForm)
{
    const QString protectedForm = EncodeStoredPassword(u"密码-protected"_s);
    const unsigned char foreign[] = {0x01, 0x00, 0x00, 0x00, 0xD0, 0x8C, 0x9D, 0xDF, 0x01, 0x15, 0xD1, 0x11,
        0x8C, 0x7A, 0x00, 0xC0, 0x4F, 0xC2, 0x97, 0xEB, 0x01, 0x00, 0x00, 0x00};
    const QString foreignForm =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(foreign), sizeof(foreign)).toBase64());
    const struct {
        const char* what;
        QString element;
        QString password;
    } cases[] = {
        {"plain", u"<password> plain pw </password>"_s, u"plain pw"_s},
        {"encoded no", u"<password encoded=\"no\">cGxhaW4=</password>"_s, u"cGxhaW4="_s},
        {"code-page Base64", u"<password encoded=\"yes\">"_s + EncodeBase64Text(u"密码123"_s) + u"</password>"_s,
            u"密码123"_s},
        {"protected", u"<password encoded=\"yes\">"_s + protectedForm + u"</password>"_s, u"密码-protected"_s},
        {"older platform's protection", u"<password encoded=\"yes\">"_s + foreignForm + u"</password>"_s, QString()},
        {"missing", QString(), QString()},
    };
    for (const auto& c : cases) {
        const auto profile = Parsed(u"<profile>"_s + c.element + u"</profile>"_s);
        EXPECT_EQ(profile->GetPassword(), c.password) << c.what;
    }

    // A protected value from another user's key reads as no password, not as its bytes.
    UseConfigHome(dir.filePath(u"other-user"_s));
    const auto other = Parsed(u"<profile><password encoded=\"yes\">"_s + protectedForm + u"</password></profile>"_s);
    EXPECT_EQ(other->GetPassword(), QString());
}

TEST_F(JabberProfileTest, SocksPasswordsAreReadProtectedOrPlain)
{
    const struct {
        QString stored;
        QString password;
    } cases[] = {
        {u"plain-socks"_s, u"plain-socks"_s},
        {u"cGxhaW4="_s, u"cGxhaW4="_s}, // Base64 that is not protected stays as written
        {EncodeStoredPassword(u"socks-secret"_s), u"socks-secret"_s},
        {QString(), QString()},
    };
    for (const auto& c : cases) {
        const auto profile = Parsed(u"<profile><socks_password>"_s + c.stored + u"</socks_password></profile>"_s);
        EXPECT_EQ(profile->SocksPassword, c.password) << c.stored.toStdString();
    }
}

TEST_F(JabberProfileTest, SavesEveryFieldInItsOrder)
{
    TJabberProfile profile(u"work"_s, environment);
    profile.Username = u"100200300"_s;
    profile.Server = u"im.example"_s;
    profile.SavePasswd = false;
    profile.SaveInvisible = true;
    profile.SetPassword(u"kept-in-memory"_s);
    profile.Resource = u"Home"_s;
    profile.Priority = 5;
    profile.ConnectionType = ConnectionHttpPolling;
    profile.Host = u"127.0.0.5"_s;
    profile.Port = 80;
    profile.Ssl = true;
    profile.SocksType = ProxySocks5;
    profile.SocksHost = u"127.0.0.1"_s;
    profile.SocksPort = 1080;
    profile.SocksAuth = true;
    profile.SocksUsername = u"sockuser"_s;
    profile.Save_RecentCall = true;
    profile.Path_RecentCall = u"/home/u/history"_s;
    profile.Frist_RecentCall = true;
    profile.Url = u"http://127.0.0.5/poll"_s;
    profile.Poll = 2000;
    profile.NumPollKeys = 128;
    profile.Groups = QStringList{u"Friends"_s, QString(), kOthers};
    profile.Blockers = QStringList{u"b@im.example"_s};
    profile.ShowAlias = true;

    TXMLTag tag(u"profile"_s);
    tag.AddChildWithText(u"stale"_s, u"x"_s);
    profile.Save(tag);
    EXPECT_EQ(tag.ToXml(),
        u"<profile name=\"work\"><username>100200300</username><server>im.example</server>"
        "<save_passwd>false</save_passwd><save_invisible>true</save_invisible>"
        "<save_closeroster>false</save_closeroster><password encoded=\"yes\"></password>"
        "<resource>Home</resource><priority>5</priority><connection_type>1</connection_type>"
        "<host>127.0.0.5</host><port>80</port><ssl>true</ssl><socks_type>3</socks_type>"
        "<socks_host>127.0.0.1</socks_host><socks_port>1080</socks_port><socks_auth>true</socks_auth>"
        "<socks_username>sockuser</socks_username><socks_password></socks_password>"
        "<Save_RecentCall>true</Save_RecentCall><Path_RecentCall>/home/u/history</Path_RecentCall>"
        "<Frist_RecentCall>true</Frist_RecentCall><url>http://127.0.0.5/poll</url><poll>2000</poll>"
        "<num_poll_keys>128</num_poll_keys><groups><s>Friends</s><s>其他联系人</s></groups>"
        "<blockers><s>b@im.example</s></blockers><show_alias>true</show_alias></profile>"_s);
    // The password the user did not ask to keep stays in memory.
    EXPECT_EQ(profile.GetPassword(), u"kept-in-memory"_s);

    // Kept when asked: protected, then Base64.
    profile.SavePasswd = true;
    profile.SocksPassword = u"socks-secret"_s;
    profile.Save(tag);
    const QString stored = tag.ChildText(u"password"_s);
    EXPECT_FALSE(stored.isEmpty());
    EXPECT_FALSE(tag.ToXml().contains(u"kept-in-memory"_s));
    EXPECT_FALSE(tag.ToXml().contains(u"socks-secret"_s));
    EXPECT_EQ(DecodeStoredPassword(stored, true), u"kept-in-memory"_s);
    EXPECT_EQ(DecodeStoredPassword(tag.ChildText(u"socks_password"_s), false), u"socks-secret"_s);
    EXPECT_EQ(ProtectedFormOf(QByteArray::fromBase64(stored.toLatin1())), TProtectedForm::Own);
}

TEST_F(JabberProfileTest, ATemporaryProfileIsNeverWritten)
{
    TJabberProfile profile(u"temp"_s, environment);
    profile.Temporary = true;
    TXMLTag tag(u"profile"_s);
    tag.AddChildWithText(u"username"_s, u"kept"_s);
    profile.Save(tag);
    EXPECT_EQ(tag.ToXml(), u"<profile><username>kept</username></profile>"_s);
}

TEST_F(JabberProfileTest, GroupsAreSortedWithTheOtherContactsLast)
{
    const auto profile = Parsed(u"<profile><groups><s>朋友</s><s>其他联系人</s><s>beta</s><s>Alpha</s>"
                                          "<s>同事</s></groups><blockers><s>z@x</s><s>a@x</s></blockers></profile>"_s);
    // Case aside, then in code-page order, which for these characters is pinyin order.
    EXPECT_EQ(profile->Groups, (QStringList{u"Alpha"_s, u"beta"_s, u"朋友"_s, u"同事"_s, kOthers}));
    EXPECT_EQ(profile->Blockers, (QStringList{u"z@x"_s, u"a@x"_s}));

    const auto empty = Parsed(u"<profile><groups/></profile>"_s);
    EXPECT_EQ(empty->Groups, QStringList{kOthers});
}

TEST_F(JabberProfileTest, IsValidNeedsTheAccountAndAPort)
{
    const auto valid = [](TJabberProfile& p) {
        p.Name = u"n"_s;
        p.Username = u"100200300"_s;
        p.Server = u"im.example"_s;
        p.Resource = u"Vexa"_s;
        p.Port = 80;
        p.SetPassword(u"pw"_s);
    };
    const std::function<void(TJabberProfile&)> breakers[] = {
        [](TJabberProfile& p) { p.Name.clear(); },
        [](TJabberProfile& p) { p.Username.clear(); },
        [](TJabberProfile& p) { p.Server.clear(); },
        [](TJabberProfile& p) { p.Resource.clear(); },
        [](TJabberProfile& p) { p.Port = 0; },
        [](TJabberProfile& p) { p.SetPassword(u" \t\r\n"_s); },
    };
    TJabberProfile good(u"n"_s);
    valid(good);
    EXPECT_TRUE(good.IsValid());
    int i = 0;
    for (const auto& breaker : breakers) {
        TJabberProfile profile(u"n"_s, environment);
        valid(profile);
        breaker(profile);
        EXPECT_FALSE(profile.IsValid()) << "case " << i++;
    }
}

TEST_F(JabberProfileTest, TheLastProfileMadeOrReadSetsTheHistorySettings)
{
    Parsed(u"<profile><Save_RecentCall>true</Save_RecentCall><Path_RecentCall>/h/1</Path_RecentCall></profile>"_s);
    EXPECT_TRUE(recentCall.SaveRecentCall);
    EXPECT_EQ(recentCall.PathRecentCall, u"/h/1"_s);
    TJabberProfile fresh(u"new"_s, environment, &recentCall);
    EXPECT_FALSE(recentCall.SaveRecentCall);
    EXPECT_EQ(recentCall.PathRecentCall, QString());
}

// ---- the profile list of the preferences ----

TEST_F(JabberProfileTest, ProfilesRoundTripThroughThePreferencesFile)
{
    auto prefs = Open();
    prefs->SetInt(u"away_time"_s, 7);
    TJabberProfile* kept = prefs->AddProfile(u"kept"_s);
    kept->Username = u"100200300"_s;
    kept->SavePasswd = true;
    kept->SetPassword(u"  Pa55-secret  "_s);
    kept->Groups = QStringList{u"Work"_s};
    TJabberProfile* forgotten = prefs->AddProfile(u"forgotten"_s);
    forgotten->SetPassword(u"not-kept"_s);
    TJabberProfile* temporary = prefs->AddProfile(u"temp"_s);
    temporary->Temporary = true;
    prefs->SaveProfiles();
    EXPECT_EQ(prefs->Profiles().Count(), 3); // the temporary profile stays in the list

    auto again = Open();
    again->LoadProfiles();
    ASSERT_EQ(again->Profiles().Count(), 2);
    EXPECT_EQ(again->Profiles().Strings(0), u"kept"_s);
    EXPECT_EQ(again->Profiles().Strings(1), u"forgotten"_s);
    const TJabberProfile* first = again->Profiles().Objects(0);
    EXPECT_EQ(first->Username, u"100200300"_s);
    EXPECT_EQ(first->GetPassword(), u"Pa55-secret"_s);
    EXPECT_EQ(first->Groups, (QStringList{u"Work"_s, kOthers}));
    EXPECT_EQ(first->Port, 80);
    EXPECT_EQ(first->Poll, 1000);
    EXPECT_EQ(again->Profiles().Objects(1)->GetPassword(), QString());
    EXPECT_EQ(again->GetInt(u"away_time"_s), 7);

    // Saving again replaces the profile elements and keeps everything else.
    again->RemoveProfile(again->Profiles().Objects(1));
    again->SaveProfiles();
    EXPECT_EQ(again->Root().ChildTagsNamed(u"profile"_s).Count(), 1);
    auto third = Open();
    third->LoadProfiles();
    EXPECT_EQ(third->Profiles().Count(), 1);
    EXPECT_EQ(third->GetInt(u"away_time"_s), 7);
}

TEST_F(JabberProfileTest, ReadsTheOlderFileAndWritesItBackProtected)
{
    ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_TEST_DATA_DIR) + u"/prefs/legacy_RILO.xml"_s, prefsFile));
    QFile::setPermissions(prefsFile, QFile::ReadOwner | QFile::WriteOwner);
    auto prefs = Open();
    prefs->LoadProfiles();
    ASSERT_EQ(prefs->Profiles().Count(), 3);

    const TJabberProfile* old = prefs->Profiles().Objects(0);
    EXPECT_EQ(old->Name, u"old-account"_s);
    EXPECT_EQ(old->GetPassword(), u"plain-secret"_s);
    EXPECT_TRUE(old->SavePasswd);
    EXPECT_EQ(old->Port, 5222);
    EXPECT_EQ(old->Priority, 5);
    EXPECT_EQ(old->Groups, (QStringList{u"Alpha"_s, u"beta"_s, u"朋友"_s, u"同事"_s, kOthers}));

    const TJabberProfile* gbk = prefs->Profiles().Objects(1);
    EXPECT_EQ(gbk->GetPassword(), u"密码123"_s);
    EXPECT_FALSE(gbk->SaveInvisible);
    EXPECT_TRUE(gbk->SaveCloseRoster);
    EXPECT_EQ(gbk->Server, u"127.0.0.1"_s);
    EXPECT_EQ(gbk->Resource, u"Vexa"_s);
    EXPECT_EQ(gbk->Port, 5522);
    EXPECT_EQ(gbk->Poll, 10);
    EXPECT_EQ(gbk->SocksPassword, u"plain-socks"_s);
    EXPECT_EQ(gbk->Blockers, (QStringList{u"b@im.example"_s, u"a@im.example"_s}));

    EXPECT_EQ(prefs->Profiles().Objects(2)->GetPassword(), QString());

    prefs->SaveProfiles();
    const QByteArray written = ReadBytes(prefsFile);
    EXPECT_FALSE(written.contains("plain-secret"));
    EXPECT_FALSE(written.contains("plain-socks"));
    EXPECT_FALSE(written.contains(EncodeBase64Ansi(WideToAnsi(u"密码123"_s))));
    // The presences and positions are still there.
    EXPECT_EQ(prefs->GetCustomPresences().size(), 3u);

    auto again = Open();
    again->LoadProfiles();
    EXPECT_EQ(again->Profiles().Objects(0)->GetPassword(), u"plain-secret"_s);
    EXPECT_EQ(again->Profiles().Objects(1)->GetPassword(), u"密码123"_s);
    EXPECT_EQ(again->Profiles().Objects(1)->SocksPassword, u"plain-socks"_s);
}

TEST_F(JabberProfileTest, AnyWriteOfAnOlderFileProtectsItsPasswords)
{
    const QByteArray foreignBlob = "AQAAANCMnd8BFdERjHoAwE/Cl+sBAAAAcmVzdC1vZi1ibG9i";
    const QByteArray clear[] = {"plain-secret", "plain-socks", "proxy-plain", "w9zC6zEyMw=="};
    ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_TEST_DATA_DIR) + u"/prefs/legacy_RILO.xml"_s, prefsFile));
    QFile::setPermissions(prefsFile, QFile::ReadOwner | QFile::WriteOwner);

    // Without a key store nothing can be protected: the file is left as it was.
    const QByteArray original = ReadBytes(prefsFile);
    UseConfigHome(prefsFile);
    EXPECT_THROW(Open()->SetInt(u"away_time"_s, 11), EPrefWriteError);
    EXPECT_EQ(ReadBytes(prefsFile), original);
    UseConfigHome(dir.filePath(u"config"_s));

    // A setting written without SaveProfiles still leaves no password readable in the file.
    Open()->SetInt(u"away_time"_s, 11);
    const QByteArray written = ReadBytes(prefsFile);
    for (const QByteArray& form : clear)
        EXPECT_FALSE(written.contains(form)) << form.toStdString();
    EXPECT_TRUE(written.contains(foreignBlob)); // already protected: kept as it is

    auto again = Open();
    again->LoadProfiles();
    ASSERT_EQ(again->Profiles().Count(), 3);
    EXPECT_EQ(again->GetInt(u"away_time"_s), 11);
    EXPECT_EQ(again->GetString(u"http_proxy_password"_s), u"proxy-plain"_s);
    EXPECT_EQ(again->Profiles().Objects(0)->GetPassword(), u"plain-secret"_s);
    EXPECT_TRUE(again->Profiles().Objects(0)->SavePasswd);
    EXPECT_EQ(again->Profiles().Objects(1)->GetPassword(), u"密码123"_s);
    EXPECT_EQ(again->Profiles().Objects(1)->SocksPassword, u"plain-socks"_s);
    EXPECT_EQ(again->Profiles().Objects(2)->GetPassword(), QString());
}

TEST_F(JabberProfileTest, NoFileTheClientWritesHoldsAPasswordInTheClear)
{
    const QString secrets[] = {u"Pa55-word-密"_s, u"socks-pa55"_s, u"proxy-pa55"_s, u"unsaved-pa55"_s};
    {
        auto prefs = Open();
        prefs->BeginUpdate();
        TJabberProfile* saved = prefs->AddProfile(u"a"_s);
        saved->SavePasswd = true;
        saved->SetPassword(secrets[0]);
        saved->SocksPassword = secrets[1];
        TJabberProfile* unsaved = prefs->AddProfile(u"b"_s);
        unsaved->SetPassword(secrets[3]);
        prefs->SetString(u"http_proxy_password"_s, secrets[2]);
        prefs->SaveProfiles();
        prefs->EndUpdate();
    }

    int files = 0;
    QDirIterator it(dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString fileName = it.next();
        const QByteArray bytes = ReadBytes(fileName);
        ++files;
        for (const QString& secret : secrets) {
            for (const QByteArray& form : {secret.toUtf8(), WideToAnsi(secret), EncodeBase64Ansi(WideToAnsi(secret)),
                     EncodeBase64Ansi(secret.toUtf8())}) {
                EXPECT_FALSE(bytes.contains(form)) << fileName.toStdString() << " holds " << secret.toStdString();
            }
        }
    }
    EXPECT_GE(files, 3); // the preferences, the registry and the key

    auto again = Open();
    again->LoadProfiles();
    EXPECT_EQ(again->Profiles().Objects(0)->GetPassword(), secrets[0]);
    EXPECT_EQ(again->Profiles().Objects(0)->SocksPassword, secrets[1]);
    EXPECT_EQ(again->GetString(u"http_proxy_password"_s), secrets[2]);
}

} // namespace
} // namespace rilo
