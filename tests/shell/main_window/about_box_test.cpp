// The about box: one at a time, modeless, on top, with the texts of the language table.

#include "shell/main_window/about_box.h"
#include "text/language_strings.h"

#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

// Counts the visible boxes among the application's top-level windows instead of asking
// OpenAboutBox, so a second box that the accessor did not report would still be found. A closed
// box that awaits its deletion is hidden and does not count.
int OpenBoxes()
{
    int count = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (dynamic_cast<TfrmAbout*>(window) && window->isVisible())
            ++count;
    }
    return count;
}

class AboutBoxTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
    }
    void TearDown() override
    {
        if (TfrmAbout* box = OpenAboutBox())
            box->close();
        // Qt frees an object marked for deferred deletion only when that event is delivered. No
        // event loop runs between the tests, so it is delivered by hand and no closed box is left
        // for the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(AboutBoxTest, ShowsTheVersionAndTheTableTextsModelessOnTop)
{
    ShowAboutBox(u"Rilo 2.00.2405 Beta"_s);

    TfrmAbout* box = OpenAboutBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(box->windowTitle(), u"关于Rilo"_s);
    EXPECT_EQ(box->Label1->text(), u"Rilo"_s);
    EXPECT_EQ(box->lblRiloVersion->text(), u"Rilo 2.00.2405 Beta"_s);
    EXPECT_EQ(box->Label3->text(), u"Rilo 开发组 版权所有"_s);
    EXPECT_EQ(box->btnOK->text(), u"确定"_s);
    EXPECT_EQ(box->Image1->size(), QSize(171, 73));
    EXPECT_EQ(box->size(), QSize(325, 165));
}

TEST_F(AboutBoxTest, ASecondCommandLeavesOneBoxAndAfterClosingTheNextOpensANewOne)
{
    ShowAboutBox(u"first"_s);
    QPointer<TfrmAbout> first = OpenAboutBox();
    ShowAboutBox(u"second"_s);

    // The second call neither makes a box nor changes the text of the open one: the label still
    // says "first".
    EXPECT_EQ(OpenAboutBox(), first);
    EXPECT_EQ(first->lblRiloVersion->text(), u"first"_s);
    EXPECT_EQ(OpenBoxes(), 1);

    first->btnOK->click();
    // Forgotten at once, freed later.
    EXPECT_EQ(OpenAboutBox(), nullptr);
    // The third box is made before the deferred deletion of the first is delivered. Both objects
    // exist at once, so the address comparison below cannot be fooled by a reused address.
    ShowAboutBox(u"third"_s);
    ASSERT_NE(OpenAboutBox(), nullptr);
    EXPECT_NE(OpenAboutBox(), first.data());
    EXPECT_EQ(OpenAboutBox()->lblRiloVersion->text(), u"third"_s);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(OpenBoxes(), 1);
}

TEST_F(AboutBoxTest, EscapeClosesAndForgetsTheBox)
{
    ShowAboutBox(u"v"_s);
    QPointer<TfrmAbout> box = OpenAboutBox();
    // QDialog turns the Escape key into reject(), so calling it directly takes the same way
    // without a key event.
    box->reject();
    EXPECT_EQ(OpenAboutBox(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(box.isNull());
}

TEST_F(AboutBoxTest, VersionTextIsTheBuildsFileVersion)
{
    EXPECT_EQ(AboutVersionText(), u"Rilo "_s + QString::fromLatin1(RILO_EXPECTED_FILE_VERSION));
}

} // namespace
} // namespace rilo
