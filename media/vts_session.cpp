/*
 * Runs one relay link at a time over TCP and passes what arrives to the owner's handlers on the
 * GUI thread. Connect waits for a single address, while ConnectFirst tries a list on its own
 * thread; both lead to Connected, which sets up the sender and the idle timer. A detached thread
 * runs ReadFrames, which hands frames to FrameReceived and the end to ConnectionEnded. The threads
 * hold the connection, not the session: the life watch stops calls into a destroyed session, and a
 * closed hand-over stops those of a dropped link.
 */
#include "media/vts_session.h"

#include "platform/tcp_socket.h"

#include <QtGlobal>

#include <stdexcept>
#include <thread>

namespace rilo {

// One TCP connection and its reader; the reader holds it too, so it outlives the link.
struct TVTSSession::TConnection {
    TTcpSocket Socket;
    THandOver HandOver;
};

namespace {

// Work for the GUI thread: what an event handler throws is logged there and goes no further.
void RunLogged(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& error) {
        qWarning("relay link event failed: %s", error.what());
    }
}

// The reader thread: frames to the GUI thread until the stream ends, is cut or breaks the
// frame rules; then the end of the connection.
void ReadFrames(const std::shared_ptr<void>& keep, TTcpSocket& socket, const THandOver& handOver,
    const std::function<void(const TVtsFrame&)>& deliver, const std::function<void()>& ended)
{
    (void)keep;
    TVtsFrameReader reader;
    try {
        for (;;) {
            const QByteArray bytes = socket.ReadSome(4096);
            if (bytes.isEmpty())
                break;
            reader.Append(bytes);
            // One read may bring several frames or only part of one: each complete frame is taken
            // out here, and the rest waits in the reader for more bytes.
            while (auto frame = reader.Next()) {
                // Call waits for the GUI thread, so the frame can be passed by reference. Closed
                // means the session let go of this connection: the thread leaves without reporting
                // an end.
                if (handOver.Call([&] { RunLogged([&] { deliver(*frame); }); }) == THandOver::TResult::Closed)
                    return;
            }
        }
    } catch (const ESocketError&) {
    } catch (const std::length_error& error) {
        qWarning("relay link: %s", error.what());
    }
    socket.Cancel();
    handOver.Call([&] { RunLogged(ended); });
}

} // namespace

TVTSSession::TVTSSession(const TTimerSource& timers)
    : timers_(timers)
    , idleTimer_(MakeTimer(timers))
{
    idleTimer_->SetHandler([this] {
        if (OnEvent)
            OnEvent(VtsIdle);
    });
}

TVTSSession::~TVTSSession()
{
    // Handlers go first: Disconnect would otherwise raise OnDisconnected into an owner that is
    // destroying the session.
    ClearHandlers();
    Disconnect();
}

void TVTSSession::ClearHandlers()
{
    OnConnected = nullptr;
    OnDisconnected = nullptr;
    OnEvent = nullptr;
    OnSignal = nullptr;
    OnMedia = nullptr;
}

bool TVTSSession::Connect(const QString& host, int port)
{
    if (IsConnected() || Connecting())
        Disconnect();
    host_ = host;
    port_ = port;
    auto connection = std::make_shared<TConnection>();
    try {
        connection->Socket.Connect(host, port, ConnectTimeoutMs);
    } catch (const ESocketError&) {
        linked_ = false;
        if (OnEvent)
            OnEvent(VtsConnectFailed);
        return false;
    }
    // The thread's own copy of the shared pointer keeps the referenced socket alive after Connect
    // returns.
    std::thread(ReadFrames, connection, std::ref(connection->Socket), connection->HandOver, FrameHandler(),
        EndHandler(connection))
        .detach();
    Connected(connection, host, port);
    return true;
}

std::function<void(const TVtsFrame&)> TVTSSession::FrameHandler()
{
    // Runs on the GUI thread, where the watch is tested just before the session is used; a frame
    // that comes after its destruction is dropped.
    return [this, watch = life_.Watch()](const TVtsFrame& frame) {
        if (watch)
            FrameReceived(frame);
    };
}

std::function<void()> TVTSSession::EndHandler(const std::shared_ptr<TConnection>& connection)
{
    return [this, watch = life_.Watch(), connection] {
        if (watch)
            ConnectionEnded(connection);
    };
}

void TVTSSession::Connected(const std::shared_ptr<TConnection>& connection, const QString& host, int port)
{
    host_ = host;
    port_ = port;
    linked_ = true;
    connection_ = connection;
    TSocketSender::TTarget target;
    target.Keep = connection;
    target.Socket = &connection->Socket;
    target.Write = [socket = &connection->Socket](const QByteArray& bytes) { socket->WriteAll(bytes); };
    sender_ = std::make_unique<TSocketSender>(std::move(target), timers_,
        TSocketSender::TOptions { SendStallLimitMs, MaxPendingSendBytes });
    idleTimer_->Start(IdleIntervalMs);
    // Raised last, when the link is complete, because the handler may send, disconnect or delete
    // the session.
    Raise(OnConnected);
}

void TVTSSession::ConnectFirst(std::vector<TRelayAddress> relays, std::function<void(int)> done)
{
    Disconnect();
    auto connection = std::make_shared<TConnection>();
    connecting_ = connection;
    // GUI thread: takes the outcome; true when the reader is to start.
    auto outcome = [this, watch = life_.Watch(), connection, relays, done = std::move(done)](int index) {
        // Disconnect or a newer ConnectFirst has taken this attempt out of connecting_, so its
        // result no longer counts.
        if (!watch || connecting_ != connection)
            return false;
        connecting_.reset();
        if (index < 0) {
            linked_ = false;
            if (OnEvent)
                OnEvent(VtsConnectFailed);
            if (watch && done)
                done(-1);
            return false;
        }
        Connected(connection, relays[static_cast<size_t>(index)].Host, relays[static_cast<size_t>(index)].Port);
        if (watch && done)
            done(index);
        // The handlers may have deleted the session, disconnected or connected anew; the reader
        // starts only if this connection is still the current one.
        return watch && connection_ == connection;
    };
    std::thread([connection, relays = std::move(relays), outcome = std::move(outcome), deliver = FrameHandler(),
                    ended = EndHandler(connection)] {
        int index = -1;
        // Addresses are tried in order until one answers: if the first of three fails and the
        // second connects, index is 1 and the third is not tried. If all fail, or the list is
        // empty, it stays -1.
        for (size_t i = 0; i < relays.size() && index < 0; ++i) {
            try {
                connection->Socket.Connect(relays[i].Host, relays[i].Port, ConnectTimeoutMs);
                index = static_cast<int>(i);
            } catch (const ESocketError& error) {
                if (error.Kind() == TSocketErrorKind::ClosedLocally)
                    return;
            }
        }
        bool read = false;
        if (connection->HandOver.Call([&] { read = outcome(index); }) == THandOver::TResult::Closed || !read) {
            connection->Socket.Cancel();
            return;
        }
        ReadFrames(connection, connection->Socket, connection->HandOver, deliver, ended);
    }).detach();
}

bool TVTSSession::IsConnected() const
{
    return connection_ && connection_->Socket.IsConnected();
}

void TVTSSession::Send(const QByteArray& bytes)
{
    if (sender_)
        sender_->Send(bytes);
}

// The writer shares the connection itself, so it stays bound to this one even when the session
// later holds another. Its Send writes straight to the socket, past the sender's queue.
TVTSSession::TWriter TVTSSession::Writer() const
{
    TWriter writer;
    writer.connection_ = connection_;
    return writer;
}

bool TVTSSession::TWriter::Send(const QByteArray& bytes) const
{
    if (!connection_)
        return false;
    try {
        connection_->Socket.WriteAll(bytes);
        return true;
    } catch (const ESocketError&) {
        return false;
    }
}

void TVTSSession::TWriter::Cancel() const
{
    if (connection_)
        connection_->Socket.Cancel();
}

bool TVTSSession::TWriter::IsConnected() const
{
    return connection_ && connection_->Socket.IsConnected();
}

void TVTSSession::Disconnect()
{
    linked_ = false;
    if (const std::shared_ptr<TConnection> attempt = std::move(connecting_)) {
        // The connecting thread ends by itself: its waits fail and its outcome is dropped.
        attempt->HandOver.Close();
        attempt->Socket.Cancel();
    }
    if (!connection_)
        return;
    // The reader may wait for the GUI thread: closing its hand-over and its socket lets it end
    // by itself.
    const std::shared_ptr<TConnection> connection = std::move(connection_);
    // connection_ is empty by now and the hand-over closes before the socket, so the reader's own
    // notice of the end is dropped and OnDisconnected is raised once, from the call below.
    connection->HandOver.Close();
    // What was sent goes out first: the sending thread then ends the connection (its stall
    // watch goes with the link; the socket's write limit still bounds it).
    if (sender_ && sender_->Pending() > 0 && !sender_->Failed())
        sender_->CloseWhenSent();
    else
        connection->Socket.Cancel();
    sender_.reset();
    ConnectionEnded(connection);
}

void TVTSSession::ConnectionEnded(const std::shared_ptr<TConnection>& connection)
{
    if (connection_ == connection) {
        connection_.reset();
        sender_.reset();
    }
    idleTimer_->Stop();
    linked_ = false;
    Raise(OnDisconnected);
}

void TVTSSession::Raise(const std::function<void()>& handler)
{
    if (handler) {
        // A copy runs, because the handler may replace or clear the member, or delete the session,
        // while it is still executing.
        const auto copy = handler;
        copy();
    }
}

void TVTSSession::FrameReceived(const TVtsFrame& frame)
{
    switch (ClassifyVtsHeader(frame.Header)) {
    case TVtsFrameClass::Signal:
        if (OnSignal) {
            // The handler may delete the session, so the timer below is touched only while the
            // watch holds. A signal stops the idle timer; media frames leave it running.
            const TLifeToken::TWatch watch = life_.Watch();
            const auto handler = OnSignal;
            handler(frame.Header);
            if (!watch)
                return;
        }
        idleTimer_->Stop();
        break;
    case TVtsFrameClass::Media:
        // Each frame is delivered alone.
        if (OnMedia) {
            const auto handler = OnMedia;
            handler(frame.Payload);
        }
        break;
    case TVtsFrameClass::OtherMedia: // no flow handles these: read and dropped
    case TVtsFrameClass::None:
        break;
    }
}

} // namespace rilo
