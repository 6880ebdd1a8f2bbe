#pragma once

#include "core/listener_handle.h"
#include "ui/client_services.h"

#include <QString>

namespace rilo {

class TJabberSession;
class TShellWindowServices;
class TXMLTag;

// Turns contacts coming online or going offline, and refused subscription requests, into
// notices. Its presence listener goes with it.
class TNotifyController : public TClientObject {
public:
    explicit TNotifyController(TShellWindowServices* windows);
    // Binds the controller to the session's presence signal.
    void SetSession(TJabberSession& session);
    void Callback(const QString& event, TXMLTag* tag);

private:
    TJabberSession* session_ = nullptr;
    TShellWindowServices* windows_ = nullptr;
    TListenerHandle presenceListener_;
};

} // namespace rilo
