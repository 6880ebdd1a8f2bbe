/*
 * Builds the login panel, fills it from the stored profiles and carries a login from the typed
 * account to an activated profile. The account list and the profile list share their indexes, and
 * SelectedProfile ties the text on show to a profile. A second mode swaps the option boxes for
 * proxy fields, which are loaded on entry and stored on leaving or at login. Checks stop a handler
 * by throwing from Refuse, so handlers that use it must be started through RunPanelHandler. Code
 * that changes the account box blocks its signals, since a change resets the option boxes.
 */
#include "shell/login/login_panel.h"

#include "core/jabber_session.h"
#include "core/silent_abort.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "shell/login/proxy_test.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/image_button.h"
#include "ui/panel_label.h"
#include "ui/public_function_skin.h"
#include "ui/qe_utils.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <exception>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The password edit takes up to 32 characters; this lower limit is applied at login, where a
// longer text is cut and refused.
constexpr int kPasswordLimit = 18;
// Used twice: as the most the account field accepts and as the least a login accepts.
constexpr int kAccountLength = 9;
constexpr int kNetworkModeHeight = 500;

QLabel* Text(QWidget* parent, const QString& name, int x, int y)
{
    auto* label = Named(new QLabel(parent), name);
    label->move(x, y);
    return label;
}

TMouseLabel* MouseText(QWidget* parent, const QString& name, int x, int y)
{
    auto* label = Named(new TMouseLabel(parent), name);
    label->move(x, y);
    return label;
}

QLineEdit* Edit(QWidget* parent, const QString& name, const QRect& at, int maxLength)
{
    auto* edit = Named(new QLineEdit(parent), name);
    edit->setGeometry(at);
    edit->setMaxLength(maxLength);
    return edit;
}

QCheckBox* Check(QWidget* parent, const QString& name, int x, int y)
{
    auto* box = Named(new QCheckBox(parent), name);
    box->setGeometry(x, y, 16, 16);
    return box;
}

// The fill colour is the background until a skin picture is loaded, and it stays when LoadSkin
// finds no folder.
QLabel* Picture(QWidget* parent, const QString& name, const QColor& fill)
{
    auto* picture = Named(new QLabel(parent), name);
    picture->setAutoFillBackground(true);
    QPalette palette = picture->palette();
    palette.setColor(QPalette::Window, fill);
    picture->setPalette(palette);
    return picture;
}

TImageButton* Button(QWidget* parent, const QString& name, TImageList& list, int x, int y)
{
    auto* button = Named(new TImageButton(parent), name);
    button->UseStrip(list, 0);
    button->move(x, y);
    button->ShowImage(0);
    return button;
}

// The caption lies centred on the button.
void LayOnButton(QLabel& label, const QWidget& button)
{
    label.setAlignment(Qt::AlignCenter);
    label.setGeometry(button.geometry());
    label.raise();
}

// Makes a press on the caption act like a click on the box. setChecked does not emit clicked, so
// the box's click handler has to be passed in and called here. The box is captured by reference
// and must live as long as the label can be pressed.
void ToggleOnPress(TMouseLabel& label, QCheckBox& box, const std::function<void()>& clicked = {})
{
    label.OnPress = [&box, clicked] {
        if (!box.isEnabled())
            return;
        box.setChecked(!box.isChecked());
        if (clicked)
            clicked();
    };
}

// Drops white space anywhere in the text, not just at the ends: "123 456 789" becomes "123456789".
QString RemoveBlanks(const QString& text)
{
    QString out;
    for (QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

// Keys the account field lets through: digits, backspace, Enter and copy, paste and undo;
// keys that type nothing (arrows, Delete, Tab) go on as always.
bool AccountKeyAllowed(const QKeyEvent& key)
{
    const QString text = key.text();
    if (text.isEmpty() || key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab)
        return true;
    // Shortcuts can arrive as control characters, Ctrl+C as 3, Ctrl+V as 22 and Ctrl+Z as 26; the
    // key.matches tests cover platforms that use other keys for them. A "7" passes by its range,
    // while an "a" matches nothing and is held back.
    const ushort c = text.at(0).unicode();
    return (c >= u'0' && c <= u'9') || c == 8 || c == 13 || c == 3 || c == 22 || c == 26
        || key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter || key.key() == Qt::Key_Backspace
        || key.matches(QKeySequence::Copy) || key.matches(QKeySequence::Paste) || key.matches(QKeySequence::Undo);
}

bool IsEnter(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace

// Keeps exceptions out of Qt's event handling. A silent abort needs no message, because Refuse has
// already shown one; other standard exceptions go to the log.
void RunPanelHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const ESilentAbort&) {
    } catch (const std::exception& error) {
        qWarning("login panel: %s", error.what());
    }
}

TfrmLogin::TfrmLogin(TJabberSession& session, TLoginHost& host, TImsDomainLookup lookup,
    std::function<void()> accepted, QWidget* parent)
    : QWidget(parent)
    , session_(session)
    , host_(host)
    , lookup_(std::move(lookup))
    , accepted_(std::move(accepted))
{
    setObjectName(u"frmLogin"_s);
    // Filled before BuildForm, whose buttons show image 0 of this list as soon as they are made.
    FillImageList(ilsButton, u":/pictures/buttons/login.png"_s, 4);
    BuildForm();
    Translate();
    LoadSkin();
    // The panel starts in the normal mode, with networkMode_ still false. The list of accounts
    // stays empty until FillProfiles is called.
    SetNetworkControlsVisible(false);
    cboSocksTypeChange();
}

TfrmLogin::~TfrmLogin()
{
    // A running test holds a callback to this panel, so it has to be let go before the panel's
    // members are destroyed.
    if (test_)
        test_->Abandon();
}

void TfrmLogin::BuildForm()
{
    resize(201, 447);
    setMinimumHeight(370);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Panel1 = Named(new QWidget(this), u"Panel1"_s);
    Panel1->setFixedHeight(82);
    imgTop1 = Picture(Panel1, u"imgTop1"_s, QColor(0x3b, 0x7d, 0xc4));
    StretchOverPanel(*imgTop1);
    imgTop1->setAlignment(Qt::AlignCenter);
    imgTop1->setStyleSheet(u"color: white; font-size: 22px; font-weight: bold;"_s);
    imgTop1->setText(u"Rilo"_s);

    Panel4 = Named(new QWidget(this), u"Panel4"_s);
    Panel4->setFixedHeight(112);
    imgTop2 = Picture(Panel4, u"imgTop2"_s, QColor(0xe4, 0xef, 0xfa));
    StretchOverPanel(*imgTop2);
    Label2 = Text(Panel4, u"Label2"_s, 14, 14);
    cboProfiles = Named(new QComboBox(Panel4), u"cboProfiles"_s);
    cboProfiles->setEditable(true);
    // Typed accounts must not become items by themselves: an extra item would shift the list
    // against the profiles, and SelectedProfile uses one index for both.
    cboProfiles->setInsertPolicy(QComboBox::NoInsert);
    cboProfiles->setMaxVisibleItems(5);
    cboProfiles->lineEdit()->setMaxLength(kAccountLength);
    cboProfiles->setGeometry(52, 10, 136, 22);
    Label3 = Text(Panel4, u"Label3"_s, 14, 44);
    txtPassword = Edit(Panel4, u"txtPassword"_s, QRect(52, 40, 136, 22), 32);
    txtPassword->setEchoMode(QLineEdit::Password);
    ImageButton1 = Button(Panel4, u"ImageButton1"_s, ilsButton, 52, 76);
    ImageButton2 = Button(Panel4, u"ImageButton2"_s, ilsButton, 120, 76);
    lblLogin = MouseText(Panel4, u"lblLogin"_s, 0, 0);
    lblRegist = MouseText(Panel4, u"lblRegist"_s, 0, 0);

    Panel3 = Named(new QWidget(this), u"Panel3"_s);
    // This picture has no StretchOverPanel call; eventFilter fits it to Panel3 at each resize.
    Image3 = Picture(Panel3, u"Image3"_s, QColor(0xf3, 0xf8, 0xfd));
    chkSavePasswd = Check(Panel3, u"chkSavePasswd"_s, 40, 14);
    lblSavePw = MouseText(Panel3, u"lblSavePw"_s, 60, 14);
    chkInvisible = Check(Panel3, u"chkInvisible"_s, 40, 40);
    lblInvisible = MouseText(Panel3, u"lblInvisible"_s, 60, 40);

    // The proxy fields occupy the same area of Panel3 as the option boxes above, so just one of
    // the two groups may be visible. SetNetworkControlsVisible sees to that.
    lblType = Text(Panel3, u"lblType"_s, 10, 12);
    cboSocksType = Named(new QComboBox(Panel3), u"cboSocksType"_s);
    cboSocksType->setGeometry(48, 8, 148, 22);
    cboSocksType->addItems(ProxyListItems());
    lblSocksHost = Text(Panel3, u"lblSocksHost"_s, 10, 42);
    txtSocksHost = Edit(Panel3, u"txtSocksHost"_s, QRect(48, 38, 148, 22), 15);
    lblSocksPort = Text(Panel3, u"lblSocksPort"_s, 10, 72);
    txtSocksPort = Edit(Panel3, u"txtSocksPort"_s, QRect(48, 68, 148, 22), 11);
    chkSocksAuth = Check(Panel3, u"chkSocksAuth"_s, 10, 100);
    lblAuth = MouseText(Panel3, u"lblAuth"_s, 30, 100);
    lblSocksUsername = Text(Panel3, u"lblSocksUsername"_s, 6, 128);
    txtSocksUsername = Edit(Panel3, u"txtSocksUsername"_s, QRect(48, 124, 148, 22), 30);
    lblSocksPassword = Text(Panel3, u"lblSocksPassword"_s, 10, 158);
    txtSocksPassword = Edit(Panel3, u"txtSocksPassword"_s, QRect(48, 154, 148, 22), 32);
    txtSocksPassword->setEchoMode(QLineEdit::Password);
    ImageButton3 = Button(Panel3, u"ImageButton3"_s, ilsButton, 152, 186);
    lblproxytest = MouseText(Panel3, u"lblproxytest"_s, 0, 0);

    Panel2 = Named(new QWidget(this), u"Panel2"_s);
    Panel2->setFixedHeight(56);
    imgBottom = Picture(Panel2, u"imgBottom"_s, QColor(0x5a, 0x93, 0xd2));
    StretchOverPanel(*imgBottom);
    Label9 = MouseText(Panel2, u"Label9"_s, 10, 6);
    Label9->setStyleSheet(u"color: white; font-weight: bold;"_s);
    Label9->setCursor(Qt::PointingHandCursor);
    lblNetworkSet = MouseText(Panel2, u"lblNetworkSet"_s, 0, 0);
    lblNetworkSet->setCursor(Qt::PointingHandCursor);
    // Twins of the boxes in Panel3, shown in network mode when the originals are hidden. Their
    // states are kept equal by the connections below.
    chkSavePasswd1 = Check(Panel2, u"chkSavePasswd1"_s, 10, 32);
    lblSavePw1 = MouseText(Panel2, u"lblSavePw1"_s, 28, 32);
    chkInvisible1 = Check(Panel2, u"chkInvisible1"_s, 104, 32);
    lblInvisible1 = MouseText(Panel2, u"lblInvisible1"_s, 122, 32);
    for (QLabel* white : { static_cast<QLabel*>(lblSavePw1), static_cast<QLabel*>(lblInvisible1) })
        white->setStyleSheet(u"color: white;"_s);
    Label8 = Text(Panel2, u"Label8"_s, 130, 6);
    Label8->setText(u"忘记密码"_s);
    Label8->hide();

    layout->addWidget(Panel1);
    layout->addWidget(Panel4);
    // Panel3 alone stretches and takes what the fixed heights leave: at the initial height of 447
    // that is 447 - 82 - 112 - 56 = 197.
    layout->addWidget(Panel3, 1);
    layout->addWidget(Panel2);

    // The labels lie on their buttons and pass the mouse on.
    PassMouseToButton(*lblLogin, *ImageButton1);
    PassMouseToButton(*lblRegist, *ImageButton2);
    PassMouseToButton(*lblproxytest, *ImageButton3);
    ImageButton1->OnClick = [this] { RunPanelHandler([this] { ImageButton1Click(); }); };
    ImageButton2->OnClick = [this] { RunPanelHandler([this] { ImageButton2Click(); }); };
    ImageButton3->OnClick = [this] { RunPanelHandler([this] { ImageButton3Click(); }); };
    ToggleOnPress(*lblAuth, *chkSocksAuth, [this] { chkSocksAuthClick(); });
    ToggleOnPress(*lblSavePw, *chkSavePasswd);
    // The twin's caption toggles the original box, and the toggled connection below carries the
    // change to the twin. The invisible pair gets the same effect from chkInvisibleClick.
    ToggleOnPress(*lblSavePw1, *chkSavePasswd);
    ToggleOnPress(*lblInvisible, *chkInvisible, [this] { chkInvisibleClick(); });
    ToggleOnPress(*lblInvisible1, *chkInvisible, [this] { chkInvisibleClick(); });
    Label9->OnPress = [this] { lblNetworkSetClick(); };
    lblNetworkSet->OnPress = [this] { lblNetworkSetClick(); };

    // Both signals are needed: choosing an entry changes the index, while typing changes only the
    // text. One choice may run the handler twice, which does no harm because it sets everything
    // from the current state.
    connect(cboProfiles, &QComboBox::currentIndexChanged, this, [this] { cboProfilesChange(); });
    connect(cboProfiles, &QComboBox::editTextChanged, this, [this] { cboProfilesChange(); });
    // activated comes only from the user, so code that sets the index itself has to call
    // cboSocksTypeChange afterwards, as lblNetworkSetClick does.
    connect(cboSocksType, &QComboBox::activated, this, [this] { cboSocksTypeChange(); });
    connect(chkSocksAuth, &QCheckBox::clicked, this, [this] { chkSocksAuthClick(); });
    connect(chkInvisible, &QCheckBox::clicked, this, [this] { chkInvisibleClick(); });
    connect(chkInvisible1, &QCheckBox::clicked, this, [this] { chkInvisible1Click(); });
    // The two connections do not chase each other: setting a box to the state it already has emits
    // nothing.
    connect(chkSavePasswd1, &QCheckBox::toggled, chkSavePasswd, &QCheckBox::setChecked);
    connect(chkSavePasswd, &QCheckBox::toggled, chkSavePasswd1, &QCheckBox::setChecked);
    cboProfiles->lineEdit()->installEventFilter(this);
    txtPassword->installEventFilter(this);
    Panel3->installEventFilter(this);
}

void TfrmLogin::Translate()
{
    Label2->setText(LangStr("Login", "1001_fac"));
    Label3->setText(LangStr("Login", "1002_fac"));
    lblLogin->setText(LangStr("RiloMain", "007_men"));
    lblRegist->setText(LangStr("Login", "1006_fac"));
    for (QLabel* label : { static_cast<QLabel*>(lblSavePw), static_cast<QLabel*>(lblSavePw1) })
        label->setText(LangStr("Login", "1003_fac"));
    for (QLabel* label : { static_cast<QLabel*>(lblInvisible), static_cast<QLabel*>(lblInvisible1) })
        label->setText(LangStr("Login", "1004_fac"));
    Label9->setText(LangStr("Login", "1005_fac"));
    lblType->setText(LangStr("Proxy", "1001_fac"));
    lblSocksHost->setText(LangStr("Proxy", "1002_fac"));
    lblSocksPort->setText(LangStr("Proxy", "1003_fac"));
    lblAuth->setText(LangStr("Proxy", "1004_fac"));
    lblSocksUsername->setText(LangStr("Proxy", "1005_fac"));
    lblSocksPassword->setText(LangStr("Login", "1002_fac"));
    // While a test runs, the button keeps the caption ImageButton3Click gave it; TestEnded puts
    // this one back.
    if (!test_)
        lblproxytest->setText(LangStr("Proxy", "1006_fac"));
    const QString items[] = { LangStr("Options", "1092_fac"), LangStr("Options", "1093_fac"),
        LangStr("Options", "1095_fac"), LangStr("Options", "1383_msg") };
    // Only the texts of the four entries are replaced, so the chosen position survives a call in
    // the middle of use.
    for (int i = 0; i < 4; ++i)
        cboSocksType->setItemText(i, items[i]);
    // Must come before the placing below, since lblNetworkSet copies the geometry Label9 has after
    // it is fitted to its text.
    for (QLabel* label : { Label2, Label3, static_cast<QLabel*>(lblSavePw), static_cast<QLabel*>(lblInvisible),
             static_cast<QLabel*>(Label9), lblType, lblSocksHost, lblSocksPort, static_cast<QLabel*>(lblAuth),
             lblSocksUsername, lblSocksPassword, static_cast<QLabel*>(lblSavePw1),
             static_cast<QLabel*>(lblInvisible1) })
        label->adjustSize();
    LayOnButton(*lblLogin, *ImageButton1);
    LayOnButton(*lblRegist, *ImageButton2);
    LayOnButton(*lblproxytest, *ImageButton3);
    // The clickable area of the mode switch covers its caption.
    lblNetworkSet->setGeometry(Label9->geometry());
    lblNetworkSet->raise();
}

void TfrmLogin::LoadSkin()
{
    const QString folder = SkinFormFolder(session_.Prefs(), u"Login"_s);
    if (folder.isEmpty())
        return;
    LoadSkinPicture(folder, u"Back.bmp"_s, *Image3, &imgBack);
    LoadSkinPicture(folder, u"Top1.bmp"_s, *imgTop1);
    LoadSkinPicture(folder, u"Top2.bmp"_s, *imgTop2);
    LoadSkinPicture(folder, u"Bottom.bmp"_s, *imgBottom);
    // Each button still shows the same index, so ShowImage would skip it; RedrawImage forces the
    // new picture in. ImageButton1 is passed to the loader and is not redrawn here.
    if (LoadImageListStrip(ilsButton, SkinFile(folder, u"Button.bmp"_s), ImageButton1, 4, 0)) {
        ImageButton2->RedrawImage();
        ImageButton3->RedrawImage();
    }
    const std::unique_ptr<TXMLTag> style = LoadStyleSet(folder);
    // Each label's object name is the name handed to the style lookup, so renaming a label in
    // BuildForm also changes which style entry it asks for.
    for (QLabel* label : { static_cast<QLabel*>(lblLogin), static_cast<QLabel*>(lblRegist),
             static_cast<QLabel*>(lblproxytest), static_cast<QLabel*>(Label9) })
        SetLabelColorFromXml(*label, style.get(), label->objectName(), u"fncolor"_s);
}

bool TfrmLogin::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Panel3 && event->type() == QEvent::Resize) {
        Image3->setGeometry(Panel3->rect());
        Image3->lower();
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // Tested ahead of AccountKeyAllowed, which would let the ordinary paste through. "123 456 789"
    // has eleven characters and a plain paste would keep "123 456 7"; with the blanks removed
    // first, all nine digits fit.
    if (watched == cboProfiles->lineEdit() && key.matches(QKeySequence::Paste)) {
        // A pasted account loses its blanks before the length limit counts them.
        cboProfiles->lineEdit()->insert(RemoveBlanks(QGuiApplication::clipboard()->text()));
        return true;
    }
    // Returning true swallows the key, so the edit never sees it.
    if (watched == cboProfiles->lineEdit() && !AccountKeyAllowed(key))
        return true;
    // Enter in either field starts the login, with the same exception guard as a click on the
    // button.
    if ((watched == cboProfiles->lineEdit() || watched == txtPassword) && IsEnter(key)) {
        RunPanelHandler([this] { ImageButton1Click(); });
        return true;
    }
    return false;
}

void TfrmLogin::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    lblNetworkSet->raise();
    setFocus();
}

void TfrmLogin::FormClose()
{
    SavePrefsOrReport(this, [this] { session_.Prefs().SavePosition(*this); });
}

void TfrmLogin::FillProfiles()
{
    // Clearing and adding would otherwise fire cboProfilesChange for half-filled states; it is
    // called once at the end instead.
    const QSignalBlocker blocker(cboProfiles);
    cboProfiles->clear();
    const auto& profiles = session_.Prefs().Profiles();
    for (int i = 0; i < profiles.Count(); ++i)
        cboProfiles->addItem(profiles.Strings(i));
    int active = session_.Prefs().GetInt(u"profile_active"_s);
    if (active < 0)
        active = 0;
    // The stored index may no longer fit the list. With three profiles, -1 becomes 0 and 7 becomes
    // 2; with none, 0 becomes -1, which selects nothing.
    if (active >= profiles.Count())
        active = profiles.Count() - 1;
    cboProfiles->setCurrentIndex(active);
    cboProfilesChange();
}

// Returns null unless the text on show is exactly the chosen entry. An editable box keeps its
// index while the user types, so the index alone would still name the old profile. The profile
// belongs to the preferences, not to the caller.
TJabberProfile* TfrmLogin::SelectedProfile() const
{
    const int index = cboProfiles->currentIndex();
    const auto& profiles = session_.Prefs().Profiles();
    if (index < 0 || index >= profiles.Count() || cboProfiles->currentText() != cboProfiles->itemText(index))
        return nullptr;
    return profiles.Objects(index);
}

void TfrmLogin::cboProfilesChange()
{
    // Cleared first, so an account without a profile starts with nothing ticked. setChecked emits
    // no clicked signal, so filling the boxes does not touch the session's own presence.
    chkSavePasswd->setChecked(false);
    chkInvisible->setChecked(false);
    chkInvisible1->setChecked(false);
    const TJabberProfile* profile = SelectedProfile();
    if (!profile)
        return;
    if (cboProfiles->currentText() != profile->Username) {
        txtPassword->clear();
        return;
    }
    chkSavePasswd->setChecked(profile->SavePasswd);
    chkInvisible->setChecked(profile->SaveInvisible);
    chkInvisible1->setChecked(profile->SaveInvisible);
    // Without a saved password the field is emptied, so one account's password is not left
    // standing for another.
    txtPassword->setText(profile->SavePasswd ? profile->GetPassword() : QString());
}

void TfrmLogin::ShowToast(const QString& text)
{
    if (TSessionUi* ui = session_.Context().Ui)
        ui->ShowRiser(text);
}

// Never returns: it shows the message, moves the focus and throws. Callers use it as a guard and
// need no return after it.
void TfrmLogin::Refuse(const QString& text, QWidget* focus)
{
    ShowToast(text);
    if (focus)
        focus->setFocus();
    throw ESilentAbort();
}

// Works in a fixed order: check the input, find or create the profile, fill it, look up the
// server, save, activate, set the presence and finally report acceptance. A Refuse at any step
// ends the login there, so accepted_ runs only when all of them succeeded.
void TfrmLogin::ImageButton1Click()
{
    host_.SetLoginMenuEnabled(false);
    const QString account = RemoveBlanks(cboProfiles->currentText());
    if (account != cboProfiles->currentText()) {
        // Unblocked, the new text would run cboProfilesChange, which could untick the boxes and
        // replace the password just typed.
        const QSignalBlocker blocker(cboProfiles);
        cboProfiles->setEditText(account);
    }
    if (Trim(account).isEmpty())
        Refuse(LangStr("Login", "1007_msg"), cboProfiles);
    if (Trim(txtPassword->text()).isEmpty())
        Refuse(LangStr("Login", "1008_msg"), txtPassword);
    if (account.contains(u'@'))
        Refuse(LangStr("Login", "1009_msg"), cboProfiles);
    // The edit allows no more than nine characters and this refuses fewer, so eight digits are
    // turned away.
    if (Trim(account).size() < kAccountLength)
        Refuse(LangStr("Login", "1011_msg"), cboProfiles);
    if (txtPassword->text().size() > kPasswordLimit) {
        // A password of 20 characters is cut to its first 18 and the login is refused, so the user
        // sees the shortened text and has to start again.
        txtPassword->setText(txtPassword->text().left(kPasswordLimit));
        Refuse(LangStr("Login", "1012_msg"), txtPassword);
    }

    TPrefController& prefs = session_.Prefs();
    int index = prefs.Profiles().IndexOf(account);
    TJabberProfile* profile = nullptr;
    if (index < 0) {
        profile = prefs.AddProfile(account);
        profile->Username = account;
        profile->SavePasswd = chkSavePasswd->isChecked();
        profile->SaveInvisible = chkInvisible->isChecked();
        profile->SetPassword(txtPassword->text());
        // Relies on AddProfile appending, so that the new profile is the last one; this index is
        // later stored and activated.
        index = prefs.Profiles().Count() - 1;
        // Refilling the list must not clear the boxes the login still reads.
        const QSignalBlocker blocker(cboProfiles);
        cboProfiles->clear();
        for (int i = 0; i < prefs.Profiles().Count(); ++i)
            cboProfiles->addItem(prefs.Profiles().Strings(i));
        cboProfiles->setCurrentIndex(index);
    } else {
        profile = prefs.Profiles().Objects(index);
    }

    // Runs for new and known accounts alike, so an existing profile also takes over the current
    // boxes and password.
    profile->SavePasswd = chkSavePasswd->isChecked();
    profile->SetPassword(Trim(txtPassword->text()));
    profile->SaveInvisible = chkInvisible->isChecked();
    profile->ConnectionType = ConnectionSocket;
    if (cboSocksType->currentIndex() > ProxyListNone)
        StoreProxy(*profile);
    // A range test, so it depends on the order of the proxy type values: a type placed between the
    // two bounds counts as a proxy.
    session_.Context().ProxyInUse = profile->SocksType >= ProxySocks4 && profile->SocksType <= ProxyHttpConnect;

    // Without a lookup function the domain is empty and the login is refused, just as when the
    // lookup finds nothing. The domain found is used as both server and host.
    const QString domain = lookup_ ? lookup_(account) : QString();
    if (domain.isEmpty())
        Refuse(LangStr("Login", "1013_msg"), cboProfiles);

    profile->Server = domain;
    profile->Host = domain;
    try {
        prefs.SetInt(u"profile_active"_s, index);
        prefs.SaveProfiles();
    } catch (const EPrefWriteError& error) {
        // Without its profile stored the login does not start: the user hears why.
        qWarning("login panel: %s", error.what());
        Refuse(PrefsNotSavedText(), cboProfiles);
    }
    session_.ActivateProfile(index);
    const bool invisible = chkInvisible->isChecked();
    TJabberOwnPresence& presence = session_.OwnPresence();
    presence.SetInvisible(invisible);
    // Show and priority are passed back as they are; only the status text is replaced.
    if (invisible)
        session_.SetPresence(presence.Show(), LangStr("Roster", "367"), presence.Priority());
    // Called last, when the profile is saved and active and the presence is set, so the receiver
    // can rely on all three.
    if (accepted_)
        accepted_();
}

void TfrmLogin::ImageButton2Click()
{
    host_.ShowRegistration();
}

// Handles the user's click and then copies the state to the twin. The copy emits no clicked
// signal, so chkInvisible1Click is not started in return.
void TfrmLogin::chkInvisibleClick()
{
    session_.OwnPresence().SetInvisible(chkInvisible->isChecked());
    chkInvisible1->setChecked(chkInvisible->isChecked());
}

void TfrmLogin::chkInvisible1Click()
{
    session_.OwnPresence().SetInvisible(chkInvisible1->isChecked());
    chkInvisible->setChecked(chkInvisible1->isChecked());
}

void TfrmLogin::SetNetworkControlsVisible(bool visible)
{
    for (QWidget* normal : std::initializer_list<QWidget*> { chkSavePasswd, lblSavePw, chkInvisible, lblInvisible })
        normal->setVisible(!visible);
    for (QWidget* twin : std::initializer_list<QWidget*> { chkSavePasswd1, lblSavePw1, chkInvisible1, lblInvisible1 })
        twin->setVisible(visible);
    for (QWidget* network : std::initializer_list<QWidget*> { lblType, cboSocksType, lblSocksHost, txtSocksHost,
             lblSocksPort, txtSocksPort, chkSocksAuth, lblAuth, lblSocksUsername, txtSocksUsername, lblSocksPassword,
             txtSocksPassword, ImageButton3, lblproxytest })
        network->setVisible(visible);
}

// Switches between the two modes. On entry the proxy fields are filled from the selected profile,
// or from the values kept earlier if the account has none; on leaving they go back to the same
// kind of place.
void TfrmLogin::lblNetworkSetClick()
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    TJabberProfile* profile = SelectedProfile();
    if (!networkMode_) {
        networkMode_ = true;
        Translate();
        host_.EnsureMinimumHeight(kNetworkModeHeight);
        if (!profile) {
            // The list is empty until the mode has been left once without a profile, and then the
            // fields stay as they are. The order of its six entries must match the one written
            // below.
            if (keptProxy_.size() == 6) {
                const int position = keptProxy_.at(0).toInt();
                cboSocksType->setCurrentIndex(position <= 0 ? 0 : position);
                // Setting the index in code does not emit activated, so the field states are
                // brought up to date by hand.
                cboSocksTypeChange();
                txtSocksHost->setText(keptProxy_.at(1));
                txtSocksPort->setText(keptProxy_.at(2));
                chkSocksAuth->setChecked(keptProxy_.at(3) == u"True"_s);
                chkSocksAuthClick();
                txtSocksUsername->setText(keptProxy_.at(4));
                txtSocksPassword->setText(keptProxy_.at(5));
            }
        } else {
            ShowProxyOfProfile(*profile);
            shownProfile_ = profile;
        }
        layout->removeWidget(Panel2);
        // With Panel2 taken out, Panel3 is at position 2; inserting there gives the order Panel1,
        // Panel4, Panel2, Panel3, with the proxy fields below the bar.
        layout->insertWidget(2, Panel2);
        SetNetworkControlsVisible(true);
        chkSavePasswd1->setChecked(chkSavePasswd->isChecked());
        chkInvisible1->setChecked(chkInvisible->isChecked());
        return;
    }
    networkMode_ = false;
    if (!profile) {
        keptProxy_ = { QString::number(cboSocksType->currentIndex()), txtSocksHost->text(),
            QString::number(PortOfText(txtSocksPort->text())), chkSocksAuth->isChecked() ? u"True"_s : u"False"_s,
            txtSocksUsername->text(), txtSocksPassword->text() };
    } else if (shownProfile_) {
        // The fields go back to the profile they were read from, which need not be the one
        // selected now.
        shownProfile_->ConnectionType = ConnectionSocket;
        StoreProxy(*shownProfile_);
    }
    layout->removeWidget(Panel2);
    // Appending puts the bar below Panel3 again, as BuildForm had it.
    layout->addWidget(Panel2);
    SetNetworkControlsVisible(false);
}

void TfrmLogin::StoreProxy(TJabberProfile& profile) const
{
    StoreProxyFields(ProxyFields(), profile, keptSocksType_);
}

// The values are matched by position. Many have the same type, so two swapped entries would still
// compile and connect the wrong controls.
TProxyFields TfrmLogin::ProxyFields() const
{
    return { cboSocksType, lblSocksHost, txtSocksHost, lblSocksPort, txtSocksPort, chkSocksAuth, lblAuth,
        lblSocksUsername, txtSocksUsername, lblSocksPassword, txtSocksPassword };
}

void TfrmLogin::ShowProxyOfProfile(const TJabberProfile& profile)
{
    // Remembers the type the profile came with; StoreProxyFields and ProxyTestSettingsOf receive
    // it later together with the fields.
    keptSocksType_ = profile.SocksType;
    ShowProxyFields(ProxyFields(), profile, session_.Prefs().Environment());
    SetTestUsable(cboSocksType->currentIndex() > ProxyListNone);
}

void TfrmLogin::SetTestUsable(bool usable)
{
    // A running test keeps the button usable whatever the proxy choice, because pressing it again
    // is how the test is cancelled.
    ImageButton3->SetXEnabled(usable || test_);
    lblproxytest->setEnabled(usable || test_);
}

void TfrmLogin::cboSocksTypeChange()
{
    SetTestUsable(ApplyProxyFieldStates(ProxyFields(), true).Test);
}

void TfrmLogin::chkSocksAuthClick()
{
    ApplyProxyFieldStates(ProxyFields(), false);
}

void TfrmLogin::ImageButton3Click()
{
    // The second press asks the running test to stop. test_ is not reset here but in TestEnded, so
    // until then a further press also counts as a cancel.
    if (test_) {
        test_->Cancel();
        return;
    }
    const int position = cboSocksType->currentIndex();
    // The host and port are checked only when a proxy is chosen.
    if (position > ProxyListNone) {
        if (txtSocksHost->text().isEmpty())
            Refuse(LangStr("Proxy", "1007_msg"), txtSocksHost);
        if (txtSocksPort->text().isEmpty())
            Refuse(LangStr("Proxy", "1008_msg"), txtSocksPort);
        // Port 80 is refused before any test starts, with the same message that TestEnded shows
        // for a failed one.
        if (txtSocksPort->text() == u"80"_s)
            Refuse(LangStr("Proxy", "1009_msg"), txtSocksPort);
        if (!IsDottedIPv4(txtSocksHost->text()))
            Refuse(LangStr("Options", "1100_msg"), txtSocksHost);
    }
    TProxyTestSettings settings = ProxyTestSettingsOf(ProxyFields(), keptSocksType_);
    // The proxy is asked for the account's own server when the account is known.
    const QString account = RemoveBlanks(cboProfiles->currentText());
    if (lookup_ && !account.isEmpty()) {
        settings.TargetHost = lookup_(account);
        const TJabberProfile* profile = SelectedProfile();
        // An account without a profile gets its port from a temporary profile, so the test uses
        // the value a new profile would start with.
        settings.TargetPort = profile ? profile->Port : TJabberProfile(account, session_.Prefs().Environment()).Port;
    }
    if (shownProfile_ && position > ProxyListNone)
        shownProfile_->SocksType = static_cast<TJabberProxyType>(settings.SocksType);
    lblproxytest->setText(LangStr("Options", "1066_fac"));
    test_ = TProxyTest::Start(settings, this, [this](bool succeeded) { TestEnded(succeeded); });
}

void TfrmLogin::TestEnded(bool succeeded)
{
    // Must come before SetTestUsable, which treats a set test_ as a running test and would leave
    // the button enabled even with no proxy chosen.
    test_.reset();
    if (succeeded) {
        ShowToast(LangStr("Proxy", "1010_msg"));
        if (TSessionUi* ui = session_.Context().Ui)
            ui->PlayNotifySound(1);
    } else {
        ShowToast(LangStr("Proxy", "1009_msg"));
    }
    lblproxytest->setText(LangStr("Proxy", "1006_fac"));
    SetTestUsable(cboSocksType->currentIndex() > ProxyListNone);
}

} // namespace rilo
