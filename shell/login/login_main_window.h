#pragma once

#include "shell/login/login_panel.h"

#include <QObject>
#include <QString>

#include <functional>

namespace rilo {

class TfrmRiloMain;

// The own status caption beside the portrait while nobody is logged in ("（脱机）").
QString LoggedOutStatusCaption();

// The main window as the login panels see it. The panels fill the view's "AdvPanel22", which
// this host keeps laid over the window's centre pages while nobody is logged in.
class TMainWindowLoginHost : public QObject, public TLoginHost {
public:
    struct TActions {
        // TfrmRiloMain.Connect and StopConnecting (the window's message handlers).
        std::function<void()> Connect;
        std::function<void()> StopConnecting;
        // The register button's registration page of the web pane.
        std::function<void()> ShowRegistration;
    };

    TMainWindowLoginHost(TfrmRiloMain& form, TActions actions);

    QWidget* LoginPanelParent() override;
    void SetLoginMenuEnabled(bool enabled) override;
    void Connect() override;
    void StopConnecting() override;
    void EnsureMinimumHeight(int height) override;
    void ShowRegistration() override;
    void LoginPanelsClosed() override { SetPanelVisible(false); }

    // Shows or hides the panel the login panels fill.
    void SetPanelVisible(bool visible);
    QWidget* Panel() const { return AdvPanel22; }

protected:
    // Keeps the panel over the centre pages.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TfrmRiloMain& form_;
    TActions actions_;
    QWidget* pageControl_;
    QWidget* AdvPanel22;
};

} // namespace rilo
