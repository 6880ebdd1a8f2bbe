#pragma once

// The program's main window: the shell's main window with the windows of the subsystems built
// beside it. Each subsystem adds its part here: its services override, its window creation.

#include "shell/main_window.h"

#include <QPointer>

namespace rilo {

class TWebPart;

class TProgramMainWindow : public TMainWindow {
public:
    using TMainWindow::TMainWindow;

    // The web side; none before the window is made and after it is closed.
    TWebPart* Web() const;

    void ScrollVoiceMailPage(qint64 wParam, qint64 lParam) override;

protected:
    std::unique_ptr<TDesktopMainWindowServices> MakeServices(
        TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals) override;
    void ShowRegistrationPage() override;

private:
    // The web part (a QObject, so that a closed window's part reads as none).
    QPointer<QObject> web_;
};

} // namespace rilo
