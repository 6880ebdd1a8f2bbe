#pragma once

#include "core/timer.h"
#include "core/xml_stream.h"

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace rilo {

class TJabberProfile;
class TSocketClient;
class TSocketSender;

// GB2312 <-> Big5 byte conversions, used when the system code page is 950. They are the text
// layer's tables unless replaced.
struct TBig5Conversion {
    TBig5Conversion();

    std::function<QByteArray(const QByteArray&)> GbToBig5;
    std::function<QByteArray(const QByteArray&)> Big5ToGb;
};

// What the socket stream takes from the program's context.
struct TSocketStreamSettings {
    // True while the active profile uses a proxy (read on the reader thread: must be
    // thread-safe). The reader then waits ProxyDelayMs after connecting.
    std::function<bool()> ProxyInUse;
    int ProxyDelayMs = 1000;
    int ConnectTimeoutMs = 20000;
    // PEM file of the roots trusted for TLS; empty for the system's store.
    QString CaFile;
    // Timers of the sending thread's stall watch; empty for Qt timers.
    TTimerSource Timers;
    // A server that takes nothing of what is sent for this long ends the connection.
    int SendStallLimitMs = 60000;
    TBig5Conversion Big5;
};

// Takes the longest prefix of pending that is whole UTF-8 and returns it decoded; an
// incomplete sequence at the end stays pending. Throws EXMLStream for bytes that are not
// UTF-8.
QString TakeUtf8Text(QByteArray& pending);

// Received text limited to what code page 936 holds; under code page 950 turned into Big5
// characters.
QString DecodeWireText(const QString& text, const TBig5Conversion& big5);
// Outgoing text through the system code page (Big5 under 950 turned into GB2312), as UTF-8.
QByteArray EncodeWireText(const QString& text, const TBig5Conversion& big5);

// Where and how the reader connects.
struct TSocketConnectPlan {
    QString Host;          // the XMPP host
    int Port = 0;
    QString ServerName;    // the XMPP domain the certificate must be issued for
    bool Ssl = false;
    int ProxyType = 0;     // 0 none, 1 SOCKS 4, 2 SOCKS 4A, 3 SOCKS 5, 4 HTTP CONNECT
    QString ProxyHost;
    int ProxyPort = 0;
    bool ProxyAuth = false;
    QByteArray ProxyUserName; // system code page
    QByteArray ProxyPassword;
};

TSocketConnectPlan MakeConnectPlan(const TJabberProfile& profile);

// The XMPP stream over one TCP connection, direct or through a proxy, optionally with TLS.
class TXMLSocketStream : public TXMLStream {
public:
    static constexpr int kKeepAliveInterval = 30000;

    explicit TXMLSocketStream(const QString& rootName, TSocketStreamSettings settings = {},
        std::unique_ptr<TTimer> keepAlive = nullptr);
    ~TXMLSocketStream() override;

    void Connect(TJabberProfile& profile) override;
    void Send(const QString& text) override;
    void Disconnect() override;
    void StreamMessage(TStreamCode code) override;

    // The keep-alive timer's handler.
    void KeepAlive();
    void FreeSocket();

    // 1: the keep-alive sends "<alive/>"; 0 once the server has sent an "alive" element.
    int AliveMode() const { return aliveMode_; }
    bool KeepAliveEnabled() const { return keepAlive_->IsActive(); }
    TJabberProfile* Profile() const { return profile_; }
    // Bytes sent and not yet written to the connection; whether the server takes none now.
    qsizetype PendingSend() const;
    bool SendStalled() const;

private:
    // Queues the bytes for the connection; false (and a warning) when it is not up.
    bool Write(const QByteArray& bytes);

    TSocketStreamSettings settings_;
    std::unique_ptr<TTimer> keepAlive_;
    std::shared_ptr<TSocketClient> client_;
    // Writes what is sent on a thread of its own: the GUI thread never waits for the server.
    std::unique_ptr<TSocketSender> sender_;
    TJabberProfile* profile_ = nullptr;
    int aliveMode_ = 1;
};

// The socket stream's reader: connects (up to three attempts on time-outs), then reads,
// decodes and frames.
class TSocketThread : public TParseThread {
public:
    static constexpr int kConnectAttempts = 3;
    static constexpr qsizetype kReadSize = 8192;

    TSocketThread(TXMLStream* stream, const QString& rootName, std::shared_ptr<TSocketClient> client,
        const TSocketConnectPlan& plan, const TSocketStreamSettings& settings);
    ~TSocketThread() override;

    void Terminate() override;
    // Why the reader ended; empty while it runs.
    QString ErrorText() const;

protected:
    void Run() override;
    void HandleException(const std::exception& error) override;
    void Finished() override;

private:
    void ConnectStep();
    void ReadStep();
    void WaitAfterProxy();

    std::shared_ptr<TSocketClient> client_;
    TSocketConnectPlan plan_;
    TSocketStreamSettings settings_;
    bool connected_ = false;
    int attemptsLeft_ = kConnectAttempts;
    QByteArray pendingBytes_;

    mutable std::mutex waitLock_;
    std::condition_variable waitCond_;
    QString errorText_;
};

} // namespace rilo
