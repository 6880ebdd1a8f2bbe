/*
 * Checks what the main window does when its session reports an event: the state kept in the form,
 * the calls recorded on the host and services, and the toast shown. Single events are rows of a
 * table run through one parameterized test, while sequences such as repeated failures, lost
 * connections and posted questions have tests of their own. Some reactions do their work at once
 * and others leave it to the event loop, so a check placed before a pump is about the handler
 * itself and one placed after it is about the posted part. The recorders accumulate, which is why
 * tests clear them between the set-up and the step they look at.
 */
#include "main_window_fixture.h"

#include "core/event_names.h"
#include "core/xml_stream.h"
#include "platform/system_text.h"
#include "platform/window_messages.h"
#include "shell/main_window/main_messages.h"
#include "support/event_loop.h"
#include "ui/qe_utils.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

class MainSessionReactionsTest : public MainWindowFixture { };

// ---- the table of reactions ----

struct ReactionRow {
    // Printed by PrintTo when a row fails; it plays no part in the check.
    const char* name;
    QString event;
    // Puts the window and session in the state the event should find. May be empty. Calls it
    // causes are cleared before the event is fired.
    std::function<void(MainSessionReactionsTest&)> before;
    // The whole host record in order, one string a call: the name, then its arguments separated by
    // spaces. An empty list means that no call may be made before the handler returns.
    QStringList hostCalls;
    QStringList serviceCalls;
    // Text of the toast expected right after the event; empty when none is expected.
    QString toast;
    // Further checks on the form and session. May be empty. It may pump the event loop, which the
    // comparisons before it do not.
    std::function<void(MainSessionReactionsTest&)> after;
};

// Found by GoogleTest through argument-dependent lookup, so it has to stay in the namespace of
// ReactionRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const ReactionRow& row, std::ostream* out)
{
    *out << row.name;
}

class SessionReactionRowTest : public MainSessionReactionsTest,
                               public ::testing::WithParamInterface<ReactionRow> { };

// Everything compared here has happened inside Fire, since the event loop is not run in between. A
// reaction that posts its work therefore has empty lists in its row and looks at the posted part
// in the row's after step.
TEST_P(SessionReactionRowTest, ReactsAsTheRowSays)
{
    const ReactionRow& row = GetParam();
    if (row.before)
        row.before(*this);
    // The before step can set off reactions of its own, for example by disconnecting the session;
    // their calls must not count as the event's.
    host.calls.Clear();
    services.calls.Clear();
    Fire(row.event);
    EXPECT_EQ(Lines(host.calls), row.hostCalls);
    EXPECT_EQ(Lines(services.calls), row.serviceCalls);
    EXPECT_EQ(ToastText(), row.toast);
    if (row.after)
        row.after(*this);
}

// A call with one empty argument keeps the space after its name, as in "SetOwnGender ", while a
// call without arguments is the bare name. The order counts, since the lists are compared as a
// whole.
const QStringList kLoggedOutHostCalls
    = { u"SetOwnGender "_s, u"SetOwnNick "_s, u"SetTrayTip RILO"_s, u"SetPresenceIcon 0"_s };
// Leaves out ShowLoginForm, which depends on how the session ended; the rows that expect it append
// it.
const QStringList kLoggedOutServiceCalls
    = { u"CloseModalWindows"_s, u"ResetWebPane"_s, u"FreePortraitManager"_s, u"DetachOwnPortrait"_s,
          u"EnableVoiceMailButton false"_s, u"CloseMessageRecorder"_s, u"CloseVoiceMailList"_s };

// Logged in as the window shows it: the own labels, gender, caption, accepted drops and the
// auto-away timer running.
void ShowLoggedIn(MainSessionReactionsTest& t)
{
    // Sets the widgets and State directly, without an authentication event. The reconnect is
    // therefore not armed by it, and a disconnection that follows leads to the login panel.
    t.form->lblRiloID->setText(u"alice"_s);
    t.form->lblSelfNickName->setText(u"Alice"_s);
    t.form->lblSign->setText(u"hello"_s);
    t.form->State.OwnGender = u"girl"_s;
    t.form->setWindowTitle(u"alice(Alice)"_s);
    t.form->setAcceptDrops(true);
    // The rows look at whether the timer is still running, not at what it does when it fires.
    t.form->timAutoAway->Start(10000);
}

// The window's logged-out look after a disconnection.
void ExpectLoggedOut(MainSessionReactionsTest& t)
{
    // Mirrors ShowLoggedIn value by value and adds the menu items. It also holds for a window that
    // was not filled in first, as in the row that disconnects while closing.
    EXPECT_TRUE(t.form->lblRiloID->text().isEmpty());
    EXPECT_TRUE(t.form->lblSelfNickName->text().isEmpty());
    EXPECT_TRUE(t.form->lblSign->text().isEmpty());
    EXPECT_TRUE(t.form->State.OwnGender.isEmpty());
    EXPECT_EQ(t.form->windowTitle(), u"RILO"_s);
    EXPECT_FALSE(t.form->acceptDrops());
    EXPECT_FALSE(t.form->timAutoAway->IsActive());
    EXPECT_TRUE(t.form->menLogin->isEnabled());
    EXPECT_TRUE(t.form->trayConnect->isEnabled());
    EXPECT_FALSE(t.form->mnuPresence->isEnabled());
}

// Built during static initialization from the two logged-out lists, so those must stay defined
// above it: within one source file such objects are initialized from top to bottom.
const std::vector<ReactionRow> kReactionRows = {
    { "connected", EventSessionConnected,
        [](auto& t) {
            // The opposite of what the event should leave behind: the flag set, the menu group off
            // and the reconnect timer running. Each check after the event would fail if the
            // reaction left its part out.
            t.form->State.FNoReconnect = true;
            t.menus->EnableMenuGroup(1, false);
            t.form->timReconnect->Start(10000);
        },
        { u"SetPresenceIcon 1"_s, u"ShowBottomPanel 0 AddContact"_s },
        { u"RefreshLocalEndpoints"_s, u"CreatePortraitManager"_s, u"FreeOptions"_s,
            u"AttachOwnPortrait alice@example.net"_s, u"EnableVoiceMailButton true"_s },
        {},
        [](auto& t) {
            EXPECT_FALSE(t.form->timReconnect->IsActive());
            EXPECT_FALSE(t.form->State.FNoReconnect);
            EXPECT_TRUE(t.form->menCancel->isEnabled());
            EXPECT_TRUE(t.form->menTextChat->isEnabled());
            EXPECT_FALSE(t.form->menLogin->isEnabled());
        } },
    { "connected, invisible and folded", EventSessionConnected,
        [](auto& t) {
            // Differs from the row before in two results. Being invisible turns icon 1 into 16,
            // and with SaveCloseRoster on and the panel fixed at 22 the height handed to
            // ShowBottomPanel is 22 instead of 0.
            t.session->OwnPresence().SetInvisible(true);
            t.session->ActiveProfile()->SaveCloseRoster = true;
            t.form->panContentBottomPan->setFixedHeight(22);
        },
        { u"SetPresenceIcon 16"_s, u"ShowBottomPanel 22 AddContact"_s },
        { u"RefreshLocalEndpoints"_s, u"CreatePortraitManager"_s, u"FreeOptions"_s,
            u"AttachOwnPortrait alice@example.net"_s, u"EnableVoiceMailButton true"_s },
        {}, {} },
    { "first authentication failure", EventSessionAuthError, [](auto& t) { ShowLoggedIn(t); },
        { u"PostToSelf 6376"_s, u"PostToSelf 6297"_s, u"PostToSelf 8801"_s }, {}, {},
        [](auto& t) {
            // The three posts are, in order, WM_CLIENT_DISCONNECT, WM_CLIENT_LOGIN and
            // WM_CLIENT_AUTHFAILED. The count goes from 0 to 1, so the program is not yet asked to
            // close, and the account label is emptied without waiting for the disconnection.
            EXPECT_EQ(t.form->State.FAuthErrorCount, 1);
            EXPECT_TRUE(t.form->State.FNoReconnect);
            EXPECT_FALSE(t.form->State.FReallyClose);
            EXPECT_TRUE(t.form->lblRiloID->text().isEmpty());
        } },
    { "registration failure", EventSessionRegError, {}, { u"PostToSelf 6376"_s }, {},
        u"创建用户出错！该用户名可能已经被其他用户所使用。"_s,
        [](auto& t) { EXPECT_TRUE(t.form->State.FNoReconnect); } },
    // The question waits for the event loop: the session's handler returns at once.
    { "no account, answered no", EventSessionNoAccount,
        [](auto& t) {
            ShowLoggedIn(t);
            // Prepared before the event because the box is answered later, from the event loop,
            // while the after step pumps.
            t.services.yesNoAnswer = false;
        },
        {}, {}, {},
        [](auto& t) {
            // Still the old label: the handler has returned without touching the window. The label
            // is emptied further down, once the question has been answered.
            EXPECT_EQ(t.form->lblRiloID->text(), u"alice"_s);
            ASSERT_TRUE(PumpUntil([&] { return t.services.calls.Count(u"MessageBoxYesNo"_s) == 1; }));
            EXPECT_EQ(t.Lines(t.services.calls),
                QStringList { u"MessageBoxYesNo 确认 该用户帐号不存在. 要创建该帐号吗? true"_s });
            // Answering no posts the disconnect alone. No login follows it, unlike after a wrong
            // password, and no registration is started.
            EXPECT_EQ(t.Lines(t.host.calls), QStringList { u"PostToSelf 6376"_s });
            EXPECT_TRUE(t.form->State.FNoReconnect);
            EXPECT_FALSE(t.form->State.FOpenOwnVCardAfterLogin);
            EXPECT_TRUE(t.authCalls.IsEmpty());
            EXPECT_TRUE(t.form->lblRiloID->text().isEmpty());
        } },
    { "authenticated", EventSessionAuthenticated,
        [](auto& t) { t.form->State.FPresenceToastsAllowed = true; }, { u"SetTrayTip RILO alice"_s },
        { u"UpdateRecentCallForm"_s, u"RunStartupActions"_s }, {},
        [](auto& t) {
            EXPECT_EQ(t.form->lblRiloID->text(), u"alice"_s);
            // Was set to true before the event, so it is the login that switches the presence
            // toasts off.
            EXPECT_FALSE(t.form->State.FPresenceToastsAllowed);
            EXPECT_TRUE(t.form->acceptDrops());
            // Without an idle source auto-away does not run.
            EXPECT_FALSE(t.form->timAutoAway->IsActive());
            EXPECT_FALSE(t.form->menLogin->isEnabled());
            EXPECT_FALSE(t.form->trayConnect->isEnabled());
            EXPECT_TRUE(t.form->mnuPresence->isEnabled());
            EXPECT_TRUE(t.form->trayShow->isEnabled());
            // The roster is fetched.
            EXPECT_TRUE(t.sent.join(u'\n').contains(u"jabber:iq:roster"_s))
                << t.sent.join(u'\n').toStdString();
        } },
    { "authenticated invisible, girl, idle source, minimised auto-login", EventSessionAuthenticated,
        [](auto& t) {
            // Each setting has its own result: invisible and "girl" give status image 24 instead
            // of 16, the ready idle source starts the auto-away timer, the minimised auto-login
            // ends in the tray, and HTTP polling keeps file drops off.
            t.session->OwnPresence().SetInvisible(true);
            t.form->State.OwnGender = u"girl"_s;
            t.form->State.FIdleSourceReady = true;
            t.host.startMinimizedWithAutoLogin = true;
            t.session->ActiveProfile()->ConnectionType = ConnectionHttpPolling;
        },
        { u"SetStatusButtonImage 24"_s, u"SetTrayTip RILO alice"_s, u"MinimizeToTray"_s },
        { u"UpdateRecentCallForm"_s, u"RunStartupActions"_s }, {},
        [](auto& t) {
            EXPECT_TRUE(t.form->State.FInTray);
            EXPECT_TRUE(t.form->timAutoAway->IsActive());
            // Files are dropped only over a socket stream.
            EXPECT_FALSE(t.form->acceptDrops());
        } },
    { "authenticated invisible, not a girl", EventSessionAuthenticated,
        [](auto& t) { t.session->OwnPresence().SetInvisible(true); },
        { u"SetStatusButtonImage 16"_s, u"SetTrayTip RILO alice"_s },
        { u"UpdateRecentCallForm"_s, u"RunStartupActions"_s }, {}, {} },
    { "connection dropped", EventSessionDisconnected,
        [](auto& t) {
            // FNoReconnect stays false here, which is what tells this row from the next one: the
            // saved presence survives a plain drop. The login panel still appears because no
            // authentication has armed the reconnect.
            ShowLoggedIn(t);
            // Switches on what the disconnection has to switch off, so that the disabled items
            // checked afterwards mean something.
            t.menus->EnableMenuGroup(1, true);
            t.menus->EnableMenuGroup(2, true);
            t.menus->restoreMenus(true);
            t.form->State.FSavedShow = u"away"_s;
        },
        kLoggedOutHostCalls, kLoggedOutServiceCalls + QStringList { u"ShowLoginForm"_s }, {},
        [](auto& t) {
            ExpectLoggedOut(t);
            EXPECT_FALSE(t.form->menCancel->isEnabled());
            EXPECT_FALSE(t.form->mnuAudioChat->isEnabled());
            // A dropped connection keeps the presence to come back to.
            EXPECT_EQ(t.form->State.FSavedShow, u"away"_s);
        } },
    { "disconnected after an error", EventSessionDisconnected,
        [](auto& t) {
            ShowLoggedIn(t);
            t.menus->EnableMenuGroup(1, true);
            // With this flag set the same event also forgets the saved show and status and the
            // pending vCard request. The window calls stay the same as for a dropped connection.
            t.form->State.FNoReconnect = true;
            t.form->State.FSavedShow = u"away"_s;
            t.form->State.FSavedStatus = u"lunch"_s;
            t.form->State.FOpenOwnVCardAfterLogin = true;
        },
        kLoggedOutHostCalls, kLoggedOutServiceCalls + QStringList { u"ShowLoginForm"_s }, {},
        [](auto& t) {
            ExpectLoggedOut(t);
            EXPECT_TRUE(t.form->State.FSavedShow.isEmpty());
            EXPECT_TRUE(t.form->State.FSavedStatus.isEmpty());
            EXPECT_FALSE(t.form->State.FOpenOwnVCardAfterLogin);
            EXPECT_FALSE(t.form->menCancel->isEnabled());
        } },
    // The window about to close leaves the web pane as it is.
    { "disconnected while closing", EventSessionDisconnected, [](auto& t) { t.form->State.FClosing = true; },
        kLoggedOutHostCalls + QStringList { u"PostToSelf 6298"_s },
        [] {
            // Derived by a lambda called on the spot, so the row follows changes to the common
            // list. ShowLoginForm is not appended: a closing window posts message 6298 to itself
            // instead of offering a new login.
            QStringList calls = kLoggedOutServiceCalls;
            calls.removeAll(u"ResetWebPane"_s);
            return calls;
        }(),
        {},
        [](auto& t) { ExpectLoggedOut(t); } },
    { "signed in elsewhere", EventSessionStreamReconnected,
        [](auto& t) {
            ShowLoggedIn(t);
            // One short of the failure that ends the program. The reaction goes through a logout,
            // which puts the count back to 0.
            t.form->State.FAuthErrorCount = 2;
        },
        // The logout's disconnection runs its own reaction inside.
        kLoggedOutHostCalls,
        QStringList { u"CloseModalWindows"_s, u"FreeAddRosterForm"_s, u"CloseAllChats"_s, u"CloseVoiceChat"_s,
            u"CloseRecentCallForm"_s, u"CloseSubscribeDialogs"_s, u"CloseOwnVCard"_s, u"CloseChatPicker"_s }
            + kLoggedOutServiceCalls + QStringList { u"ShowLoginForm"_s, u"ResetCallWindows"_s },
        u"该用户已在其它机器上登陆！"_s,
        [](auto& t) {
            ExpectLoggedOut(t);
            EXPECT_EQ(t.form->State.FAuthErrorCount, 0);
            EXPECT_TRUE(t.form->State.FNoReconnect);
            // The session has ended inside Fire, without a pump. That is why the logged-out calls
            // stand in the middle of the expected list, between the closing of the dialogs and
            // ResetCallWindows.
            EXPECT_FALSE(t.session->Active());
        } },
    { "connection attempt timed out", EventSessionCommTimeout, [](auto& t) { ShowLoggedIn(t); }, {}, {},
        u"连接服务器失败，请检查网络设置是否正确"_s,
        [](auto& t) {
            // No host or service call is expected from the timeout itself. The toast, the flag and
            // the stopped timer are its results; the logged-out calls belong to the disconnected
            // event.
            EXPECT_TRUE(t.form->State.FNoReconnect);
            EXPECT_FALSE(t.form->timAutoAway->IsActive());
        } },
    { "communication error", EventSessionCommError,
        [](auto& t) {
            ShowLoggedIn(t);
            // Both timers run and toasts are allowed beforehand, so that the checks show this
            // event stopping them. Unlike a timeout, it gives no toast.
            t.form->timPres->Start(5000);
            t.form->State.FPresenceToastsAllowed = true;
        },
        {}, {}, {},
        [](auto& t) {
            EXPECT_TRUE(t.form->State.FNoReconnect);
            EXPECT_FALSE(t.form->timAutoAway->IsActive());
            EXPECT_FALSE(t.form->timPres->IsActive());
            EXPECT_FALSE(t.form->State.FPresenceToastsAllowed);
        } },
    { "stream error", EventSessionStreamError, [](auto& t) { ShowLoggedIn(t); }, {}, {}, {},
        [](auto& t) {
            EXPECT_TRUE(t.form->State.FNoReconnect);
            // Here the timer keeps running: a stream error by itself just sets the flag, whereas a
            // communication error also stops the timers.
            EXPECT_TRUE(t.form->timAutoAway->IsActive());
        } },
    { "preferences", EventSessionPrefs,
        [](auto& t) {
            t.session->Prefs().SetBool(u"close-min"_s, true);
            t.session->Prefs().SetBool(u"roster_alpha"_s, true);
            t.session->Prefs().SetString(u"roster_alpha_val"_s, u"204"_s);
            // A tip without the program's name gets it put in front, "alice" becoming "RILO
            // alice". The tray icon is removed and added again, so the tip and the presence icon,
            // 3 here, have to be set once more after it.
            t.form->State.FTrayTip = u"alice"_s;
            t.form->State.FPresenceIndex = 3;
        },
        { u"SetEmoticonListsColor #ffffff"_s, u"RemoveTrayIcon"_s, u"AddTrayIcon"_s,
            u"SetTrayTip RILO alice"_s, u"SetPresenceIcon 3"_s },
        { u"SetEmoticonsEnabled true"_s }, {},
        [](auto& t) {
            EXPECT_TRUE(t.form->State.FCloseToTray);
            EXPECT_TRUE(t.form->State.FAutoAwayEnabled);
            // The preference runs from 0 to 255, so 204 gives 204 / 255 = 0.8.
            EXPECT_DOUBLE_EQ(t.form->windowOpacity(), 0.8);
            // Connected: the connected-only items are on.
            EXPECT_TRUE(t.form->mnuConference->isEnabled());
        } },
    { "preferences with the tip already named", EventSessionPrefs,
        [](auto& t) {
            // Ends the session first, so that the connected-only items are expected to be off. The
            // tip already starts with the program's name and must not get it twice.
            t.session->Disconnect();
            t.form->State.FTrayTip = u"RILO alice"_s;
            t.session->Prefs().SetString(u"roster_alpha_val"_s, u"204"_s);
            // Neither the expected 1.0 nor the 0.8 that the stored value would give, so the
            // reaction has to set the opacity for the check to hold.
            t.form->setWindowOpacity(0.5);
        },
        { u"SetEmoticonListsColor #ffffff"_s, u"RemoveTrayIcon"_s, u"AddTrayIcon"_s,
            u"SetTrayTip RILO alice"_s, u"SetPresenceIcon 0"_s },
        { u"SetEmoticonsEnabled true"_s }, {},
        [](auto& t) {
            // Blending off: opaque whatever the value.
            EXPECT_DOUBLE_EQ(t.form->windowOpacity(), 1.0);
            EXPECT_FALSE(t.form->mnuConference->isEnabled());
        } },
    { "roster fetched", EventSessionRosterFetched, {}, {}, { u"RequestVoiceMailList"_s }, {}, {} },
    { "event outside the table", EventSessionAgents, {}, {}, {}, {},
        [](auto& t) { EXPECT_FALSE(t.form->State.FNoReconnect); } },
};

// Given no name generator, the rows are numbered by their place in the table, so adding a row in
// the middle shifts the numbers after it. The name printed beside the number tells which row
// failed.
INSTANTIATE_TEST_SUITE_P(Rows, SessionReactionRowTest, ::testing::ValuesIn(kReactionRows));

// ---- authentication failures ----

TEST_F(MainSessionReactionsTest, ThirdAuthenticationFailureShowsTheBoxAndEndsTheProgram)
{
    // Two failures, each with its three posts, make the 6 checked below; no close is asked for
    // yet.
    Fire(EventSessionAuthError);
    Fire(EventSessionAuthError);
    EXPECT_EQ(host.calls.Count(u"PostToSelf"_s), 6);
    EXPECT_EQ(host.calls.Count(u"CloseWindow"_s), 0);
    host.calls.Clear();
    // The box waits for the event loop, so that the session's reader is not held while it is
    // open; a further failure meanwhile asks for no second box.
    std::vector<bool> reallyCloseAtBox;
    // Notes the flag at the moment the box is shown. One entry holding false proves both that a
    // single box came and that the program was not yet marked for closing.
    services.onMessageBoxOk = [&] { reallyCloseAtBox.push_back(form->State.FReallyClose); };
    Fire(EventSessionAuthError);
    Fire(EventSessionAuthError);
    // The fourth failure is counted like the others, although it asks for nothing new.
    EXPECT_EQ(form->State.FAuthErrorCount, 4);
    EXPECT_TRUE(services.calls.IsEmpty());
    EXPECT_TRUE(host.calls.IsEmpty());
    ASSERT_TRUE(PumpUntil([&] { return host.calls.Count(u"CloseWindow"_s) > 0; }));
    // One more round after the close, so that a second box, had it been posted, would be recorded
    // before the lists are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(Lines(services.calls), QStringList { u"MessageBoxOk 密码错误，退出程序！"_s });
    EXPECT_EQ(Lines(host.calls), QStringList { u"CloseWindow"_s });
    // The box comes first, then the close.
    EXPECT_EQ(reallyCloseAtBox, std::vector<bool> { false });
    EXPECT_TRUE(form->State.FReallyClose);
}

TEST_F(MainSessionReactionsTest, PostedQuestionsGoWithTheReactions)
{
    // Leaves two things waiting in the event loop: the box of the third failure and the no-account
    // question.
    Fire(EventSessionAuthError);
    Fire(EventSessionAuthError);
    Fire(EventSessionAuthError);
    Fire(EventSessionNoAccount);
    host.calls.Clear();
    // The posted calls work on the reactions object, so they must be dropped with it. The round of
    // events that follows would otherwise run them after its destruction.
    reactions.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(services.calls.IsEmpty());
    EXPECT_TRUE(host.calls.IsEmpty());
}

TEST_F(MainSessionReactionsTest, SuccessfulLoginDoesNotResetTheFailureCount)
{
    // The count reads 1 here and 2 after the second failure, in spite of the login in between.
    // Nothing closes at 2; the next failure is the third and ends the program.
    Fire(EventSessionAuthError);
    Fire(EventSessionConnected);
    Fire(EventSessionAuthenticated);
    Fire(EventSessionDisconnected);
    Fire(EventSessionAuthError);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.calls.Count(u"CloseWindow"_s), 0);
    Fire(EventSessionAuthError);
    EXPECT_TRUE(PumpUntil([&] { return host.calls.Count(u"CloseWindow"_s) == 1; }));
}

TEST_F(MainSessionReactionsTest, LogoutResetsTheFailureCount)
{
    // Two failures, a logout and two more make four in all, but the count goes 1, 2, 0, 1, 2 and
    // does not reach the limit of three.
    Fire(EventSessionAuthError);
    Fire(EventSessionAuthError);
    menus->Logout();
    EXPECT_EQ(form->State.FAuthErrorCount, 0);
    Fire(EventSessionAuthError);
    Fire(EventSessionAuthError);
    // Gives a posted box the chance to show, since its absence right after Fire would prove
    // nothing.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.calls.Count(u"CloseWindow"_s), 0);
    EXPECT_EQ(services.calls.Count(u"MessageBoxOk"_s), 0);
}

// ---- transparency ----

TEST_F(MainSessionReactionsTest, TransparencyStaysWithinTheRangeThePreferencesOffer)
{
    struct Case {
        bool enabled;
        const char* value;
        double opacity;
    };
    // The opacity is the value divided by 255, with the value held between 60 and 255: "-5" and
    // "0" both give 60 / 255, about 0.235, and "300" gives 255 / 255. With blending off the value
    // does not matter.
    const Case cases[] = {
        { true, "204", 204 / 255.0 },
        { true, "60", 60 / 255.0 },
        // A window that could not be seen could not be found to put right again.
        { true, "0", 60 / 255.0 },
        { true, "-5", 60 / 255.0 },
        { true, "300", 1.0 },
        { false, "0", 1.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << " " << c.value);
        session->Prefs().SetBool(u"roster_alpha"_s, c.enabled);
        session->Prefs().SetString(u"roster_alpha_val"_s, QString::fromLatin1(c.value));
        // Applies the preferences directly, without the event and the other calls it would bring.
        reactions->restoreAlpha();
        EXPECT_NEAR(form->windowOpacity(), c.opacity, 1e-9);
    }
}

// ---- the no-account question ----

TEST_F(MainSessionReactionsTest, NoAccountYesRegistersAndOpensTheOwnVCardOnceLoggedIn)
{
    stream_->SetActive(true);
    services.yesNoAnswer = true;
    Fire(EventSessionNoAccount);
    // The event alone starts nothing; registration begins when the posted question has been
    // answered.
    EXPECT_EQ(authCalls.Count(u"StartRegistration"_s), 0);
    ASSERT_TRUE(PumpUntil([&] { return services.calls.Count(u"MessageBoxYesNo"_s) == 1; }));
    EXPECT_EQ(authCalls.Count(u"StartRegistration"_s), 1) << Lines(authCalls).join(u", "_s).toStdString();
    EXPECT_TRUE(form->State.FOpenOwnVCardAfterLogin);
    EXPECT_FALSE(form->State.FNoReconnect);
    // Neither a disconnect nor a new login is posted after a yes, so the registration goes on over
    // the same connection.
    EXPECT_EQ(host.calls.Count(u"PostToSelf"_s), 0);

    // Fired twice on purpose. The first login opens the editor and clears the flag, so the second
    // must not open it again.
    Fire(EventSessionAuthenticated);
    Fire(EventSessionAuthenticated);
    EXPECT_EQ(services.calls.Count(u"ShowOwnVCardModal"_s), 1);
    EXPECT_FALSE(form->State.FOpenOwnVCardAfterLogin);
}

// ---- own presence ----

struct PresenceIconCase {
    // The presence's show value; empty stands for plain available.
    const char* show;
    bool invisible;
    int icon; // -1: unchanged
};

TEST_F(MainSessionReactionsTest, PresenceImageFollowsTheOwnShow)
{
    // The icon follows the show value, except that an empty show while invisible gives 16 instead
    // of 1. The last case is no show value of XMPP and must leave the icon alone.
    const PresenceIconCase cases[] = {
        { "", false, 1 },
        { "", true, 16 },
        { "away", false, 2 },
        { "dnd", false, 3 },
        { "chat", false, 4 },
        { "xa", false, 6 },
        { "busy", false, -1 },
    };
    for (const PresenceIconCase& c : cases) {
        SCOPED_TRACE(c.show);
        host.calls.Clear();
        // Set before SetPresence, because that call is what makes the window choose the icon.
        session->OwnPresence().SetInvisible(c.invisible);
        session->SetPresence(QString::fromLatin1(c.show), u"status"_s, 1);
        const QStringList expected
            = c.icon < 0 ? QStringList() : QStringList { u"SetPresenceIcon "_s + QString::number(c.icon) };
        EXPECT_EQ(Lines(host.calls), expected);
    }
}

// A second instance's window of the same user.
class PresenceBroadcastTest : public MainSessionReactionsTest {
protected:
    void SetUp() override
    {
        MainSessionReactionsTest::SetUp();
        // Both message windows carry the same name, as those of two running instances do; this one
        // stands for the window under test.
        own = std::make_unique<TMessageWindow>(u"Rilomain"_s);
        ASSERT_TRUE(own->IsListening());
        // The host hands out this handle as the window's own, and the broadcast puts it in WParam
        // to say who sent it.
        host.handle = own->Handle();
        other = std::make_unique<TMessageWindow>(
            u"Rilomain"_s, [this](const TWindowMessage& message) { received.push_back(message); });
        ASSERT_TRUE(other->IsListening());
    }

    void TearDown() override
    {
        // Its callback writes to received through this fixture, so it goes before anything else is
        // taken down.
        other.reset();
        own.reset();
        MainSessionReactionsTest::TearDown();
    }

    // Waits until a marker posted after the presence has come: whatever the presence sent has
    // come before it.
    std::vector<TWindowMessage> ReceivedPresences()
    {
        PostMessage(other->Handle(), TWindowMessage { 4242, 0, 0, {} });
        // Relies on messages arriving in the order they were posted. The wait ends when the marker
        // is the last one received, by which time an earlier presence is already in the list.
        EXPECT_TRUE(PumpUntil([this] { return !received.empty() && received.back().Msg == 4242; }));
        std::vector<TWindowMessage> presences;
        for (const TWindowMessage& message : received) {
            if (message.Msg == VexaPresenceMessage())
                presences.push_back(message);
        }
        // Starts the next call from nothing. A marker left at the end of the list would satisfy
        // its wait at once, before new messages had come.
        received.clear();
        return presences;
    }

    std::unique_ptr<TMessageWindow> own;
    std::unique_ptr<TMessageWindow> other;
    std::vector<TWindowMessage> received;
};

TEST_F(PresenceBroadcastTest, PresenceTheUserPicksReachesTheOtherInstance)
{
    session->SetPresence(u"dnd"_s, u"开会中"_s, 5);
    const auto presences = ReceivedPresences();
    ASSERT_EQ(presences.size(), 1u);
    // The receiver learns from WParam which window the presence came from.
    EXPECT_EQ(presences.front().WParam, own->Handle());
    QString show;
    QString status;
    ReadPresenceMessage(presences.front(), show, status);
    EXPECT_EQ(show, u"dnd"_s);
    EXPECT_EQ(status, u"开会中"_s);
}

TEST_F(PresenceBroadcastTest, StatusTravelsInTheSystemCodePage)
{
    SetSystemCodePage(936);
    session->SetPresence(QString(), u"한 休息"_s, 0);
    const auto presences = ReceivedPresences();
    // Put back before the first ASSERT, since a failing one leaves the test at once and the code
    // page would stay changed for the tests that follow.
    SetSystemCodePage(DetectSystemCodePage(nullptr, nullptr));
    ASSERT_EQ(presences.size(), 1u);
    QString show;
    QString status;
    ReadPresenceMessage(presences.front(), show, status);
    EXPECT_TRUE(show.isEmpty());
    // Code page 936 has no Hangul, so the Korean syllable arrives as a question mark, while the
    // space and the Chinese characters come through unchanged.
    EXPECT_EQ(status, u"? 休息"_s);
}

TEST_F(PresenceBroadcastTest, AutomaticAndForeignPresencesAreNotBroadcast)
{
    // Each entry is by itself a reason to keep quiet: the two automatic absences, a presence taken
    // over from the other instance, and the preference switched off.
    const std::vector<std::function<void()>> setups = {
        [this] { form->State.FAutoAway = true; },
        [this] { form->State.FAutoXA = true; },
        [this] { form->State.FPresenceFromOtherInstance = true; },
        [this] { session->Prefs().SetBool(u"presence_message_send"_s, false); },
    };
    for (size_t i = 0; i < setups.size(); ++i) {
        SCOPED_TRACE(i);
        // Takes back what the previous entry changed in State, and the next line does the same for
        // the preference, so that one reason is tested at a time.
        form->State = TMainWindowState();
        session->Prefs().SetBool(u"presence_message_send"_s, true);
        setups[i]();
        session->SetPresence(u"xa"_s, u"away"_s, 0);
        EXPECT_TRUE(ReceivedPresences().empty());
    }
    // The counter-check: with the reasons gone the same kind of call is broadcast once, so the
    // silence above was due to the entries and not to a deaf receiver.
    form->State = TMainWindowState();
    session->Prefs().SetBool(u"presence_message_send"_s, true);
    session->SetPresence(u"away"_s, u"lunch"_s, 0);
    EXPECT_EQ(ReceivedPresences().size(), 1u);
}

// ---- every event ----

TEST_F(MainSessionReactionsTest, NewAccountItemShowsOnlyForTheAdministrator)
{
    // The whole name is compared without regard to case: "Admin" matches and the longer
    // "administrator" does not.
    const std::pair<const char*, bool> cases[]
        = { { "admin", true }, { "Admin", true }, { "alice", false }, { "administrator", false } };
    for (const auto& [user, visible] : cases) {
        SCOPED_TRACE(user);
        session->SetUsername(QString::fromLatin1(user));
        // An event without a row-specific reaction is enough, which shows that the item is brought
        // up to date outside the table as well.
        Fire(EventSessionAgents);
        EXPECT_EQ(form->mnuNewAccount->isVisible(), visible);
    }
}

TEST_F(MainSessionReactionsTest, ListenerGoesWithTheReactions)
{
    EXPECT_TRUE(reactions->Listening());
    // Other listeners may be registered on the dispatcher, so the test compares the difference and
    // not an absolute count.
    const int before = session->Dispatcher().ListenerCount();
    reactions.reset();
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before - 1);
    Fire(EventSessionAuthError);
    EXPECT_TRUE(host.calls.IsEmpty());
    EXPECT_EQ(form->State.FAuthErrorCount, 0);
}

// ---- the history folder ----

class HistoryFolderTest : public MainSessionReactionsTest {
protected:
    void TearDown() override
    {
        // The system code page is shared by the whole process. Restoring it here also covers a
        // test that left early through a failed ASSERT.
        SetSystemCodePage(DetectSystemCodePage(nullptr, nullptr));
        MainSessionReactionsTest::TearDown();
    }
};

TEST_F(HistoryFolderTest, ConnectingSetsUpTheFolderOfTheAccountsOwnProfile)
{
    session->Prefs().AddProfile(u"alice"_s);
    host.myDocumentsPath = u"/home/alice/Documents"_s;
    // The folder is set up under the Chinese code pages, 936 simplified and 950 traditional, and
    // not under the Western 1252.
    const std::pair<int, bool> cases[] = { { 936, true }, { 950, true }, { 1252, false } };
    for (const auto& [codePage, setUp] : cases) {
        SCOPED_TRACE(codePage);
        SetSystemCodePage(codePage);
        services.calls.Clear();
        Fire(EventSessionConnected);
        const QList<QStringList> calls = services.calls.Of(u"SetupHistoryFolder"_s);
        ASSERT_EQ(calls.size(), setUp ? 1 : 0);
        if (setUp) {
            // The arguments are the documents path, the account's user name and the name of the
            // profile found. The last two are equal here; the next test tells them apart.
            EXPECT_EQ(calls.front(), (QStringList { u"/home/alice/Documents"_s, u"alice"_s, u"alice"_s }));
        }
    }
}

TEST_F(HistoryFolderTest, ACommandLineProfileNamedAfterTheJidKeepsTheAccountsFolder)
{
    SetSystemCodePage(936);
    // The address without a resource, user@host. A profile may carry this name instead of the
    // plain user name.
    const QString bareJid = session->GetBareJid();
    ASSERT_TRUE(bareJid.startsWith(u"alice@"_s));
    session->Prefs().AddProfile(bareJid);
    host.myDocumentsPath = u"/home/alice/Documents"_s;
    Fire(EventSessionConnected);
    EXPECT_EQ(services.calls.Of(u"SetupHistoryFolder"_s),
        (QList<QStringList> { { u"/home/alice/Documents"_s, u"alice"_s, bareJid } }));
    // The profile named after the account comes first.
    session->Prefs().AddProfile(u"alice"_s);
    services.calls.Clear();
    // Now both profiles exist. The one called "alice" wins although it was added later, so the
    // choice goes by name and not by order. The folder name was "alice" in both cases.
    Fire(EventSessionConnected);
    EXPECT_EQ(services.calls.Of(u"SetupHistoryFolder"_s),
        (QList<QStringList> { { u"/home/alice/Documents"_s, u"alice"_s, u"alice"_s } }));
}

TEST_F(HistoryFolderTest, WithoutAProfileNamedAfterTheAccountNothingIsSetUp)
{
    // A code page that would set the folder up, which leaves the absent profile as the reason why
    // nothing happens.
    SetSystemCodePage(936);
    Fire(EventSessionConnected);
    EXPECT_EQ(services.calls.Count(u"SetupHistoryFolder"_s), 0);
}

// ---- the reconnect after a lost connection ----

// How a logged-in session ends: the text the server sent before (empty: the connection just
// dropped), and whether the window counts down to a login again or shows the login panel.
struct LossCase {
    const char* name;
    QString received;
    // True when the window should post the reconnect message to itself, false when it should show
    // the login panel.
    bool reconnects;
};

void PrintTo(const LossCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConnectionLossTest : public MainSessionReactionsTest, public ::testing::WithParamInterface<LossCase> { };

QString StreamError(const char* condition, const char* text = "")
{
    // Builds what a server sends last: the error with its condition, then the end of the stream.
    // The optional text is put in as it stands, so it has to be well-formed XML itself.
    return u"<stream:error><%1 xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>%2</stream:error></stream:stream>"_s.arg(
        QString::fromLatin1(condition), QString::fromLatin1(text));
}

TEST_P(ConnectionLossTest, ReconnectsOnlyWhenTheAccountMayComeBack)
{
    const LossCase& c = GetParam();
    // The login is what arms the reconnect; a connection that fails before any login is not
    // retried.
    Fire(EventSessionAuthenticated);
    ASSERT_TRUE(form->State.FReconnectArmed);
    host.calls.Clear();
    services.calls.Clear();
    if (!c.received.isEmpty())
        session->DataEvent(stream_data_in, c.received);
    // The communication error comes ahead of the disconnection. While the reconnect is armed it
    // must not set FNoReconnect by itself, or a plain drop would end at the login panel.
    Fire(EventSessionCommError);
    // A second login elsewhere has logged out already.
    if (session->Active())
        session->HandleDisconnected();

    // The posted message is how the countdown begins; the recorder keeps it as the number in text
    // form.
    const bool countdown = host.calls.Of(u"PostToSelf"_s).contains(QStringList { QString::number(WM_CLIENT_RECONNECT) });
    EXPECT_EQ(countdown, c.reconnects);
    EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), c.reconnects ? 0 : 1);
    // The first loss already counts as attempt 1. In the cases without a reconnect the count stays
    // at 0 and the arming is taken back.
    EXPECT_EQ(form->State.FReconnectAttempts, c.reconnects ? 1 : 0);
    EXPECT_EQ(form->State.FReconnectArmed, c.reconnects);
    EXPECT_EQ(form->State.FNoReconnect, !c.reconnects);
    // Logged out either way: the session's commands go.
    EXPECT_FALSE(form->menCancel->isEnabled());
    EXPECT_TRUE(form->lblRiloID->text().isEmpty());
}

// A plain drop and the errors that may pass by themselves lead to a new login. A conflict, a
// refusal and anything not recognised do not: an automatic login could repeat the same error, or
// throw the other login out again.
INSTANTIATE_TEST_SUITE_P(Ends, ConnectionLossTest,
    ::testing::Values(LossCase { "connection dropped", {}, true },
        LossCase { "server shut down", StreamError("system-shutdown", "<text>going down</text>"), true },
        LossCase { "stream timed out", StreamError("connection-timeout"), true },
        LossCase { "stream reset", StreamError("reset"), true },
        LossCase { "server failed inside", StreamError("internal-server-error"), true },
        LossCase { "second login elsewhere",
            StreamError("conflict", "<text xmlns='urn:ietf:params:xml:ns:xmpp-streams'>Replaced by new connection</text>"),
            false },
        LossCase { "not authorized", StreamError("not-authorized"), false },
        LossCase { "policy violation", StreamError("policy-violation"), false },
        LossCase { "host unknown", StreamError("host-unknown"), false },
        LossCase { "a condition nobody knows", StreamError("see-other-host"), false },
        LossCase { "a stream error that cannot be read", u"<stream:error></stream:error>"_s, false }),
    [](const auto& info) {
        // GoogleTest accepts letters, digits and underscores in such names, so the spaces are
        // replaced. The names must also differ from one another.
        std::string name = info.param.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST_F(MainSessionReactionsTest, FailedAttemptsCountUpToReconTriesThenTheLoginPanelStays)
{
    // Allows two tries. The first loss below posts try 1, the failure of round 2 posts try 2, and
    // the failure of round 3 goes past the limit and shows the login panel.
    session->Prefs().SetInt(u"recon_tries"_s, 2);
    Fire(EventSessionAuthenticated);
    host.calls.Clear();
    session->HandleDisconnected();
    for (int attempt = 2; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // The attempt cannot reach the server.
        Fire(EventSessionCommError);
        // While armed, the timeout neither shows its toast nor sets the flag, in contrast to the
        // table's row for a first connection. The user is not told of each failed try.
        Fire(EventSessionCommTimeout);
        EXPECT_FALSE(form->State.FNoReconnect);
        EXPECT_TRUE(ToastText().isEmpty());
        Fire(EventSessionDisconnected);
    }
    // Two posts for three disconnections. The third one clears the arming and the count.
    EXPECT_EQ(host.calls.Of(u"PostToSelf"_s),
        (QList<QStringList> { { QString::number(WM_CLIENT_RECONNECT) }, { QString::number(WM_CLIENT_RECONNECT) } }));
    EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), 1);
    EXPECT_FALSE(form->State.FReconnectArmed);
    EXPECT_EQ(form->State.FReconnectAttempts, 0);

    // Not armed any more: a later failure is a first login's again.
    Fire(EventSessionCommError);
    EXPECT_TRUE(form->State.FNoReconnect);
    Fire(EventSessionDisconnected);
    // Still the two posts from before, as the record has not been cleared since.
    EXPECT_EQ(host.calls.Of(u"PostToSelf"_s).size(), 2);

    // A login that succeeds starts the count afresh.
    Connect();
    Fire(EventSessionConnected);
    Fire(EventSessionAuthenticated);
    EXPECT_TRUE(form->State.FReconnectArmed);
    EXPECT_EQ(form->State.FReconnectAttempts, 0);
}

TEST_F(MainSessionReactionsTest, AnAskedDisconnectionIsNotReconnected)
{
    // The log-out command, and a disconnection asked by anyone else (a plug-in).
    const std::function<void(MainSessionReactionsTest&)> ends[]
        = { [](auto& t) { t.menus->Logout(); }, [](auto& t) { t.session->Disconnect(); } };
    for (const auto& end : ends) {
        // The first round leaves the session ended, so the second needs a new one.
        if (!session->Active())
            Connect();
        stream_->SetActive(true);
        // Connecting and authenticating arm the reconnect again, so a disconnection that was not
        // asked for would be retried from here.
        Fire(EventSessionConnected);
        Fire(EventSessionAuthenticated);
        host.calls.Clear();
        services.calls.Clear();
        end(*this);
        // Reports the end of the stream after the request, as a lost connection would. It must not
        // start a countdown, and the login panel must not be shown a second time.
        session->HandleDisconnected();
        EXPECT_EQ(host.calls.Count(u"PostToSelf"_s), 0);
        EXPECT_EQ(services.calls.Count(u"ShowLoginForm"_s), 1);
        EXPECT_FALSE(form->State.FReconnectArmed);
    }
}

// ---- the own vCard editor after a registration ----

TEST_F(MainSessionReactionsTest, TheStartUpGoesOnOnlyOnceTheModalOwnVCardEditorIsGone)
{
    for (const bool disconnected : { false, true }) {
        SCOPED_TRACE(disconnected ? "the session ended meanwhile" : "the editor was left with OK");
        services.calls.Clear();
        host.calls.Clear();
        // Keeps the recorded editor open until CloseOwnVCardEditor is called, standing for a user
        // who has not finished with it.
        services.keepOwnVCardOpen = true;
        host.startMinimizedWithAutoLogin = true;
        form->State.FOpenOwnVCardAfterLogin = true;
        // Goes through the session's own login step instead of firing the event by hand, so the
        // session really is logged in while the editor is open.
        session->SetAuthenticated(true, nullptr);
        EXPECT_EQ(services.calls.Count(u"ShowOwnVCardModal"_s), 1);
        EXPECT_EQ(services.calls.Count(u"RunStartupActions"_s), 0);
        EXPECT_EQ(host.calls.Count(u"MinimizeToTray"_s), 0);

        if (disconnected)
            session->HandleDisconnected();
        // Closing the editor is what lets the rest of the login run: the start-up actions and then
        // the move to the tray. Both are skipped when the session has ended in the meantime.
        services.CloseOwnVCardEditor();
        // A session that ended keeps its queued actions for the next login.
        EXPECT_EQ(services.calls.Count(u"RunStartupActions"_s), disconnected ? 0 : 1);
        EXPECT_EQ(host.calls.Count(u"MinimizeToTray"_s), disconnected ? 0 : 1);
    }
}

} // namespace
} // namespace rilo::test
