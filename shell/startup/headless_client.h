#pragma once

#include "core/session_context.h"
#include "ui/client_services.h"

#include <QString>

#include <functional>

namespace rilo {

// Where the client without windows writes what happens, one line at a time.
using TClientLog = std::function<void(const QString& line)>;

// The action toast the main window would own, shown without an owner, and logged.
void ShowOwnerlessActionToast(
    const TClientLog& log, const QString& text, const QString& data, const QString& actionName);

// The user interface of a client that has no windows yet: boxes and toasts become log lines.
class THeadlessUi : public TSessionUi, public TStartupUi {
public:
    explicit THeadlessUi(TClientLog log)
        : log_(std::move(log))
    {
    }

    void ShowRiser(const QString& text) override;
    void PlayNotifySound(int) override { }
    void ShowErrorBox(const QString& text) override;
    void UseLanguage(const QString& locale) override;
    void SetApplicationIcon(const QString& iconFile) override;

private:
    TClientLog log_;
};

} // namespace rilo
