#pragma once

// Page "2" of the preferences dialog: whether and where the conversations of the active
// account are kept (the profile's Save_RecentCall and Path_RecentCall, which also become the
// process-wide history switch and folder when saved).

#include <QString>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rilo {

class TJabberProfile;
class TModalFormManager;
class TPrefController;
struct TSessionContext;

class TOptionsHistoryPage : public QWidget {
public:
    TOptionsHistoryPage(TSessionContext& context, TModalFormManager* modals, QWidget* parent = nullptr);

    void LoadCaptions();
    void EnableAccountControls(bool enabled, const QColor& colour);
    void LoadHistory(const TJabberProfile& profile);
    // Into the profile and the process-wide history settings, then the profiles to the file.
    void SaveHistory(TJabberProfile& profile, TPrefController& prefs);

    void cbSaveRecentCallClick();
    void btnRecentCallClick();

    std::function<QString(const QString& caption, const QString& start)> ChooseFolder;
    std::function<void()> OnChanged;

    QCheckBox* cbSaveRecentCall;
    QLabel* Label16;
    QLineEdit* txtRecentCall;
    QPushButton* btnRecentCall;

private:
    TSessionContext& context_;
};

} // namespace rilo
