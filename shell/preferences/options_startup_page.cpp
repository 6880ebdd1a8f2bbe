/*
 * Shows the start-up, transparency and notice preferences, and writes them back together with the
 * autostart entry. Load fills the controls and SaveStartup reads them; hidden boxes and the hidden
 * ChatFont label carry values between the two that the user cannot edit here. In each transparency
 * row the edit and the track bar drive each other through their change signals, and the spin
 * buttons work on the edit. SaveStartup takes the number from the track bar, whose range keeps it
 * from 60 to 255. TAlphaRow bundles a row's pointers so that both rows share the same helpers.
 */
#include "shell/preferences/options_startup_page.h"

#include "core/pref_controller.h"
#include "shell/preferences/options_autostart.h"
#include "shell/preferences/options_controls.h"
#include "text/language_strings.h"

#include <QSlider>

using namespace Qt::StringLiterals;

namespace rilo {

using namespace options;

namespace {

// Both limits serve the track bar's range and the spin buttons; the upper one is also the value of
// a row that is switched off.
constexpr int kAlphaLow = 60;
constexpr int kAlphaHigh = 255;

} // namespace

TOptionsStartupPage::TOptionsStartupPage(const QString& programFolder, QWidget* parent)
    : QWidget(parent)
    , programFolder_(programFolder)
{
    setObjectName(u"TabSheet3"_s);
    resize(380, 360);
    Label22 = Heading(this, u"Label22"_s, QString(), 12, 10);
    chkAutoStart = Box(this, u"chkAutoStart"_s, QString(), QRect(24, 32, 340, 22));
    chkStartMin = Box(this, u"chkStartMin"_s, QString(), QRect(24, 54, 340, 22));
    Label23 = Heading(this, u"Label23"_s, QString(), 12, 84);
    chkCloseMin = Box(this, u"chkCloseMin"_s, QString(), QRect(24, 106, 340, 22));
    chkAutoLogin = Box(this, u"chkAutoLogin"_s, QString(), QRect(24, 128, 340, 22));
    // The row comes back as a bundle and is copied into members, because RosterAlpha, ToastAlpha
    // and the click handlers work from those. The spin buttons named "Main" belong to the roster
    // row, those named "Info" to the toast row.
    const TAlphaRow roster = BuildAlphaRow(u"RosterAlpha"_s, u"Main"_s, 152);
    chkRosterAlpha = roster.Box;
    trkRosterAlpha = roster.Track;
    txtRosterAlpha = roster.Edit;
    sbMainUp = roster.Up;
    sbMainDown = roster.Down;
    const TAlphaRow toast = BuildAlphaRow(u"ToastAlpha"_s, u"Info"_s, 178);
    chkToastAlpha = toast.Box;
    trkToastAlpha = toast.Track;
    txtToastAlpha = toast.Edit;
    sbInfoUp = toast.Up;
    sbInfoDown = toast.Down;
    Label24 = Heading(this, u"Label24"_s, QString(), 12, 212);
    chkOnline = Box(this, u"chkOnline"_s, QString(), QRect(24, 234, 340, 22));
    chkMsg = Box(this, u"chkMsg"_s, QString(), QRect(24, 256, 340, 22));
    chkLeaveWord = Box(this, u"chkLeaveWord"_s, QString(), QRect(24, 278, 340, 22));
    // These two boxes are never shown, but SaveStartup turns their state into notification bits.
    // Until Load runs they count as checked.
    chkFlash = Box(this, u"chkFlash"_s, QString(), QRect(24, 300, 100, 22));
    chkFlash->setChecked(true);
    chkFlash->hide();
    chkTrayNotify = Box(this, u"chkTrayNotify"_s, QString(), QRect(130, 300, 100, 22));
    chkTrayNotify->setChecked(true);
    chkTrayNotify->hide();
    // Serves as storage for a QFont: Load sets it and SaveStartup reads it back.
    ChatFont = Named(new QLabel(this), u"ChatFont"_s, QRect(240, 300, 100, 22));
    ChatFont->hide();

    // The clicked signal is used because setChecked does not emit it, so Load can set these boxes
    // without marking the settings as changed.
    for (QCheckBox* box :
        { chkAutoStart, chkStartMin, chkCloseMin, chkAutoLogin, chkOnline, chkMsg, chkLeaveWord })
        connect(box, &QCheckBox::clicked, this, [this] { chkAutoStartClick(); });
    connect(chkRosterAlpha, &QCheckBox::clicked, this, [this] { chkRosterAlphaClick(); });
    connect(chkToastAlpha, &QCheckBox::clicked, this, [this] { chkToastAlphaClick(); });
    connect(sbMainUp, &QToolButton::clicked, this, [this] { sbMainUpClick(); });
    connect(sbMainDown, &QToolButton::clicked, this, [this] { sbMainDownClick(); });
    connect(sbInfoUp, &QToolButton::clicked, this, [this] { sbInfoUpClick(); });
    connect(sbInfoDown, &QToolButton::clicked, this, [this] { sbInfoDownClick(); });
    LoadCaptions();
}

// Values are set before the signals are connected, so building a row raises no callback. A new row
// is unchecked, hence its other controls start disabled.
TAlphaRow TOptionsStartupPage::BuildAlphaRow(const QString& prefix, const QString& spinPrefix, int y)
{
    TAlphaRow row;
    row.Box = Box(this, u"chk"_s + prefix, QString(), QRect(24, y, 130, 22));
    row.Track = Named(new QSlider(Qt::Horizontal, this), u"trk"_s + prefix, QRect(158, y, 120, 22));
    row.Track->setRange(kAlphaLow, kAlphaHigh);
    row.Track->setPageStep(5);
    row.Track->setTickPosition(QSlider::NoTicks);
    row.Track->setValue(kAlphaHigh);
    row.Edit = Field(this, u"txt"_s + prefix, QRect(284, y, 40, 22));
    row.Edit->setText(QString::number(kAlphaHigh));
    row.Up = Spin(this, u"sb"_s + spinPrefix + u"Up"_s, Qt::UpArrow, QRect(326, y, 16, 11));
    row.Down = Spin(this, u"sb"_s + spinPrefix + u"Down"_s, Qt::DownArrow, QRect(326, y + 11, 16, 11));
    AlphaBoxClick(row);
    // The pointer is captured by value since row is a local that is gone when the signal comes.
    // Text that is not a number leaves the track bar alone; a number outside the range is clamped,
    // so "300" typed at track value 200 moves it to 255, and the handler below rewrites the edit
    // to "255".
    connect(row.Edit, &QLineEdit::textChanged, this, [track = row.Track](const QString& text) {
        bool ok = false;
        const int value = text.toInt(&ok, 10);
        if (ok)
            track->setValue(value);
    });
    connect(row.Track, &QSlider::valueChanged, this, [this, edit = row.Edit](int value) {
        // Skips a text that already matches, because setText would move the cursor to the end
        // while the user types. The exchange ends by itself: "0200" moves the track bar to 200,
        // the edit becomes "200", and setting 200 again emits nothing.
        if (edit->text() != QString::number(value))
            edit->setText(QString::number(value));
        // Reached by typing, dragging and the spin buttons, and also by Load when the stored value
        // differs from the one shown.
        if (OnChanged)
            OnChanged();
    });
    return row;
}

void TOptionsStartupPage::LoadCaptions()
{
    SetOptionsCaptions({ { Label22, "1029_fac" }, { Label23, "1032_fac" }, { Label24, "1037_fac" },
        { chkAutoStart, "1030_fac" }, { chkStartMin, "1031_fac" }, { chkCloseMin, "1033_fac" },
        { chkAutoLogin, "1034_fac" }, { chkRosterAlpha, "1035_fac" }, { chkToastAlpha, "1036_fac" },
        { chkOnline, "1038_fac" }, { chkMsg, "1039_fac" }, { chkLeaveWord, "1040_fac" } });
}

// Only switches the row's controls on or off; the value stays as it is.
void TOptionsStartupPage::AlphaBoxClick(const TAlphaRow& row)
{
    const bool on = row.Box->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*> { row.Track, row.Up, row.Down, row.Edit })
        control->setEnabled(on);
}

// setChecked emits no clicked, so the enabled state is set here explicitly. The edit follows
// through the track bar's valueChanged. A row that is off shows 255 whatever was stored, and the
// next save writes that 255; a row that is on with a stored 30 is raised to 60.
void TOptionsStartupPage::LoadAlpha(const TAlphaRow& row, bool on, int value)
{
    row.Box->setChecked(on);
    AlphaBoxClick(row);
    row.Track->setValue(on ? value : kAlphaHigh);
}

void TOptionsStartupPage::Load(const TPrefController& prefs)
{
    chkStartMin->setChecked(prefs.GetBool(u"min_start"_s));
    chkCloseMin->setChecked(prefs.GetBool(u"close-min"_s));
    chkAutoLogin->setChecked(prefs.GetBool(u"auto_login"_s));
    chkLeaveWord->setChecked(prefs.GetBool(u"Leave_Word"_s));
    // Taken from the autostart entry itself, not from a preference.
    chkAutoStart->setChecked(AutostartEnabled());
    LoadAlpha(RosterAlpha(), prefs.GetBool(u"roster_alpha"_s), prefs.GetInt(u"roster_alpha_val"_s));
    LoadAlpha(ToastAlpha(), prefs.GetBool(u"toast_alpha"_s), prefs.GetInt(u"toast_alpha_val"_s));

    QFont font;
    font.setFamily(prefs.GetString(u"font_name"_s));
    const int size = prefs.GetInt(u"font_size"_s);
    // QFont accepts only point sizes above zero, so with 0 or less the default size stays and is
    // what the next save writes.
    if (size > 0)
        font.setPointSize(size);
    font.setBold(prefs.GetBool(u"font_bold"_s));
    font.setItalic(prefs.GetBool(u"font_italic"_s));
    font.setUnderline(prefs.GetBool(u"font_underline"_s));
    ChatFont->setFont(font);
    ChatFontColor = prefs.GetInt(u"font_color"_s);
    ChatFontCharset = prefs.GetInt(u"font_charset"_s);
    // A stored 0 becomes 1, which is also what SaveStartup then writes.
    if (ChatFontCharset == 0)
        ChatFontCharset = 1;

    // Any positive number checks the box, but saving reduces it to 1.
    chkOnline->setChecked(prefs.GetInt(u"notify_online"_s) > 0);
    // Only this key is read, although saving writes the same bits to four. A value of 5 checks
    // chkMsg and chkFlash (1 + 4) and clears chkTrayNotify.
    const int flags = prefs.GetInt(u"notify_normalmsg"_s);
    chkMsg->setChecked(flags & kNotifyToast);
    chkFlash->setChecked(flags & kNotifyFlash);
    chkTrayNotify->setChecked(flags & kNotifyTray);
}

bool TOptionsStartupPage::SaveStartup(TPrefController& prefs)
{
    prefs.SetBool(u"min_start"_s, chkStartMin->isChecked());
    prefs.SetBool(u"close-min"_s, chkCloseMin->isChecked());
    prefs.SetBool(u"auto_login"_s, chkAutoLogin->isChecked());
    prefs.SetBool(u"Leave_Word"_s, chkLeaveWord->isChecked());

    prefs.SetBool(u"roster_alpha"_s, chkRosterAlpha->isChecked());
    prefs.SetInt(u"roster_alpha_val"_s, trkRosterAlpha->value());
    prefs.SetBool(u"toast_alpha"_s, chkToastAlpha->isChecked());
    prefs.SetInt(u"toast_alpha_val"_s, trkToastAlpha->value());
    prefs.SetInt(u"notify_online"_s, chkOnline->isChecked() ? 1 : 0);
    // The bits are distinct, so adding them equals combining them with OR: all three give 1 + 4 +
    // 16 = 21.
    const int flags = (chkMsg->isChecked() ? kNotifyToast : 0) + (chkFlash->isChecked() ? kNotifyFlash : 0)
        + (chkTrayNotify->isChecked() ? kNotifyTray : 0);
    for (const QString& key :
        { u"notify_normalmsg"_s, u"notify_chatactivity"_s, u"notify_roomactivity"_s, u"notify_newchat"_s })
        prefs.SetInt(key, flags);
    const QFont font = ChatFont->font();
    prefs.SetString(u"font_name"_s, font.family());
    prefs.SetInt(u"font_charset"_s, ChatFontCharset);
    prefs.SetInt(u"font_size"_s, font.pointSize());
    prefs.SetBool(u"font_bold"_s, font.bold());
    prefs.SetBool(u"font_italic"_s, font.italic());
    prefs.SetBool(u"font_underline"_s, font.underline());
    prefs.SetInt(u"font_color"_s, ChatFontColor);

    // Done last, so every preference above is already set when the entry cannot be changed; the
    // false result concerns the autostart entry alone.
    if (SetAutostart(chkAutoStart->isChecked(), programFolder_))
        return true;
    if (Toast)
        Toast(LangStr("Options", "1079_msg"));
    return false;
}

// Serves seven check boxes, not just chkAutoStart. It raises OnOtherChanged, whereas the
// transparency rows raise OnChanged.
void TOptionsStartupPage::chkAutoStartClick()
{
    if (OnOtherChanged)
        OnOtherChanged();
}

// Switches the row to match the box and reports the change, but keeps the number: unchecking does
// not reset it to 255 before the next Load.
void TOptionsStartupPage::chkRosterAlphaClick()
{
    AlphaBoxClick(RosterAlpha());
    if (OnChanged)
        OnChanged();
}

void TOptionsStartupPage::chkToastAlphaClick()
{
    AlphaBoxClick(ToastAlpha());
    if (OnChanged)
        OnChanged();
}

// Works on the edit and not on the track bar; a new text reaches the track bar through the edit's
// textChanged, which in turn raises OnChanged.
void TOptionsStartupPage::sbMainUpClick()
{
    StepNumber(*txtRosterAlpha, 1, kAlphaLow, kAlphaHigh);
}

void TOptionsStartupPage::sbMainDownClick()
{
    StepNumber(*txtRosterAlpha, -1, kAlphaLow, kAlphaHigh);
}

// The toast row's counterpart, with the same step of 1 and the same limits of 60 and 255.
void TOptionsStartupPage::sbInfoUpClick()
{
    StepNumber(*txtToastAlpha, 1, kAlphaLow, kAlphaHigh);
}

void TOptionsStartupPage::sbInfoDownClick()
{
    StepNumber(*txtToastAlpha, -1, kAlphaLow, kAlphaHigh);
}

} // namespace rilo
