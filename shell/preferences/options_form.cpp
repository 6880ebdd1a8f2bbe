/*
 * Runs the preferences dialog: two small trees choose among seven stacked pages, and OK, Apply and
 * Cancel act on all of them. ShowOptions keeps a single instance and, for a new one, loads
 * captions and settings before showing it. The pages report edits through callbacks that enable
 * Apply; saving first runs Validate and ValidateProxy, then SaveSettings passes the values to the
 * preferences, the profile and the session. An active session is required throughout, while
 * account-bound controls also need a login. Closing destroys the form, sometimes only after the
 * server has answered.
 */
#include "shell/preferences/options_form.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "shell/preferences/options_controls.h"
#include "shell/preferences/options_history_page.h"
#include "shell/preferences/options_personal_page.h"
#include "shell/preferences/options_settings_page.h"
#include "shell/preferences/options_skin_page.h"
#include "shell/preferences/options_sound_page.h"
#include "shell/preferences/options_startup_page.h"
#include "shell/preferences/proxy_settings_page.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/modal_form_manager.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace rilo {

using namespace options;

namespace {

// A QPointer turns null by itself when the form is destroyed, so the next ShowOptions builds a new
// one instead of using a dead pointer.
QPointer<TfmOptions> optionsInstance;

constexpr int kClientWidth = 481;
constexpr int kClientHeight = 412;
constexpr int kTreeWidth = 92;
// Both are heights of the system tree; the names refer to the state of the personal tree above it,
// whose collapse leaves more room.
constexpr int kSystemTreeExpanded = 271;
constexpr int kSystemTreeCollapsed = 332;
// The same shortened text is shown as the account and serves as the key in ActiveProfile, so
// another length would also change which profile is found.
constexpr int kAccountTextLength = 9;

// The tree nodes' caption keys: the personal tree's three, then the system tree's four.
constexpr const char* kNodeKeys[]
    = { "1002_fac", "1016_fac", "1379_fac", "1028_fac", "1041_fac", "1053_fac", "1058_fac" };
// The two counts add up to the number of caption keys and of pages built in BuildPages; a new page
// has to be added in all these places.
constexpr int kPersonalPages = 3;
constexpr int kSystemPages = 4;

} // namespace

TfmOptions::TfmOptions(TSessionContext& context, const TOptionsOutside& outside)
    : TfrmDockable(context, outside.Windows)
    , context_(context)
    , outside_(outside)
{
    setObjectName(u"fmOptions"_s);
    // close() therefore destroys the form, while hide() keeps it alive; btnOKClick depends on the
    // difference.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    QFont font(u"宋体"_s);
    font.setPixelSize(12);
    setFont(font);
    setFixedSize(kClientWidth, kClientHeight);
    // The frame comes first: BuildPages adds its pages to Notebook1, and the callbacks it hands
    // them use btnApply.
    BuildFrame();
    BuildPages();

    // FormCreate.
    otherChanged_ = false;
    // Set again after building, so that nothing the pages reported while being created leaves
    // Apply enabled.
    btnApply->setEnabled(false);
    PersonalPage->AttachPortrait();
    tvPerSetup->expandAll();
    tvSysSetup->expandAll();
    SelectPage(pagPersonal);
    if (outside_.Portraits)
        outside_.Portraits->ClearPickerInstance();
    PersonalPage->txtJID->setText(AccountText());
    // The vCard is requested only with a login; otherwise the account controls are disabled and
    // take the button-face colour.
    if (LoggedIn()) {
        EnableAccountControls(true, WindowColour());
        PersonalPage->RequestVCard();
    } else {
        EnableAccountControls(false, ButtonFaceColour());
    }
}

TfmOptions::~TfmOptions() = default;

QTreeWidget* TfmOptions::BuildTree(const QString& name, int pages)
{
    // The geometry stays empty here because the place of the system tree depends on a button that
    // is built later.
    auto* tree = Named(new QTreeWidget(this), name, QRect());
    tree->setHeaderHidden(true);
    tree->setRootIsDecorated(false);
    // The user cannot fold the root; the constructor expands it once, and the buttons above hide
    // or show the whole tree instead.
    tree->setItemsExpandable(false);
    tree->setIndentation(8);
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* root = new QTreeWidgetItem(tree);
    // The nodes have no text until LoadCaptions. Their order is the page order, since the click
    // handlers turn a child's index into a page number.
    for (int i = 0; i < pages; ++i)
        new QTreeWidgetItem(root);
    return tree;
}

void TfmOptions::BuildFrame()
{
    btnPerSetup = Button(this, u"btnPerSetup"_s, QString(), QRect(4, 4, kTreeWidth, 24));
    tvPerSetup = BuildTree(u"tvPerSetup"_s, kPersonalPages);
    tvPerSetup->setGeometry(4, 28, kTreeWidth, 80);
    btnSysSetup = Button(this, u"btnSysSetup"_s, QString(), QRect(4, 108, kTreeWidth, 24));
    tvSysSetup = BuildTree(u"tvSysSetup"_s, kSystemPages);
    // QRect::bottom() is the last row inside, hence the + 1. The button covers 108 to 131, so the
    // tree starts at 131 + 1 - 15 = 117, fifteen pixels under the button.
    tvSysSetup->setGeometry(4, btnSysSetup->geometry().bottom() + 1 - 15, kTreeWidth, kSystemTreeExpanded);
    // The trees reach under the buttons' lower edge: the buttons stay on top.
    btnPerSetup->raise();
    btnSysSetup->raise();

    Notebook1 = Named(new QStackedWidget(this), u"Notebook1"_s, QRect(100, 4, 380, 366));
    btnOK = Button(this, u"btnOK"_s, QString(), QRect(240, 380, 75, 24));
    btnCancel = Button(this, u"btnCancel"_s, QString(), QRect(320, 380, 75, 24));
    btnApply = Button(this, u"btnApply"_s, QString(), QRect(400, 380, 75, 24));
    btnApply->setEnabled(false);

    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
    connect(btnApply, &QPushButton::clicked, this, [this] { btnApplyClick(); });
    connect(btnPerSetup, &QPushButton::clicked, this, [this] { btnPerSetupClick(); });
    connect(btnSysSetup, &QPushButton::clicked, this, [this] { btnSysSetupClick(); });
    connect(tvPerSetup, &QTreeWidget::itemClicked, this, [this] { tvPerSetupClick(); });
    connect(tvSysSetup, &QTreeWidget::itemClicked, this, [this] { tvSysSetupClick(); });
}

void TfmOptions::BuildPages()
{
    // Two levels of change: enableApply only enables the button, while otherChanged also sets
    // otherChanged_, which outlasts the loading of the personal page.
    const auto enableApply = [this] { EnableApply(); };
    const auto otherChanged = [this] { OtherChanged(); };
    // Binds the page number into the callback, so a page can refuse a value without knowing its
    // own position in the stack.
    const auto refuseOn = [this](int page) {
        return [this, page](const QString& text, QWidget* focus) { return Refuse(text, page, focus); };
    };

    PersonalPage = new TOptionsPersonalPage(context_, outside_.Portraits, outside_.MainWindow);
    PersonalPage->OnChanged = enableApply;
    PersonalPage->Refuse = refuseOn(pagPersonal);
    // After loading, Apply falls back to otherChanged_: changes noted through OtherChanged keep it
    // enabled, those reported only through EnableApply do not.
    PersonalPage->OnLoaded = [this] { btnApply->setEnabled(otherChanged_); };

    SettingsPage = new TOptionsSettingsPage(context_, outside_.Modals);
    SettingsPage->OnChanged = enableApply;
    SettingsPage->OnOtherChanged = otherChanged;

    HistoryPage = new TOptionsHistoryPage(context_, outside_.Modals);
    HistoryPage->OnChanged = enableApply;

    StartupPage = new TOptionsStartupPage(context_.PrefEnvironment.ProgramFolder());
    StartupPage->OnChanged = enableApply;
    StartupPage->OnOtherChanged = otherChanged;
    StartupPage->Toast = [this](const QString& text) { Toast(text); };

    SoundPage = new TOptionsSoundPage(outside_.MainWindow, outside_.Modals);
    SoundPage->OnChanged = enableApply;
    SoundPage->OnOtherChanged = otherChanged;

    // The profile is passed as a function, so the page looks it up when needed instead of holding
    // a pointer from construction time.
    NetworkPage = new TProxySettingsPage(Prefs(), context_, [this] { return ActiveProfile(); });
    NetworkPage->OnChanged = otherChanged;
    NetworkPage->OnShowPage = [this] { SelectPage(pagNetwork); };

    SkinsPage = new TSkinsPage(
        Prefs(), context_,
        [this] {
            // Tested at the time of the call, as there may be no main window to take the skin.
            if (outside_.MainWindow)
                outside_.MainWindow->ApplyActiveSkin();
        },
        outside_.Modals);
    SkinsPage->OnApplyEnabled = enableApply;
    SkinsPage->OnOtherSettingsChanged = otherChanged;

    // The order must match both the pag constants and the tree nodes: the first three belong to
    // the personal tree, the other four to the system tree.
    const QWidget* pages[]
        = { PersonalPage, SettingsPage, HistoryPage, StartupPage, SoundPage, NetworkPage, SkinsPage };
    for (int i = 0; i < 7; ++i) {
        auto* page = const_cast<QWidget*>(pages[i]);
        page->setObjectName(QString::number(i));
        // The stack takes ownership, so the pages are destroyed together with the form.
        Notebook1->addWidget(page);
    }
}

TPrefController& TfmOptions::Prefs() const
{
    // Dereferences the session without a test; ShowOptions makes sure there is one before it
    // builds the form.
    return context_.ActiveSession->Prefs();
}

bool TfmOptions::LoggedIn() const
{
    return context_.ActiveSession && context_.ActiveSession->Authenticated();
}

QString TfmOptions::AccountText() const
{
    // Takes the first nine characters of the bare JID: "123456789@host" gives "123456789". Without
    // a session the text is empty.
    return context_.ActiveSession ? context_.ActiveSession->GetBareJid().left(kAccountTextLength) : QString();
}

TJabberProfile* TfmOptions::ActiveProfile() const
{
    const auto& profiles = Prefs().Profiles();
    const int index = profiles.IndexOf(AccountText());
    // Null when no profile is listed under the account text; LoadSettings and SaveSettings then
    // leave the history page out.
    return index < 0 ? nullptr : profiles.Objects(index);
}

void TfmOptions::EnableApply()
{
    btnApply->setEnabled(true);
}

void TfmOptions::OtherChanged()
{
    otherChanged_ = true;
    EnableApply();
}

void TfmOptions::Toast(const QString& text)
{
    // Without a user interface in the context the text is dropped.
    if (context_.Ui)
        context_.Ui->ShowRiser(text);
}

void TfmOptions::LoadCaptions()
{
    setWindowTitle(LangStr("Options", "1068_fac"));
    btnPerSetup->setText(LangStr("Options", "1001_fac"));
    btnSysSetup->setText(LangStr("Options", "1027_fac"));
    btnOK->setText(LangStr("Options", "1065_fac"));
    btnCancel->setText(LangStr("Options", "1066_fac"));
    btnApply->setText(LangStr("Options", "1067_fac"));
    QTreeWidgetItem* personal = tvPerSetup->topLevelItem(0);
    QTreeWidgetItem* system = tvSysSetup->topLevelItem(0);
    for (int i = 0; i < kPersonalPages + kSystemPages; ++i) {
        // The key index runs through both trees: 0 to 2 are the personal nodes, and 3 becomes
        // child 0 of the system root.
        QTreeWidgetItem* node = i < kPersonalPages ? personal->child(i) : system->child(i - kPersonalPages);
        node->setText(0, LangStr("Options", kNodeKeys[i]));
    }
    PersonalPage->LoadCaptions();
    SettingsPage->LoadCaptions();
    HistoryPage->LoadCaptions();
    StartupPage->LoadCaptions();
    SoundPage->LoadCaptions();
    SkinsPage->LoadCaptions();
}

void TfmOptions::LoadSettings()
{
    const TPrefController& prefs = Prefs();
    SettingsPage->LoadFriendPolicy();
    SettingsPage->LoadGeneral(prefs);
    SoundPage->Load(prefs);
    StartupPage->Load(prefs);
    NetworkPage->LoadNetwork();
    // Skins and history belong to the account, so they are loaded only with a login; the pages
    // above are filled in either case.
    if (LoggedIn()) {
        SkinsPage->LoadSkins();
        if (const TJabberProfile* profile = ActiveProfile())
            HistoryPage->LoadHistory(*profile);
    }
}

void TfmOptions::EnableAccountControls(bool enabled, const QColor& colour)
{
    // The startup and network pages are not in this list, so their controls do not depend on a
    // login.
    PersonalPage->EnableAccountControls(enabled, colour);
    SettingsPage->EnableAccountControls(enabled, colour);
    SoundPage->EnableAccountControls(enabled, colour);
    SkinsPage->EnableAccountControls(enabled, colour);
    HistoryPage->EnableAccountControls(enabled, colour);
}

int TfmOptions::ActivePage() const
{
    return Notebook1->currentIndex();
}

void TfmOptions::SelectPage(int page)
{
    Notebook1->setCurrentIndex(page);
}

bool TfmOptions::Refuse(const QString& text, int page, QWidget* focus)
{
    Toast(text);
    // The page is brought up before the focus moves, so that the field to be corrected is visible.
    SelectPage(page);
    focus->setFocus();
    // True means refused. It lets Validate chain its checks with || and stop at the first failure.
    return true;
}

bool TfmOptions::Validate()
{
    // An empty path is accepted as no sound chosen; a path that names a folder counts as missing.
    const auto missingSound
        = [](const QLineEdit* edit) { return !edit->text().isEmpty() && !QFileInfo(edit->text()).isFile(); };
    const QLineEdit* xferPath = SettingsPage->txtXFerPath;
    QLineEdit* awayTime = SettingsPage->txtAwayTime;
    const auto refuseIf = [this](bool failed, const char* key, int page, QWidget* focus) {
        // The message is looked up and shown only when the check has failed.
        return failed && Refuse(LangStr("Options", key), page, focus);
    };
    // The result is true when something was refused, so callers must stop on true. The order
    // decides which message appears: an empty away time also converts to 0, so it has to be tested
    // before the zero check to get its own message. A text that is no number reaches the zero
    // check as 0 and is refused there.
    return PersonalPage->Validate()
        || refuseIf(!QFileInfo(xferPath->text()).isDir(), "1077_msg", pagSettings, SettingsPage->txtXFerPath)
        || refuseIf(
            missingSound(SoundPage->edtRosterSoundPath), "1375_msg", pagSound, SoundPage->edtRosterSoundPath)
        || refuseIf(
            missingSound(SoundPage->edtSysSoundPath), "1376_msg", pagSound, SoundPage->edtSysSoundPath)
        || refuseIf(
            missingSound(SoundPage->edtUserSoundPath), "1377_msg", pagSound, SoundPage->edtUserSoundPath)
        || refuseIf(awayTime->text().isEmpty(), "1078_msg", pagSettings, awayTime)
        || refuseIf(awayTime->text().toInt() == 0, "1097_msg", pagSettings, awayTime)
        || refuseIf(NetworkPage->txtReconnectTries->text().isEmpty(), "1098_msg", pagNetwork,
            NetworkPage->txtReconnectTries)
        || refuseIf(NetworkPage->txtReconnectTime->text().isEmpty(), "1099_msg", pagNetwork,
            NetworkPage->txtReconnectTime);
}

bool TfmOptions::ValidateProxy()
{
    // Has the same sense as Validate: true means the input was refused.
    return NetworkPage->ValidateProxy();
}

void TfmOptions::SaveSettings()
{
    TPrefController& prefs = Prefs();
    // Opens one update around all the pages' changes; the EndUpdate further down closes it, so an
    // early return in between would leave it open.
    prefs.BeginUpdate();
    StartupPage->SaveStartup(prefs);
    SoundPage->SaveSoundSwitch(prefs);
    NetworkPage->SaveNetwork();
    // The personal data, sounds, skin and history are saved only with a login; without one just
    // the startup, sound switch and network settings are.
    if (LoggedIn()) {
        PersonalPage->ApplyPortrait();
        PersonalPage->SaveVCard();
        NetworkPage->SaveNetwork();
        SettingsPage->SavePersonalSettings(prefs);
        SoundPage->SaveSounds(prefs);
        SkinsPage->ApplySkin();
        if (TJabberProfile* profile = ActiveProfile())
            HistoryPage->SaveHistory(*profile, prefs);
    }
    // A file that cannot be written keeps the settings for this run; the dialog goes on.
    SavePrefsOrReport(this, [&] { prefs.EndUpdate(); });
    // Sent after the update has ended, so listeners that read the preferences find the new values.
    context_.ActiveSession->FireEvent(EventSessionPrefs, nullptr);
}

void TfmOptions::btnOKClick()
{
    // Both calls return true on refusal; the dialog then stays open with the offending page in
    // front and nothing saved.
    if (Validate() || ValidateProxy())
        return;
    SaveSettings();
    if (LoggedIn() && SettingsPage->PolicyChanged()) {
        // The window goes once the server has answered (or the request timed out).
        SettingsPage->SendFriendPolicy([this](bool) {
            if (waitingToClose_)
                close();
        });
        waitingToClose_ = true;
        // The answer may never come once the connection is gone; a hidden dialog must not stay.
        disconnectListener_ = context_.ActiveSession->Listen(u"/session"_s, [this](const QString& event, TXMLTag*) {
            if (waitingToClose_ && event == EventSessionDisconnected)
                close();
        });
        // Hiding does not trigger the deletion on close, so the form and the callbacks that
        // capture it stay valid until the answer or the disconnection calls close().
        hide();
        return;
    }
    // With no login or an unchanged policy there is no answer to wait for.
    close();
}

void TfmOptions::btnApplyClick()
{
    if (Validate() || ValidateProxy())
        return;
    SaveSettings();
    // Comes after saving, so a change reported by a page during SaveSettings does not leave the
    // button enabled.
    btnApply->setEnabled(false);
    raise();
    activateWindow();
    // No callback is needed, because the dialog stays open whatever the answer is.
    if (LoggedIn() && SettingsPage->PolicyChanged())
        SettingsPage->SendFriendPolicy(nullptr);
}

void TfmOptions::btnCancelClick()
{
    // Unsaved edits go with the form, since closing destroys it.
    close();
}

void TfmOptions::tvPerSetupClick()
{
    QTreeWidgetItem* item = tvPerSetup->currentItem();
    // The root has no parent, so a click on it opens the tree's first page, as does a missing
    // current item.
    const int index = item && item->parent() ? item->parent()->indexOfChild(item) : 0;
    SelectPage(index);
    // Clearing the other tree leaves one highlighted node across both.
    tvSysSetup->clearSelection();
}

void TfmOptions::tvSysSetupClick()
{
    QTreeWidgetItem* item = tvSysSetup->currentItem();
    const int index = item && item->parent() ? item->parent()->indexOfChild(item) : 0;
    // System pages follow the three personal ones: the fourth node, index 3, opens page 6.
    SelectPage(index + kPersonalPages);
    tvPerSetup->clearSelection();
    if (LoggedIn() && ActivePage() == pagSkins)
        SkinsPage->ShowChosenSkin();
}

void TfmOptions::btnPerSetupClick()
{
    personalCollapsed_ = !personalCollapsed_;
    tvPerSetup->setVisible(!personalCollapsed_);
    // Collapsed, the system button moves to 4 + 24 + 2 = 30, just below the personal button;
    // expanded, it returns to 28 + 80 = 108, just below the personal tree.
    const int buttonTop
        = personalCollapsed_ ? btnPerSetup->geometry().bottom() + 1 + 2 : tvPerSetup->geometry().bottom() + 1;
    btnSysSetup->move(btnSysSetup->x(), buttonTop);
    // The tree keeps its fifteen-pixel overlap with the button, so it starts at 39 when the
    // personal tree is collapsed and at 117 when it is expanded.
    tvSysSetup->setGeometry(tvSysSetup->x(), btnSysSetup->geometry().bottom() + 1 - 15, tvSysSetup->width(),
        personalCollapsed_ ? kSystemTreeCollapsed : kSystemTreeExpanded);
}

void TfmOptions::btnSysSetupClick()
{
    // The system tree is the lowest item in the column, so nothing has to move when it is hidden.
    tvSysSetup->setVisible(!tvSysSetup->isVisible());
}

void TfmOptions::FormShow()
{
    // Showing starts a clean state: anything that loading the settings marked as changed is
    // forgotten here.
    otherChanged_ = false;
    btnApply->setEnabled(false);
    QTreeWidgetItem* first = tvPerSetup->topLevelItem(0)->child(0);
    // Setting the current item does not emit itemClicked, so this only highlights the node;
    // ShowOptions selects the page itself.
    tvPerSetup->setCurrentItem(first);
    SoundPage->ShowSilenceState();
    if (LoggedIn())
        PersonalPage->ShowOwnPortrait();
}

void TfmOptions::showEvent(QShowEvent* event)
{
    TfrmDockable::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not run FormShow, which would disable Apply in the middle of an edit.
    if (!event->spontaneous())
        FormShow();
}

void TfmOptions::closeEvent(QCloseEvent* event)
{
    TfrmDockable::closeEvent(event);
    // Done at closing, while the page still exists; the deletion follows after this handler.
    PersonalPage->DetachPortrait();
}

bool TfmOptions::event(QEvent* event)
{
    // The base class handles the event first and its result is returned unchanged; raising the
    // modal windows is an addition that keeps them above the reactivated form.
    const bool handled = TfrmDockable::event(event);
    if (event->type() == QEvent::WindowActivate && outside_.Modals)
        outside_.Modals->BringAllToTop();
    return handled;
}

TfmOptions* ShowOptions(TSessionContext& context, const TOptionsOutside& outside)
{
    if (optionsInstance) {
        // An open form keeps its edits: show() on a visible window sends no show event, so
        // FormShow does not run again.
        optionsInstance->show();
        optionsInstance->raise();
        return optionsInstance;
    }
    // The form reads its preferences through the active session, so it cannot be built without
    // one; callers have to expect null.
    if (!context.ActiveSession)
        return nullptr;
    auto* form = CreateDockable<TfmOptions>(context, outside);
    optionsInstance = form;
    form->LoadCaptions();
    form->LoadSettings();
    form->SelectPage(pagPersonal);
    // Showing comes last, because FormShow then resets the change marks after the fields have been
    // filled.
    form->show();
    return form;
}

TfmOptions* OptionsInstance()
{
    return optionsInstance;
}

void FreeOptions()
{
    // Deletes the form at once instead of going through close(); with no form open the pointer is
    // null and nothing happens.
    delete optionsInstance.data();
}

} // namespace rilo
