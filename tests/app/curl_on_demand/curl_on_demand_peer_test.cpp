// The program's on-demand HTTP client library, in a program built as the client is: the curl
// functions defined by the program, the library itself not linked.

#include "support/mapped_library.h"
#include "voice_mail_server.h"

#include <gtest/gtest.h>

#include <curl/curl.h>

#include <string>

namespace rilo {
namespace {

using test::Mapped;

// Checks that a program with its own definitions of the curl functions loads the real library at
// the first easy handle and not before, then sends a complete POST through it. The test drives the
// transfer with the multi interface and compares the received body, the status and the request
// that the local server recorded. Collect is the write callback: it appends size * count bytes to
// the string given as CURLOPT_WRITEDATA and returns that number, because curl takes a different
// count as a write error.
size_t Collect(char* data, size_t size, size_t count, void* body)
{
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// One test: the library is loaded once per process.
TEST(CurlOnDemandPeerTest, TheFirstRequestLoadsTheLibraryAndEveryCallReachesIt)
{
    // A control for the probe: libc is mapped in any case, so a false answer for libcurl means
    // that it is not loaded.
    ASSERT_TRUE(Mapped("libc.so"));
    EXPECT_FALSE(Mapped("libcurl"));
    // What the session does when it starts loads nothing.
    ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
    CURLM* multi = curl_multi_init();
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(curl_multi_wakeup(multi), CURLM_OK);
    EXPECT_FALSE(Mapped("libcurl"));

    peers::VoiceMailServer store;
    CURL* easy = curl_easy_init();
    ASSERT_NE(easy, nullptr);
    EXPECT_TRUE(Mapped("libcurl"));

    // Options of each argument type: text, number, list, function, pointer, 64-bit size.
    std::string body;
    const std::string url = store.Url("/nowhere");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
    ASSERT_NE(headers, nullptr);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, url.c_str()), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT, 20L), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Collect), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body), CURLE_OK);
    // curl_easy_setopt is variadic, so the argument must have exactly the type the option expects:
    // curl_off_t here, long for the timeout. The 5 is the length of "hello".
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t { 5 }), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "hello"), CURLE_OK);
    EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L), CURLE_OK);

    ASSERT_EQ(curl_multi_add_handle(multi, easy), CURLM_OK);
    CURLcode result = CURLE_FAILED_INIT;
    for (bool done = false; !done;) {
        int running = 0;
        ASSERT_EQ(curl_multi_perform(multi, &running), CURLM_OK);
        int queued = 0;
        // The result is read from the message before the handle is removed, since removing it
        // invalidates the message.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                result = message->data.result;
                done = true;
            }
        }
        if (!done) {
            // Waits up to a second for activity instead of spinning; the 20 second timeout set
            // above ends a transfer that gets no answer.
            ASSERT_EQ(curl_multi_poll(multi, nullptr, 0, 1000, nullptr), CURLM_OK);
        }
    }
    // A 404 still counts as a completed transfer, because CURLOPT_FAILONERROR is not set; the
    // refusal shows only in the status.
    EXPECT_EQ(result, CURLE_OK) << curl_easy_strerror(result);
    long status = 0;
    EXPECT_EQ(curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status), CURLE_OK);
    EXPECT_EQ(status, 404);
    EXPECT_EQ(body, "error!");
    // The easy handle leaves the multi handle before either is cleaned up, and the header list is
    // freed last of the request's parts because curl does not copy it.
    EXPECT_EQ(curl_multi_remove_handle(multi, easy), CURLM_OK);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    EXPECT_EQ(curl_multi_cleanup(multi), CURLM_OK);

    const auto requests = store.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/nowhere");
    EXPECT_EQ(requests[0].length, 5);
    EXPECT_EQ(requests[0].contentType, "text/plain");
}

} // namespace
} // namespace rilo
