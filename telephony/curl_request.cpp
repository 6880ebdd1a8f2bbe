/*
 * Runs one libcurl transfer at a time and collects its body under a size bound. A caller attaches
 * a TCurlReply to an easy handle and passes the handle to Run, which calls back into Write from
 * curl_multi_perform on its own thread. The reply must therefore stay in place until Run returns,
 * and the easy handle is gone afterwards.
 */
#include "telephony/curl_request.h"

#include <QElapsedTimer>
#include <QIODevice>

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace rilo {

namespace {

// The longest one wait for the sockets: stopping wakes it at once, so this only bounds a lost
// wake-up and how late the time limit is noticed.
constexpr qint64 kPollMs = 1000;

} // namespace

TCurlReply::TCurlReply(qint64 maxBytes, QIODevice* target)
    : maxBytes_(maxBytes)
    , target_(target)
{
}

void TCurlReply::Attach(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &TCurlReply::Write);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // A length announced past the bound is refused before any of the body comes.
    if (maxBytes_ >= 0)
        curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBytes_));
}

// The bound trips either in Write, as bytes arrive, or in libcurl, from the announced length.
bool TCurlReply::TooLong(const TCurlOutcome& outcome) const
{
    return tooLong_ || outcome.result == CURLE_FILESIZE_EXCEEDED;
}

size_t TCurlReply::Write(char* data, size_t size, size_t count, void* self)
{
    auto* reply = static_cast<TCurlReply*>(self);
    const qint64 bytes = static_cast<qint64>(size * count);
    // With a bound of 10 and 8 received, 2 more bytes fit and 3 do not.
    if (reply->maxBytes_ >= 0 && bytes > reply->maxBytes_ - reply->received_) {
        reply->tooLong_ = true;
        // Returning less than was offered makes libcurl fail the transfer.
        return 0;
    }
    reply->received_ += bytes;
    if (reply->target_) {
        if (reply->target_->write(data, bytes) != bytes) {
            reply->writeFailed_ = true;
            return 0;
        }
    } else {
        reply->bytes_.append(data, bytes);
    }
    return size * count;
}

TCurlMulti::TCurlMulti()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
}

TCurlMulti::~TCurlMulti()
{
    if (multi_)
        curl_multi_cleanup(multi_);
}

// Set the stop flag first, or the loop may wake, see it unset and wait again.
void TCurlMulti::Wake()
{
    if (multi_)
        curl_multi_wakeup(multi_);
}

TCurlOutcome TCurlMulti::Run(CURL* easy, const std::atomic<bool>& stop, const TCurlTimeLimit& limit)
{
    QElapsedTimer steady;
    steady.start();
    const auto now = [&] { return limit.Now ? limit.Now() : steady.elapsed(); };
    const qint64 start = now();

    TCurlOutcome outcome;
    // Means nothing unless done is set: a stopped or timed-out request also leaves CURLE_OK here.
    outcome.result = CURLE_OK;
    curl_multi_add_handle(multi_, easy);
    while (!stop) {
        int running = 0;
        if (curl_multi_perform(multi_, &running) != CURLM_OK)
            break;
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                outcome.result = message->data.result;
                outcome.done = true;
            }
        }
        if (outcome.done || running == 0)
            break;
        qint64 wait = kPollMs;
        if (limit.Ms > 0) {
            // Started at 5000 with a limit of 3000, at 7600 this leaves 400, which shortens the
            // wait.
            const qint64 left = start + limit.Ms - now();
            if (left <= 0) {
                outcome.timedOut = true;
                break;
            }
            wait = std::min(wait, left);
        }
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(wait), nullptr);
    }
    curl_multi_remove_handle(multi_, easy);
    // The status must be read before the cleanup frees the handle.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_easy_cleanup(easy);
    return outcome;
}

} // namespace rilo
