#pragma once

// The preferences dialog in the running client: the main window's ShowOptions and
// FreeOptions, and the main window's side of what the dialog calls (the identity row, the skin
// routine, the silence level of the voice capture, the audio/video set-up wizard), and the
// portraits of its personal page.

#include "shell/preferences/options_form.h"
#include "shell/preferences/options_services.h"

#include <functional>
#include <memory>

namespace rilo {

class TAVWizardDevices;
class TMainPanels;
class TShellWindowServices;
class TSkinnableWindows;
struct TSessionContext;

// The personal page's portraits: the program's portrait module (nothing while there is none)
// and the modal portrait picker.
class TProgramOptionsPortraits : public TOptionsPortraits {
public:
    // modals: the registry the picker registers with (may be null).
    TProgramOptionsPortraits(QString programFolder, TModalFormManager* modals);

    bool HasPortraitManager() override;
    void SetOwnPortrait(bool custom, const QString& accountJid, const QString& chosenFile) override;
    void AttachOwnPortrait(QLabel* image) override;
    void DetachOwnPortrait(QLabel* image) override;
    QString GetOwnPortraitFile(const QString& accountJid) override;
    bool SelectPortrait(const QString& accountJid, bool& custom, QString& file) override;
    // The picker is made for each choice and freed after it: no reference outlives it.
    void ClearPickerInstance() override { }

private:
    QString programFolder_;
    TModalFormManager* modals_;
};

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

    // The portrait manager's side (the program's own unless replaced).
    TOptionsPortraits* Portraits = nullptr;
    // The devices the wizard lists (default: Qt Multimedia's).
    std::function<std::unique_ptr<TAVWizardDevices>()> WizardDevices;

    // TOptionsMainWindow
    void ShowOwnNickAndSign(const QString& nickname, const QString& signature) override;
    QString GetOwnGender() override;
    void SetOwnGender(const QString& gender) override;
    void ApplyActiveSkin() override;
    void SetSilenceLevel(int level) override { silenceLevel_ = level; }
    // The wizard over the logged-in session's preferences; false without a session.
    bool ShowAVWizard(QWidget* owner) override;

    // The main window's silence level: 0 until the dialog saves while logged in.
    int SilenceLevel() const { return silenceLevel_; }

private:
    TSessionContext& context_;
    TShellWindowServices* windows_;
    TModalFormManager* modals_;
    TMainWindowParts parts_;
    TProgramOptionsPortraits portraits_;
    int silenceLevel_ = 0;
};

} // namespace rilo
