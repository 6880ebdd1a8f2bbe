#include "core/xml_http_stream.h"

#include "core/jabber_profile.h"
#include "platform/system_text.h"

#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

void InitCurlOnce()
{
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("HTTP client unavailable: ") + curl_easy_strerror(result));
}

size_t AppendToBody(char* data, size_t size, size_t count, void* body)
{
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

// A non-zero result aborts the transfer: the thread is being torn down.
int CheckCancelled(void* cancelled, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The HTTP client of one polling thread: one handle, so the cookie jar and the connection
// are kept from request to request.

struct THttpThread::TCurl {
    CURL* handle = nullptr;
    curl_slist* headers = nullptr;

    TCurl() = default;
    ~TCurl()
    {
        if (handle)
            curl_easy_cleanup(handle);
        curl_slist_free_all(headers);
    }
    TCurl(const TCurl&) = delete;
    TCurl& operator=(const TCurl&) = delete;
};

// ---------------------------------------------------------------------------------------------
// THttpThread

THttpThread::THttpThread(
    TXMLStream* stream, const QString& rootName, const THttpPollSettings& settings, TWaitTimer waitTimer)
    : TParseThread(stream, rootName)
    , settings_(settings)
    , host_(QUrl(settings.Url).host())
    , sessionId_(u"0"_s)
    , keys_(settings.NumPollKeys)
    , http_(std::make_unique<TCurl>())
    , waitTimer_(std::move(waitTimer))
    , interval_(settings.Poll)
{
    InitCurlOnce();
    CURL* handle = curl_easy_init();
    if (!handle)
        throw std::runtime_error("HTTP client unavailable");
    http_->handle = handle;

    const QByteArray url = settings_.Url.toUtf8();
    curl_easy_setopt(handle, CURLOPT_URL, url.constData());
    // The address is the user's: nothing but web requests may come of it.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // An empty file name turns the cookie engine on without reading anything.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendToBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &responseBody_);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &CheckCancelled);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &cancelled_);
    // Polling servers do not answer "100 Continue"; waiting for it would delay every
    // larger request.
    http_->headers = curl_slist_append(nullptr, "Expect:");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, http_->headers);

    // Only the preferences choose a proxy; the process environment does not.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    const TProxyConnectionInfo& proxy = settings_.Proxy;
    if (proxy.ProxyServer.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
    } else {
        const QByteArray proxyHost = proxy.ProxyServer.toUtf8();
        curl_easy_setopt(handle, CURLOPT_PROXY, proxyHost.constData());
        curl_easy_setopt(handle, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
        curl_easy_setopt(handle, CURLOPT_PROXYPORT, static_cast<long>(proxy.ProxyPort));
        if (!proxy.ProxyUsername.isEmpty()) {
            const QByteArray user = proxy.ProxyUsername.toUtf8();
            const QByteArray password = proxy.ProxyPassword.toUtf8();
            curl_easy_setopt(handle, CURLOPT_PROXYUSERNAME, user.constData());
            curl_easy_setopt(handle, CURLOPT_PROXYPASSWORD, password.constData());
        }
    }
}

THttpThread::~THttpThread() = default;

void THttpThread::MakeKeys()
{
    std::lock_guard<std::mutex> guard(requestLock_);
    keys_.MakeKeys();
}

QString THttpThread::SessionId() const
{
    std::lock_guard<std::mutex> guard(requestLock_);
    return sessionId_;
}

void THttpThread::QueueSend(const QString& text)
{
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        sendQueue_.append(text.toUtf8());
    }
    Wake();
}

void THttpThread::Finish(const QString& text)
{
    stopped_.store(true);
    Wake();
    if (!text.isEmpty()) {
        {
            std::lock_guard<std::mutex> guard(queueLock_);
            sendQueue_.append(text.toUtf8());
        }
        // Waits for a request of the thread in progress, so the end tag goes out last.
        std::lock_guard<std::mutex> guard(requestLock_);
        try {
            Post();
        } catch (const std::exception& error) {
            qWarning("Last poll request failed: %s", error.what());
        }
    }
    Terminate();
}

void THttpThread::Terminate()
{
    TParseThread::Terminate();
    cancelled_.store(true);
    Wake();
}

void THttpThread::Post()
{
    responseBody_.clear();
    const QString head = sessionId_ + u';' + keys_.NextKeys();

    // Taken out under the lock, sent without it: Send never waits for the network.
    QList<QByteArray> texts;
    {
        std::lock_guard<std::mutex> guard(queueLock_);
        texts.swap(sendQueue_);
    }
    const QByteArray body = BuildPollRequestBody(head, texts);

    CURL* handle = http_->handle;
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
    const CURLcode result = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, nullptr);
    if (result != CURLE_OK)
        throw std::runtime_error(std::string("Poll request failed: ") + curl_easy_strerror(result));
}

QString THttpThread::ReadIdCookie() const
{
    curl_slist* cookies = nullptr;
    if (curl_easy_getinfo(http_->handle, CURLINFO_COOKIELIST, &cookies) != CURLE_OK)
        return {};
    QList<QByteArray> lines;
    for (curl_slist* line = cookies; line; line = line->next)
        lines.append(QByteArray(line->data));
    curl_slist_free_all(cookies);
    return FindCookieForHost(lines, host_, u"ID"_s);
}

void THttpThread::Run()
{
    if (Terminated())
        return;
    // Stopped by Finish: idle until it has terminated the thread.
    if (stopped_.load()) {
        Wait(std::max(interval_.load(), kPollBusyInterval));
        return;
    }

    QByteArray received;
    {
        std::unique_lock<std::mutex> guard(requestLock_);
        // Finish may have taken over while this thread waited for the lock.
        if (stopped_.load()) {
            guard.unlock();
            Wait(std::max(interval_.load(), kPollBusyInterval));
            return;
        }
        Post();

        long status = 0;
        curl_easy_getinfo(http_->handle, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200)
            throw std::runtime_error("Poll request answered with status " + std::to_string(status));

        const QString cookie = ReadIdCookie();
        if (sessionId_ == u"0"_s)
            sessionId_ = cookie;
        if (IsPollSessionCookieBad(cookie, sessionId_))
            throw std::runtime_error("Poll session refused by the server: ID \"" + cookie.toStdString() + '"');
        received.swap(responseBody_);
    }

    // Hand-overs wait for the GUI thread, which may itself be waiting for the request lock
    // in Finish: nothing below holds it.
    const QString text = RestrictToAnsi(QString::fromUtf8(received));
    if (!text.isEmpty()) {
        Receive(text);
        interval_.store(kPollBusyInterval);
    } else {
        interval_.store(NextPollInterval(interval_.load(), settings_.Poll));
    }
    if (!Terminated())
        Wait(interval_.load());
}

void THttpThread::HandleException(const std::exception& error)
{
    // A request cut short by Finish or by the end of the stream reports nothing.
    if (stopped_.load() || cancelled_.load())
        return;
    TParseThread::HandleException(error);
}

void THttpThread::Wait(int milliseconds)
{
    std::unique_lock<std::mutex> guard(wakeLock_);
    if (wakeSet_) {
        wakeSet_ = false;
        return;
    }
    const quint64 wait = ++waitNumber_;
    guard.unlock();
    // A time-out of an earlier wait, cut short by queued text, does not end this one.
    const std::weak_ptr<THttpThread> self = std::static_pointer_cast<THttpThread>(shared_from_this());
    PostToGui([start = waitTimer_, milliseconds, self, wait] {
        start(milliseconds, [self, wait] {
            if (const std::shared_ptr<THttpThread> thread = self.lock())
                thread->WaitTimedOut(wait);
        });
    });
    guard.lock();
    // Terminate sets the wake-up too, so a stream that has gone away lets the thread go.
    wakeCond_.wait(guard, [this, wait] { return wakeSet_ || timedOutWait_ == wait; });
    wakeSet_ = false;
}

void THttpThread::WaitTimedOut(quint64 wait)
{
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        timedOutWait_ = wait;
    }
    wakeCond_.notify_all();
}

void THttpThread::Wake()
{
    {
        std::lock_guard<std::mutex> guard(wakeLock_);
        wakeSet_ = true;
    }
    wakeCond_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// TXMLHttpStream

TXMLHttpStream::TXMLHttpStream(
    const QString& rootName, const TPrefController* prefs, std::unique_ptr<TTimer> pollTimer)
    : TXMLStream(rootName)
    , prefs_(prefs)
    , pollTimer_(pollTimer ? std::move(pollTimer) : MakeQtTimer())
{
    pollTimer_->Stop();
    pollTimer_->SetSingleShot(true);
}

TXMLHttpStream::~TXMLHttpStream()
{
    // Before the timer goes: no start of it is handed over any more.
    ForgetReader();
    pollTimer_->Stop();
    pollTimer_->SetHandler({});
}

std::shared_ptr<THttpThread> TXMLHttpStream::PollThread() const
{
    return std::static_pointer_cast<THttpThread>(ReaderThread());
}

void TXMLHttpStream::Connect(TJabberProfile& profile)
{
    THttpPollSettings settings;
    settings.Url = profile.Url;
    settings.Poll = profile.Poll;
    settings.NumPollKeys = profile.NumPollKeys;
    if (prefs_)
        prefs_->SetupHttpProxy(settings.Proxy);

    // The wait timer runs on the GUI thread through the reader's hand-over, which the stream
    // closes before it goes.
    auto thread = std::make_shared<THttpThread>(
        this, RootName(), settings, [this](int intervalMs, std::function<void()> onTimeout) {
            pollTimer_->SetHandler(std::move(onTimeout));
            pollTimer_->Start(intervalMs);
        });
    SetReaderThread(thread);
    const TLifeToken::TWatch alive = Watch();
    // "connected" before any request, so the stream header is the first request's text.
    thread->NotifyDirect(stream_code_connected);
    if (alive && ReaderThread() == thread)
        thread->Start();
}

void TXMLHttpStream::Send(const QString& text)
{
    const std::shared_ptr<THttpThread> thread = PollThread();
    if (!thread)
        return;
    DoDataEvent(stream_data_out, text);
    thread->QueueSend(text);
}

void TXMLHttpStream::Disconnect()
{
    const std::shared_ptr<THttpThread> thread = PollThread();
    if (!thread)
        return;
    const QString endTag = u"</"_s + RootName() + u'>';
    DoDataEvent(stream_data_out, endTag);
    thread->Finish(endTag);
    thread->NotifyDirect(stream_code_disconnected);
}

void TXMLHttpStream::DoCallbacksInOrder(std::initializer_list<QString> events)
{
    const TLifeToken::TWatch alive = Watch();
    for (const QString& event : events) {
        DoCallbacks(event, nullptr);
        if (!alive)
            return;
    }
}

void TXMLHttpStream::StreamMessage(TStreamCode code)
{
    switch (code) {
    case stream_code_tag:
        if (const std::shared_ptr<THttpThread> thread = PollThread())
            if (std::unique_ptr<TXMLTag> tag = thread->PopTag())
                DoCallbacks(u"xml"_s, std::move(tag));
        break;
    case stream_code_error:
        active_ = false;
        pollTimer_->Stop();
        ForgetReader();
        DoCallbacksInOrder({u"commerror"_s, u"disconnected"_s});
        break;
    case stream_code_connected:
        active_ = true;
        DoCallbacks(u"connected"_s, nullptr);
        break;
    case stream_code_disconnected:
        active_ = false;
        pollTimer_->Stop();
        ForgetReader();
        DoCallbacks(u"disconnected"_s, nullptr);
        break;
    case stream_code_data:
        if (const std::shared_ptr<THttpThread> thread = PollThread()) {
            const QString text = RestrictToAnsi(thread->PopData());
            if (!text.isEmpty())
                DoDataEvent(stream_data_in, text);
        }
        break;
    default:
        break;
    }
}

} // namespace rilo
