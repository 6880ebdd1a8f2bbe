/*
 * Builds the sound controls and moves their state between the screen and the preference store:
 * Load fills them, SaveSoundSwitch and SaveSounds write them back. In between, a changed path text
 * raises OnOtherChanged, while the two check boxes, the track bar and a successful wizard raise
 * OnChanged through Changed. The track bar position, 0 to 2, is the index into both kSilenceLevels
 * and the texts of SilenceText. Load uses setText and setValue, which emit change signals, so
 * loading values that differ from those shown raises the callbacks too.
 */
#include "shell/preferences/options_sound_page.h"

#include "core/pref_controller.h"
#include "shell/preferences/options_controls.h"
#include "shell/preferences/options_services.h"
#include "text/language_strings.h"

#include <QPlainTextEdit>
#include <QSlider>

using namespace Qt::StringLiterals;

namespace rilo {

using namespace options;

namespace {

// Index into kSilenceLevels: position 1 is "medium" with level 2785. It stays in force when Load
// finds no matching "range".
constexpr int kMediumPosition = 1;

} // namespace

TOptionsSoundPage::TOptionsSoundPage(
    TOptionsMainWindow* mainWindow, TModalFormManager* modals, QWidget* parent)
    : QWidget(parent)
    , mainWindow_(mainWindow)
{
    setObjectName(u"TabSheet4"_s);
    resize(380, 360);
    Label25 = Heading(this, u"Label25"_s, QString(), 12, 10);
    chkSound = Box(this, u"chkSound"_s, QString(), QRect(24, 32, 340, 22));
    // Each call fills three members through references to the pointers, which have no value before
    // this.
    BuildSoundRow(lblRosterSoundPath, edtRosterSoundPath, btnRosterSound, u"RosterSound"_s, 58);
    BuildSoundRow(lblSysSoundPath, edtSysSoundPath, btnSysSound, u"SysSound"_s, 86);
    BuildSoundRow(lblUserSoundPath, edtUserSoundPath, btnUserSound, u"UserSound"_s, 114);
    Label26 = Heading(this, u"Label26"_s, QString(), 12, 148);
    Button9 = Button(this, u"Button9"_s, QString(), QRect(24, 170, 110, 24));
    chkSilinceVoice = Box(this, u"chkSilinceVoice"_s, QString(), QRect(24, 202, 350, 22));
    TrackBar1 = Named(new QSlider(Qt::Horizontal, this), u"TrackBar1"_s, QRect(40, 228, 220, 22));
    TrackBar1->setRange(0, 2);
    TrackBar1->setPageStep(1);
    TrackBar1->setTickPosition(QSlider::TicksBelow);
    // Set while valueChanged is still unconnected: TrackBar1Change writes to Memo1, which is
    // created only further down.
    TrackBar1->setValue(kMediumPosition);
    // The labels run against their numbers: Label29 stands under position 0 at the left, Label28
    // under 1 and Label27 under 2.
    Label29 = Caption(this, u"Label29"_s, QString(), 40, 252);
    Label28 = Caption(this, u"Label28"_s, QString(), 144, 252);
    Label27 = Caption(this, u"Label27"_s, QString(), 248, 252);
    Memo1 = Named(new QPlainTextEdit(this), u"Memo1"_s, QRect(24, 274, 344, 80));
    Memo1->setFrameShape(QFrame::NoFrame);
    Memo1->setReadOnly(true);
    Memo1->viewport()->setAutoFillBackground(false);
    // The first text is set directly because no handler saw the setValue above.
    Memo1->setPlainText(SilenceText(kMediumPosition));

    // A default that can be replaced by assignment. The lambda keeps the raw modals pointer and
    // uses it at each browse, so the manager has to live as long as browsing is possible.
    ChooseSoundFile = [this, modals](const QString& title) { return BrowseSoundFile(this, title, modals); };
    connect(chkSound, &QCheckBox::clicked, this, [this] { chkSoundClick(); });
    connect(chkSilinceVoice, &QCheckBox::clicked, this, [this] { chkSilinceVoiceClick(); });
    connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(btnRosterSound, &QPushButton::clicked, this, [this] { btnRosterSoundClick(); });
    connect(btnSysSound, &QPushButton::clicked, this, [this] { btnSysSoundClick(); });
    connect(btnUserSound, &QPushButton::clicked, this, [this] { btnUserSoundClick(); });
    // Has to stay last, since it goes through the pointers of nearly all the controls built above.
    LoadCaptions();
}

// Object names are put together from name: "RosterSound" gives "lblRosterSoundPath",
// "edtRosterSoundPath" and "btnRosterSound". The label sits 4 pixels below y and the button 1
// above, to line up with the edit; y = 58 puts them at 62 and 57.
void TOptionsSoundPage::BuildSoundRow(
    QLabel*& label, QLineEdit*& edit, QPushButton*& button, const QString& name, int y)
{
    label = Caption(this, u"lbl"_s + name + u"Path"_s, QString(), 24, y + 4);
    edit = Field(this, u"edt"_s + name + u"Path"_s, QRect(100, y, 194, 22));
    button = Button(this, u"btn"_s + name, QString(), QRect(300, y - 1, 64, 24));
    // Fires for typing, for a browsed file and for Load alike. The callback is looked up at each
    // change, so it can be assigned after construction.
    connect(edit, &QLineEdit::textChanged, this, [this] {
        if (OnOtherChanged)
            OnOtherChanged();
    });
}

void TOptionsSoundPage::LoadCaptions()
{
    SetOptionsCaptions({ { Label25, "1042_fac" }, { chkSound, "1043_fac" },
        { lblRosterSoundPath, "1044_fac" }, { lblSysSoundPath, "1045_fac" }, { lblUserSoundPath, "1046_fac" },
        { Label26, "1047_fac" }, { Button9, "1048_fac" }, { chkSilinceVoice, "1049_fac" },
        { Label29, "1050_fac" }, { Label28, "1051_fac" }, { Label27, "1052_fac" },
        { btnRosterSound, "1026_fac" }, { btnSysSound, "1026_fac" }, { btnUserSound, "1026_fac" } });
}

// Joins three strings, the second indented on its own line. Position 1 gives "1082_fac", then
// "1083_fac", then "1328_fac"; a position outside 0 to 2 is clamped, so 5 reads as 2.
QString TOptionsSoundPage::SilenceText(int position)
{
    static const char* const keys[][3] = { { "1080_fac", "1081_fac", "1327_fac" },
        { "1082_fac", "1083_fac", "1328_fac" }, { "1084_fac", "1085_fac", "1329_fac" } };
    const auto& lines = keys[std::clamp(position, 0, 2)];
    return LangStr("Options", lines[0]) + u"\r\n    "_s + LangStr("Options", lines[1]) + u"\r\n"_s
        + LangStr("Options", lines[2]);
}

// Sets the path rows and the track bar alike whatever the two check boxes say; chkSoundClick and
// ShowSilenceState set their own share again when they run. Memo1 and the three level labels are
// left to ShowSilenceState.
void TOptionsSoundPage::EnableAccountControls(bool enabled, const QColor& colour)
{
    for (QWidget* control : std::initializer_list<QWidget*> { chkSound, edtRosterSoundPath, edtSysSoundPath,
             edtUserSoundPath, lblRosterSoundPath, lblSysSoundPath, lblUserSoundPath, btnRosterSound,
             btnSysSound, btnUserSound, Button9, chkSilinceVoice, TrackBar1 })
        control->setEnabled(enabled);
    for (QLineEdit* edit : { edtRosterSoundPath, edtSysSoundPath, edtUserSoundPath })
        SetFieldColour(edit, colour);
}

void TOptionsSoundPage::Load(const TPrefController& prefs)
{
    chkSilinceVoice->setChecked(prefs.GetBool(u"silince_start"_s));
    edtRosterSoundPath->setText(prefs.GetString(u"RosterSound_path"_s));
    edtSysSoundPath->setText(prefs.GetString(u"SysSound_path"_s));
    edtUserSoundPath->setText(prefs.GetString(u"UserSound_path"_s));
    const QString range = prefs.GetString(u"range"_s);
    // A stored text that equals none of the three ranges leaves the track bar where it is.
    for (int position = 0; position < 3; ++position) {
        if (range == QLatin1String(kSilenceLevels[position].Range))
            TrackBar1->setValue(position);
    }
    // The box has the opposite sense of the preference: "notify_sounds" true shows it unchecked.
    // SaveSoundSwitch negates again, so both have to change together.
    chkSound->setChecked(!prefs.GetBool(u"notify_sounds"_s));
}

void TOptionsSoundPage::SaveSoundSwitch(TPrefController& prefs)
{
    prefs.SetBool(u"notify_sounds"_s, !chkSound->isChecked());
}

void TOptionsSoundPage::SaveSounds(TPrefController& prefs)
{
    prefs.SetString(u"RosterSound_path"_s, edtRosterSoundPath->text());
    prefs.SetString(u"SysSound_path"_s, edtSysSoundPath->text());
    prefs.SetString(u"UserSound_path"_s, edtUserSoundPath->text());
    prefs.SetBool(u"silince_start"_s, chkSilinceVoice->isChecked());
    // The clamp keeps the index inside the table. Position 2 gives "high" and 3932.
    const TSilenceLevel& level = kSilenceLevels[std::clamp(TrackBar1->value(), 0, 2)];
    // The level goes straight to the main window, while the preference stores only the range text.
    // Without a main window the text is still saved.
    if (mainWindow_)
        mainWindow_->SetSilenceLevel(level.Level);
    prefs.SetString(u"range"_s, QLatin1String(level.Range));
}

// Calling an empty std::function throws, so a page without a listener needs this test.
void TOptionsSoundPage::Changed()
{
    if (OnChanged)
        OnChanged();
}

void TOptionsSoundPage::chkSoundClick()
{
    Changed();
    // A checked box means sounds off, so the path rows are usable while it is unchecked. The
    // clicked signal comes from the user and not from setChecked, so Load does not pass through
    // here.
    const bool on = !chkSound->isChecked();
    for (QWidget* control :
        std::initializer_list<QWidget*> { lblRosterSoundPath, edtRosterSoundPath, btnRosterSound,
            lblSysSoundPath, edtSysSoundPath, btnSysSound, lblUserSoundPath, edtUserSoundPath, btnUserSound })
        control->setEnabled(on);
}

void TOptionsSoundPage::chkSilinceVoiceClick()
{
    Changed();
    ShowSilenceState();
}

// Kept apart from the click handler so that it can be called after the box was set by code,
// without raising OnChanged.
void TOptionsSoundPage::ShowSilenceState()
{
    const bool on = chkSilinceVoice->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*> { TrackBar1, Memo1, Label27, Label28, Label29 })
        control->setEnabled(on);
}

void TOptionsSoundPage::TrackBar1Change()
{
    Changed();
    Memo1->setPlainText(SilenceText(TrackBar1->value()));
}

// The page counts as changed only when ShowAVWizard returns true; without a main window the click
// does nothing.
void TOptionsSoundPage::Button9Click()
{
    if (mainWindow_ && mainWindow_->ShowAVWizard(this))
        Changed();
}

// An empty result keeps the old path. A new path reaches OnOtherChanged through the edit's
// textChanged; choosing the same file again emits nothing.
void TOptionsSoundPage::ChooseInto(QLineEdit& edit)
{
    const QString file = ChooseSoundFile(LangStr("Transfer", "004_msg"));
    if (!file.isEmpty())
        edit.setText(file);
}

void TOptionsSoundPage::btnRosterSoundClick()
{
    ChooseInto(*edtRosterSoundPath);
}

void TOptionsSoundPage::btnSysSoundClick()
{
    ChooseInto(*edtSysSoundPath);
}

void TOptionsSoundPage::btnUserSoundClick()
{
    ChooseInto(*edtUserSoundPath);
}

} // namespace rilo
