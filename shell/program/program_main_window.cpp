#include "shell/program/program_main_window.h"

#include "media/wave_devices.h"
#include "shell/main_form.h"
#include "shell/program/voip_part.h"

#include <stdexcept>

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    TProgramMainWindowServices(
        TProgramMainWindow& window, QWidget* form, TSessionContext& context, TModalFormManager* modals)
        : TDesktopMainWindowServices(form, context, modals)
        , window_(window)
    {
    }

    // Telephony.
    bool HasSoundCard() override { return rilo::HasSoundCard(); }
    void StartPhoneCall(const QString& number, const QString& name, const QString& contactJid) override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->StartPhoneCall(number, name, contactJid);
    }
    bool IsTalking() override { return window_.Voip() && window_.Voip()->IsTalking(); }
    void HangUp() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->HangUp();
    }
    void ResetCallWindows() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->ResetCallWindows();
    }
    void UpdateRecentCallForm() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->UpdateRecentCallForm();
    }
    void CloseRecentCallForm() override
    {
        if (TVoipPart* voip = window_.Voip())
            voip->CloseRecentCallForm();
    }

private:
    TProgramMainWindow& window_;
};

} // namespace

TProgramMainWindow::TProgramMainWindow(TClientLog log, TTimerSource timers)
    : TMainWindow(std::move(log), std::move(timers))
{
}

TProgramMainWindow::~TProgramMainWindow()
{
    // The panel listens on the session: it goes before the window lets go of the session.
    voip_.reset();
}

void TProgramMainWindow::CreateVoipPanel()
{
    if (!Client())
        throw std::logic_error("the phone-call panel needs the started session");
    auto voip = std::make_unique<TVoipPart>(*this, *Client());
    voip->CreateVoipPanel();
    voip_ = std::move(voip);
}

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    auto services = std::make_unique<TProgramMainWindowServices>(*this, &form, context, &modals);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    return services;
}

} // namespace rilo
