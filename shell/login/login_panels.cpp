/*
 * Swaps two panels in one place of the main window: the login form and the panel shown while
 * logging in. An accepted login starts the connection and replaces the form, and cancelling stops
 * it and brings the form back. The session's authenticated event removes the logging-in panel. A
 * swap clears the outgoing panel's pointer, so a non-null pointer marks the panel in use.
 */
#include "shell/login/login_panels.h"

#include "core/config_binding.h"
#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "shell/login/logining_panel.h"

#include <QLayout>
#include <QVBoxLayout>

namespace rilo {

TImsDomainLookup ConfigImsLookup(const TConfigBinding& config)
{
    // The configuration is captured by reference, so it must outlive the returned lookup and its
    // copies.
    return [&config](const QString& account) {
        QString domain;
        GetImsDomain(config, account, false, domain);
        return domain;
    };
}

TLoginPanels::TLoginPanels(TJabberSession& session, TLoginHost& host, TImsDomainLookup lookup)
    : session_(session)
    , host_(host)
    , lookup_(lookup ? std::move(lookup) : ConfigImsLookup(session.Context().Config))
    , authenticated_(session.Listen(EventSessionAuthenticated, [this](const QString&, TXMLTag*) {
        CloseLoggingInPanel();
    }))
{
}

TLoginPanels::~TLoginPanels()
{
    delete login_.data();
    delete logining_.data();
}

void TLoginPanels::Fill(QWidget& panel, QWidget* parent)
{
    // A panel already under this parent is left alone, so it is not added to the layout twice.
    if (!parent || panel.parentWidget() == parent)
        return;
    if (!parent->layout()) {
        auto* layout = new QVBoxLayout(parent);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    panel.setParent(parent);
    parent->layout()->addWidget(&panel);
}

void TLoginPanels::ShowLoginForm()
{
    DropLoggingInPanel();
    if (!login_) {
        login_ = new TfrmLogin(session_, host_, lookup_, [this] { LoginAccepted(); });
        Fill(*login_, host_.LoginPanelParent());
        login_->show();
        login_->FillProfiles();
        return;
    }
    host_.LoginPanelParent();
    login_->show();
}

void TLoginPanels::ShowLoginFormAndLogin()
{
    ShowLoginForm();
    // A refused check throws ESilentAbort, which ends here with the login form still open.
    RunPanelHandler([this] { login_->ImageButton1Click(); });
}

void TLoginPanels::LoginAccepted()
{
    host_.Connect();
    ShowLoggingInPanel();
}

void TLoginPanels::ShowLoggingInPanel()
{
    // Both take the same place: a login started elsewhere replaces the login panel.
    if (login_) {
        login_->FormClose();
        login_->hide();
        // Deletion is deferred because the accepted callback can run inside this form's own login
        // handler.
        login_->deleteLater();
        login_ = nullptr;
    }
    if (!logining_) {
        logining_ = new TfrmLogining(session_.Prefs(), [this] { CancelLogin(); });
    }
    Fill(*logining_, host_.LoginPanelParent());
    logining_->show();
}

bool TLoginPanels::DropLoggingInPanel()
{
    if (!logining_)
        return false;
    // Its own handler may be running: it goes once that has returned.
    logining_->hide();
    logining_->deleteLater();
    logining_ = nullptr;
    return true;
}

void TLoginPanels::CloseLoggingInPanel()
{
    // The drop is tested first so that it happens even while a login form exists; a repeated event
    // finds no panel and does not notify the host again.
    if (DropLoggingInPanel() && !login_)
        host_.LoginPanelsClosed();
}

void TLoginPanels::CancelLogin()
{
    // ShowLoginForm takes the logging-in panel away in the same step.
    host_.StopConnecting();
    ShowLoginForm();
}

} // namespace rilo
