#pragma once

#include "support/manual_clock.h"
#include "support/prosody_fixture.h"
#include "text/language_strings.h"

#include "relay_server.h"

#include <QString>

#include <optional>
#include <string>

namespace rilo::test {

// alice and bob, clients of the class given, logged in to a test Prosody that lists the local
// relay; their timers run on the test's clock.
template <class Client> class RelayPairTest : public ProsodyClientTest {
protected:
    void SetUp() override
    {
        ProsodyClientTest::SetUp();
        LoadLanguageStrings(QString(), 936);
        peers::ProsodyOptions options;
        options.extraConfig = RelayList();
        server.emplace(options);
        server->AddAccount("alice", "pw");
        server->AddAccount("bob", "pw");
        alice = &AddClient<Client>(*server, QStringLiteral("alice"), clock);
        bob = &AddClient<Client>(*server, QStringLiteral("bob"), clock);
        ASSERT_TRUE(alice->LogIn()) << alice->Events();
        ASSERT_TRUE(bob->LogIn()) << bob->Events();
    }

    // The relays the XMPP server lists.
    virtual std::string RelayList() { return relay.RelayListConfig(); }

    ManualClock clock;
    peers::RelayServer relay;
    std::optional<peers::ProsodyServer> server;
    Client* alice = nullptr;
    Client* bob = nullptr;
};

} // namespace rilo::test
