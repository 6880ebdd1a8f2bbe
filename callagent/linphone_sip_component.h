#pragma once

// The SIP component over the packaged SIP stack (liblinphone). A timer on the GUI thread
// drives the stack, so its callbacks arrive there; they are queued and handed to the sink at
// the end of each turn of that timer, never from inside one of the component's own methods.
//
// The stack keeps its configuration and data files in a private temporary folder that goes
// with the component, never in the user's home. Without a sound card it streams from and to
// files there (a tone out, the received audio into a file), so calls work headless; its audio
// check then answers kSipNoAudioDevice.
//
// Registration kinds: 0 none, 1 registering, 2 registered, 3 refused by the registrar (the
// SIP failure as the code), 4 unregistered, 5 no registrar reached (the network error). Call
// events: incoming, outgoing, progress (180, 183), connected, ended (0 for an ordinary end, the
// SIP failure, or the network error when nothing answered).
//
// What the stack cannot give is never reported: second legs, the media and second-leg events,
// the component's own "stopped" state, call events 0, 6 and 7, registration kinds 6 to 8. The
// audio tuning and a call's display URI change nothing.

#include "callagent/sip_component.h"
#include "core/life_token.h"
#include "core/timer.h"

#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>

struct _LinphoneCore;
struct _LinphoneCall;
struct _LinphoneAccount;
struct _LinphoneCoreCbs;

namespace rilo::callagent {

class CLinphoneSipCall;

class CLinphoneSipComponent final : public ISipComponent {
public:
    explicit CLinphoneSipComponent(const TTimerSource& timers);
    ~CLinphoneSipComponent() override;
    CLinphoneSipComponent(const CLinphoneSipComponent&) = delete;
    CLinphoneSipComponent& operator=(const CLinphoneSipComponent&) = delete;

    TSipResult Start() override;
    void ShutDown() override;
    TSipResult SetEventMask(uint32_t mask) override;
    TSipResult Advise(ISipComponentEvents* sink) override;
    void Unadvise() override;
    TSipResult CreateCall(int32_t registrationHandle, std::shared_ptr<ISipCall>& call) override;
    TSipResult SelectWaveDevice(int direction, const std::string& deviceName, int deviceIndex) override;
    TSipResult AudioCheck(std::string& text) override;
    TSipResult SetBandwidth(int bitsPerSecond) override;
    TSipResult PlayTone(int tone, int durationMs) override;
    TSipResult SendDtmf(int code) override;
    TSipResult StartAudioTuning() override;
    TSipResult Provision(const std::string& document, int32_t& registrationHandle) override;
    TSipResult Register(int32_t registrationHandle) override;
    TSipResult Unregister(int32_t registrationHandle) override;

    // The folder of the stack's files; empty before Start.
    QString DataFolder() const;
    // Whether calls stream from and to files for want of a sound card.
    bool UsesAudioFiles() const { return useFiles_; }
    // The received audio of the calls while UsesAudioFiles.
    QString ReceivedAudioFile() const;

private:
    friend class CLinphoneSipCall;

    // One provisioned account.
    struct TAccount {
        std::string user;
        std::string password;
        std::string identity; // the account's URI
        std::string registrar; // host[:port]
        std::string proxy; // host[:port]
        std::string transport; // udp, tcp or tls
        _LinphoneAccount* account = nullptr; // once registered
    };

    struct TPending {
        int type;
        std::function<void(ISipComponentEvents&)> deliver;
    };

    // The stack's callbacks, with the stack's own signatures.
    struct TCallbacks;
    friend struct TCallbacks;

    void HandleCallState(_LinphoneCall* call, int state);
    void HandleRegistration(_LinphoneAccount* account, int state);
    void Queue(int type, std::function<void(ISipComponentEvents&)> deliver);
    void QueueCall(const std::shared_ptr<CLinphoneSipCall>& leg, int kind, TSipResult status);
    void Tick();
    void Configure();
    void RemoveAccount(TAccount& account);
    TSipResult Place(const std::shared_ptr<CLinphoneSipCall>& leg, const std::string& uri);
    bool Alive() const { return core_ != nullptr; }

    TTimerSource timers_;
    std::unique_ptr<TTimer> driver_;
    std::unique_ptr<QTemporaryDir> folder_;
    _LinphoneCore* core_ = nullptr;
    _LinphoneCoreCbs* callbacks_ = nullptr;
    ISipComponentEvents* sink_ = nullptr;
    uint32_t mask_ = kSipEventMask;
    bool useFiles_ = false;
    bool ticking_ = false;
    std::deque<TPending> pending_;
    std::map<_LinphoneCall*, std::shared_ptr<CLinphoneSipCall>> calls_;
    std::shared_ptr<CLinphoneSipCall> placing_;
    std::map<int32_t, TAccount> accounts_;
    int32_t currentHandle_ = 0;
    int32_t nextHandle_ = 1;
    TLifeToken life_;
};

} // namespace rilo::callagent
