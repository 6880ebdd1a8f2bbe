#pragma once

// What the preferences dialog calls outside the shell: the portrait manager and the portrait
// picker of the contact list, and the main window's identity row, skin routine, silence level
// and the audio/video set-up wizard. The program installs the real ones; tests install
// recording fakes; without them (nullptr) the calls do nothing.

#include <QString>

class QLabel;
class QWidget;

namespace rilo {

// The own portrait as the contact list's portrait manager (TPelkFaceImagMgr) and portrait
// picker (TSelImageForm) keep it.
class TOptionsPortraits {
public:
    virtual ~TOptionsPortraits() = default;
    // Whether the portrait manager of the logged-in account exists.
    virtual bool HasPortraitManager() = 0;
    // TPelkFaceImagMgr.SetOwnPortrait: the chosen picture becomes the own portrait.
    virtual void SetOwnPortrait(bool custom, const QString& accountJid, const QString& chosenFile) = 0;
    // The image follows the own portrait while attached.
    virtual void AttachOwnPortrait(QLabel* image) = 0;
    virtual void DetachOwnPortrait(QLabel* image) = 0;
    virtual QString GetOwnPortraitFile(const QString& accountJid) = 0;
    // Shows the portrait picker modally for the account; true when it ended with "yes", with
    // the picture chosen and whether it is a custom one.
    virtual bool SelectPortrait(const QString& accountJid, bool& custom, QString& file) = 0;
    // Clears the picker's process-wide instance reference.
    virtual void ClearPickerInstance() = 0;
};

// The main window's part.
class TOptionsMainWindow {
public:
    virtual ~TOptionsMainWindow() = default;
    // TfrmRiloMain.ShowOwnNickAndSign, GetOwnGender, SetOwnGender.
    virtual void ShowOwnNickAndSign(const QString& nickname, const QString& signature) = 0;
    virtual QString GetOwnGender() = 0;
    virtual void SetOwnGender(const QString& gender) = 0;
    // The skin routine: re-skins every window with "activeskin_path".
    virtual void ApplyActiveSkin() = 0;
    // The level below which the voice capture drops a block while silence is on.
    virtual void SetSilenceLevel(int level) = 0;
    // TAVWizardForm, modal, owned by the dialog; true when it ended with OK.
    virtual bool ShowAVWizard(QWidget* owner) = 0;
};

} // namespace rilo
