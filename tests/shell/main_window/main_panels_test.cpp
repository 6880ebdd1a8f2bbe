/*
 * Runs the main window's panels on a real form and session, and checks what the user would then
 * see and what is stored. MakePanels builds the form, then the frame and the panels on top of it;
 * the panels reach the frame and the test only through the callbacks set there. Windows the panels
 * open come from a recording factory, so their creation and refilling can be read back as calls.
 * Preferences live in the session, which outlives the form, so a test can drop the window and
 * build a second one to see what was restored.
 */
#include "core/xml_tag.h"
#include "main_form_fixture.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/main_window/main_panels.h"
#include "support/gui_application.h"
#include "support/recording_main_panel_windows.h"
#include "support/shown_text.h"
#include "support/widget_events.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/modal_form_manager.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::ShownTip;

class MainPanelsTest : public test::MainFormFixture {
protected:
    // The window as the program makes it: the frame and the panels, placed at creation.
    void MakePanels(bool shown = true)
    {
        // The form has to exist first: the frame and the panels both take it by reference.
        MakeForm();
        form->move(30, 40);
        frame = new TMainFrame(*form, session.get(), clock.Source(), {});
        // Nothing here deletes these two pointers. The panels go with the form, as the listener
        // count test shows, so after form.reset() the pointers are stale until MakePanels runs
        // again.
        panels = new TMainPanels(*form, session.get(), &windows, &modals);
        panels->OnSetViewMode = [this](bool full) { frame->SetViewMode(full); };
        panels->OnSetOwnNick = [this](const QString& nick) { ownNick = nick; };
        panels->OnRequestPortraitId = [this](const QString& jid) { portraitRequests << jid; };
        if (shown)
            form->show();
    }

    // The screen without task bars and docks, which is also the rectangle a maximised window is
    // expected to fill.
    QRect WorkArea() const { return form->screen()->availableGeometry(); }

    TMainFrame* frame = nullptr;
    TMainPanels* panels = nullptr;
    test::RecordingMainPanelWindows windows;
    TModalFormManager modals;
    QString ownNick;
    // Requests are appended and never cleared, so its size counts every request since the fixture
    // was made.
    QStringList portraitRequests;
};

TEST_F(MainPanelsTest, ShowsExactlyOneCentrePage)
{
    MakePanels();
    // isVisible() is true only when the parents are visible too, so this needs the form shown,
    // which MakePanels does by default.
    for (QWidget* shown : { form->panTemp, form->panVideo, form->panMainRoster }) {
        panels->ShowPagePanel(shown);
        for (QWidget* page :
            { form->panMainRoster, form->panTemp, form->panVoip, form->panAudio, form->panVideo })
            EXPECT_EQ(page->isVisible(), page == shown) << page->objectName().toStdString();
    }
    // A null page is accepted and ends with the roster visible.
    panels->ShowPagePanel(nullptr);
    EXPECT_TRUE(form->panMainRoster->isVisible());
}

TEST_F(MainPanelsTest, LongNicknamesAndSignaturesAreCut)
{
    MakePanels();
    // The limits count characters, not width: 7 for the nickname and 20 for the signature, with
    // three dots added only past the limit. Eight characters give seven plus dots as a nickname
    // but stay whole as a signature; 21 digits are cut to 20 plus dots.
    const struct {
        QString text;
        QString nickShown;
        QString signShown;
    } cases[] = {
        { u"一二三四五六七"_s, u"一二三四五六七"_s, u"一二三四五六七"_s },
        { u"一二三四五六七八"_s, u"一二三四五六七..."_s, u"一二三四五六七八"_s },
        { u"12345678901234567890"_s, u"1234567..."_s, u"12345678901234567890"_s },
        { u"123456789012345678901"_s, u"1234567..."_s, u"12345678901234567890..."_s },
    };
    for (const auto& c : cases) {
        panels->ShowOwnNickAndSign(c.text, c.text);
        EXPECT_EQ(form->lblSelfNickName->text(), c.nickShown);
        EXPECT_EQ(form->lblSign->text(), c.signShown);
        // Cutting concerns the labels alone: the tip and the nickname handed to OnSetOwnNick keep
        // the full text.
        EXPECT_EQ(ShownTip(form->lblSelfNickName->toolTip()), c.text);
        EXPECT_EQ(ownNick, c.text);
    }
}

TEST_F(MainPanelsTest, NicknameAndSignatureTipsShowTheTextAsItIs)
{
    MakePanels();
    // Qt renders a tip that looks like markup as rich text, so unescaped tags would vanish and
    // turn the text bold. An entity typed by the user must also stay as typed: "a &amp; b" must
    // not turn into "a & b".
    for (const QString& text : { u"Tom & Jerry"_s, u"<b>粗体</b>"_s, u"a &amp; b"_s, u"普通"_s }) {
        panels->ShowOwnNickAndSign(text, text);
        EXPECT_EQ(ShownTip(form->lblSelfNickName->toolTip()), text);
        EXPECT_EQ(ShownTip(form->lblSign->toolTip()), text);
    }
}

TEST_F(MainPanelsTest, GenderMovesTheStatusPictureToTheOtherIconSet)
{
    MakePanels();
    // Each row is a starting picture, then the result for "male" and for "girl". Picture 5 is the
    // same in both sets. Both 10 and 16 become 24, so the way back is not exact: 24 returns to 10,
    // never to 16.
    const struct {
        int picture;
        int plain;
        int girl;
    } cases[] = { { 4, 4, 19 }, { 5, 5, 5 }, { 7, 7, 20 }, { 9, 9, 22 }, { 10, 10, 24 }, { 16, 16, 24 },
        { 18, 18, 21 }, { 19, 4, 19 }, { 20, 7, 20 }, { 21, 18, 21 }, { 22, 9, 22 }, { 24, 10, 24 } };
    for (const auto& c : cases) {
        // Written straight into the state so that the next SetOwnGender sees a change. Without it,
        // a gender equal to the last one would leave the picture alone and the row would test
        // nothing.
        form->State.OwnGender = u"unset"_s;
        panels->SetStatusButtonImage(c.picture);
        panels->SetOwnGender(u"girl"_s);
        EXPECT_EQ(panels->StatusButtonImage(), c.girl) << c.picture;
        form->State.OwnGender = u"unset"_s;
        panels->SetStatusButtonImage(c.picture);
        panels->SetOwnGender(u"male"_s);
        EXPECT_EQ(panels->StatusButtonImage(), c.plain) << c.picture;
    }
    // The same gender again changes nothing.
    panels->SetStatusButtonImage(19);
    // The last round of the loop left "male" set, so 19 is not mapped back to 4. It also shows
    // that SetStatusButtonImage takes a picture number as given, whatever the gender.
    panels->SetOwnGender(u"male"_s);
    EXPECT_EQ(panels->StatusButtonImage(), 19);
    EXPECT_EQ(panels->GetOwnGender(), u"male"_s);
}

TEST_F(MainPanelsTest, OwnVCardShowsNicknameSignatureAndPresencePicture)
{
    MakePanels();
    // The tag belongs to a temporary that lives until the end of this statement, so it is valid
    // only during the call. The labels can be checked right afterwards because the event is
    // handled before FireDataEvent returns.
    const auto selfNick = [this](const QString& gender) {
        session->FireDataEvent(u"/data/selfnick"_s,
            test::XmlFixture(u"<iq type='result'><vCard xmlns='vcard-temp'><nickname>爱丽丝</nickname>"
                             "<sign>你好</sign><gender>%1</gender></vCard></iq>"_s.arg(gender))
                .get(),
            QString());
    };
    selfNick(u"girl"_s);
    EXPECT_EQ(form->lblSelfNickName->text(), u"爱丽丝"_s);
    EXPECT_EQ(form->lblSign->text(), u"你好"_s);
    // The gender in the card is applied to the presence picture: 19 is what 4 becomes for "girl"
    // in the table of the test above.
    EXPECT_EQ(panels->StatusButtonImage(), 19);
    EXPECT_FALSE(form->btnFind->icon().isNull());
    // The portrait is asked for under the bare own address, without a resource.
    EXPECT_EQ(portraitRequests, QStringList { u"alice@example.net"_s });

    // A girl who is invisible shows 24; switching to male shows 10.
    session->OwnPresence().SetInvisible(true);
    selfNick(u"girl"_s);
    EXPECT_EQ(panels->StatusButtonImage(), 24);
    panels->SetOwnGender(u"male"_s);
    EXPECT_EQ(panels->StatusButtonImage(), 10);

    // Other data events and the one without an element leave the labels.
    session->FireDataEvent(u"/data/other"_s, nullptr, QString());
    session->FireDataEvent(u"/data/selfnick"_s, nullptr, QString());
    EXPECT_EQ(form->lblSelfNickName->text(), u"爱丽丝"_s);
    // The count runs from the start of the test, so the request checked after the first card is
    // one of the three.
    EXPECT_EQ(portraitRequests.size(), 3);
}

TEST_F(MainPanelsTest, PlacementIsStoredAndRestored)
{
    MakePanels();
    form->setGeometry(60, 70, 700, 600);
    panels->SavePlacement();
    TPrefController& prefs = session->Prefs();
    EXPECT_TRUE(prefs.GetBool(u"sizesaved"_s));
    // In "curmode", true stands for full mode and false for simple mode, as the second restore
    // below shows.
    EXPECT_TRUE(prefs.GetBool(u"curmode"_s));
    EXPECT_FALSE(prefs.GetBool(u"maximized"_s));
    EXPECT_EQ(prefs.GetInt(u"curleft"_s), 60);
    EXPECT_EQ(prefs.GetInt(u"curwidth"_s), 700);

    // Only the window goes; the session keeps the preferences, so the new panels read what the old
    // ones saved.
    form.reset();
    MakePanels();
    panels->RestorePlacement();
    EXPECT_EQ(form->geometry(), QRect(60, 70, 700, 600));
    EXPECT_TRUE(form->State.FFullMode);

    // A short saved height grows to the smallest restored height; simple mode comes back.
    prefs.SetInt(u"curheight"_s, 300);
    prefs.SetBool(u"curmode"_s, false);
    form.reset();
    MakePanels();
    panels->RestorePlacement();
    EXPECT_EQ(form->height(), TMainPanels::kMinRestoredHeight);
    EXPECT_FALSE(form->State.FFullMode);
    // Simple mode has its own fixed width, so the saved 700 is not applied.
    EXPECT_EQ(form->width(), 211);
}

TEST_F(MainPanelsTest, FirstStartCentresTheWindowInTheWorkArea)
{
    MakePanels();
    // Without this flag no saved bounds count, and the window is centred at the size it already
    // has.
    session->Prefs().SetBool(u"sizesaved"_s, false);
    panels->RestorePlacement();
    const QRect area = WorkArea();
    // The area's own origin is added because it need not be zero, for example with a task bar on
    // the left. The division drops the half pixel: an area 1000 wide and a window 301 wide give an
    // offset of 349.
    EXPECT_EQ(form->x(), area.x() + (area.width() - form->width()) / 2);
    EXPECT_EQ(form->y(), area.y() + (area.height() - form->height()) / 2);
}

TEST_F(MainPanelsTest, WindowSavedMaximisedStartsMaximisedAndRestoresToItsCreationRectangle)
{
    MakePanels();
    // Taken before RestorePlacement, since this is the rectangle that leaving the maximised state
    // has to bring back.
    const QRect created = form->geometry();
    TPrefController& prefs = session->Prefs();
    prefs.SetBool(u"sizesaved"_s, true);
    prefs.SetBool(u"curmode"_s, true);
    prefs.SetBool(u"maximized"_s, true);
    prefs.SetInt(u"curleft"_s, 0);
    prefs.SetInt(u"curtop"_s, 0);
    // Saved bounds unlike the creation rectangle, so the check after restoring can tell which of
    // the two was used: the saved ones are not.
    prefs.SetInt(u"curwidth"_s, 1000);
    prefs.SetInt(u"curheight"_s, 700);
    panels->RestorePlacement();
    // State 2 is maximised and 0 is normal. The buttons and the menu entry for changing the view
    // mode are hidden while it is 2.
    EXPECT_EQ(form->State.FMaximizedState, 2);
    EXPECT_EQ(form->geometry(), WorkArea());
    EXPECT_FALSE(form->btnSimpleMode->isVisible());
    EXPECT_FALSE(form->btnDoneMode->isVisible());
    EXPECT_FALSE(form->popSetMode->isVisible());

    panels->SetMaximizedState(0);
    EXPECT_EQ(form->geometry(), created);
    EXPECT_TRUE(form->btnSimpleMode->isVisible());
    EXPECT_TRUE(form->popSetMode->isVisible());
}

TEST_F(MainPanelsTest, MaximisingWorksOnlyInFullModeAndRemembersTheBounds)
{
    MakePanels();
    form->State.FRestorePlacementOnShow = false;
    frame->SetViewMode(false);
    // In simple mode the request is dropped without an error: the state stays 0.
    panels->SetMaximizedState(2);
    EXPECT_EQ(form->State.FMaximizedState, 0);

    frame->SetViewMode(true);
    // These bounds are set before maximising, because they are what SetMaximizedState(0) must
    // return to.
    form->setGeometry(50, 60, 720, 640);
    panels->SetMaximizedState(2);
    EXPECT_EQ(form->State.FMaximizedState, 2);
    EXPECT_EQ(form->geometry(), WorkArea());
    // While maximised, btnFormMaximum is the visible one of the pair and btnRestore is hidden.
    EXPECT_FALSE(form->btnRestore->isVisible());
    EXPECT_TRUE(form->btnFormMaximum->isVisible());
    // The frame edges lose their resize cursors while maximised and get them back with the normal
    // state.
    EXPECT_EQ(form->imgFramTopCenter->cursor().shape(), Qt::ArrowCursor);
    // Minimised and shown again, it keeps the maximised size.
    form->showMinimized();
    panels->WMShowClient();
    EXPECT_EQ(form->geometry(), WorkArea());

    panels->SetMaximizedState(0);
    EXPECT_EQ(form->geometry(), QRect(50, 60, 720, 640));
    EXPECT_EQ(form->imgFramTopCenter->cursor().shape(), Qt::SizeVerCursor);
    EXPECT_EQ(form->imgFramLeftBottomCorner->cursor().shape(), Qt::SizeBDiagCursor);
}

TEST_F(MainPanelsTest, ShowClientBringsTheWindowBackFromTheTray)
{
    MakePanels();
    // The tray state is set by hand, flag and hidden window together, since no tray object takes
    // part here.
    form->State.FInTray = true;
    form->hide();
    panels->WMShowClient();
    EXPECT_FALSE(form->State.FInTray);
    EXPECT_TRUE(form->isVisible());
    // The flag is already false by now, so this covers a window that is only minimised.
    form->showMinimized();
    panels->WMShowClient();
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(MainPanelsTest, BottomPanelShowsTheAddContactAndRecentCallViews)
{
    MakePanels();
    windows.selectedGroup = u"朋友"_s;
    panels->SetPresetAccount(u"100001002"_s);
    test::Click(*form->btnAddRoster);
    EXPECT_EQ(form->labTitle->text(), u"添加联系人"_s);
    EXPECT_TRUE(form->panRelator->isVisible());
    EXPECT_FALSE(form->panCalled->isVisible());
    EXPECT_FALSE(form->btnRecentCalledClose->isVisible());
    ASSERT_TRUE(windows.addForm);
    EXPECT_EQ(windows.addForm->parentWidget(), form->panRelator);
    // The whole list is compared, so this also proves that the form was made once and got the
    // group selected in the roster.
    EXPECT_EQ(windows.calls.Of(u"CreateAddContactForm"_s), (QList<QStringList> { { u"朋友"_s } }));
    EXPECT_EQ(panels->Panel24Height(), 170);

    // The open form is filled in again rather than made anew.
    panels->ShowBottomPanel(0, true);
    // The count is still 1; the refill carries the preset account and the selected group to the
    // form that is already open.
    EXPECT_EQ(windows.calls.Count(u"CreateAddContactForm"_s), 1);
    EXPECT_EQ(windows.calls.Of(u"ResetAddContactForm"_s),
        (QList<QStringList> { { u"frmAdd"_s, u"100001002"_s, u"朋友"_s } }));

    // Both views share the one bottom panel, so showing recent calls must hide the add-contact
    // view.
    test::Click(*form->btnRecentCalled);
    EXPECT_EQ(form->labTitle->text(), u"最近拨打"_s);
    EXPECT_FALSE(form->panRelator->isVisible());
    EXPECT_TRUE(form->panCalled->isVisible());
    EXPECT_TRUE(form->btnRecentCalledClose->isVisible());
    EXPECT_TRUE(form->labClose->isVisible());
    ASSERT_TRUE(windows.recentCalls);
    EXPECT_EQ(windows.recentCalls->parentWidget(), form->panCalled);
}

TEST_F(MainPanelsTest, FoldingTheBottomPanelIsKeptInTheProfile)
{
    MakePanels();
    // The folded panel is as high as its title bar, so this height is what folding is checked
    // against.
    const int title = form->panContentBottomPan->height();
    // A height of 0 leaves the choice to the panel, which opens at 170; a positive height such as
    // 220 below is taken as given.
    panels->ShowBottomPanel(0, true);
    ASSERT_EQ(panels->Panel24Height(), 170);
    EXPECT_FALSE(session->ActiveProfile()->SaveCloseRoster);

    form->ContentRelatorButton->click();
    EXPECT_EQ(panels->Panel24Height(), title);
    EXPECT_TRUE(session->ActiveProfile()->SaveCloseRoster);
    // Pixmaps have no equality operator, so both sides are turned into images and compared by
    // pixels.
    EXPECT_EQ(form->ContentRelatorButton->icon().pixmap(16).toImage(),
        form->imgContentRelatorAdd->pixmap().toImage());

    // The title label folds and unfolds as the button does.
    test::SendMouse(*form->labTitle, QEvent::MouseButtonRelease);
    EXPECT_EQ(panels->Panel24Height(), 170);
    EXPECT_FALSE(session->ActiveProfile()->SaveCloseRoster);

    // After the splitter moved, unfolding goes back to the height it was dragged to.
    panels->ShowBottomPanel(220, true);
    // Called directly in place of a drag. It stores the current 220, so folding and unfolding
    // return there and not to the default 170.
    panels->Splitter1Moved();
    EXPECT_EQ(form->State.FRecentCallsHeight, 220);
    form->ContentRelatorButton->click();
    form->ContentRelatorButton->click();
    EXPECT_EQ(panels->Panel24Height(), 220);
}

TEST_F(MainPanelsTest, DestroyedWindowLeavesNoListenerOnTheSession)
{
    const int before = session->Dispatcher().ListenerCount();
    MakePanels();
    // Exactly one listener more, for form, frame and panels together.
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before + 1);
    // Both pointers would dangle once the form is gone, so they are cleared first.
    panels = nullptr;
    frame = nullptr;
    form.reset();
    EXPECT_EQ(session->Dispatcher().ListenerCount(), before);
    // A listener left behind would be called here on destroyed panels.
    session->FireDataEvent(u"/data/selfnick"_s, nullptr, QString());
}

TEST_F(MainPanelsTest, PresenceToastsAreAllowedWhenThePresenceTimerRunsOut)
{
    MakePanels();
    form->timPres->Start(20000);
    // The timer runs on the fixture's clock, so no real time passes. At 19 of 20 seconds nothing
    // has changed; the twentieth fires it once and it stops itself.
    clock.Seconds(19);
    EXPECT_FALSE(form->State.FPresenceToastsAllowed);
    clock.Seconds(1);
    EXPECT_TRUE(form->State.FPresenceToastsAllowed);
    EXPECT_FALSE(form->timPres->IsActive());
}

} // namespace
} // namespace rilo
