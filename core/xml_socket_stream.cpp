/*
 * Runs an XML stream over a TCP connection that two threads share. Connect copies the profile into
 * a plan and starts a reader thread, which connects, passes the proxy and TLS handshakes, then
 * reads bytes, cuts them at whole UTF-8 sequences and hands the text to the framing code of its
 * base class. Outgoing text goes through the system code page to a sender with its own thread. The
 * reader's findings come back as codes to StreamMessage, which updates the keep-alive timer and
 * the socket and raises the events. The connection object must be marked ready before the
 * connected code is sent, because writes are refused until then.
 */
#include "core/xml_socket_stream.h"

#include "core/jabber_profile.h"
#include "core/socket_sender.h"
#include "core/xml_utils.h"
#include "platform/proxy_handshake.h"
#include "platform/system_text.h"
#include "platform/tcp_socket.h"
#include "platform/tls_socket.h"
#include "text/gb_big5.h"

#include <atomic>
#include <chrono>

using namespace Qt::StringLiterals;

namespace rilo {

// The connection shared by the stream (writes, GUI thread) and its reader (connects and
// reads). Writes are refused until the reader has finished every handshake.
class TSocketClient {
public:
    // Declared before tls_, so it is destroyed after the TLS layer that was built on it.
    TTcpSocket Tcp;

    // Called at the start of an attempt: a retry must not write through the TLS layer of the
    // attempt before it, so the ready flag falls before that layer is dropped.
    void ResetForAttempt()
    {
        ready_.store(false);
        tls_.reset();
    }
    void SetTls(std::unique_ptr<TTlsSocket> tls) { tls_ = std::move(tls); }
    // Published before "connected" is handed over; the GUI thread reads the channel only after.
    void SetReady() { ready_.store(true, std::memory_order_release); }
    // The acquire load pairs with the release store in SetReady: a thread that sees true also sees
    // the tls_ pointer set before it, which has no lock of its own.
    bool Connected() const { return ready_.load(std::memory_order_acquire) && Tcp.IsConnected(); }

    void Write(const QByteArray& bytes)
    {
        if (!Connected())
            throw ESocketError(TSocketErrorKind::ClosedLocally, u"Not connected"_s);
        Channel().WriteAll(bytes);
    }
    QByteArray Read(qsizetype maxBytes) { return Channel().ReadSome(maxBytes); }
    // Cancels the TCP socket and leaves tls_ in place, since the reader may still be inside a read
    // that goes through it.
    void Close() { Tcp.Cancel(); }

private:
    TByteChannel& Channel() { return tls_ ? static_cast<TByteChannel&>(*tls_) : Tcp; }

    std::unique_ptr<TTlsSocket> tls_;
    std::atomic<bool> ready_{false};
};

namespace {

// Length of the UTF-8 sequence a lead byte starts, and the range of its first trail byte;
// 0 for a byte that cannot lead.
int SequenceLength(unsigned char lead, unsigned char& low, unsigned char& high)
{
    // The usual trail range; the cases below narrow it where the first trail byte decides whether
    // the sequence is valid.
    low = 0x80;
    high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead == 0xE0) {
        // A smaller trail byte would encode a character below U+0800, which has a shorter form.
        low = 0xA0;
        return 3;
    }
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return 3;
    if (lead == 0xED) {
        high = 0x9F; // no surrogates
        return 3;
    }
    if (lead == 0xF0) {
        // Keeps out overlong forms of characters below U+10000.
        low = 0x90;
        return 4;
    }
    if (lead >= 0xF1 && lead <= 0xF3)
        return 4;
    if (lead == 0xF4) {
        // The highest character is U+10FFFF, encoded F4 8F BF BF.
        high = 0x8F;
        return 4;
    }
    return 0;
}

[[noreturn]] void InvalidUtf8()
{
    throw EXMLStream(u"Received text is not valid UTF-8"_s);
}

} // namespace

// Scans without decoding and then converts the checked prefix in one go. With 41 E4 BD pending, i
// stops at 1: "A" is returned and E4 BD waits for its third byte. When it throws, pending is left
// as it was.
QString TakeUtf8Text(QByteArray& pending)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(pending.constData());
    const qsizetype n = pending.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        unsigned char low = 0;
        unsigned char high = 0;
        const int length = SequenceLength(lead, low, high);
        if (length == 0)
            InvalidUtf8();
        bool complete = true;
        for (int k = 1; k < length; ++k) {
            if (i + k >= n) {
                complete = false;
                break;
            }
            const unsigned char trail = bytes[i + k];
            // Trail bytes are checked as far as they have arrived, so E4 41 is refused at once
            // instead of waiting for a third byte.
            if (k == 1 ? (trail < low || trail > high) : (trail < 0x80 || trail > 0xBF))
                InvalidUtf8();
        }
        if (!complete)
            break; // the rest comes with the next read
        i += length;
    }
    const QString text = QString::fromUtf8(pending.constData(), i);
    pending.remove(0, i);
    return text;
}

TBig5Conversion::TBig5Conversion()
    : GbToBig5([](const QByteArray& gb) { return rilo::GbToBig5(gb); })
    , Big5ToGb([](const QByteArray& big) { return rilo::Big5ToGb(big); })
{
}

QString DecodeWireText(const QString& text, const TBig5Conversion& big5)
{
    // The trip through code page 936 is what limits the characters; the bytes are then decoded
    // again, as Big5 if the system uses 950 and a converter is set, otherwise as 936.
    const QByteArray gb = WideToCodePage(text, 936);
    if (SystemCodePage() == 950 && big5.GbToBig5)
        return CodePageToWide(big5.GbToBig5(gb), 950);
    return CodePageToWide(gb, 936);
}

QByteArray EncodeWireText(const QString& text, const TBig5Conversion& big5)
{
    if (SystemCodePage() == 950) {
        const QByteArray big = WideToCodePage(text, 950);
        // Without a converter the text keeps its Big5 characters and is only limited to what code
        // page 950 holds.
        if (big5.Big5ToGb)
            return GbToUtf8(big5.Big5ToGb(big));
        return CodePageToWide(big, 950).toUtf8();
    }
    return GbToUtf8(WideToCodePage(text, 936));
}

// Copies what the reader needs, so the reader thread does not touch the profile. An empty Host
// falls back to the server name, while ServerName stays the server even when Host differs.
TSocketConnectPlan MakeConnectPlan(const TJabberProfile& profile)
{
    TSocketConnectPlan plan;
    plan.Host = profile.Host.isEmpty() ? profile.Server : profile.Host;
    plan.Port = profile.Port;
    plan.ServerName = profile.Server;
    plan.Ssl = profile.Ssl;
    // A type outside 1 to 4 becomes 0, a direct connection: 5 gives 0, 3 stays 3.
    plan.ProxyType = (profile.SocksType >= 1 && profile.SocksType <= 4) ? profile.SocksType : 0;
    plan.ProxyHost = profile.SocksHost;
    plan.ProxyPort = profile.SocksPort;
    plan.ProxyAuth = profile.SocksAuth;
    plan.ProxyUserName = WideToAnsi(profile.SocksUsername);
    plan.ProxyPassword = WideToAnsi(profile.SocksPassword);
    return plan;
}

// ---------------------------------------------------------------------------------------------
// TXMLSocketStream

TXMLSocketStream::TXMLSocketStream(const QString& rootName, TSocketStreamSettings settings,
    std::unique_ptr<TTimer> keepAlive)
    : TXMLStream(rootName)
    , settings_(std::move(settings))
    , keepAlive_(keepAlive ? std::move(keepAlive) : MakeQtTimer())
{
    keepAlive_->Stop();
    keepAlive_->SetHandler([this] { KeepAlive(); });
}

TXMLSocketStream::~TXMLSocketStream()
{
    // The reader is detached first, so that the closing of the socket below is not reported to a
    // stream that is being destroyed.
    ForgetReader();
    keepAlive_->Stop();
    keepAlive_->SetHandler({});
    FreeSocket();
}

void TXMLSocketStream::Connect(TJabberProfile& profile)
{
    profile_ = &profile;
    const TSocketConnectPlan plan = MakeConnectPlan(profile);
    serverName_ = profile.Server;
    // Ends the connection of an earlier Connect; its reader is let go in SetReaderThread further
    // down.
    FreeSocket();
    client_ = std::make_shared<TSocketClient>();
    TSocketSender::TTarget target;
    // The target gets the shared pointer along with two raw uses of the same object, Socket and
    // the Write lambda, which are valid only while the client lives.
    target.Keep = client_;
    target.Socket = &client_->Tcp;
    target.Write = [client = client_.get()](const QByteArray& bytes) { client->Write(bytes); };
    TSocketSender::TOptions options;
    options.StallLimitMs = settings_.SendStallLimitMs;
    sender_ = std::make_unique<TSocketSender>(std::move(target), settings_.Timers, options);
    auto thread = std::make_shared<TSocketThread>(this, RootName(), client_, plan, settings_);
    // The reader is stored before it starts, so the stream already knows it when its first code
    // arrives.
    SetReaderThread(thread);
    thread->Start();
}

// Does nothing before Connect or after the socket was freed. The data event shows the text as
// given, before the code page conversion, and is raised even if the write then fails.
void TXMLSocketStream::Send(const QString& text)
{
    if (!client_)
        return;
    DoDataEvent(stream_data_out, text);
    if (!Write(EncodeWireText(text, settings_.Big5))) {
        keepAlive_->Stop();
        return;
    }
    // Sending starts the interval anew, so the keep-alive fills silences rather than adding to
    // traffic.
    keepAlive_->Start(kKeepAliveInterval);
}

// Needs a non-null client_, which both callers check. True means that the sender accepted the
// bytes, not that the server has them.
bool TXMLSocketStream::Write(const QByteArray& bytes)
{
    if (!client_->Connected()) {
        qWarning("Stream write failed: not connected");
        return false;
    }
    if (!sender_->Send(bytes)) {
        qWarning("Stream write failed: the connection has failed");
        return false;
    }
    return true;
}

qsizetype TXMLSocketStream::PendingSend() const
{
    return sender_ ? sender_->Pending() : 0;
}

bool TXMLSocketStream::SendStalled() const
{
    return sender_ && sender_->Stalled();
}

void TXMLSocketStream::Disconnect()
{
    keepAlive_->Stop();
    // No TLS close-down: the connection ends once what was sent is out, and the reader reports
    // it.
    if (client_ && client_->Connected())
        sender_->CloseWhenSent();
}

void TXMLSocketStream::KeepAlive()
{
    if (!client_ || !client_->Connected())
        return;
    // The four spaces are plain whitespace between elements; they are used once the server has
    // shown, by an "alive" element, that aliveMode_ can drop to 0.
    const QString text = aliveMode_ == 1 ? u"<alive/>"_s : u"    "_s;
    DoDataEvent(stream_data_out, text);
    Write(text.toLatin1());
}

void TXMLSocketStream::FreeSocket()
{
    if (!client_)
        return;
    // A connection being closed ends once what was sent is out (or the socket's write limit
    // passes): its sending thread cancels it.
    const bool closing = sender_->Closing();
    sender_.reset();
    if (!closing)
        client_->Close();
    client_.reset();
}

// Turns a reader's code into state changes and events. The local shared pointer keeps the reader
// usable after ForgetReader. A tag or data code takes one entry from the reader's queue, matching
// the one entry queued for it.
void TXMLSocketStream::StreamMessage(TStreamCode code)
{
    const std::shared_ptr<TParseThread> reader = ReaderThread();
    switch (code) {
    case stream_code_tag: {
        if (!reader)
            return;
        std::unique_ptr<TXMLTag> tag = reader->PopTag();
        if (!tag)
            return;
        // Handled here and not passed to the listeners.
        if (tag->GetName() == u"alive"_s) {
            aliveMode_ = 0;
            return;
        }
        DoCallbacks(u"xml"_s, std::move(tag));
        return;
    }
    case stream_code_error:
    case stream_code_timeout: {
        // The socket goes before the events are raised, so a listener that calls Connect starts
        // from a clean state and its new connection is not freed afterwards.
        FreeSocket();
        if (reader) {
            const QString text = reader->PopData();
            if (!text.isEmpty())
                DoDataEvent(stream_data_in, text);
        }
        keepAlive_->Stop();
        active_ = false;
        ForgetReader();
        // False means that a listener freed the stream, so no member may be touched after it.
        if (!DoCallbacks(code == stream_code_timeout ? u"commtimeout"_s : u"commerror"_s))
            return;
        DoCallbacks(u"disconnected"_s);
        return;
    }
    case stream_code_socket_close:
        // Closes the connection without raising an event.
        if (client_ && client_->Connected())
            client_->Close();
        ForgetReader();
        keepAlive_->Stop();
        return;
    case stream_code_connected:
        if (client_)
            localAddress_ = client_->Tcp.LocalAddress();
        active_ = true;
        keepAlive_->Start(kKeepAliveInterval);
        DoCallbacks(u"connected"_s);
        return;
    case stream_code_disconnected:
        FreeSocket();
        keepAlive_->Stop();
        active_ = false;
        ForgetReader();
        DoCallbacks(u"disconnected"_s);
        return;
    case stream_code_data:
        if (reader) {
            const QString text = reader->PopData();
            if (!text.isEmpty())
                DoDataEvent(stream_data_in, text);
        }
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------------
// TSocketThread

TSocketThread::TSocketThread(TXMLStream* stream, const QString& rootName,
    std::shared_ptr<TSocketClient> client, const TSocketConnectPlan& plan,
    const TSocketStreamSettings& settings)
    : TParseThread(stream, rootName)
    , client_(std::move(client))
    , plan_(plan)
    , settings_(settings)
{
}

TSocketThread::~TSocketThread() = default;

void TSocketThread::Terminate()
{
    // The flag is set before the lock is taken: a thread in WaitAfterProxy either sees it when it
    // tests the condition or is already waiting and gets the wake-up.
    TParseThread::Terminate();
    std::lock_guard<std::mutex> guard(waitLock_);
    waitCond_.notify_all();
}

QString TSocketThread::ErrorText() const
{
    std::lock_guard<std::mutex> guard(waitLock_);
    return errorText_;
}

// One step of the base class loop. Until connected_ is set each call is a connection attempt;
// after that each call is one read.
void TSocketThread::Run()
{
    if (!client_) {
        Terminate();
        return;
    }
    if (!connected_) {
        ConnectStep();
        return;
    }
    if (!client_->Connected()) {
        // Closed locally: an orderly end.
        client_.reset();
        Terminate();
        Notify(stream_code_disconnected);
        return;
    }
    ReadStep();
}

void TSocketThread::ConnectStep()
{
    // An attempt starts from a plain, unready connection, whatever the last one left behind.
    client_->ResetForAttempt();
    try {
        const bool viaProxy = plan_.ProxyType != 0;
        TTcpSocket& tcp = client_->Tcp;
        tcp.Connect(viaProxy ? plan_.ProxyHost : plan_.Host, viaProxy ? plan_.ProxyPort : plan_.Port,
            settings_.ConnectTimeoutMs);
        tcp.SetNoDelay(true);
        TProxyCredentials credentials;
        credentials.Use = plan_.ProxyAuth;
        credentials.UserName = plan_.ProxyUserName;
        credentials.Password = plan_.ProxyPassword;
        switch (plan_.ProxyType) {
        case 1:
        case 2:
            // The last argument selects SOCKS 4A, where the proxy resolves the host name.
            Socks4Connect(tcp, plan_.Host, plan_.Port, credentials, plan_.ProxyType == 2);
            break;
        case 3:
            Socks5Connect(tcp, plan_.Host, plan_.Port, credentials);
            break;
        case 4:
            HttpConnect(tcp, plan_.Host, plan_.Port, credentials);
            break;
        default:
            break;
        }
        if (plan_.Ssl) {
            // TLS runs inside the proxy tunnel, so this has to follow the proxy handshake. The
            // certificate name is the server's, not the proxy's.
            auto tls = std::make_unique<TTlsSocket>(tcp);
            TTlsOptions options;
            options.VerifyName = plan_.ServerName;
            options.CaFile = settings_.CaFile;
            options.HandshakeTimeoutMs = settings_.ConnectTimeoutMs;
            options.OnStatus = [this](const QString& text) { QueueData(text); };
            tls->Handshake(options);
            client_->SetTls(std::move(tls));
        }
        client_->SetReady();
    } catch (const ESocketError& error) {
        // Returning lets the loop call Run again. With three attempts the counter goes 2, 1, 0:
        // two time-outs are retried and the third is thrown. Other errors are thrown at once and
        // use up no attempt.
        if (error.Kind() == TSocketErrorKind::TimedOut && --attemptsLeft_ > 0) {
            qWarning("Connection attempt timed out; trying again");
            return;
        }
        attemptsLeft_ = kConnectAttempts;
        throw;
    }
    Notify(stream_code_connected);
    WaitAfterProxy();
    // Set last: a failure while "connected" is being handed over still counts as a failure to
    // connect in HandleException.
    connected_ = true;
    attemptsLeft_ = kConnectAttempts;
}

// Delays the first read, not the connected event, which has already been sent. Terminate cuts the
// wait short.
void TSocketThread::WaitAfterProxy()
{
    if (!settings_.ProxyInUse || !settings_.ProxyInUse() || settings_.ProxyDelayMs <= 0)
        return;
    std::unique_lock<std::mutex> guard(waitLock_);
    waitCond_.wait_for(guard, std::chrono::milliseconds(settings_.ProxyDelayMs),
        [this] { return Terminated(); });
}

void TSocketThread::ReadStep()
{
    const QByteArray bytes = client_->Read(kReadSize);
    if (bytes.isEmpty()) {
        // The peer closed the connection in an orderly way.
        client_.reset();
        Terminate();
        Notify(stream_code_disconnected);
        return;
    }
    // Bytes left from an earlier read come first, so a character split between two reads is joined
    // here.
    pendingBytes_ += bytes;
    const QString text = TakeUtf8Text(pendingBytes_);
    // The text is empty when the read brought only part of a character; that is not the end of the
    // connection.
    if (text.isEmpty() || Terminated())
        return;
    Receive(DecodeWireText(text, settings_.Big5));
}

// Chooses the code to report. Once connected, a local close is an ordinary disconnect and anything
// else an error. Before that, a time-out has its own code, so the stream can raise "commtimeout"
// instead of "commerror".
void TSocketThread::HandleException(const std::exception& error)
{
    {
        std::lock_guard<std::mutex> guard(waitLock_);
        errorText_ = QString::fromUtf8(error.what());
    }
    client_.reset();
    const auto* socketError = dynamic_cast<const ESocketError*>(&error);
    TStreamCode code = stream_code_error;
    if (connected_) {
        connected_ = false;
        if (socketError && socketError->Kind() == TSocketErrorKind::ClosedLocally)
            code = stream_code_disconnected;
    } else if (socketError && socketError->Kind() == TSocketErrorKind::TimedOut) {
        code = stream_code_timeout;
    }
    // A freed stream detaches its reader first: nothing failed then.
    if (code != stream_code_disconnected && HasStream())
        qWarning("Stream connection failed: %s", error.what());
    NotifyQuietly(code);
}

void TSocketThread::Finished()
{
    // Drops the reader's share of the connection, which may be the last one.
    client_.reset();
}

} // namespace rilo
