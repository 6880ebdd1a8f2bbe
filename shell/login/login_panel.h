#pragma once

#include "core/pref_controller.h"
#include "ui/image_list.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace rilo {

class TImageButton;
class TJabberProfile;
class TJabberSession;
class TMouseLabel;
class TProxyTest;
struct TProxyFields;

// What the login panels need of the main window.
class TLoginHost {
public:
    virtual ~TLoginHost() = default;
    // The client-area panel the login panels fill (AdvPanel22).
    virtual QWidget* LoginPanelParent() = 0;
    // The main window's login menu entry.
    virtual void SetLoginMenuEnabled(bool enabled) = 0;
    // TfrmRiloMain.Connect: starts the connection of the session's active profile.
    virtual void Connect() = 0;
    // TfrmRiloMain.StopConnecting: no automatic reconnect; the stream closed or the reconnect
    // timer stopped.
    virtual void StopConnecting() = 0;
    // Makes the main window at least this high.
    virtual void EnsureMinimumHeight(int height) = 0;
    // The register button: the web pane's registration page, in full mode.
    virtual void ShowRegistration() = 0;
    // Neither panel is left (logged in): the client area shows the window's own pages.
    virtual void LoginPanelsClosed() { }
};

// The account's XMPP server (GetImsDomain of the account without resource); empty when the
// configuration does not know the account.
using TImsDomainLookup = std::function<QString(const QString& account)>;

// The login panel: the account (the saved profiles), the password, the remember and invisible
// boxes, login and register, and the network-settings mode with the profile's proxy and its
// test.
class TfrmLogin : public QWidget, public TPrefForm {
public:
    // accepted runs once a login passed every check and the profile is active: the panel is
    // to be closed and the connection started.
    TfrmLogin(TJabberSession& session, TLoginHost& host, TImsDomainLookup lookup,
        std::function<void()> accepted, QWidget* parent = nullptr);
    ~TfrmLogin() override;

    // FormClose: the panel's place is saved in the preferences (it is freed by its owner).
    void FormClose();

    // TPrefForm: a borderless panel, placed in the main window's client panel.
    QString ClassName() const override { return QStringLiteral("TfrmLogin"); }
    bool HasDialogBorder() const override { return false; }
    QRect Bounds() const override { return geometry(); }
    int ClientWidth() const override { return width(); }
    int ClientHeight() const override { return height(); }
    void SetBounds(int left, int top, int width, int height) override
    {
        setGeometry(left, top, width, height);
    }
    void SetClientWidth(int width) override { resize(width, height()); }
    void SetClientHeight(int height) override { resize(width(), height); }

    // Fills the account list with the profile names, selects "profile_active" (negative: the
    // first, beyond the list: the last) and runs cboProfilesChange.
    void FillProfiles();

    // Handlers.
    void cboProfilesChange();
    void ImageButton1Click(); // login; throws ESilentAbort for a refused check
    void ImageButton2Click(); // register
    void ImageButton3Click(); // the proxy test, or its cancel
    void lblNetworkSetClick();
    void cboSocksTypeChange();
    void chkSocksAuthClick();
    void chkInvisibleClick();
    void chkInvisible1Click();
    void ShowProxyOfProfile(const TJabberProfile& profile);

    // Whether the network-settings mode is open.
    bool NetworkMode() const { return networkMode_; }
    // The proxy test runs.
    bool TestRunning() const { return test_ != nullptr; }
    // The six values kept while no profile is selected: type position, host, port, "True"
    // or "False", user name, password.
    const QStringList& KeptProxy() const { return keptProxy_; }

    QWidget* Panel1;
    QLabel* imgTop1;
    QWidget* Panel4;
    QLabel* imgTop2;
    QLabel* Label2;
    QLabel* Label3;
    QComboBox* cboProfiles;
    QLineEdit* txtPassword;
    TImageButton* ImageButton1;
    TImageButton* ImageButton2;
    TMouseLabel* lblLogin;
    TMouseLabel* lblRegist;
    QWidget* Panel3;
    QLabel* Image3;
    QCheckBox* chkSavePasswd;
    TMouseLabel* lblSavePw;
    QCheckBox* chkInvisible;
    TMouseLabel* lblInvisible;
    QLabel* lblType;
    QComboBox* cboSocksType;
    QLabel* lblSocksHost;
    QLineEdit* txtSocksHost;
    QLabel* lblSocksPort;
    QLineEdit* txtSocksPort;
    QCheckBox* chkSocksAuth;
    TMouseLabel* lblAuth;
    QLabel* lblSocksUsername;
    QLineEdit* txtSocksUsername;
    QLabel* lblSocksPassword;
    QLineEdit* txtSocksPassword;
    TImageButton* ImageButton3;
    TMouseLabel* lblproxytest;
    QWidget* Panel2;
    QLabel* imgBottom;
    TMouseLabel* Label9;
    TMouseLabel* lblNetworkSet;
    QCheckBox* chkSavePasswd1;
    TMouseLabel* lblSavePw1;
    QCheckBox* chkInvisible1;
    TMouseLabel* lblInvisible1;
    QLabel* Label8;
    TImageList ilsButton{38, 23};
    QImage imgBack;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    void Translate();
    void LoadSkin();
    void SetNetworkControlsVisible(bool visible);
    TProxyFields ProxyFields() const;
    void SetTestUsable(bool usable);
    // The proxy fields into the profile (the stored code by the entry's meaning).
    void StoreProxy(TJabberProfile& profile) const;
    TJabberProfile* SelectedProfile() const;
    void Refuse(const QString& text, QWidget* focus = nullptr);
    void ShowToast(const QString& text);
    void TestEnded(bool succeeded);

    TJabberSession& session_;
    TLoginHost& host_;
    TImsDomainLookup lookup_;
    std::function<void()> accepted_;
    bool networkMode_ = false;
    TJabberProfile* shownProfile_ = nullptr;
    QStringList keptProxy_;
    std::shared_ptr<TProxyTest> test_;
    // The stored code a profile had when no list entry names it (kept on saving).
    int keptSocksType_ = 0;
};

// Runs a panel's handler as an event boundary: a silent abort ends it quietly.
void RunPanelHandler(const std::function<void()>& handler);

} // namespace rilo
