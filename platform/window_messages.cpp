/*
 * Passes numbered messages with a short text between processes over Unix stream sockets in a
 * runtime folder. Each window owns a socket file and a named object with the same base name; while
 * the object exists the file counts as live, otherwise a search that accepts it removes it. A
 * sender searches the folder, connects, writes one frame and closes. On the receiving side
 * notifiers in the event loop accept connections and gather bytes, and complete frames are queued
 * for the window's handler.
 */
#include "platform/window_messages.h"

#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Length, number and the two parameters.
constexpr qsizetype kHeaderSize = 4 + 4 + 8 + 8;
// Counts UTF-8 bytes, not characters. EncodeFrame refuses longer texts and TakeFrames rejects
// frames that announce them, so both sides must use the same value.
constexpr qsizetype kMaxTextBytes = 64 * 1024;
// Connections that may wait for the rest of their frame at one time.
constexpr size_t kMaxOpenConnections = 32;
// How long a sender waits for room in the receiver's socket buffer.
constexpr int kSendWaitMs = 200;

QString HandleText(TWindowHandle handle)
{
    // Fixed width, lower case: 255 becomes 00000000000000ff. ParseEndpoint relies on there being
    // exactly one spelling per handle.
    return u"%1"_s.arg(quint64(handle), 16, 16, QLatin1Char('0'));
}

// The named object that keeps a window alive, and the base of its socket's file name.
QString EndpointName(const QString& className, TWindowHandle handle)
{
    return className + u'.' + HandleText(handle);
}

// ParseEndpoint leaves path empty; LiveEndpoints fills it in for the entries its filter accepts.
struct TEndpoint {
    QString className;
    TWindowHandle handle = 0;
    QByteArray path;
};

// "<class>.<16 hex digits>.sock" -> class and handle.
std::optional<TEndpoint> ParseEndpoint(const QString& fileName)
{
    static const QString suffix = u".sock"_s;
    if (!fileName.endsWith(suffix))
        return std::nullopt;
    const QString base = fileName.chopped(suffix.size());
    // The last dot separates the handle, so the class name may contain dots itself:
    // "a.b.00000000000000ff" gives class "a.b" and handle 255. The test below turns away names
    // with no dot (-1) and with nothing before it (0).
    const qsizetype dot = base.lastIndexOf(u'.');
    if (dot <= 0 || !IsPlainObjectName(base))
        return std::nullopt;
    const QString hex = base.mid(dot + 1);
    bool ok = false;
    // A value of 2^63 or more turns negative in the cast and is rejected with zero. Formatting the
    // handle again catches short or upper-case spellings such as "FF".
    const TWindowHandle handle = TWindowHandle(hex.toULongLong(&ok, 16));
    // Only the form this layer writes: anything else is not ours to judge or remove.
    if (!ok || handle <= 0 || HandleText(handle) != hex)
        return std::nullopt;
    return TEndpoint { base.left(dot), handle, {} };
}

// The live windows that the filter accepts, in file-name order; the sockets of dead processes
// are removed on the way.
std::vector<TEndpoint> LiveEndpoints(const std::function<bool(const TEndpoint&)>& accept)
{
    std::vector<TEndpoint> live;
    const QString folder = UserRuntimeFolder();
    if (folder.isEmpty())
        return live;
    const QStringList names
        = QDir(folder).entryList({ u"*.sock"_s }, QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
    for (const QString& name : names) {
        std::optional<TEndpoint> endpoint = ParseEndpoint(name);
        // The filter runs before the liveness check, so files it turns down are neither probed nor
        // removed; a search for one class leaves another's dead sockets in place.
        if (!endpoint || !accept(*endpoint))
            continue;
        endpoint->path = QFile::encodeName(folder + name);
        if (NamedObjectExists(EndpointName(endpoint->className, endpoint->handle)))
            live.push_back(std::move(*endpoint));
        else
            ::unlink(endpoint->path.constData());
    }
    return live;
}

bool MakeAddress(const QByteArray& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The path must be shorter than the field, so that the zeroed structure keeps a terminating
    // zero: with the 108 bytes of Linux, 107 fit and 108 do not.
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return true;
}

std::optional<QByteArray> EncodeFrame(const TWindowMessage& message)
{
    const QByteArray text = message.Text.toUtf8();
    if (text.size() > kMaxTextBytes)
        return std::nullopt;
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    char* out = frame.data();
    // The length leaves out its own four bytes: the text "abc" gives 24 - 4 + 3 = 23 in a frame of
    // 27 bytes. Number, parameters and text follow at offsets 4, 8, 16 and 24, numbers in
    // big-endian order.
    qToBigEndian(quint32(kHeaderSize - 4 + text.size()), out);
    qToBigEndian(message.Msg, out + 4);
    qToBigEndian(message.WParam, out + 8);
    qToBigEndian(message.LParam, out + 16);
    return frame + text;
}

// Complete frames at the front of the buffer, removed from it; false when the buffer does not
// begin with a well-formed frame.
bool TakeFrames(QByteArray& buffer, const std::function<void(TWindowMessage)>& deliver)
{
    while (buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(buffer.constData());
        // Valid lengths run from 20 (no text) to 65556. Checking before the frame is complete
        // keeps a wrong length from making the buffer grow while it waits for bytes.
        if (length < quint32(kHeaderSize - 4) || length > quint32(kHeaderSize - 4 + kMaxTextBytes))
            return false;
        // An incomplete frame stays in the buffer until the next read appends to it.
        if (buffer.size() < qsizetype(4 + length))
            break;
        const char* in = buffer.constData();
        TWindowMessage message;
        message.Msg = qFromBigEndian<quint32>(in + 4);
        message.WParam = qFromBigEndian<qint64>(in + 8);
        message.LParam = qFromBigEndian<qint64>(in + 16);
        message.Text = QString::fromUtf8(in + kHeaderSize, qsizetype(length) - (kHeaderSize - 4));
        // The message holds its own copy of the text by now; the pointer into the buffer must not
        // be used after this.
        buffer.remove(0, qsizetype(4 + length));
        deliver(std::move(message));
    }
    return true;
}

bool SendAll(int fd, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Each time the buffer is full the sender waits up to kSendWaitMs. If no room appears the
        // send fails, and the receiver discards the partial frame when the connection closes.
        if (n < 0 && errno == EAGAIN) {
            pollfd wait { fd, POLLOUT, 0 };
            if (::poll(&wait, 1, kSendWaitMs) > 0)
                continue;
        }
        return false;
    }
    return true;
}

bool SendFrame(const QByteArray& path, const QByteArray& frame)
{
    sockaddr_un address;
    if (!MakeAddress(path, address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // A local connect completes at once or fails (no listener, or its backlog is full).
    const bool sent = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && SendAll(fd, frame);
    ::close(fd);
    // True means that the kernel took the whole frame, not that the receiver has handled it.
    return sent;
}

} // namespace

// One accepted sender whose frame is still incomplete, with the bytes so far. It owns the
// descriptor and the notifier.
struct TMessageWindow::TConnection {
    explicit TConnection(int descriptor)
        : fd(descriptor)
    {
    }
    ~TConnection()
    {
        // The drop can come from within the notifier's own signal, so deletion is left to the
        // event loop. Disabling it first stops it from watching a descriptor number that is about
        // to be closed and may be reused.
        if (notifier) {
            notifier->setEnabled(false);
            notifier->deleteLater();
        }
        ::close(fd);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    int fd;
    QByteArray buffer;
    QSocketNotifier* notifier = nullptr;
};

TMessageWindow::TMessageWindow(const QString& className, THandler handler, QObject* parent)
    : QObject(parent)
    , className_(className)
    , handler_(std::move(handler))
{
    // Listen reports nothing when it fails: the window then still handles messages posted to it
    // directly, but other processes cannot reach it.
    Listen();
}

TMessageWindow::~TMessageWindow()
{
    connections_.clear();
    if (listenFd_ >= 0) {
        ::unlink(socketPath_.constData());
        ::close(listenFd_);
    }
}

void TMessageWindow::Listen()
{
    if (!IsPlainObjectName(className_))
        return;
    const QString folder = UserRuntimeFolder();
    if (folder.isEmpty())
        return;
    // The shift clears the top bit, so the handle is positive as a signed number; zero is drawn
    // again because ParseEndpoint and PostMessage refuse it.
    do
        handle_ = TWindowHandle(QRandomGenerator::system()->generate64() >> 1);
    while (handle_ == 0);
    const QString name = EndpointName(className_, handle_);
    // The object first: a socket without its object counts as a dead process's.
    alive_ = TNamedObject::Create(name);
    if (!alive_.IsOpen())
        return;

    // Bound under another name and renamed once it listens, so that no one finds a socket that
    // refuses connections.
    const QByteArray path = QFile::encodeName(folder + name + u".sock"_s);
    // The search lists "*.sock" only, so this name stays invisible to senders until the rename.
    const QByteArray bindPath = QFile::encodeName(folder + name + u".new"_s);
    // Filled twice below: first with the final path, just to check its length, then with the
    // temporary one, which bind uses. The order of the two calls matters.
    sockaddr_un address;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    // The final name must fit an address too.
    const bool listening = fd >= 0 && MakeAddress(path, address) && MakeAddress(bindPath, address)
        && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
        && ::listen(fd, SOMAXCONN) == 0 && ::rename(bindPath.constData(), path.constData()) == 0;
    if (!listening) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(bindPath.constData());
        // Withdraws the named object too, so that it does not stand for a window without a socket.
        alive_.Close();
        return;
    }
    listenFd_ = fd;
    socketPath_ = path;
    listenNotifier_ = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(listenNotifier_, &QSocketNotifier::activated, this, [this] { AcceptPending(); });
}

void TMessageWindow::AcceptPending()
{
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            // An interruption or a sender that gave up concerns one call only. Other errors,
            // normally EAGAIN once the queue is empty, end the loop until the notifier fires
            // again.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        // Read once right away: complete frames are delivered even if the connection is then
        // dropped, because the sender has closed it or 32 others are waiting. Leaving the scope
        // closes the descriptor.
        auto connection = std::make_unique<TConnection>(fd);
        // A sender writes its whole frame before it returns, so the frame is normally here.
        if (!ReadConnection(*connection) || connections_.size() >= kMaxOpenConnections)
            continue;
        TConnection* waiting = connection.get();
        waiting->notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
        // The raw pointer stays valid when the vector grows, since only the owning pointers move.
        // DropConnection destroys the object, so nothing may touch it afterwards.
        connect(waiting->notifier, &QSocketNotifier::activated, this, [this, waiting] {
            if (!ReadConnection(*waiting))
                DropConnection(waiting);
        });
        connections_.push_back(std::move(connection));
    }
}

// True means that more may follow; false covers the sender's close, an error and a malformed
// frame, and tells the caller to let the connection go.
bool TMessageWindow::ReadConnection(TConnection& connection)
{
    // Posting only queues the message, so no handler can free the window while this loop still
    // uses it.
    const auto deliver = [this](TWindowMessage message) { PostMessage(message); };
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(connection.fd, chunk, sizeof chunk, 0);
        if (n > 0) {
            connection.buffer.append(chunk, n);
            if (!TakeFrames(connection.buffer, deliver))
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == EAGAIN;
    }
}

void TMessageWindow::DropConnection(const TConnection* connection)
{
    std::erase_if(connections_, [connection](const auto& open) { return open.get() == connection; });
}

void TMessageWindow::PostMessage(const TWindowMessage& message)
{
    // Runs later in the window's own thread. With the window as context, Qt discards the call if
    // the window is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, message] {
            // A copy: the handler may free the window.
            const THandler handler = handler_;
            if (handler)
                handler(message);
        },
        Qt::QueuedConnection);
}

std::optional<TWindowHandle> FindWindow(const QString& className)
{
    const std::vector<TEndpoint> windows = LiveEndpoints([&className](const TEndpoint& endpoint) {
        return endpoint.className.compare(className, Qt::CaseInsensitive) == 0;
    });
    if (windows.empty())
        return std::nullopt;
    // Of several windows of the class the first in file-name order wins; handles are random, so
    // this says nothing about which is older.
    return windows.front().handle;
}

bool PostMessage(TWindowHandle window, const TWindowMessage& message)
{
    // Encoded first, so a text that is too long fails before the folder is searched.
    const std::optional<QByteArray> frame = EncodeFrame(message);
    if (!frame || window <= 0)
        return false;
    const std::vector<TEndpoint> windows
        = LiveEndpoints([window](const TEndpoint& endpoint) { return endpoint.handle == window; });
    return !windows.empty() && SendFrame(windows.front().path, *frame);
}

int BroadcastMessage(const TWindowMessage& message)
{
    const std::optional<QByteArray> frame = EncodeFrame(message);
    if (!frame)
        return 0;
    int taken = 0;
    // The filter accepts every window, those of the calling process included. The frame is encoded
    // once and shared, and a window that does not take it does not stop the others.
    for (const TEndpoint& endpoint : LiveEndpoints([](const TEndpoint&) { return true; }))
        taken += SendFrame(endpoint.path, *frame) ? 1 : 0;
    return taken;
}

quint32 RegisterWindowMessage(const QString& name)
{
    // Zero lies outside the range of results and so marks the missing name.
    if (name.isEmpty())
        return 0;
    // FNV-1a.
    quint32 hash = 2166136261u;
    for (const char byte : name.toCaseFolded().toUtf8()) {
        // Where char is signed, a byte above 127 would otherwise be widened as a negative number
        // and flip the upper bits of the hash.
        hash ^= quint8(byte);
        hash *= 16777619u;
    }
    // Maps the hash into 0xC000 to 0xFFFF: 0x12345 leaves 0x2345 and gives 0xE345. The number
    // depends on the case-folded name alone, so processes agree on it without sharing a table,
    // though two names can meet in one number.
    return 0xC000u + hash % 0x4000u;
}

} // namespace rilo
