/*
 * Talks to the update server with hand-written HTTP requests and compares the raw answers, so that
 * status lines and headers are checked as they go over the wire. Every test gets a fresh server
 * with one published file of 36 known bytes, which makes ranges and lengths easy to work out.
 * Misbehaviour is asked for either by a rule or by a flag in the query.
 */
#include "raw_client.h"
#include "update_server.h"

#include <gtest/gtest.h>

#include <string>

namespace rilo::peers {
namespace {

// Sends a GET with the extra header lines and reads the whole answer.
std::string Get(const UpdateServer& server, const std::string& target, const std::string& extra = "")
{
    // "Connection: close" makes the server end the connection, which ReadToClose waits for. Each
    // line in extra must bring its own "\r\n", or it would run into the next header.
    RawClient client(server.Host(), server.Port());
    client.Send("GET " + target + " HTTP/1.1\r\nHost: " + server.Host() + "\r\n" + extra + "Connection: close\r\n\r\n");
    return client.ReadToClose();
}

std::string BodyOf(const std::string& answer)
{
    return answer.substr(answer.find("\r\n\r\n") + 4);
}

const std::string Bytes = "0123456789abcdefghijklmnopqrstuvwxyz";

class UpdateServerTest : public ::testing::Test {
protected:
    // The time is the one the first test expects as "Sun, 06 Nov 1994 08:49:37 GMT" in
    // Last-Modified.
    void SetUp() override { server.Publish("patch/v1.rilo", Bytes, 784111777); }
    UpdateServer server;
};

TEST_F(UpdateServerTest, ServesAFileWithItsLengthAndTime)
{
    const std::string answer = Get(server, "/patch/v1.rilo");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(answer.find("Content-Length: 36\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(answer), Bytes);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/patch/v1.rilo");
    EXPECT_EQ(server.Requests()[0].Header("host"), server.Host());
}

TEST_F(UpdateServerTest, AnswersARangeWith206)
{
    // Offsets 30 to 35 are the last 6 of the 36 bytes; with ten digits in front, offset 30 is the
    // letter "u".
    const std::string answer = Get(server, "/patch/v1.rilo", "Range: bytes=30-\r\n");
    EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 206");
    EXPECT_NE(answer.find("Content-Range: bytes 30-35/36\r\n"), std::string::npos);
    EXPECT_NE(answer.find("Content-Length: 6\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(answer), "uvwxyz");
}

TEST_F(UpdateServerTest, DropsTheFirstAnswerAndServesTheRestOfARange)
{
    // The first answer breaks off after 10 bytes. The rule is still set for the second request,
    // which must nevertheless get all the remaining 26 bytes, as a client resuming a download
    // would need.
    server.SetRule("/patch/v1.rilo", "drop", "10");
    EXPECT_EQ(BodyOf(Get(server, "/patch/v1.rilo")), "0123456789");
    EXPECT_EQ(BodyOf(Get(server, "/patch/v1.rilo", "Range: bytes=10-\r\n")), Bytes.substr(10));
}

TEST_F(UpdateServerTest, ControlledAnswers)
{
    struct Case {
        std::string target;
        std::string extra;
        std::string expected;
    };
    // The flags stand in the query, so no case leaves a rule behind for the next. Locations must
    // come back exactly as given, relative or absolute. With badrange=3 the answer claims to start
    // at 3 although 30 was asked for, and norange answers 200 in spite of the Range header. The
    // last target is sent with its dots unresolved and must not lead out of the root.
    const Case cases[] = {
        { "/patch/missing", "", "HTTP/1.1 404" },
        { "/patch/v1.rilo?status=500", "", "HTTP/1.1 500" },
        { "/patch/v1.rilo?redirect=../Other/V1.rilo", "", "Location: ../Other/V1.rilo\r\n" },
        { "/patch/v1.rilo?redirect=http://127.0.0.1:1/A", "", "Location: http://127.0.0.1:1/A\r\n" },
        { "/Loop?loop=1", "", "Location: /Loop?loop=1\r\n" },
        { "/patch/v1.rilo?badrange=3", "Range: bytes=30-\r\n", "Content-Range: bytes 3-35/36\r\n" },
        { "/patch/v1.rilo?norange=1", "Range: bytes=30-\r\n", "HTTP/1.1 200" },
        { "/../../etc/passwd", "", "HTTP/1.1 404" },
    };
    for (const Case& c : cases)
        EXPECT_NE(Get(server, c.target, c.extra).find(c.expected), std::string::npos) << c.target;
}

} // namespace
} // namespace rilo::peers
