#include "shell/program/program_main_window.h"

#include "contacts/subscribe_form.h"
#include "shell/client_session.h"
#include "shell/main_form.h"
#include "shell/program/audio_part.h"
#include "media/wave_devices.h"

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    using TDesktopMainWindowServices::TDesktopMainWindowServices;

    void CloseSubscribeDialogs() override { rilo::CloseSubscribeDialogs(); }

    void popAudioChatClick() override
    {
        if (TAudioPart* audio = ProgramAudioPart())
            audio->popAudioChatClick(*this);
    }
    void CloseVoiceChat() override
    {
        if (TAudioPart* audio = ProgramAudioPart())
            audio->CloseVoiceChat();
    }
    bool HasSoundCard() override { return rilo::HasSoundCard(); }
    void ShowNoSoundCardMessage() override
    {
        if (TAudioPart* audio = ProgramAudioPart())
            audio->ShowNoSoundCardMessage();
    }
};

} // namespace

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    auto services = std::make_unique<TProgramMainWindowServices>(&form, context, &modals);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    if (TAudioPart* audio = ProgramAudioPart())
        audio->SetMainWindow(this);
    return services;
}

void TProgramMainWindow::CreateRosterWindow()
{
    TMainWindow::CreateRosterWindow();
    // The roster snapshot lives as long as the contact list.
    plugins_ = std::make_unique<TPluginsPart>(*Client()->Session(), Log());
}

} // namespace rilo
