/*
 * Runs a TLS client over an already connected TTcpSocket with OpenSSL, which reads and writes the
 * descriptor directly. Handshake comes first and sets up verification; WriteAll and ReadSome then
 * carry the data. Each of them tries the library call under the io_ mutex, and when the library
 * needs the network it releases the mutex, waits on the TCP socket and tries again. Cancellation
 * also comes from the TCP socket, whose waits throw and whose flag is checked when a library call
 * fails.
 */
#include "platform/tls_socket.h"

#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <csignal>
#include <cerrno>
#include <pthread.h>

#include <chrono>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Empties this thread's OpenSSL error queue, oldest entry first, so a second call straight after
// gives an empty text.
QString OpenSslErrors()
{
    QStringList texts;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256] = {};
        ERR_error_string_n(code, buffer, sizeof buffer);
        texts.append(QString::fromLatin1(buffer));
    }
    return texts.join(u"; "_s);
}

bool IsIpLiteral(const QString& name)
{
    const QByteArray bytes = name.toUtf8();
    unsigned char address[16];
    return inet_pton(AF_INET, bytes.constData(), address) == 1
        || inet_pton(AF_INET6, bytes.constData(), address) == 1;
}

// The TLS library writes with write(), which raises SIGPIPE on a connection the peer has
// reset. Blocks the signal on this thread for the guard's life and drops one it raised.
class SigPipeGuard {
public:
    SigPipeGuard()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        sigset_t pending;
        sigpending(&pending);
        // A SIGPIPE that was pending before the guard came from elsewhere; the destructor must
        // leave it for its own receiver.
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
        pthread_sigmask(SIG_BLOCK, &pipe, &saved_);
    }
    ~SigPipeGuard()
    {
        if (!wasPending_) {
            sigset_t pending;
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                sigset_t pipe;
                sigemptyset(&pipe);
                sigaddset(&pipe, SIGPIPE);
                const timespec zero{0, 0};
                // The zero time-out takes the pending signal without waiting; only an interruption
                // by another signal repeats the call.
                while (sigtimedwait(&pipe, nullptr, &zero) == -1 && errno == EINTR) {
                }
            }
        }
        // Comes last: unblocking with the signal still pending would deliver it, by default ending
        // the process.
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    SigPipeGuard(const SigPipeGuard&) = delete;
    SigPipeGuard& operator=(const SigPipeGuard&) = delete;

private:
    sigset_t saved_;
    bool wasPending_ = false;
};

} // namespace

TTlsSocket::TTlsSocket(TTcpSocket& socket)
    : socket_(socket)
{
}

TTlsSocket::~TTlsSocket()
{
    // Freeing the connection leaves the descriptor open, since SSL_set_fd does not hand over
    // ownership; the TCP socket closes it.
    if (ssl_)
        SSL_free(ssl_);
    if (context_)
        SSL_CTX_free(context_);
}

void TTlsSocket::InfoCallback(const ssl_st* ssl, int where, int /*ret*/)
{
    // During the handshake this runs inside SSL_connect with io_ held. A status handler must
    // therefore not call methods of this object that lock, such as Protocol, or the thread blocks
    // on itself.
    auto* self = static_cast<TTlsSocket*>(SSL_get_app_data(ssl));
    if (!self || !self->onStatus_)
        return;
    if (where & (SSL_CB_HANDSHAKE_START | SSL_CB_HANDSHAKE_DONE)) {
        self->onStatus_(
            u"SSL status: \"%1\""_s.arg(QString::fromLatin1(SSL_state_string_long(ssl))));
    }
}

void TTlsSocket::Handshake(const TTlsOptions& options)
{
    std::lock_guard<std::mutex> guard(io_);
    const auto fail = [](const QString& message) {
        throw ESocketError(TSocketErrorKind::Tls, message);
    };
    // ssl_ stays set even when the handshake fails later on, so another try needs a new object.
    if (ssl_)
        fail(u"TLS already started"_s);
    // Without an expected name, a trusted certificate issued to some other host would pass the
    // verification.
    if (options.VerifyName.isEmpty())
        fail(u"No name to verify the server's certificate against"_s);
    // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
    // could turn a plain "try again" into a failure.
    ERR_clear_error();
    context_ = SSL_CTX_new(TLS_client_method());
    if (!context_)
        fail(u"TLS unavailable: %1"_s.arg(OpenSslErrors()));
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    // With this mode a certificate that fails verification breaks off the handshake; a client's
    // default would carry on regardless.
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    // A given file takes the place of the system's store rather than adding to it.
    if (!options.CaFile.isEmpty()) {
        if (SSL_CTX_load_verify_locations(context_, options.CaFile.toLocal8Bit().constData(), nullptr) != 1)
            fail(u"CA file %1 unusable: %2"_s.arg(options.CaFile, OpenSslErrors()));
    } else if (SSL_CTX_set_default_verify_paths(context_) != 1) {
        fail(u"System CA store unusable: %1"_s.arg(OpenSslErrors()));
    }
    ssl_ = SSL_new(context_);
    if (!ssl_)
        fail(u"TLS unavailable: %1"_s.arg(OpenSslErrors()));
    // The second option reports a connection closed without TLS's own closing message as a normal
    // end, so ReadSome returns empty in both cases.
    SSL_set_options(ssl_, SSL_OP_NO_RENEGOTIATION | SSL_OP_IGNORE_UNEXPECTED_EOF);
    // Partial writes let SSL_write return after one record of at most 16384 bytes: 40000 bytes can
    // go as 16384, 16384 and 7232, and the reader may take the lock in between.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_app_data(ssl_, this);
    onStatus_ = options.OnStatus;
    SSL_set_info_callback(ssl_, &TTlsSocket::InfoCallback);
    SSL_set_fd(ssl_, socket_.Descriptor());

    const QByteArray name = options.VerifyName.toUtf8();
    // An address is compared with the certificate's IP entries and not sent as server name,
    // because that extension carries host names only.
    if (IsIpLiteral(options.VerifyName)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), name.constData()) != 1)
            fail(u"Cannot verify against %1"_s.arg(options.VerifyName));
    } else {
        // Tells the server which host is wanted, so that one serving several can pick the right
        // certificate; the next call sets the name that certificate is checked against.
        SSL_set_tlsext_host_name(ssl_, name.constData());
        if (SSL_set1_host(ssl_, name.constData()) != 1)
            fail(u"Cannot verify against %1"_s.arg(options.VerifyName));
    }

    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::milliseconds(options.HandshakeTimeoutMs);
    for (;;) {
        const SigPipeGuard noSigPipe;
        const int rc = SSL_connect(ssl_);
        if (rc == 1)
            break;
        const int error = SSL_get_error(ssl_, rc);
        bool ready = true;
        if (error == SSL_ERROR_WANT_READ) {
            ready = socket_.WaitReadable(RemainingMs(deadline));
        } else if (error == SSL_ERROR_WANT_WRITE) {
            ready = socket_.WaitWritable(RemainingMs(deadline));
        } else {
            if (socket_.Cancelled())
                throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
            // Separates a rejected certificate from other handshake failures, so that the message
            // can give the reason, such as an expired certificate.
            const long verify = SSL_get_verify_result(ssl_);
            if (verify != X509_V_OK) {
                fail(u"Server certificate not trusted for %1: %2"_s.arg(options.VerifyName,
                    QString::fromLatin1(X509_verify_cert_error_string(verify))));
            }
            const QString details = OpenSslErrors();
            fail(u"TLS handshake failed%1"_s.arg(details.isEmpty() ? QString() : u": "_s + details));
        }
        if (!ready)
            throw ESocketError(TSocketErrorKind::TimedOut, u"TLS handshake timed out"_s);
    }
}

// The lock is released between records, so two threads writing at once would mix their bytes; keep
// to one writer.
void TTlsSocket::WriteAll(const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        int error = SSL_ERROR_NONE;
        {
            std::lock_guard<std::mutex> guard(io_);
            if (!ssl_ || !socket_.IsConnected())
                throw ESocketError(TSocketErrorKind::ClosedLocally, u"Not connected"_s);
            ERR_clear_error();
            const SigPipeGuard noSigPipe;
            // After a "want" result OpenSSL expects the same data again; done has not moved, so
            // the next round repeats the call unchanged.
            const int rc = SSL_write(ssl_, bytes.constData() + done, static_cast<int>(bytes.size() - done));
            if (rc > 0) {
                done += rc;
                continue;
            }
            error = SSL_get_error(ssl_, rc);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                if (socket_.Cancelled())
                    throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
                throw ESocketError(TSocketErrorKind::Other, u"TLS write failed: %1"_s.arg(OpenSslErrors()));
            }
        }
        // Waiting happens outside the lock, so that the reader can drain the connection
        // meanwhile (the peer may be waiting for that before it reads again).
        const bool ready = error == SSL_ERROR_WANT_WRITE ? socket_.WaitWritable(writeTimeoutMs_)
                                                         : socket_.WaitReadable(writeTimeoutMs_);
        if (!ready)
            throw ESocketError(TSocketErrorKind::TimedOut, u"Write timed out"_s);
    }
}

QByteArray TTlsSocket::ReadSome(qsizetype maxBytes)
{
    QByteArray buffer(maxBytes, Qt::Uninitialized);
    for (;;) {
        int error = SSL_ERROR_NONE;
        {
            std::lock_guard<std::mutex> guard(io_);
            if (!ssl_)
                throw ESocketError(TSocketErrorKind::ClosedLocally, u"Not connected"_s);
            ERR_clear_error();
            const SigPipeGuard noSigPipe;
            // Tried before any wait, because bytes the library has already decrypted do not make
            // the descriptor readable. maxBytes must be positive and fit an int.
            const int rc = SSL_read(ssl_, buffer.data(), static_cast<int>(maxBytes));
            if (rc > 0) {
                buffer.truncate(rc);
                return buffer;
            }
            error = SSL_get_error(ssl_, rc);
            if (error == SSL_ERROR_ZERO_RETURN)
                return QByteArray();
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                if (socket_.Cancelled())
                    throw ESocketError(TSocketErrorKind::ClosedLocally, u"Socket closed"_s);
                throw ESocketError(TSocketErrorKind::Other, u"TLS read failed: %1"_s.arg(OpenSslErrors()));
            }
        }
        // Waiting happens outside the lock, so that a writer is not held up meanwhile.
        if (error == SSL_ERROR_WANT_READ)
            socket_.WaitReadable(-1);
        else
            socket_.WaitWritable(-1);
    }
}

QString TTlsSocket::Protocol() const
{
    std::lock_guard<std::mutex> guard(io_);
    return ssl_ ? QString::fromLatin1(SSL_get_version(ssl_)) : QString();
}

void ReleaseTlsThreadState()
{
    // Belongs after the thread's last OpenSSL call, since a later one may set up such state again.
    OPENSSL_thread_stop();
}

} // namespace rilo
