/*
 * Runs the client's main routine with a recorder in place of real windows and checks which steps
 * it takes, in what order, and what exit code comes back. Each test first creates the named
 * objects that the routine is to find, then calls Run, then reads the recorder and the client. The
 * objects have to exist before Run, because what the routine finds at its start decides whether it
 * ends at once, backs out of the start-up or goes on to the loop.
 */
#include "client_fixture.h"

#include "shell/client_main.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class ClientMainTest : public test::ClientFixture {
protected:
    int Run()
    {
        // The loop returns 7 so that the exit code tells the paths apart: 7 means the loop ran and
        // its result was passed on, 0 means the routine ended before it.
        return RunClientMain(MakeClient(), recorder, [this] {
            recorder.calls.append(u"loop"_s);
            return 7;
        });
    }
    // The calls of the main routine itself, without the objects the start-up creates.
    QStringList MainCalls() const
    {
        QStringList calls;
        for (const QString& call : recorder.calls) {
            if (!call.startsWith(u"create "_s) && !call.startsWith(u"free "_s)
                && call != u"register Vormac.so"_s)
                calls.append(call);
        }
        return calls;
    }
};

TEST_F(ClientMainTest, WithoutTheLauncherItEndsAtOnceTouchingNothing)
{
    EXPECT_EQ(Run(), 0);
    // The raw list is checked here, not MainCalls(), so even an object created and freed again
    // would fail the test.
    EXPECT_TRUE(recorder.calls.isEmpty());
    EXPECT_TRUE(recorder.boxes.isEmpty());
    EXPECT_TRUE(recorder.toasts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(PrefsPath()));
    EXPECT_FALSE(client->LauncherEventOpen());
}

TEST_F(ClientMainTest, WithTheLauncherItCreatesTheWindowsInOrderAndRunsTheLoop)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    // Needed just for the LauncherEventOpen check below; the panel failure tests create the mutex
    // alone and still reach the loop.
    TNamedObject launcherEvent = TNamedObject::Create(u"CLIENTRilo"_s);
    EXPECT_EQ(Run(), 7);

    EXPECT_EQ(MainCalls(),
        (QStringList { u"TfrmRiloMain"_s, u"TfrmLogining"_s, u"register Brenvar.so"_s, u"TfrmVoip"_s,
            u"TfrmRosterWindow"_s, u"TfrmEmoticons"_s, u"StartAfterShow"_s, u"DockToMainWindow"_s,
            u"show TfrmRosterWindow"_s, u"show TfrmRiloMain"_s, u"loop"_s }));
    EXPECT_TRUE(recorder.toasts.isEmpty());
    EXPECT_TRUE(client->LauncherEventOpen());
    EXPECT_NE(client->Session(), nullptr);
}

struct PanelFailureCase {
    const char* name;
    // Registration is recorded but TfrmVoip is not tried after it.
    bool registrationFails;
    // Registration succeeds and TfrmVoip is tried, so its name stays in the expected calls
    // although it fails.
    bool panelFails;
    QStringList calls;
};

void PrintTo(const PanelFailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class PanelFailureTest : public ClientMainTest, public ::testing::WithParamInterface<PanelFailureCase> { };

TEST_P(PanelFailureTest, TheClientGoesOnWithoutThePhonePanelAfterSayingSo)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    if (GetParam().registrationFails)
        recorder.failingRegistrations.append(u"Brenvar.so"_s);
    recorder.voipPanelFails = GetParam().panelFails;
    // Still the loop's own result: the failure of the phone panel must not change the exit code.
    EXPECT_EQ(Run(), 7);

    EXPECT_EQ(MainCalls(), GetParam().calls);
    EXPECT_EQ(recorder.toasts, QStringList { u"AudioInfo||初始化控件失败，请您重新安装 Rilo!"_s });
}

INSTANTIATE_TEST_SUITE_P(Guard, PanelFailureTest,
    ::testing::Values(
        PanelFailureCase { "RegistrationFails", true, false,
            { u"TfrmRiloMain"_s, u"TfrmLogining"_s, u"register Brenvar.so"_s, u"TfrmRosterWindow"_s,
                u"TfrmEmoticons"_s, u"StartAfterShow"_s, u"DockToMainWindow"_s, u"show TfrmRosterWindow"_s,
                u"show TfrmRiloMain"_s, u"loop"_s } },
        PanelFailureCase { "PanelFails", false, true,
            { u"TfrmRiloMain"_s, u"TfrmLogining"_s, u"register Brenvar.so"_s, u"TfrmVoip"_s,
                u"TfrmRosterWindow"_s, u"TfrmEmoticons"_s, u"StartAfterShow"_s, u"DockToMainWindow"_s,
                u"show TfrmRosterWindow"_s, u"show TfrmRiloMain"_s, u"loop"_s } }),
    [](const ::testing::TestParamInfo<PanelFailureCase>& info) { return std::string(info.param.name); });

TEST_F(ClientMainTest, AFailedStartUpShutsDownAndEndsWithZeroWithoutWindows)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    // Holding this name makes the start-up take the test for a client that already runs.
    TNamedObject otherClient = TNamedObject::Create(u"RILOClientMutex"_s);
    EXPECT_EQ(Run(), 0);

    EXPECT_TRUE(MainCalls().isEmpty());
    EXPECT_EQ(client->Session(), nullptr);
    // The objects made before the single-instance test are freed again; nothing made after.
    EXPECT_EQ(recorder.Calls(u"free"_s), QStringList { u"free TVexaUDPController:5224"_s });
}

} // namespace
} // namespace rilo
