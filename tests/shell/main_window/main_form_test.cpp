#include "shell/main_window/main_form.h"
#include "support/gui_application.h"
#include "ui/image_button.h"
#include "ui/picture_file.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QSet>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class MainFormTest : public ::testing::Test {
protected:
    void SetUp() override { test::EnsureGuiApplication(); }
};

TEST_F(MainFormTest, ControlsCarryTheirOwnNamesOnce)
{
    TfrmRiloMain form;
    QSet<QString> seen;
    QSet<QString> menus;
    for (QObject* child : form.findChildren<QObject*>()) {
        const QString name = child->objectName();
        if (name.isEmpty() || name.startsWith(u"qt_"_s))
            continue;
        // A sub-menu and its item share the name.
        if (qobject_cast<QMenu*>(child)) {
            menus.insert(name);
            continue;
        }
        EXPECT_FALSE(seen.contains(name)) << name.toStdString();
        seen.insert(name);
    }
    for (const QString& name : { u"panMainRoster"_s, u"panRoster"_s, u"panTemp"_s, u"panVoip"_s,
             u"panAudio"_s, u"panVideo"_s, u"AdvPanel8"_s, u"btnFind"_s, u"lblSelfNickName"_s, u"popTray"_s,
             u"trayExit"_s, u"mnuChangeGrp"_s, u"imgFramRightBottomCorner"_s })
        EXPECT_TRUE(seen.contains(name) || menus.contains(name)) << name.toStdString();
}

TEST_F(MainFormTest, StartsInTheBuiltInLookWithTheContactPageShown)
{
    TfrmRiloMain form;
    form.show();
    EXPECT_EQ(form.size(), QSize(740, 658));
    EXPECT_TRUE(form.panMainRoster->isVisible());
    for (QWidget* page : { form.panTemp, form.panVoip, form.panAudio, form.panVideo })
        EXPECT_FALSE(page->isVisible()) << page->objectName().toStdString();
    // Every image button shows its mouse-leave picture from its list.
    for (TImageButton* button : form.ImageButtons())
        EXPECT_EQ(button->GetShownImageIndex(), button->MouseLeaveImageIndex())
            << button->objectName().toStdString();
    EXPECT_FALSE(form.imgFramLeftTopCorner->pixmap().isNull());
    // The window buttons stay at the right end of the title whatever the width.
    form.resize(500, 600);
    EXPECT_EQ(form.panSystemButton->geometry().right(), 500 - 1 - form.panRightCenter->width());
}

// The built-in bands shade from top to bottom over their own height, the portrait has its
// box; the controls the painted panels hold keep the style's own colours, which their frames
// are drawn from.
TEST_F(MainFormTest, BuiltInBackgroundsAreDrawnWithoutColouringWhatThePanelsHold)
{
    TfrmRiloMain form;
    form.show();
    const QImage band = form.imgContentTop1->grab().toImage();
    ASSERT_GT(band.height(), 4);
    const int x = band.width() / 2;
    // Pixel centres lie half a pixel inside the ends of the shading.
    auto near = [](const QColor& shown, QRgb wanted) {
        const QColor colour(wanted);
        return std::abs(shown.red() - colour.red()) <= 2 && std::abs(shown.green() - colour.green()) <= 2
            && std::abs(shown.blue() - colour.blue()) <= 2;
    };
    EXPECT_TRUE(near(band.pixelColor(x, 0), 0xe6f0fd)) << band.pixelColor(x, 0).name().toStdString();
    const QColor bottom = band.pixelColor(x, band.height() - 1);
    EXPECT_TRUE(near(bottom, 0xb3cff2)) << bottom.name().toStdString();
    const QImage face = form.imgMainFace->grab().toImage();
    EXPECT_EQ(face.pixelColor(0, 0), QColor(0x8fb2e0));
    EXPECT_EQ(face.pixelColor(face.width() / 2, face.height() / 2), QColor(Qt::white));
    const QImage page = form.panPageControl->grab().toImage();
    EXPECT_EQ(page.pixelColor(page.width() / 2, page.height() - 2), QColor(Qt::white));

    const QBrush styleWindow = QApplication::palette().window();
    for (const QWidget* held : { form.panMainRoster, form.panVoip, static_cast<QWidget*>(form.nbweb) })
        EXPECT_EQ(held->palette().window(), styleWindow) << held->objectName().toStdString();
}

// The pictures the start decodes ahead are the ones the window reads, each once, and the
// window looks as it does from its own readings.
TEST_F(MainFormTest, PicturesDecodedAheadAreTheOnesTheWindowReads)
{
    const QStringList files = TfrmRiloMain::BuiltInPictureFiles();
    ASSERT_FALSE(files.isEmpty());
    TfrmRiloMain plain;
    TPicturePrefetch prefetch(files);
    TfrmRiloMain form;
    for (const QString& file : files)
        EXPECT_FALSE(prefetch.Take(file).has_value()) << "never read: " << file.toStdString();
    EXPECT_EQ(form.ImgLst24b.Count(), plain.ImgLst24b.Count());
    EXPECT_EQ(form.ImgLst24b.Image(3), plain.ImgLst24b.Image(3));
    EXPECT_EQ(form.imgFramRightCenter->pixmap().toImage(), plain.imgFramRightCenter->pixmap().toImage());
}

TEST_F(MainFormTest, PresenceItemsCarryTheirShowTags)
{
    TfrmRiloMain form;
    const std::pair<QAction*, int> tags[] = { { form.dd1, 0 }, { form.N3, 0 }, { form.Online1, 0 },
        { form.MenuItem7, 4 }, { form.N24, 4 }, { form.Busy2, 4 }, { form.MenuItem8, 2 }, { form.N26, 2 },
        { form.Lunch1, 2 }, { form.MenuItem9, 3 }, { form.N30, 3 }, { form.ExtendedAway2, 3 } };
    for (const auto& [item, tag] : tags)
        EXPECT_EQ(item->data().toInt(), tag) << item->objectName().toStdString();
    EXPECT_TRUE(form.menMyStatus->menu()->actions().contains(form.MenuItem10));
    EXPECT_TRUE(form.trayPresence->menu()->actions().contains(form.trayInvisible));
    EXPECT_FALSE(form.mnuVideoChat->isVisible());
}

} // namespace
} // namespace rilo
