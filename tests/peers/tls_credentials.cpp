/*
 * Creates a short-lived certificate authority and a server certificate signed by it for one IP
 * address, and writes the authority's certificate, the server's certificate and the server's key
 * as PEM files. The authority comes first, because the server certificate takes its issuer name,
 * key identifier and signature from it. The authority's private key stays in memory and is gone
 * when the call returns, so nothing further can be signed with it. The folder must already exist.
 */
#include "tls_credentials.h"

#include "peer_process.h"

#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>

namespace rilo::peers {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using CertPtr = std::unique_ptr<X509, CertFree>;

// Reports the oldest entry of OpenSSL's error queue, which is usually the cause closest to the
// failure.
[[noreturn]] void Fail(const std::string& what)
{
    char detail[256] = "";
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    throw PeerError("cannot make the test certificate (" + what + "): " + detail);
}

KeyPtr NewKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        Fail("key");
    return key;
}

// The value uses OpenSSL's configuration syntax. The context gives access to both certificates,
// since "hash" is computed from the subject's key and "keyid" is copied from the issuer; the
// public key must therefore be set beforehand. X509_add_ext stores a copy, so the extension is
// freed here.
void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        Fail("extension " + value);
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

// Without an issuer the certificate is its own signer and is signed with its own key. ipAddress is
// used only when authority is false.
CertPtr NewCertificate(EVP_PKEY* key, const std::string& commonName, X509* issuer, EVP_PKEY* issuerKey,
                       bool authority, const std::string& ipAddress)
{
    CertPtr cert(X509_new());
    if (!cert)
        Fail("certificate");
    // The field counts from zero, so 2 means X.509 version 3, the first version with extensions.
    X509_set_version(cert.get(), 2);
    // A random serial: clients may remember issuer and serial pairs across test runs.
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the serial within 16 bytes when encoded; a first byte of 0xff
    // becomes 0x7f and needs no zero byte in front to stay positive.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get()));
    BN_free(number);
    // Starting an hour in the past tolerates a peer whose clock is slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Rilo test peers"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()),
                               -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (authority) {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        // The server certificate's "keyid" is copied from this extension, so the authority must
        // have it.
        AddExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    } else {
        AddExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyAgreement");
        AddExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        // Clients that connect by address compare it with this entry, not with a DNS name.
        AddExtension(cert.get(), signer, NID_subject_alt_name, "IP:" + ipAddress);
        AddExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    }
    // Signing comes last because the signature covers every field and extension set above.
    if (!X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()))
        Fail("signature");
    return cert;
}

void WritePem(const std::string& path, X509* cert)
{
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || !PEM_write_X509(file, cert)) {
        if (file)
            std::fclose(file);
        Fail("writing " + path);
    }
    std::fclose(file);
}

void WriteKey(const std::string& path, EVP_PKEY* key)
{
    WriteTextFile(path, "", 0600); // created private before the key goes in
    // Opening with "w" empties the existing file but keeps its 0600 mode.
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file || !PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr)) {
        if (file)
            std::fclose(file);
        Fail("writing " + path);
    }
    std::fclose(file);
}

} // namespace

TlsFiles MakeServerCertificate(const std::string& folder, const std::string& ipAddress)
{
    KeyPtr caKey = NewKey();
    CertPtr ca = NewCertificate(caKey.get(), "Rilo test authority " + ipAddress, nullptr, nullptr, true, {});
    KeyPtr serverKey = NewKey();
    CertPtr server = NewCertificate(serverKey.get(), ipAddress, ca.get(), caKey.get(), false, ipAddress);

    TlsFiles files {folder + "/ca.pem", folder + "/server.pem", folder + "/server.key"};
    WritePem(files.caFile, ca.get());
    WritePem(files.certFile, server.get());
    WriteKey(files.keyFile, serverKey.get());
    return files;
}

} // namespace rilo::peers
