#pragma once

#include "support/prosody_fixture.h"

#include "prosody_server.h"
#include "slix_client.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rilo::test {

// One server per suite (started by the first test that needs it); each test has accounts of
// its own, named with the suite's letter and the test's number ("alice" becomes "t3-alice"),
// so that the tests stay independent of each other.
class SharedProsodyTest : public ProsodyClientTest {
protected:
    explicit SharedProsodyTest(std::string letter)
        : letter_(std::move(letter))
    {
    }

    static void TearDownTestSuite() { server_.reset(); }

    void SetUp() override
    {
        ProsodyClientTest::SetUp();
        if (!server_)
            server_ = std::make_unique<peers::ProsodyServer>();
        prefix_ = letter_ + std::to_string(++tests_) + "-";
    }

    void TearDown() override
    {
        slix.clear();
        ProsodyClientTest::TearDown();
    }

    static peers::ProsodyServer& Server() { return *server_; }
    // The test's own account name for a role.
    std::string User(const std::string& role) const { return prefix_ + role; }
    std::string Jid(const std::string& role) const { return server_->Jid(User(role)); }
    static std::string Password(const std::string& role) { return "Pw-" + role; }

    void Account(const std::string& role, const std::vector<peers::RosterEntry>& roster = {})
    {
        server_->AddAccount(User(role), Password(role));
        server_->SetRoster(User(role), roster);
    }

    std::vector<std::unique_ptr<peers::SlixClient>> slix;

private:
    static inline std::unique_ptr<peers::ProsodyServer> server_;
    static inline int tests_ = 0;
    std::string letter_;
    std::string prefix_;
};

} // namespace rilo::test
