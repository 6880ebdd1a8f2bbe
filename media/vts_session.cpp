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
            while (auto frame = reader.Next()) {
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
    : idleTimer_(MakeTimer(timers))
{
    idleTimer_->SetHandler([this] {
        if (OnEvent)
            OnEvent(VtsIdle);
    });
}

TVTSSession::~TVTSSession()
{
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
    if (IsConnected())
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
    linked_ = true;
    connection_ = connection;
    const TLifeToken::TWatch watch = life_.Watch();
    std::thread(
        ReadFrames, connection, std::ref(connection->Socket), connection->HandOver,
        [this, watch](const TVtsFrame& frame) {
            if (watch)
                FrameReceived(frame);
        },
        [this, watch, connection] {
            if (watch)
                ConnectionEnded(connection);
        })
        .detach();
    idleTimer_->Start(IdleIntervalMs);
    Raise(OnConnected);
    return true;
}

bool TVTSSession::IsConnected() const
{
    return connection_ && connection_->Socket.IsConnected();
}

void TVTSSession::Send(const QByteArray& bytes)
{
    if (!connection_)
        return;
    try {
        connection_->Socket.WriteAll(bytes);
    } catch (const ESocketError&) {
    }
}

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

bool TVTSSession::TWriter::IsConnected() const
{
    return connection_ && connection_->Socket.IsConnected();
}

void TVTSSession::Disconnect()
{
    linked_ = false;
    if (!connection_)
        return;
    // The reader may wait for the GUI thread: closing its hand-over and its socket lets it end
    // by itself.
    const std::shared_ptr<TConnection> connection = std::move(connection_);
    connection->HandOver.Close();
    connection->Socket.Cancel();
    ConnectionEnded(connection);
}

void TVTSSession::ConnectionEnded(const std::shared_ptr<TConnection>& connection)
{
    if (connection_ == connection)
        connection_.reset();
    idleTimer_->Stop();
    linked_ = false;
    Raise(OnDisconnected);
}

void TVTSSession::Raise(const std::function<void()>& handler)
{
    if (handler) {
        const auto copy = handler;
        copy();
    }
}

void TVTSSession::FrameReceived(const TVtsFrame& frame)
{
    switch (ClassifyVtsHeader(frame.Header)) {
    case TVtsFrameClass::Signal:
        if (OnSignal) {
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
