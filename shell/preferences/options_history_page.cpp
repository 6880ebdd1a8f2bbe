/*
 * Carries one account's recording switch and folder from its profile into the widgets and back.
 * LoadHistory fills the controls, the click handlers keep them consistent and report edits through
 * OnChanged, and SaveHistory copies the values to the profile and to the context before it has the
 * profiles written. The folder field is read-only, so its text changes only through loading or the
 * folder chooser.
 */
#include "shell/preferences/options_history_page.h"

#include "core/jabber_profile.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "shell/preferences/options_controls.h"
#include "text/language_strings.h"

using namespace Qt::StringLiterals;

namespace rilo {

using namespace options;

TOptionsHistoryPage::TOptionsHistoryPage(TSessionContext& context, TModalFormManager* modals, QWidget* parent)
    : QWidget(parent)
    , context_(context)
{
    setObjectName(u"TabSheet2"_s);
    resize(380, 360);
    cbSaveRecentCall = Box(this, u"cbSaveRecentCall"_s, u"自动保留对话的历史记录"_s, QRect(12, 12, 350, 22));
    Label16 = Caption(this, u"Label16"_s, u"在此文件夹下保存我的对话记录"_s, 24, 44);
    txtRecentCall = Field(this, u"txtRecentCall"_s, QRect(24, 66, 270, 22));
    txtRecentCall->setReadOnly(true);
    btnRecentCall = Button(this, u"btnRecentCall"_s, u"更改"_s, QRect(300, 65, 64, 24));
    // Held in a replaceable member; this default captures the modal manager's pointer for later
    // clicks.
    ChooseFolder = [this, modals](const QString& caption, const QString& start) {
        return BrowseFolder(this, caption, start, modals);
    };
    connect(cbSaveRecentCall, &QCheckBox::clicked, this, [this] { cbSaveRecentCallClick(); });
    connect(btnRecentCall, &QPushButton::clicked, this, [this] { btnRecentCallClick(); });
    LoadCaptions();
}

void TOptionsHistoryPage::LoadCaptions()
{
    // These texts come from the language file alone, the empty text included.
    cbSaveRecentCall->setText(LangStr("Options", "1380_fac"));
    Label16->setText(LangStr("Options", "1381_fac"));
    Label16->adjustSize();
    btnRecentCall->setText(LangStr("Options", "1382_fac"));
}

void TOptionsHistoryPage::EnableAccountControls(bool enabled, const QColor& colour)
{
    cbSaveRecentCall->setEnabled(enabled);
    Label16->setEnabled(enabled);
    SetFieldColour(txtRecentCall, colour);
    btnRecentCall->setEnabled(enabled);
}

void TOptionsHistoryPage::LoadHistory(const TJabberProfile& profile)
{
    cbSaveRecentCall->setChecked(profile.Save_RecentCall);
    // setChecked emits no clicked signal, so the handler is called by hand to bring the button and
    // the field colour in line. It also fires OnChanged, so loading is reported as a change too.
    cbSaveRecentCallClick();
    txtRecentCall->setText(profile.Path_RecentCall);
}

void TOptionsHistoryPage::SaveHistory(TJabberProfile& profile, TPrefController& prefs)
{
    profile.Save_RecentCall = cbSaveRecentCall->isChecked();
    profile.Path_RecentCall = txtRecentCall->text();
    context_.RecentCall.SaveRecentCall = profile.Save_RecentCall;
    context_.RecentCall.PathRecentCall = profile.Path_RecentCall;
    prefs.SaveProfiles();
}

void TOptionsHistoryPage::cbSaveRecentCallClick()
{
    if (OnChanged)
        OnChanged();
    const bool checked = cbSaveRecentCall->isChecked();
    btnRecentCall->setEnabled(checked);
    SetFieldColour(txtRecentCall, checked ? WindowColour() : ButtonFaceColour());
}

void TOptionsHistoryPage::btnRecentCallClick()
{
    const QString folder = ChooseFolder(LangStr("Options", "1378_msg"), txtRecentCall->text());
    // An empty result keeps the old folder and reports no change.
    if (!folder.isEmpty()) {
        txtRecentCall->setText(folder);
        if (OnChanged)
            OnChanged();
    }
}

} // namespace rilo
