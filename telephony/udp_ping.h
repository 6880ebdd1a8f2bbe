#pragma once

#include "core/timer.h"

#include <QString>

#include <cstdint>

namespace rilo {

// Whether UDP reaches the service: "QUVO GET UDP INFO" three times to the first port and three
// times to port 10100 of the host; UDP works only when both ports answer within the wait.
class TUDPPing {
public:
    static constexpr std::uint16_t kSecondPort = 10100;
    static constexpr int kDefaultTimeoutMs = 3000;

    // The wait runs on a timer of the source (Qt timers when it is empty).
    explicit TUDPPing(TTimerSource timers = {});
    ~TUDPPing();
    TUDPPing(const TUDPPing&) = delete;
    TUDPPing& operator=(const TUDPPing&) = delete;

    void SetTimeout(int milliseconds) { timeoutMs_ = milliseconds; }
    void SetTarget(const QString& host, std::uint16_t port);
    // Opens the listening socket on a free local port when it is not open.
    void Activate();
    // Waits for the answers or the time-out, handling no user input meanwhile. True when UDP is
    // blocked (not both ports answered in time).
    bool Ping();

private:
    // Reads what arrived; true once both ports answered.
    bool ReadAnswers();

    TTimerSource timers_;
    QString host_;
    std::uint16_t port_ = 5060;
    int timeoutMs_ = kDefaultTimeoutMs;
    int socket_ = -1;
    bool waitFirst_ = false;
    bool waitSecond_ = false;
};

} // namespace rilo
