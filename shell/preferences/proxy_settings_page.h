#pragma once

#include "shell/login/proxy_test.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace rilo {

class TJabberProfile;
class TPrefController;
struct TSessionContext;

// The preferences page of the reconnect values and the active account's proxy, usable
// whether or not the user is logged in; the preferences dialog embeds it.
class TProxySettingsPage : public QWidget {
public:
    // activeProfile: the profile of the dialog's account (nullptr: none).
    TProxySettingsPage(TPrefController& prefs, TSessionContext& context,
        std::function<TJabberProfile*()> activeProfile, QWidget* parent = nullptr);
    ~TProxySettingsPage() override;

    void LoadNetwork();
    void SaveNetwork();
    // True when refused (a toast told why and the field has the focus).
    bool ValidateProxy();
    void LoadProxyFromProfile(TJabberProfile& profile);
    void SaveProxyToProfile(TJabberProfile& profile);

    void cboSocksTypeChange();
    void chkSocksAuthClick();
    void btnTestClick();
    void sbReConnectUpClick();
    void sbReConnectDownClick();
    void sbTimeUpClick();
    void sbTimeDownClick();

    bool TestRunning() const { return test_ != nullptr; }

    // txtAwayTimeChange: a setting changed (the dialog enables its Apply button).
    std::function<void()> OnChanged;
    // A refusal shows this page.
    std::function<void()> OnShowPage;

    QLabel* Label31;
    QLabel* Label32;
    QLineEdit* txtReconnectTries;
    QToolButton* sbReConnectUp;
    QToolButton* sbReConnectDown;
    QLabel* Label33;
    QLineEdit* txtReconnectTime;
    QToolButton* sbTimeUp;
    QToolButton* sbTimeDown;
    QLabel* Label30;
    QLabel* Label34;
    QLabel* Label35;
    QComboBox* cboSocksType;
    QLabel* lblSocksHost;
    QLineEdit* txtSocksHost;
    QLabel* lblSocksPort;
    QLineEdit* txtSocksPort;
    QPushButton* btnTest;
    QCheckBox* chkSocksAuth;
    QLabel* lblSocksUsername;
    QLineEdit* txtSocksUsername;
    QLabel* lblSocksPassword;
    QLineEdit* txtSocksPassword;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildPage();
    TProxyFields ProxyFields() const;
    void Changed();
    bool Refuse(const QString& text, QWidget* focus);
    void TestEnded(bool succeeded);

    TPrefController& prefs_;
    TSessionContext& context_;
    std::function<TJabberProfile*()> activeProfile_;
    std::shared_ptr<TProxyTest> test_;
    int keptSocksType_ = 0;
};

} // namespace rilo
