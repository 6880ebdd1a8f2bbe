#include "client_fixture.h"

#include "shell/startup/client_main.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::Call;

class ClientMainTest : public test::ClientFixture {
protected:
    int Run()
    {
        return RunClientMain(MakeClient(), windows, [this] {
            calls.Add(u"loop"_s);
            // The loop turns until the phone-call panel was made or refused.
            QElapsedTimer waited;
            waited.start();
            while (!calls.Count(u"CreateVoipPanel"_s) && !calls.Count(u"ShowRiserAction"_s) && waited.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            return 7;
        });
    }
    // The calls of the main routine itself, without the objects the start-up creates.
    std::vector<Call> MainCalls() const
    {
        const QStringList objectCalls = objects.calls.Names();
        std::vector<Call> main;
        for (const Call& call : calls.All()) {
            if (!objectCalls.contains(call.name))
                main.push_back(call);
        }
        return main;
    }
    // The main routine's calls, with what follows the registrations of the cipher library and
    // of the phone-call panel's control, in the loop once the windows are up, as given.
    static std::vector<Call> Expected(const std::vector<Call>& panel)
    {
        std::vector<Call> expected;
        for (const char* name : { "CreateMainWindow", "CreateLoginingPanel", "CreateRosterWindow", "CreateEmoticons",
                 "StartAfterShow", "DockToMainWindow", "ShowRosterWindow", "ShowMainWindow", "loop" })
            expected.push_back({ QString::fromLatin1(name), {} });
        expected.push_back({ u"Register"_s, { u"Vormac.so"_s } });
        expected.push_back({ u"Register"_s, { u"Brenvar.so"_s } });
        expected.insert(expected.end(), panel.begin(), panel.end());
        return expected;
    }
};

const Call kPanelFailureToast { u"ShowRiserAction"_s,
    { u"初始化控件失败，请您重新安装 Rilo!"_s, {}, u"AudioInfo"_s } };

TEST_F(ClientMainTest, WithoutTheLauncherItEndsAtOnceTouchingNothing)
{
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(calls.IsEmpty());
    EXPECT_FALSE(QFileInfo::exists(PrefsPath()));
    EXPECT_FALSE(client->LauncherEventOpen());
}

TEST_F(ClientMainTest, WithTheLauncherItCreatesTheWindowsInOrderAndRunsTheLoop)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    TNamedObject launcherEvent = TNamedObject::Create(u"CLIENTRilo"_s);
    EXPECT_EQ(Run(), 7);

    EXPECT_EQ(MainCalls(), Expected({ { u"CreateVoipPanel"_s, {} } }));
    EXPECT_TRUE(Toasts().isEmpty());
    EXPECT_TRUE(client->LauncherEventOpen());
    EXPECT_NE(client->Session(), nullptr);
}

TEST_F(ClientMainTest, TheLoadedStringTableAnswersThePreferencesEnvironmentsLookups)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    TNamedObject launcherEvent = TNamedObject::Create(u"CLIENTRilo"_s);
    ASSERT_EQ(Run(), 7);
    // The no-sound-card box reads its caption and text this way; the core's own built-in
    // texts do not hold them.
    const TPrefEnvironment& environment = client->Context().PrefEnvironment;
    EXPECT_EQ(environment.LangStr("AudioInfoUnit", "005_msg"), u"提示"_s);
    EXPECT_TRUE(environment.LangStr("P2P", "155").startsWith(u"Rilo检测到声卡没有安装"_s))
        << environment.LangStr("P2P", "155").toStdString();
    EXPECT_EQ(environment.LangStr("RiloMain", "012_men"), LangStr("RiloMain", "012_men"));
}

struct PanelFailureCase {
    const char* name;
    bool registrationFails;
    bool panelFails;
    // What happens between the registration and the roster window.
    std::vector<Call> panel;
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
        failingRegistrations.append(u"Brenvar.so"_s);
    windows.voipPanelFails = GetParam().panelFails;
    EXPECT_EQ(Run(), 7);

    EXPECT_EQ(MainCalls(), Expected(GetParam().panel));
    EXPECT_EQ(Toasts(), QStringList { u"AudioInfo||初始化控件失败，请您重新安装 Rilo!"_s });
}

INSTANTIATE_TEST_SUITE_P(Guard, PanelFailureTest,
    ::testing::Values(PanelFailureCase { "RegistrationFails", true, false, { kPanelFailureToast } },
        PanelFailureCase { "PanelFails", false, true, { { u"CreateVoipPanel"_s, {} }, kPanelFailureToast } }),
    [](const ::testing::TestParamInfo<PanelFailureCase>& info) { return std::string(info.param.name); });

TEST_F(ClientMainTest, AFailedStartUpShutsDownAndEndsWithZeroWithoutWindows)
{
    TNamedObject launcher = TNamedObject::Create(u"pathMutex"_s);
    TNamedObject otherClient = TNamedObject::Create(u"RILOClientMutex"_s);
    EXPECT_EQ(Run(), 0);

    EXPECT_TRUE(MainCalls().empty());
    EXPECT_EQ(client->Session(), nullptr);
    // The object made before the single-instance test is freed again; nothing is made after.
    EXPECT_EQ(objects.calls,
        (std::vector<Call> {
            { u"CreateUDPController"_s, { u"5224"_s } }, { u"Free"_s, { u"TVexaUDPController"_s } } }));
}

} // namespace
} // namespace rilo
