#pragma once

// HTTP servers on 127.0.0.1 that never finish a reply: one sends without end as fast as the
// client takes it, one trickles a byte at a time. Each answers every request with 200 and keeps
// on until the client goes away.
//
//     HostileHttpServer endless(HostileHttpServer::kEndless);
//     http.Get(endless.Url("/f"), file, 1000)        // must fail, not fill the disk
//     HostileHttpServer trickle(HostileHttpServer::kTrickle);
//     start the request, trickle.WaitUntilTrickling(), then let its time run out

#include "support/tcp_socket_test_server.h"

#include <QByteArray>
#include <QString>

#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rilo::test {

class HostileHttpServer {
public:
    enum TKind { kEndless, kTrickle };

    // extraFields: header lines (each ending in CR LF) of the answer, such as a length it
    // announces.
    explicit HostileHttpServer(TKind kind, QByteArray extraFields = {})
        : kind_(kind)
        , fields_(std::move(extraFields))
        , server_([this](int fd) { Serve(fd); })
    {
    }

    QString Url(const QString& path) const
    {
        return QStringLiteral("http://127.0.0.1:%1").arg(server_.Port()) + path;
    }
    // "127.0.0.1:port".
    QString HostPort() const { return QStringLiteral("127.0.0.1:%1").arg(server_.Port()); }
    int Accepted() const { return server_.Accepted(); }
    // The request lines and headers received so far.
    QByteArray Requests()
    {
        std::lock_guard guard(lock_);
        return requests_;
    }

    // Waits until a reply has begun to trickle (the guard only ends a hung test).
    bool WaitUntilTrickling()
    {
        std::unique_lock guard(lock_);
        return trickling_.wait_for(guard, std::chrono::seconds(60), [this] { return trickles_ > 0; });
    }

private:
    void Serve(int fd)
    {
        const QByteArray request = ReadUntil(fd, "\r\n\r\n");
        {
            std::lock_guard guard(lock_);
            requests_ += request;
        }
        SendBytes(fd, "HTTP/1.1 200 OK\r\n" + fields_ + "Content-Type: text/xml\r\n\r\n");
        if (kind_ == kEndless) {
            const QByteArray block(64 * 1024, 'x');
            while (Send(fd, block)) { }
            return;
        }
        // A byte, then a pause that ends early when the client goes away.
        for (bool first = true; Send(fd, "x"); first = false) {
            if (first) {
                std::lock_guard guard(lock_);
                ++trickles_;
                trickling_.notify_all();
            }
            pollfd gone { fd, POLLRDHUP, 0 };
            if (::poll(&gone, 1, 20) > 0)
                return;
        }
    }

    static bool Send(int fd, const QByteArray& bytes)
    {
        return ::send(fd, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) > 0;
    }

    TKind kind_;
    QByteArray fields_;
    std::mutex lock_;
    std::condition_variable trickling_;
    QByteArray requests_;
    int trickles_ = 0;
    TestServer server_;
};

} // namespace rilo::test
