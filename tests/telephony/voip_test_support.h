/*
 * Runs the phone-call panel with its outside services replaced by lambdas over the fixture's own
 * members. SetUp connects a session, then a test calls MakePanel with its control factory, and
 * what the panel asks for lands in one CallLog in the order it happens. The test steers the panel
 * by changing flags such as udpBlocked, by answering through authorizer and by calling the
 * callbacks kept in readLevels. Timers and ticks come from one simulated clock, so the two agree.
 */
#pragma once

// The phone-call panel on a session of its own, its program's services recorded, with simulated
// time. The control is given by the test: the call-agent control on a simulated component, or
// the real one.

#include "media/audio_device_busy.h"
#include "telephony/session_reports.h"
#include "telephony/voip_form.h"
#include "telephony/voip_hot_key.h"
#include "text/language_strings.h"
#include "support/call_log.h"
#include "support/gui_application.h"
#include "support/session_fixture.h"

#include <QLabel>

#include <functional>
#include <memory>
#include <vector>

namespace rilo::test {

// A text of the panel's section, and the auto-close countdown's line.
inline QString Voip(const char* key)
{
    return LangStr("VOIP", key);
}
inline QString Countdown(int seconds)
{
    return QString::number(seconds) + u' ' + Voip("1502_fac");
}

// An authoriser whose results the test gives.
class RecordingAuthorizer final : public TVoipAuthorizer {
public:
    explicit RecordingAuthorizer(CallLog& log)
        : log_(log)
    {
    }
    void SetOnRequest(TRequestEvent event) override { onRequest = std::move(event); }
    void SetOnResult(TResultEvent event) override { onResult = std::move(event); }
    int Request(const QString& ownId, const QString& calleeId, const QString& userAgent) override
    {
        // The number goes up before onRequest runs, so the first request is 1 and the handler
        // already knows the number its result will carry. The log entry comes after the handler,
        // so whatever the handler logs stands before "Request".
        ++lastRequest;
        if (onRequest)
            onRequest(ownId, calleeId, lastRequest);
        log_.Add(QStringLiteral("Request"), { ownId, calleeId, userAgent });
        return 1;
    }
    QString LastError() const override { return lastError; }

    // The result of the request made last, or of an earlier one.
    void Result(int code, std::unique_ptr<TSipAuthInfo> grant) { ResultOf(lastRequest, code, std::move(grant)); }
    // onResult is called without the check Request makes for onRequest, so the handler must be set
    // first. An earlier number plays a late answer: after two requests, ResultOf(1, ...) answers
    // the first while lastRequest is 2.
    void ResultOf(int request, int code, std::unique_ptr<TSipAuthInfo> grant)
    {
        onResult(code, std::move(grant), request);
    }

    TRequestEvent onRequest;
    TResultEvent onResult;
    QString lastError;
    int lastRequest = 0;

private:
    CallLog& log_;
};

class FakeHotKey final : public TVoipHotKey {
public:
    bool Registered() const override { return true; }
    const char* Kind() const override { return "test"; }
};

class FakeLocalAgent final : public TLocalAgent {
public:
    FakeLocalAgent(CallLog& log, int startResult)
        : log_(log)
        , startResult_(startResult)
    {
    }
    int Start(const QString& tunnelHost) override
    {
        log_.Add(QStringLiteral("AgentStart"), { tunnelHost });
        return startResult_;
    }
    int GetHost(QString& host) override
    {
        host = QStringLiteral("127.0.0.9");
        return 0;
    }
    // The port comes back through the reference; the returned 0 is not a port.
    std::int16_t GetPort(std::int16_t& port) override
    {
        port = 5070;
        return 0;
    }
    void Stop() override { log_.Add(QStringLiteral("AgentStop")); }

private:
    CallLog& log_;
    int startResult_;
};

// A session connected to a recording stream, and the panel's services recorded in one log.
class VoipPanelFixture : public SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        EnsureGuiApplication();
        programFolder = dir.filePath(QStringLiteral("program")) + u'/';
        // The session makes its call reports, as the program's does.
        context.Reports = &reports;
        MakeConnectedSession();
    }
    void TearDown() override
    {
        // The panel's services read the session and members of this fixture, so it is destroyed
        // while they still exist. authorizer must not be used after this.
        panel.reset();
        SessionFixture::TearDown();
    }

    // The lambdas capture this and read the flags when they are called, so a test may change
    // udpBlocked, soundCard, diskSpace or publicIp after MakePanel and the next question gets the
    // new answer.
    TVoipServices Services(TBrenvarFactory control)
    {
        TVoipServices services;
        services.ProgramFolder = programFolder;
        services.Session = [this] { return session.get(); };
        services.Control = std::move(control);
        // This flag is read while the services are put together, so it must be set before
        // MakePanel. When it is false, LocalAgent is left unset.
        if (withLocalAgent)
            services.LocalAgent = [this] { return std::make_unique<FakeLocalAgent>(log, 0); };
        services.Authorizer = [this]() -> std::unique_ptr<TVoipAuthorizer> {
            auto made = std::make_unique<RecordingAuthorizer>(log);
            // Ownership goes to the caller of the factory; the raw pointer is kept so the test can
            // deliver results. It is valid only while that owner keeps the object, and a second
            // call of the factory replaces it.
            authorizer = made.get();
            return made;
        };
        services.Timers = clock.Source();
        services.Tick = [this] { return clock.Now(); };
        services.UdpBlocked = [this](const QString& host) {
            log.Add(QStringLiteral("Probe"), { host });
            return udpBlocked;
        };
        services.HasSoundCard = [this] { return soundCard; };
        services.ShowNoSoundCardMessage = [this] { log.Add(QStringLiteral("NoSoundCard")); };
        services.HasFreeDiskSpace = [this](const QString&, qint64) { return diskSpace; };
        services.Toast = [this](const QString& text) { log.Add(QStringLiteral("Toast"), { text }); };
        services.VoiceMailToast = [this](const QString& text, const QString& jid) {
            log.Add(QStringLiteral("VoiceMailToast"), { text, jid });
        };
        // Docking also makes the page the one ActivePageName reports, so a later question agrees
        // with what was docked.
        services.DockIntoPage = [this](QWidget*, const QString& page) {
            activePage = page;
            log.Add(QStringLiteral("Dock"), { page });
        };
        services.ActivePageName = [this] { return activePage; };
        services.RecentCallExists = [](const QString&, const QString&, const QString&) { return false; };
        services.AddRecentCall = [this](const QString& name, const QString& phone, const QString& dtmf,
                                     const QString& jid, bool isbook, bool iswebcard) {
            log.Add(QStringLiteral("RecentCall"),
                { name, phone, dtmf, jid, QString::number(isbook), QString::number(iswebcard) });
        };
        services.AddCallRecord = [this](const QString& number, const QString& name, int kind) {
            log.Add(QStringLiteral("CallRecord"), { number, name, QString::number(kind) });
        };
        services.PlaySound = [this](const QString& file) {
            // programFolder ends in a slash, so cutting off its length leaves a relative name:
            // program/a/b.wav is logged as a/b.wav, whatever the temporary folder is called.
            log.Add(QStringLiteral("Play"), { file.mid(programFolder.size()) });
        };
        services.CloseSound = [this] { log.Add(QStringLiteral("CloseSound")); };
        services.PublicIp = [this] { return publicIp; };
        services.LoadContactPortrait = [this](QLabel&, const QString& ownJid, const QString& contactJid) {
            log.Add(QStringLiteral("Portrait"), { ownJid, contactJid });
        };
        services.ImsDomain = [](const QString&) { return QStringLiteral("127.0.0.5"); };
        services.SipTunnelServer = [] { return QStringLiteral("127.0.0.24"); };
        // The callback is kept rather than called, so the test decides when the levels arrive, in
        // what order, or not at all.
        services.ReadLevels = [this](std::function<void(int, int)> done) { readLevels.push_back(std::move(done)); };
        services.SetWaveOutLevel = [this](int level) { log.Add(QStringLiteral("WaveOut"), { QString::number(level) }); };
        services.SetMicLevel = [this](int level) { log.Add(QStringLiteral("Mic"), { QString::number(level) }); };
        // The key's callback is dropped, so nothing here can play a key press.
        services.HotKey = [](QWidget&, std::function<void()>) { return std::make_unique<FakeHotKey>(); };
        return services;
    }

    void MakePanel(TBrenvarFactory control)
    {
        panel = std::make_unique<TfrmVoip>(Services(std::move(control)));
    }

    // The grant the service gives for the callee.
    static std::unique_ptr<TSipAuthInfo> Grant(const QString& callee, const QString& ext = QString(), int timeout = 5)
    {
        auto grant = std::make_unique<TSipAuthInfo>();
        grant->CalleeId = callee;
        grant->UserName = QStringLiteral("sip10001");
        grant->Password = QStringLiteral("secret");
        grant->ProxyURI = QStringLiteral("127.0.0.25");
        // The number differs from the id by a leading 9: callee 123 gets 9123, so a test can tell
        // which of the two was used.
        grant->PhoneNumber = QStringLiteral("9") + callee;
        grant->Ext = ext;
        grant->Timeout = timeout;
        return grant;
    }
    void GiveGrant(const QString& callee, const QString& ext = QString(), int timeout = 5)
    {
        // authorizer is null until the factory in Services has run, so the panel must have made
        // its authoriser before this.
        authorizer->Result(1000, Grant(callee, ext, timeout));
    }

    QStringList Lines() const
    {
        QStringList lines;
        for (QLabel* line : panel->status)
            lines.append(line->text());
        return lines;
    }

    QString programFolder;
    TSessionReportsFactory reports;
    QString publicIp = QStringLiteral("127.0.0.77");
    CallLog log;
    // The panel's level reads not answered yet.
    std::vector<std::function<void(int, int)>> readLevels;
    std::unique_ptr<TfrmVoip> panel;
    RecordingAuthorizer* authorizer = nullptr;
    QString activePage = QStringLiteral("pagRoster");
    bool udpBlocked = false;
    bool soundCard = true;
    bool diskSpace = true;
    bool withLocalAgent = false;
};

} // namespace rilo::test
