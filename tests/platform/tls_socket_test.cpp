/*
 * Performs TLS handshakes with a test server whose certificates come from a test CA, then sends
 * data over the result. Each TTlsSocket is laid over a TTcpSocket that is already connected, and
 * is declared after it so that it is destroyed first. Handshake takes the name to verify and the
 * CA file from the options and throws ESocketError when it refuses the server. WriteAll and
 * ReadSome follow a handshake that passed.
 */
#include "platform/tls_socket.h"

#include "support/tls_test_certs.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <thread>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::TestPki;
using test::TestServer;

TEST(TlsSocket, VerifiesTheServerAgainstTheCaAndTheName)
{
    TestPki pki;
    TestServer server(test::TlsScript(pki, [](SSL* ssl) {
        const QByteArray got = test::TlsReadUntil(ssl, "\n");
        test::TlsSend(ssl, "secure:" + got);
    }));
    for (const QString& name : {u"127.0.0.1"_s, u"localhost"_s}) {
        TTcpSocket socket;
        socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
        TTlsSocket tls(socket);
        QStringList status;
        TTlsOptions options;
        options.VerifyName = name;
        options.CaFile = pki.CaFile();
        // The callback writes into status by reference, so status is declared before the options
        // that hold the callback.
        options.OnStatus = [&](const QString& text) { status.append(text); };
        ASSERT_NO_THROW(tls.Handshake(options)) << name.toStdString();
        EXPECT_TRUE(tls.Protocol() == u"TLSv1.3"_s || tls.Protocol() == u"TLSv1.2"_s);
        EXPECT_FALSE(status.isEmpty());
        EXPECT_TRUE(status.first().startsWith(u"SSL status: "_s));
        tls.WriteAll("ping\n");
        EXPECT_EQ(test::ReadUntil(tls, "\n", 100), "secure:ping\n");
    }
}

TEST(TlsSocket, RefusesUntrustedOrMisnamedCertificatesAndOldProtocols)
{
    TestPki pki;
    struct Case {
        const char* name;
        QString verifyName;
        QString caFile;
        int serverMaxVersion;
    };
    // Each row changes one thing from the setup that passes above. An empty CA file means the
    // system store, which does not know the test CA. An empty name must fail too, rather than
    // switch the name check off.
    const std::vector<Case> cases = {
        {"issued for another name", u"xmpp.example"_s, pki.CaFile(), 0},
        {"issued for another address", u"127.0.0.2"_s, pki.CaFile(), 0},
        {"signed by an unknown CA", u"127.0.0.1"_s, pki.OtherCaFile(), 0},
        {"not in the system store", u"127.0.0.1"_s, QString(), 0},
        {"TLS 1.1 only", u"127.0.0.1"_s, pki.CaFile(), TLS1_1_VERSION},
        {"no name to verify", QString(), pki.CaFile(), 0},
    };
    for (const Case& c : cases) {
        TestServer server(test::TlsScript(pki, [](SSL*) {}, c.serverMaxVersion));
        TTcpSocket socket;
        socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
        TTlsSocket tls(socket);
        TTlsOptions options;
        options.VerifyName = c.verifyName;
        options.CaFile = c.caFile;
        try {
            tls.Handshake(options);
            ADD_FAILURE() << "handshake passed: " << c.name;
        } catch (const ESocketError& error) {
            // Whatever the cause, a refused handshake has the one kind Tls; the details are in
            // what().
            EXPECT_EQ(error.Kind(), TSocketErrorKind::Tls) << c.name << ": " << error.what();
        }
        socket.Cancel(); // lets the server's handshake end
    }
}

TEST(TlsSocket, OneThreadReadsWhileAnotherWrites)
{
    // The server echoes everything; the client writes from one thread and reads on another.
    TestPki pki;
    // Line i has 107 bytes plus the digits of i, so 400 lines make 43890 bytes, far more than one
    // read returns.
    constexpr int kLines = 400;
    TestServer server(test::TlsScript(pki, [](SSL* ssl) {
        char buffer[4096];
        for (;;) {
            const int got = SSL_read(ssl, buffer, sizeof buffer);
            // Zero or less means that the connection ended or failed, which is how this loop
            // stops.
            if (got <= 0)
                return;
            SSL_write(ssl, buffer, got);
        }
    }));
    TTcpSocket socket;
    socket.Connect(u"127.0.0.1"_s, server.Port(), 5000);
    TTlsSocket tls(socket);
    TTlsOptions options;
    options.VerifyName = u"127.0.0.1"_s;
    options.CaFile = pki.CaFile();
    ASSERT_NO_THROW(tls.Handshake(options));

    // Built in full before the reader starts, since the reader uses its size and nothing may
    // change it from then on.
    QByteArray expected;
    for (int i = 0; i < kLines; ++i)
        expected += "line " + QByteArray::number(i) + " " + QByteArray(100, 'x') + "\n";
    QByteArray received;
    std::thread reader([&] {
        // Reads cut the stream at arbitrary places, not at line ends, so the pieces are joined and
        // compared as a whole.
        while (received.size() < expected.size()) {
            const QByteArray got = tls.ReadSome(1000);
            if (got.isEmpty())
                return;
            received += got;
        }
    });
    for (int i = 0; i < kLines; ++i)
        tls.WriteAll("line " + QByteArray::number(i) + " " + QByteArray(100, 'x') + "\n");
    // The reader owns received until it has ended; looking at it before the join would be a data
    // race.
    reader.join();
    EXPECT_EQ(received, expected);
    // Ends the server's read loop, which would otherwise wait for more data.
    socket.Cancel();
}

} // namespace
} // namespace rilo
