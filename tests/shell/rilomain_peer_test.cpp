// The client program logging in to a real XMPP server without windows.

#include "rilomain_process.h"

#include "prosody_server.h"

#include "platform/named_objects.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::RilomainProcess;

// Runs the client as a separate process against a server of the test's own, so the tests can judge
// it only by its output lines, its exit code and the files it leaves behind.
class RilomainPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test::EnsureApplication();
        // The account has to exist on the server before a test starts the client, which logs in
        // straight away.
        server.AddAccount(kUser, kPassword);
    }
    QString Host() const { return QString::fromStdString(server.Host()); }
    QString Jid() const { return QString::fromStdString(server.Jid(kUser)); }

    static constexpr char kUser[] = "123456789";
    // The tests search the output and the preferences for this exact text, so it must not be a
    // word that could turn up there for another reason.
    static constexpr char kPassword[] = "Pr0sodyPw";

    peers::ProsodyServer server;
    test::RuntimeFolderScope runtime;
    test::ClientProgramFolder program;
    // Members are made in the order of their declaration, so program must stay above this line,
    // which uses its path.
    test::TestFolders folders { program.Path() };
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
};

TEST_F(RilomainPeerTest, TheCommandLineAccountLogsInAndTheSignalEndsTheClient)
{
    // The service's host, as a branded installation names it beside the program.
    ASSERT_TRUE(test::WriteBytes(program.Path() + u"branding.xml"_s,
        u"<brand><brand_profile_host>%1</brand_profile_host></brand>"_s.arg(Host()).toUtf8()));

    // The constructor starts the process, so the branding file has to be written before this line.
    RilomainProcess client(
        program, { u"-j"_s, Jid(), u"-p"_s, QString::fromLatin1(kPassword), u"-r"_s, u"rig"_s });
    // The wait also ends when the client exits early. The logs of both sides are then printed, as
    // either may hold the cause.
    ASSERT_TRUE(client.WaitForLine(u"event /session/authenticated"_s)) << client.Output() << server.Log();
    // Logging in and connecting come before authentication, so these lines are already there and
    // need no wait of their own.
    EXPECT_TRUE(client.HasLine(u"logging in as "_s + Jid())) << client.Output();
    EXPECT_TRUE(client.HasLine(u"event /session/connected"_s)) << client.Output();

    client.Signal(SIGINT);
    // WaitForExit gives -1 for a process killed by a signal, so 0 proves that the client caught
    // the signal and ended by itself.
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
    EXPECT_TRUE(client.HasLine(u"stopped"_s)) << client.Output();
    // The password was given as a parameter, so a client that printed its command line unmasked
    // would fail here.
    EXPECT_FALSE(client.HasLine(QString::fromLatin1(kPassword))) << client.Output();
    // The account became a saved profile, its password kept only in the protected form.
    QFile prefs(program.Path() + u"Rilo/RILO.xml"_s);
    // A file that did not open would read as empty, and the check that the password is absent
    // would then pass without proving anything.
    ASSERT_TRUE(prefs.open(QIODevice::ReadOnly));
    const QByteArray stored = prefs.readAll();
    EXPECT_TRUE(stored.contains(Jid().toUtf8()));
    EXPECT_FALSE(stored.contains(kPassword));
}

TEST_F(RilomainPeerTest, ADescriptorLogsInWithATemporaryProfileRunsItsActionsAndDeletesItself)
{
    const QString descriptor = program.Path() + u"login.xml"_s;
    ASSERT_TRUE(test::WriteBytes(descriptor,
        u"<rilo><delete/><connect><host>%1</host><ip>%2</ip><authenticate><username>%3</username>"
        "<password>%4</password><resource>kiosk</resource></authenticate></connect>"
        "<chat jid=\"987654321@%2\"/><vcard jid=\"555555555@%2\"/></rilo>"_s
            .arg(Jid(), Host(), QString::fromLatin1(kUser), QString::fromLatin1(kPassword))
            .toUtf8()));

    // The account after -j does not exist on the server, so a successful login shows that the
    // descriptor took precedence over it.
    RilomainProcess client(program, { u"-j"_s, u"someone@else"_s, u"-o"_s, descriptor });
    ASSERT_TRUE(client.WaitForLine(u"event /session/authenticated"_s)) << client.Output() << server.Log();
    EXPECT_FALSE(QFileInfo::exists(descriptor));
    // The actions run after the login and need a wait. The profile comes last in the descriptor,
    // so once its line is here the chat line must be too.
    EXPECT_TRUE(client.WaitForLine(u"action: profile of 555555555@"_s + Host())) << client.Output();
    // indexOf compares whole lines, which is why the program's prefix is written out here but not
    // in the wait above.
    const int chat = client.Lines().indexOf(u"Rilomain: action: chat with 987654321@"_s + Host());
    const int vcard = client.Lines().indexOf(u"Rilomain: action: profile of 555555555@"_s + Host());
    // A missing line has index -1, which is less than any real index. With chat at -1 and vcard at
    // 5 the order alone would pass, hence the check for 0.
    EXPECT_TRUE(chat >= 0 && chat < vcard) << client.Output();

    client.Signal(SIGTERM);
    EXPECT_EQ(client.WaitForExit(), 0) << client.Output();
    EXPECT_FALSE(client.HasLine(QString::fromLatin1(kPassword))) << client.Output();
    // The temporary profile never reaches the preferences file.
    QFile prefs(program.Path() + u"Rilo/RILO.xml"_s);
    // The client need not have written this file at all, and its absence also means that nothing
    // was saved.
    if (prefs.open(QIODevice::ReadOnly)) {
        const QByteArray stored = prefs.readAll();
        EXPECT_FALSE(stored.contains("Temp profile"));
        EXPECT_FALSE(stored.contains(kPassword));
    }
}

} // namespace
} // namespace rilo
