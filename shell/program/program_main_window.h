#pragma once

// The program's main window: the shell's main window with the windows of the subsystems built
// beside it. Each subsystem adds its part here: its services override, its window creation.

#include "shell/main_window.h"
#include "shell/program/plugins_part.h"

#include <memory>

namespace rilo {

class TContactDialogsPart;

class TProgramMainWindow : public TMainWindow {
public:
    explicit TProgramMainWindow(TClientLog log, TTimerSource timers = {});
    ~TProgramMainWindow() override;

    void ShowAddContactForm(const QString& jid) override;
    void ShowProfile(const QString& jid) override;

    TContactDialogsPart* ContactDialogs() const { return contactDialogs_.get(); }

    void CreateRosterWindow() override;

protected:
    std::unique_ptr<TDesktopMainWindowServices> MakeServices(
        TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals) override;
    TMainPanelWindows* PanelWindows() override;

private:
    std::unique_ptr<TContactDialogsPart> contactDialogs_;
    std::unique_ptr<TPluginsPart> plugins_;
};

} // namespace rilo
