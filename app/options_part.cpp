/*
 * Connects the preferences dialog with the rest of the client. ShowOptions hands the dialog the
 * session context, the portrait services and the part itself, through which it calls back.
 * Portrait calls go to the module that ProcessPortraits() returns; nick, gender and skin calls go
 * to the main window's panels and skinnable windows. These are looked up at each call, and a
 * missing one makes the call do nothing or answer with an empty value.
 */
#include "app/options_part.h"

#include "contacts/face_image_mgr.h"
#include "contacts/sel_image_form.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "media/av_wizard.h"
#include "shell/main_window/main_panels.h"
#include "shell/main_window/main_skins.h"
#include "ui/exec_owned.h"

using namespace Qt::StringLiterals;

namespace rilo {

TProgramOptionsPortraits::TProgramOptionsPortraits(QString programFolder, TModalFormManager* modals)
    : programFolder_(std::move(programFolder))
    , modals_(modals)
{
}

bool TProgramOptionsPortraits::HasPortraitManager()
{
    // A module may exist without a manager, so both are checked.
    const TPortraitModule* module = ProcessPortraits();
    return module && module->Manager();
}

void TProgramOptionsPortraits::SetOwnPortrait(bool custom, const QString& accountJid, const QString& chosenFile)
{
    TPortraitModule* module = ProcessPortraits();
    if (TPelkFaceImagMgr* manager = module ? module->Manager() : nullptr)
        manager->SetOwnPortrait(custom, accountJid, chosenFile);
}

void TProgramOptionsPortraits::AttachOwnPortrait(QLabel* image)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->AttachOwnPortrait(image);
}

void TProgramOptionsPortraits::DetachOwnPortrait(QLabel* image)
{
    if (TPortraitModule* module = ProcessPortraits())
        module->DetachOwnPortrait(image);
}

QString TProgramOptionsPortraits::GetOwnPortraitFile(const QString& accountJid)
{
    const TPortraitModule* module = ProcessPortraits();
    return module ? module->GetOwnPortraitFile(accountJid) : QString();
}

bool TProgramOptionsPortraits::SelectPortrait(const QString& accountJid, bool& custom, QString& file)
{
    const TPortraitModule* module = ProcessPortraits();
    // Owned by the preferences dialog while it exists, so that it stays in front of it.
    auto* picker
        = new TSelImageForm(programFolder_, module ? module->Manager() : nullptr, modals_, OptionsInstance());
    picker->AccountJid = accountJid;
    int result = 0;
    const std::unique_ptr<TSelImageForm> ended = ExecOwned(picker, result);
    // Without a returned form there is no result to read. On this path custom and file keep the
    // caller's values; they are written only after mrYes.
    if (!ended || result != TSelImageForm::mrYes)
        return false;
    custom = ended->ResultCustom;
    file = ended->ResultPath;
    return true;
}

TOptionsPart::TOptionsPart(TSessionContext& context, TShellWindowServices* windows, TModalFormManager* modals,
    TMainWindowParts parts)
    : context_(context)
    , windows_(windows)
    , modals_(modals)
    , parts_(std::move(parts))
    , portraits_(context.PrefEnvironment.ProgramFolder(), modals)
{
    // Points into this object, so it is valid only as long as the part.
    Portraits = &portraits_;
}

// Runs while portraits_ and the other members still exist, as the dialog may use them until it is
// freed.
TOptionsPart::~TOptionsPart()
{
    // The dialog calls back into this part: it never outlives it.
    FreeOptions();
}

void TOptionsPart::ShowOptions()
{
    rilo::ShowOptions(context_, TOptionsOutside { windows_, Portraits, this, modals_ });
}

void TOptionsPart::FreeOptions()
{
    // The qualifier is essential: a plain FreeOptions() would find this member and call itself
    // without end.
    rilo::FreeOptions();
}

void TOptionsPart::ShowOwnNickAndSign(const QString& nickname, const QString& signature)
{
    // Two things can be missing, the lookup function and the panels it returns; either way the
    // call is dropped.
    if (TMainPanels* panels = parts_.Panels ? parts_.Panels() : nullptr)
        panels->ShowOwnNickAndSign(nickname, signature);
}

QString TOptionsPart::GetOwnGender()
{
    TMainPanels* panels = parts_.Panels ? parts_.Panels() : nullptr;
    return panels ? panels->GetOwnGender() : QString();
}

void TOptionsPart::SetOwnGender(const QString& gender)
{
    if (TMainPanels* panels = parts_.Panels ? parts_.Panels() : nullptr)
        panels->SetOwnGender(gender);
}

void TOptionsPart::ApplyActiveSkin()
{
    TSkinnableWindows* windows = parts_.SkinnableWindows ? parts_.SkinnableWindows() : nullptr;
    // The session is needed because its preferences hold the skin's path; with no active session
    // the windows keep their present look.
    if (!windows || !context_.ActiveSession)
        return;
    windows->ApplyActiveSkin(ActiveSkin(context_.PrefEnvironment.ProgramFolder(),
        context_.ActiveSession->Prefs().GetString(u"activeskin_path"_s)));
}

bool TOptionsPart::ShowAVWizard(QWidget* owner)
{
    if (!context_.ActiveSession)
        return false;
    // A WizardDevices function, when set, replaces the Qt devices. The wizard works on a reference
    // to them, so they are declared before the form and destroyed after it.
    const std::unique_ptr<TAVWizardDevices> devices = WizardDevices ? WizardDevices() : MakeQtAVWizardDevices();
    int result = 0;
    const std::unique_ptr<TAVWizardForm> ended
        = ExecOwned(new TAVWizardForm(context_.ActiveSession->Prefs(), *devices, owner), result);
    // True only when the form came back and was accepted; a cancelled wizard and a missing session
    // both give false.
    return ended && result == QDialog::Accepted;
}

} // namespace rilo
