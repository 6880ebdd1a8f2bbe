#pragma once

// The video chat in the running client: the program's one video chat on the peer datagram
// controller the start-up creates, its set-up window docked into the main window's temporary
// page, its panel in the video page, and the contact commands that start it.

#include "media/video_chat.h"
#include "media/video_frame_source.h"
#include "shell/main_window/main_window_services.h"

#include <functional>
#include <memory>

class QAction;

namespace rilo {

class TClientMedia;
class TMainWindow;
struct TSessionContext;

class TVideoPart {
public:
    // The program's video chat; also the one ProgramVideoPart gives while it lives. Without
    // devices, the cameras of this machine.
    explicit TVideoPart(TSessionContext& context, std::unique_ptr<TVideoDevices> devices = {});
    ~TVideoPart();
    TVideoPart(const TVideoPart&) = delete;
    TVideoPart& operator=(const TVideoPart&) = delete;

    TVideoChat& Chat() { return *chat_; }
    TVideoDevices& Devices() { return *devices_; }

    // The start-up's peer media: the video chat runs on it until DetachMedia, which its owner
    // calls before it goes.
    void AttachMedia(TClientMedia& media);
    void DetachMedia();

    // The main window that hosts the windows; nullptr: none (no window opens, offers are busy).
    void SetMainWindow(TMainWindow* window);
    // A contact command: starts video with the selected contact.
    void ConnectCommand(QAction* action, std::function<TRosterSelection()> selection);
    void StartVideoChat(const QString& jid) { chat_->StartVideoChat(jid); }

private:
    class THost;

    TSessionContext& context_;
    std::unique_ptr<TVideoDevices> devices_;
    std::unique_ptr<THost> host_;
    std::unique_ptr<TVideoChat> chat_;
    TClientMedia* media_ = nullptr;
};

// The program's video chat part; nullptr when there is none.
TVideoPart* ProgramVideoPart();

} // namespace rilo
