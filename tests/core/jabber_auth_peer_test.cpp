// The standard authenticator against a real XMPP server. Built into the folder's peer-test
// program (label "peer"), which defines RILO_PEER_TESTS; in the unit-test program this file
// is empty.

#ifdef RILO_PEER_TESTS

#include "core/app_folders.h"
#include "core/event_names.h"
#include "core/jabber_auth.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "platform/registry_store.h"

#include "prosody_server.h"

#include "support/event_loop.h"
#include "support/test_folders.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

using namespace Qt::StringLiterals;

namespace rilo {
namespace {

using test::EnsureApplication;
using test::EndSession;
using test::PumpUntil;

class JabberAuthPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureApplication();
        ASSERT_TRUE(dir.isValid());
        folders.emplace(dir.path(), context);
        registry = std::make_unique<TRegistryStore>(dir.filePath(u"registry.ini"_s));
        context.Registry = registry.get();
        session = std::make_unique<TJabberSession>(dir.filePath(u"RILO.xml"_s), context);
        session->RegisterCallback(u"/session"_s, [this](const QString& event, TXMLTag* tag) {
            events.append(event);
            if (tag)
                lastError = tag->FirstChild(u"error"_s) ? tag->FirstChild(u"error"_s)->GetAttr(u"code"_s) : QString();
        });
        session->SetAuthAgent(std::make_unique<TStandardAuth>(*session));
    }

    void TearDown() override
    {
        EndSession(session);
        folders.reset();
    }

    void UseServer(const peers::ProsodyServer& server, const QString& user, const QString& password)
    {
        test::UseTestServer(*session, QString::fromStdString(server.Host()), user, password);
    }

    // Waits for the first of the events; false when none came.
    bool WaitForAny(const QStringList& wanted)
    {
        return PumpUntil([&] {
            for (const QString& event : wanted) {
                if (events.contains(event))
                    return true;
            }
            return false;
        });
    }

    QString Events() const { return events.join(u' '); }

    QTemporaryDir dir;
    std::optional<test::TestFolders> folders;
    std::unique_ptr<TRegistryStore> registry;
    TSessionContext context;
    std::unique_ptr<TJabberSession> session;
    QStringList events;
    QString lastError;
};

TEST_F(JabberAuthPeerTest, LogsInWithTheDigestOfTheStreamIdAndPassword)
{
    peers::ProsodyServer server;
    server.AddAccount("alice", "Calli0pe");
    UseServer(server, u"alice"_s, u"Calli0pe"_s);

    session->Connect();
    ASSERT_TRUE(WaitForAny({EventSessionAuthenticated, EventSessionAuthError, EventSessionDisconnected}))
        << Events().toStdString() << server.Log();
    EXPECT_TRUE(events.contains(EventSessionAuthenticated)) << Events().toStdString() << server.Log();
    EXPECT_TRUE(session->Authenticated());
    EXPECT_EQ(session->FriendPolicy(), TFriendPolicy::Ask);
}

TEST_F(JabberAuthPeerTest, RefusesAWrongPasswordAndAnUnknownAccount)
{
    struct Case {
        QString user;
        QString password;
    };
    peers::ProsodyServer server;
    server.AddAccount("alice", "Calli0pe");
    const Case cases[] = {
        {u"alice"_s, u"calliope"_s},
        {u"nobody"_s, u"Calli0pe"_s},
    };
    bool first = true;
    for (const Case& c : cases) {
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        UseServer(server, c.user, c.password);
        session->Connect();
        ASSERT_TRUE(WaitForAny({EventSessionAuthenticated, EventSessionAuthError, EventSessionDisconnected}))
            << Events().toStdString() << server.Log();
        EXPECT_TRUE(events.contains(EventSessionAuthError)) << c.user.toStdString() << ' ' << Events().toStdString();
        EXPECT_FALSE(events.contains(EventSessionAuthenticated));
        EXPECT_EQ(lastError, u"401"_s);
        EXPECT_FALSE(session->Authenticated());
    }
}

TEST_F(JabberAuthPeerTest, RegistersANewAccountAndLogsIntoIt)
{
    peers::ProsodyOptions options;
    options.extraModules = {"register"};
    options.extraConfig = "allow_registration = true\nmin_seconds_between_registrations = 0\n";
    peers::ProsodyServer server(options);
    UseServer(server, u"newcomer"_s, u"Fresh-pass1"_s);

    session->Connect();
    // The digest login of an account that does not exist yet is refused first.
    ASSERT_TRUE(WaitForAny({EventSessionAuthError, EventSessionAuthenticated})) << Events().toStdString() << server.Log();
    ASSERT_FALSE(session->Authenticated());
    events.clear();

    session->RegisterAccount();
    ASSERT_TRUE(WaitForAny({EventSessionAuthenticated, EventSessionAuthError, EventSessionRegError,
        EventSessionNoAccount, EventSessionDisconnected}))
        << Events().toStdString() << server.Log();
    EXPECT_TRUE(events.contains(EventSessionAuthenticated)) << Events().toStdString() << server.Log();
    EXPECT_TRUE(session->Authenticated());
}

} // namespace
} // namespace rilo

#endif
