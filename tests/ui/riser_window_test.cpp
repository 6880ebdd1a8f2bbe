/*
 * Checks the toasts from the request to the closed window, on simulated time and a 1024 x 768
 * screen. ShowRiser and ShowRiserAction reach the fixture's manager, which finds a toast by its
 * key or makes one in a free slot. The toast slides in over nine steps, stands for its display
 * time, slides out and is closed, so tests reach a state by advancing the clock by exact amounts.
 * Mouse events are sent straight to the child widgets. A toast pointer stays usable after closing
 * until FreeClosed() runs.
 */
#include "riser_fixture.h"
#include "support/widget_events.h"
#include "ui/image_button.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTextDocument>

#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::Click;
using test::SendEnter;
using test::SendLeave;
using test::SendMouse;

class RiserWindowTest : public test::RiserFixture { };

TEST_F(RiserWindowTest, SameKeyUpdatesOneToastWithoutRestartingItsSlideOrDisplayTime)
{
    ShowRiser(nullptr, u"第一条"_s);
    clock.Advance(2 * TRiserForm::kStepMs);
    ShowRiser(nullptr, u"第二条"_s);
    ASSERT_EQ(ToastCount(), 1u);
    TRiserForm* toast = DefaultToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->labShowContent->text(), u"第二条"_s);
    // Two steps of 15 make 30. A slide restarted by the second call would stand at 0.
    EXPECT_EQ(toast->FormHeight(), 30);

    // In after seven more steps, out after 10 s counted from then, not from the update.
    clock.Advance(7 * TRiserForm::kStepMs);
    EXPECT_EQ(toast->FormHeight(), 125);
    ShowRiser(nullptr, u"第三条"_s);
    // The update just before must not add display time, so the toast still stands one millisecond
    // short of the limit and leaves exactly on it.
    clock.Advance(TRiserForm::kShowMs - 1);
    EXPECT_FALSE(toast->Sliding());
    clock.Advance(1);
    EXPECT_TRUE(toast->Sliding());
    EXPECT_FALSE(toast->Rising());
}

TEST_F(RiserWindowTest, SlidesInAndOutInStepsAndCloses)
{
    ShowRiser(nullptr, u"text"_s);
    TRiserForm* toast = DefaultToast();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->FormHeight(), 0);
    const int baseLine = toast->BaseLine();
    QList<int> heights;
    for (int step = 0; step < 9; ++step) {
        clock.Advance(TRiserForm::kStepMs);
        heights << toast->FormHeight();
        // The bottom edge stays on the base line while the height grows, so the top moves up by
        // the same amount.
        EXPECT_EQ(toast->FormTop(), baseLine - toast->FormHeight());
    }
    // Eight steps of 15 reach 120, and the ninth is cut to the full height of 125.
    EXPECT_EQ(heights, (QList<int> { 15, 30, 45, 60, 75, 90, 105, 120, 125 }));
    EXPECT_FALSE(toast->Sliding());
    EXPECT_EQ(toast->geometry(), QRect(1024 - 195, 738 - 125, 195, 125));

    clock.Advance(TRiserForm::kShowMs);
    heights.clear();
    for (int step = 0; step < 8; ++step) {
        clock.Advance(TRiserForm::kStepMs);
        heights << toast->FormHeight();
    }
    // Going out, the steps are taken from 125, so the eighth leaves 5. The ninth has nothing left
    // to show and closes the toast.
    EXPECT_EQ(heights, (QList<int> { 110, 95, 80, 65, 50, 35, 20, 5 }));
    clock.Advance(TRiserForm::kStepMs);
    EXPECT_EQ(ToastCount(), 0u);
    // Closed toasts are deleted later through the event loop, which is why the pointer may still
    // be read here but not after the next call.
    EXPECT_FALSE(toast->isVisible());
    FreeClosed();
    // The next toast is a new window.
    ShowRiser(nullptr, u"again"_s);
    EXPECT_EQ(DefaultToast()->FormHeight(), 0);
}

TEST_F(RiserWindowTest, DifferentKeysStackInSlotsAndAClosedSlotIsReused)
{
    for (const QString& key : { u"a"_s, u"b"_s, u"c"_s })
        ShowRiser(nullptr, key, 22, 0, key);
    SlideIn();
    ASSERT_EQ(ToastCount(), 3u);
    for (int slot = 0; slot < 3; ++slot) {
        const TRiserForm* toast = manager->Toasts()[size_t(slot)];
        EXPECT_EQ(toast->Slot(), slot);
        EXPECT_EQ(toast->BaseLine(), 738 - slot * 125);
        EXPECT_EQ(toast->geometry(), QRect(1024 - 195, 738 - slot * 125 - 125, 195, 125));
    }

    // Pressing the button is enough; no release is needed. The nine steps of SlideIn() are just
    // time here and cover the way out.
    SendMouse(*Toast(u"a"_s)->btnClose, QEvent::MouseButtonPress);
    SlideIn();
    EXPECT_EQ(Toast(u"a"_s), nullptr);
    // The key is given as D and found as d: lookup ignores case, while Key() returns the spelling
    // that was given.
    ShowRiser(nullptr, u"d"_s, 22, 0, u"D"_s);
    EXPECT_EQ(Toast(u"d"_s)->Slot(), 0);
    ShowRiser(nullptr, u"e"_s, 22, 0, u"e"_s);
    // Slot 0 was filled again by D, so the next toast goes above the two that stayed.
    EXPECT_EQ(Toast(u"e"_s)->Slot(), 3);
    QStringList order;
    for (const TRiserForm* toast : manager->Toasts())
        order << toast->Key();
    // The list runs in slot order, not by age: D is newer than b and c but comes first.
    EXPECT_EQ(order, (QStringList { u"D"_s, u"b"_s, u"c"_s, u"e"_s }));
}

TEST_F(RiserWindowTest, SlotsStandByThePanelEdgeAndWrap)
{
    // The base line is the bottom edge of a toast, also where slots run downwards. With the panel
    // at the top, slot 0 ends at 30 + 125 and slot 1 another 125 below, at 280.
    struct Case {
        const char* name;
        QRect workArea;
        int slot;
        int left;
        int baseLine;
    };
    // Side by side, 964 / 195 gives 4 whole slots, so slot 4 starts again at the left edge. With
    // the panel at the right, slot 2 lies at 964 - 3 * 195 = 379.
    const Case cases[] = {
        // Panel at the bottom: upwards along the right edge.
        { "bottom", { 0, 0, 1024, 738 }, 1, 1024 - 195, 738 - 125 },
        // Panel at the top: downwards from under it.
        { "top", { 0, 30, 1024, 738 }, 1, 1024 - 195, 30 + 125 + 125 },
        // Panel at the left or right: side by side along the bottom.
        { "left", { 60, 0, 964, 768 }, 2, 60 + 2 * 195, 768 },
        { "right", { 0, 0, 964, 768 }, 2, 964 - 2 * 195 - 195, 768 },
        // No panel counts as the bottom; 768 / 125 = 6 slots, so slot 6 is slot 0.
        { "none", { 0, 0, 1024, 768 }, 6, 1024 - 195, 768 },
        { "none, slot 7", { 0, 0, 1024, 768 }, 7, 1024 - 195, 768 - 125 },
        { "left, wrapped", { 60, 0, 964, 768 }, 4, 60, 768 },
    };
    for (const Case& c : cases) {
        // The manager asks for the screen through a function that reads this member, so changing
        // it is enough to move the panel.
        workArea = c.workArea;
        const TRiserPlace place = manager->PlaceOfSlot(c.slot);
        EXPECT_EQ(place.Left, c.left) << c.name;
        EXPECT_EQ(place.BaseLine, c.baseLine) << c.name;
    }
}

TEST_F(RiserWindowTest, ReshowSlidesAToastInAgainWithItsSound)
{
    ShowRiser(nullptr, u"one"_s, 22, 0, u"k"_s);
    SlideIn();
    // Three steps into the slide out, the toast is still open and can be caught again.
    clock.Advance(TRiserForm::kShowMs + 3 * TRiserForm::kStepMs);
    TRiserForm* toast = Toast(u"k"_s);
    ASSERT_FALSE(toast->Rising());

    // Asking for a re-show starts from height 0, not from the 80 still visible, and plays the
    // sound as for a new toast.
    ShowRiser(nullptr, u"two"_s, 22, 0, u"k"_s, true, 1);
    EXPECT_TRUE(toast->Rising());
    EXPECT_EQ(toast->FormHeight(), 0);
    EXPECT_EQ(player.calls.Of(u"PlayWave"_s), (QList<QStringList> { { u"SystemSound.wav"_s, u"now"_s } }));
    SlideIn();
    EXPECT_EQ(toast->FormHeight(), 125);

    // Without re-show a toast sliding out only changes its text and closes.
    clock.Advance(TRiserForm::kShowMs + TRiserForm::kStepMs);
    ShowRiser(nullptr, u"three"_s, 22, 0, u"k"_s, false, 1);
    EXPECT_FALSE(toast->Rising());
    EXPECT_EQ(toast->labShowContent->text(), u"three"_s);
    EXPECT_EQ(player.calls.Count(u"PlayWave"_s), 1);
    // One step out was already taken, so nine more are enough to finish and close it.
    SlideIn();
    EXPECT_EQ(Toast(u"k"_s), nullptr);
}

TEST_F(RiserWindowTest, HoverHoldsTheToastUntilTwoSecondsAfterTheMouseLeft)
{
    ShowRiser(nullptr, u"text"_s);
    SlideIn();
    TRiserForm* toast = DefaultToast();
    // While the mouse is over the body the display time is stopped, so even three times its length
    // changes nothing. Leaving starts the shorter wait of kAfterLeaveMs.
    SendEnter(*toast->Label1);
    clock.Advance(3 * TRiserForm::kShowMs);
    EXPECT_FALSE(toast->Sliding());
    SendLeave(*toast->Label1);
    clock.Advance(TRiserForm::kAfterLeaveMs - 1);
    EXPECT_FALSE(toast->Sliding());
    clock.Advance(1);
    EXPECT_TRUE(toast->Sliding());
}

TEST_F(RiserWindowTest, HoveringTheCloseButtonKeepsTheDisplayTimeRunning)
{
    ShowRiser(nullptr, u"text"_s);
    SlideIn();
    TRiserForm* toast = DefaultToast();
    // The close button does not count as the body: entering it leaves the display time running to
    // its normal end.
    SendEnter(*toast->btnClose);
    clock.Advance(TRiserForm::kShowMs);
    EXPECT_TRUE(toast->Sliding());
}

TEST_F(RiserWindowTest, LinkLineEndsAtTheRightOrIsCutToItsWidth)
{
    ShowRiser(nullptr, u"text"_s, 22, 0, u"short"_s, false, -1, u"查看"_s, [] {});
    const QLabel* link = Toast(u"short"_s)->labLinkContent;
    // Asks for the label's own state, which does not depend on whether its window is visible.
    EXPECT_FALSE(link->isHidden());
    EXPECT_LE(link->width(), TRiserForm::kLinkWidth);
    EXPECT_EQ(link->x() + link->width(), TRiserForm::kLinkRight);

    ShowRiser(nullptr, u"text"_s, 22, 0, u"long"_s, false, -1,
        u"点击这里添加对方为联系人并查看他的详细资料"_s, [] {});
    const QLabel* longLink = Toast(u"long"_s)->labLinkContent;
    // Makes sure the text really is wider than the line; otherwise the checks below would pass
    // without any cutting.
    EXPECT_GT(longLink->sizeHint().width(), TRiserForm::kLinkWidth);
    EXPECT_EQ(longLink->geometry().left(), 10);
    EXPECT_EQ(longLink->width(), TRiserForm::kLinkWidth);

    // An update without a link hides the line and forgets its handler.
    ShowRiser(nullptr, u"text"_s, 22, 0, u"long"_s);
    EXPECT_TRUE(longLink->isHidden());
    EXPECT_FALSE(Toast(u"long"_s)->HasLinkHandler());
}

TEST_F(RiserWindowTest, PeerTextsShowAsPlainTextNotMarkup)
{
    // Text from other people reaches these labels. Left to detect the format, a QLabel would
    // render this as rich text, so plain text must be set explicitly.
    const QString markup = u"<b>x</b><img src=\"http://127.0.0.1/a.png\"><a href=\"file:///etc\">y</a>"_s;
    ShowRiser(nullptr, markup, 22, 0, QString(), false, -1, markup, [] {});
    const TRiserForm* toast = DefaultToast();
    for (const QLabel* label : { toast->labShowContent, toast->labLinkContent }) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
        EXPECT_EQ(label->text(), markup);
    }
    // The link's tool tip shows the text as it came.
    QTextDocument tip;
    // Tool tips are also rendered as rich text when they look like it, so the tip has to carry the
    // text escaped. Rendering it as HTML and reading the plain text must give back the original.
    tip.setHtml(toast->labLinkContent->toolTip());
    EXPECT_EQ(tip.toPlainText(), markup);
}

TEST_F(RiserWindowTest, LinkClickRunsItsHandlerAndForgetsOneThatThrows)
{
    int runs = 0;
    ShowRiser(nullptr, u"text"_s, 22, 0, u"k"_s, false, -1, u"link"_s, [&] {
        ++runs;
        throw std::runtime_error("handler failed");
    });
    TRiserForm* toast = Toast(u"k"_s);
    // The exception must not leave the click. The toast counts as clicked and slides out as usual,
    // but the handler is dropped, so the second click does not run it again.
    Click(*toast->labLinkContent);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(toast->Clicked());
    EXPECT_FALSE(toast->HasLinkHandler());
    EXPECT_FALSE(toast->Rising());
    EXPECT_TRUE(toast->Sliding());
    Click(*toast->labLinkContent);
    EXPECT_EQ(runs, 1);
}

TEST_F(RiserWindowTest, HandlerMayGiveItsToastANewLink)
{
    QStringList seen;
    const QString captured = u"captured text"_s;
    // The handler replaces the link of the very toast whose click is running it. If that destroyed
    // the running closure, the copy of captured inside it would be gone before the next statement
    // reads it.
    ShowRiser(nullptr, u"text"_s, 22, 0, u"k"_s, false, -1, u"first"_s, [&, captured] {
        ShowRiser(nullptr, u"text"_s, 22, 0, u"k"_s, false, -1, u"second"_s, [&] { seen << u"second"_s; });
        // The running handler is still whole.
        seen << captured;
    });
    Click(*Toast(u"k"_s)->labLinkContent);
    // The first click runs the first handler alone; the new one waits for a click of its own.
    EXPECT_EQ(seen, QStringList { u"captured text"_s });
    EXPECT_EQ(Toast(u"k"_s)->labLinkContent->text(), u"second"_s);
    Click(*Toast(u"k"_s)->labLinkContent);
    EXPECT_EQ(seen, (QStringList { u"captured text"_s, u"second"_s }));
}

TEST_F(RiserWindowTest, ToastsAskedForFromAnotherThreadShowOnTheGuiThread)
{
    std::thread worker([] {
        ShowRiser(nullptr, u"from a worker"_s);
        PlayNotifySound(1);
    });
    // Joining first proves that the calls do not wait for the GUI thread; they are queued, and
    // nothing shows until events are processed. A call that blocked would hang here.
    worker.join();
    EXPECT_EQ(ToastCount(), 0u);
    QCoreApplication::processEvents();
    ASSERT_NE(DefaultToast(), nullptr);
    EXPECT_EQ(DefaultToast()->labShowContent->text(), u"from a worker"_s);
    // The one sound is the worker's own PlayNotifySound, as the toast was asked for without one.
    EXPECT_EQ(player.calls.Count(u"PlayWave"_s), 1);
}

TEST_F(RiserWindowTest, BodyClickRunsTheActionOnlyWhenTheOwnerWasVisible)
{
    QWidget owner;
    owner.setObjectName(u"owner"_s);
    int runs = 0;
    ShowRiserAction(
        &owner, u"new mail"_s, QString(), [&] { ++runs; }, u"AudioInfo"_s, 2);
    // Kind 2 puts the toast under its fixed key, so it is looked up by that key although none was
    // given.
    TRiserForm* toast = manager->FindToast(QString::fromUtf16(kRiserVoiceMailKey));
    ASSERT_NE(toast, nullptr);
    // The owner is still hidden, so this click shows it and the handler has to wait. The toast
    // leaves all the same.
    Click(*toast->Label1);
    EXPECT_TRUE(owner.isVisible());
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(toast->Sliding());
    EXPECT_FALSE(toast->Rising());

    ShowRiserAction(
        &owner, u"new mail"_s, QString(), [&] { ++runs; }, u"AudioInfo"_s, 2, QString(), true);
    // Now the owner is visible and the same kind of click runs the action. The re-show brought the
    // toast back in, so the pointer is still the right one.
    Click(*toast->Label2);
    EXPECT_EQ(runs, 1);
}

TEST_F(RiserWindowTest, BodyClickShowsTheOwnerWithoutActivatingItThatOnceOnly)
{
    struct Case {
        const char* name;
        bool ownerNoActivate;
    };
    // Both starting values are needed: a click that simply cleared the attribute afterwards would
    // pass the first case and fail the second.
    for (const Case& c : { Case { "owner activates when shown", false },
             Case { "owner never activates when shown", true } }) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        owner.setAttribute(Qt::WA_ShowWithoutActivating, c.ownerNoActivate);
        bool attributeInHandler = false;
        // The case name serves as the key, which gives each round a toast of its own.
        ShowRiserAction(
            &owner, u"new mail"_s, QString(),
            [&] { attributeInHandler = owner.testAttribute(Qt::WA_ShowWithoutActivating); }, u"AudioInfo"_s,
            0, QString::fromLatin1(c.name));
        TRiserForm* toast = Toast(QString::fromLatin1(c.name));
        ASSERT_NE(toast, nullptr);
        Click(*toast->Label1);
        EXPECT_TRUE(owner.isVisible());
        // The window keeps its own way of showing for its later shows.
        EXPECT_EQ(owner.testAttribute(Qt::WA_ShowWithoutActivating), c.ownerNoActivate);

        // Shown already: the handler runs, and the attribute is the window's own again.
        owner.hide();
        owner.show();
        ShowRiserAction(
            &owner, u"new mail"_s, QString(),
            [&] { attributeInHandler = owner.testAttribute(Qt::WA_ShowWithoutActivating); }, u"AudioInfo"_s,
            0, QString::fromLatin1(c.name), true);
        Click(*toast->Label2);
        EXPECT_EQ(attributeInHandler, c.ownerNoActivate);
        EXPECT_EQ(owner.testAttribute(Qt::WA_ShowWithoutActivating), c.ownerNoActivate);
    }
}

TEST_F(RiserWindowTest, DraggedToastSlidesWhereTheUserPutIt)
{
    ShowRiser(nullptr, u"text"_s);
    TRiserForm* toast = DefaultToast();
    ASSERT_NE(toast, nullptr);
    SlideIn();
    ASSERT_EQ(toast->geometry(), QRect(1024 - 195, 738 - 125, 195, 125));

    // A press on the title hands the window to the window system, which moves it.
    SendMouse(*toast->labTitle, QEvent::MouseButtonPress);
    // The move is made directly, standing in for the drag. It puts the bottom edge at 200 + 125 =
    // 325, and that becomes the base line for later slides.
    toast->move(100, 200);
    ASSERT_EQ(toast->pos(), QPoint(100, 200));

    // Sent in again: it rises from its new bottom edge, not from its slot.
    ShowRiser(nullptr, u"again"_s, 22, 0, QString(), true);
    clock.Advance(TRiserForm::kStepMs);
    EXPECT_EQ(toast->geometry(), QRect(100, 325 - 15, 195, 15));
    clock.Advance(8 * TRiserForm::kStepMs);
    EXPECT_EQ(toast->geometry(), QRect(100, 200, 195, 125));

    // Sliding out, it sinks where it stands.
    clock.Advance(TRiserForm::kShowMs + TRiserForm::kStepMs);
    EXPECT_FALSE(toast->Rising());
    // One step out leaves a height of 110, so the top is 325 - 110 = 215 and the bottom edge has
    // not moved.
    EXPECT_EQ(toast->geometry(), QRect(100, 215, 195, 110));
    // A slot's next toast still takes the slot's place.
    clock.Advance(9 * TRiserForm::kStepMs);
    FreeClosed();
    ShowRiser(nullptr, u"next"_s);
    SlideIn();
    // The dragged place belonged to the closed toast, not to its slot.
    EXPECT_EQ(DefaultToast()->geometry(), QRect(1024 - 195, 738 - 125, 195, 125));
}

TEST_F(RiserWindowTest, BodyClickPresetsTheAccountOfAnAddContactToastAndForgetsAThrowingHandler)
{
    QWidget owner;
    owner.show();
    int runs = 0;
    // The owner is visible, so the first click runs the handler. For this action the toast's data
    // is also handed to the main window as the preset account.
    ShowRiserAction(
        &owner, u"add"_s, u"bob"_s,
        [&] {
            ++runs;
            throw std::runtime_error("handler failed");
        },
        u"RosterAdd"_s);
    TRiserForm* toast = DefaultToast();
    Click(*toast->Label1);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(windows.calls.Of(u"SetPresetAccount"_s), (QList<QStringList> { { u"bob"_s } }));
    // A handler that throws is forgotten, so clicking again neither runs it nor fails.
    EXPECT_FALSE(toast->HasClickHandler());
    Click(*toast->Label1);
    EXPECT_EQ(runs, 1);
}

TEST_F(RiserWindowTest, BodyClickWithoutHandlerBringsTheOwnerForward)
{
    QWidget owner;
    ShowRiser(&owner, u"text"_s);
    Click(*DefaultToast()->Label1);
    EXPECT_TRUE(owner.isVisible());
    EXPECT_TRUE(DefaultToast()->Clicked());

    // An owner that went away is left alone.
    auto gone = std::make_unique<QWidget>();
    ShowRiser(gone.get(), u"text"_s, 22, 0, u"gone"_s);
    // The toast does not keep its owner alive. Once the widget is destroyed OwnerWindow() is null,
    // and a click just marks the toast as clicked.
    gone.reset();
    EXPECT_EQ(Toast(u"gone"_s)->OwnerWindow(), nullptr);
    Click(*Toast(u"gone"_s)->Label1);
    EXPECT_TRUE(Toast(u"gone"_s)->Clicked());
}

TEST_F(RiserWindowTest, PlainToastOnAnActionToastKeepsItsAction)
{
    int runs = 0;
    ShowRiserAction(
        nullptr, u"action"_s, u"data"_s, [&] { ++runs; }, u"RosterAdd"_s);
    // Both calls use the default key, so this one updates the first toast. It replaces the text
    // but leaves data, action and handler, whereas a link handler is dropped by an update without
    // a link.
    ShowRiser(nullptr, u"plain"_s);
    ASSERT_EQ(ToastCount(), 1u);
    const TRiserForm* toast = DefaultToast();
    EXPECT_EQ(toast->labShowContent->text(), u"plain"_s);
    EXPECT_EQ(toast->Data().toString(), u"data"_s);
    EXPECT_EQ(toast->ActionName(), u"RosterAdd"_s);
    EXPECT_TRUE(toast->HasClickHandler());
}

TEST_F(RiserWindowTest, KindsOneAndTwoUseTheirFixedKeys)
{
    // Kinds 1 and 2 override the key that is passed, so nothing is found under mine. Kind 0
    // without a key falls back to the default one.
    ShowRiser(nullptr, u"a"_s, 22, 1, u"mine"_s);
    ShowRiserPlain(nullptr, u"b"_s, 22, 2, u"mine"_s);
    ShowRiser(nullptr, u"c"_s, 22, 0);
    EXPECT_NE(manager->FindToast(QString::fromUtf16(kRiserMessageKey).toLower()), nullptr);
    EXPECT_NE(manager->FindToast(QString::fromUtf16(kRiserVoiceMailKey)), nullptr);
    EXPECT_NE(manager->FindToast(QString::fromUtf16(kRiserDefaultKey)), nullptr);
    EXPECT_EQ(manager->FindToast(u"mine"_s), nullptr);
    EXPECT_EQ(ToastCount(), 3u);
}

TEST_F(RiserWindowTest, TransparencyComesFromThePreferences)
{
    session->Prefs().SetBool(u"toast_alpha"_s, true);
    session->Prefs().SetInt(u"toast_alpha_val"_s, 153);
    ShowRiser(nullptr, u"a"_s, 22, 0, u"a"_s);
    // The value is a share of 255: 153 / 255 = 0.6. A value of 0 would make the toast invisible,
    // so it is raised to 60, about 0.24.
    EXPECT_NEAR(Toast(u"a"_s)->windowOpacity(), 0.6, 0.01);
    session->Prefs().SetInt(u"toast_alpha_val"_s, 0);
    ShowRiser(nullptr, u"c"_s, 22, 0, u"c"_s);
    EXPECT_NEAR(Toast(u"c"_s)->windowOpacity(), 60 / 255.0, 0.01);
    session->Prefs().SetBool(u"toast_alpha"_s, false);
    ShowRiser(nullptr, u"b"_s, 22, 0, u"b"_s);
    // With transparency off the stored value is ignored, although it is still 0.
    EXPECT_EQ(Toast(u"b"_s)->windowOpacity(), 1.0);
}

TEST_F(RiserWindowTest, NewToastPlaysItsSoundUnlessSoundsAreOff)
{
    ShowRiser(nullptr, u"a"_s, 22, 0, u"a"_s, false, 0);
    ShowRiser(nullptr, u"b"_s, 22, 0, u"b"_s, false, -1);
    EXPECT_EQ(player.calls.Of(u"PlayWave"_s), (QList<QStringList> { { u"MessageSound.wav"_s, u"now"_s } }));
    session->Prefs().SetBool(u"notify_sounds"_s, false);
    // Turning sounds off silences both ways, the toast's own sound and the direct call, so the
    // count stays at the one sound played before.
    ShowRiser(nullptr, u"c"_s, 22, 0, u"c"_s, false, 2);
    PlayNotifySound(3);
    EXPECT_EQ(player.calls.Count(u"PlayWave"_s), 1);
}

TEST_F(RiserWindowTest, SoundFileOfEachKind)
{
    const QString chosen = WriteFile(u"chosen.wav"_s);
    const QString missing = dir.filePath(u"missing.wav"_s);
    struct Case {
        const char* name;
        bool sounds;
        QString prefFile;
        bool builtInThere;
        int kind;
        QString expected;
    };
    // The file from the preferences wins if it exists, then the built-in one, and an empty result
    // means silence. Kind 3 goes straight to its built-in file, and kinds outside 0 to 3 have
    // none.
    const Case cases[] = {
        { "off", false, chosen, true, 1, {} },
        { "preference", true, chosen, true, 1, chosen },
        { "no preference", true, {}, true, 1, u"Rilo/Wave/SystemSound.wav"_s },
        { "preference missing", true, missing, true, 0, u"Rilo/Wave/MessageSound.wav"_s },
        { "called", true, missing, true, 2, u"Rilo/Wave/CalledSound.wav"_s },
        { "built-in missing", true, missing, false, 1, {} },
        { "hang-up takes no preference", true, chosen, true, 3, u"Rilo/Wave/HangUp.wav"_s },
        { "unknown kind", true, chosen, true, 4, {} },
        { "negative kind", true, chosen, true, -1, {} },
    };
    const char16_t* keys[] = { u"RosterSound_path", u"SysSound_path", u"UserSound_path" };
    TPrefController& prefs = session->Prefs();
    for (const Case& c : cases) {
        prefs.SetBool(u"notify_sounds"_s, c.sounds);
        // The three preferences get the same file, so a row does not need to say which of them its
        // kind reads.
        for (const char16_t* key : keys)
            prefs.SetString(QString::fromUtf16(key), c.prefFile);
        const QString wave = dir.filePath(u"Rilo/Wave"_s);
        // Renaming the folder hides the built-in sounds for this row. It is renamed back below,
        // because the rows that follow need them.
        if (!c.builtInThere)
            QDir(wave).rename(wave, wave + u".away"_s);
        // Relative results are completed with the test's folder. An empty one must stay empty, or
        // it would turn into the folder itself.
        const QString expected = c.expected.isEmpty() || QDir::isAbsolutePath(c.expected)
            ? c.expected
            : dir.filePath(c.expected);
        EXPECT_EQ(QDir::cleanPath(NotifySoundFile(&prefs, dir.path(), c.kind)), QDir::cleanPath(expected))
            << c.name;
        if (!c.builtInThere)
            QDir(wave).rename(wave + u".away"_s, wave);
    }
    EXPECT_EQ(NotifySoundFile(nullptr, dir.path(), 1), QString());
}

TEST_F(RiserWindowTest, BuiltInPicturesDrawTheToastAndCutItsCorners)
{
    ShowRiser(nullptr, u"text"_s);
    const TRiserForm* toast = DefaultToast();
    EXPECT_EQ(toast->btnClose->GetShownImageIndex(), 0);
    EXPECT_FALSE(toast->Image1->pixmap().isNull());
    EXPECT_FALSE(toast->imgBack->pixmap().isNull());
    // The frame's pictures, each named as the design names it, the corners 7 by 7.
    for (const char* name : { "imgLeftTopCorner", "imgRightTopCorner", "imgRightBottomCorner",
             "imgLeftBottomCorner", "imgLeftBottomCorner2", "imgBottomCenter" }) {
        const auto* picture = toast->findChild<QLabel*>(QString::fromLatin1(name));
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_FALSE(picture->pixmap().isNull()) << name;
    }
    // The lower corners sit at the full height: 118 + 7 = 125.
    EXPECT_EQ(toast->imgLeftBottomCorner2->geometry(), QRect(0, 118, 7, 7));
    SlideIn();
    // The shape is checked at full size, 195 by 125, so the last pixels are 194 and 124. The
    // corner pixels are cut away, but a point 3 pixels in still belongs to the toast, even though
    // it lies within the 7 by 7 corner picture.
    const QRegion shape = toast->mask();
    for (const QPoint corner : { QPoint(0, 0), QPoint(194, 0), QPoint(0, 124), QPoint(194, 124) })
        EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
    for (const QPoint inside :
        { QPoint(3, 3), QPoint(191, 3), QPoint(3, 121), QPoint(191, 121), QPoint(97, 60) })
        EXPECT_TRUE(shape.contains(inside)) << inside.x() << "," << inside.y();
}

} // namespace
} // namespace rilo
