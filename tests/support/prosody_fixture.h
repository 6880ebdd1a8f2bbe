#pragma once

#include "support/prosody_login.h"
#include "support/test_folders.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rilo::test {

// The peers' (std::string) names and JIDs as the client's text.
inline QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

// Clients of the test Prosody, each in a folder of its own below the test's folder (which
// holds the per-user configuration too); every one ends cleanly after the test.
class ProsodyClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        folders.emplace(dir.path());
    }

    void TearDown() override
    {
        for (const auto& client : clients)
            EXPECT_TRUE(client->End());
        clients.clear();
        folders.reset();
    }

    // A new client (of the class given) of an account on the server; the arguments after the
    // server are the client's.
    template <class Client = ProsodyClient, class... Args>
    Client& AddClient(const peers::ProsodyServer& server, Args&&... args)
    {
        const QString folder = dir.filePath(QStringLiteral("client%1").arg(clients.size()));
        EXPECT_TRUE(QDir().mkpath(folder));
        auto client = std::make_unique<Client>(folder, server, std::forward<Args>(args)...);
        Client& added = *client;
        clients.push_back(std::move(client));
        return added;
    }

    QTemporaryDir dir;
    std::optional<TestFolders> folders;
    std::vector<std::unique_ptr<ProsodyClient>> clients;
};

} // namespace rilo::test
