#pragma once

#include "platform/named_objects.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;

namespace rilo {

// A window message: its number, two parameters and an optional text.
struct TWindowMessage {
    quint32 Msg = 0;
    qint64 WParam = 0;
    qint64 LParam = 0;
    QString Text;

    bool operator==(const TWindowMessage&) const = default;
};

// Names a window endpoint among every endpoint of the user; never 0.
using TWindowHandle = qint64;

// The window of a class that other processes of the same user can find and post messages to.
// Each window is a listening local socket "<class>.<handle>.sock" in UserRuntimeFolder(),
// kept alive by the named object "<class>.<handle>"; a socket whose object is gone belongs to
// a dead process and is removed by whoever comes across it.
//
// A posted message is one frame on a connection of its own: a 32-bit length of the rest, the
// number (32 bits), the two parameters (64 bits each), all big-endian, then the text in UTF-8.
// Frames are read as their connections are accepted, so the messages that one thread posts
// to a window arrive in the order it posted them. Every message, from another process or from
// this one, reaches the handler through the GUI thread's event queue: it runs after the
// handler that is running when it arrives, and never after the window is gone.
class TMessageWindow : public QObject {
public:
    using THandler = std::function<void(const TWindowMessage&)>;

    // Opens the endpoint; IsListening() tells whether that worked (the class name must be a
    // plain name, IsPlainObjectName).
    explicit TMessageWindow(const QString& className, THandler handler = {}, QObject* parent = nullptr);
    ~TMessageWindow() override;
    TMessageWindow(const TMessageWindow&) = delete;
    TMessageWindow& operator=(const TMessageWindow&) = delete;

    void SetHandler(THandler handler) { handler_ = std::move(handler); }
    bool IsListening() const { return listenFd_ >= 0; }
    const QString& ClassName() const { return className_; }
    TWindowHandle Handle() const { return handle_; }

    // Posts a message to this window from its own process, from any thread while the window
    // exists: it runs on the window's thread after the current handler.
    void PostMessage(const TWindowMessage& message);

private:
    struct TConnection;

    void Listen();
    void AcceptPending();
    // Reads what the connection holds and delivers its complete frames; false once it is done
    // (ended, failed or malformed).
    bool ReadConnection(TConnection& connection);
    void DropConnection(const TConnection* connection);

    QString className_;
    THandler handler_;
    TWindowHandle handle_ = 0;
    TNamedObject alive_;
    QByteArray socketPath_;
    int listenFd_ = -1;
    QSocketNotifier* listenNotifier_ = nullptr;
    // Connections whose frame has not fully arrived yet.
    std::vector<std::unique_ptr<TConnection>> connections_;
};

// Some live window of the class (the system's FindWindow), or nothing.
std::optional<TWindowHandle> FindWindow(const QString& className);

// Posts the message to the window (the system's PostMessage); false when the window is gone
// or its queue does not take the message. Never waits for the receiver; any thread may post.
bool PostMessage(TWindowHandle window, const TWindowMessage& message);

// Posts the message to every live window of the user, of any class, this process's included;
// the number of windows that took it.
int BroadcastMessage(const TWindowMessage& message);

// The number of a registered message (the system's RegisterWindowMessage): the same in every
// process for the same name, whatever its letter case, in 0xC000..0xFFFF; 0 for an empty name.
// The number is derived from the name alone (a hash of its case-folded UTF-8 form), so that no
// process has to keep a table; the names the program registers are checked to differ.
quint32 RegisterWindowMessage(const QString& name);

} // namespace rilo
