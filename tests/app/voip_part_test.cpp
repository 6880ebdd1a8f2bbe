// The phone-call panel in the program's main window: made with the control of the program
// folder, docked on the phone page.

#include "app/program_main_window.h"
#include "app/voip_part.h"
#include "shell/main_window/main_window.h"
#include "shell/startup/client_fixture.h"
#include "telephony/voip_form.h"
#include "ui/skins.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class VoipPartTest : public test::ClientWindowFixture<TProgramMainWindow> {
protected:
    // The control's library and its SIP stack, as the build lays them out.
    void LayOutControl()
    {
        program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Brenvar.so"), u"Brenvar.so"_s);
        program.Link(QStringLiteral(RILO_BUILT_PROGRAM_DIR "/Rilo/Dlls/SipStack.so"), u"Rilo/Dlls/SipStack.so"_s);
    }
};

TEST_F(VoipPartTest, ThePanelRunsTheProgramFoldersControlOnThePhonePage)
{
    LayOutControl();
    window->CreateVoipPanel();
    ASSERT_TRUE(window->Voip());
    TfrmVoip* panel = window->Voip()->Panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(VoipForm(), panel);
    EXPECT_EQ(panel->parentWidget(), window->DockHostPage(u"pagvoip"_s));
    ASSERT_TRUE(panel->Agent());
    char16_t* version = panel->Agent()->GetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(QString::fromUtf16(version), u"Brenvar-1.0.2.1"_s);
    std::free(version);
    EXPECT_FALSE(window->Voip()->IsTalking());
}

TEST_F(VoipPartTest, ASkinAppliedFromThePreferencesDressesThePanel)
{
    LayOutControl();
    window->CreateVoipPanel();
    ASSERT_TRUE(window->Voip() && window->Voip()->Panel());
    const QString skin = client->Context().PrefEnvironment.ProgramFolder() + u"Rilo/Skins/Blue/"_s;
    ASSERT_TRUE(QDir().mkpath(skin + u"VoipTelForm"_s));
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::green);
    ASSERT_TRUE(picture.save(skin + u"VoipTelForm/TitleBkg.bmp"_s, "BMP"));
    window->SkinnableWindows().ApplyActiveSkin(TSkin { skin, false });
    const QPixmap shown = window->Voip()->Panel()->imgTitleBkg->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_EQ(shown.toImage().pixelColor(3, 3), QColor(Qt::green));
}

TEST_F(VoipPartTest, WithoutTheControlsLibraryThereIsNoPanel)
{
    EXPECT_THROW(window->CreateVoipPanel(), std::runtime_error);
    EXPECT_FALSE(window->Voip());
    EXPECT_EQ(VoipForm(), nullptr);
}

// Held back as at the program's start, the panel waits for telephony to need it: before a
// login only a call makes it; a control that cannot be made leaves no panel.
class HeldVoipPanelTest : public VoipPartTest, public ::testing::WithParamInterface<bool> { };

TEST_P(HeldVoipPanelTest, IsMadeByTheFirstCallBeforeALogin)
{
    const bool withControl = GetParam();
    if (withControl)
        LayOutControl();
    window->HoldVoipPanelUntilNeeded();
    window->CreateVoipPanel();
    EXPECT_FALSE(window->Voip());
    EXPECT_EQ(VoipForm(), nullptr);
    EXPECT_FALSE(lines.join(u'\n').contains(u"call agent are set up"_s));

    TVoipPart* voip = window->NeededVoip();
    EXPECT_EQ(voip != nullptr, withControl);
    EXPECT_EQ(window->Voip(), voip);
    EXPECT_EQ(VoipForm() != nullptr, withControl);
    if (voip) {
        ASSERT_TRUE(voip->Panel());
        EXPECT_TRUE(voip->Panel()->Agent());
        EXPECT_EQ(voip->Panel()->parentWidget(), window->DockHostPage(u"pagvoip"_s));
    }
}

INSTANTIATE_TEST_SUITE_P(Control, HeldVoipPanelTest, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return std::string(info.param ? "Present" : "Missing"); });

} // namespace
} // namespace rilo
