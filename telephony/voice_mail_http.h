#pragma once

// The HTTP client of the voice-mail transfers (libcurl): a download into a file, and posts of a
// form or a prepared body with their reply text. One request at a time per client; any thread
// may close the connection of the request running, which then fails.

#include "telephony/curl_request.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <stdexcept>

class QIODevice;

namespace rilo {

// A request that failed: transport error, closed connection, or a status that is not 2xx.
class TVoiceMailHttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Reports of one transfer, on the thread of the request. Begin gets the total bytes (the body
// sent, or the length announced for a download; 0 when unknown).
struct TVoiceMailHttpProgress {
    std::function<void(qint64 total)> Begin;
    std::function<void(qint64 done, qint64 total)> Progress;
    std::function<void()> End;
};

class TVoiceMailHttp {
public:
    // The most a POST's reply may hold: the service answers with a short text.
    static constexpr qint64 kMaxPostReplyBytes = 64 * 1024;
    // The longest a request may take as a whole: one that moves a file, and any other.
    static constexpr qint64 kTransferTimeLimitMs = 30 * 60 * 1000;
    static constexpr qint64 kRequestTimeLimitMs = 2 * 60 * 1000;

    // GET of the address into the device; a body of more than maxBytes fails the request.
    void Get(const QString& url, QIODevice& target, qint64 maxBytes, const TVoiceMailHttpProgress& progress = {});
    // POST of the body with its content type; the reply's body.
    QByteArray Post(const QString& url, const QByteArray& contentType, const QByteArray& body,
        const TVoiceMailHttpProgress& progress = {});
    // POST of an empty form; the reply's body.
    QByteArray PostEmptyForm(const QString& url, const TVoiceMailHttpProgress& progress = {});

    // Any thread: the request running fails at once; when none runs, the next one fails
    // without being sent. The one after runs as usual.
    void CloseConnection();

    // Tests: the steady clock (milliseconds) of the time limits; empty: the system's. Set
    // while no request runs.
    void SetClock(std::function<qint64()> now) { clock_ = std::move(now); }

private:
    struct TTransfer;
    void Perform(TTransfer& transfer);

    TCurlMulti multi_;
    std::atomic<bool> closed_ = false;
    std::function<qint64()> clock_;
};

} // namespace rilo
