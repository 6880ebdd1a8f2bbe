#pragma once

#include "core/hand_over.h"
#include "core/timer.h"
#include "telephony/sip_auth_service.h"

#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rilo {

class TCipherComponent;
class TWakeEvent;

// Result codes besides the service's state codes.
inline constexpr int kSipAuthFromCache = 1;
inline constexpr int kSipAuthNoRequest = -1;
inline constexpr int kSipAuthBadDigest = -2001;
inline constexpr int kSipAuthNoReply = -3000;
// State codes of 2000 and above refuse.
inline constexpr int kSipAuthRefusalCodes = 2000;

// State codes below 2000 that the panel still takes as refusals (busy, barred numbers, versions).
bool IsSipAuthRefusal(int code);

// Grants by callee, each kept for five seconds. Only accepted grants come here.
class TSipResCache {
public:
    explicit TSipResCache(TTimerSource timers = {});
    ~TSipResCache();
    TSipResCache(const TSipResCache&) = delete;
    TSipResCache& operator=(const TSipResCache&) = delete;

    static constexpr int kLifetimeMs = 5000;

    // A new grant, replacing an older one for the callee (which then gets a fresh lifetime).
    void Add(const QString& calleeId, const TSipUser& user);
    std::unique_ptr<TSipAuthInfo> Lookup(const QString& calleeId) const;
    int Count() const { return static_cast<int>(items_.size()); }

private:
    struct TItem {
        TSipUser User;
        std::unique_ptr<TTimer> Timer;
    };
    void Expire(const QString& calleeId);

    TTimerSource timers_;
    std::map<QString, TItem> items_;
    // Timers whose handler removed their item: freed outside their own time-out.
    std::vector<std::unique_ptr<TTimer>> retired_;
};

class TSipAuthComThread;

// Asks the authorisation service for grants: requests go to a worker thread, replies come back
// to the GUI thread, where every event fires.
class TSipAuthController {
public:
    // Every request gets a number of its own, given with its request event and its result, so
    // that a caller can tell the result of its current request from a late one.
    using TRequestEvent = std::function<void(const QString& ownId, const QString& calleeId, int request)>;
    // The grant is null with every code that carries none; request 0: a reply that matched no
    // request.
    using TResultEvent = std::function<void(int code, std::unique_ptr<TSipAuthInfo> grant, int request)>;

    // The cipher is the program's one wrapper (null when there is none); it must outlive the
    // controller. Made on the GUI thread.
    // Requests made before the machine identifiers are known are sent once they are.
    TSipAuthController(const TSipAuthSettings& settings, TCipherComponent* cipher, TMachineIdsLookUp ids = {},
        TTimerSource timers = {}, std::unique_ptr<AuthServiceSoap> service = {});
    ~TSipAuthController();
    TSipAuthController(const TSipAuthController&) = delete;
    TSipAuthController& operator=(const TSipAuthController&) = delete;

    void SetOnRequest(TRequestEvent event) { onRequest_ = std::move(event); }
    void SetOnResult(TResultEvent event) { onResult_ = std::move(event); }

    // 1, or -1 when no request could be built (LastError says why).
    int Request(const QString& ownId, const QString& calleeId, const QString& userAgent);
    // Why the last request could not be built; empty after one that could.
    const QString& LastError() const { return lastError_; }

    const TSipResCache& Cache() const { return cache_; }
    int PendingCount() const { return static_cast<int>(pending_.size()); }

    // The reply of the worker, on the GUI thread.
    void OnResponse(const ResponseAuthData& reply);

private:
    struct TWaiting {
        QString OwnId;
        QString CalleeId;
        QString UserAgent;
        int Request = 0;
    };
    RequestAuthData BuildRequest(const QString& ownId, const QString& calleeId, const QString& userAgent);
    // Builds the request and queues it; false (with the result -1 fired) when none was built.
    bool Send(const TWaiting& request);
    void Fire(int code, std::unique_ptr<TSipAuthInfo> grant, int request);

    TSipAuthSettings settings_;
    TCipherComponent* cipher_;
    // Known once the look-up ended; the requests made before wait for them.
    std::optional<TMachineIds> ids_;
    std::vector<TWaiting> waiting_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    TRequestEvent onRequest_;
    TResultEvent onResult_;
    struct TPending {
        QString CalleeId;
        int Request = 0;
    };
    // Transaction id to the request sent and not answered yet.
    std::map<QString, TPending> pending_;
    int lastRequest_ = 0;
    TSipResCache cache_;
    QString lastError_;
    std::unique_ptr<TSipAuthComThread> worker_;
};

// The worker: sends the queued requests, newest first, and hands each reply to the controller on
// the GUI thread. One failing request never holds up the ones queued after it.
class TSipAuthComThread {
public:
    using TDeliver = std::function<void(const ResponseAuthData&)>;

    TSipAuthComThread(std::unique_ptr<AuthServiceSoap> service, TDeliver deliver);
    // Stops: closes the hand-over, aborts a call in progress and joins.
    ~TSipAuthComThread();
    TSipAuthComThread(const TSipAuthComThread&) = delete;
    TSipAuthComThread& operator=(const TSipAuthComThread&) = delete;

    void Queue(RequestAuthData request);

private:
    void Execute();
    bool TakeNewest(RequestAuthData& request);

    std::unique_ptr<AuthServiceSoap> service_;
    TDeliver deliver_;
    THandOver handOver_;
    std::mutex lock_;
    std::vector<RequestAuthData> queue_;
    std::unique_ptr<TWakeEvent> wake_;
    std::atomic<bool> stopping_ = false;
    std::thread thread_;
};

} // namespace rilo
