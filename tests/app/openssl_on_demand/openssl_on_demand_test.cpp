// The program's on-demand TLS and cipher library, in a program built as the client is: the
// library's functions defined by the program, the library itself not linked.

#include "support/mapped_library.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

namespace rilo {
namespace {

using test::Mapped;

using TKey = std::array<unsigned char, 32>;
using TNonce = std::array<unsigned char, 12>;
using TTag = std::array<unsigned char, 16>;

// Checks that a program with its own definitions of the OpenSSL functions loads the library at the
// first call that needs it, then runs cipher, TLS and error calls through it. Seal and Open are an
// AES-256-GCM pair: Seal returns as many bytes as the text has and hands back the 16-byte tag
// separately, and Open succeeds only if key, nonce, sealed bytes and tag all belong together. The
// checks that nothing is loaded must stay ahead of that first call. The TLS part talks to a local
// socket pair and needs no network.
std::string Seal(const TKey& key, const TNonce& nonce, const std::string& text, TTag& tag)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(text.size(), '\0');
    int length = 0;
    int last = 0;
    // This first call only chooses the cipher. The nonce length has to be set before the nonce is
    // given, so key and nonce follow in a second call.
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr), 1);
    EXPECT_EQ(EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), nonce.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &length,
                  reinterpret_cast<const unsigned char*>(text.data()), int(text.size())),
        1);
    // GCM adds no bytes here, but this step completes the tag, which can be read only afterwards.
    EXPECT_EQ(EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + length, &last), 1);
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, int(tag.size()), tag.data()), 1);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// Whether the sealed text opens, and what it opens to.
bool Open(const TKey& key, const TNonce& nonce, const std::string& sealed, TTag tag, std::string& text)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    text.assign(sealed.size(), '\0');
    int length = 0;
    int last = 0;
    // One call is enough here, because the 12 bytes of TNonce are the nonce length GCM uses by
    // default.
    EXPECT_EQ(EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()), 1);
    EXPECT_EQ(EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(text.data()), &length,
                  reinterpret_cast<const unsigned char*>(sealed.data()), int(sealed.size())),
        1);
    // The tag must be in place before the final step, which compares it with the one computed from
    // the sealed bytes.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, int(tag.size()), tag.data()), 1);
    // The text was already written by the update step. When this returns false, its content is not
    // authenticated and must not be used.
    const bool opened = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(text.data()) + length, &last) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return opened;
}

// One test: the library is loaded once per process.
TEST(OpenSslOnDemandTest, TheFirstCallLoadsTheLibraryAndEveryCallReachesIt)
{
    // A control for the probe: libc is mapped in any case, so the false answers below mean that
    // the libraries are not loaded.
    ASSERT_TRUE(Mapped("libc.so"));
    EXPECT_FALSE(Mapped("libssl"));
    EXPECT_FALSE(Mapped("libcrypto"));
    // A thread's end before any use loads nothing.
    OPENSSL_thread_stop();
    EXPECT_FALSE(Mapped("libcrypto"));

    TKey key {};
    TNonce nonce {};
    // This is the first call that needs the library, and it brings in both files although the
    // random generator belongs to libcrypto.
    ASSERT_EQ(RAND_bytes(key.data(), int(key.size())), 1);
    EXPECT_TRUE(Mapped("libssl"));
    EXPECT_TRUE(Mapped("libcrypto"));
    ASSERT_EQ(RAND_bytes(nonce.data(), int(nonce.size())), 1);
    EXPECT_NE(key, TKey {});

    // The cipher: a sealed text opens to itself, and a changed one does not open.
    TTag tag {};
    const std::string sealed = Seal(key, nonce, "the password", tag);
    EXPECT_NE(sealed, "the password");
    std::string opened;
    EXPECT_TRUE(Open(key, nonce, sealed, tag, opened));
    EXPECT_EQ(opened, "the password");
    std::string changed = sealed;
    // Flipping a single bit is enough, since the tag covers every sealed byte.
    changed[0] = char(changed[0] ^ 1);
    EXPECT_FALSE(Open(key, nonce, changed, tag, opened));
    std::string secret = "secret";
    OPENSSL_cleanse(secret.data(), secret.size());
    EXPECT_EQ(secret, std::string(6, '\0'));

    // TLS: a connection set up as the program's TLS socket sets it up, whose peer answers the
    // handshake with plain text.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(SSL_CTX_set_default_verify_paths(context), 1);
    EXPECT_EQ(SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION), 1);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // A missing file gives 0 and leaves an entry in the error queue. The queue is cleared next,
    // because ERR_get_error returns the oldest entry and would otherwise report this one after the
    // handshake.
    EXPECT_EQ(SSL_CTX_load_verify_locations(context, "/nonexistent.pem", nullptr), 0);
    ERR_clear_error();
    SSL* ssl = SSL_new(context);
    ASSERT_NE(ssl, nullptr);
    EXPECT_EQ(SSL_set_ex_data(ssl, 0, context), 1);
    EXPECT_EQ(SSL_get_ex_data(ssl, 0), context);
    EXPECT_EQ(SSL_set1_host(ssl, "example.net"), 1);
    EXPECT_EQ(SSL_set_tlsext_host_name(ssl, "example.net"), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "not an address"), 0);
    // The call returns the whole option mask after the change, so only the one bit is tested.
    EXPECT_NE(SSL_set_options(ssl, SSL_OP_NO_COMPRESSION) & SSL_OP_NO_COMPRESSION, 0u);
    int states = 0;
    // The callback is a plain C function pointer and can capture nothing, so it finds the counter
    // through the connection's extra data. The counter must therefore live as long as the
    // connection is used.
    SSL_set_ex_data(ssl, 1, &states);
    SSL_set_info_callback(ssl, [](const SSL* s, int, int) { ++*static_cast<int*>(SSL_get_ex_data(s, 1)); });
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const std::string answer = "HTTP/1.1 400 Bad Request\r\n\r\n";
    // The answer is written before the handshake starts and fits the socket's buffer, so one
    // thread can play both ends. With the write side then shut down, the client meets the end of
    // the data instead of waiting for more.
    ASSERT_EQ(::write(pair[1], answer.data(), answer.size()), ssize_t(answer.size()));
    ::shutdown(pair[1], SHUT_WR);
    // SSL_set_fd does not take over the descriptor, which is why both ends are closed by hand
    // after SSL_free.
    EXPECT_EQ(SSL_set_fd(ssl, pair[0]), 1);
    const int connected = SSL_connect(ssl);
    EXPECT_LE(connected, 0);
    // SSL_get_error looks into the error queue, so it has to come before ERR_get_error takes the
    // entry out.
    EXPECT_EQ(SSL_get_error(ssl, connected), SSL_ERROR_SSL);
    // The client reads the first five bytes, "HTTP/", as a record header. The two bytes in the
    // version's place are "TT", which is no TLS version.
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), SSL_R_WRONG_VERSION_NUMBER);
    EXPECT_GT(states, 0);
    EXPECT_FALSE(std::string(SSL_state_string_long(ssl)).empty());
    EXPECT_FALSE(std::string(SSL_get_version(ssl)).empty());
    char buffer[16];
    // After a failed handshake, reading and writing fail at once.
    EXPECT_LE(SSL_read(ssl, buffer, sizeof buffer), 0);
    EXPECT_LE(SSL_write(ssl, "x", 1), 0);
    // This is also the value when no certificate has arrived, as here, so by itself it does not
    // prove a verified peer.
    EXPECT_EQ(SSL_get_verify_result(ssl), long(X509_V_OK));
    EXPECT_STREQ(X509_verify_cert_error_string(X509_V_OK), "ok");
    char text[256] = {};
    ERR_error_string_n(ERR_PACK(ERR_LIB_SSL, 0, SSL_R_WRONG_VERSION_NUMBER), text, sizeof text);
    EXPECT_NE(std::string(text).find("wrong version number"), std::string::npos) << text;
    // Empties this thread's error queue, which the failed calls above may have filled.
    while (ERR_get_error() != 0) {
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    ::close(pair[0]);
    ::close(pair[1]);
}

} // namespace
} // namespace rilo
