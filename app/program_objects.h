#pragma once

// What the start-up creates of the subsystems beside the shell: the peer media, the
// notification controller, the GUI factory and the windows the factory opens.

#include "app/audio_part.h"
#include "app/chat_part.h"
#include "app/messages_part.h"
#include "app/subscription_part.h"
#include "app/transfer_part.h"
#include "app/video_part.h"
#include "media/media_services.h"
#include "shell/notices/headless_gui_factory.h"
#include "shell/notices/notify_program.h"
#include "ui/client_services.h"

namespace rilo {

struct TSessionContext;

class TProgramObjects : public TNoClientObjects {
public:
    TProgramObjects(TSessionContext& context, TProgramNotifications& notifications, TClientLog log);
    ~TProgramObjects() override;

    std::unique_ptr<TClientObject> CreateNotifyController(TJabberSession& session) override;
    std::unique_ptr<TClientObject> CreateUDPController(int port) override;
    std::unique_ptr<TClientObject> CreateGUIFactory(TJabberSession& session) override;
    std::unique_ptr<TClientObject> CreateSubController(TJabberSession& session) override;

private:
    TSessionContext& context_;
    TProgramNotifications& notifications_;
    TClientLog log_;
    // The video chat, on the peer media that the voice chat's part creates.
    TVideoPart video_;
    // The file transfers; the peer media joins them as it is made.
    TTransferPart transfers_;
    // The voice chat; the relay finds its window there.
    TAudioPart audio_;
    TSubscriptionPart subscriptions_;
    TChatPart chats_;
    // Received broadcasts and SMS, and the composers.
    TMessagesPart messages_;
    TProgramFactoryWindows factoryWindows_;
};

} // namespace rilo
