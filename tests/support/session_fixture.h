#pragma once

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "platform/registry_store.h"
#include "support/manual_clock.h"
#include "support/recording_auth.h"
#include "support/recording_stream.h"
#include "support/test_folders.h"
#include "support/xml_fixture.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace rilo::test {

// A session on temporary files (preferences, registry, per-user folders), with a recording
// stream and simulated time. Fixtures call MakeSession from their SetUp.
class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        folders.emplace(dir.path(), context);
        registry = std::make_unique<TRegistryStore>(dir.filePath(QStringLiteral("registry.ini")));
        context.Registry = registry.get();
        context.Timers = clock.Source();
        context.Streams = [this](int, const QString& rootName) {
            auto stream = std::make_unique<RecordingStream>(streamLog, rootName);
            stream_ = stream.get();
            return stream;
        };
    }

    void TearDown() override
    {
        session.reset();
        folders.reset();
    }

    // The session with the active profile alice@example.net/home.
    void MakeSession()
    {
        session = std::make_unique<TJabberSession>(dir.filePath(QStringLiteral("RILO.xml")), context);
        TJabberProfile* profile = session->Prefs().AddProfile(QStringLiteral("main"));
        profile->Username = QStringLiteral("alice");
        profile->Server = QStringLiteral("example.net");
        profile->Resource = QStringLiteral("home");
        session->ActivateProfile(0);
    }

    // The session gets a recording authenticator, which never logs in.
    void UseRecordingAuth() { session->SetAuthAgent(std::make_unique<RecordingAuth>(authCalls)); }

    // Connects the session and forgets what it sent so far.
    void Connect()
    {
        session->Connect();
        ASSERT_NE(stream_, nullptr);
        sent.clear();
    }

    // MakeSession, connected with a recording authenticator.
    void MakeConnectedSession()
    {
        MakeSession();
        UseRecordingAuth();
        session->Connect();
    }

    // The stream hands the session one received element.
    void Receive(const QString& xml) { stream_->DoCallbacks(EventXml, XmlFixture(xml)); }

    QTemporaryDir dir;
    std::optional<TestFolders> folders;
    std::unique_ptr<TRegistryStore> registry;
    ManualClock clock;
    TSessionContext context;
    StreamLog streamLog;
    // What the session sent.
    QStringList& sent = streamLog.sent;
    RecordingStream* stream_ = nullptr;
    // The recording authenticator's calls.
    CallLog authCalls;
    std::unique_ptr<TJabberSession> session;
};

} // namespace rilo::test
