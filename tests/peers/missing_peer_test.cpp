/*
 * Starts each listed fixture with a program path that does not exist and checks that it throws a
 * PeerError whose text helps the user. Missing builds the options, a MissingCase wraps the start
 * in a callable, and one parameterised test runs them all.
 */
#include "http_poll_bridge.h"
#include "prosody_server.h"
#include "proxy_servers.h"

#include <gtest/gtest.h>

#include <functional>

namespace rilo::peers {
namespace {

constexpr const char* kMissing = "/nonexistent/rilo-peer-program";

// Works for any options type that can be default-constructed and has a program member; the other
// settings keep their defaults.
template<typename Options>
Options Missing()
{
    Options options;
    options.program = kMissing;
    return options;
}

struct MissingCase {
    const char* name;
    // Hides the different fixture types behind one signature; the fixture lives only inside the
    // call.
    std::function<void()> start;
};

class MissingPeerTest : public ::testing::TestWithParam<MissingCase> {};

TEST_P(MissingPeerTest, MissingProgramFailsWithAMessageNamingItAndTheInstallScript)
{
    // Only PeerError is handled, so an exception of another type also fails the test.
    try {
        GetParam().start();
        FAIL() << "the fixture started without its program";
    } catch (const PeerError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(kMissing), std::string::npos) << message;
        EXPECT_NE(message.find("tools/install-deps.sh"), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, MissingPeerTest,
    ::testing::Values(
        MissingCase {"Prosody", [] { ProsodyServer server(Missing<ProsodyOptions>()); }},
        MissingCase {"Dante", [] { DanteProxy proxy(Missing<DanteOptions>()); }},
        MissingCase {"MicroSocks", [] { MicroSocksProxy proxy(Missing<MicroSocksOptions>()); }},
        MissingCase {"TinyProxy", [] { TinyProxy proxy(Missing<TinyProxyOptions>()); }},
        MissingCase {"Socks4", [] { Socks4Proxy proxy(Missing<Socks4Options>()); }},
        MissingCase {"PollBridge",
                     [] { HttpPollBridge bridge("127.0.0.1", 80, Missing<HttpPollBridgeOptions>()); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rilo::peers
