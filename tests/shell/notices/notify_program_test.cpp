/*
 * Checks the shell side of notifications: a session's toasts, sounds and error boxes, the services
 * the core calls, and the window that holds presence toasts back after a login. Each test builds
 * the object under test on the fixture's clock, windows and wave player, then acts on it directly
 * or through a session event. Results are read back from the default toast, from recorded calls
 * and from the lines that the logger callback collects in log.
 */
#include "shell/notices/notify_program.h"
#include "ui/riser_fixture.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <chrono>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class NotifyProgramTest : public test::RiserFixture {
protected:
    QStringList log;
    TClientLog logger = [this](const QString& line) { log << line; };
};

TEST_F(NotifyProgramTest, SessionUiShowsAndLogsTheToastAndPlaysTheSound)
{
    TToastUi ui(logger);
    ui.ShowRiser(u"非法的配置文件"_s);
    ui.PlayNotifySound(1);
    EXPECT_EQ(log, QStringList { u"toast: 非法的配置文件"_s });
    ASSERT_NE(DefaultToast(), nullptr);
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"非法的配置文件"_s);
    EXPECT_EQ(player.calls.Of(u"PlayWave"_s), (QList<QStringList> { { u"SystemSound.wav"_s, u"now"_s } }));
}

TEST_F(NotifyProgramTest, AStartUpErrorIsShownInAnErrorBoxThatWaitsForTheUser)
{
    TToastUi ui(logger);
    // Off screen nobody could close it: only the log has it.
    EXPECT_FALSE(ui.ShowBoxes);
    ui.ShowErrorBox(u"找不到以下文件：Sendrol.dll 和 Sendrol2.dll"_s);
    EXPECT_EQ(log, QStringList { u"error: 找不到以下文件：Sendrol.dll 和 Sendrol2.dll"_s });

    ui.ShowBoxes = true;
    QString shown;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // ShowErrorBox blocks while the box is open, so the timer is queued first. It fires inside the
    // box's own event loop, copies what is shown and clicks OK, which lets the call return.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    ui.ShowErrorBox(u"Lost: RiloConfig.so"_s);
    EXPECT_EQ(shown, u"Lost: RiloConfig.so"_s);
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(log.last(), u"error: Lost: RiloConfig.so"_s);
}

TEST_F(NotifyProgramTest, CoreNotificationsGoToTheActiveSessionsPreferences)
{
    TProgramShellServices shell(context, windows, logger);
    session->Prefs().SetInt(u"notify_autoresponse"_s, 1);
    shell.DoNotify(u"notify_autoresponse"_s, u"bob 查询了您的版本"_s, 22);
    ASSERT_NE(DefaultToast(), nullptr);
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"bob 查询了您的版本"_s);

    // With no active session there are no preferences to consult, so the toast keeps its earlier
    // text.
    session.reset();
    shell.DoNotify(u"notify_autoresponse"_s, u"later"_s, 22);
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"bob 查询了您的版本"_s);
}

TEST_F(NotifyProgramTest, IdleTimeComesFromTheIdleSourceOnly)
{
    TProgramShellServices shell(context, windows, logger);
    EXPECT_EQ(shell.IdleMilliseconds(), 0);

    // The last input five seconds ago on the uptime tick.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    windows.hasIdleSource = true;
    // The cast keeps the low 32 bits, as a wrapping tick counter does. The upper bound of 65000
    // leaves a slow run one minute.
    windows.lastInput = std::uint32_t(now.count()) - 5000;
    const std::int64_t idle = shell.IdleMilliseconds();
    EXPECT_GE(idle, 5000);
    EXPECT_LT(idle, 65000);
}

TEST_F(NotifyProgramTest, PresenceToastsWaitTwentySecondsAfterEachLogin)
{
    TDesktopShellWindow desktop(logger);
    desktop.Watch(*session);
    EXPECT_FALSE(desktop.PresenceToastsAllowed());
    session->FireEvent(EventSessionAuthenticated, nullptr);
    // The limit is exact: 19999 ms is still too early and 20000 is enough. A second login starts
    // the wait again.
    clock.Advance(19999);
    EXPECT_FALSE(desktop.PresenceToastsAllowed());
    clock.Advance(1);
    EXPECT_TRUE(desktop.PresenceToastsAllowed());
    session->FireEvent(EventSessionAuthenticated, nullptr);
    EXPECT_FALSE(desktop.PresenceToastsAllowed());
    clock.Advance(20000);
    EXPECT_TRUE(desktop.PresenceToastsAllowed());
}

} // namespace
} // namespace rilo
