/*
 * Shows and edits who may add the user as a contact, the automatic away time and the folder for
 * received files. Two values carry the policy: pending_ follows the buttons, current_ holds what
 * the server confirmed, and a success reply to SendFriendPolicy moves the sent value into current_
 * while the page lives. The other settings pass directly between the controls and a
 * TPrefController in LoadGeneral and SavePersonalSettings. LoadFriendPolicy has to run before
 * PolicyChanged() is asked, since pending_ starts as kPolicyUnset.
 */
#include "shell/preferences/options_settings_page.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "shell/preferences/options_controls.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"

#include <QRadioButton>

using namespace Qt::StringLiterals;

namespace rilo {

using namespace options;

namespace {

constexpr int kPolicyTimeout = 160;
constexpr int kNoUpperLimit = std::numeric_limits<int>::max();

} // namespace

// Any value other than 1 and 2 gives "ask", kPolicyUnset (-1) included.
QString FriendPolicyAction(int policy)
{
    switch (policy) {
    case kPolicyAllow:
        return u"allow"_s;
    case kPolicyRefuse:
        return u"refuse"_s;
    default:
        return u"ask"_s;
    }
}

TOptionsSettingsPage::TOptionsSettingsPage(
    TSessionContext& context, TModalFormManager* modals, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , modals_(modals)
{
    setObjectName(u"TabSheet1"_s);
    BuildPage();
    LoadCaptions();
    ChooseFolder = [this](const QString& caption, const QString& start) {
        return BrowseFolder(this, caption, start, modals_);
    };
}

// Reply handlers hold alive_ weakly and may outlast the page; clearing the flag here stops them
// from touching its members.
TOptionsSettingsPage::~TOptionsSettingsPage()
{
    *alive_ = false;
}

void TOptionsSettingsPage::BuildPage()
{
    resize(380, 360);
    Label17 = Heading(this, u"Label17"_s, QString(), 12, 10);
    cbtnAllowAll = Named(new QRadioButton(this), u"cbtnAllowAll"_s, QRect(24, 34, 340, 22));
    cbtnAllowAll->setChecked(true);
    cbtnAutoVerify = Box(this, u"cbtnAutoVerify"_s, QString(), QRect(44, 58, 320, 22));
    cbtnBlockAll = Named(new QRadioButton(this), u"cbtnBlockAll"_s, QRect(24, 82, 340, 22));

    Label18 = Heading(this, u"Label18"_s, QString(), 12, 120);
    chkAutoAway = Box(this, u"chkAutoAway"_s, QString(), QRect(24, 146, 84, 22));
    txtAwayTime = Field(this, u"txtAwayTime"_s, QRect(110, 146, 36, 22), 3);
    txtAwayTime->setText(u"5"_s);
    sbStatusUp = Spin(this, u"sbStatusUp"_s, Qt::UpArrow, QRect(148, 146, 16, 11));
    sbStatusDown = Spin(this, u"sbStatusDown"_s, Qt::DownArrow, QRect(148, 157, 16, 11));
    Label20 = Caption(this, u"Label20"_s, QString(), 170, 150);

    Label19 = Heading(this, u"Label19"_s, QString(), 12, 190);
    Label21 = Caption(this, u"Label21"_s, QString(), 24, 216);
    txtXFerPath = Field(this, u"txtXFerPath"_s, QRect(24, 240, 270, 22));
    Button4 = Button(this, u"Button4"_s, QString(), QRect(300, 239, 64, 24));

    // The filter judges a key against the current text: "0" is refused in an empty field but taken
    // after "1", so 10 can be typed.
    TKeyFilter::Install(txtAwayTime, [](QChar typed, const QString& current) {
        return IsDigitOrBackspace(typed) && !(typed == u'0' && current.isEmpty());
    });
    connect(cbtnAllowAll, &QRadioButton::clicked, this, [this] { cbtnAllowAllClick(); });
    connect(cbtnAutoVerify, &QCheckBox::clicked, this, [this] { cbtnAutoVerifyClick(); });
    connect(cbtnBlockAll, &QRadioButton::clicked, this, [this] { cbtnBlockAllClick(); });
    connect(chkAutoAway, &QCheckBox::clicked, this, [this] { chkAutoAwayClick(); });
    connect(sbStatusUp, &QToolButton::clicked, this, [this] { sbStatusUpClick(); });
    connect(sbStatusDown, &QToolButton::clicked, this, [this] { sbStatusDownClick(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    // textChanged also fires for setText, so a folder set by Button4Click or a differing text from
    // LoadGeneral is reported too. The "5" above was set before this connection and is not.
    for (QLineEdit* field : { txtAwayTime, txtXFerPath })
        connect(field, &QLineEdit::textChanged, this, [this] {
            if (OnOtherChanged)
                OnOtherChanged();
        });
}

void TOptionsSettingsPage::LoadCaptions()
{
    SetOptionsCaptions({ { Label17, "1017_fac" }, { cbtnAllowAll, "1018_fac" },
        { cbtnAutoVerify, "1019_fac" }, { cbtnBlockAll, "1020_fac" }, { Label18, "1021_fac" },
        { chkAutoAway, "1022_fac" }, { Label20, "1023_fac" }, { Label19, "1024_fac" },
        { Label21, "1025_fac" }, { Button4, "1026_fac" } });
}

// Switches the away field and its arrows with the rest, whatever chkAutoAway says.
// chkAutoAwayClick, with which LoadGeneral ends, narrows them again, so it has to run after this.
void TOptionsSettingsPage::EnableAccountControls(bool enabled, const QColor& colour)
{
    for (QWidget* control : std::initializer_list<QWidget*> { cbtnAllowAll, cbtnAutoVerify, cbtnBlockAll,
             chkAutoAway, txtAwayTime, sbStatusUp, sbStatusDown, txtXFerPath, Button4, Label20, Label21 })
        control->setEnabled(enabled);
    SetFieldColour(txtAwayTime, colour);
    SetFieldColour(txtXFerPath, colour);
}

// A session can exist before its login is complete, so both conditions are needed.
bool TOptionsSettingsPage::LoggedIn() const
{
    return context_.ActiveSession && context_.ActiveSession->Authenticated();
}

void TOptionsSettingsPage::Changed()
{
    if (OnChanged)
        OnChanged();
}

// The checked button of an exclusive pair ignores setChecked(false), so for "refuse" it is the
// second call that clears cbtnAllowAll. setChecked does not emit clicked: no click handler runs,
// and callers set pending_ themselves.
void TOptionsSettingsPage::ShowPolicy(int policy)
{
    cbtnAllowAll->setChecked(policy != kPolicyRefuse);
    cbtnBlockAll->setChecked(policy == kPolicyRefuse);
    cbtnAutoVerify->setChecked(policy == kPolicyAllow);
}

// Without a session the page shows "ask". Making pending_ equal to current_ at the end turns
// PolicyChanged() false.
void TOptionsSettingsPage::LoadFriendPolicy()
{
    const int policy
        = context_.ActiveSession ? static_cast<int>(context_.ActiveSession->FriendPolicy()) : kPolicyAsk;
    current_ = policy == kPolicyAllow || policy == kPolicyRefuse ? policy : kPolicyAsk;
    ShowPolicy(current_);
    pending_ = current_;
}

// cbtnAutoVerify counts only under cbtnAllowAll: allow with the tick is 1, allow without it is 0,
// and block is 2.
int TOptionsSettingsPage::ButtonsPolicy() const
{
    if (!cbtnAllowAll->isChecked())
        return kPolicyRefuse;
    return cbtnAutoVerify->isChecked() ? kPolicyAllow : kPolicyAsk;
}

// Coming from "block" this gives "ask", because cbtnBlockAllClick cleared the tick of
// cbtnAutoVerify.
void TOptionsSettingsPage::cbtnAllowAllClick()
{
    Changed();
    pending_ = ButtonsPolicy();
}

// Ticking the box while "block" is selected moves the selection to "allow", as the tick has no
// meaning under "block".
void TOptionsSettingsPage::cbtnAutoVerifyClick()
{
    Changed();
    if (cbtnAutoVerify->isChecked()) {
        cbtnAllowAll->setChecked(true);
        cbtnBlockAll->setChecked(false);
    }
    pending_ = ButtonsPolicy();
}

void TOptionsSettingsPage::cbtnBlockAllClick()
{
    Changed();
    if (cbtnBlockAll->isChecked())
        cbtnAutoVerify->setChecked(false);
    pending_ = cbtnBlockAll->isChecked() ? kPolicyRefuse
                                         : (cbtnAutoVerify->isChecked() ? kPolicyAllow : kPolicyAsk);
}

// Without a session nothing is sent and onReply is not called.
void TOptionsSettingsPage::SendFriendPolicy(std::function<void(bool succeeded)> onReply)
{
    TJabberSession* session = context_.ActiveSession;
    if (!session)
        return;
    // The value is copied because the user may click on, and so change pending_, before the reply
    // comes.
    const int sent = pending_;
    std::weak_ptr<bool> alive = alive_;
    TSessionContext& context = context_;
    auto handle = [&context, session, sent, alive, this, onReply = std::move(onReply)](
                      const QString& event, TXMLTag* tag) {
        // Only an XML reply whose type is not "error" counts as success; any other event, or one
        // without a tag, is a failure.
        const bool succeeded = event == EventXml && tag && tag->GetAttr(u"type"_s) != u"error"_s;
        if (context.Ui)
            context.Ui->ShowRiser(LangStr("Options", succeeded ? "1072_msg" : "1071_msg"));
        // The session and the preference belong to the account, so they are updated before asking
        // whether the page still exists. No parent widget is passed for the same reason.
        if (succeeded) {
            session->SetFriendPolicy(static_cast<TFriendPolicy>(sent));
            SavePrefsOrReport(nullptr, [session, sent] { session->Prefs().SetInt(u"friend_policy"_s, sent); });
        }
        // From here on members of the page are used, which needs both a living flag and its value
        // true.
        if (const auto living = alive.lock(); living && *living) {
            FriendPolicyResult(succeeded, sent);
            if (onReply)
                onReply(succeeded);
        }
    };
    TJabberIQ* iq = TJabberIQ::Create(*session, kPolicyTimeout, std::move(handle), session->NewID());
    iq->Type = u"set"_s;
    iq->To = session->GetServer();
    iq->SetAttr(u"from"_s, session->GetFullJid());
    iq->Namespace = u"jabber:iq:friendpolicy"_s;
    iq->Query()->AddChildWithText(u"action"_s, FriendPolicyAction(sent));
    iq->Send();
}

// Example: current_ is 0 and 1 was sent and refused. If pending_ is still 1, the buttons go back
// to 0; if the user has meanwhile chosen 2, that choice stays pending and can be sent next.
void TOptionsSettingsPage::FriendPolicyResult(bool succeeded, int sent)
{
    if (succeeded) {
        current_ = sent;
        return;
    }
    // The server kept the old policy: so do the buttons, unless the user has chosen again.
    if (pending_ == sent) {
        ShowPolicy(current_);
        pending_ = current_;
    }
}

// The last call is made by hand because setChecked emits no clicked signal. It sets the state of
// the away controls, and it also runs OnChanged, so loading reports a change.
void TOptionsSettingsPage::LoadGeneral(const TPrefController& prefs)
{
    chkAutoAway->setChecked(prefs.GetBool(u"auto_away"_s));
    // A stored 0 is shown as 1, the lowest value the arrows step to.
    const int awayTime = prefs.GetInt(u"away_time"_s);
    txtAwayTime->setText(awayTime != 0 ? QString::number(awayTime) : u"1"_s);
    txtXFerPath->setText(prefs.GetString(u"xfer_path"_s));
    chkAutoAwayClick();
}

// An empty away field is stored as 0, since toInt() gives 0 for it, and LoadGeneral shows that as
// 1.
void TOptionsSettingsPage::SavePersonalSettings(TPrefController& prefs)
{
    prefs.SetInt(u"friend_policy"_s, current_);
    prefs.SetBool(u"auto_away"_s, chkAutoAway->isChecked());
    prefs.SetInt(u"away_time"_s, txtAwayTime->text().toInt());
    prefs.SetString(u"xfer_path"_s, txtXFerPath->text());
}

// The field and arrows are usable only when logged in with the box ticked; the tick alone does not
// enable them.
void TOptionsSettingsPage::chkAutoAwayClick()
{
    Changed();
    const bool usable = LoggedIn() && chkAutoAway->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*> { sbStatusUp, sbStatusDown, txtAwayTime })
        control->setEnabled(usable);
}

// An empty field holds no number to step from, so it starts at 1; otherwise 5 becomes 6.
void TOptionsSettingsPage::sbStatusUpClick()
{
    if (txtAwayTime->text().isEmpty())
        txtAwayTime->setText(u"1"_s);
    else
        StepNumber(*txtAwayTime, 1, 1, kNoUpperLimit);
}

// An empty field becomes 1 here as well, and 1 is also the lower bound given to StepNumber.
void TOptionsSettingsPage::sbStatusDownClick()
{
    if (txtAwayTime->text().isEmpty())
        txtAwayTime->setText(u"1"_s);
    else
        StepNumber(*txtAwayTime, -1, 1, kNoUpperLimit);
}

// An empty result means no folder was chosen, and the old path stays.
void TOptionsSettingsPage::Button4Click()
{
    const QString folder = ChooseFolder(LangStr("Options", "1070_msg"), txtXFerPath->text());
    if (!folder.isEmpty())
        txtXFerPath->setText(folder);
}

} // namespace rilo
