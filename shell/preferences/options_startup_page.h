#pragma once

// Page "3" of the preferences dialog: start-up, closing and automatic login, the transparency
// of the main window and of toasts, which events raise notices; also the chat font, which no
// control shows and which is written back as it was read. Usable without logging in.

#include <QFont>
#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;

namespace rilo {

class TPrefController;

// The notification bits of "notify_normalmsg" and its three companions.
inline constexpr int kNotifyToast = 0x01;
inline constexpr int kNotifyFlash = 0x04;
inline constexpr int kNotifyTray = 0x10;

// One transparency row: a check box, a track bar from 60 to 255, an edit and two spin buttons.
struct TAlphaRow {
    QCheckBox* Box = nullptr;
    QSlider* Track = nullptr;
    QLineEdit* Edit = nullptr;
    QToolButton* Up = nullptr;
    QToolButton* Down = nullptr;
};

class TOptionsStartupPage : public QWidget {
public:
    // programFolder: where the launcher of the autostart entry is.
    TOptionsStartupPage(const QString& programFolder, QWidget* parent = nullptr);

    void LoadCaptions();
    // The page's part of LoadGeneral and LoadAppearance, the autostart entry included.
    void Load(const TPrefController& prefs);
    // SaveStartup with SaveAppearance (the sound switch is the sound page's); false when the
    // autostart entry could not be written or removed (a toast then tells it).
    bool SaveStartup(TPrefController& prefs);

    void chkAutoStartClick();
    void chkRosterAlphaClick();
    void chkToastAlphaClick();
    void sbMainUpClick();
    void sbMainDownClick();
    void sbInfoUpClick();
    void sbInfoDownClick();

    // The chat font's colour and character set (the label's font holds the rest).
    int ChatFontColor = 0;
    int ChatFontCharset = 1;

    // The other-settings-changed flag is set and btnApply enabled.
    std::function<void()> OnOtherChanged;
    // btnApply is enabled.
    std::function<void()> OnChanged;
    // The standard short toast.
    std::function<void(const QString&)> Toast;

    QLabel* Label22;
    QCheckBox* chkAutoStart;
    QCheckBox* chkStartMin;
    QLabel* Label23;
    QCheckBox* chkCloseMin;
    QCheckBox* chkAutoLogin;
    QCheckBox* chkRosterAlpha;
    QSlider* trkRosterAlpha;
    QLineEdit* txtRosterAlpha;
    QToolButton* sbMainUp;
    QToolButton* sbMainDown;
    QCheckBox* chkToastAlpha;
    QSlider* trkToastAlpha;
    QLineEdit* txtToastAlpha;
    QToolButton* sbInfoUp;
    QToolButton* sbInfoDown;
    QLabel* Label24;
    QCheckBox* chkOnline;
    QCheckBox* chkMsg;
    QCheckBox* chkLeaveWord;
    QCheckBox* chkFlash;
    QCheckBox* chkTrayNotify;
    QLabel* ChatFont;

    TAlphaRow RosterAlpha() const
    {
        return { chkRosterAlpha, trkRosterAlpha, txtRosterAlpha, sbMainUp, sbMainDown };
    }
    TAlphaRow ToastAlpha() const
    {
        return { chkToastAlpha, trkToastAlpha, txtToastAlpha, sbInfoUp, sbInfoDown };
    }

private:
    TAlphaRow BuildAlphaRow(const QString& prefix, const QString& spinPrefix, int y);
    void LoadAlpha(const TAlphaRow& row, bool on, int value);
    static void AlphaBoxClick(const TAlphaRow& row);

    QString programFolder_;
};

} // namespace rilo
