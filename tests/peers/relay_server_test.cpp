/*
 * Checks the relay with raw TCP clients that speak its framing byte by byte. Frame builds what the
 * clients send and expect, and Pair brings two clients to the joined state from which the
 * forwarding and closing tests start. Each test runs a relay of its own, so no session carries
 * over.
 */
#include "raw_client.h"
#include "relay_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace rilo::peers {
namespace {

// The explicit length keeps the leading zero bytes, which would otherwise end the string at once.
// These are the bytes Frame(2, "") gives.
const std::string Signal("\x00\x00\x40\x08", 4);

// The length goes high byte first but the flags low byte first. Frame(3, "to second") has 9 bytes
// of payload and flags 0xC00 | 0x40 = 0xC40, so its header is 00 09 40 0C.
std::string Frame(int kind, const std::string& payload)
{
    const unsigned flags = static_cast<unsigned>(kind) << 10 | 1u << 6;
    std::string header;
    header += static_cast<char>(payload.size() >> 8);
    header += static_cast<char>(payload.size() & 0xFF);
    header += static_cast<char>(flags & 0xFF);
    header += static_cast<char>(flags >> 8);
    return header + payload;
}

const std::string Id = "0F8FAD5B-D9CB-469F-A165-70867728950E";

// Two parties of one relay session, both registered and signalled.
struct Pair {
    explicit Pair(const RelayServer& relay, const std::string& id = Id)
        : first(std::make_unique<RawClient>(relay.Host(), relay.Port()))
        , second(std::make_unique<RawClient>(relay.Host(), relay.Port()))
    {
        // Both registrations go out before either signal is read, so the wait cannot hang on a
        // partner that has not registered yet.
        first->Send(Frame(1, id));
        second->Send(Frame(1, id));
        EXPECT_EQ(first->ReadUntil(Signal), Signal);
        EXPECT_EQ(second->ReadUntil(Signal), Signal);
    }
    std::unique_ptr<RawClient> first;
    std::unique_ptr<RawClient> second;
};

TEST(RelayServerRig, JoinsTwoRegistrationsOfOneIdAndForwardsMediaBothWays)
{
    RelayServer relay;
    Pair pair(relay);
    Pair other(relay, "another id");
    pair.first->Send(Frame(3, "to second"));
    other.first->Send(Frame(3, "to the other second"));
    EXPECT_EQ(pair.second->ReadUntil(Frame(3, "to second")), Frame(3, "to second"));
    EXPECT_EQ(other.second->ReadUntil(Frame(3, "to the other second")), Frame(3, "to the other second"));
    // The smallest and the largest payload forwarded here, in one write: both must arrive whole
    // and in order.
    const std::string frames = Frame(3, "") + Frame(3, std::string(2047, 'x'));
    pair.second->Send(frames);
    EXPECT_EQ(pair.first->ReadUntil(frames), frames);
    EXPECT_NE(relay.Log().find("joined " + Id), std::string::npos) << relay.Log();

    // One party leaving ends the other's connection.
    pair.first.reset();
    EXPECT_EQ(pair.second->ReadToClose(), "");
}

TEST(RelayServerRig, AnOversizedFrameEndsBothConnections)
{
    RelayServer relay;
    Pair pair(relay);
    // Built by hand to show the length: 08 00 is 2048, one more than the payload forwarded in the
    // test above, with the flags of kind 3.
    pair.first->Send(std::string("\x08\x00\x40\x0c", 4) + std::string(2048, 'x'));
    EXPECT_EQ(pair.first->ReadToClose(), "");
    EXPECT_EQ(pair.second->ReadToClose(), "");
}

TEST(RelayServerRig, AConnectionThatDoesNotRegisterFirstIsClosed)
{
    RelayServer relay;
    RawClient client(relay.Host(), relay.Port());
    client.Send(Frame(3, "media first"));
    EXPECT_EQ(client.ReadToClose(), "");
}

} // namespace
} // namespace rilo::peers
