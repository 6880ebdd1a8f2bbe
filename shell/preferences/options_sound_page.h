#pragma once

// Page "4" of the preferences dialog: the sound switch, the event sound files, the
// audio/video set-up wizard and the silence level of the voice capture.

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;

namespace rilo {

class TModalFormManager;
class TOptionsMainWindow;
class TPrefController;

// A silence level: the track bar position's "range" text and the level the voice capture
// drops blocks below.
struct TSilenceLevel {
    const char* Range;
    int Level;
};
inline constexpr TSilenceLevel kSilenceLevels[] = { { "low", 1638 }, { "medium", 2785 }, { "high", 3932 } };

class TOptionsSoundPage : public QWidget {
public:
    TOptionsSoundPage(TOptionsMainWindow* mainWindow, TModalFormManager* modals, QWidget* parent = nullptr);

    void LoadCaptions();
    void EnableAccountControls(bool enabled, const QColor& colour);
    // The page's part of LoadGeneral and LoadAppearance.
    void Load(const TPrefController& prefs);
    // The sound switch ("notify_sounds", saved always with the appearance).
    void SaveSoundSwitch(TPrefController& prefs);
    // SaveSounds (logged in): the sound files, the silence switch, "range" and the level.
    void SaveSounds(TPrefController& prefs);

    // The text Memo1 shows for a track bar position.
    static QString SilenceText(int position);

    void chkSoundClick();
    void chkSilinceVoiceClick();
    // The level controls are usable exactly while the silence box is checked.
    void ShowSilenceState();
    void TrackBar1Change();
    void Button9Click();
    void btnRosterSoundClick();
    void btnSysSoundClick();
    void btnUserSoundClick();

    // The sound-file dialog (tests set their own): its title, the file chosen.
    std::function<QString(const QString& title)> ChooseSoundFile;
    std::function<void()> OnChanged;
    std::function<void()> OnOtherChanged;

    QLabel* Label25;
    QCheckBox* chkSound;
    QLabel* lblRosterSoundPath;
    QLineEdit* edtRosterSoundPath;
    QPushButton* btnRosterSound;
    QLabel* lblSysSoundPath;
    QLineEdit* edtSysSoundPath;
    QPushButton* btnSysSound;
    QLabel* lblUserSoundPath;
    QLineEdit* edtUserSoundPath;
    QPushButton* btnUserSound;
    QLabel* Label26;
    QPushButton* Button9;
    QCheckBox* chkSilinceVoice;
    QSlider* TrackBar1;
    QLabel* Label29;
    QLabel* Label28;
    QLabel* Label27;
    QPlainTextEdit* Memo1;

private:
    void BuildSoundRow(QLabel*& label, QLineEdit*& edit, QPushButton*& button, const QString& name, int y);
    void ChooseInto(QLineEdit& edit);
    void Changed();

    TOptionsMainWindow* mainWindow_;
};

} // namespace rilo
