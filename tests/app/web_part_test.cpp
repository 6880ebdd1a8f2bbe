// The web side in the program's main window: the web pane in the form, the broadcasts' web page
// windows through the shell services, and the login panel's registration and its end.

#include "app/program_main_window.h"
#include "app/web_part.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "media/audio_device_busy.h"
#include "shell/login/login_panel.h"
#include "shell/login/login_panels.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_frame.h"
#include "shell/startup/client_fixture.h"
#include "shell/web/web_page_window.h"
#include "ui/image_button.h"

#include <QAction>
#include <QComboBox>
#include <QUrl>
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

// The web toolbar's voice-mail button works only while logged in: from the window's start to the
// login, and again from the log-out on, it is disabled. The message button, the way to the SMS
// composer, stays.
TEST_F(WebPartTest, TheVoiceMailButtonIsEnabledOnlyWhileLoggedIn)
{
    TfrmRiloMain& form = *window->Form();
    EXPECT_FALSE(form.btnWebLeaveWord->isEnabled());
    EXPECT_TRUE(form.btnWebMessage->isEnabled());
    client->Session()->FireEvent(EventSessionConnected, nullptr);
    EXPECT_TRUE(form.btnWebLeaveWord->isEnabled());
    client->Session()->FireEvent(EventSessionDisconnected, nullptr);
    EXPECT_FALSE(form.btnWebLeaveWord->isEnabled());
    EXPECT_TRUE(form.btnWebMessage->isEnabled());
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
    // In the simple mode the pane is hidden: the button switches to the full mode first.
    window->Frame()->SetViewMode(false);
    ASSERT_FALSE(window->Form()->State.FFullMode);
    login->ImageButton2Click();
    EXPECT_TRUE(window->Form()->State.FFullMode);
    EXPECT_NE(Web().Pane().RunTimeTab(u"registbtn"_s), nullptr);
    EXPECT_EQ(Web().Pane().CurrentPageKind(), TWebPane::kRegist);

    Web().FillLoginAccount(u"100001002"_s);
    EXPECT_EQ(login->cboProfiles->currentText(), u"100001002"_s);
}

TEST_F(WebPartTest, HelpWithoutADesktopBrowserOpensInTheWebPane)
{
    QStringList asked;
    window->OpenWithDesktop = [&asked](const QUrl& url) {
        asked << url.toString();
        return false;
    };
    window->Frame()->SetViewMode(false);
    window->Form()->trayHelp->trigger();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].endsWith(u"/Telephone/help/"_s)) << asked[0].toStdString();
    EXPECT_TRUE(window->Form()->State.FFullMode);
    EXPECT_NE(Web().Pane().RunTimeTab(u"btnCustom"_s), nullptr);
    EXPECT_EQ(Web().Pane().CurrentPageKind(), TWebPane::kCustom);

    // With a browser the desktop takes it and the pane stays where it is.
    window->OpenWithDesktop = [&asked](const QUrl& url) {
        asked << url.toString();
        return true;
    };
    Web().Pane().OpenWelcomePage();
    window->Form()->meuHelpSubject->trigger();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_NE(Web().Pane().CurrentPageKind(), TWebPane::kCustom);
}

} // namespace
} // namespace rilo
