#pragma once

#include "core/pref_controller.h"
#include "core/timer.h"
#include "core/xml_http_stream_protocol.h"
#include "core/xml_stream.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace rilo {

class TJabberProfile;
class THttpThread;

// The XMPP stream over HTTP polling: outgoing text is POSTed to the profile's url, and every
// reply carries what the server has queued for the client.
class TXMLHttpStream : public TXMLStream {
public:
    // prefs (may be null: no proxy) gives the HTTP proxy when the stream connects. The waits
    // between polls run on the poll timer (a Qt timer when none is given).
    explicit TXMLHttpStream(const QString& rootName, const TPrefController* prefs = nullptr,
        std::unique_ptr<TTimer> pollTimer = nullptr);
    ~TXMLHttpStream() override;

    // Reports "connected" at once, before any request, then starts polling.
    void Connect(TJabberProfile& profile) override;
    // Queues the text for the next request.
    void Send(const QString& text) override;
    // Sends the root's end tag in a last request, then reports "disconnected".
    void Disconnect() override;
    void StreamMessage(TStreamCode code) override;

private:
    std::shared_ptr<THttpThread> PollThread() const;
    // Passes the events in order, stopping when a listener freed the stream.
    void DoCallbacksInOrder(std::initializer_list<QString> events);

    const TPrefController* prefs_;
    std::unique_ptr<TTimer> pollTimer_;
};

// What a polling thread needs of the profile, copied when the stream connects.
struct THttpPollSettings {
    QString Url;
    int Poll = 0;        // the longest wait between polls, in milliseconds
    int NumPollKeys = 0; // the length of the key chain
    TProxyConnectionInfo Proxy;
};

// The polling thread: makes the requests, checks the session cookie and feeds the replies to
// the framing of its base.
class THttpThread : public TParseThread {
public:
    // Starts a timer on the GUI thread that calls onTimeout after the interval, replacing one
    // started before. The waits between polls end by it (or by the wake-up).
    using TWaitTimer = std::function<void(int intervalMs, std::function<void()> onTimeout)>;

    THttpThread(
        TXMLStream* stream, const QString& rootName, const THttpPollSettings& settings, TWaitTimer waitTimer);
    ~THttpThread() override;

    // Queues the UTF-8 form of the text for the next request and wakes the thread. Any thread.
    void QueueSend(const QString& text);
    // Stops the loop and, when text is not empty, sends it in one last request made on the
    // calling thread; then terminates the thread. A failure of that request is logged only.
    void Finish(const QString& text);

    // Also cuts short the wait and a request in progress.
    void Terminate() override;

    // Replaces the key chain with a new one.
    void MakeKeys();

    QString SessionId() const;
    int Interval() const { return interval_.load(); }

protected:
    void Run() override;
    void HandleException(const std::exception& error) override;

private:
    struct TCurl;

    // One request with what is queued. Call with requestLock_ held.
    void Post();
    // The session cookie of the last reply. Call with requestLock_ held.
    QString ReadIdCookie() const;
    void Wait(int milliseconds);
    void Wake();
    // The wait timer ran out for the wait of this number.
    void WaitTimedOut(quint64 wait);

    const THttpPollSettings settings_;
    QString host_;

    // Serialises the requests of the thread and the last one made by Finish, and guards the
    // session id, the key chain, the HTTP client and the response body.
    mutable std::mutex requestLock_;
    QString sessionId_;
    TPollKeyChain keys_;
    std::unique_ptr<TCurl> http_;
    QByteArray responseBody_;

    // Guards only the send queue; no request is made while it is held.
    std::mutex queueLock_;
    QList<QByteArray> sendQueue_;

    // The wake-up event: set by queued text and by the end of the thread, reset by the wait.
    // A wait on the wait timer ends also when the timer runs out for that wait.
    std::mutex wakeLock_;
    std::condition_variable wakeCond_;
    bool wakeSet_ = false;
    const TWaitTimer waitTimer_;
    quint64 waitNumber_ = 0;
    quint64 timedOutWait_ = 0;

    std::atomic<int> interval_;
    std::atomic<bool> stopped_{false};
    std::atomic<bool> cancelled_{false};
};

} // namespace rilo
