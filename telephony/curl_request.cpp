#include "telephony/curl_request.h"

#include <curl/curl.h>

#include <mutex>

namespace rilo {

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

void TCurlMulti::Wake()
{
    if (multi_)
        curl_multi_wakeup(multi_);
}

TCurlOutcome TCurlMulti::Run(CURL* easy, const std::atomic<bool>& stop)
{
    TCurlOutcome outcome;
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
        // Stopping wakes the poll at once; the time limit only bounds a lost wake-up.
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
    curl_multi_remove_handle(multi_, easy);
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &outcome.status);
    curl_easy_cleanup(easy);
    return outcome;
}

} // namespace rilo
