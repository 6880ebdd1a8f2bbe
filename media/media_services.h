#pragma once

// The program's peer media: the UDP controller that the start-up creates, with the handlers of
// the media negotiation queries that the session's responders call while it lives.

#include "core/session_context.h"
#include "core/session_services.h"
#include "media/qe_vts_session.h"
#include "media/vexa_udp_controller.h"

namespace rilo {

// The windows of a program that has no voice-chat or file-transfer window yet: a relay
// request finds none and is refused.
class TNoRelayWindows : public TRelayWindows {
public:
    TRelayOwner* VoiceWindow(QString&) override { return nullptr; }
    TRelayOwner* FindTaskOwnerWindow(const QString&, QString&) override { return nullptr; }
    void AdoptRelaySession(TRelayOwner&, std::unique_ptr<TQeVTSSession>) override { }
    void CloseAudio() override { }
};

// Hands each negotiation query to the part of the media machinery that owns its namespace.
class TClientMediaServices : public TMediaServices {
public:
    TClientMediaServices(TSessionContext& context, TVexaUDPController& udp, TRelayWindows& windows);

    // The voice or video chat's peer stopped ("audiostop", "videostop"); the other notices by
    // address belong to the file transfers, which come later. In-band bytestream packets go to
    // OnIbbPacket.
    void HandleOobRequest(TXMLTag& iq) override;
    void HandleUdpNegotiation(TXMLTag& iq) override;
    void HandleVoiceStreamRequest(TXMLTag& iq) override;
    void HandleIbbPacket(TXMLTag& iq) override
    {
        if (OnIbbPacket)
            OnIbbPacket(iq);
    }

    TVexaUDPController& Udp() { return udp_; }
    // Gets the sender of an "audiostop" notice.
    std::function<void(const QString&)> OnAudioStop;
    // Gets every in-band bytestream packet.
    std::function<void(TXMLTag&)> OnIbbPacket;
    // Gets the sender of a "videostop" notice.
    std::function<void(const QString&)> OnVideoStop;

private:
    TSessionContext& context_;
    TVexaUDPController& udp_;
    TRelayWindows& windows_;
};

// The UDP controller on the first free port from the one given, with the media services
// installed in the context for as long as it lives.
class TClientMedia {
public:
    TClientMedia(
        TSessionContext& context, quint16 port, TRelayWindows& windows, TUdpControllerOptions options = {});
    ~TClientMedia();
    TClientMedia(const TClientMedia&) = delete;
    TClientMedia& operator=(const TClientMedia&) = delete;

    TVexaUDPController& Controller() { return controller_; }
    TMediaServices& Services() { return services_; }

private:
    TSessionContext& context_;
    TVexaUDPController controller_;
    TClientMediaServices services_;
};

} // namespace rilo
