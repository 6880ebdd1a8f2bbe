#pragma once

#include "core/app_folders.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "support/event_loop.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QString>

#include <memory>

namespace rilo::test {

// Points the per-user configuration folder and the program folder into a test's own folder
// and loads the built-in documents, for the life of the object.
class TestFolders {
public:
    explicit TestFolders(const QString& root)
        : savedConfig_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
        SetAppPathOverride(root + u'/');
        LoadDefaultDocuments();
    }
    ~TestFolders()
    {
        FreeDefaultDocuments();
        SetAppPathOverride(QString());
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
