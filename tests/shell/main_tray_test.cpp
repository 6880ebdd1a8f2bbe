/*
 * Drives the tray controller against two picture lists whose colours encode the picture index, so
 * one pixel of the icon shows which picture is up. The fixture builds session, lists and button
 * first, then the controller, which gets the session before its icon is added and the window
 * shown. Tests then call the controller and read the results back from the window, labels, button
 * and icon. Blinking runs on a hand-driven clock, so no test waits in real time. Tip cutting and
 * the own presence entry are checked as free functions.
 */
#include "shell/main_tray.h"

#include "shell/image_button.h"
#include "shell/image_list.h"
#include "support/gui_application.h"
#include "support/session_fixture.h"
#include "text/language_strings.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

using namespace rilo;
using namespace rilo::test;
using namespace Qt::StringLiterals;

namespace {

// Each picture of the small list is red by its index, each of the large one green.
QColor SmallColor(int index)
{
    // Ten steps per index keep neighbours distinct and the highest index, 24, at 240, within the
    // 255 a channel can hold. Index 0 is black in both lists, so colour tells the lists apart only
    // from index 1 on.
    return QColor(10 * index, 0, 0);
}
QColor LargeColor(int index)
{
    return QColor(0, 10 * index, 0);
}

void Fill(TImageList& list, int count, QColor (*color)(int))
{
    for (int i = 0; i < count; ++i) {
        QImage image(list.Width(), list.Height(), QImage::Format_RGB32);
        image.fill(color(i));
        list.Add(image);
    }
}

class MainTrayTest : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        MakeSession();
        LoadLanguageStrings(QString(), 936);
        // Twenty-five pictures reach index 24, the highest one the presence table expects on the
        // button.
        Fill(imglst16, 25, SmallColor);
        Fill(ImgLst24b, 25, LargeColor);
        btnFind.SetImageList(&imglst16);
        // These are plain pointers to fixture members, so the members have to outlive the tray
        // object.
        TTrayControls controls { &imglst16, &ImgLst24b, &btnFind, &lblStatus, &lblRiloID, nullptr };
        // Both callbacks read the fixture's fields when called, so a test can change trayAvailable
        // or gender after SetUp and still affect the tray.
        TMainTray::TOptions options { [this] { return trayAvailable; }, [this] { return gender; } };
        tray = std::make_unique<TMainTray>(window, *alertTimer, controls, options);
        tray->SetSession(session.get());
        tray->AddTrayIcon();
        window.show();
    }
    void TearDown() override
    {
        // The tray was given a raw pointer to the session, so it goes before the base class tears
        // down.
        tray.reset();
        SessionFixture::TearDown();
    }

    // The colour of the tray icon's picture.
    QColor IconColor() const
    {
        // A picture of one flat colour keeps that colour when the 24-pixel one is scaled to 16, so
        // the middle pixel is enough.
        const QImage image = tray->TrayIcon()->icon().pixmap(QSize(16, 16)).toImage();
        return image.pixelColor(8, 8);
    }

    // Members are initialised in declaration order, and a QWidget needs an existing application
    // object, so this has to stay above the window, button and labels.
    const bool application_ = (EnsureGuiApplication(), true);
    QWidget window;
    TImageList imglst16 { 16, 16 };
    TImageList ImgLst24b { 24, 24 };
    TImageButton btnFind;
    QLabel lblStatus;
    QLabel lblRiloID;
    bool trayAvailable = true;
    QString gender;
    std::unique_ptr<ManualTimer> alertTimer = clock.MakeTimer();
    std::unique_ptr<TMainTray> tray;
};

} // namespace

// A tip of 31 characters stays whole; one of 32 becomes 27 plus the four of "...)", which makes 31
// again. The count is in UTF-16 units, not bytes, so Chinese text is cut at the same place.
TEST(TrayTipTest, IsCutToTwentySevenCharactersAndAnEllipsisFromThirtyTwoOn)
{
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
    EXPECT_EQ(window.windowTitle(), u"alice(小明)"_s);
    EXPECT_EQ(tray->TrayIcon()->toolTip(), u"RILO alice(小明)"_s);
    EXPECT_EQ(tray->GetOwnNick(), u"小明"_s);

    // "RILO alice(" takes 11 of the 27 kept characters, which leaves 16 for the nickname: "a
    // nickname that " with its last space.
    tray->SetOwnNick(u"a nickname that is far too long"_s);
    EXPECT_EQ(tray->TrayIcon()->toolTip(), u"RILO alice(a nickname that ...)"_s);
    EXPECT_EQ(tray->TrayTip(), tray->TrayIcon()->toolTip());
}

// The presence index table: tray picture, status button picture (boy, girl) and label text.
struct LookCase {
    // The tray picture equals the index except for 16, which shows 17. For the button, -1 means
    // that no picture has been set yet, and the label "before" means that the text was left alone.
    int index;
    int trayImage;
    int button;
    int girlButton;
    const char* label;
};

class PresenceLookTest : public MainTrayTest, public ::testing::WithParamInterface<LookCase> { };

TEST_P(PresenceLookTest, ShowsInTheTrayTheStatusButtonAndTheLabel)
{
    const LookCase& c = GetParam();
    lblRiloID.setText(u"alice"_s);
    lblStatus.setText(u"before"_s);
    tray->SetPresenceIcon(c.index);
    EXPECT_EQ(tray->PresenceIndex(), c.index);
    EXPECT_EQ(IconColor(), SmallColor(c.trayImage));
    EXPECT_EQ(btnFind.GetShownImageIndex(), c.button);
    EXPECT_EQ(lblStatus.text(), QString::fromUtf8(c.label));

    gender = u"girl"_s;
    // Moves the button off the first result, so the second call must set the picture itself even
    // though the index is unchanged. Index 1 goes 4, 0, 19, while index 4 leaves the 0 in place.
    btnFind.ShowImage(0);
    tray->SetPresenceIcon(c.index);
    EXPECT_EQ(btnFind.GetShownImageIndex(), c.girlButton);
}

INSTANTIATE_TEST_SUITE_P(Indexes, PresenceLookTest,
    ::testing::Values(LookCase { 0, 0, 5, 5, "before" }, LookCase { 1, 1, 4, 19, "（在线）" },
        LookCase { 2, 2, 18, 21, "（就餐）" }, LookCase { 3, 3, 7, 20, "（忙碌）" },
        // Free for chat changes only the tray picture.
        LookCase { 4, 4, -1, 0, "before" }, LookCase { 6, 6, 9, 22, "（离开）" },
        LookCase { 8, 8, 10, 24, "（联机）" }, LookCase { 16, 17, 16, 24, "（隐身）" }),
    [](const auto& info) { return "Index" + std::to_string(info.param.index); });

TEST_F(MainTrayTest, TheStatusLabelWaitsForTheOwnAccountLabel)
{
    lblStatus.setText(u"before"_s);
    tray->SetPresenceIcon(1);
    EXPECT_EQ(lblStatus.text(), u"before"_s);
}

TEST_F(MainTrayTest, BlinksInSimulatedTimeUntilStopped)
{
    // The resting icon comes from the small, red list and both blink phases from the large, green
    // one, so the colour also tells whether the alert is running.
    tray->SetPresenceIcon(8);
    tray->StartTrayAlert();
    EXPECT_EQ(alertTimer->Interval(), 750);
    const int starts = alertTimer->Starts();
    // A second alert keeps the rhythm.
    tray->StartTrayAlert();
    EXPECT_EQ(alertTimer->Starts(), starts);

    clock.Advance(750);
    EXPECT_TRUE(tray->TrayAlertOn());
    // 8 + 8 is capped at 13.
    EXPECT_EQ(IconColor(), LargeColor(13));
    clock.Advance(750);
    EXPECT_FALSE(tray->TrayAlertOn());
    EXPECT_EQ(IconColor(), LargeColor(8));
    clock.Advance(750);
    EXPECT_EQ(IconColor(), LargeColor(13));

    tray->StopTrayAlert();
    EXPECT_FALSE(alertTimer->IsActive());
    EXPECT_FALSE(tray->TrayAlertOn());
    EXPECT_EQ(IconColor(), SmallColor(8));
    clock.Advance(3000);
    EXPECT_EQ(IconColor(), SmallColor(8));
}

TEST_F(MainTrayTest, BlinkingOnlinePresenceAlternatesItsAlertPicture)
{
    tray->SetPresenceIcon(1);
    tray->StartTrayAlert();
    clock.Advance(750);
    EXPECT_EQ(IconColor(), LargeColor(9));
    clock.Advance(750);
    EXPECT_EQ(IconColor(), LargeColor(1));
}

TEST_F(MainTrayTest, DoubleClicksHideTheWindowToTheTrayAndBringItBack)
{
    tray->TrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(tray->InTray());
    EXPECT_FALSE(window.isVisible());
    // The controller counts a window hidden in the tray as minimised.
    EXPECT_TRUE(tray->IsMinimized());

    tray->TrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(tray->InTray());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(tray->IsMinimized());
}

TEST_F(MainTrayTest, ADoubleClickRestoresAMinimisedWindow)
{
    window.showMinimized();
    // Qt reports a minimised window as visible, so visibility alone cannot decide whether a double
    // click hides or restores.
    tray->TrayActivated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(tray->InTray());
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainTrayTest, WithoutATrayHidingOnlyMinimisesSoTheWindowStaysReachable)
{
    trayAvailable = false;
    tray->HideToTray();
    EXPECT_FALSE(tray->InTray());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());
    EXPECT_TRUE(tray->IsMinimized());

    tray->ShowClient();
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(MainTrayTest, ShowClientBringsTheWindowBackFromTheTray)
{
    tray->HideToTray();
    ASSERT_FALSE(window.isVisible());
    tray->ShowClient();
    EXPECT_FALSE(tray->InTray());
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(MainTrayTest, WhenTheTrayReturnsTheIconComesBackAsItWas)
{
    tray->SetTrayTip(u"RILO alice"_s);
    tray->SetPresenceIcon(3);
    // Tip and presence are not set again after this, so the controller has to remember both for
    // the new icon.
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
    for (const Case& c : cases) {
        session->SetPresence(c.show, QString(), 0);
        EXPECT_EQ(OwnPresenceEntry(session.get()), c.entry) << c.show.toStdString();
    }
    // The last show value was "chat", which has no entry, so Invisible here comes from the flag
    // and overrides the show value.
    session->OwnPresence().SetInvisible(true);
    EXPECT_EQ(OwnPresenceEntry(session.get()), TOwnPresenceEntry::Invisible);
}
