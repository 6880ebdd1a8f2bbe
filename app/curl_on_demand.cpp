// The HTTP client library, loaded when the program first makes an HTTP request rather than when
// it starts: the library and the dozen it brings (TLS, Kerberos, LDAP, SSH, IDN) serve only the
// HTTP polling stream, the SOAP service and the voice-mail uploads, none of which the first
// window needs. The program defines the library's functions it calls; each forwards to the real
// one, which the first call looks up; starting the library and making a multi handle wait
// for the first request, since the session asks for both when it starts. Linked into the program only (with --as-needed, so that
// the program does not name the library), never into the test programs.
//
// Built with hidden visibility: the program exports none of these names, so that libraries it
// loads later (the SIP stack brings an HTTP client of its own) still find their own.

// The functions are defined here under their own names: no type-checking macros over them.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <dlfcn.h>

namespace {

// The flags of the program's curl_global_init, for the library's start when it is loaded.
std::atomic<long> initFlags { CURL_GLOBAL_DEFAULT };

struct TCurlFunctions {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    bool loaded = false;
};

template <typename F>
bool Resolve(void* library, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(library, name));
    return function != nullptr;
}

// The library's functions, looked up once; loaded is false when the library or one of them is
// missing (then every call fails as the library fails when it cannot start).
const TCurlFunctions& Curl()
{
    static TCurlFunctions functions;
    static std::once_flag once;
    std::call_once(once, [] {
        // Stays loaded for the run.
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        TCurlFunctions& f = functions;
        f.loaded = library && Resolve(library, "curl_global_init", f.global_init)
            && Resolve(library, "curl_easy_init", f.easy_init)
            && Resolve(library, "curl_easy_cleanup", f.easy_cleanup)
            && Resolve(library, "curl_easy_perform", f.easy_perform)
            && Resolve(library, "curl_easy_setopt", f.easy_setopt)
            && Resolve(library, "curl_easy_getinfo", f.easy_getinfo)
            && Resolve(library, "curl_easy_strerror", f.easy_strerror)
            && Resolve(library, "curl_slist_append", f.slist_append)
            && Resolve(library, "curl_slist_free_all", f.slist_free_all)
            && Resolve(library, "curl_multi_init", f.multi_init)
            && Resolve(library, "curl_multi_cleanup", f.multi_cleanup)
            && Resolve(library, "curl_multi_add_handle", f.multi_add_handle)
            && Resolve(library, "curl_multi_remove_handle", f.multi_remove_handle)
            && Resolve(library, "curl_multi_perform", f.multi_perform)
            && Resolve(library, "curl_multi_poll", f.multi_poll)
            && Resolve(library, "curl_multi_wakeup", f.multi_wakeup)
            && Resolve(library, "curl_multi_info_read", f.multi_info_read);
        if (f.loaded && f.global_init(initFlags.load()) != CURLE_OK)
            f.loaded = false;
        if (!f.loaded)
            std::fprintf(stderr, "Rilomain: the HTTP client library cannot be loaded: %s\n",
                library ? "a function is missing" : dlerror());
    });
    return functions;
}

struct TMultiHandle {
    std::atomic<CURLM*> real { nullptr };
    std::mutex making;
};

// The library's multi handle behind ours, made at its first use; none when the library is
// missing.
CURLM* RealMulti(CURLM* multi)
{
    auto* handle = reinterpret_cast<TMultiHandle*>(multi);
    if (!handle || !Curl().loaded)
        return nullptr;
    if (CURLM* real = handle->real.load())
        return real;
    const std::lock_guard<std::mutex> lock(handle->making);
    if (!handle->real.load())
        handle->real.store(Curl().multi_init());
    return handle->real.load();
}

} // namespace

extern "C" {

// Asked for when the session starts (its reports make a multi handle ahead of any request):
// the library is started with these flags when it is loaded.
CURLcode curl_global_init(long flags)
{
    initFlags.store(flags);
    return CURLE_OK;
}

CURL* curl_easy_init()
{
    return Curl().loaded ? Curl().easy_init() : nullptr;
}

void curl_easy_cleanup(CURL* handle)
{
    if (Curl().loaded)
        Curl().easy_cleanup(handle);
}

CURLcode curl_easy_perform(CURL* handle)
{
    return Curl().loaded ? Curl().easy_perform(handle) : CURLE_FAILED_INIT;
}

// The option's number tells the type of its one argument.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...)
{
    if (!Curl().loaded)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, option);
    CURLcode result;
    if (option < CURLOPTTYPE_OBJECTPOINT)
        result = Curl().easy_setopt(handle, option, va_arg(arguments, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT)
        result = Curl().easy_setopt(handle, option, va_arg(arguments, void*));
    else if (option < CURLOPTTYPE_OFF_T)
        result = Curl().easy_setopt(handle, option, va_arg(arguments, void (*)()));
    else if (option < CURLOPTTYPE_BLOB)
        result = Curl().easy_setopt(handle, option, va_arg(arguments, curl_off_t));
    else
        result = Curl().easy_setopt(handle, option, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

// Every item's one argument is where to store the answer.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...)
{
    if (!Curl().loaded)
        return CURLE_FAILED_INIT;
    va_list arguments;
    va_start(arguments, info);
    const CURLcode result = Curl().easy_getinfo(handle, info, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

const char* curl_easy_strerror(CURLcode code)
{
    return Curl().loaded ? Curl().easy_strerror(code) : "the HTTP client library cannot be loaded";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text)
{
    return Curl().loaded ? Curl().slist_append(list, text) : nullptr;
}

void curl_slist_free_all(curl_slist* list)
{
    if (Curl().loaded)
        Curl().slist_free_all(list);
}

// A multi handle is ours until a request runs on it: then the library's own is made.
CURLM* curl_multi_init()
{
    return reinterpret_cast<CURLM*>(new TMultiHandle);
}

CURLMcode curl_multi_cleanup(CURLM* multi)
{
    auto* handle = reinterpret_cast<TMultiHandle*>(multi);
    if (!handle)
        return CURLM_BAD_HANDLE;
    const CURLMcode result = handle->real ? Curl().multi_cleanup(handle->real) : CURLM_OK;
    delete handle;
    return result;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* easy)
{
    CURLM* real = RealMulti(multi);
    return real ? Curl().multi_add_handle(real, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* easy)
{
    CURLM* real = RealMulti(multi);
    return real ? Curl().multi_remove_handle(real, easy) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running)
{
    CURLM* real = RealMulti(multi);
    return real ? Curl().multi_perform(real, running) : CURLM_BAD_HANDLE;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd* extra, unsigned int count, int timeoutMs, int* events)
{
    CURLM* real = RealMulti(multi);
    return real ? Curl().multi_poll(real, extra, count, timeoutMs, events) : CURLM_BAD_HANDLE;
}

// Called from other threads: a handle that has run nothing yet has no poll to wake.
CURLMcode curl_multi_wakeup(CURLM* multi)
{
    auto* handle = reinterpret_cast<TMultiHandle*>(multi);
    if (!handle)
        return CURLM_BAD_HANDLE;
    CURLM* real = handle->real.load();
    return real ? Curl().multi_wakeup(real) : CURLM_OK;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* queued)
{
    CURLM* real = RealMulti(multi);
    return real ? Curl().multi_info_read(real, queued) : nullptr;
}

} // extern "C"
