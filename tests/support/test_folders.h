#pragma once

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <memory>

namespace rilo::test {

// Points the per-user configuration folder into a test's own folder for the life of the
// object, and the program folder of the context, when given, there too.
class TestFolders {
public:
    explicit TestFolders(const QString& root)
        : savedConfig_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    }
    TestFolders(const QString& root, TSessionContext& context)
        : TestFolders(root)
    {
        context.SetProgramFolder(root);
    }
    ~TestFolders()
    {
        if (savedConfig_.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", savedConfig_);
    }
    TestFolders(const TestFolders&) = delete;
    TestFolders& operator=(const TestFolders&) = delete;

private:
    QByteArray savedConfig_;
};

// Frees a session and waits until the reader thread of its stream has ended.
inline void EndSession(std::unique_ptr<TJabberSession>& session)
{
    if (!session)
        return;
    std::shared_ptr<TParseThread> reader = session->Stream() ? session->Stream()->ReaderThread() : nullptr;
    session.reset();
    if (reader) {
        EXPECT_TRUE(PumpUntil([&] { return reader->WaitFinished(0); }));
    }
}

// Adds and activates the profile of an account on a test server (which is its own host).
inline TJabberProfile* UseTestServer(TJabberSession& session, const QString& host, const QString& user,
                                     const QString& password, const QString& resource = QStringLiteral("rig"))
{
    TJabberProfile* profile = session.Prefs().AddProfile(QStringLiteral("peer"));
    profile->Username = user;
    profile->Server = host;
    profile->Host = host;
    profile->Resource = resource;
    session.ActivateProfile(0);
    session.SetPassword(password);
    return profile;
}

} // namespace rilo::test
