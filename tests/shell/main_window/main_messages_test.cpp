/*
 * Runs the main window's message handlers end to end: a test posts a message to the endpoint it
 * finds by window class, pumps the event loop until the message is handled, then reads what the
 * handlers did from recorded calls, the form's state and the registry. The shared fixture builds
 * session, form, tray and handlers in that order and takes the last three down in reverse. Each
 * delivery is followed by a marker message, whose recorded call shows that the message before it
 * is done and is filtered out of the results. Countdown tests advance a manual clock instead of
 * waiting, and some tests call the handlers' methods directly or use a second process.
 */
#include "shell/main_window/main_messages.h"

#include "core/event_names.h"
#include "platform/named_objects.h"
#include "platform/program_objects.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_tray.h"
#include "shell/startup/start_params.h"
#include "support/gui_application.h"
#include "support/helper_process.h"
#include "support/recording_shell_services.h"
#include "support/runtime_folder.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QSet>
#include <QUrl>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

// A message that the handlers pass on to the commands as it is: posted after the message under
// test, its arrival tells that the one before was handled.
const TWindowMessage kMarker { WM_CLIENT_WEBSCROLL, -7, -7, {} };

// The main window's message handlers on its real endpoint, with the window's other parts
// recorded and its timers in simulated time.
class MainMessagesTest : public SessionFixture {
protected:
    // The base set-up and the session come first, since the form's helpers receive plain pointers
    // to the registry and the session. The listening check is fatal: without an endpoint no
    // message could arrive, and a fatal failure in SetUp keeps the test body from running.
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeSession();
        LoadLanguageStrings(QString(), 936);
        context.Registry = registry.get();
        // Timers made from this clock's source move only when a test calls clock.Advance, which is
        // also why the reconnect test can cast timReconnect to ManualTimer.
        form = std::make_unique<TfrmRiloMain>(clock.Source());
        TMainTray::TOptions trayOptions { [] { return true; } };
        tray = std::make_unique<TMainTray>(*form, trayOptions);
        tray->SetSession(session.get());
        TMainMessageParts parts;
        parts.Commands = &commands;
        parts.Tray = tray.get();
        parts.Services = &services;
        parts.StartParams = &startParams;
        parts.Registry = registry.get();
        // The password appears in two forms, as a separate value after -p and joined to
        // --password, so that the restart test can check that both are dropped while -j and -i
        // keep their values.
        parts.CommandLine = { u"/opt/rilo/Rilomain"_s, u"-j"_s, u"alice@example.net"_s, u"-p"_s, u"secret1"_s,
            u"--password=secret2"_s, u"-i"_s, u"5"_s };
        messages = std::make_unique<TMainMessages>(*form, parts);
        messages->SetSession(session.get());
        ASSERT_TRUE(messages->Endpoint().IsListening());
        form->show();
    }
    // Handlers go first because they refer to the tray and the form, then the tray, which refers
    // to the form. All three must be gone before the base fixture is torn down, as they were given
    // its session.
    void TearDown() override
    {
        messages.reset();
        tray.reset();
        form.reset();
        SessionFixture::TearDown();
    }

    // Posts the message to the window found by its class, as another program would, and
    // waits until it was handled.
    void Deliver(const TWindowMessage& message)
    {
        // The window is looked up anew for each delivery, so a lost endpoint fails here. A failed
        // ASSERT leaves only this helper, and the calling test still runs its own expectations.
        const std::optional<TWindowHandle> found = FindWindow(u"Rilomain"_s);
        ASSERT_TRUE(found.has_value());
        // Counted before posting, so that markers of earlier deliveries cannot end the wait below
        // too soon.
        const qsizetype markers = Markers();
        ASSERT_TRUE(PostMessage(*found, message));
        // Must be posted second: the wait relies on messages being handled in the order they were
        // posted.
        ASSERT_TRUE(PostMessage(*found, kMarker));
        ASSERT_TRUE(PumpUntil([&] { return Markers() > markers; }));
    }
    QStringList CallTexts() const
    {
        QStringList calls;
        for (const Call& call : commands.calls.All())
            calls.append(call.Text());
        return calls;
    }
    // The commands' calls, without the markers.
    QStringList Handled() const
    {
        // Removal is by exact text, so a tested web scroll of -7 and -7 would vanish from the
        // results, while one of 3 and -120 stays.
        QStringList calls = CallTexts();
        calls.removeAll(kMarkerCall);
        return calls;
    }
    qsizetype Markers() const { return CallTexts().count(kMarkerCall); }

    // The recorded text of kMarker's call. Both must change together: if the numbers differ,
    // Markers never grows and every Deliver times out.
    const QString kMarkerCall = u"ScrollVoiceMailPage -7 -7"_s;

    RuntimeFolderScope runtime;
    // The comma expression runs EnsureGuiApplication during member initialisation and stores true,
    // so the application exists before SetUp creates the first widget.
    const bool application_ = (EnsureGuiApplication(), true);
    std::unique_ptr<TfrmRiloMain> form;
    RecordingMainWindowCommands commands;
    RecordingShellWindow services;
    TQeStartParams startParams;
    std::unique_ptr<TMainTray> tray;
    std::unique_ptr<TMainMessages> messages;
};

// The handlers that only hand over to another part of the form->
struct HandlerCase {
    // Becomes the last part of the generated test name, so it must be unique and made of letters,
    // digits or underscores.
    const char* name;
    TWindowMessage message;
    // The expected calls in order, without the marker; an empty list means that the message is
    // ignored.
    QStringList calls;
};

// Uses WithParamInterface instead of TestWithParam because the fixture already brings in the test
// base class, and a second copy of it would be ambiguous.
class MainMessageHandlerTest : public MainMessagesTest, public ::testing::WithParamInterface<HandlerCase> { };

TEST_P(MainMessageHandlerTest, ArrivesThroughTheEndpointAndIsHandled)
{
    Deliver(GetParam().message);
    EXPECT_EQ(Handled(), GetParam().calls);
}

// The login case relies on the start parameters being left at their defaults: without AutoLogin
// the handler stops after showing the login form. The unknown message 4242 must pass through
// without a single call.
INSTANTIATE_TEST_SUITE_P(Messages, MainMessageHandlerTest,
    ::testing::Values(HandlerCase { "UpdateReady", { WM_CLIENT_UPDATEREADY, 0, 0, {} },
                          { u"ShowToast 升级包下载完毕，请重新启动Rilo"_s } },
        HandlerCase { "AuthFailed", { WM_CLIENT_AUTHFAILED, 0, 0, {} },
            { u"ShowToast 无法登录\r\n您可能输入了错误的用户名或密码, 或者该用户名已经被其他用户所使用。"_s } },
        HandlerCase {
            "WebScroll", { WM_CLIENT_WEBSCROLL, 3, -120, {} }, { u"ScrollVoiceMailPage 3 -120"_s } },
        HandlerCase { "LoginWithoutAutomaticLogin", { WM_CLIENT_LOGIN, 0, 0, {} }, { u"ShowLoginForm"_s } },
        HandlerCase { "Unknown", { 4242, 1, 2, u"x"_s }, {} }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainMessagesTest, StartAfterShowAsksForTheLoginAfterTheCurrentHandler)
{
    messages->StartAfterShow();
    // Nothing may have happened yet: the request is only queued by StartAfterShow and is carried
    // out once the event loop runs.
    EXPECT_TRUE(Handled().isEmpty());
    ASSERT_TRUE(PumpUntil([&] { return !Handled().isEmpty(); }));
    EXPECT_EQ(Handled(), QStringList { u"ShowLoginForm"_s });
}

TEST_F(MainMessagesTest, CloseNowClosesTheWindow)
{
    bool asked = false;
    // Returning true lets the close go through, so the window ends up hidden. The restart tests
    // return false to keep it open.
    form->OnCloseQuery = [&] {
        asked = true;
        return true;
    };
    Deliver({ WM_CLIENT_CLOSENOW, 0, 0, {} });
    EXPECT_TRUE(asked);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainMessagesTest, DisconnectEndsTheSessionsConnection)
{
    UseRecordingAuth();
    Connect();
    stream_->SetActive(true);
    Deliver({ WM_CLIENT_DISCONNECT, 0, 0, {} });
    EXPECT_EQ(streamLog.calls.Count(u"Disconnect"_s), 1);
}

// The login form is shown first and the automatic login follows as a second call. The priority
// comes from the start parameters and the invisibility from the active profile, and both must have
// reached the session's own presence.
TEST_F(MainMessagesTest, LoginWithAutomaticLoginSetsPriorityAndInvisibilityAndLogsIn)
{
    startParams.AutoLogin = true;
    startParams.Priority = 7;
    session->ActiveProfile()->SaveInvisible = true;
    // Hidden beforehand, so that the visibility check below proves that the handler itself shows
    // the window.
    form->hide();
    Deliver({ WM_CLIENT_LOGIN, 0, 0, {} });
    EXPECT_EQ(Handled(), (QStringList { u"ShowLoginForm"_s, u"ShowLoginFormAndLogin"_s }));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(session->OwnPresence().Priority(), 7);
    EXPECT_TRUE(session->OwnPresence().Invisible());
}

TEST_F(MainMessagesTest, LoginOfAMinimisedStartHidesTheWindowToTheTray)
{
    // AutoLogin stays off, so the login form is still asked for once even though the window goes
    // to the tray.
    startParams.Minimized = true;
    Deliver({ WM_CLIENT_LOGIN, 0, 0, {} });
    EXPECT_TRUE(form->State.FInTray);
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(Handled(), QStringList { u"ShowLoginForm"_s });
}

TEST_F(MainMessagesTest, TrayDoubleClicksHideTheWindowAndBringItBack)
{
    Deliver({ WM_CLIENT_TRAY, 0, WM_LBUTTONDBLCLK, {} });
    EXPECT_TRUE(form->State.FInTray);
    EXPECT_FALSE(form->isVisible());
    // The same message as before; the handler chooses between hiding and restoring by the window's
    // present state, so two double clicks lead back to the start.
    Deliver({ WM_CLIENT_TRAY, 0, WM_LBUTTONDBLCLK, {} });
    EXPECT_FALSE(form->State.FInTray);
    EXPECT_TRUE(form->isVisible());
}

// With recon_time at 3 the caption shows 3 at once, 2 after one second and 1 after two. The third
// tick stops the timer and logs in again instead of showing 0.
TEST_F(MainMessagesTest, ReconnectCountdownCountsTheSetSecondsThenLogsInAgain)
{
    session->Prefs().SetInt(u"recon_time"_s, 3);
    Deliver({ WM_CLIENT_RECONNECT, 0, 0, {} });
    ManualTimer& timer = static_cast<ManualTimer&>(*form->timReconnect);
    ASSERT_TRUE(timer.IsActive());
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_EQ(form->State.FReconnectSeconds, 3);
    EXPECT_EQ(Handled(), QStringList { u"ShowReconnectCaptions 点击这里取消连接 重新连接3 秒."_s });

    clock.Advance(2000);
    // Skips the first caption, which was already checked before the clock moved.
    EXPECT_EQ(Handled().mid(1),
        (QStringList { u"ShowReconnectCaptions 点击这里取消连接 重新连接2 秒."_s,
            u"ShowReconnectCaptions 点击这里取消连接 重新连接1 秒."_s }));
    EXPECT_EQ(commands.calls.Count(u"Reconnect"_s), 0);
    commands.calls.Clear();
    clock.Advance(1000);
    EXPECT_FALSE(timer.IsActive());
    // The order matters here: menus are disabled and both captions emptied before Reconnect is
    // called. The two trailing spaces in the caption call are the separators before two empty
    // arguments.
    EXPECT_EQ(Handled(),
        (QStringList { u"EnableContactMenus 0"_s, u"EnableConnectedMenus 0"_s, u"ShowReconnectCaptions  "_s,
            u"Reconnect"_s }));

    // A second countdown starts from the full length again.
    commands.calls.Clear();
    messages->StartReconnect();
    // Without this reset the second countdown would begin with the three seconds already spent and
    // could not show 3 again.
    EXPECT_EQ(form->State.FReconnectElapsed, 0);
    EXPECT_EQ(Handled(), QStringList { u"ShowReconnectCaptions 点击这里取消连接 重新连接3 秒."_s });
}

TEST_F(MainMessagesTest, ReconnectSettingsLeftAtZeroTakeThreeTriesAndARandomInterval)
{
    EXPECT_EQ(ReconnectTries(session->Prefs()), 3);
    session->Prefs().SetInt(u"recon_tries"_s, 7);
    EXPECT_EQ(ReconnectTries(session->Prefs()), 7);
    // Negative counts are treated like an unset one: -2 gives 3 tries, whereas 7 is taken as it
    // is.
    session->Prefs().SetInt(u"recon_tries"_s, -2);
    EXPECT_EQ(ReconnectTries(session->Prefs()), 3);

    session->Prefs().SetInt(u"recon_time"_s, 0);
    QSet<int> seen;
    // Each draw must lie between 5 and 15, both included. With eleven possible values, 200 equal
    // draws are practically impossible, so more than one distinct value shows that the interval
    // really varies.
    for (int i = 0; i < 200; ++i) {
        const int seconds = ReconnectSeconds(session->Prefs());
        ASSERT_GE(seconds, 5);
        ASSERT_LE(seconds, 15);
        seen.insert(seconds);
    }
    EXPECT_GT(seen.size(), 1);
    session->Prefs().SetInt(u"recon_time"_s, 12);
    EXPECT_EQ(ReconnectSeconds(session->Prefs()), 12);
}

// The armed flag and two attempts are set by hand to show that cancelling clears them along with
// the timer, and sets FNoReconnect so that no new countdown follows.
TEST_F(MainMessagesTest, CancellingTheCountdownBringsTheLoginPanelBackForGood)
{
    form->State.FReconnectArmed = true;
    form->State.FReconnectAttempts = 2;
    messages->StartReconnect();
    // Drops the caption call made by StartReconnect, leaving only what StopConnecting does.
    commands.calls.Clear();
    messages->StopConnecting();
    EXPECT_FALSE(form->timReconnect->IsActive());
    EXPECT_EQ(Handled(), (QStringList { u"ShowReconnectCaptions  "_s, u"ShowLoginForm"_s }));
    EXPECT_TRUE(form->State.FNoReconnect);
    EXPECT_FALSE(form->State.FReconnectArmed);
    EXPECT_EQ(form->State.FReconnectAttempts, 0);
    // A simulated minute is longer than the longest random interval of 15 seconds, so a countdown
    // still running would have called Reconnect by now.
    clock.Advance(60000);
    EXPECT_EQ(commands.calls.Count(u"Reconnect"_s), 0);
}

TEST_F(MainMessagesTest, StopConnectingStopsTheCountdownOrClosesTheStream)
{
    messages->StartReconnect();
    messages->StopConnecting();
    EXPECT_FALSE(form->timReconnect->IsActive());
    EXPECT_TRUE(form->State.FNoReconnect);

    UseRecordingAuth();
    Connect();
    stream_->SetActive(true);
    // No countdown is running now, so the same call takes its other path and disconnects the
    // active stream.
    messages->StopConnecting();
    EXPECT_EQ(streamLog.calls.Count(u"Disconnect"_s), 1);
}

TEST_F(MainMessagesTest, ConnectAnnouncesItselfAndStartsTheConnection)
{
    UseRecordingAuth();
    QStringList events;
    // Registered before Connect, because the event is sent during that call: it is checked
    // straight afterwards without pumping the event loop.
    TListenerHandle listener
        = session->Listen(u"/session"_s, [&](const QString& event, TXMLTag*) { events.append(event); });
    messages->Connect();
    // QStringList::value gives an empty string when no event came, so the test fails normally
    // instead of reading past the end.
    EXPECT_EQ(events.value(0), EventSessionConnecting);
    EXPECT_TRUE(session->Active());
}

TEST_F(MainMessagesTest, RestartKeepsTheCommandLineWithoutThePasswordAndCloses)
{
    UseRecordingAuth();
    Connect();
    session->SetPresence(u"dnd"_s, u"开会"_s, -1);
    bool closed = false;
    // Refusing the close keeps the window and its handlers alive, so their state and the handle
    // used in the registry key can still be read.
    form->OnCloseQuery = [&] {
        closed = true;
        return false;
    };
    Deliver({ WM_CLIENT_RESTART, 0, 0, {} });
    EXPECT_TRUE(form->State.FReallyClose);
    EXPECT_TRUE(closed);

    // The key ends in the endpoint's handle, which gives each window its own entry. The path is
    // spelled out here rather than taken from RestartKey, so that a change of its layout is
    // noticed.
    const QString key = u"\\Software\\Jabber\\Vexa\\Restart\\"_s + QString::number(messages->Handle());
    const TRegistryRoot user = TRegistryRoot::CurrentUser;
    // The program path is left out and each kept argument is preceded by a space, hence the
    // leading one. Of the eight entries, -p with secret1 and --password=secret2 are gone.
    EXPECT_EQ(registry->ReadString(user, key, u"cmdline"_s), u" -j alice@example.net -i 5"_s);
    EXPECT_EQ(registry->ReadString(user, key, u"cwd"_s), QDir::currentPath());
    EXPECT_EQ(registry->ReadString(user, key, u"show"_s), u"dnd"_s);
    EXPECT_EQ(registry->ReadString(user, key, u"status"_s), u"开会"_s);
    // The presence was set with a priority of -1, yet the stored entry reads 0.
    EXPECT_EQ(registry->ReadInteger(user, key, u"priority"_s), 0);
    EXPECT_EQ(registry->ReadString(user, key, u"profile"_s), u"main"_s);
    // Searches the raw file as well, since checking cmdline alone would miss a password written
    // under another name.
    QFile store(registry->FileName());
    ASSERT_TRUE(store.open(QIODevice::ReadOnly));
    const QByteArray written = store.readAll();
    EXPECT_FALSE(written.contains("secret")) << written.constData();
}

TEST_F(MainMessagesTest, RestartWhileReallyClosingDoesNothing)
{
    // The flag that a restart sets itself; when it is already set, the handler neither asks to
    // close nor writes a restart key.
    form->State.FReallyClose = true;
    bool closed = false;
    form->OnCloseQuery = [&] {
        closed = true;
        return false;
    };
    Deliver({ WM_CLIENT_RESTART, 0, 0, {} });
    EXPECT_FALSE(closed);
    EXPECT_FALSE(registry->KeyExists(TRegistryRoot::CurrentUser, messages->RestartKey()));
}

// A separate value is dropped with its option, as in "-p pw", while "--password=pw" and "-ppw"
// lose just one argument. The option letter is matched in either case, and everything else keeps
// its order.
TEST(RestartCommandLineTest, LeavesOutEveryFormOfThePassword)
{
    struct Case {
        QStringList params;
        // A null string stands for nothing kept; it compares equal to an empty one.
        QString kept;
    } cases[] = {
        { { u"prog"_s }, QString() },
        { { u"prog"_s, u"-m"_s, u"-p"_s, u"pw"_s, u"-r"_s, u"home"_s }, u" -m -r home"_s },
        { { u"prog"_s, u"--password"_s, u"pw"_s, u"-d"_s }, u" -d"_s },
        { { u"prog"_s, u"--password=pw"_s, u"-d"_s }, u" -d"_s },
        { { u"prog"_s, u"-P"_s, u"pw"_s }, QString() },
        { { u"prog"_s, u"-ppw"_s, u"-i"_s, u"2"_s }, u" -i 2"_s },
        // A password option at the end has no value to leave out.
        { { u"prog"_s, u"-j"_s, u"a@b"_s, u"-p"_s }, u" -j a@b"_s },
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestartCommandLine(c.params), c.kept) << c.params.join(u' ').toStdString();
}

TEST_F(MainMessagesTest, RemovingTheProfileIsRefusedWhileTheSessionHoldsIt)
{
    // Kept to compare by address: the list must still hold the very same profile object, not an
    // equal replacement.
    TJabberProfile* active = session->ActiveProfile();
    Deliver({ WM_CLIENT_REMOVEPROFILE, 0, 0, {} });
    ASSERT_EQ(session->Prefs().Profiles().Count(), 1);
    EXPECT_EQ(session->Prefs().Profiles().Objects(0), active);
    EXPECT_EQ(session->ActiveProfile(), active);
    // Still a live profile (a freed one would fail under the address sanitizer).
    EXPECT_EQ(session->GetUsername(), u"alice"_s);
    // The refusal leaves one line in the debug log, which also shows that the handler ran and did
    // not just miss the message.
    EXPECT_EQ(services.calls.Count(u"DebugLog"_s), 1);
}

TEST_F(MainMessagesTest, ShowFromALauncherProcessRestoresTheWindowFromTheTray)
{
    tray->HideToTray();
    ASSERT_FALSE(form->isVisible());
    // The launcher asks a running client (one that holds its event) to show itself.
    const TNamedObject clientEvent = TNamedObject::Create(updater::kClientEvent);
    // The event object stays open until the test ends, so the launcher finds a running client for
    // as long as it lives.
    ASSERT_TRUE(clientEvent.IsOpen());
    QTemporaryDir folder;
    const QString launcher = folder.filePath(u"rilo"_s);
    ASSERT_TRUE(QFile::copy(QStringLiteral(RILO_LAUNCHER_PROGRAM), launcher));

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(launcher, {});
    // The event loop must run here, as the window can handle the launcher's message only while
    // this thread processes events.
    ASSERT_TRUE(PumpUntil([&] { return form->isVisible(); })) << "the window was not shown";
    EXPECT_FALSE(form->State.FInTray);
    EXPECT_FALSE(form->isMinimized());
    // This wait does not run the main event loop, so it comes after the window has been shown. It
    // gives up after 30 seconds.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
}

TEST_F(MainMessagesTest, ASecondClientStartOfAnotherProcessBringsTheWindowBack)
{
    tray->HideToTray();
    HelperProcess other;
    ASSERT_TRUE(other.Started());
    // The helper answers with the result of its broadcast, and 0 would mean that it had no effect.
    EXPECT_NE(other.Command(u"broadcast Vexa_MESSAGE 0 0"_s), u"broadcast 0"_s);
    ASSERT_TRUE(PumpUntil([&] { return form->isVisible(); }));
    EXPECT_FALSE(form->State.FInTray);
}

TEST_F(MainMessagesTest, TheTrayIconIsAddedAgainWhenTheTaskbarIsCreated)
{
    tray->SetTrayTip(u"RILO alice"_s);
    // The tip is set while there is no icon, so it must be remembered and applied to the one
    // created later.
    ASSERT_EQ(tray->TrayIcon(), nullptr);
    // Sent as a broadcast rather than through Deliver, so no marker follows it and the test waits
    // for the icon itself.
    EXPECT_GE(BroadcastMessage({ TaskbarCreatedMessage(), 0, 0, {} }), 1);
    ASSERT_TRUE(PumpUntil([&] { return tray->TrayIcon() != nullptr; }));
    EXPECT_EQ(tray->TrayIcon()->toolTip(), u"RILO alice"_s);
}

// A presence broadcast by another instance, applied here without being sent back.
class PresenceMessageTest : public MainMessagesTest {
protected:
    // The starting presence is set before the listener is attached, so the list stays empty until
    // a delivered message changes the presence.
    void SetUp() override
    {
        MainMessagesTest::SetUp();
        UseRecordingAuth();
        Connect();
        session->SetPresence(QString(), u"here"_s, 4);
        listener = session->Listen(EventSessionPresence, [this](const QString&, TXMLTag*) {
            // Samples the flag at the moment of the event. It is set only while the foreign
            // presence is being applied, so reading it afterwards would show false.
            appliedFromOther.append(form->State.FPresenceFromOtherInstance);
        });
    }

    TListenerHandle listener;
    QList<bool> appliedFromOther;
};

TEST_F(PresenceMessageTest, APresenceOfAnotherInstanceIsAppliedAsFromThere)
{
    // A handle one above the window's own makes the message count as another instance's. It
    // carries just show and status, so the priority of 4 set earlier must survive.
    Deliver(PresenceMessage(messages->Handle() + 1, u"dnd"_s, u"开会\n到三点"_s));
    EXPECT_EQ(session->OwnPresence().Show(), u"dnd"_s);
    EXPECT_EQ(session->OwnPresence().Status(), u"开会\n到三点"_s);
    EXPECT_EQ(session->OwnPresence().Priority(), 4);
    EXPECT_EQ(appliedFromOther, QList<bool> { true });
    EXPECT_FALSE(form->State.FPresenceFromOtherInstance);
}

// Three reasons to ignore a presence: the sender is this window, show and status equal the current
// ones, or listening is switched off. Listening is switched off last, since it would otherwise
// hide the outcome of the other two.
TEST_F(PresenceMessageTest, OwnBroadcastsTheSamePresenceAndAClosedEarAreIgnored)
{
    Deliver(PresenceMessage(messages->Handle(), u"dnd"_s, u"x"_s));
    Deliver(PresenceMessage(messages->Handle() + 1, QString(), u"here"_s));
    session->Prefs().SetBool(u"presence_message_listen"_s, false);
    Deliver(PresenceMessage(messages->Handle() + 1, u"xa"_s, u"y"_s));
    EXPECT_EQ(session->OwnPresence().Show(), QString());
    EXPECT_TRUE(appliedFromOther.isEmpty());
}

TEST_F(MainMessagesTest, TrackedMessagesAreReportedToTheEventBus)
{
    std::vector<QString> reported;
    TListenerHandle listener = session->Listen(EventWindowsMsg,
        [&](const QString&, TXMLTag* tag) { reported.push_back(tag ? tag->ToXml() : u"-"_s); });
    messages->TrackWindowsMsg(WM_CLIENT_UPDATEREADY);
    messages->TrackWindowsMsg(4242);
    // Tracking a message twice adds no second entry: the first keeps position 0 and 4242 stays at
    // 1. An untracked message gives -1.
    messages->TrackWindowsMsg(WM_CLIENT_UPDATEREADY);
    EXPECT_EQ(messages->IsTrackedMessage(WM_CLIENT_UPDATEREADY), 0);
    EXPECT_EQ(messages->IsTrackedMessage(4242), 1);
    EXPECT_EQ(messages->IsTrackedMessage(4243), -1);

    // The lparam is reported by its low 32 bits: 0x100000003 becomes 3. The negative wparam keeps
    // its sign.
    Deliver({ 4242, -5, 0x1'0000'0003, {} });
    Deliver({ WM_CLIENT_RECONNECT, 0, 0, {} });
    // Fatal, because the next check reads element 0. The reconnect message and the markers are not
    // tracked and must not add reports.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0],
        u"<event hwnd=\"%1\" lparam=\"3\" msg=\"4242\" wparam=\"-5\"/>"_s.arg(messages->Handle()));

    // After the window's close nothing is reported.
    messages->RemoveHooks();
    // The endpoint still takes messages after RemoveHooks, or Deliver would fail waiting for its
    // marker; just the reporting has ended.
    Deliver({ 4242, 0, 0, {} });
    EXPECT_EQ(reported.size(), 1u);
}

TEST_F(MainMessagesTest, DockingPutsTheFormIntoItsPageAndShowsThePage)
{
    // Created without a parent; docking makes the page panel its parent, and with that its owner,
    // so the test does not delete it.
    auto* call = new QWidget;
    messages->DockIntoPage(call, u"PagVoip"_s);
    EXPECT_EQ(call->parentWidget(), form->panVoip);
    EXPECT_FALSE(call->isWindow());
    EXPECT_EQ(Handled(), (QStringList { u"EnableContactMenus 0"_s, u"ShowPagePanel panVoip"_s }));
    EXPECT_EQ(form->State.FActivePageName, u"PagVoip"_s);

    // Any other name only disables the contact menus; the page shown stays.
    commands.calls.Clear();
    messages->DockIntoPage(nullptr, u"pagweb"_s);
    // The panel asked for is still panVoip although the active page name changes to pagweb.
    EXPECT_EQ(Handled(), (QStringList { u"EnableContactMenus 0"_s, u"ShowPagePanel panVoip"_s }));
    EXPECT_EQ(form->State.FActivePageName, u"pagweb"_s);

    UseRecordingAuth();
    Connect();
    commands.calls.Clear();
    auto* roster = new QWidget;
    // Raised on purpose, so that the floor checked after docking can only come from DockIntoPage.
    form->setMinimumHeight(300);
    messages->DockIntoPage(roster, u"pagroster"_s);
    EXPECT_EQ(roster->parentWidget(), form->panRoster);
    // The call's page asked for more; the window keeps only its own floor of 54 pixels.
    EXPECT_EQ(form->minimumHeight(), 54);
    // The roster widget sits in panRoster, but the panel shown is panMainRoster. This is the one
    // docking here that enables the contact menus.
    EXPECT_EQ(Handled(), (QStringList { u"EnableContactMenus 1"_s, u"ShowPagePanel panMainRoster"_s }));
}

// Files dropped on a contact row are offered to the contact in drop order.
TEST_F(MainMessagesTest, FilesDroppedOnAContactAreOfferedToIt)
{
    // Simulates a contact row in the top 50 pixels of the form and empty space below. The point
    // arrives in screen coordinates and has to be mapped back first.
    commands.contactAt = [this](const QPoint& at) {
        return form->mapFromGlobal(at).y() < 50 ? u"bob@example.net/home"_s : QString();
    };
    form->resize(200, 200);
    // Both events are sent synchronously, so the local mime data outlives their handling and the
    // acceptance can be read right after the drop.
    const auto drop = [&](QPointF at) {
        QMimeData data;
        data.setUrls({ QUrl::fromLocalFile(u"/tmp/a.txt"_s), QUrl::fromLocalFile(u"/tmp/b 2.png"_s) });
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &enter);
        QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form.get(), &event);
        return event.isAccepted();
    };

    // Dropping is off until SetAcceptDroppedFiles is called, even over a contact.
    EXPECT_FALSE(drop(QPointF(10, 20)));
    EXPECT_TRUE(Handled().isEmpty());

    messages->SetAcceptDroppedFiles(true);
    EXPECT_TRUE(drop(QPointF(10, 20))) << ::testing::PrintToString(commands.calls);
    // One call per file, each with the contact's full address; the space in the second name must
    // come through unescaped.
    EXPECT_EQ(commands.calls.Of(u"StartFileSend"_s),
        (QList<QStringList> { { u"bob@example.net/home"_s, u"/tmp/a.txt"_s },
            { u"bob@example.net/home"_s, u"/tmp/b 2.png"_s } }));

    // A group row (or nothing) under the drop: nothing is offered.
    commands.calls.Clear();
    // At a height of 120 the contact lookup gives an empty string, so the drop is declined.
    EXPECT_FALSE(drop(QPointF(10, 120)));
    EXPECT_EQ(commands.calls.Count(u"StartFileSend"_s), 0);
}

TEST_F(MainMessagesTest, QueryRepliesWaitWhileTheSessionIsPaused)
{
    session->Pause();
    std::unique_ptr<TXMLTag> reply = XmlFixture(u"<iq type='result' from='bob@example.net/x' id='1'/>"_s);
    messages->IqResult(u"xml"_s, reply.get());
    std::unique_ptr<TXMLTag> error = XmlFixture(u"<iq type='error' id='2'/>"_s);
    messages->IqResult(u"xml"_s, error.get());
    // Of the two replies just the result is queued for later; the error adds nothing to the queue.
    EXPECT_EQ(session->QueuedCount(), 1);
}

TEST_F(MainMessagesTest, TheEndpointGoesWithTheHandlers)
{
    ASSERT_TRUE(FindWindow(u"Rilomain"_s).has_value());
    // Resetting early is harmless for TearDown, where a second reset of an empty pointer does
    // nothing. The form itself lives on and can still receive events.
    messages.reset();
    EXPECT_FALSE(FindWindow(u"Rilomain"_s).has_value());
    // The window's events reach no handler any more.
    form->setAcceptDrops(true);
    QMimeData data;
    data.setUrls({ QUrl::fromLocalFile(u"/tmp/a.txt"_s) });
    QDropEvent event(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.get(), &event);
    // A drop handler left on the form would have asked for the contact under the point, so no such
    // call means that the form no longer reaches the destroyed object.
    EXPECT_EQ(commands.calls.Count(u"ContactAt"_s), 0);
}

} // namespace
