#pragma once

// The voice chat in the running client: the program's one voice chat on the peer datagram
// controller the start-up creates, its panel docked into the main window's audio page, and
// the main window's voice commands.

#include "media/audio_chat.h"
#include "media/audio_form.h"
#include "shell/startup/headless_client.h"
#include "ui/client_services.h"

#include <functional>
#include <memory>

namespace rilo {

class TMainWindow;
class TMainWindowServices;
class TWaveMessageBox;
class TWavePlayer;
struct TSessionContext;

class TAudioPart : public TAudioWindowFactory {
public:
    // The program's voice chat; also the one ProgramAudioPart gives while it lives.
    explicit TAudioPart(TSessionContext& context);
    ~TAudioPart() override;
    TAudioPart(const TAudioPart&) = delete;
    TAudioPart& operator=(const TAudioPart&) = delete;

    // The peer media on the first free UDP port from the one given, with the voice chat on it.
    std::unique_ptr<TClientObject> CreateUDPController(int port, const TClientLog& log);
    TVoiceChat& Chat() { return chat_; }

    // The main window that hosts the panels, and its silence level of the relay capture (set
    // by the preferences dialog); nullptr: none (no panel opens, the level is 0).
    void SetMainWindow(TMainWindow* window, std::function<int()> silenceLevel = {});
    // The level below which the relay capture drops a buffer while silence is on (0: none).
    int SilenceThreshold() const { return silenceLevel_ ? silenceLevel_() : 0; }

    // TAudioWindowFactory
    TAudioWindow* CreateAudioWindow(TVoiceChat& chat, const TAudioCallEnv& env) override;

    // The main window's commands (the voice command itself runs through the contact list).
    void CloseVoiceChat() { chat_.CloseVoiceChat(); }
    // The peer media's own endpoints worked out again (and its public one asked for) at login.
    void RefreshLocalEndpoints();
    void ShowNoSoundCardMessage();

private:
    class THost;

    TSessionContext& context_;
    std::unique_ptr<TVoiceDevices> devices_;
    std::unique_ptr<THost> host_;
    // Installed as the sound devices' message box while the part lives.
    std::unique_ptr<TWaveMessageBox> messageBox_;
    std::function<int()> silenceLevel_;
    TVoiceChat chat_;
};

// The program's voice chat part; nullptr when there is none.
TAudioPart* ProgramAudioPart();

} // namespace rilo
