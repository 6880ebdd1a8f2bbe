/*
 * Routes voice calls to at most one call window. Outgoing and incoming calls first pass the
 * readiness and busy checks and then open or reuse a window, while stop notices, relay sessions
 * and close requests are forwarded to the window that exists. The window pointer is only borrowed:
 * it stays valid until the window reports through WindowGone.
 */
#include "media/audio_chat.h"

#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "media/vexa_udp_controller.h"
#include "text/language_strings.h"

using namespace Qt::StringLiterals;

namespace rilo {

TVoiceChat::TVoiceChat(TSessionContext& context, TVoiceDevices& devices, TAudioDeviceBusy& busy,
    TAudioWindowFactory& factory, TOptions options)
    : context_(context)
    , devices_(devices)
    , busy_(busy)
    , factory_(factory)
    , options_(std::move(options))
{
}

TVoiceChat::~TVoiceChat()
{
    // The controller's handler captures this object, so it is removed first and no offer can
    // arrive during teardown. Closing the window then calls back into WindowGone while the members
    // still exist.
    SetController(nullptr);
    CloseVoiceChat();
}

void TVoiceChat::SetController(TVexaUDPController* controller)
{
    // The old controller loses its handler before the pointer changes, otherwise it could go on
    // calling into this chat.
    if (controller_)
        controller_->SetAudioRequestHandler(nullptr);
    controller_ = controller;
    if (controller_)
        controller_->SetAudioRequestHandler(
            [this](TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts) {
                IncomingVoiceRequest(task, from, id, hosts);
            });
}

bool TVoiceChat::Ready() const
{
    return controller_ && context_.ActiveSession;
}

TAudioWindow* TVoiceChat::OpenWindow()
{
    const std::function<int()> threshold = options_.SilenceThreshold;
    // The environment holds references to the session and the controller, so callers check Ready()
    // first and neither object may go before the call does.
    window_ = factory_.CreateAudioWindow(
        *this, TAudioCallEnv { *context_.ActiveSession, *controller_, devices_, busy_, threshold });
    return window_;
}

void TVoiceChat::StartVoiceChat(const QString& jid)
{
    if (!Ready())
        return;
    const auto toast = [this](const QString& text) {
        if (options_.Toast)
            options_.Toast(text);
    };
    if (busy_.IsSet()) {
        toast(LangStr("P2P", "120"));
        return;
    }
    if (const QString blocked = BlockedCallText(*context_.ActiveSession, jid); !blocked.isEmpty()) {
        toast(blocked);
        return;
    }
    if (window_)
        return;
    if (TAudioWindow* window = OpenWindow())
        window->Call().Place(jid);
}

void TVoiceChat::IncomingVoiceRequest(
    TVexaBaseUDPTask& task, const QString& from, const QString& id, const QStringList& hosts)
{
    if (!Ready())
        return;
    // A new offer of the peer whose window waits with no call running is taken.
    const bool sameJid = window_
        && TJabberID(window_->Call().PeerJid()).BareJid().compare(from, Qt::CaseInsensitive) == 0
        && !window_->Call().VoiceCallActive();
    // An open window's own call holds the busy flag, so sameJid is what lets its peer ring there
    // again. A visible phone panel refuses even that.
    const bool phone = options_.PhonePanelVisible && options_.PhonePanelVisible();
    // Without a window to ring in (no main window yet) the call is busy too.
    TAudioWindow* window = phone || (busy_.IsSet() && !sameJid) ? nullptr : window_ ? window_ : OpenWindow();
    if (!window) {
        // The reply address is copied before Destroy(), after which the task is no longer read.
        const QString to = task.PeerAddress.isEmpty() ? from : task.PeerAddress;
        task.Destroy();
        controller_->SendIqError(to, id, u"800"_s);
        return;
    }
    window->Call().Ring(task, from, id, hosts);
}

void TVoiceChat::PeerStoppedAudio(const QString& from)
{
    if (window_)
        window_->Call().PeerStoppedAudio(from);
}

void TVoiceChat::CloseVoiceChat()
{
    // The window clears window_ through WindowGone while it closes, so the pointer must not be
    // used after this call.
    if (window_)
        window_->CloseWindow();
}

void TVoiceChat::WindowGone(TAudioWindow* window)
{
    // The comparison keeps a late notice from an earlier window from dropping a newer one.
    if (window_ == window)
        window_ = nullptr;
}

TRelayOwner* TVoiceChat::VoiceWindow(QString& peerJid)
{
    if (!window_)
        return nullptr;
    peerJid = window_->Call().PeerJid();
    return &window_->Call();
}

void TVoiceChat::AdoptRelaySession(TRelayOwner& owner, std::unique_ptr<TQeVTSSession> negotiation)
{
    // The owner is recognised by its address. If neither the call nor the file windows take the
    // negotiation, it is destroyed when this function returns.
    if (window_ && &owner == &window_->Call())
        window_->Call().AdoptRelay(std::move(negotiation));
    else if (FileWindows)
        FileWindows->AdoptRelaySession(owner, std::move(negotiation));
}

void TVoiceChat::CloseAudio()
{
    if (window_)
        window_->Call().RelayClosed();
}

} // namespace rilo
