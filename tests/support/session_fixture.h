#pragma once

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/pref_controller_defaults.h"
#include "platform/registry_store.h"
#include "support/manual_clock.h"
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

// An authenticator for sessions that connect but never log in.
struct IdleAuth : TJabberAuth {
    void StartAuthentication() override {}
    void CancelAuthentication() override {}
    bool StartRegistration() override { return false; }
    void CancelRegistration() override {}
};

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

    // MakeSession, connected with an authenticator that never logs in.
    void MakeConnectedSession()
    {
        MakeSession();
        session->SetAuthAgent(std::make_unique<IdleAuth>());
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
    std::unique_ptr<TJabberSession> session;
};

} // namespace rilo::test
