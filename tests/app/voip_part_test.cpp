// The phone-call panel in the program's main window: made with the control of the program
// folder, docked on the phone page.

#include "app/program_main_window.h"
#include "app/voip_part.h"
#include "shell/main_window/main_window.h"
#include "shell/startup/client_fixture.h"
#include "telephony/voip_form.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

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

TEST_F(VoipPartTest, WithoutTheControlsLibraryThereIsNoPanel)
{
    EXPECT_THROW(window->CreateVoipPanel(), std::runtime_error);
    EXPECT_FALSE(window->Voip());
    EXPECT_EQ(VoipForm(), nullptr);
}

} // namespace
} // namespace rilo
