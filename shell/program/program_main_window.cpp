#include "shell/program/program_main_window.h"

#include "shell/main_form.h"

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    using TDesktopMainWindowServices::TDesktopMainWindowServices;
};

} // namespace

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    auto services = std::make_unique<TProgramMainWindowServices>(&form, context, &modals);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    return services;
}

} // namespace rilo
