// The phone-call panel's call set-up: the call entry with its checks and probe, and the
// authorisation's request and result up to the provisioning of the control.

#include "telephony/voip_form.h"

#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "telephony/sip_auth_controller.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

#include <QDebug>
#include <QLabel>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The service's authorisation controller behind the panel's interface.
class TSipAuthorizer final : public TVoipAuthorizer {
public:
    explicit TSipAuthorizer(std::unique_ptr<TSipAuthController> controller)
        : controller_(std::move(controller))
    {
    }
    void SetOnRequest(TRequestEvent event) override { controller_->SetOnRequest(std::move(event)); }
    void SetOnResult(TResultEvent event) override { controller_->SetOnResult(std::move(event)); }
    int Request(const QString& ownId, const QString& calleeId, const QString& userAgent) override
    {
        return controller_->Request(ownId, calleeId, userAgent);
    }
    QString LastError() const override { return controller_->LastError(); }

private:
    std::unique_ptr<TSipAuthController> controller_;
};

constexpr qint64 kCallDiskSpace = 10485760;

// Failure texts of the authorisation codes; an empty key: the failure shows no text.
struct TAuthFailure {
    int Code;
    const char* TextKey;
    const char* ToastKey;
};
constexpr TAuthFailure kAuthFailures[] = {
    { 1002, "001_msg", "002_msg" },
    { 1003, "003_msg", "002_msg" },
    { 1004, "004_msg", nullptr },
    { 1006, "007_msg", nullptr },
    { 1008, nullptr, "014_msg" },
    { 1009, nullptr, "015_msg" },
    { 1010, nullptr, "016_msg" },
    { 1011, nullptr, "017_msg" },
    { 2104, "010_msg", nullptr },
    { 2105, "011_msg", nullptr },
    { 2106, "012_msg", nullptr },
    { 3000, "013_msg", nullptr },
    { kSipAuthBadDigest, nullptr, nullptr },
};

} // namespace

std::unique_ptr<TVoipAuthorizer> MakeSipAuthorizer(std::unique_ptr<TSipAuthController> controller)
{
    if (!controller)
        return nullptr;
    return std::make_unique<TSipAuthorizer>(std::move(controller));
}

void TfrmVoip::StartPhoneCall(const QString& number, const QString& dtmf, const QString& name, const QString& jid,
    bool isBook, bool isWebCard)
{
    TJabberSession* session = Session();
    if (!session || !session->Active())
        return;
    if (services_.HasSoundCard && !services_.HasSoundCard()) {
        if (services_.ShowNoSoundCardMessage)
            services_.ShowNoSoundCardMessage();
        return;
    }
    if (CheckCalleeBlocked(jid))
        return;
    if (AudioDeviceBusy().IsSet()) {
        if (services_.Toast)
            services_.Toast(LangStr("P2P", "120"));
        return;
    }
    if (services_.HasFreeDiskSpace && !services_.HasFreeDiskSpace(services_.ProgramFolder, kCallDiskSpace)) {
        if (services_.Toast)
            services_.Toast(LangStr("VOIP", "1523_msg"));
        return;
    }
    LoadVolumes();
    UdpBlocked = services_.UdpBlocked ? services_.UdpBlocked(session->GetServer()) : false;
    OwnCall = jid == session->GetBareJid();
    CallNumber = number;
    CallDtmf = dtmf;
    CallName = name;
    CallJid = jid;
    CallIsBook = isBook;
    CallIsWebCard = isWebCard;
    StartAnimations();
    labMoney->setText(ShortenCallName(name));
    labMoney->setToolTip(PlainToolTip(name));
    WatchSession();
    if (isBook)
        agent_->DropCall();
    PrepareCallView();
    CalleeJid = number + u'@' + (services_.ImsDomain ? services_.ImsDomain(number) : QString());
    show();
    Registered = false;
    CallPending = false;
    PortraitJid = CalleeJid;
    CalleeName = name;
    if (services_.DockIntoPage)
        services_.DockIntoPage(nullptr, u"pagVoip"_s);
    if (authController_)
        authController_->Request(session->GetUsername(), number, QString::fromUtf16(kVoipUserAgent));
    else
        ShowSetUpFailure(u"no authorisation service is set up"_s);
    SetKeypadVisible(false);
}

void TfrmVoip::ShowSetUpFailure(const QString& reason)
{
    // The installation lacks what the call needs; the user is told so in the program's words,
    // the log says what is missing.
    qWarning().noquote() << "Phone call: no authorisation request could be made:" << reason;
    ShowCallFailure(LangStr("VOIP", "1528_msg"));
}

bool TfrmVoip::CheckCalleeBlocked(const QString& jid)
{
    TJabberSession* session = Session();
    if (!session)
        return false;
    const TJabberID id(jid);
    const QString key = !id.User().isEmpty()
        ? id.BareJid()
        : id.Domain() + u'@' + (services_.ImsDomain ? services_.ImsDomain(jid) : QString());
    const TJabberRosterItem* item = session->Roster().Find(key);
    if (!item)
        return false;
    QString name = item->GetDisplayName().trimmed();
    if (name.isEmpty() && item->jid)
        name = item->jid->BareJid();
    QString text;
    if (item->IsDenied())
        text = FormatLangStr(LangStr("P2P", "153"), { ShortenCallName(name) });
    else if (item->IsBlocked())
        text = FormatLangStr(LangStr("VOIP", "1530_msg"), { ShortenCallName(name) });
    else
        return false;
    if (!text.isEmpty() && services_.Toast)
        services_.Toast(text);
    return true;
}

void TfrmVoip::OnAuthRequest(const QString&, const QString& calleeId, int request)
{
    // A fresh registration follows the grant.
    agent_->UnRegister();
    ExpectedCallee = calleeId;
    ExpectedRequest = request;
}

void TfrmVoip::AuthResult(int code, std::unique_ptr<TSipAuthInfo> grant, int request)
{
    // Only the result of the set-up in progress counts: a late one, failure or grant, of an
    // earlier request or after a hang-up changes nothing.
    if (ExpectedRequest == 0 || request != ExpectedRequest)
        return;
    if (code == kSipAuthNoReply) {
        sipCallStateChange(107);
        return;
    }
    if (code == kSipAuthNoRequest) {
        // No request could be made (no cipher key, no cipher): nothing was asked.
        ShowSetUpFailure(authController_ ? authController_->LastError() : QString());
        return;
    }
    for (const TAuthFailure& failure : kAuthFailures) {
        if (failure.Code != code)
            continue;
        ShowCallFailure(failure.TextKey ? LangStr("SipAuth", failure.TextKey) : QString());
        if (failure.ToastKey)
            VoiceMailToast(LangStr("SipAuth", failure.ToastKey));
        return;
    }
    // A late grant after a hang-up, or one for an earlier callee, changes nothing.
    if (!grant || grant->CalleeId != ExpectedCallee)
        return;
    ProxyUri = grant->ProxyURI;
    DialNumber = grant->PhoneNumber;
    DtmfDigits = grant->Ext;
    SipUserName = grant->UserName;
    const QString proxy = UdpBlocked ? AgentHost + u':' + QString::number(AgentPort) : ProxyUri;
    agent_->SetProxyServer(BrenvarText(proxy));
    CalleeId = grant->CalleeId;
    if (!DtmfDigits.isEmpty())
        SetKeypadVisible(true);
    if (!OwnCall && services_.AddRecentCall
        && !(services_.RecentCallExists && services_.RecentCallExists(CalleeName, CalleeId, QString())))
        services_.AddRecentCall(CalleeName, CalleeId, QString(), PortraitJid, CallIsBook, CallIsWebCard);
    SipUser = grant->UserName;
    SipPassword = grant->Password;
    // A grant the control cannot register with (no password) would leave the set-up waiting
    // for a registration that never comes, with the ring-back playing.
    if (SipUser.isEmpty() || SipPassword.isEmpty()) {
        ShowCallFailure(LangStr("VOIP", "1514_msg"));
        return;
    }
    // The call is placed when the control reports its registration, and only then; it waits
    // for it a bounded time.
    CallPending = true;
    setUpTimer_->Start(kSetUpLimitMs);
    if (!Registered && agent_->SetUserId(BrenvarText(SipUser), BrenvarText(SipPassword)) < 0) {
        ShowCallFailure(LangStr("VOIP", "1514_msg"));
        return;
    }
    if (!audioHold_.Held())
        audioHold_ = AudioDeviceBusy().TryHold();
    PlayFile(WaveFile(u"PhonePrev.wav"_s));
    LimitMinutes = grant->Timeout;
    ThirtySecondMode = false;
    if (TJabberSession* session = Session(); session && services_.LoadContactPortrait)
        services_.LoadContactPortrait(*imgAuioFace, session->GetBareJid(), PortraitJid);
    // Already registered with these credentials: no new registration event comes.
    if (Registered)
        btnPickupClick();
}

} // namespace rilo
