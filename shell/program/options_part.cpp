/*
 * Connects the preferences dialog with the main window. Opening the dialog passes this object
 * along as its way back, and the dialog's calls are then forwarded to panels or skinnable windows
 * obtained through getter functions. Both the getter and what it returns may be missing, in which
 * case the call does nothing or gives an empty value.
 */
#include "shell/program/options_part.h"

#include "core/jabber_session.h"
#include "core/session_context.h"
#include "shell/main_panels.h"
#include "shell/main_skins.h"

using namespace Qt::StringLiterals;

namespace rilo {

TOptionsPart::TOptionsPart(TSessionContext& context, TShellWindowServices* windows, TModalFormManager* modals,
    TMainWindowParts parts)
    : context_(context)
    , windows_(windows)
    , modals_(modals)
    , parts_(std::move(parts))
{
}

TOptionsPart::~TOptionsPart()
{
    // The dialog calls back into this part: it never outlives it.
    FreeOptions();
}

void TOptionsPart::ShowOptions()
{
    // Portraits is read at each opening, so a value installed after construction reaches the next
    // dialog.
    rilo::ShowOptions(context_, TOptionsOutside { windows_, Portraits, this, modals_ });
}

void TOptionsPart::FreeOptions()
{
    rilo::FreeOptions();
}

void TOptionsPart::ShowOwnNickAndSign(const QString& nickname, const QString& signature)
{
    // The getter is tested first because calling an empty std::function throws.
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
    if (!windows || !context_.ActiveSession)
        return;
    // The skin path is a preference of the session, so without a session the windows keep their
    // present skin.
    windows->ApplyActiveSkin(ActiveSkin(context_.PrefEnvironment.ProgramFolder(),
        context_.ActiveSession->Prefs().GetString(u"activeskin_path"_s)));
}

} // namespace rilo
