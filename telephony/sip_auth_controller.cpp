/*
 * Answers requests for a call grant, from a five-second cache or by asking the authorisation
 * service. Request numbers each question; on a cache miss, Send enciphers it, notes it in pending_
 * under its transaction id and queues it for the worker. The worker makes the blocking call and
 * hands the reply to OnResponse, which checks the digest, deciphers the grant and fires the
 * result. pending_, waiting_ and cache_ have no lock and belong to the GUI thread; the worker's
 * queue is the part shared under a mutex.
 */
#include "telephony/sip_auth_controller.h"

#include "telephony/cipher_component.h"
#include "telephony/report_voip.h"

#include <QDebug>
#include <QUuid>

#include <limits>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

bool IsSipAuthRefusal(int code)
{
    // 1005 and 1007 are not listed, so they count as accepted, like other unlisted codes below
    // 2000.
    switch (code) {
    case 1002:
    case 1003:
    case 1004:
    case 1006:
    case 1008:
    case 1009:
    case 1010:
    case 1011:
        return true;
    default:
        return code >= kSipAuthRefusalCodes;
    }
}

// ---- TSipResCache ----

TSipResCache::TSipResCache(TTimerSource timers) : timers_(std::move(timers)) {}

TSipResCache::~TSipResCache() = default;

void TSipResCache::Add(const QString& calleeId, const TSipUser& user)
{
    // Frees the timers that expired since the last Add. Until then they stay in retired_, stopped.
    retired_.clear();
    TItem& item = items_[calleeId];
    item.User = user;
    // A renewed entry keeps its timer and handler. The handler holds its own copy of the callee
    // id, since it runs long after this call.
    if (!item.Timer) {
        item.Timer = MakeTimer(timers_);
        item.Timer->SetSingleShot(true);
        item.Timer->SetHandler([this, calleeId] { Expire(calleeId); });
    }
    item.Timer->Start(kLifetimeMs);
}

std::unique_ptr<TSipAuthInfo> TSipResCache::Lookup(const QString& calleeId) const
{
    const auto found = items_.find(calleeId);
    if (found == items_.end())
        return nullptr;
    // The caller gets a copy, so a grant in use outlives the expiry of its entry.
    return std::make_unique<TSipAuthInfo>(TSipAuthInfo::FromUser(found->second.User, calleeId));
}

void TSipResCache::Expire(const QString& calleeId)
{
    const auto found = items_.find(calleeId);
    if (found == items_.end())
        return;
    found->second.Timer->Stop();
    // This runs inside the timer's own handler, and calleeId refers to the copy that handler
    // holds. Erasing the item with its timer would destroy both while they are in use, so the
    // timer is moved out first.
    retired_.push_back(std::move(found->second.Timer));
    items_.erase(found);
}

// ---- TSipAuthComThread ----

TSipAuthComThread::TSipAuthComThread(std::unique_ptr<AuthServiceSoap> service, TDeliver deliver)
    : service_(std::move(service))
    , deliver_(std::move(deliver))
    , wake_(std::make_unique<TWakeEvent>())
{
    // Started in the body, when the members Execute uses have been constructed.
    thread_ = std::thread([this] { Execute(); });
}

TSipAuthComThread::~TSipAuthComThread()
{
    // Once closed, the hand-over lets a delivering worker go, so joining cannot wait on us.
    stopping_ = true;
    handOver_.Close();
    service_->Cancel();
    // Wakes an idle worker. stopping_ is already true by now, so it leaves the loop instead of
    // waiting again.
    wake_->Set();
    if (thread_.joinable())
        thread_.join();
}

void TSipAuthComThread::Queue(RequestAuthData request)
{
    {
        std::lock_guard lock(lock_);
        queue_.push_back(std::move(request));
    }
    // Signalled after the push, so a worker woken by it finds the request in the queue.
    wake_->Set();
}

bool TSipAuthComThread::TakeNewest(RequestAuthData& request)
{
    std::lock_guard lock(lock_);
    if (queue_.empty())
        return false;
    // Taken from the back: if A, B and C are queued during a call, they are sent as C, B, A.
    request = std::move(queue_.back());
    queue_.pop_back();
    return true;
}

void TSipAuthComThread::Execute()
{
    while (!stopping_) {
        wake_->Wait();
        if (stopping_)
            break;
        // Reset before the queue is drained. A request pushed during the drain signals again and
        // at worst causes one empty round; a reset after the drain could wipe out the signal of a
        // request that came just after the last look.
        wake_->Reset();
        RequestAuthData request;
        while (!stopping_ && TakeNewest(request)) {
            // Stands for "no reply": it has the request's id and no EncryptData, which OnResponse
            // reports as kSipAuthNoReply. An exception or an empty answer leaves it as it is.
            ResponseAuthData reply { request.TransactionId, {}, {}, {} };
            try {
                if (std::optional<ResponseAuthData> answered = service_->getAuthentication(request))
                    reply = std::move(*answered);
            } catch (const std::exception& error) {
                qWarning("authorisation request %s: %s", qPrintable(request.TransactionId), error.what());
            }
            // No reply (or one without the request's id) still ends the request it was sent for.
            if (reply.EncryptData.isEmpty())
                reply.TransactionId = request.TransactionId;
            try {
                handOver_.Call([this, &reply] { deliver_(reply); });
            } catch (const std::exception& error) {
                // The next queued request is still sent.
                qWarning("authorisation reply %s: %s", qPrintable(reply.TransactionId), error.what());
            }
        }
    }
}

// ---- TSipAuthController ----

TSipAuthController::TSipAuthController(const TSipAuthSettings& settings, TCipherComponent* cipher,
    TMachineIdsLookUp ids, TTimerSource timers, std::unique_ptr<AuthServiceSoap> service)
    : settings_(settings)
    , cipher_(cipher)
    , cache_(std::move(timers))
{
    if (!service)
        service = GetAuthServiceSoap(false, QString(), settings_);
    worker_ = std::make_unique<TSipAuthComThread>(
        std::move(service), [this](const ResponseAuthData& reply) { OnResponse(reply); });
    // The callback may run right here, when the identifiers are known already, or later on, when
    // the controller may be gone; the weak pointer then makes it do nothing. worker_ is created
    // before this because Send queues to it.
    ids.WhenKnown([this, alive = std::weak_ptr<bool>(alive_)](const TMachineIds& known) {
        if (!alive.lock())
            return;
        ids_ = known;
        // The exchange empties waiting_ before the first Send, so the loop runs over a list that
        // event handlers cannot change.
        for (const TWaiting& request : std::exchange(waiting_, {}))
            Send(request);
    });
}

TSipAuthController::~TSipAuthController()
{
    // Joins the worker while the members its delivery uses still exist.
    worker_.reset();
}

void TSipAuthController::Fire(int code, std::unique_ptr<TSipAuthInfo> grant, int request)
{
    if (onResult_)
        onResult_(code, std::move(grant), request);
}

// ids_ must hold a value here; Request holds early requests back until it does.
RequestAuthData TSipAuthController::BuildRequest(
    const QString& ownId, const QString& calleeId, const QString& userAgent)
{
    RequestAuthData request;
    // The reply is matched to its request by this exact text, braces and upper case included.
    request.TransactionId = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    request.Version = QString::fromLatin1(kSipAuthVersion);
    request.UserAgent = u"Rilo;"_s + userAgent;
    const QString document
        = BuildRiloAuthDocument(request.TransactionId, userAgent, ownId, calleeId, ids_->CpuId, ids_->MacAddress);
    request.EncryptData = cipher_->Encipher(settings_.CipherKey, document);
    // Computed last, since the digest covers EncryptData and the other members set above.
    request.KeyInfo = cipher_->Digest(RequestDigestInput(request, settings_.DigestConstant));
    return request;
}

int TSipAuthController::Request(const QString& ownId, const QString& calleeId, const QString& userAgent)
{
    // After the largest int the count goes back to 1, not 0, because 0 marks a reply that matched
    // no request.
    const int number = lastRequest_ = lastRequest_ == std::numeric_limits<int>::max() ? 1 : lastRequest_ + 1;
    if (onRequest_)
        onRequest_(ownId, calleeId, number);
    // On a hit the result fires before Request returns, so a caller has to learn the number from
    // the request event.
    if (std::unique_ptr<TSipAuthInfo> cached = cache_.Lookup(calleeId)) {
        Fire(kSipAuthFromCache, std::move(cached), number);
        return 1;
    }
    lastError_.clear();
    if (!settings_.HasValidKey())
        lastError_ = u"no cipher key is set for the authorisation service (48 hexadecimal digits)"_s;
    else if (!cipher_)
        lastError_ = u"the cipher component is missing"_s;
    if (!lastError_.isEmpty()) {
        qWarning("%s", qPrintable(lastError_));
        Fire(kSipAuthNoRequest, nullptr, number);
        return -1;
    }
    const TWaiting request { ownId, calleeId, userAgent, number };
    // The 1 returned here means accepted, not sent: if building fails later, Send still fires
    // kSipAuthNoRequest with this number.
    if (!ids_) {
        waiting_.push_back(request);
        return 1;
    }
    return Send(request) ? 1 : -1;
}

bool TSipAuthController::Send(const TWaiting& waiting)
{
    RequestAuthData request;
    lastError_.clear();
    try {
        request = BuildRequest(waiting.OwnId, waiting.CalleeId, waiting.UserAgent);
        if (request.EncryptData.isEmpty() || request.KeyInfo.isEmpty())
            lastError_ = u"the cipher component made an empty request"_s;
    } catch (const std::exception& error) {
        lastError_ = u"the authorisation request could not be enciphered: "_s + QString::fromUtf8(error.what());
    }
    if (!lastError_.isEmpty()) {
        qWarning("%s", qPrintable(lastError_));
        Fire(kSipAuthNoRequest, nullptr, waiting.Request);
        return false;
    }
    // Noted before queueing, while request still holds its id; the next line moves it away.
    pending_[request.TransactionId] = { waiting.CalleeId, waiting.Request };
    worker_->Queue(std::move(request));
    return true;
}

void TSipAuthController::OnResponse(const ResponseAuthData& reply)
{
    QString calleeId;
    int number = 0;
    // The entry goes whatever the outcome, so each request is answered once. An unknown id leaves
    // number 0 and an empty callee.
    if (const auto found = pending_.find(reply.TransactionId); found != pending_.end()) {
        calleeId = found->second.CalleeId;
        number = found->second.Request;
        pending_.erase(found);
    }
    if (reply.EncryptData.isEmpty()) {
        Fire(kSipAuthNoReply, nullptr, number);
        return;
    }
    TSipUser user;
    try {
        // The digest covers the text as enciphered, so it is checked before anything is
        // deciphered.
        if (!cipher_ || cipher_->Digest(ReplyDigestInput(reply, settings_.DigestConstant)) != reply.KeyInfo) {
            Fire(kSipAuthBadDigest, nullptr, number);
            return;
        }
        user = TSipUser::Decode(cipher_->Decipher(settings_.CipherKey, reply.EncryptData));
    } catch (const std::exception& error) {
        qWarning("authorisation reply %s: %s", qPrintable(reply.TransactionId), error.what());
    }
    bool ok = false;
    // A failed deciphering or an unreadable document leaves StateCode empty, which is no number
    // and ends in kSipAuthNoRequest.
    const int code = user.StateCode.toInt(&ok);
    if (!ok) {
        Fire(kSipAuthNoRequest, nullptr, number);
        return;
    }
    if (code >= kSipAuthRefusalCodes) {
        Fire(code, nullptr, number);
        return;
    }
    // A refusal must never come back later as a cached grant; and the grant delivered is this
    // reply's, for the callee it was asked for.
    if (!calleeId.isEmpty() && !IsSipAuthRefusal(code))
        cache_.Add(calleeId, user);
    // Refusals below 2000, such as 1002, still carry the decoded data although they were not
    // cached; a reply without a known callee carries none.
    Fire(code, calleeId.isEmpty() ? nullptr : std::make_unique<TSipAuthInfo>(TSipAuthInfo::FromUser(user, calleeId)),
        number);
}

} // namespace rilo
