#pragma once

// The program's main window: the shell's main window with the windows of the subsystems built
// beside it. Each subsystem adds its part here: its services override, its window creation.

#include "shell/main_window.h"
#include "shell/program/roster_part.h"

namespace rilo {

class TProgramMainWindow : public TMainWindow {
public:
    using TMainWindow::TMainWindow;
    ~TProgramMainWindow() override;

    // The contact list window.
    void CreateRosterWindow() override;
    void DockToMainWindow() override { roster_.DockToMainWindow(); }
    void ShowRosterWindow() override { roster_.ShowRosterWindow(); }
    QString ContactAt(const QPoint& globalPos) override { return roster_.ContactAt(globalPos); }
    TRosterPart& Roster() { return roster_; }

protected:
    std::unique_ptr<TDesktopMainWindowServices> MakeServices(
        TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals) override;

private:
    TRosterPart roster_;
};

} // namespace rilo
