#pragma once

// The program's main window: the shell's main window with the windows of the subsystems built
// beside it. Each subsystem adds its part here: its services override, its window creation.

#include "shell/main_window.h"
#include "shell/program/plugins_part.h"

#include <memory>

namespace rilo {

class TProgramMainWindow : public TMainWindow {
public:
    using TMainWindow::TMainWindow;

    void CreateRosterWindow() override;
    // The start-up's "chat" action.
    void OpenChatWindow(const QString& jid) override;

protected:
    std::unique_ptr<TDesktopMainWindowServices> MakeServices(
        TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals) override;

private:
    std::unique_ptr<TPluginsPart> plugins_;
};

} // namespace rilo
