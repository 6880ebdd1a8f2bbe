#pragma once

// The libcurl loop of the HTTP clients: a multi handle that runs one request at a time until it
// ends, runs out of time or the client stops it from another thread, and the bounded body of
// its reply.

#include <QByteArray>
#include <QtGlobal>

#include <atomic>
#include <functional>

class QIODevice;

typedef void CURLM;
typedef void CURL;

namespace rilo {

// How a request ended: done when it completed, with libcurl's result and the HTTP status;
// timedOut when it ran out of its time limit first.
struct TCurlOutcome {
    bool done = false;
    bool timedOut = false;
    int result = 0;
    long status = 0;
};

// The longest a request may take as a whole: a server that trickles its reply cannot hold it
// open for ever.
struct TCurlTimeLimit {
    // Milliseconds from the start; 0: none.
    qint64 Ms = 0;
    // Milliseconds of a steady clock; empty: the system's.
    std::function<qint64()> Now;
};

// The body of a reply, kept in memory or written to a device, up to a bound: a longer one
// makes the request fail.
class TCurlReply {
public:
    // maxBytes below 0: no bound. With a target the body goes there, else into Bytes().
    explicit TCurlReply(qint64 maxBytes, QIODevice* target = nullptr);

    // Makes the easy handle deliver the body here.
    void Attach(CURL* easy);

    const QByteArray& Bytes() const { return bytes_; }
    // The body went past the bound, or its announced length did (what came before the bound
    // was kept).
    bool TooLong(const TCurlOutcome& outcome) const;
    // The target took less than it was given.
    bool WriteFailed() const { return writeFailed_; }

private:
    static size_t Write(char* data, size_t size, size_t count, void* self);

    qint64 maxBytes_;
    QIODevice* target_;
    QByteArray bytes_;
    qint64 received_ = 0;
    bool tooLong_ = false;
    bool writeFailed_ = false;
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
    // Runs the request until it is done, stop is set or its time is up, then frees the easy
    // handle.
    TCurlOutcome Run(CURL* easy, const std::atomic<bool>& stop, const TCurlTimeLimit& limit = {});

private:
    CURLM* multi_ = nullptr;
};

} // namespace rilo
