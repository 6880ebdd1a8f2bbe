#pragma once

// The TCP link to a relay server ("TVTSSession") with its reader thread ("TVTSThread"). The
// reader cuts frames from the stream and hands each to the GUI thread, where the link raises
// its events; everything but the reading runs on the GUI thread.

#include "core/hand_over.h"
#include "core/life_token.h"
#include "core/socket_sender.h"
#include "core/timer.h"
#include "media/relay_frame.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace rilo {

class TTcpSocket;

// Outcome codes of the relay link and its negotiation (raised through OnEvent).
enum TVtsEventCode {
    VtsConnectFailed = 1,
    VtsIdle = 2,
    VtsVoiceRefused = 3,
    VtsOtherRefused = 4,
    VtsNoRelayListed = 5,
    VtsNoRelayReached = 6,
    VtsFileRefused = 7,
};

class TVTSSession {
    struct TConnection;

public:
    // Without a signal frame the link reports itself idle this often.
    static constexpr int IdleIntervalMs = 300000;
    static constexpr int ConnectTimeoutMs = 10000;
    // A relay that takes no bytes for this long, or lets this many wait (about a minute of
    // voice), ends the link.
    static constexpr int SendStallLimitMs = 20000;
    static constexpr qsizetype MaxPendingSendBytes = 64 * 1024;

    explicit TVTSSession(const TTimerSource& timers = {});
    ~TVTSSession();
    TVTSSession(const TVTSSession&) = delete;
    TVTSSession& operator=(const TVTSSession&) = delete;

    // Connects (closing a previous connection first) and starts the reader; false, with
    // OnEvent(1), when the relay cannot be reached. Waits for the connect: not for the GUI
    // thread.
    bool Connect(const QString& host, int port);

    struct TRelayAddress {
        QString Host;
        int Port = 0;
    };
    // Connects off the GUI thread (closing a previous connection first) to the first relay of
    // the list that answers, in order, each within ConnectTimeoutMs, and starts the reader. The
    // result comes later on the GUI thread: OnConnected and done (index of the relay), or
    // OnEvent(1) and done (-1). A Disconnect meanwhile drops the attempt and done never runs.
    void ConnectFirst(std::vector<TRelayAddress> relays, std::function<void(int index)> done);
    // A ConnectFirst runs.
    bool Connecting() const { return connecting_ != nullptr; }
    bool IsConnected() const;
    bool Linked() const { return linked_; }
    // Queues the bytes for the link's sending thread and returns at once; errors are swallowed
    // (a relay that takes nothing ends the link, and OnDisconnected follows).
    void Send(const QByteArray& bytes);
    // Bytes sent and not yet written to the connection.
    qsizetype PendingSend() const { return sender_ ? sender_->Pending() : 0; }
    // The relay takes no bytes at the moment.
    bool SendStalled() const { return sender_ && sender_->Stalled(); }
    // Ends the connection; OnDisconnected follows when it was connected.
    void Disconnect();
    // Clears every event handler (the owner is going).
    void ClearHandlers();

    // Writes on the link's connection from another thread, waiting for the relay to take the
    // bytes (not for the GUI thread): it holds the connection, so the link may drop it
    // meanwhile; writes then fail.
    class TWriter {
    public:
        // False when the write failed or there is no connection.
        bool Send(const QByteArray& bytes) const;
        bool IsConnected() const;
        // Ends the connection from any thread: a write in progress fails at once.
        void Cancel() const;

    private:
        friend class TVTSSession;
        std::shared_ptr<TConnection> connection_;
    };
    TWriter Writer() const;

    // GUI thread: one frame the reader took from the stream.
    void FrameReceived(const TVtsFrame& frame);

    std::function<void()> OnConnected;
    std::function<void()> OnDisconnected;
    std::function<void(int)> OnEvent;
    std::function<void(const TVtsHeader&)> OnSignal;
    std::function<void(const QByteArray&)> OnMedia;

    QString Host() const { return host_; }
    int Port() const { return port_; }

private:
    void ConnectionEnded(const std::shared_ptr<TConnection>& connection);
    // GUI thread: the connection is made; the link takes it.
    void Connected(const std::shared_ptr<TConnection>& connection, const QString& host, int port);
    // The reader's two ends on the GUI thread.
    std::function<void(const TVtsFrame&)> FrameHandler();
    std::function<void()> EndHandler(const std::shared_ptr<TConnection>& connection);
    void Raise(const std::function<void()>& handler);

    QString host_;
    int port_ = 0;
    bool linked_ = false;
    std::shared_ptr<TConnection> connection_;
    std::unique_ptr<TSocketSender> sender_;
    // The connection a ConnectFirst is making.
    std::shared_ptr<TConnection> connecting_;
    TTimerSource timers_;
    std::unique_ptr<TTimer> idleTimer_;
    TLifeToken life_;
};

} // namespace rilo
