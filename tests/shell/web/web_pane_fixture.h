#pragma once

// The main window's view with the web pane over a portal, on browsers of the factory's kind,
// with recorders of what the pane calls outside.

#include "core/jabber_profile.h"
#include "shell/main_window/main_form_fixture.h"
#include "shell/web/web_pane.h"
#include "support/recording_web_services.h"

#include <memory>

namespace rilo::test {

// The configuration's portal addresses on the origin ("http://host[:port]").
inline void SetPortalAddresses(TConfigBinding& config, const QString& origin)
{
    config.PublicConfig.WelcomeUrl = origin + QStringLiteral("/riloweb/Welcome.do");
    config.PublicConfig.RegisterUrl = origin + QStringLiteral("/riloweb/NewRegister.do");
    config.PublicConfig.RegisterEndPath = QStringLiteral("/riloweb/register/End.jsp");
    config.PublicConfig.HelpUrl = origin + QStringLiteral("/HelpForRilo.html");
    config.AccountConfig.AccountUrl = origin + QStringLiteral("/Binding/login.html?command=binding&password=");
    config.AccountConfig.TelbookUrl = origin + QStringLiteral("/Telephone/login.html?command=telbook&riloid=");
    config.AccountConfig.CardUrl = origin + QStringLiteral("/CardWeb/index.do?riloid=");
}

template <class TFactory>
class WebPaneFixture : public MainFormFixture {
protected:
    void TearDown() override
    {
        pane.reset();
        MainFormFixture::TearDown();
    }

    // The form and its pane over the portal at the origin.
    void MakePane(const QString& portalOrigin)
    {
        SetPortalAddresses(context.Config, portalOrigin);
        MakeForm();
        pane = std::make_unique<TWebPane>(*form, *session, context.Config, browsers, services);
    }

    // A connected, authenticated session of alice@example.net with the password "abc".
    void LogIn()
    {
        session->ActiveProfile()->SetPassword(QStringLiteral("abc"));
        UseRecordingAuth();
        Connect();
        session->SetAuthenticated(true, nullptr);
        services.log.Clear();
    }

    TFactory browsers;
    RecordingWebPaneServices services;
    std::unique_ptr<TWebPane> pane;
};

} // namespace rilo::test
