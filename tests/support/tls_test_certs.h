#pragma once

// A test certificate authority and server certificates made at test time, and a one-shot TLS
// server on 127.0.0.1 that uses them.

#include "support/tcp_socket_test_server.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <csignal>
#include <memory>
#include <stdexcept>

namespace rilo::test {

struct TestKey {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    TestKey() = default;
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    TestKey(TestKey&& other) noexcept
        : key(other.key)
        , cert(other.cert)
    {
        other.key = nullptr;
        other.cert = nullptr;
    }
    ~TestKey()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
    }
};

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (!extension)
        throw std::runtime_error("bad test certificate extension");
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// A certificate for the common name, signed by the issuer (self-signed when none). With
// subjectAltName (e.g. "IP:127.0.0.1") it is a server certificate, otherwise a CA.
inline TestKey MakeCertificate(const char* commonName, const TestKey* issuer, const char* subjectAltName)
{
    static long serial = 1;
    TestKey made;
    made.key = EVP_EC_gen("P-256");
    made.cert = X509_new();
    X509_set_version(made.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(made.cert), ++serial);
    X509_gmtime_adj(X509_getm_notBefore(made.cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(made.cert), 3600L * 24);
    X509_set_pubkey(made.cert, made.key);
    X509_NAME* name = X509_get_subject_name(made.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
        reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert : made.cert;
    X509_set_issuer_name(made.cert, X509_get_subject_name(issuerCert));
    if (subjectAltName) {
        AddExtension(made.cert, issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(made.cert, issuerCert, NID_subject_alt_name, subjectAltName);
        AddExtension(made.cert, issuerCert, NID_ext_key_usage, "serverAuth");
    } else {
        AddExtension(made.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(made.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    X509_sign(made.cert, issuer ? issuer->key : made.key, EVP_sha256());
    return made;
}

// The test CA written as a PEM file, and a server certificate it issued.
class TestPki {
public:
    explicit TestPki(const char* subjectAltName = "IP:127.0.0.1,DNS:localhost")
        : ca_(MakeCertificate("Rilo Test CA", nullptr, nullptr))
        , server_(MakeCertificate("rilo test server", &ca_, subjectAltName))
        , otherCa_(MakeCertificate("Rilo Other CA", nullptr, nullptr))
    {
        caFile_ = dir_.filePath(QStringLiteral("ca.pem"));
        otherCaFile_ = dir_.filePath(QStringLiteral("other-ca.pem"));
        WritePem(caFile_, ca_.cert);
        WritePem(otherCaFile_, otherCa_.cert);
    }

    const QString& CaFile() const { return caFile_; }
    const QString& OtherCaFile() const { return otherCaFile_; }
    const TestKey& Server() const { return server_; }

private:
    static void WritePem(const QString& path, X509* cert)
    {
        FILE* file = std::fopen(path.toLocal8Bit().constData(), "w");
        if (!file)
            throw std::runtime_error("cannot write test CA");
        PEM_write_X509(file, cert);
        std::fclose(file);
    }

    QTemporaryDir dir_;
    TestKey ca_;
    TestKey server_;
    TestKey otherCa_;
    QString caFile_;
    QString otherCaFile_;
};

// Runs a TLS server conversation on an accepted socket: handshake, then the script with the
// SSL object. maxVersion limits the protocol (0: no limit).
inline TestServer::Script TlsScript(const TestPki& pki, std::function<void(SSL*)> script, int maxVersion = 0)
{
    // The server side writes to clients that may have gone; that must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    return [&pki, script = std::move(script), maxVersion](int fd) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        if (maxVersion != 0) {
            SSL_CTX_set_security_level(context, 0);
            SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
            SSL_CTX_set_max_proto_version(context, maxVersion);
            SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
        }
        SSL_CTX_use_certificate(context, pki.Server().cert);
        SSL_CTX_use_PrivateKey(context, pki.Server().key);
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) == 1)
            script(ssl);
        SSL_free(ssl);
        SSL_CTX_free(context);
    };
}

// Reads from the TLS connection until the bytes end with the marker or it closes.
inline QByteArray TlsReadUntil(SSL* ssl, const QByteArray& marker)
{
    QByteArray bytes;
    char buffer[4096];
    while (!bytes.endsWith(marker)) {
        const int got = SSL_read(ssl, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    return bytes;
}

inline void TlsSend(SSL* ssl, const QByteArray& bytes)
{
    SSL_write(ssl, bytes.constData(), static_cast<int>(bytes.size()));
}

} // namespace rilo::test
