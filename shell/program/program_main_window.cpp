#include "shell/program/program_main_window.h"

#include "contacts/subscribe_form.h"
#include "shell/client_session.h"
#include "shell/main_form.h"
#include "shell/main_panels.h"
#include "shell/program/portrait_part.h"

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    using TDesktopMainWindowServices::TDesktopMainWindowServices;

    void CloseSubscribeDialogs() override { rilo::CloseSubscribeDialogs(); }
    void CreatePortraitManager() override { Portraits->CreatePortraitManager(); }
    void FreePortraitManager() override { Portraits->FreePortraitManager(); }
    void AttachOwnPortrait(const QString& bareJid) override { Portraits->AttachOwnPortrait(bareJid); }
    void DetachOwnPortrait() override { Portraits->DetachOwnPortrait(); }

    std::unique_ptr<TPortraitPart> Portraits;
};

} // namespace

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    auto services = std::make_unique<TProgramMainWindowServices>(&form, context, &modals);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    TPelkFaceImagMgr::TEnvironment portraits;
    portraits.ProgramFolder = context.PrefEnvironment.ProgramFolder();
    services->Portraits = std::make_unique<TPortraitPart>(*Client()->Session(), form.imgMainFace, portraits);
    portraits_ = services->Portraits.get();
    return services;
}

void TProgramMainWindow::CreateRosterWindow()
{
    TMainWindow::CreateRosterWindow();
    // The roster snapshot lives as long as the contact list.
    plugins_ = std::make_unique<TPluginsPart>(*Client()->Session(), Log());
}

void TProgramMainWindow::Close()
{
    plugins_.reset();
    if (portraits_)
        portraits_->End();
    TMainWindow::Close();
}

void TProgramMainWindow::CreateMainWindow()
{
    TMainWindow::CreateMainWindow();
    // The own portrait's id is asked whenever the own vCard arrives.
    Panels()->OnRequestPortraitId = [this](const QString& jid) { portraits_->RequestPortraitId(jid); };
}

} // namespace rilo
