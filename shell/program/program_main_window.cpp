/*
 * Extends the desktop services of the main window with the preferences dialog. MakeServices
 * creates the options part along with the services object, which owns it and forwards both options
 * calls to it.
 */
#include "shell/program/program_main_window.h"

#include "shell/main_form.h"
#include "shell/program/options_part.h"

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    using TDesktopMainWindowServices::TDesktopMainWindowServices;

    void ShowOptions() override { Options->ShowOptions(); }
    void FreeOptions() override { Options->FreeOptions(); }

    // Must be set before either call above, since they use it unchecked.
    std::unique_ptr<TOptionsPart> Options;
};

} // namespace

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    auto services = std::make_unique<TProgramMainWindowServices>(&form, context, &modals);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    services->Options = std::make_unique<TOptionsPart>(context, this, &modals,
        TOptionsPart::TMainWindowParts { [this] { return Panels(); }, [this] { return &SkinnableWindows(); } });
    return services;
}

} // namespace rilo
