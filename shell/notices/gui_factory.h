#pragma once

#include "core/listener_handle.h"
#include "ui/client_services.h"

#include <QString>

namespace rilo {

class TGUIFactoryServices;
class TJabberID;
class TJabberSession;
class TXMLTag;

// The one listener of the session's "/session/gui/..." events: opens chat windows, answers or
// shows subscription requests by the friend policy, and shows normal messages.
class TGUIFactory : public TClientObject {
public:
    explicit TGUIFactory(TGUIFactoryServices& windows);

    // Listens on the session's "/session" events from now on; the listener goes with the
    // factory (or with the next session set).
    void SetSession(TJabberSession& session);
    void SessionCallback(const QString& event, TXMLTag* tag);

private:
    void OpenChat(const TXMLTag& tag);
    void ShowMessage(const TXMLTag& tag);
    void Subscription(const TXMLTag& tag);
    void AskSubscription(const TJabberID& jid);
    // The standard short toast and the system sound.
    void ToastWithSound(const QString& text);
    void PlaySystemSound();

    TGUIFactoryServices& windows_;
    TJabberSession* session_ = nullptr;
    TListenerHandle listener_;
};

} // namespace rilo
