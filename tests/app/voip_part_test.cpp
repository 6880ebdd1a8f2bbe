// The phone-call panel in the program's main window: made with the control of the program
// folder, docked on the phone page.

#include "app/program_main_window.h"
#include "app/voip_part.h"
#include "shell/main_window/main_window.h"
#include "shell/startup/client_fixture.h"
#include "telephony/call_windows.h"
#include "telephony/voip_form.h"
#include "text/language_strings.h"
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
    TfrmVoip* panel = window->Voip()->NeededPanel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(window->Voip()->Panel(), panel);
    EXPECT_EQ(VoipForm(), panel);
    EXPECT_EQ(panel->parentWidget(), window->DockHostPage(u"pagvoip"_s));
    ASSERT_TRUE(panel->Agent());
    char16_t* version = panel->Agent()->GetVersion();
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(QString::fromUtf16(version), u"Brenvar-1.0.2.1"_s);
    std::free(version);
    EXPECT_FALSE(window->Voip()->IsTalking());
    // Made once: a later need finds it.
    EXPECT_EQ(window->Voip()->NeededPanel(), panel);
    EXPECT_EQ(lines.filter(u"call agent are set up"_s).size(), 1) << lines.join(u'\n').toStdString();
}

TEST_F(VoipPartTest, ASkinAppliedFromThePreferencesDressesThePanel)
{
    LayOutControl();
    window->CreateVoipPanel();
    ASSERT_TRUE(window->Voip() && window->Voip()->NeededPanel());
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

// The program makes the telephony part once its window shows; the panel, whose control starts
// the SIP stack, waits for the first call, made from the main window or from the recent-call
// list. A control that cannot be made leaves no panel and says so in a toast, at every call.
struct TFirstCall {
    const char* name;
    bool withControl;
    bool fromRecentCalls;
};

class FirstCallTest : public VoipPartTest, public ::testing::WithParamInterface<TFirstCall> {
protected:
    void Call(TVoipPart& voip)
    {
        if (!GetParam().fromRecentCalls) {
            voip.StartPhoneCall(u"13800000000"_s, u"Bob"_s, QString());
            return;
        }
        TfrmRecentCall* recent = GetRecentCallForm();
        if (recent->List().Count() == 0)
            recent->AddEntry(u"Bob"_s, u"13800000000"_s, QString(), QString(), false, false);
        recent->lRecentCallClick(0);
    }
};

TEST_P(FirstCallTest, MakesThePanel)
{
    const bool withControl = GetParam().withControl;
    if (withControl)
        LayOutControl();
    window->CreateVoipPanel();
    TVoipPart* voip = window->Voip();
    ASSERT_TRUE(voip);
    EXPECT_FALSE(voip->Panel());
    EXPECT_EQ(VoipForm(), nullptr);
    EXPECT_TRUE(lines.filter(u"call agent are set up"_s).isEmpty());
    // The call-record window works without the panel.
    ASSERT_TRUE(GetCallRecordForm());
    CloseCallRecordForm();
    EXPECT_FALSE(voip->Panel());

    const QString toast = u"toast (AudioInfo): "_s + LangStr("VOIP", "1528_msg");
    Call(*voip);
    EXPECT_EQ(voip->Panel() != nullptr, withControl);
    EXPECT_EQ(VoipForm() != nullptr, withControl);
    EXPECT_EQ(lines.filter(u"call agent are set up"_s).size(), withControl ? 1 : 0);
    EXPECT_EQ(lines.count(toast), withControl ? 0 : 1) << lines.join(u'\n').toStdString();
    if (withControl) {
        EXPECT_TRUE(voip->Panel()->Agent());
        EXPECT_EQ(voip->Panel()->parentWidget(), window->DockHostPage(u"pagvoip"_s));
    }
    // The next call uses the panel made, or tries again.
    Call(*voip);
    EXPECT_EQ(lines.filter(u"call agent are set up"_s).size(), withControl ? 1 : 0);
    EXPECT_EQ(lines.count(toast), withControl ? 0 : 2);
    CloseRecentCallForm();
}

INSTANTIATE_TEST_SUITE_P(Control, FirstCallTest,
    ::testing::Values(TFirstCall { "FromTheMainWindow", true, false }, TFirstCall { "FromRecentCalls", true, true },
        TFirstCall { "WithoutControlFromTheMainWindow", false, false },
        TFirstCall { "WithoutControlFromRecentCalls", false, true }),
    [](const ::testing::TestParamInfo<TFirstCall>& info) { return std::string(info.param.name); });

} // namespace
} // namespace rilo
