#pragma once

// A client session of the test Prosody, for the peer tests and the benchmarks (no test
// framework here: the benchmarks build without it).

#include "core/event_names.h"
#include "core/jabber_auth.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "platform/registry_store.h"
#include "support/event_loop.h"

#include "prosody_server.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

namespace rilo::test {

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

// One client of an account on the test server: its own context, registry and session with the
// preferences in its folder (the program folder), the standard authenticator and the account's
// profile active. Several can run side by side. The session's "/session" events are kept in
// order. Going, it ends the session cleanly (End).
class ProsodyClient {
public:
    ProsodyClient(const QString& folder, const peers::ProsodyServer& server, const QString& user,
        const QString& password, const QString& resource = QStringLiteral("rig"))
    {
        EnsureApplication();
        registry = std::make_unique<TRegistryStore>(folder + QStringLiteral("/registry.ini"));
        context.SetProgramFolder(folder);
        context.Registry = registry.get();
        session = std::make_unique<TJabberSession>(folder + QStringLiteral("/RILO.xml"), context);
        session->RegisterCallback(
            QStringLiteral("/session"), [this](const QString& event, TXMLTag*) { events.append(event); });
        session->SetAuthAgent(std::make_unique<TStandardAuth>(*session));
        profile = UseTestServer(*session, QString::fromStdString(server.Host()), user, password, resource);
    }
    virtual ~ProsodyClient() { End(); }
    ProsodyClient(const ProsodyClient&) = delete;
    ProsodyClient& operator=(const ProsodyClient&) = delete;

    // Connects without waiting; the stream's reader is kept, so that End can wait for it.
    void Connect()
    {
        session->Connect();
        if (session->Stream() && session->Stream()->ReaderThread())
            reader_ = session->Stream()->ReaderThread();
    }

    // Connects and waits for the outcome of the login; true when it succeeded. pauseMs as
    // PumpUntil's.
    bool LogIn(int pauseMs = 1)
    {
        Connect();
        const bool ended = PumpUntil([&] { return LoginEnded(); }, 30000, pauseMs);
        return ended && Has(EventSessionAuthenticated) && session->Authenticated();
    }
    // Logs in and waits for the roster; true when both succeeded.
    bool LogInWithRoster()
    {
        if (!LogIn())
            return false;
        session->Roster().Fetch();
        return PumpUntil([&] { return session->Roster().Received(); });
    }
    // The login succeeded, was refused or the stream ended.
    bool LoginEnded() const
    {
        return Has(EventSessionAuthenticated) || Has(EventSessionAuthError) || Has(EventSessionDisconnected);
    }

    // Waits for the first of the events; false when none came.
    bool WaitForAny(const QStringList& wanted)
    {
        return PumpUntil([&] {
            for (const QString& event : wanted) {
                if (Has(event))
                    return true;
            }
            return false;
        });
    }

    bool Has(const QString& event) const { return events.contains(event); }
    std::string Events() const { return events.join(u' ').toStdString(); }

    // Disconnects a connected session and waits until its stream is gone, frees the session
    // and waits until the stream's reader thread has ended; false when something never ended.
    // A client that holds more on the session frees that first.
    virtual bool End()
    {
        bool ended = true;
        if (session && session->Stream()) {
            if (session->Stream()->ReaderThread())
                reader_ = session->Stream()->ReaderThread();
            session->Disconnect();
            ended = PumpUntil([&] { return !session->Active(); });
        }
        session.reset();
        if (reader_) {
            ended = PumpUntil([&] { return reader_->WaitFinished(0); }) && ended;
            reader_.reset();
        }
        return ended;
    }

    std::unique_ptr<TRegistryStore> registry;
    TSessionContext context;
    std::unique_ptr<TJabberSession> session;
    // The account's profile.
    TJabberProfile* profile = nullptr;
    QStringList events;

private:
    std::shared_ptr<TParseThread> reader_;
};

} // namespace rilo::test
