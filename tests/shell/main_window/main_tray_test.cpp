/*
 * Drives the tray side of the main window in simulated time and tells the pictures apart by
 * colour: the fixture fills the form's small list with reds and the large list with greens, so one
 * pixel of an icon gives back the picture's index. A test calls the tray object and then looks at
 * three places it works on: the tray icon, the form's widgets and the state struct kept in the
 * form. Blinking runs on the fixture's clock, so only advancing that clock moves it. The tests of
 * the presence entries connect the session first, because without a stream there is no own
 * presence to show.
 */
#include "shell/main_window/main_tray.h"

#include "shell/main_window/main_form.h"
#include "support/gui_application.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"
#include "ui/image_list.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

// Each picture of the small list is red by its index, each of the large one green.
QColor SmallColor(int index)
{
    // Index times ten must stay within 255. The 25 pictures of a list end at index 24, which gives
    // 240; index 26 would already give an invalid colour. From index 1 on, the channel also tells
    // which list the picture came from.
    return QColor(10 * index, 0, 0);
}
QColor LargeColor(int index)
{
    return QColor(0, 10 * index, 0);
}

// The colour matches the index only if the list is empty beforehand, since pictures are appended.
void Fill(TImageList& list, int count, QColor (*color)(int))
{
    for (int i = 0; i < count; ++i) {
        QImage image(list.Width(), list.Height(), QImage::Format_RGB32);
        image.fill(color(i));
        list.Add(image);
    }
}

QColor ColorOf(const QIcon& icon)
{
    // A missing icon gives an invalid colour, which equals none of the list colours, so a
    // comparison fails instead of matching black. The large pictures are 24 pixels wide and get
    // scaled to 16 here; as each is a single flat colour, the middle pixel survives that
    // unchanged.
    return icon.isNull() ? QColor() : icon.pixmap(QSize(16, 16)).toImage().pixelColor(8, 8);
}

// The tray of a main window whose two picture lists are coloured by index.
class MainTrayTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeSession();
        LoadLanguageStrings(QString(), 936);
        form = std::make_unique<TfrmRiloMain>(clock.Source());
        // Both lists have to be replaced and filled before the tray icon is added, because the
        // icon shows a picture of the large list from the start.
        form->imglst16 = TImageList(16, 16);
        form->ImgLst24b = TImageList(24, 24);
        Fill(form->imglst16, 25, SmallColor);
        Fill(form->ImgLst24b, 25, LargeColor);
        // The callback reads the member when it is called, so a test can take the tray away after
        // the tray object has been built.
        TMainTray::TOptions options { [this] { return trayAvailable; } };
        tray = std::make_unique<TMainTray>(*form, options);
        tray->SetSession(session.get());
        tray->AddTrayIcon();
        form->show();
    }
    void TearDown() override
    {
        // The tray object works on the form and was given the session, so it goes first, then the
        // form, and the base with its session and clock last.
        tray.reset();
        form.reset();
        SessionFixture::TearDown();
    }

    QColor IconColor() const { return ColorOf(tray->TrayIcon()->icon()); }
    QColor ButtonColor() const { return ColorOf(form->btnFind->icon()); }
    // The cast is unchecked. It holds because the form was built with the simulated clock's timer
    // source.
    ManualTimer& AlertTimer() const { return static_cast<ManualTimer&>(*form->timTrayAlert); }
    // A reference into the form, so tests can read what the tray wrote and also plant values such
    // as the gender.
    TMainWindowState& State() const { return form->State; }

    // The comma expression creates the application while the fixture is being constructed, before
    // SetUp makes the first widget. The stored value has no meaning of its own.
    const bool application_ = (EnsureGuiApplication(), true);
    std::unique_ptr<TfrmRiloMain> form;
    bool trayAvailable = true;
    std::unique_ptr<TMainTray> tray;
};

} // namespace

TEST(TrayTipTest, IsCutToTwentySevenCharactersAndAnEllipsisFromThirtyTwoOn)
{
    // The limit counts UTF-16 units, not bytes: these 40 characters count as 40 and are cut to 27.
    // With the four characters of the ending, a cut tip is 31 long, the greatest length that is
    // also left uncut.
    const QString chinese = QString(40, QChar(0x4E2D));
    struct Case {
        QString tip;
        QString kept;
    } cases[] = {
        { QString(), QString() },
        { QString(31, u'a'), QString(31, u'a') },
        { QString(32, u'a'), QString(27, u'a') + u"...)"_s },
        { u"RILO alice(a nickname of forty letters..)"_s.left(40), u"RILO alice(a nickname of fo...)"_s },
        { chinese, chinese.left(27) + u"...)"_s },
        // A character outside the basic plane is not cut in half.
        { QString(26, u'a') + u"😀"_s + QString(10, u'b'), QString(26, u'a') + u"...)"_s },
    };
    // In the last case the emoji takes units 26 and 27, so a cut after 27 units would split its
    // pair. The whole character is dropped and 26 letters remain.
    for (const Case& c : cases)
        EXPECT_EQ(CutTrayTip(c.tip), c.kept) << c.tip.toStdString();
}

TEST_F(MainTrayTest, StartsWithTheFirstLargePictureAndTheTipRilo)
{
    ASSERT_NE(tray->TrayIcon(), nullptr);
    EXPECT_EQ(IconColor(), LargeColor(0));
    EXPECT_EQ(tray->TrayIcon()->toolTip(), u"RILO"_s);
}

TEST_F(MainTrayTest, TheOwnNickNamesTheWindowAndTheTipIsCut)
{
    tray->SetOwnNick(u"小明"_s);
    EXPECT_EQ(form->windowTitle(), u"alice(小明)"_s);
    EXPECT_EQ(tray->TrayIcon()->toolTip(), u"RILO alice(小明)"_s);
    EXPECT_EQ(State().FOwnNick, u"小明"_s);

    // The full tip would have 43 characters. "RILO alice(" takes 11 of the 27 kept, which leaves
    // 16 for the nickname, "a nickname that " with its trailing space. The state holds the cut
    // text, not the full one.
    tray->SetOwnNick(u"a nickname that is far too long"_s);
    EXPECT_EQ(tray->TrayIcon()->toolTip(), u"RILO alice(a nickname that ...)"_s);
    EXPECT_EQ(State().FTrayTip, tray->TrayIcon()->toolTip());
}

// The presence index table: tray picture, status button picture (boy, girl) and label text.
struct LookCase {
    int index;
    int trayImage;
    // A negative value, here and for the girl picture, means that the button keeps the icon it
    // had.
    int button;
    int girlButton;
    const char* label;
};

class PresenceLookTest : public MainTrayTest, public ::testing::WithParamInterface<LookCase> { };

TEST_P(PresenceLookTest, ShowsInTheTrayTheStatusButtonAndTheLabel)
{
    const LookCase& c = GetParam();
    // No list picture has this colour, because each of them uses a single channel. An untouched
    // button is therefore told from a repainted one.
    const QColor before(1, 2, 3);
    QPixmap marker(16, 16);
    marker.fill(before);
    // The status label is written only while the account label has text, so it is filled first.
    form->lblRiloID->setText(u"alice"_s);
    form->lblStatus->setText(u"before"_s);
    form->btnFind->setIcon(QIcon(marker));
    tray->SetPresenceIcon(c.index);
    EXPECT_EQ(State().FPresenceIndex, c.index);
    EXPECT_EQ(IconColor(), SmallColor(c.trayImage));
    EXPECT_EQ(ButtonColor(), c.button < 0 ? before : SmallColor(c.button));
    EXPECT_EQ(form->lblStatus->text(), QString::fromUtf8(c.label));

    // The second round sets the same index again, and the button must still be repainted: the
    // marker has to give way to the girl picture although the presence did not change.
    State().OwnGender = u"girl"_s;
    form->btnFind->setIcon(QIcon(marker));
    tray->SetPresenceIcon(c.index);
    EXPECT_EQ(ButtonColor(), c.girlButton < 0 ? before : SmallColor(c.girlButton));
}

// The index is not always the picture number: 16 shows tray picture 17. A label of "before" means
// the text is left alone, as for 0 and 4. The generator names the cases by index, such as Index16,
// so indexes must not repeat.
INSTANTIATE_TEST_SUITE_P(Indexes, PresenceLookTest,
    ::testing::Values(LookCase { 0, 0, 5, 5, "before" }, LookCase { 1, 1, 4, 19, "（在线）" },
        LookCase { 2, 2, 18, 21, "（就餐）" }, LookCase { 3, 3, 7, 20, "（忙碌）" },
        // Free for chat changes only the tray picture.
        LookCase { 4, 4, -1, -1, "before" }, LookCase { 6, 6, 9, 22, "（离开）" },
        LookCase { 8, 8, 10, 24, "（联机）" }, LookCase { 16, 17, 16, 24, "（隐身）" }),
    [](const auto& info) { return "Index" + std::to_string(info.param.index); });

TEST_F(MainTrayTest, TheStatusLabelWaitsForTheOwnAccountLabel)
{
    form->lblRiloID->clear();
    form->lblStatus->setText(u"before"_s);
    tray->SetPresenceIcon(1);
    EXPECT_EQ(form->lblStatus->text(), u"before"_s);
}

TEST_F(MainTrayTest, BlinksInSimulatedTimeUntilStopped)
{
    tray->SetPresenceIcon(8);
    tray->StartTrayAlert();
    EXPECT_EQ(AlertTimer().Interval(), 750);
    // Starting the timer again would begin a new interval and delay the next change, so the number
    // of starts must not grow.
    const int starts = AlertTimer().Starts();
    // A second alert keeps the rhythm.
    tray->StartTrayAlert();
    EXPECT_EQ(AlertTimer().Starts(), starts);

    clock.Advance(750);
    EXPECT_TRUE(State().FTrayAlertOn);
    // 8 + 8 is capped at 13.
    EXPECT_EQ(IconColor(), LargeColor(13));
    clock.Advance(750);
    EXPECT_FALSE(State().FTrayAlertOn);
    EXPECT_EQ(IconColor(), LargeColor(8));
    clock.Advance(750);
    EXPECT_EQ(IconColor(), LargeColor(13));

    // The stop comes in the lit phase, after the third tick. It therefore has to clear the flag
    // and also put back the small picture, since blinking uses the large list in both phases. The
    // 3000 ms that follow would hold four more ticks.
    tray->StopTrayAlert();
    EXPECT_FALSE(AlertTimer().IsActive());
    EXPECT_FALSE(State().FTrayAlertOn);
    EXPECT_EQ(IconColor(), SmallColor(8));
    clock.Advance(3000);
    EXPECT_EQ(IconColor(), SmallColor(8));
}

TEST_F(MainTrayTest, BlinkingOnlinePresenceAlternatesItsAlertPicture)
{
    tray->SetPresenceIcon(1);
    tray->StartTrayAlert();
    clock.Advance(750);
    // 1 + 8 = 9 lies below the cap of 13, so the alert picture is used as computed.
    EXPECT_EQ(IconColor(), LargeColor(9));
    clock.Advance(750);
    EXPECT_EQ(IconColor(), LargeColor(1));
}

TEST_F(MainTrayTest, DoubleClicksHideTheWindowToTheTrayAndBringItBack)
{
    tray->TrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(State().FInTray);
    EXPECT_FALSE(form->isVisible());
    // Being hidden in the tray counts as minimised here, though the window itself is hidden and
    // not iconified.
    EXPECT_TRUE(tray->IsMinimized());

    tray->TrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(State().FInTray);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(tray->IsMinimized());
}

TEST_F(MainTrayTest, ADoubleClickRestoresAMinimisedWindow)
{
    // A minimised window is not in the tray, yet the double click must bring it back and not hide
    // it.
    form->showMinimized();
    tray->TrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(form->isMinimized());
    EXPECT_FALSE(State().FInTray);
    EXPECT_TRUE(form->isVisible());
}

TEST_F(MainTrayTest, WithoutATrayHidingOnlyMinimisesSoTheWindowStaysReachable)
{
    trayAvailable = false;
    tray->HideToTray();
    EXPECT_FALSE(State().FInTray);
    // Qt counts a minimised window as visible, so this and the next check hold together.
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->isMinimized());
    EXPECT_TRUE(tray->IsMinimized());

    tray->ShowClient();
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(MainTrayTest, ShowClientBringsTheWindowBackFromTheTray)
{
    tray->HideToTray();
    ASSERT_FALSE(form->isVisible());
    tray->ShowClient();
    EXPECT_FALSE(State().FInTray);
    EXPECT_TRUE(form->isVisible());
    EXPECT_FALSE(form->isMinimized());
}

TEST_F(MainTrayTest, WhenTheTrayReturnsTheIconComesBackAsItWas)
{
    tray->SetTrayTip(u"RILO alice"_s);
    tray->SetPresenceIcon(3);
    // The new icon must be built from the remembered tip and presence. Falling back to the
    // starting look would show the tip RILO and the first large picture.
    tray->RemoveTrayIcon();
    tray->TaskbarCreated();
    ASSERT_NE(tray->TrayIcon(), nullptr);
    EXPECT_EQ(tray->TrayIcon()->toolTip(), u"RILO alice"_s);
    EXPECT_EQ(IconColor(), SmallColor(3));
    EXPECT_TRUE(tray->TrayIcon()->isVisible());
}

// The presence menus' check follows the own presence while there is a stream.
TEST_F(MainTrayTest, TheOwnPresenceEntryFollowsShowAndInvisibility)
{
    EXPECT_EQ(OwnPresenceEntry(session.get()), TOwnPresenceEntry::None);
    UseRecordingAuth();
    Connect();
    struct Case {
        QString show;
        TOwnPresenceEntry entry;
    } cases[] = { { QString(), TOwnPresenceEntry::Online }, { u"away"_s, TOwnPresenceEntry::Lunch },
        { u"xa"_s, TOwnPresenceEntry::Away }, { u"dnd"_s, TOwnPresenceEntry::Busy },
        { u"chat"_s, TOwnPresenceEntry::None } };
    // The names do not match one to one: "away" is the Lunch entry and "xa" the Away entry. "chat"
    // has no entry, so nothing is to be checked for it.
    for (const Case& c : cases) {
        session->SetPresence(c.show, QString(), 0);
        EXPECT_EQ(OwnPresenceEntry(session.get()), c.entry) << c.show.toStdString();
    }
    // The last show value was "chat", which alone gives None, so the result can only come from the
    // invisible flag.
    session->OwnPresence().SetInvisible(true);
    EXPECT_EQ(OwnPresenceEntry(session.get()), TOwnPresenceEntry::Invisible);
}

TEST_F(MainTrayTest, PresenceMenusCheckTheOwnPresenceWhenTheyPopUp)
{
    UseRecordingAuth();
    Connect();
    session->SetPresence(u"xa"_s, QString(), 0);
    // Emitting the signal stands in for opening the menu, as the checks are brought up to date by
    // then.
    emit form->popStatus->aboutToShow();
    emit form->popTray->aboutToShow();
    emit form->popMenu->aboutToShow();
    for (QAction* away : { form->N30, form->ExtendedAway2, form->MenuItem9 })
        EXPECT_TRUE(away->isChecked()) << away->objectName().toStdString();
    for (QAction* other :
        { form->N3, form->N26, form->N24, form->N33, form->Online1, form->Lunch1, form->Busy2,
            form->trayInvisible, form->dd1, form->MenuItem8, form->MenuItem7, form->MenuItem10 })
        EXPECT_FALSE(other->isChecked()) << other->objectName().toStdString();
}
