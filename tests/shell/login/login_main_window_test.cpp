// The login panels in the main window: they fill the panel over the centre pages while nobody
// is logged in, and it goes once they have.

#include "login_fixture.h"

#include "shell/login/login_main_window.h"
#include "shell/main_window/main_form.h"

#include <QAction>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace rilo::test {
namespace {

class LoginMainWindowTest : public LoginPanelTest {
protected:
    void SetUp() override
    {
        LoginPanelTest::SetUp();
        form = std::make_unique<TfrmRiloMain>();
        TMainWindowLoginHost::TActions actions;
        actions.Connect = [this] { calls.Add(u"Connect"_s); };
        actions.StopConnecting = [this] { calls.Add(u"StopConnecting"_s); };
        actions.ShowRegistration = [this] { calls.Add(u"ShowRegistration"_s); };
        mainHost = new TMainWindowLoginHost(*form, actions);
        form->show();
    }
    void TearDown() override
    {
        // The reverse of the order of creation: the panels refer to the form's host and to the
        // session, so they go before the form, and the base frees the session last.
        mainPanels.reset();
        form.reset();
        LoginPanelTest::TearDown();
    }

    std::unique_ptr<TfrmRiloMain> form;
    TMainWindowLoginHost* mainHost = nullptr;
    std::optional<TLoginPanels> mainPanels;
    CallLog calls;
};

TEST_F(LoginMainWindowTest, PanelsFillTheCentreUntilTheLoginEnds)
{
    // The lookup gives one address for any account, so a login gets past the search for its server
    // without a configuration.
    mainPanels.emplace(*session, *mainHost, [](const QString&) { return u"127.0.0.9"_s; });
    mainPanels->ShowLoginForm();
    TfrmLogin* login = mainPanels->LoginForm();
    ASSERT_NE(login, nullptr);
    QWidget* panel = mainHost->Panel();
    EXPECT_EQ(panel->objectName(), u"AdvPanel22"_s);
    EXPECT_EQ(login->parentWidget(), panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->geometry(), form->panPageControl->rect());
    // The panel gets its size from the event loop, not at once, hence the wait before the
    // comparison.
    PumpUntil([&] { return login->geometry() == panel->rect(); });
    EXPECT_EQ(login->geometry(), panel->rect());

    // The first click opens the network settings, which ask for a height of at least 500; the
    // second closes them again before the login.
    Click(*login->lblNetworkSet);
    EXPECT_GE(form->height(), 500);
    Click(*login->lblNetworkSet);
    Click(*login->lblRegist);
    EXPECT_EQ(calls.Names(), QStringList { u"ShowRegistration"_s });

    TypeLogin(*login, u"100001001"_s, u"secret"_s);
    PressEnter(*login->txtPassword);
    EXPECT_FALSE(form->menLogin->isEnabled());
    // The Connect action does no more than record its name, so the login stops here and the
    // logging-in panel stays until the test closes it.
    EXPECT_EQ(calls.Names(), (QStringList { u"ShowRegistration"_s, u"Connect"_s }));
    ASSERT_NE(mainPanels->LoggingInPanel(), nullptr);
    EXPECT_EQ(mainPanels->LoggingInPanel()->parentWidget(), panel);

    mainPanels->CloseLoggingInPanel();
    ASSERT_TRUE(PumpUntil([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(form->panPageControl->isVisible());

    // Logged out again: the panel returns with the profile.
    mainPanels->ShowLoginForm();
    EXPECT_TRUE(panel->isVisible());
    // The login above stored the account as a profile, which is why a newly made form can offer
    // it.
    EXPECT_EQ(mainPanels->LoginForm()->cboProfiles->currentText(), u"100001001"_s);
}

TEST_F(LoginMainWindowTest, TheOwnStatusReadsLoggedOutWhileALoginPanelShows)
{
    form->lblRiloID->setText(u"100001001"_s);
    form->lblStatus->setText(u"（在线）"_s);
    mainPanels.emplace(*session, *mainHost, [](const QString&) { return u"127.0.0.9"_s; });
    mainPanels->ShowLoginForm();
    EXPECT_EQ(form->lblStatus->text(), u"（脱机）"_s);

    // Another status is set in between, so that the second check cannot pass on the text left by
    // the first.
    form->lblStatus->setText(u"（忙碌）"_s);
    mainPanels->ShowLoggingInPanel();
    EXPECT_EQ(form->lblStatus->text(), u"（脱机）"_s);
}

TEST_F(LoginMainWindowTest, AutomaticLoginReplacesTheLoginPanelWithTheLoggingInPanel)
{
    mainPanels.emplace(*session, *mainHost, [](const QString&) { return u"127.0.0.9"_s; });
    mainPanels->ShowLoginForm();
    mainPanels->ShowLoggingInPanel();
    EXPECT_EQ(mainPanels->LoginForm(), nullptr);
    ASSERT_NE(mainPanels->LoggingInPanel(), nullptr);
    EXPECT_TRUE(mainPanels->LoggingInPanel()->isVisible());
    Click(*mainPanels->LoggingInPanel()->labCancel);
    // No Connect is in the list: the panel was shown without a login from the form, and cancelling
    // still stops the connection and brings the form back.
    EXPECT_EQ(calls.Names(), QStringList { u"StopConnecting"_s });
    ASSERT_NE(mainPanels->LoginForm(), nullptr);
    EXPECT_TRUE(mainHost->Panel()->isVisible());
}

} // namespace
} // namespace rilo::test
