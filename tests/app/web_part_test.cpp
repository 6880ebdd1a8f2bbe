// The web side in the program's main window: the web pane in the form, the broadcasts' web page
// windows through the shell services, and the login panel's registration and its end.

#include "app/program_main_window.h"
#include "app/web_part.h"
#include "core/session_context.h"
#include "media/audio_device_busy.h"
#include "shell/login/login_panel.h"
#include "shell/login/login_panels.h"
#include "shell/main_window/main_form.h"
#include "shell/startup/client_fixture.h"
#include "shell/web/web_page_window.h"
#include "ui/image_button.h"

#include <QComboBox>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

class WebPartTest : public test::ClientWindowFixture<TProgramMainWindow> {
protected:
    void BeforeWindow() override { shellBefore = context.Shell; }

    TWebPart& Web() const { return *window->Web(); }

    TShellServices* shellBefore = nullptr;
};

TEST_F(WebPartTest, ThePaneFillsTheFormAndOpensTheWelcomePage)
{
    ASSERT_NE(window->Web(), nullptr);
    EXPECT_NE(window->Form()->nbweb->findChild<QWidget*>(u"HomeBrowser"_s), nullptr);
    EXPECT_NE(window->Form()->Panel2->findChild<TImageButton*>(u"imbFirstPage"_s), nullptr);
    EXPECT_EQ(Web().Pane().CurrentPageKind(), TWebPane::kHome);
}

TEST_F(WebPartTest, TheSoundDevicesAreBusyWhileAnotherWindowHoldsThem)
{
    EXPECT_FALSE(Web().AudioBusy());
    TAudioDeviceBusy::THold hold = AudioDeviceBusy().TryHold();
    ASSERT_TRUE(hold.Held());
    EXPECT_TRUE(Web().AudioBusy());
    hold.Release();
    EXPECT_FALSE(Web().AudioBusy());
}

TEST_F(WebPartTest, BroadcastsOpenAWebPageWindowUntilTheWindowCloses)
{
    ASSERT_EQ(context.Shell, static_cast<TShellServices*>(&Web()));
    context.Shell->OpenPage(u"RILO系统广播"_s, u"&lt;b&gt;维护&lt;/b&gt;"_s, true, 200, 300, 10, 20);
    std::unique_ptr<TfrmBrowser> page(TfrmBrowser::Newest());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->windowTitle(), u"RILO系统广播"_s);
    EXPECT_EQ(test::ReadBytes(DataFolder() + u"BroadCast.htm"_s), "<b>\xE7\xBB\xB4\xE6\x8A\xA4</b>");

    window->Close();
    EXPECT_EQ(context.Shell, shellBefore);
}

TEST_F(WebPartTest, TheRegisterButtonOpensTheRegistrationTabAndItsEndFillsTheLoginPanel)
{
    window->ShowLoginForm();
    TfrmLogin* login = window->LoginPanels()->LoginForm();
    ASSERT_NE(login, nullptr);
    login->ImageButton2Click();
    EXPECT_NE(Web().Pane().RunTimeTab(u"registbtn"_s), nullptr);
    EXPECT_EQ(Web().Pane().CurrentPageKind(), TWebPane::kRegist);

    Web().FillLoginAccount(u"100001002"_s);
    EXPECT_EQ(login->cboProfiles->currentText(), u"100001002"_s);
}

} // namespace
} // namespace rilo
