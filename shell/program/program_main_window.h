#pragma once

// The program's main window: the shell's main window with the windows of the subsystems built
// beside it. Each subsystem adds its part here: its services override, its window creation.

#include "shell/main_window.h"

#include <memory>

namespace rilo {

class TVoipPart;

class TProgramMainWindow : public TMainWindow {
public:
    explicit TProgramMainWindow(TClientLog log, TTimerSource timers = {});
    ~TProgramMainWindow() override;

    void CreateVoipPanel() override;
    TVoipPart* Voip() const { return voip_.get(); }

protected:
    std::unique_ptr<TDesktopMainWindowServices> MakeServices(
        TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals) override;

private:
    std::unique_ptr<TVoipPart> voip_;
};

} // namespace rilo
