#pragma once

// The preferences dialog in the running client: the main window's ShowOptions and
// FreeOptions, and the main window's side of what the dialog calls (the identity row, the skin
// routine, the silence level of the voice capture).

#include "shell/options_form.h"
#include "shell/options_services.h"

#include <functional>

namespace rilo {

class TMainPanels;
class TShellWindowServices;
class TSkinnableWindows;
struct TSessionContext;

class TOptionsPart : public TOptionsMainWindow {
public:
    // The main window's parts, asked for when used (they are made after the services).
    struct TMainWindowParts {
        std::function<TMainPanels*()> Panels;
        std::function<TSkinnableWindows*()> SkinnableWindows;
    };

    TOptionsPart(TSessionContext& context, TShellWindowServices* windows, TModalFormManager* modals,
        TMainWindowParts parts);
    ~TOptionsPart() override;
    TOptionsPart(const TOptionsPart&) = delete;
    TOptionsPart& operator=(const TOptionsPart&) = delete;

    void ShowOptions();
    void FreeOptions();

    // The portrait manager's side; null while the program installs none.
    TOptionsPortraits* Portraits = nullptr;

    // TOptionsMainWindow
    void ShowOwnNickAndSign(const QString& nickname, const QString& signature) override;
    QString GetOwnGender() override;
    void SetOwnGender(const QString& gender) override;
    void ApplyActiveSkin() override;
    void SetSilenceLevel(int level) override { silenceLevel_ = level; }
    // No audio/video set-up wizard exists in the program yet.
    bool ShowAVWizard(QWidget*) override { return false; }

    // The main window's silence level: 0 until the dialog saves while logged in.
    int SilenceLevel() const { return silenceLevel_; }

private:
    TSessionContext& context_;
    TShellWindowServices* windows_;
    TModalFormManager* modals_;
    TMainWindowParts parts_;
    int silenceLevel_ = 0;
};

} // namespace rilo
