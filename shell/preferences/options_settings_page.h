#pragma once

// Page "1" of the preferences dialog: who may add the user as a contact (the friend policy,
// changed on the server), the automatic away and the folder for received files.
//
// The policy the page shows as current is the one the server confirmed: the session and the
// preference "friend_policy" change only on the server's success reply to a change; a refused
// or unanswered change is reported and the old policy stays.

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace rilo {

class TModalFormManager;
class TPrefController;
struct TSessionContext;

// The policy values: 0 ask, 1 allow, 2 refuse.
inline constexpr int kPolicyAsk = 0;
inline constexpr int kPolicyAllow = 1;
inline constexpr int kPolicyRefuse = 2;
// The pending policy before the page was loaded.
inline constexpr int kPolicyUnset = -1;

// The action text a policy is sent as.
QString FriendPolicyAction(int policy);

class TOptionsSettingsPage : public QWidget {
public:
    TOptionsSettingsPage(TSessionContext& context, TModalFormManager* modals, QWidget* parent = nullptr);
    ~TOptionsSettingsPage() override;

    void LoadCaptions();
    void EnableAccountControls(bool enabled, const QColor& colour);

    // The friend-policy part of LoadGeneral: the session's policy (any unknown value as ask).
    void LoadFriendPolicy();
    // The away and folder part of LoadGeneral.
    void LoadGeneral(const TPrefController& prefs);
    // SavePersonalSettings: "friend_policy" (the confirmed policy), "auto_away", "away_time",
    // "xfer_path".
    void SavePersonalSettings(TPrefController& prefs);

    // The buttons' policy differs from the confirmed one.
    bool PolicyChanged() const { return pending_ != current_; }
    int CurrentPolicy() const { return current_; }
    int PendingPolicy() const { return pending_; }
    // Asks the server to take the pending policy (160 seconds); the reply is handled even when
    // the page is gone by then. onReply runs with the page still there.
    void SendFriendPolicy(std::function<void(bool succeeded)> onReply);
    // The friend-policy reply for the policy sent.
    void FriendPolicyResult(bool succeeded, int sent);
    // Shows the policy on the three buttons.
    void ShowPolicy(int policy);

    void cbtnAllowAllClick();
    void cbtnAutoVerifyClick();
    void cbtnBlockAllClick();
    void chkAutoAwayClick();
    void sbStatusUpClick();
    void sbStatusDownClick();
    void Button4Click();

    // The folder browser (tests set their own): caption and start folder, the folder chosen.
    std::function<QString(const QString& caption, const QString& start)> ChooseFolder;
    // btnApply is enabled.
    std::function<void()> OnChanged;
    // The other-settings-changed flag is set and btnApply enabled.
    std::function<void()> OnOtherChanged;

    QLabel* Label17;
    QRadioButton* cbtnAllowAll;
    QCheckBox* cbtnAutoVerify;
    QRadioButton* cbtnBlockAll;
    QLabel* Label18;
    QCheckBox* chkAutoAway;
    QLineEdit* txtAwayTime;
    QToolButton* sbStatusUp;
    QToolButton* sbStatusDown;
    QLabel* Label20;
    QLabel* Label19;
    QLabel* Label21;
    QLineEdit* txtXFerPath;
    QPushButton* Button4;

private:
    void BuildPage();
    bool LoggedIn() const;
    void Changed();
    // The policy the buttons show.
    int ButtonsPolicy() const;

    TSessionContext& context_;
    TModalFormManager* modals_;
    int current_ = kPolicyAsk;
    int pending_ = kPolicyUnset;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace rilo
