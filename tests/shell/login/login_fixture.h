#pragma once

// A session with its preferences in a folder of the test's own, the login panels on a window
// that stands in for the main window, and every toast recorded.

#include "core/jabber_auth.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "platform/registry_store.h"
#include "shell/login/login_panels.h"
#include "shell/login/logining_panel.h"
#include "support/call_log.h"
#include "support/event_loop.h"
#include "support/gui_application.h"
#include "support/recording_services.h"
#include "support/test_folders.h"
#include "support/widget_events.h"
#include "text/language_strings.h"
#include "ui/panel_label.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace rilo::test {

// The main window as the panels see it: its client panel, and the connection run on the
// session directly.
class RecordingLoginHost : public TLoginHost {
public:
    explicit RecordingLoginHost(TJabberSession& session)
        : session_(session)
    {
        window.resize(201, 447);
    }

    QWidget* LoginPanelParent() override { return &window; }
    void SetLoginMenuEnabled(bool enabled) override
    {
        calls.Add(QStringLiteral("SetLoginMenuEnabled"), { enabled ? QStringLiteral("true") : QStringLiteral("false") });
    }
    void Connect() override
    {
        calls.Add(QStringLiteral("Connect"));
        if (connectSession)
            session_.Connect();
    }
    void StopConnecting() override
    {
        calls.Add(QStringLiteral("StopConnecting"));
        session_.Disconnect();
    }
    void EnsureMinimumHeight(int height) override
    {
        calls.Add(QStringLiteral("EnsureMinimumHeight"), { QString::number(height) });
    }
    void ShowRegistration() override { calls.Add(QStringLiteral("ShowRegistration")); }
    void LoginPanelsClosed() override { calls.Add(QStringLiteral("LoginPanelsClosed")); }

    QWidget window;
    CallLog calls;
    // Off: the login stops at the main window's Connect.
    bool connectSession = true;

private:
    TJabberSession& session_;
};

class LoginPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureGuiApplication();
        LoadLanguageStrings(QString(), 936);
        ASSERT_TRUE(dir.isValid());
        folders.emplace(dir.path());
        registry = std::make_unique<TRegistryStore>(dir.filePath(QStringLiteral("registry.ini")));
        context.SetProgramFolder(dir.path());
        context.Registry = registry.get();
        context.Ui = &ui;
        session = std::make_unique<TJabberSession>(dir.filePath(QStringLiteral("RILO.xml")), context);
        session->SetAuthAgent(std::make_unique<TStandardAuth>(*session));
        host.emplace(*session);
        listener = session->Listen(QStringLiteral("/session"), [this](const QString& event, TXMLTag*) {
            events.append(event);
        });
    }

    void TearDown() override
    {
        panels.reset();
        if (session && session->Active()) {
            session->Disconnect();
            PumpUntil([&] { return !session->Active(); });
        }
        listener.Reset();
        host.reset();
        session.reset();
        folders.reset();
        FreeLanguageStrings();
    }

    // The panels with the account's server from the lookup; the login panel shown.
    TfrmLogin& ShowPanel(TImsDomainLookup lookup)
    {
        panels.emplace(*session, *host, std::move(lookup));
        host->window.show();
        panels->ShowLoginForm();
        return *panels->LoginForm();
    }
    TfrmLogin& ShowPanelFor(const QString& domain)
    {
        return ShowPanel([domain](const QString&) { return domain; });
    }

    // A saved profile of the account.
    TJabberProfile& SaveProfile(const QString& account, const QString& password, bool savePassword)
    {
        TJabberProfile* profile = session->Prefs().AddProfile(account);
        profile->Username = account;
        profile->SavePasswd = savePassword;
        profile->SetPassword(password);
        session->Prefs().SaveProfiles();
        return *profile;
    }

    // Types the account and the password and presses Enter in the password field.
    static void TypeLogin(TfrmLogin& panel, const QString& account, const QString& password)
    {
        panel.cboProfiles->setEditText(QString());
        TypeText(*panel.cboProfiles->lineEdit(), account);
        panel.txtPassword->clear();
        TypeText(*panel.txtPassword, password);
    }

    QStringList Toasts() const
    {
        QStringList texts;
        for (const QStringList& args : ui.calls.Of(QStringLiteral("ShowRiser")))
            texts.append(args.at(0));
        return texts;
    }

    QTemporaryDir dir;
    std::optional<TestFolders> folders;
    std::unique_ptr<TRegistryStore> registry;
    TSessionContext context;
    RecordingUi ui;
    std::unique_ptr<TJabberSession> session;
    std::optional<RecordingLoginHost> host;
    std::optional<TLoginPanels> panels;
    TListenerHandle listener;
    QStringList events;
};

} // namespace rilo::test
