/*
 * Tests which account profile a start selects and whether it logs in by itself. A case writes
 * profiles and settings to the preferences file through short-lived controllers, starts the client
 * with certain options, then examines the active profile in the session and rereads the file. The
 * sources are the options -f and -j, a start descriptor and the stored profile_active index. The
 * helpers that read the session need a successful start before them.
 */
#include "client_fixture.h"

#include "core/jabber_auth.h"
#include "core/jabber_session.h"
#include "support/log_capture.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class ProfileChoiceTest : public test::ClientFixture {
protected:
    // Stores a profile in the preferences file before the start.
    void StoreProfile(const QString& name, const QString& user = {}, const QString& password = {})
    {
        QDir().mkpath(DataFolder());
        TPrefController prefs(PrefsPath(), context.PrefEnvironment);
        // Earlier profiles are loaded first so that saving keeps them. Several calls therefore
        // build up a list in call order, and a profile's index is its place in that order.
        prefs.LoadProfiles();
        TJabberProfile* profile = prefs.AddProfile(name);
        profile->Username = user;
        profile->Server = u"example.net"_s;
        profile->Resource = u"desk"_s;
        profile->Port = 80;
        profile->SavePasswd = true;
        profile->SetPassword(password);
        prefs.SaveProfiles();
    }
    void SetPref(const QString& key, int value) const
    {
        TPrefController prefs(PrefsPath(), context.PrefEnvironment);
        prefs.SetInt(key, value);
    }

    // The profile names the file holds after the start.
    QStringList StoredProfiles() const
    {
        // A new controller reads the file itself, so a profile that lives only in the session's
        // memory does not appear.
        TPrefController prefs(PrefsPath(), context.PrefEnvironment);
        prefs.LoadProfiles();
        QStringList names;
        for (int i = 0; i < prefs.Profiles().Count(); ++i)
            names.append(prefs.Profiles().Strings(i));
        return names;
    }

    TJabberProfile& Active() const { return *client->Session()->ActiveProfile(); }
    // A zero-based index into the profile list: 2 means the third profile.
    int ProfileActive() const { return client->Session()->Prefs().GetInt(u"profile_active"_s); }

    QString WriteDescriptor(const QByteArray& xml) const
    {
        const QString path = program.Path() + u"start.xml"_s;
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(test::WriteBytes(path, xml));
        return path;
    }
};

TEST_F(ProfileChoiceTest, ACompleteCommandLineAccountBecomesTheActiveProfileAndLogsIn)
{
    StoreProfile(u"first"_s, u"one"_s, u"pw1"_s);
    StoreProfile(u"second"_s, u"two"_s, u"pw2"_s);
    // The resource in the address loses to -r, so home wins over ignored, and the blanks around
    // the password are trimmed.
    MakeClient({ u"-j"_s, u"alice@example.org/ignored"_s, u"-p"_s, u"  Pa55 "_s, u"-r"_s, u"home"_s, u"-i"_s,
        u"3"_s });
    ASSERT_TRUE(client->StartClientSession());

    TJabberProfile& profile = Active();
    EXPECT_EQ(profile.Name, u"alice@example.org"_s);
    EXPECT_EQ(profile.Username, u"alice"_s);
    EXPECT_EQ(profile.Server, u"example.org"_s);
    EXPECT_EQ(profile.Resource, u"home"_s);
    EXPECT_EQ(profile.Priority, 3);
    EXPECT_EQ(profile.GetPassword(), u"Pa55"_s);
    EXPECT_TRUE(client->StartParams()->AutoLogin);
    // first and second occupy 0 and 1, so the added profile gets index 2.
    EXPECT_EQ(ProfileActive(), 2);
    EXPECT_EQ(StoredProfiles(), (QStringList { u"first"_s, u"second"_s, u"alice@example.org"_s }));
}

// The start-up's writes meet a preferences file that cannot be written: each is reported,
// and the start goes on with what the command line asked for.
TEST_F(ProfileChoiceTest, AStartWhosePreferencesCannotBeWrittenGoesOnWithTheCommandLine)
{
    ASSERT_TRUE(QDir().mkpath(DataFolder()));
    // Leaves a folder where the file should be, as the last check confirms, so saving fails.
    ASSERT_TRUE(test::BlockFileWrites(PrefsPath()));
    test::LogCapture log;
    MakeClient({ u"-j"_s, u"alice@example.org"_s, u"-p"_s, u"pw"_s, u"-x"_s, u"yes"_s });
    bool started = false;

    EXPECT_NO_THROW(started = client->StartClientSession());

    ASSERT_TRUE(started);
    ASSERT_EQ(QFileInfo(client->Session()->Prefs().FileName()).absoluteFilePath(),
        QFileInfo(PrefsPath()).absoluteFilePath());
    EXPECT_EQ(Active().Name, u"alice@example.org"_s);
    EXPECT_TRUE(client->StartParams()->AutoLogin);
    // The file had no profiles, so the new one is at 0. This and expanded are read from the
    // session's memory, as nothing could be stored.
    EXPECT_EQ(ProfileActive(), 0);
    EXPECT_TRUE(client->Session()->Prefs().GetBool(u"expanded"_s));
    EXPECT_TRUE(log.Contains(u"preferences not saved"_s));
    EXPECT_TRUE(QFileInfo(PrefsPath()).isDir());
}

TEST_F(ProfileChoiceTest, AnUnknownProfileOptionAddsAndSavesAnIncompleteProfileWithoutLogin)
{
    StoreProfile(u"first"_s, u"one"_s, u"pw1"_s);
    MakeClient({ u"-f"_s, u"Home"_s });
    ASSERT_TRUE(client->StartClientSession());

    EXPECT_EQ(Active().Name, u"Home"_s);
    EXPECT_FALSE(client->StartParams()->AutoLogin);
    // Home is second in the file, at index 1, but profile_active still reads 0: an incomplete
    // profile is used for this start without becoming the stored choice.
    EXPECT_EQ(ProfileActive(), 0);
    EXPECT_EQ(StoredProfiles(), (QStringList { u"first"_s, u"Home"_s }));
}

TEST_F(ProfileChoiceTest, AProfileOptionAloneKeepsTheStoredAccountAndLogsIn)
{
    StoreProfile(u"first"_s, u"one"_s, u"pw1"_s);
    StoreProfile(u"Work"_s, u"worker"_s, u"pw2"_s);
    MakeClient({ u"-f"_s, u"Work"_s });
    ASSERT_TRUE(client->StartClientSession());

    EXPECT_EQ(Active().Name, u"Work"_s);
    EXPECT_EQ(Active().Username, u"worker"_s);
    EXPECT_EQ(Active().Server, u"example.net"_s);
    // The stored profile already has user, server and password, so naming it is enough for a
    // login.
    EXPECT_TRUE(client->StartParams()->AutoLogin);
    EXPECT_EQ(ProfileActive(), 1);
}

TEST_F(ProfileChoiceTest, AProfileOptionWithAJidGivesThatProfileTheAccount)
{
    StoreProfile(u"Work"_s, u"worker"_s, u"pw2"_s);
    MakeClient({ u"-f"_s, u"Work"_s, u"-j"_s, u"boss@example.com"_s });
    ASSERT_TRUE(client->StartClientSession());

    // With -f the address fills the named profile, and the stored worker at example.net gives way
    // to boss at example.com. Without -f the address itself becomes the profile's name.
    EXPECT_EQ(Active().Name, u"Work"_s);
    EXPECT_EQ(Active().Username, u"boss"_s);
    EXPECT_EQ(Active().Server, u"example.com"_s);
}

struct DefaultCase {
    int profileActive;
    int autoLogin;
    // The index of the profile that must end up active, which differs from profileActive when that
    // is out of range.
    int expectedIndex;
};

void PrintTo(const DefaultCase& c, std::ostream* os)
{
    *os << "profile_active " << c.profileActive << ", auto_login " << c.autoLogin;
}

class DefaultProfileTest : public ProfileChoiceTest, public ::testing::WithParamInterface<DefaultCase> { };

TEST_P(DefaultProfileTest, WithoutANameThePreferencesChooseAnExistingProfile)
{
    const DefaultCase& c = GetParam();
    for (const QString& name : { u"a"_s, u"b"_s, u"c"_s })
        StoreProfile(name, name, u"pw"_s);
    // Set after the profiles are stored, through a controller of its own; the client made below
    // reads both from the file.
    SetPref(u"profile_active"_s, c.profileActive);
    SetPref(u"auto_login"_s, c.autoLogin);
    MakeClient();
    ASSERT_TRUE(client->StartClientSession());

    // The profiles are named a, b and c in index order, so index 2 gives "c".
    EXPECT_EQ(Active().Name, QString(QChar(u'a' + c.expectedIndex)));
    EXPECT_EQ(client->StartParams()->AutoLogin, c.autoLogin != 0);
    EXPECT_EQ(StoredProfiles().size(), 3);
}

// Three profiles make 0 to 2 valid, so 2 is kept. The values 7, 3 and -1 fall back to 0; 3 is the
// first index past the end. The login flag follows auto_login in either case.
INSTANTIATE_TEST_SUITE_P(ProfileActive, DefaultProfileTest,
    ::testing::Values(
        DefaultCase { 2, 1, 2 }, DefaultCase { 7, 0, 0 }, DefaultCase { 3, 1, 0 }, DefaultCase { -1, 0, 0 }));

TEST_F(ProfileChoiceTest, ADescriptorConnectBuildsATemporaryProfileInsteadOfTheCommandLineJid)
{
    StoreProfile(u"first"_s, u"one"_s, u"pw1"_s);
    const QString descriptor = WriteDescriptor(
        "<start><connect><host>alice@example.org</host><ip>127.0.0.9</ip><ssl/><port>5223</port>"
        "<authenticate><username>bob</username><password>Descr1pt</password><resource>kiosk</resource>"
        "<tokenauth xmlns=\"rilo:iq:tokenauth\"><token>t0k</token></tokenauth></authenticate></connect>"
        "<chat jid=\"carol@example.org\"/></start>");
    MakeClient({ u"-j"_s, u"other@example.com"_s, u"-o"_s, descriptor });
    ASSERT_TRUE(client->StartClientSession());

    TJabberProfile& profile = Active();
    // The host element is an address whose domain becomes the server, while the user comes from
    // the authenticate part: bob, not alice. The ip element sets the host to connect to. Nothing
    // of the -j address is left.
    EXPECT_EQ(profile.Name, u"-*- Temp profile: alice@example.org -*-"_s);
    EXPECT_TRUE(profile.Temporary);
    EXPECT_EQ(profile.Username, u"bob"_s);
    EXPECT_EQ(profile.Server, u"example.org"_s);
    EXPECT_EQ(profile.Host, u"127.0.0.9"_s);
    EXPECT_TRUE(profile.Ssl);
    EXPECT_EQ(profile.Port, 5223);
    EXPECT_EQ(profile.GetPassword(), u"Descr1pt"_s);
    EXPECT_EQ(profile.Resource, u"kiosk"_s);
    EXPECT_TRUE(client->StartParams()->AutoLogin);
    // The temporary profile is appended after first, so it counts as index 1 while the session
    // lasts.
    EXPECT_EQ(ProfileActive(), 1);

    auto* auth = dynamic_cast<TStandardAuth*>(client->Session()->GetAuthAgent());
    ASSERT_NE(auth, nullptr);
    ASSERT_NE(auth->TokenElement(), nullptr);
    EXPECT_EQ(auth->TokenElement()->ChildText(u"token"_s), u"t0k"_s);
    ASSERT_EQ(client->StartupActions().Actions().size(), 1u);
    // The temporary profile never reaches the file, nor does the descriptor's password.
    client->Session()->Prefs().SaveProfiles();
    // The explicit save makes this meaningful: the profile is absent because saving skips it, not
    // because nothing was written.
    EXPECT_EQ(StoredProfiles(), QStringList { u"first"_s });
    QFile prefs(PrefsPath());
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    EXPECT_FALSE(prefs.readAll().contains("Descr1pt"));
}

TEST_F(ProfileChoiceTest, ADescriptorPortThatIsNoNumberGivesZero)
{
    const QString descriptor = WriteDescriptor(
        "<start><connect><host>alice@example.org</host><port>eighty</port></connect></start>");
    MakeClient({ u"-o"_s, descriptor });
    ASSERT_TRUE(client->StartClientSession());
    // Text that cannot be read as a number gives 0 and does not stop the start. Ssl stays off
    // because the descriptor has no ssl element.
    EXPECT_EQ(Active().Port, 0);
    EXPECT_FALSE(Active().Ssl);
}

} // namespace
} // namespace rilo
