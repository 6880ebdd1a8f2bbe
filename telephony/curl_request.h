#pragma once

// The libcurl loop of the HTTP clients: a multi handle that runs one request at a time until it
// ends or the client stops it from another thread.

#include <atomic>

typedef void CURLM;
typedef void CURL;

namespace rilo {

// How a request ended: done when it completed, with libcurl's result and the HTTP status.
struct TCurlOutcome {
    bool done = false;
    int result = 0;
    long status = 0;
};

class TCurlMulti {
public:
    TCurlMulti();
    ~TCurlMulti();
    TCurlMulti(const TCurlMulti&) = delete;
    TCurlMulti& operator=(const TCurlMulti&) = delete;

    // False when libcurl could not make the handle.
    explicit operator bool() const { return multi_ != nullptr; }
    // Any thread: wakes the request running, after its stop flag was set.
    void Wake();
    // Runs the request until it is done or stop is set, then frees the easy handle.
    TCurlOutcome Run(CURL* easy, const std::atomic<bool>& stop);

private:
    CURLM* multi_ = nullptr;
};

} // namespace rilo
