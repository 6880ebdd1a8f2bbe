#pragma once

// The telephony part of the program's main window: the phone-call panel with the hosted
// call-agent control, the authorisation service with its cipher, and the call windows.

#include <QString>

#include <memory>

class QWidget;

namespace rilo {

class TClientSession;
class TMainWindow;
class TfrmVoip;

class TVoipPart {
public:
    TVoipPart(TMainWindow& window, TClientSession& client);
    ~TVoipPart();
    TVoipPart(const TVoipPart&) = delete;
    TVoipPart& operator=(const TVoipPart&) = delete;

    // Makes the panel (docked on the page "pagvoip"); throws when the control cannot be made.
    void CreateVoipPanel();
    TfrmVoip* Panel() const;
    // The panel, made when missing; none when its control cannot be made, which a toast tells.
    TfrmVoip* NeededPanel();

    // The main window's services.
    void StartPhoneCall(const QString& number, const QString& name, const QString& contactJid);
    bool IsTalking() const;
    void HangUp();
    void ResetCallWindows();
    void UpdateRecentCallForm();
    void CloseRecentCallForm();
    // The call-record window showing the number's calls.
    void ShowCallRecords(const QString& number);

private:
    struct TState;
    std::unique_ptr<TState> state_;
};

} // namespace rilo
