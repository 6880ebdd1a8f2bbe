// The set-up wizard's camera page: the camera chosen is previewed while the page shows, with its
// frames drawn into the preview, and closed when the page is left.

#include "media/av_wizard.h"
#include "media/video_view.h"

#include "core/jabber_session.h"

#include "support/fake_wave_devices.h"
#include "support/gui_session_fixture.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QComboBox>

namespace rilo {
namespace {

// Two cameras showing the synthetic pattern; the second one does not open.
class PatternCameras : public TAVWizardDevices {
public:
    QStringList Cameras() override { return { QStringLiteral("cam0"), QStringLiteral("cam1") }; }
    QStringList WaveIns() override { return {}; }
    QStringList WaveOuts() override { return {}; }
    std::unique_ptr<TVideoFrameSource> OpenCamera(int index) override
    {
        opened << index;
        if (index != 0)
            return nullptr;
        auto source = std::make_unique<TSyntheticFrameSource>(clock.Source());
        last = source.get();
        return source;
    }
    test::ManualClock clock;
    QList<int> opened;
    TSyntheticFrameSource* last = nullptr;
};

class VideoWizardTest : public test::GuiSessionFixture {
protected:
    void SetUp() override
    {
        GuiSessionFixture::SetUp();
        MakeSession();
    }
    test::FakeSound sound;
    PatternCameras cameras;
};

TEST_F(VideoWizardTest, TheChosenCameraIsPreviewedOnlyWhileTheVideoPageShows)
{
    session->Prefs().SetInt(QStringLiteral("CamDriver"), 0);
    TAVWizardForm wizard(session->Prefs(), cameras);
    EXPECT_TRUE(wizard.ComboBox1->isEnabled());
    EXPECT_EQ(wizard.ComboBox1->currentIndex(), 1);
    wizard.btnNextClick();
    // Without sound devices the test page is skipped: straight to the preview.
    wizard.btnNextClick();
    ASSERT_EQ(wizard.PageIndex(), TAVWizardForm::pgVTest);
    EXPECT_EQ(cameras.opened, (QList<int> { 0 }));
    ASSERT_TRUE(wizard.Preview());
    EXPECT_TRUE(wizard.Preview()->Running());
    cameras.clock.Advance(TSyntheticFrameSource::FrameIntervalMs * 2);
    ASSERT_FALSE(wizard.VideoCap1->Frame().isNull());
    EXPECT_EQ(wizard.VideoCap1->Frame(), TSyntheticFrameSource::Pattern(wizard.VideoCap1->size(), 1));

    wizard.btnNextClick();
    EXPECT_EQ(wizard.PageIndex(), TAVWizardForm::pgFinish);
    EXPECT_FALSE(wizard.Preview());
    // Back to the preview, which opens the camera again.
    wizard.btnPreviousClick();
    EXPECT_EQ(wizard.PageIndex(), TAVWizardForm::pgVTest);
    EXPECT_EQ(cameras.opened.size(), 2);
    EXPECT_TRUE(wizard.Preview());
}

TEST_F(VideoWizardTest, ACameraThatDoesNotOpenLeavesThePreviewBlackAndFinishingStoresIt)
{
    TAVWizardForm wizard(session->Prefs(), cameras);
    wizard.btnNextClick();
    wizard.ComboBox1->setCurrentIndex(2);
    wizard.btnNextClick();
    ASSERT_EQ(wizard.PageIndex(), TAVWizardForm::pgVTest);
    EXPECT_EQ(cameras.opened, (QList<int> { 1 }));
    EXPECT_FALSE(wizard.Preview());
    EXPECT_TRUE(wizard.VideoCap1->Frame().isNull());
    wizard.btnNextClick();
    wizard.btnNextClick();
    EXPECT_EQ(wizard.result(), QDialog::Accepted);
    EXPECT_EQ(session->Prefs().GetInt(QStringLiteral("CamDriver")), 1);
}

} // namespace
} // namespace rilo
