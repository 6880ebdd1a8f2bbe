// The TLS and cipher library, loaded when the program first needs it rather than when it starts:
// TLS connections, the protected password store and the HTTP polling stream's keys come after
// the first window, and loading and relocating the library costs the start several
// milliseconds. The program defines the library's functions it calls; each forwards to the real
// one, looked up at its first call. Linked into the program only (with --as-needed, so that the
// program does not name the library), never into the test programs that test the callers.
//
// Built with hidden visibility: the program exports none of these names, so that the libraries
// it loads (Qt's TLS backend, the SIP stack) find the library's own.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <dlfcn.h>

namespace {

constexpr char kUnavailable[] = "the TLS library cannot be loaded";

std::atomic<void*> loaded { nullptr };

// The library, loaded once (with the cipher library it brings); nullptr when it cannot be.
void* Library()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Stays loaded for the run.
        void* library = dlopen("libssl.so.3", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            std::fprintf(stderr, "Rilomain: %s: %s\n", kUnavailable, dlerror());
        loaded.store(library);
    });
    return loaded.load();
}

void* Resolve(const char* name)
{
    void* library = Library();
    return library ? dlsym(library, name) : nullptr;
}

} // namespace

// The function, forwarded to the library's; fail is what a call returns without the library.
#define RILO_FORWARD(type, name, params, args, fail)                                               \
    type name params                                                                               \
    {                                                                                              \
        static const auto real = reinterpret_cast<decltype(&::name)>(Resolve(#name));            \
        if (!real)                                                                                 \
            return fail;                                                                           \
        return real args;                                                                          \
    }

extern "C" {

RILO_FORWARD(void, ERR_clear_error, (), (), )
RILO_FORWARD(unsigned long, ERR_get_error, (), (), 0)
RILO_FORWARD(const char*, X509_verify_cert_error_string, (long n), (n), kUnavailable)

RILO_FORWARD(EVP_CIPHER_CTX*, EVP_CIPHER_CTX_new, (), (), nullptr)
RILO_FORWARD(void, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c), )
RILO_FORWARD(int, EVP_CIPHER_CTX_ctrl, (EVP_CIPHER_CTX * ctx, int type, int arg, void* ptr), (ctx, type, arg, ptr), 0)
RILO_FORWARD(const EVP_CIPHER*, EVP_aes_256_gcm, (), (), nullptr)
RILO_FORWARD(int, EVP_EncryptInit_ex,
    (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key, const unsigned char* iv),
    (ctx, cipher, impl, key, iv), 0)
RILO_FORWARD(int, EVP_EncryptUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
    (ctx, out, outl, in, inl), 0)
RILO_FORWARD(int, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl), (ctx, out, outl), 0)
RILO_FORWARD(int, EVP_DecryptInit_ex,
    (EVP_CIPHER_CTX * ctx, const EVP_CIPHER* cipher, ENGINE* impl, const unsigned char* key, const unsigned char* iv),
    (ctx, cipher, impl, key, iv), 0)
RILO_FORWARD(int, EVP_DecryptUpdate, (EVP_CIPHER_CTX * ctx, unsigned char* out, int* outl, const unsigned char* in, int inl),
    (ctx, out, outl, in, inl), 0)
RILO_FORWARD(int, EVP_DecryptFinal_ex, (EVP_CIPHER_CTX * ctx, unsigned char* outm, int* outl), (ctx, outm, outl), 0)
RILO_FORWARD(int, RAND_bytes, (unsigned char* buf, int num), (buf, num), 0)

RILO_FORWARD(const SSL_METHOD*, TLS_client_method, (), (), nullptr)
RILO_FORWARD(SSL_CTX*, SSL_CTX_new, (const SSL_METHOD* meth), (meth), nullptr)
RILO_FORWARD(void, SSL_CTX_free, (SSL_CTX * ctx), (ctx), )
RILO_FORWARD(long, SSL_CTX_ctrl, (SSL_CTX * ctx, int cmd, long larg, void* parg), (ctx, cmd, larg, parg), 0)
RILO_FORWARD(int, SSL_CTX_load_verify_locations, (SSL_CTX * ctx, const char* CAfile, const char* CApath),
    (ctx, CAfile, CApath), 0)
RILO_FORWARD(int, SSL_CTX_set_default_verify_paths, (SSL_CTX * ctx), (ctx), 0)
RILO_FORWARD(void, SSL_CTX_set_verify, (SSL_CTX * ctx, int mode, SSL_verify_cb callback), (ctx, mode, callback), )
RILO_FORWARD(SSL*, SSL_new, (SSL_CTX * ctx), (ctx), nullptr)
RILO_FORWARD(void, SSL_free, (SSL * ssl), (ssl), )
RILO_FORWARD(long, SSL_ctrl, (SSL * ssl, int cmd, long larg, void* parg), (ssl, cmd, larg, parg), 0)
RILO_FORWARD(int, SSL_connect, (SSL * ssl), (ssl), -1)
RILO_FORWARD(int, SSL_read, (SSL * ssl, void* buf, int num), (ssl, buf, num), -1)
RILO_FORWARD(int, SSL_write, (SSL * ssl, const void* buf, int num), (ssl, buf, num), -1)
RILO_FORWARD(int, SSL_get_error, (const SSL* s, int ret_code), (s, ret_code), SSL_ERROR_SSL)
RILO_FORWARD(X509_VERIFY_PARAM*, SSL_get0_param, (SSL * ssl), (ssl), nullptr)
RILO_FORWARD(void*, SSL_get_ex_data, (const SSL* ssl, int idx), (ssl, idx), nullptr)
RILO_FORWARD(int, SSL_set_ex_data, (SSL * ssl, int idx, void* data), (ssl, idx, data), 0)
RILO_FORWARD(long, SSL_get_verify_result, (const SSL* ssl), (ssl), X509_V_ERR_UNSPECIFIED)
RILO_FORWARD(const char*, SSL_get_version, (const SSL* s), (s), kUnavailable)
RILO_FORWARD(const char*, SSL_state_string_long, (const SSL* s), (s), kUnavailable)
RILO_FORWARD(int, SSL_set1_host, (SSL * s, const char* hostname), (s, hostname), 0)
RILO_FORWARD(int, SSL_set_fd, (SSL * s, int fd), (s, fd), 0)
RILO_FORWARD(void, SSL_set_info_callback, (SSL * ssl, void (*cb)(const SSL* ssl, int type, int val)), (ssl, cb), )
RILO_FORWARD(uint64_t, SSL_set_options, (SSL * s, uint64_t op), (s, op), 0)
RILO_FORWARD(int, X509_VERIFY_PARAM_set1_ip_asc, (X509_VERIFY_PARAM * param, const char* ipasc), (param, ipasc), 0)

void ERR_error_string_n(unsigned long e, char* buf, size_t len)
{
    static const auto real = reinterpret_cast<decltype(&::ERR_error_string_n)>(Resolve("ERR_error_string_n"));
    if (real)
        real(e, buf, len);
    else if (buf && len > 0)
        std::snprintf(buf, len, "%s", kUnavailable);
}

void OPENSSL_cleanse(void* ptr, size_t len)
{
    static const auto real = reinterpret_cast<decltype(&::OPENSSL_cleanse)>(Resolve("OPENSSL_cleanse"));
    if (real)
        real(ptr, len);
    else
        explicit_bzero(ptr, len);
}

// A thread ending frees the library's state of the thread: nothing to free when the library
// was never loaded, and no reason to load it.
void OPENSSL_thread_stop()
{
    if (!loaded.load())
        return;
    static const auto real = reinterpret_cast<decltype(&::OPENSSL_thread_stop)>(Resolve("OPENSSL_thread_stop"));
    if (real)
        real();
}

} // extern "C"
