/*
 * Runs SIP registration and calls on the liblinphone stack and passes what happens to one event
 * sink. Start builds a core in a temporary folder and a timer whose Tick gives the stack its
 * turns; after it, Provision, Register, CreateCall and the leg's own Call follow in that order.
 * The stack's callbacks reach the component through their user data, turn states into event kinds
 * and codes, and queue them; Tick delivers the queue once the stack's turn is over. The map calls_
 * ties stack calls to legs, and a life token tells legs and a running Tick that ShutDown has
 * happened.
 */
#include "callagent/linphone_sip_component.h"

#include "platform/named_objects.h"

#include <linphone/core.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QXmlStreamReader>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace rilo::callagent {

namespace {

// How often the stack gets a turn: small enough for prompt events and smooth DTMF.
constexpr int kDriveIntervalMs = 20;
// WriteToneFile divides this by 1000 before multiplying, so it has to stay a multiple of 1000 for
// exact tone lengths.
constexpr int kSampleRate = 8000;
// SendDtmf indexes this by key code: 0 to 9 are the digits, 10 is '*' and 11 is '#'.
constexpr const char* kDtmfKeys = "0123456789*#";
// SIP responses from 300 up end a request without success; 1xx are provisional and 2xx mean
// success, so ErrorCode reports neither as a failure.
constexpr int kFirstFinalFailure = 300;

// The component's code of a final SIP failure.
TSipResult SipFailure(int status)
{
    // The status fills the low 16 bits under a fixed failure prefix: 486 is 0x1E6 and gives
    // 0x80EF01E6.
    return static_cast<TSipResult>(0x80EF0000u | static_cast<uint32_t>(status & 0xFFFF));
}

// The component's code of an error the stack reports: the network error when nothing (or a
// broken transport) answered, whatever status the stack made up for it; the SIP failure when a
// response gave one; else 0.
TSipResult ErrorCode(const LinphoneErrorInfo* info)
{
    if (info == nullptr)
        return kSipOk;
    // The reason is looked at before the status code, because the stack may fill in a status
    // although no response ever came.
    const LinphoneReason reason = linphone_error_info_get_reason(info);
    if (reason == LinphoneReasonIOError || reason == LinphoneReasonNoResponse)
        return kSipNetworkError;
    const int status = linphone_error_info_get_protocol_code(info);
    if (status >= kFirstFinalFailure && status <= 0xFFFF)
        return SipFailure(status);
    return kSipOk;
}

// A mono 16-bit PCM WAVE file of a tone, on for onMs and off for offMs, over the whole length.
bool WriteToneFile(const QString& path, double frequency, int lengthMs, int onMs, int offMs)
{
    // 8 samples per millisecond: 10000 ms gives 80000 samples, which take 160000 bytes.
    const int samples = kSampleRate / 1000 * lengthMs;
    QByteArray data;
    data.reserve(samples * 2);
    // One on/off cycle in samples: 1000 ms on and 250 ms off give 10000, of which the first 8000
    // sound and the other 2000 are silent.
    const int period = (onMs + offMs) * kSampleRate / 1000;
    for (int i = 0; i < samples; ++i) {
        // An offMs of 0 means an unbroken tone; testing it first also keeps the modulo from
        // running on a period of 0 when both times are 0.
        const bool on = offMs == 0 || i % period < onMs * kSampleRate / 1000;
        const double value
            = on ? 8000.0 * std::sin(2.0 * std::numbers::pi * frequency * i / kSampleRate) : 0.0;
        // The peak of 8000 is about a quarter of the 16-bit range, so the rounded value fits
        // int16_t without clipping.
        const auto sample = static_cast<int16_t>(std::lround(value));
        // WAVE samples are little-endian, so the low byte goes first whatever the byte order of
        // the machine.
        data.append(static_cast<char>(sample & 0xFF)).append(static_cast<char>((sample >> 8) & 0xFF));
    }
    auto le32 = [](uint32_t v) {
        QByteArray b(4, '\0');
        for (int i = 0; i < 4; ++i)
            b[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        return b;
    };
    auto le16 = [](uint16_t v) {
        QByteArray b(2, '\0');
        b[0] = static_cast<char>(v & 0xFF);
        b[1] = static_cast<char>(v >> 8);
        return b;
    };
    // The RIFF size leaves out its own first 8 bytes: 36 is "WAVE" (4), the format chunk (8 + 16)
    // and the data chunk's header (8). The format fields are PCM (1), one channel, 8000 samples
    // and 16000 bytes a second, 2 bytes per frame and 16 bits per sample.
    QByteArray file = "RIFF" + le32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + le32(16) + le16(1)
        + le16(1) + le32(kSampleRate) + le32(kSampleRate * 2) + le16(2) + le16(16) + "data"
        + le32(static_cast<uint32_t>(data.size())) + data;
    QFile out(path);
    // A short write counts as failure, just like a file that can't be opened.
    return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
}

std::string LowerCase(std::string text)
{
    // std::tolower is undefined for negative values other than EOF, so a char above 127 must pass
    // through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The path of a file of the component's folder, as the stack takes it.
std::string FilePath(const QTemporaryDir& folder, const char* name)
{
    return QDir(folder.path()).filePath(QString::fromLatin1(name)).toStdString();
}

} // namespace

// --- one call leg ------------------------------------------------------------------------

class CLinphoneSipCall final : public ISipCall {
public:
    // SetSelf must follow construction at once: Call passes the leg's own shared pointer to the
    // component, and that can't be had inside the constructor.
    CLinphoneSipCall(CLinphoneSipComponent& owner, bool incoming)
        : owner_(&owner)
        , life_(owner.life_.Watch())
        , incoming_(incoming)
    {
    }
    ~CLinphoneSipCall() override { Detach(); }

    int CallType() const override { return 0; }

    TSipResult Answer() override
    {
        // Only an incoming leg that still has its stack call and hasn't ended can be answered.
        if (!Usable() || !incoming_)
            return kSipUnexpected;
        return linphone_call_accept(call_) == 0 ? kSipOk : kSipFail;
    }

    TSipResult End(int reason) override
    {
        if (!life_ || !owner_->Alive())
            return kSipUnexpected;
        // No stack call means the leg was never placed, or was detached after its release. Marking
        // it placed stops a later Call. The first End of an unplaced leg succeeds, a second
        // returns kSipUnexpected, and no kCallEnded event is queued.
        if (call_ == nullptr) {
            // Never placed: nothing to end on the wire.
            placed_ = true;
            return MarkEnded() ? kSipOk : kSipUnexpected;
        }
        if (ended_)
            return kSipFail;
        // A call that still rings here is declined with a reason the caller gets to see; in any
        // other state it is terminated. Neither path sets ended_: that happens when the stack
        // reports the end, which also queues the event.
        const LinphoneCallState state = linphone_call_get_state(call_);
        const bool ringingIn
            = state == LinphoneCallStateIncomingReceived || state == LinphoneCallStateIncomingEarlyMedia;
        if (ringingIn) {
            LinphoneReason why = LinphoneReasonDeclined;
            if (reason == kEndRefuse)
                why = LinphoneReasonBusy;
            else if (reason == kEndNotAnswered)
                why = LinphoneReasonNotAnswered;
            return linphone_call_decline(call_, why) == 0 ? kSipOk : kSipFail;
        }
        return linphone_call_terminate(call_) == 0 ? kSipOk : kSipFail;
    }

    TSipResult Call(const std::string& uri, const std::string&) override
    {
        if (!life_ || !owner_->Alive() || incoming_ || placed_)
            return kSipUnexpected;
        // Set before placing, so a leg gets one attempt: after a failed Place a further Call
        // returns kSipUnexpected and a new leg is needed.
        placed_ = true;
        return owner_->Place(std::static_pointer_cast<CLinphoneSipCall>(self_.lock()), uri);
    }

    // Takes a reference of its own, so the handle stays valid until Detach. The first call
    // attached stays; attaching again changes nothing and takes no second reference.
    void Attach(LinphoneCall* call)
    {
        if (call_ == nullptr)
            call_ = linphone_call_ref(call);
    }
    // May run more than once, from the release of the call, from ShutDown and from the destructor:
    // the null handle left behind keeps the reference from being dropped twice.
    void Detach()
    {
        if (call_ != nullptr)
            linphone_call_unref(call_);
        call_ = nullptr;
    }
    void SetSelf(const std::shared_ptr<CLinphoneSipCall>& self) { self_ = self; }
    // The end is reported once, whichever of the stack's end states comes.
    bool MarkEnded()
    {
        const bool first = !ended_;
        ended_ = true;
        return first;
    }
    bool Connected() const { return connected_; }
    // True just the first time, so that the stack's Connected and StreamsRunning states yield one
    // kCallConnected between them.
    bool MarkConnected()
    {
        const bool first = !connected_;
        connected_ = true;
        return first;
    }
    LinphoneCall* Handle() const { return call_; }

private:
    // The life token is tested before owner_ is touched: the client may hold a leg longer than the
    // component exists, and owner_ then points nowhere.
    bool Usable() const { return life_ && owner_->Alive() && call_ != nullptr && !ended_; }

    CLinphoneSipComponent* owner_;
    TLifeToken::TWatch life_;
    // Weak, since a shared pointer to itself would keep the leg alive for good.
    std::weak_ptr<CLinphoneSipCall> self_;
    // Null until the call is placed or arrives, and again after Detach; owned through one
    // reference when set.
    LinphoneCall* call_ = nullptr;
    bool incoming_;
    bool placed_ = false;
    bool ended_ = false;
    bool connected_ = false;
};

// --- the stack's callbacks ---------------------------------------------------------------

struct CLinphoneSipComponent::TCallbacks {
    // Null once ShutDown has cleared the user data, so callbacks that the closing stack still
    // makes are dropped by the null checks below.
    static CLinphoneSipComponent* Of(LinphoneCore* core)
    {
        return static_cast<CLinphoneSipComponent*>(
            linphone_core_cbs_get_user_data(linphone_core_get_current_callbacks(core)));
    }
    static void CallState(LinphoneCore* core, LinphoneCall* call, LinphoneCallState state, const char*)
    {
        if (CLinphoneSipComponent* self = Of(core))
            self->HandleCallState(call, state);
    }
    static void Registration(
        LinphoneCore* core, LinphoneAccount* account, LinphoneRegistrationState state, const char*)
    {
        if (CLinphoneSipComponent* self = Of(core))
            self->HandleRegistration(account, state);
    }
};

// --- the component -----------------------------------------------------------------------

CLinphoneSipComponent::CLinphoneSipComponent(const TTimerSource& timers)
    : timers_(timers)
{
}

// ShutDown has to run while the members still exist: it returns the call and account references
// and takes back the callbacks that point at this object.
CLinphoneSipComponent::~CLinphoneSipComponent()
{
    sink_ = nullptr;
    ShutDown();
}

// The order matters: the folder comes first because the stack's files go there, the settings must
// be on disk before the core is created, and callbacks and configuration must be in place before
// the core starts. Calling it again while a core exists changes nothing and returns kSipOk.
TSipResult CLinphoneSipComponent::Start()
{
    if (core_ != nullptr)
        return kSipOk;
    // The stack's files live in the client's per-user folder, gone with the component.
    const QString runtime = UserRuntimeFolder();
    const QString base = runtime.isEmpty() ? QDir::tempPath() + QStringLiteral("/rilo-") : runtime;
    folder_ = std::make_unique<QTemporaryDir>(base + QStringLiteral("sip-XXXXXX"));
    if (!folder_->isValid())
        return kSipFail;
    // The stack glues its file names to these folders as they stand: they end with "/".
    const std::string folder = folder_->path().toStdString() + '/';

    LinphoneFactory* factory = linphone_factory_get();
    // Everything the stack writes stays in the component's folder.
    linphone_factory_set_config_dir(factory, folder.c_str());
    linphone_factory_set_data_dir(factory, folder.c_str());
    linphone_factory_set_download_dir(factory, folder.c_str());
    // No media plug-ins: the calls need none, and the system's video plug-in brings a second Qt
    // into the process, which aborts once the client's own Qt Quick is loaded.
    linphone_factory_set_msplugins_dir(factory, folder.c_str());
    // Its own log would go to stdout, and headless runs would fill it with the missing sound card.
    linphone_logging_service_set_log_level(linphone_logging_service_get(), LinphoneLogLevelFatal);

    // The stack's message and contact database serves nothing here (the calls keep their own
    // records); not opening it shortens the agent's start.
    const std::string settings = FilePath(*folder_, "linphonerc");
    QFile settingsFile(QString::fromStdString(settings));
    if (!settingsFile.open(QIODevice::WriteOnly) || settingsFile.write("[storage]\nuri=null\n") < 0)
        return kSipFail;
    // Closing flushes the buffered text, so the stack finds it when it reads the file on the next
    // line.
    settingsFile.close();
    core_ = linphone_factory_create_core_3(factory, settings.c_str(), nullptr, nullptr);
    if (core_ == nullptr)
        return kSipFail;
    callbacks_ = linphone_factory_create_core_cbs(factory);
    linphone_core_cbs_set_user_data(callbacks_, this);
    linphone_core_cbs_set_call_state_changed(callbacks_, &TCallbacks::CallState);
    linphone_core_cbs_set_account_registration_state_changed(callbacks_, &TCallbacks::Registration);
    linphone_core_add_callbacks(core_, callbacks_);
    Configure();
    // A failed start is undone by ShutDown, which releases the core and its callbacks; the timer
    // doesn't exist yet at this point.
    if (linphone_core_start(core_) != 0) {
        ShutDown();
        return kSipFail;
    }
    driver_ = MakeTimer(timers_);
    driver_->SetHandler([this] { Tick(); });
    // The stack does its network work and raises its callbacks inside linphone_core_iterate, which
    // Tick calls, so without this timer registrations and calls would stand still.
    driver_->Start(kDriveIntervalMs);
    return kSipOk;
}

void CLinphoneSipComponent::Configure()
{
    // SIP over UDP on any free port; no video, no ring of the stack's own (the control plays
    // its tones), no IPv6 (the service is reached over IPv4).
    LinphoneTransports* transports = linphone_factory_create_transports(linphone_factory_get());
    linphone_transports_set_udp_port(transports, LC_SIP_TRANSPORT_RANDOM);
    linphone_transports_set_tcp_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_transports_set_tls_port(transports, LC_SIP_TRANSPORT_DISABLED);
    linphone_core_set_transports(core_, transports);
    linphone_transports_unref(transports);
    linphone_core_enable_ipv6(core_, FALSE);
    // Any free port for the audio too: several agents may run on one machine.
    linphone_core_set_audio_port(core_, -1);
    linphone_core_enable_video_capture(core_, FALSE);
    linphone_core_enable_video_display(core_, FALSE);
    linphone_core_set_ring(core_, nullptr);
    linphone_core_set_ringback(core_, nullptr);
    linphone_core_set_user_agent(core_, "Brenvar", "1.0.2.1");
    linphone_core_set_call_logs_database_path(core_, FilePath(*folder_, "calls.db").c_str());
    linphone_core_set_zrtp_secrets_file(core_, FilePath(*folder_, "zrtp.secrets").c_str());

    // An off time of 0 makes both of these one unbroken second of tone. PlayTone picks them up by
    // the same file names.
    WriteToneFile(QString::fromStdString(FilePath(*folder_, "ring.wav")), 425, 1000, 1000, 0);
    WriteToneFile(QString::fromStdString(FilePath(*folder_, "ringback.wav")), 450, 1000, 1000, 0);

    // Without a device to record from and one to play on, calls stream from and to files: a
    // tone goes out, what arrives is written down.
    bool canRecord = false;
    bool canPlay = false;
    // One device that records and another that plays are enough together; if either ability is
    // missing from the whole list, useFiles_ is set.
    bctbx_list_t* devices = linphone_core_get_audio_devices(core_);
    for (bctbx_list_t* item = devices; item != nullptr; item = bctbx_list_next(item)) {
        const auto* device = static_cast<const LinphoneAudioDevice*>(bctbx_list_get_data(item));
        const LinphoneAudioDeviceCapabilities capabilities = linphone_audio_device_get_capabilities(device);
        canRecord = canRecord || (capabilities & LinphoneAudioDeviceCapabilityRecord) != 0;
        canPlay = canPlay || (capabilities & LinphoneAudioDeviceCapabilityPlay) != 0;
    }
    // Frees the list and drops the reference on each device in it, so no device pointer from the
    // loop may be kept.
    bctbx_list_free_with_data(devices, reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    useFiles_ = !(canRecord && canPlay);
    if (useFiles_) {
        const std::string tone = FilePath(*folder_, "outgoing.wav");
        // Ten seconds of 440 Hz in cycles of 1250 ms, which makes exactly 8 cycles of one second
        // on and a quarter second off.
        WriteToneFile(QString::fromStdString(tone), 440, 10000, 1000, 250);
        linphone_core_set_use_files(core_, TRUE);
        linphone_core_set_play_file(core_, tone.c_str());
        linphone_core_set_record_file(core_, ReceivedAudioFile().toStdString().c_str());
    }
}

// Ends calls and releases the stack, in an order that lets nothing call back into the component or
// use a freed core. It may be called again, or from a sink during Tick.
void CLinphoneSipComponent::ShutDown()
{
    if (driver_ && ticking_ && QCoreApplication::instance() != nullptr) {
        // Stopped from its own tick: the timer goes once its handler has returned.
        TTimer* timer = driver_.release();
        timer->Stop();
        QTimer::singleShot(0, [timer] { delete timer; });
    }
    // Has nothing to delete if the timer was released above. It stands before the core check so
    // that the timer goes in either case.
    driver_.reset();
    if (core_ == nullptr)
        return;
    // From here on Of returns null, so the ends of calls and registrations caused below raise no
    // events; the sink hears nothing of a shutdown.
    linphone_core_cbs_set_user_data(callbacks_, nullptr);
    // Legs the client still holds outlive the core, so their references are dropped now rather
    // than in a destructor that runs after the core is gone.
    for (auto& [handle, leg] : calls_)
        leg->Detach();
    calls_.clear();
    placing_.reset();
    for (auto& [handle, account] : accounts_) {
        if (account.account != nullptr)
            linphone_account_unref(account.account);
        account.account = nullptr;
    }
    linphone_core_terminate_all_calls(core_);
    linphone_core_stop(core_);
    linphone_core_remove_callbacks(core_, callbacks_);
    linphone_core_cbs_unref(callbacks_);
    callbacks_ = nullptr;
    linphone_core_unref(core_);
    // The null core makes later requests such as Register or PlayTone return kSipUnexpected.
    core_ = nullptr;
    // Undelivered events are dropped, and with them the legs they hold. An event being delivered
    // right now is unaffected, since Tick has already moved it out of the queue.
    pending_.clear();
    // Whatever was provisioned is gone with the stack.
    accounts_.clear();
    currentHandle_ = 0;
    // Legs and a Tick further up the stack watch this token: after it they no longer touch the
    // component.
    life_.Expire();
}

TSipResult CLinphoneSipComponent::SetEventMask(uint32_t mask)
{
    // One bit per event type, tested as 1 << type when Tick delivers. A new mask therefore also
    // applies to events already waiting, and events masked out are discarded, not kept.
    mask_ = mask;
    return kSipOk;
}

TSipResult CLinphoneSipComponent::Advise(ISipComponentEvents* sink)
{
    // One sink at a time: a second is refused until Unadvise. While there is none, Tick throws
    // queued events away.
    if (sink == nullptr || sink_ != nullptr)
        return kSipUnexpected;
    sink_ = sink;
    return kSipOk;
}

void CLinphoneSipComponent::Unadvise()
{
    sink_ = nullptr;
}

QString CLinphoneSipComponent::DataFolder() const
{
    // Empty until Start has made the folder. ShutDown leaves folder_ alone, so the path can still
    // be asked for afterwards.
    return folder_ ? folder_->path() : QString();
}

QString CLinphoneSipComponent::ReceivedAudioFile() const
{
    return folder_ ? QDir(folder_->path()).filePath(QStringLiteral("received.wav")) : QString();
}

// --- provisioning and registration -------------------------------------------------------

TSipResult CLinphoneSipComponent::Provision(const std::string& document, int32_t& registrationHandle)
{
    // Reads the account from the attributes of the "user" and "sipsrv" elements, wherever they
    // stand in the document. A repeated element overwrites the earlier values, and the protocol of
    // the last "sipsrv" counts for registrar and proxy alike. Nothing goes to the stack before
    // Register.
    TAccount account;
    QXmlStreamReader reader(QByteArray::fromStdString(document));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = reader.attributes();
        auto value = [&](const char* name) {
            return attributes.value(QLatin1String(name)).toString().toStdString();
        };
        if (reader.name() == QLatin1String("user")) {
            account.user = value("account");
            account.password = value("password");
            account.identity = value("uri");
        } else if (reader.name() == QLatin1String("sipsrv")) {
            const std::string role = value("role");
            (role == "registrar" ? account.registrar : account.proxy) = value("addr");
            account.transport = LowerCase(value("protocol"));
        }
    }
    // Broken XML shows only after the loop, so everything read is thrown away here; the handle is
    // left as it was and no number is used up.
    if (reader.hasError() || account.user.empty() || account.identity.empty() || account.registrar.empty())
        return kSipFail;
    if (account.proxy.empty())
        account.proxy = account.registrar;
    // A missing or unknown protocol falls back to UDP. The value was put in lower case before, so
    // "TCP" is kept as "tcp".
    if (account.transport != "tcp" && account.transport != "tls")
        account.transport = "udp";
    registrationHandle = nextHandle_++;
    accounts_[registrationHandle] = std::move(account);
    return kSipOk;
}

// Needs a core, which Register has checked. The stack drops its hold on the account first and the
// component's own reference goes after; an entry never registered is passed over.
void CLinphoneSipComponent::RemoveAccount(TAccount& account)
{
    if (account.account == nullptr)
        return;
    linphone_core_remove_account(core_, account.account);
    linphone_account_unref(account.account);
    account.account = nullptr;
}

TSipResult CLinphoneSipComponent::Register(int32_t registrationHandle)
{
    const auto found = accounts_.find(registrationHandle);
    if (core_ == nullptr || found == accounts_.end())
        return kSipUnexpected;
    TAccount& account = found->second;
    if (account.account != nullptr) {
        // Registered before: register again, enabling it after an Unregister.
        LinphoneAccountParams* params
            = linphone_account_params_clone(linphone_account_get_params(account.account));
        // Read before the flag is set: a refresh is asked for only if registering was already on,
        // where setting it again would change nothing. After an Unregister the changed parameters
        // do the work.
        const bool wasEnabled = linphone_account_params_get_register_enabled(params);
        linphone_account_params_set_register_enabled(params, TRUE);
        const int result = linphone_account_set_params(account.account, params);
        linphone_account_params_unref(params);
        if (wasEnabled)
            linphone_account_refresh_register(account.account);
        currentHandle_ = registrationHandle;
        return result == 0 ? kSipOk : kSipFail;
    }

    // One account at a time: a new provisioning replaces the last one.
    for (auto& [handle, other] : accounts_)
        RemoveAccount(other);
    // Set before the account is added, so that states the stack reports while adding it pass the
    // check in HandleRegistration. If a step below fails, the former account is already gone and
    // this one stays without a stack account.
    currentHandle_ = registrationHandle;
    // Removes the former account's credentials, so they aren't offered to the new registrar.
    linphone_core_clear_all_auth_info(core_);

    LinphoneFactory* factory = linphone_factory_get();
    LinphoneAddress* identity = linphone_factory_create_address(factory, account.identity.c_str());
    const std::string server = "sip:" + account.registrar + ";transport=" + account.transport;
    LinphoneAccountParams* params = linphone_core_create_account_params(core_);
    // The chain stops at the first failure, so an address that couldn't be parsed is never handed
    // to the stack.
    bool valid = identity != nullptr && linphone_account_params_set_identity_address(params, identity) == 0
        && linphone_account_params_set_server_addr(params, server.c_str()) == 0;
    // A route is needed only when the proxy is another host than the registrar. For the proxy
    // "host" over UDP it reads "sip:host;transport=udp;lr", where "lr" asks for loose routing.
    if (valid && account.proxy != account.registrar) {
        const std::string proxy = "sip:" + account.proxy + ";transport=" + account.transport + ";lr";
        LinphoneAddress* route = linphone_factory_create_address(factory, proxy.c_str());
        valid = route != nullptr;
        if (route != nullptr) {
            bctbx_list_t* routes = bctbx_list_append(nullptr, route);
            valid = linphone_account_params_set_routes_addresses(params, routes) == 0;
            // Frees just the list's nodes; the address in it is released by the next line.
            bctbx_list_free(routes);
            linphone_address_unref(route);
        }
    }
    linphone_account_params_set_register_enabled(params, TRUE);
    if (identity != nullptr)
        linphone_address_unref(identity);
    if (!valid) {
        linphone_account_params_unref(params);
        return kSipFail;
    }

    // The credentials go in before the account, so they are at hand when the registrar challenges
    // the first request.
    LinphoneAuthInfo* auth = linphone_factory_create_auth_info(
        factory, account.user.c_str(), nullptr, account.password.c_str(), nullptr, nullptr, nullptr);
    linphone_core_add_auth_info(core_, auth);
    linphone_auth_info_unref(auth);

    account.account = linphone_core_create_account(core_, params);
    linphone_account_params_unref(params);
    if (account.account == nullptr || linphone_core_add_account(core_, account.account) != 0) {
        if (account.account != nullptr)
            linphone_account_unref(account.account);
        account.account = nullptr;
        return kSipFail;
    }
    // Place names no account when it invites, so the default account is the one outgoing calls
    // use.
    linphone_core_set_default_account(core_, account.account);
    return kSipOk;
}

TSipResult CLinphoneSipComponent::Unregister(int32_t registrationHandle)
{
    const auto found = accounts_.find(registrationHandle);
    if (core_ == nullptr || found == accounts_.end())
        return kSipUnexpected;
    LinphoneAccount* account = found->second.account;
    // Never registered, or its account has been replaced: there is nothing to take back, and no
    // event follows.
    if (account == nullptr)
        return kSipOk;
    LinphoneAccountParams* params = linphone_account_params_clone(linphone_account_get_params(account));
    // The account is kept and only its registering is switched off, so a later Register of the
    // same handle can switch it on again. CreateCall goes on accepting the handle meanwhile.
    linphone_account_params_set_register_enabled(params, FALSE);
    const int result = linphone_account_set_params(account, params);
    linphone_account_params_unref(params);
    return result == 0 ? kSipOk : kSipFail;
}

void CLinphoneSipComponent::HandleRegistration(LinphoneAccount* account, int state)
{
    const auto current = accounts_.find(currentHandle_);
    // Only the account of the last registration speaks: a replaced one says goodbye unheard.
    if (current == accounts_.end() || current->second.account != account)
        return;
    int kind = -1;
    TSipResult code = kSipOk;
    switch (state) {
    case LinphoneRegistrationNone:
        kind = 0;
        break;
    case LinphoneRegistrationProgress:
        kind = 1;
        break;
    case LinphoneRegistrationOk:
        kind = kRegistrationRegistered;
        break;
    case LinphoneRegistrationCleared:
        kind = 4;
        break;
    case LinphoneRegistrationFailed:
        // Refused by the registrar (3), or no registrar reached (5).
        code = ErrorCode(linphone_account_get_error_info(account));
        // A refusal with 403 gives kind 3 and 0x80EF0193. No answer gives kind 5, and so does a
        // failure without a usable status, whose code is then set to the network error so that a
        // failure never carries kSipOk.
        kind = code == kSipNetworkError || code == kSipOk ? 5 : 3;
        if (code == kSipOk)
            code = kSipNetworkError;
        break;
    default:
        return;
    }
    Queue(kEventRegistration, [kind, code](ISipComponentEvents& sink) { sink.OnRegistration(kind, code); });
}

// --- calls -------------------------------------------------------------------------------

TSipResult CLinphoneSipComponent::CreateCall(int32_t registrationHandle, std::shared_ptr<ISipCall>& call)
{
    // The caller's pointer is null after any failure. On success the leg exists but nothing is
    // sent until its Call.
    call.reset();
    const auto found = accounts_.find(registrationHandle);
    // A stack account is enough; whether the registrar has accepted it isn't asked.
    if (core_ == nullptr || found == accounts_.end() || found->second.account == nullptr)
        return kSipUnexpected;
    auto leg = std::make_shared<CLinphoneSipCall>(*this, false);
    leg->SetSelf(leg);
    call = leg;
    return kSipOk;
}

TSipResult CLinphoneSipComponent::Place(const std::shared_ptr<CLinphoneSipCall>& leg, const std::string& uri)
{
    LinphoneAddress* address = linphone_factory_create_address(linphone_factory_get(), uri.c_str());
    if (address == nullptr)
        return kSipFail;
    LinphoneCallParams* params = linphone_core_create_call_params(core_, nullptr);
    linphone_call_params_enable_video(params, FALSE);
    // The stack announces the new call at once: the leg must be known by then.
    placing_ = leg;
    // During this call the stack reports OutgoingInit, and HandleCallState attaches placing_ to
    // the new handle. It is cleared right after, so that no later call can be taken for this leg.
    LinphoneCall* call = linphone_core_invite_address_with_params(core_, address, params);
    placing_.reset();
    linphone_call_params_unref(params);
    linphone_address_unref(address);
    if (call == nullptr)
        return kSipFail;
    // Still without a handle if the announcement didn't come during the invite; the leg is then
    // entered by hand, so that later states of the call find it.
    if (leg->Handle() == nullptr) {
        leg->Attach(call);
        calls_[call] = leg;
    }
    return kSipOk;
}

// Finds or creates the leg of a stack call, then turns the state into an event. The map is keyed
// by the bare pointer, which can't be reused for another call while the leg in the map holds its
// reference.
void CLinphoneSipComponent::HandleCallState(LinphoneCall* call, int state)
{
    std::shared_ptr<CLinphoneSipCall> leg;
    if (const auto found = calls_.find(call); found != calls_.end()) {
        leg = found->second;
    } else if (state == LinphoneCallStateOutgoingInit && placing_) {
        leg = placing_;
        leg->Attach(call);
        calls_[call] = leg;
    } else if (state == LinphoneCallStateIncomingReceived) {
        leg = std::make_shared<CLinphoneSipCall>(*this, true);
        leg->SetSelf(leg);
        leg->Attach(call);
        calls_[call] = leg;
        QueueCall(leg, kCallIncoming, kSipOk);
        return;
    } else {
        return; // not a call of ours
    }

    switch (state) {
    case LinphoneCallStateOutgoingInit:
        QueueCall(leg, kCallOutgoing, kSipOk);
        break;
    case LinphoneCallStateOutgoingRinging:
        QueueCall(leg, kCallProgress, kSipRinging);
        break;
    case LinphoneCallStateOutgoingEarlyMedia:
        QueueCall(leg, kCallProgress, static_cast<TSipResult>(0x00EF00B7)); // 183
        break;
    case LinphoneCallStateConnected:
    case LinphoneCallStateStreamsRunning:
        // StreamsRunning follows Connected and can come again whenever the media restarts; the
        // mark lets just the first of them through.
        if (leg->MarkConnected())
            QueueCall(leg, kCallConnected, kSipOk);
        break;
    case LinphoneCallStateError:
    case LinphoneCallStateEnd:
        if (leg->MarkEnded())
            QueueCall(leg, kCallEnded, ErrorCode(linphone_call_get_error_info(call)));
        break;
    case LinphoneCallStateReleased:
        // Released is the last state of a call. It reports the end only if neither Error nor End
        // did so before.
        if (leg->MarkEnded())
            QueueCall(leg, kCallEnded, ErrorCode(linphone_call_get_error_info(call)));
        // The local leg pointer keeps the leg alive past the erase, so that Detach can still run
        // on it.
        calls_.erase(call);
        leg->Detach();
        break;
    default:
        break;
    }
}

void CLinphoneSipComponent::QueueCall(
    const std::shared_ptr<CLinphoneSipCall>& leg, int kind, TSipResult status)
{
    // The event shares ownership of the leg, so the sink gets a valid leg even if the call was
    // released before the next delivery.
    Queue(kEventCall, [leg, kind, status](ISipComponentEvents& sink) { sink.OnCall(leg, kind, status); });
}

// --- media -------------------------------------------------------------------------------

TSipResult CLinphoneSipComponent::SelectWaveDevice(int direction, const std::string& deviceName, int)
{
    if (core_ == nullptr)
        return kSipUnexpected;
    const LinphoneAudioDeviceCapabilities wanted
        = direction == kWaveInput ? LinphoneAudioDeviceCapabilityRecord : LinphoneAudioDeviceCapabilityPlay;
    // The first device with exactly this name and the wanted ability is chosen, and the loop ends
    // there. Without a match the stack's choice stays as it was and kSipFail is returned.
    TSipResult result = kSipFail;
    bctbx_list_t* devices = linphone_core_get_audio_devices(core_);
    for (bctbx_list_t* item = devices; item != nullptr && result != kSipOk; item = bctbx_list_next(item)) {
        auto* device = static_cast<LinphoneAudioDevice*>(bctbx_list_get_data(item));
        const char* name = linphone_audio_device_get_device_name(device);
        if ((linphone_audio_device_get_capabilities(device) & wanted) == 0 || name == nullptr
            || deviceName != name)
            continue;
        if (direction == kWaveInput)
            linphone_core_set_input_audio_device(core_, device);
        else
            linphone_core_set_output_audio_device(core_, device);
        result = kSipOk;
    }
    bctbx_list_free_with_data(devices, reinterpret_cast<bctbx_list_free_func>(linphone_audio_device_unref));
    return result;
}

TSipResult CLinphoneSipComponent::AudioCheck(std::string& text)
{
    if (core_ == nullptr)
        return kSipUnexpected;
    // Repeats what Configure found at the start; the devices aren't looked up again.
    text = useFiles_ ? "no sound card: calls stream from and to files" : "sound card ready";
    return useFiles_ ? kSipNoAudioDevice : kSipOk;
}

TSipResult CLinphoneSipComponent::SetBandwidth(int bitsPerSecond)
{
    if (core_ == nullptr)
        return kSipUnexpected;
    // Whole kilobits, rounded down: 64500 becomes 64, and anything below 1000 becomes 0, which the
    // stack takes as no limit.
    const int kbps = bitsPerSecond / 1000;
    linphone_core_set_upload_bandwidth(core_, kbps);
    linphone_core_set_download_bandwidth(core_, kbps);
    return kSipOk;
}

TSipResult CLinphoneSipComponent::PlayTone(int tone, int)
{
    if (core_ == nullptr)
        return kSipUnexpected;
    // An unknown tone fails even without a sound card, because it is checked before useFiles_.
    const char* file = tone == kToneRing ? "ring.wav" : tone == kToneRingback ? "ringback.wav" : nullptr;
    if (file == nullptr)
        return kSipFail;
    // Without a sound card there is nowhere to play it.
    if (useFiles_)
        return kSipOk;
    return linphone_core_play_local(core_, FilePath(*folder_, file).c_str()) == 0 ? kSipOk : kSipFail;
}

TSipResult CLinphoneSipComponent::SendDtmf(int code)
{
    if (core_ == nullptr)
        return kSipUnexpected;
    if (code < 0 || code > 11)
        return kSipFail;
    // Only the first connected leg in the map gets the key; its result is returned and no other
    // leg is tried.
    for (auto& [handle, leg] : calls_) {
        if (leg->Connected() && leg->Handle() != nullptr)
            return linphone_call_send_dtmf(leg->Handle(), kDtmfKeys[code]) == 0 ? kSipOk : kSipFail;
    }
    return kSipFail;
}

TSipResult CLinphoneSipComponent::StartAudioTuning()
{
    return core_ == nullptr ? kSipUnexpected : kSipOk;
}

// --- delivery ----------------------------------------------------------------------------

void CLinphoneSipComponent::Queue(int type, std::function<void(ISipComponentEvents&)> deliver)
{
    // Nothing is delivered here: the caller may be inside a callback of the stack, where a sink
    // that ends calls or shuts the component down would pull the core from under it.
    pending_.push_back({ type, std::move(deliver) });
}

void CLinphoneSipComponent::Tick()
{
    // Taken before anything runs, as a local copy: it can still be asked after a sink has shut the
    // component down or destroyed it.
    const TLifeToken::TWatch watch = life_.Watch();
    ticking_ = true;
    linphone_core_iterate(core_);
    // The sink may call back into the component, which may queue more, or end it.
    while (watch && !pending_.empty()) {
        // Moved out and removed before delivery, so the running handler survives when the sink
        // queues more events or ShutDown clears the queue. Events added meanwhile are delivered in
        // this same loop.
        TPending event = std::move(pending_.front());
        pending_.pop_front();
        if (sink_ != nullptr && (mask_ & (1u << event.type)) != 0)
            event.deliver(*sink_);
    }
    // With the token expired the object may no longer exist, so not even this flag may be written.
    if (watch)
        ticking_ = false;
}

std::unique_ptr<ISipComponent> MakeLinphoneSipComponent(const TTimerSource& timers)
{
    // Only constructs the component; no core exists until Start.
    return std::make_unique<CLinphoneSipComponent>(timers);
}

} // namespace rilo::callagent
