#pragma once

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <vector>

namespace rilo {

// The open modal windows, so that the main window can bring them all forward when it is
// activated and close them all when the user logs out or the session drops.
class TModalFormManager {
public:
    // How CloseAll ends a window: 0 closes it, 1 cancels it (a dialog is rejected), any other
    // value leaves it open.
    static constexpr std::uint8_t CloseModeClose = 0;
    static constexpr std::uint8_t CloseModeCancel = 1;

    // A null window is ignored; a window already registered keeps its first entry.
    void RegisterForm(QWidget* window, std::uint8_t closeMode);
    // A null or unknown window is ignored.
    void UnregisterForm(QWidget* window);
    // From the last entry to the first: each window is closed (or cancelled) before the next
    // is handled, and its entry is gone. Windows registered meanwhile stay registered.
    void CloseAll();
    // Raises every registered window, in registration order.
    void BringAllToTop();

    // The registered windows that still exist.
    int Count() const;
    bool IsRegistered(const QWidget* window) const;

private:
    struct TModalFormInfo {
        QPointer<QWidget> Window;
        std::uint8_t CloseMode = 0;
    };
    void DropGone();

    std::vector<TModalFormInfo> forms_;
};

// Holds a window in the registry (when there is one) while it runs, as a dialog does between
// its start and its end.
class TModalRegistration {
public:
    TModalRegistration(TModalFormManager* modals, QWidget* window, std::uint8_t closeMode)
        : modals_(modals)
        , window_(window)
    {
        if (modals_)
            modals_->RegisterForm(window, closeMode);
    }
    ~TModalRegistration()
    {
        if (modals_ && window_)
            modals_->UnregisterForm(window_);
    }
    TModalRegistration(const TModalRegistration&) = delete;
    TModalRegistration& operator=(const TModalRegistration&) = delete;

private:
    TModalFormManager* modals_;
    QPointer<QWidget> window_;
};

} // namespace rilo
