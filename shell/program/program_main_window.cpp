#include "shell/program/program_main_window.h"

#include "contacts/subscribe_form.h"
#include "shell/client_session.h"
#include "shell/main_form.h"
#include "shell/program/contact_dialogs_part.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    TProgramMainWindowServices(
        QWidget* mainWindow, TSessionContext& context, TModalFormManager* modals, TContactDialogsPart& contacts)
        : TDesktopMainWindowServices(mainWindow, context, modals)
        , contacts_(contacts)
    {
    }

    void CloseSubscribeDialogs() override { rilo::CloseSubscribeDialogs(); }
    void CloseOwnVCard() override { contacts_.CloseOwnVCard(); }
    void FreeAddRosterForm() override { contacts_.FreeAddRosterForm(); }

private:
    TContactDialogsPart& contacts_;
};

} // namespace

TProgramMainWindow::TProgramMainWindow(TClientLog log, TTimerSource timers)
    : TMainWindow(std::move(log), std::move(timers))
{
}

TProgramMainWindow::~TProgramMainWindow()
{
    // The windows go before the parts they call.
    Close();
}

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    contactDialogs_ = MakeContactDialogsPart(*this, *Client()->Session(), modals);
    auto services = std::make_unique<TProgramMainWindowServices>(&form, context, &modals, *contactDialogs_);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    return services;
}

TMainPanelWindows* TProgramMainWindow::PanelWindows()
{
    return contactDialogs_.get();
}

void TProgramMainWindow::ShowAddContactForm(const QString& jid)
{
    TMainWindow::ShowAddContactForm(jid);
    if (contactDialogs_)
        contactDialogs_->PresetAddContact(jid);
}

void TProgramMainWindow::ShowProfile(const QString& jid)
{
    Log()(u"action: profile of "_s + jid);
    if (contactDialogs_)
        contactDialogs_->ShowProfile(jid);
}

void TProgramMainWindow::CreateRosterWindow()
{
    TMainWindow::CreateRosterWindow();
    // The roster snapshot lives as long as the contact list.
    plugins_ = std::make_unique<TPluginsPart>(*Client()->Session(), Log());
}

} // namespace rilo
