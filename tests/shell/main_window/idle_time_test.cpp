/*
 * Checks the idle source that watches the program's own input events, and the setup's fallback to
 * it when there is no display. The fixture's clock is a plain variable: a test sets now, sends an
 * event to a window and reads which tick the source kept. Key and mouse events must move that
 * tick, while painting, entering and activation must not.
 */
#include "shell/main_window/idle_time.h"

#include "support/gui_application.h"
#include "support/scoped_env.h"
#include "support/widget_events.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QPaintEvent>
#include <QWheelEvent>
#include <QWidget>

#include <memory>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

class InputTrackingTest : public ::testing::Test {
protected:
    // Members are initialised in the order of their declaration, and a QWidget needs an existing
    // QApplication. This member therefore has to stay above window; the comma expression is there
    // for its side effect.
    const bool application_ = (EnsureGuiApplication(), true);

    std::uint32_t now = 1000;
    // The lambda reads now through the fixture at each call, so assigning now moves the clock of a
    // source that already exists.
    TTickCount ticks = [this] { return now; };
    QWidget window;
};

} // namespace

TEST_F(InputTrackingTest, CountsItsCreationAsInput)
{
    TInputTrackingIdleSource source(ticks);
    now = 9000;
    EXPECT_EQ(source.GetLastInputTick(), 1000u);
}

TEST_F(InputTrackingTest, EveryKeyAndMouseEventOfAWindowIsInput)
{
    TInputTrackingIdleSource source(ticks);
    const auto key = [](QWidget& widget) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, u"a"_s);
        QCoreApplication::sendEvent(&widget, &event);
    };
    const auto move = [](QWidget& widget) {
        QMouseEvent event(
            QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &event);
    };
    const auto press = [](QWidget& widget) { SendMouse(widget, QEvent::MouseButtonPress); };
    const auto wheel = [](QWidget& widget) {
        QWheelEvent event(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 120), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&widget, &event);
    };
    const std::vector<std::function<void(QWidget&)>> inputs = { key, move, press, wheel };
    for (const auto& input : inputs) {
        // The clock moves on before each event, so an event that was missed leaves an older tick
        // and fails. With one fixed time the earlier events would hide it.
        now += 5000;
        input(window);
        EXPECT_EQ(source.GetLastInputTick(), now);
    }
}

TEST_F(InputTrackingTest, OtherEventsAreNoInput)
{
    TInputTrackingIdleSource source(ticks);
    now = 7000;
    QPaintEvent paint(QRect(0, 0, 1, 1));
    QCoreApplication::sendEvent(&window, &paint);
    SendEnter(window);
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    // The clock stood at 7000 during the three events, so the answer 1000 shows that none of them
    // was recorded.
    EXPECT_EQ(source.GetLastInputTick(), 1000u);
}

TEST_F(InputTrackingTest, WithoutADisplayTheSetupFallsBackToTheProgramsOwnTracking)
{
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    QStringList console;
    std::unique_ptr<TIdleTimeSource> source
        = SetupIdleSource([&](const QString& line) { console.append(line); }, ticks);
    ASSERT_NE(dynamic_cast<TInputTrackingIdleSource*>(source.get()), nullptr);
    EXPECT_EQ(console,
        (QStringList { u"Trying to setup the Auto Away timer."_s,
            u"Using the program's own input tracking for Autoaway checks!!"_s }));
    // The tick must follow an event sent after the setup, which shows that the returned source is
    // already watching the application.
    now = 4242;
    SendMouse(window, QEvent::MouseButtonPress);
    EXPECT_EQ(source->GetLastInputTick(), 4242u);
}

TEST(X11IdleSourceTest, ADisplayThatCannotBeOpenedGivesNoSource)
{
    EXPECT_EQ(TX11IdleSource::Open(":4711"), nullptr);
}
