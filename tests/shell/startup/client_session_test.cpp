/*
 * Runs the client's start-up and shutdown in a fixture that records created objects, boxes, toasts
 * and library registrations. A case usually prepares files, preferences or named objects, builds
 * the client with MakeClient, calls StartClientSession and compares the records with exact lists.
 * The preparation comes before the start because libraries, data folder, preferences and an
 * already running client are examined there. The start can end in three ways that the cases keep
 * apart: true, false after a refusal, or an exception for a command line it cannot use.
 * StopClientSession is run after a full start and after refused ones.
 */
#include "client_fixture.h"

#include "core/jabber_auth.h"
#include "core/jabber_session.h"
#include "core/responders.h"
#include "core/silent_abort.h"
#include "platform/window_messages.h"
#include "shell/startup/get_opts.h"
#include "support/scoped_env.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::Call;
using test::ClientFixture;
using test::PumpUntil;

class ClientSessionTest : public ClientFixture {
protected:
    // The objects of later subsystems, in the order the start-up creates them.
    const std::vector<Call> createdInOrder = { { u"CreateUDPController"_s, { u"5224"_s } },
        { u"CreateFileServer"_s, {} }, { u"CreateGUIFactory"_s, {} }, { u"CreateNotifyController"_s, {} },
        { u"CreateSubController"_s, {} }, { u"CreateVexaController"_s, {} }, { u"CreateVexaRoster"_s, {} },
        { u"CreateVexaPPDB"_s, {} } };
};

TEST_F(ClientSessionTest, StartCreatesEveryObjectInItsOrderAndHoldsTheClientMutex)
{
    TClientSession& client = MakeClient();
    // The recorded boxes are streamed into the failure message, so a refused start names its
    // reason in the test output.
    ASSERT_TRUE(client.StartClientSession()) << Boxes().join(u'\n').toStdString();

    // The cipher library is only looked for: it is registered once the first window is drawn.
    EXPECT_TRUE(calls.Of(u"Register"_s).isEmpty());
    // Whole-list equality: an extra, missing or swapped creation fails here, and so does a port
    // argument other than 5224.
    EXPECT_EQ(objects.calls, createdInOrder);
    // This has to be an ASSERT, because the lines below dereference the session.
    ASSERT_NE(client.Session(), nullptr);
    EXPECT_EQ(context.ActiveSession, client.Session());
    EXPECT_NE(dynamic_cast<TStandardAuth*>(client.Session()->GetAuthAgent()), nullptr);
    EXPECT_NE(client.Responders(), nullptr);
    ASSERT_NE(client.UpdateTimer(), nullptr);
    EXPECT_TRUE(client.UpdateTimer()->Timer().IsActive());
    EXPECT_TRUE(client.ClientMutexOpen());
    EXPECT_TRUE(NamedObjectExists(kClientMutex));
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_TRUE(Toasts().isEmpty());
}

TEST_F(ClientSessionTest, StopFreesInItsOrderWhatTheStartCreated)
{
    TClientSession& client = MakeClient();
    ASSERT_TRUE(client.StartClientSession());
    // What each object sees of the rest when it goes.
    QStringList seen;
    // The hook runs while a call is being recorded, so it samples the client in the middle of the
    // shutdown. Only the Free calls are of interest; their first argument is the class name of the
    // object going away.
    calls.OnCall = [&](const Call& call) {
        if (call.name != u"Free"_s)
            return;
        seen.append(u"%1 responders:%2 timer:%3 session:%4 mutex:%5"_s.arg(call.args.at(0))
                        .arg(client.Responders() != nullptr)
                        .arg(client.UpdateTimer() != nullptr)
                        .arg(client.Session() != nullptr)
                        .arg(NamedObjectExists(kClientMutex)));
    };
    calls.Clear();
    client.StopClientSession();

    // The flags change at two points. Responders and timer are gone before the first object is
    // freed; session and mutex go between TVexaUDPController and TVexaRoster. The first five
    // objects can therefore still count on a session, and the last three are freed when another
    // client could already take the mutex.
    EXPECT_EQ(seen,
        (QStringList { u"TVexaFileServer responders:0 timer:0 session:1 mutex:1"_s,
            u"TNotifyController responders:0 timer:0 session:1 mutex:1"_s,
            u"TGUIFactory responders:0 timer:0 session:1 mutex:1"_s,
            u"TSubController responders:0 timer:0 session:1 mutex:1"_s,
            u"TVexaUDPController responders:0 timer:0 session:1 mutex:1"_s,
            u"TVexaRoster responders:0 timer:0 session:0 mutex:0"_s,
            u"TVexaPPDB responders:0 timer:0 session:0 mutex:0"_s,
            u"TVexaController responders:0 timer:0 session:0 mutex:0"_s }));
    EXPECT_EQ(context.ActiveSession, nullptr);
    // A second stop, as the final clean-up does, finds nothing left.
    calls.Clear();
    client.StopClientSession();
    EXPECT_TRUE(calls.IsEmpty());
}

TEST_F(ClientSessionTest, TheUpdateTimerStartsTheDownloaderOfTheProgramFolderHourly)
{
    TClientSession& client = MakeClient();
    ASSERT_TRUE(client.StartClientSession());
    ASSERT_TRUE(test::WriteBytes(program.Path() + u"Velmora"_s));
    // Moving the fixture's clock by one full interval makes the timer due without real waiting.
    // The program file is written before this step so that it is in place when the timer fires.
    clock.Advance(TUpdate::kInterval);
    EXPECT_EQ(calls.Of(u"StartProgram"_s), QList<QStringList> { { program.Path() + u"Velmora"_s } });
}

// ---- failures of the start-up ----

struct StartFailureCase {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters and
    // digits.
    const char* name;
    // What is missing or present; the parameters after the program path.
    std::function<void(ClientFixture&)> prepare;
    // Handed to MakeClient as they stand; an empty list is a start without options.
    QStringList parameters;
    QStringList boxes;
    QStringList toasts;
    // The expected result of StartClientSession. When false, the test also demands that no file
    // server was created.
    bool started;
};

// GoogleTest finds this overload by the argument's type and prints the case's name instead of its
// raw bytes.
void PrintTo(const StartFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartFailureTest : public ClientSessionTest, public ::testing::WithParamInterface<StartFailureCase> { };

// The fixture as the cases see it.
struct FixtureAccess : ClientFixture {
    using ClientFixture::program;
};

void RemoveFile(ClientFixture& fixture, const QString& relative)
{
    static_cast<FixtureAccess&>(fixture).program.Remove(relative);
}

TEST_P(StartFailureTest, ShowsWhatTheCheckSaysAndStopsAtTheFirstFailure)
{
    const StartFailureCase& c = GetParam();
    // The cases that only vary the parameters leave prepare empty, and calling an empty
    // std::function would throw std::bad_function_call.
    if (c.prepare)
        c.prepare(*this);
    // The expected boxes and toasts are compared as exact Chinese texts, so the string table is
    // set before the client can show one.
    LoadLanguageStrings(QString(), 936);
    TClientSession& client = MakeClient(c.parameters);

    EXPECT_EQ(client.StartClientSession(), c.started);
    EXPECT_EQ(Boxes(), c.boxes);
    EXPECT_EQ(Toasts(), c.toasts);
    if (!c.started) {
        // The file server is the second object in createdInOrder. The UDP controller comes before
        // it and may already exist when a check refuses the start, so an empty list would be too
        // strict here.
        EXPECT_EQ(objects.calls.Count(u"CreateFileServer"_s), 0);
    }
}

const QString kMissing = u"找不到以下文件："_s;

// Missing libraries are reported in a box and end the start. The help switch also ends it, but
// answers with a toast. A missing start descriptor is the one case here that reports a problem and
// still returns true.
INSTANTIATE_TEST_SUITE_P(Checks, StartFailureTest,
    ::testing::Values(StartFailureCase { "TextFilterMissing",
                          [](ClientFixture& f) { RemoveFile(f, u"Rilo/Dlls/Sendrol.so"_s); }, {},
                          { u"找不到以下文件：Sendrol.dll 和 Sendrol2.dll"_s }, {}, false },
        StartFailureCase { "ConfigurationLibraryMissing",
            [](ClientFixture& f) { RemoveFile(f, u"Rilo/Dlls/RiloConfig.so"_s); }, {},
            { kMissing + u"RiloConfig.so"_s }, {}, false },
        StartFailureCase { "FilterAndConfigurationMissingShowOnlyTheFilterBox",
            [](ClientFixture& f) {
                // With both libraries gone a single box appears, the filter's. This fixes the
                // order of the checks: the filter is tested before the configuration library, and
                // the first failure keeps the later check from running.
                RemoveFile(f, u"Rilo/Dlls/Sendrol.so"_s);
                RemoveFile(f, u"Rilo/Dlls/RiloConfig.so"_s);
            },
            {}, { u"找不到以下文件：Sendrol.dll 和 Sendrol2.dll"_s }, {}, false },
        StartFailureCase { "CipherLibraryMissing",
            [](ClientFixture& f) { RemoveFile(f, u"Rilo/Dlls/Vormac.so"_s); }, {},
            { kMissing + u"Vormac.so"_s }, {}, false },
        StartFailureCase { "HelpSwitch", {}, { u"/?"_s }, {}, { CommandLineHelpText() }, false },
        StartFailureCase { "DescriptorMissingGoesOn", {}, { u"-o"_s, u"/nonexistent/start.xml"_s }, {},
            { u"文件未找到:/nonexistent/start.xml"_s }, true }),
    [](const ::testing::TestParamInfo<StartFailureCase>& info) { return std::string(info.param.name); });

TEST_F(ClientSessionTest, AFailedRegistrationOfTheCipherLibraryGoesOnSilently)
{
    failingRegistrations.append(u"Vormac.so"_s);
    TClientSession& client = MakeClient();
    EXPECT_TRUE(client.StartClientSession());
    client.RegisterCipherLibrary();
    // The attempt is recorded although it fails, and it appears once: there is no second try. It
    // stems from RegisterCipherLibrary, since the start itself registers nothing.
    EXPECT_EQ(calls.Of(u"Register"_s), QList<QStringList> { { u"Vormac.so"_s } });
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_TRUE(Toasts().isEmpty());
}

TEST_F(ClientSessionTest, ABareParameterShowsTheMaskedCommandLineAndAborts)
{
    // -p takes s3cret as its value, which leaves stray without an option in front of it. The toast
    // repeats the whole command line with asterisks in place of the password, while stray stays
    // readable.
    TClientSession& client = MakeClient({ u"-p"_s, u"s3cret"_s, u"stray"_s });
    EXPECT_THROW(client.StartClientSession(), ESilentAbort);
    EXPECT_EQ(Toasts(), QStringList { u"Invalid command line: /opt/rilo/Rilomain -p ****** stray"_s });
    EXPECT_EQ(client.Session(), nullptr);
}

TEST_F(ClientSessionTest, AParserErrorLeavesTheStartUp)
{
    TClientSession& client = MakeClient({ u"--nosuch"_s });
    // The parser's exception passes through StartClientSession unchanged, so a caller has to be
    // ready for EGetOpt as well as for ESilentAbort and a false result.
    EXPECT_THROW(client.StartClientSession(), EGetOpt);
    EXPECT_EQ(client.Session(), nullptr);
}

// ---- a second client ----

TEST_F(ClientSessionTest, ARunningMainWindowIsAskedToShowItselfAndTheStartFails)
{
    // Declared before the window whose handler appends to it, so the list outlives the window.
    QList<TWindowMessage> received;
    TMessageWindow running(u"Rilomain"_s, [&](const TWindowMessage& message) { received.append(message); });
    ASSERT_TRUE(running.IsListening());
    TClientSession& client = MakeClient();

    EXPECT_FALSE(client.StartClientSession());
    // The message is delivered through the event loop, so the test has to pump events before it
    // can look at the list.
    ASSERT_TRUE(PumpUntil([&] { return !received.isEmpty(); }));
    EXPECT_EQ(received.first(), (TWindowMessage { 10024, 0, 0, {} }));
    EXPECT_FALSE(client.ClientMutexOpen());
    EXPECT_EQ(objects.calls.Count(u"CreateFileServer"_s), 0);
}

TEST_F(ClientSessionTest, AHeldClientMutexBroadcastsTheRegisteredMessageAndTheStartFails)
{
    TNamedObject firstClient = TNamedObject::Create(kClientMutex);
    ASSERT_TRUE(firstClient.IsOpen());
    QList<TWindowMessage> received;
    // The window's name differs from the main window's on purpose: a broadcast must reach it all
    // the same, whereas the case above addresses a window called Rilomain.
    TMessageWindow other(u"SomeWindow"_s, [&](const TWindowMessage& message) { received.append(message); });
    TClientSession& client = MakeClient();

    EXPECT_FALSE(client.StartClientSession());
    ASSERT_TRUE(PumpUntil([&] { return !received.isEmpty(); }));
    // The message number is obtained from the name at run time, so it is compared with a fresh
    // registration of the same name rather than with a constant.
    EXPECT_EQ(received.first(), (TWindowMessage { RegisterWindowMessage(u"Vexa_MESSAGE"_s), 0, 0, {} }));
    EXPECT_EQ(objects.calls.Count(u"CreateFileServer"_s), 0);
    // The first client's mutex outlives the failed start.
    client.StopClientSession();
    EXPECT_TRUE(NamedObjectExists(kClientMutex));
}

// ---- start-up parameters ----

TEST_F(ClientSessionTest, CommandLineValuesReachTheStartParametersAndThePreferences)
{
    // File and command line disagree about debug: the file says false, -d is given, and Debug ends
    // up true. No -m is given, so Minimized can only come from min_start.
    WritePrefs("<Rilo><debug>false</debug><min_start>true</min_start><locale>zh_TW</locale></Rilo>");
    TClientSession& client = MakeClient({ u"-d"_s, u"-t"_s, u"-a"_s, u"-v"_s, u"-x"_s, u"yes"_s, u"-i"_s,
        u"5"_s, u"-w"_s, u"away"_s, u"-s"_s, u"Lunch"_s });
    ASSERT_TRUE(client.StartClientSession());

    const TQeStartParams& params = *client.StartParams();
    EXPECT_TRUE(params.Debug);
    EXPECT_TRUE(params.Minimized); // from the preference
    EXPECT_TRUE(params.OnTop);
    EXPECT_TRUE(params.AATest);
    EXPECT_EQ(params.Priority, 5);
    EXPECT_EQ(params.Show, u"away"_s);
    EXPECT_EQ(params.Status, u"Lunch"_s);
    EXPECT_TRUE(client.Session()->OwnPresence().Invisible());
    EXPECT_TRUE(client.Session()->Prefs().GetBool(u"expanded"_s));
    EXPECT_EQ(startupUi.calls.Of(u"UseLanguage"_s), QList<QStringList> { { u"zh_TW"_s } });
}

TEST_F(ClientSessionTest, WithoutCommandLineTheDefaultsAndPreferencesHold)
{
    WritePrefs("<Rilo><debug>true</debug><expanded>true</expanded></Rilo>");
    LoadLanguageStrings(QString(), 936);
    // The file turns expanded on, but the option is present and its value is not exactly "yes", so
    // the result is false. Giving -x thus overrides the preference in both directions.
    TClientSession& client = MakeClient({ u"-x"_s, u"YES"_s });
    ASSERT_TRUE(client.StartClientSession());

    const TQeStartParams& params = *client.StartParams();
    EXPECT_TRUE(params.Debug);
    EXPECT_FALSE(params.Minimized);
    // Without -i the priority is -1, which keeps "not given" apart from a typed value such as 5.
    EXPECT_EQ(params.Priority, -1);
    EXPECT_EQ(params.Show, QString());
    // No -s was given, so the status is the default text from the string table loaded above.
    EXPECT_EQ(params.Status, u"联机"_s);
    EXPECT_FALSE(client.Session()->OwnPresence().Invisible());
    // Only exactly "yes" turns it on.
    EXPECT_FALSE(client.Session()->Prefs().GetBool(u"expanded"_s));
    EXPECT_EQ(startupUi.calls.Count(u"UseLanguage"_s), 0);
}

TEST_F(ClientSessionTest, AnIconInTheProgramFolderBecomesTheApplicationIcon)
{
    ASSERT_TRUE(test::WriteBytes(program.Path() + u"Rilo.ico"_s));
    ASSERT_TRUE(MakeClient().StartClientSession());
    EXPECT_EQ(startupUi.calls.Of(u"SetApplicationIcon"_s),
        QList<QStringList> { { program.Path() + u"Rilo.ico"_s } });
}

TEST_F(ClientSessionTest, TheUpdateFileIsMergedIntoThePreferencesBeforeTheSessionReadsThem)
{
    WritePrefs("<Rilo><locale>en</locale></Rilo>");
    // The entry marked "mod" replaces the stored locale: en becomes zh_TW. The file must be gone
    // afterwards, or the same change would be merged again at the next start.
    ASSERT_TRUE(
        test::WriteBytes(DataFolder() + u"Update.xml"_s, "<Rilo><locale f=\"mod\">zh_TW</locale></Rilo>"));

    TClientSession& client = MakeClient();
    ASSERT_TRUE(client.StartClientSession());
    EXPECT_EQ(client.Session()->Prefs().GetString(u"locale"_s), u"zh_TW"_s);
    EXPECT_FALSE(QFile::exists(DataFolder() + u"Update.xml"_s));
}

TEST_F(ClientSessionTest, WhereNoDataFolderCanBeWrittenTheBoxSaysSoAndTheStartEnds)
{
    // A folder in the probe file's place, and a per-user folder below a plain file: neither can
    // be written, even by root.
    ASSERT_TRUE(QDir().mkpath(DataFolder() + u"test.xml"_s));
    ASSERT_TRUE(test::WriteBytes(program.Path() + u"plain"_s));
    // The variable must stay set until the start has run, so the object is named and lives to the
    // end of the test. The client appends its own folder to the value: plain/share becomes
    // plain/share/rilo/ in the box below.
    const test::ScopedEnv dataHome("XDG_DATA_HOME", QFile::encodeName(program.Path() + u"plain/share"_s));
    TClientSession& client = MakeClient({ u"-j"_s, u"100001001@127.0.0.1"_s, u"-p"_s, u"secret"_s });

    EXPECT_FALSE(client.StartClientSession());
    EXPECT_EQ(Boxes(), QStringList { u"无法保存设置：数据文件夹 %1 和 %2 都不能写入。"_s.arg(
                           DataFolder(), program.Path() + u"plain/share/rilo/"_s) });
    EXPECT_EQ(objects.calls.Count(u"CreateFileServer"_s), 0);
    // A refused start must not leave the mutex behind, as it would block the next client. Stopping
    // after such a start has to work too.
    EXPECT_FALSE(NamedObjectExists(kClientMutex));
    client.StopClientSession();
}

TEST_F(ClientSessionTest, TheConfigOptionNamesThePreferencesFile)
{
    const QString other = program.Path() + u"other.xml"_s;
    ASSERT_TRUE(test::WriteBytes(other, "<Rilo><locale>fr</locale></Rilo>"));
    TClientSession& client = MakeClient({ u"-c"_s, other });
    ASSERT_TRUE(client.StartClientSession());
    // The name alone would not show that the file was read; the locale fr reaching UseLanguage
    // does.
    EXPECT_EQ(client.Session()->Prefs().FileName(), other);
    EXPECT_EQ(startupUi.calls.Of(u"UseLanguage"_s), QList<QStringList> { { u"fr"_s } });
}

TEST_F(ClientSessionTest, TheLauncherEventIsHeldWhileItExists)
{
    TClientSession& client = MakeClient();
    // Opening does not create the event: with no launcher about, the call leaves the client
    // without one.
    client.OpenLauncherEvent();
    EXPECT_FALSE(client.LauncherEventOpen());

    TNamedObject launcherEvent = TNamedObject::Create(u"CLIENTRilo"_s);
    client.OpenLauncherEvent();
    EXPECT_TRUE(client.LauncherEventOpen());
    // A named object exists as long as somebody holds it open. After the creator closes its handle
    // the client's handle keeps the name alive, and closing that one as well makes it vanish.
    launcherEvent.Close();
    // The client alone keeps it now, as the launcher can tell.
    EXPECT_TRUE(NamedObjectExists(u"CLIENTRilo"_s));
    client.CloseLauncherEvent();
    EXPECT_FALSE(NamedObjectExists(u"CLIENTRilo"_s));
}

} // namespace
} // namespace rilo
