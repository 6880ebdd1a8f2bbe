#pragma once

#include "shell/login/login_panel.h"
#include "shell/login/logining_panel.h"

#include "core/listener_handle.h"

#include <QPointer>

namespace rilo {

class TConfigBinding;
class TJabberSession;

// The account's server through the configuration library (GetImsDomain without resource).
TImsDomainLookup ConfigImsLookup(const TConfigBinding& config);

// The single login panel and logging-in panel of the main window's client area.
class TLoginPanels {
public:
    // An empty lookup asks the session's configuration library.
    TLoginPanels(TJabberSession& session, TLoginHost& host, TImsDomainLookup lookup = {});
    ~TLoginPanels();
    TLoginPanels(const TLoginPanels&) = delete;
    TLoginPanels& operator=(const TLoginPanels&) = delete;

    // Shows the panel (a logging-in panel goes); a new one fills the host's panel and shows the
    // saved profiles.
    void ShowLoginForm();
    // ShowLoginForm, then the login button; a refusal ends quietly (automatic login).
    void ShowLoginFormAndLogin();
    void ShowLoggingInPanel();
    // The logging-in panel goes; so it does by itself once the session is authenticated.
    void CloseLoggingInPanel();
    // The cancel button of the logging-in panel: the attempt stops, the login panel returns.
    void CancelLogin();

    TfrmLogin* LoginForm() const { return login_; }
    TfrmLogining* LoggingInPanel() const { return logining_; }

private:
    void LoginAccepted();
    bool DropLoggingInPanel();
    static void Fill(QWidget& panel, QWidget* parent);

    TJabberSession& session_;
    TLoginHost& host_;
    TImsDomainLookup lookup_;
    QPointer<TfrmLogin> login_;
    QPointer<TfrmLogining> logining_;
    TListenerHandle authenticated_;
};

} // namespace rilo
