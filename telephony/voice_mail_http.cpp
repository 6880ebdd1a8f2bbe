/*
 * Runs one libcurl request at a time on the calling thread and throws TVoiceMailHttpError when it
 * fails. Get and Post fill a transfer on their own stack and hand it to Perform, which sets up the
 * handle, runs it through the multi and then sorts out how it ended. The closed flag links the
 * threads: CloseConnection raises it, the progress callback and the run watch it, and Perform
 * clears it, so that one close costs one request.
 */
#include "telephony/voice_mail_http.h"

#include <QIODevice>

#include <curl/curl.h>

namespace rilo {

namespace {

constexpr long kConnectTimeoutSecs = 30;
// A transfer that moves less than a byte a second for this long has failed.
constexpr long kStallSecs = 60;

} // namespace

struct TVoiceMailHttp::TTransfer {
    TTransfer(qint64 maxBytes, QIODevice* target, const TVoiceMailHttpProgress& reports)
        : reply(maxBytes, target)
        , progress(&reports)
    {
    }

    QByteArray url;
    bool post = false;
    QByteArray contentType;
    QByteArray body;
    TCurlReply reply;
    qint64 timeLimitMs = kRequestTimeLimitMs;
    const TVoiceMailHttpProgress* progress = nullptr;
    bool begun = false;
    std::atomic<bool>* closed = nullptr;

    static int Progress(
        void* self, curl_off_t downTotal, curl_off_t downNow, curl_off_t upTotal, curl_off_t upNow)
    {
        auto* transfer = static_cast<TTransfer*>(self);
        // A non-zero return makes libcurl abort the transfer, so a close takes effect even in the
        // middle of a body.
        if (transfer->closed->load())
            return 1;
        const qint64 total = transfer->post ? upTotal : downTotal;
        const qint64 done = transfer->post ? upNow : downNow;
        const TVoiceMailHttpProgress& reports = *transfer->progress;
        // Begin waits for a total above zero; while the length is unknown, none of Begin, Progress
        // and End is called.
        if (!transfer->begun && total > 0) {
            transfer->begun = true;
            if (reports.Begin)
                reports.Begin(total);
        }
        if (transfer->begun && reports.Progress)
            reports.Progress(done, total);
        return 0;
    }
};

void TVoiceMailHttp::CloseConnection()
{
    // The flag goes up before the wake-up: the other way round, the request could wake, see no
    // close and wait again.
    closed_ = true;
    multi_.Wake();
}

void TVoiceMailHttp::Get(
    const QString& url, QIODevice& target, qint64 maxBytes, const TVoiceMailHttpProgress& progress)
{
    TTransfer transfer(maxBytes, &target, progress);
    transfer.url = url.toUtf8();
    transfer.timeLimitMs = kTransferTimeLimitMs;
    Perform(transfer);
}

QByteArray TVoiceMailHttp::Post(const QString& url, const QByteArray& contentType, const QByteArray& body,
    const TVoiceMailHttpProgress& progress)
{
    TTransfer transfer(kMaxPostReplyBytes, nullptr, progress);
    transfer.url = url.toUtf8();
    transfer.post = true;
    transfer.contentType = contentType;
    transfer.body = body;
    // A post without a body keeps the two-minute limit the transfer starts with; one with a body
    // gets thirty minutes.
    if (!body.isEmpty())
        transfer.timeLimitMs = kTransferTimeLimitMs;
    Perform(transfer);
    return transfer.reply.Bytes();
}

QByteArray TVoiceMailHttp::PostEmptyForm(const QString& url, const TVoiceMailHttpProgress& progress)
{
    return Post(url, "application/x-www-form-urlencoded", QByteArray(), progress);
}

void TVoiceMailHttp::Perform(TTransfer& transfer)
{
    // A close that came before the request began is not forgotten.
    if (closed_.exchange(false))
        throw TVoiceMailHttpError("the connection was closed");
    if (!multi_)
        throw TVoiceMailHttpError("no HTTP client");
    transfer.closed = &closed_;
    CURL* easy = curl_easy_init();
    if (!easy)
        throw TVoiceMailHttpError("no HTTP client");
    curl_slist* headers = nullptr;
    const QByteArray contentType = "Content-Type: " + transfer.contentType;
    if (transfer.post) {
        headers = curl_slist_append(headers, contentType.constData());
        // An empty Expect header stops libcurl from announcing a larger body and waiting for a
        // "100 Continue" before it sends it.
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // The explicit size lets the body hold zero bytes. libcurl does not copy the body, which
        // stays valid because the transfer outlives the run.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.body.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    }
    curl_easy_setopt(easy, CURLOPT_URL, transfer.url.constData());
    transfer.reply.Attach(easy);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &TTransfer::Progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSecs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, kStallSecs);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);

    const TCurlOutcome outcome = multi_.Run(easy, closed_, { transfer.timeLimitMs, clock_ });
    const auto result = static_cast<CURLcode>(outcome.result);
    curl_slist_free_all(headers);
    if (transfer.begun && transfer.progress->End)
        transfer.progress->End();

    // A close also ends the run as a failed transfer, so it is tested before the other causes.
    // Clearing the flag here lets the next request run.
    if (closed_.exchange(false))
        throw TVoiceMailHttpError("the connection was closed");
    if (transfer.reply.TooLong(outcome))
        throw TVoiceMailHttpError("the reply is longer than the request can return");
    if (transfer.reply.WriteFailed())
        throw TVoiceMailHttpError("the received data could not be written");
    if (outcome.timedOut)
        throw TVoiceMailHttpError("the request took longer than its time limit");
    if (!outcome.done)
        throw TVoiceMailHttpError("the request did not complete");
    if (result != CURLE_OK)
        throw TVoiceMailHttpError(curl_easy_strerror(result));
    if (outcome.status < 200 || outcome.status > 299)
        throw TVoiceMailHttpError("the server answered HTTP " + std::to_string(outcome.status));
}

} // namespace rilo
