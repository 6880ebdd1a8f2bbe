#include "shell/program/program_main_window.h"

#include "shell/client_session.h"
#include "shell/main_form.h"
#include "shell/program/web_part.h"

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    using TDesktopMainWindowServices::TDesktopMainWindowServices;

    std::unique_ptr<TWebPart> Web;

    void EnableVoiceMailButton(bool enabled) override { Web->Pane().EnableVoiceMailButton(enabled); }
    void ResetWebPane() override { Web->Pane().ResetWebPane(); }
    void OpenWelcomePage() override { Web->Pane().OpenWelcomePage(); }
    void FreeHomeBrowser() override { Web->Pane().FreeHomeBrowser(); }
    void RequestVoiceMailList() override { Web->VoiceMail().RequestVoiceMailList(); }
};

} // namespace

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    auto services = std::make_unique<TProgramMainWindowServices>(&form, context, &modals);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    services->Web = std::make_unique<TWebPart>(*this, form, *Client()->Session(), context, *services, Log());
    web_ = static_cast<QObject*>(services->Web.get());
    return services;
}

TWebPart* TProgramMainWindow::Web() const
{
    return static_cast<TWebPart*>(web_.data());
}

void TProgramMainWindow::ScrollVoiceMailPage(qint64 wParam, qint64 lParam)
{
    if (TWebPart* web = Web())
        web->Pane().WMWebScroll(lParam);
    TMainWindow::ScrollVoiceMailPage(wParam, lParam);
}

void TProgramMainWindow::ShowRegistrationPage()
{
    TWebPart* web = Web();
    if (!web)
        return;
    TWebPane& pane = web->Pane();
    if (pane.RunTimeTab(QStringLiteral("registbtn")))
        pane.SelectRegisterTab();
    else
        pane.CreateRunTimeTab(QStringLiteral("registbtn"));
}

} // namespace rilo
