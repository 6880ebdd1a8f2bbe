/*
 * Shows a dialog for incoming subscription requests and sends the answers. The visible buttons
 * answer for jid_, while accepting or rejecting the dialog as a whole goes through done and
 * answers for the rows of the contact list. These routes end in close, where closeEvent does the
 * final work once. If the box is ticked, the server is also asked to allow later requests, and
 * after a button answer the dialog may stay hidden until the reply arrives. Open dialogs are kept
 * in one shared list, so that they can be found and closed together.
 */
#include "contacts/subscribe_form.h"

#include "contacts/sub_controller.h"
#include "core/event_names.h"
#include "core/jabber_auth.h"
#include "core/jabber_id.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "text/language_strings.h"
#include "ui/dockable_form.h"
#include "ui/frame_buttons.h"
#include "ui/qe_utils.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString FriendPolicyNamespace = u"jabber:iq:friendpolicy"_s;

// The open dialogs, oldest first.
QList<TfrmSubscribe*>& OpenDialogs()
{
    // The constructor adds a dialog; closeEvent and the destructor both take it out. The second
    // removal finds nothing and does no harm, and the destructor covers a dialog destroyed without
    // being closed.
    static QList<TfrmSubscribe*> dialogs;
    return dialogs;
}

void ShowToast(TJabberSession& session, const QString& text)
{
    if (TSessionUi* ui = session.Context().Ui)
        ui->ShowRiser(text);
}

QCheckBox* NewCheckBox(const QString& name, const QString& text, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

QPushButton* NewButton(const QString& name, const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    // Enter belongs to the dialog's default button, whichever button has the focus.
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Sends the request and returns at once; done runs later, when the reply is handled, and may be
// empty. The callback holds a plain pointer to the session, which must still exist at that time.
void RequestAllowFriendPolicy(TJabberSession& session, std::function<void(bool accepted)> done)
{
    TJabberSession* owner = &session;
    TJabberIQ* iq = TJabberIQ::Create(
        session, friend_policy_timeout,
        [owner, done = std::move(done)](const QString&, TXMLTag* tag) {
            // A call without a tag counts as a refusal, just like an error reply.
            const bool accepted = tag && tag->GetAttr(u"type"_s) != u"error"_s;
            // The policy changes before done runs, so a callback that closes the dialog already
            // finds it at Allow.
            if (accepted)
                owner->SetFriendPolicy(TFriendPolicy::Allow);
            if (done)
                done(accepted);
        },
        session.NewID());
    iq->Type = u"set"_s;
    iq->Namespace = FriendPolicyNamespace;
    iq->To = session.GetServer();
    iq->SetAttr(u"from"_s, session.GetFullJid());
    iq->Query()->AddChildWithText(u"action"_s, u"allow"_s);
    iq->Send();
}

TfrmSubscribe::TfrmSubscribe(TJabberSession& session, TSubscribeFormServices* services)
    : QDialog(nullptr)
    , lbTitle(new QLabel(LangStr("Roster", "391_lbTitle"), this))
    , Label5(new QLabel(LangStr("Roster", "392_lblSubscribe1") + u"\r\n"_s + LangStr("Roster", "392_lblSubscribe2"), this))
    , cbtnVerify(NewCheckBox(u"cbtnVerify"_s, LangStr("Roster", "394_cbtnVerify"), this))
    , btnViewUserInfo(NewButton(u"btnViewUserInfo"_s, LangStr("Roster", "395_btnViewUserInfo"), this))
    , btnOk(NewButton(u"btnOk"_s, LangStr("Roster", "396_btnOk"), this))
    , btnRefuse(NewButton(u"btnRefuse"_s, LangStr("Roster", "397_btnRefuse"), this))
    , lvContact(new QTreeWidget(this))
    , cboGroup(new QComboBox(this))
    , chkSubscribe(NewCheckBox(u"chkSubscribe"_s, QString(), this))
    , cbtnAgree(NewCheckBox(u"cbtnAgree"_s, LangStr("Roster", "393_cbtnAgree"), this))
    , frameButtons1(new TframeButtons(this))
    , session_(session)
    , services_(services)
{
    setObjectName(u"frmSubscribe"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LangStr("RiloMain", "057_msg"));
    setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
        | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(360, 150);

    lbTitle->setObjectName(u"lbTitle"_s);
    lbTitle->setTextFormat(Qt::PlainText);
    lbTitle->setGeometry(16, 12, 330, 18);
    Label5->setObjectName(u"Label5"_s);
    Label5->setTextFormat(Qt::PlainText);
    Label5->setGeometry(32, 34, 314, 36);
    cbtnVerify->setGeometry(16, 78, 330, 20);
    btnViewUserInfo->setGeometry(16, 112, 96, 25);
    btnOk->setGeometry(188, 112, 75, 25);
    btnRefuse->setGeometry(271, 112, 75, 25);

    // Kept outside the client area: they carry the requesters and the answers of Enter and Esc.
    const int outside = width() + 20;
    lvContact->setObjectName(u"lvContact"_s);
    lvContact->setHeaderLabels({ u"用户名"_s, u"SID"_s });
    lvContact->setRootIsDecorated(false);
    // The left edge is 360 + 20 = 380, beyond the fixed width of 360. The width has to be fixed
    // before it is read for this.
    lvContact->setGeometry(outside, 0, 200, 80);
    cboGroup->setObjectName(u"cboGroup"_s);
    cboGroup->setGeometry(outside, 90, 150, 22);
    // Ticked from the start, so that DefaultButtonClick also adds the accepted contacts to the
    // roster.
    chkSubscribe->setChecked(true);
    chkSubscribe->setGeometry(outside, 120, 150, 20);
    cbtnAgree->setGeometry(outside, 140, 200, 20);
    cbtnAgree->hide();
    frameButtons1->setObjectName(u"frameButtons1"_s);
    frameButtons1->setGeometry(outside, 170, 200, 35);
    // These controls lie out of sight, so Tab must not move the focus to them. The casts give the
    // list's elements one common type.
    for (QWidget* control : { static_cast<QWidget*>(lvContact), static_cast<QWidget*>(cboGroup),
             static_cast<QWidget*>(chkSubscribe), static_cast<QWidget*>(frameButtons1->btnOK),
             static_cast<QWidget*>(frameButtons1->btnCancel) })
        control->setFocusPolicy(Qt::NoFocus);

    connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
    connect(btnRefuse, &QPushButton::clicked, this, [this] { btnRefuseClick(); });
    connect(btnViewUserInfo, &QPushButton::clicked, this, [this] { btnViewUserInfoClick(); });

    // Without a main window the position is left to the system. If no screen is found, 1024 x 768
    // is assumed for the centring.
    if (QWidget* main = services_ ? services_->MainWindow() : nullptr) {
        const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
        const QSize screenSize = screen ? screen->availableGeometry().size() : QSize(1024, 768);
        setGeometry(CenteredBounds(size(), main->frameGeometry(), screenSize));
    }
    OpenDialogs().append(this);
}

TfrmSubscribe::~TfrmSubscribe()
{
    OpenDialogs().removeAll(this);
}

QStringList TfrmSubscribe::Groups() const
{
    QStringList groups;
    for (int i = 0; i < cboGroup->count(); ++i)
        groups.append(cboGroup->itemText(i));
    return groups;
}

void TfrmSubscribe::SetGroups(const QStringList& groups)
{
    QStringList sorted = groups;
    std::sort(sorted.begin(), sorted.end(),
        [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    cboGroup->clear();
    // Filling an empty combo box makes its first item current, which is why the index is reset
    // afterwards.
    cboGroup->addItems(sorted);
    // Nothing chosen: an accepted contact is added without a group.
    cboGroup->setCurrentIndex(-1);
}

void TfrmSubscribe::SetTitle(const QString& text)
{
    lbTitle->setText(text);
}

// Looks in column 1, where AddContact puts the bare JID. The match covers the whole text but
// ignores case, so "Anna@host" finds "anna@host".
bool TfrmSubscribe::HasContact(const QString& bareJid) const
{
    return !lvContact->findItems(bareJid, Qt::MatchFixedString, 1).isEmpty();
}

void TfrmSubscribe::AddContact(const QString& caption, const QString& bareJid, bool checked)
{
    auto* row = new QTreeWidgetItem(lvContact, { caption, bareJid });
    row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
    row->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

void TfrmSubscribe::Show()
{
    show();
    raise();
}

// An empty string stands for no group.
QString TfrmSubscribe::SelectedGroup() const
{
    return cboGroup->currentIndex() < 0 ? QString() : cboGroup->currentText();
}

// Answers for jid_ alone and does not look at the rows of the contact list; those are handled by
// DefaultButtonClick.
void TfrmSubscribe::btnOkClick()
{
    SendSubscribed(jid_, session_);
    // A roster item names the contact, never one of its resources.
    session_.Roster().AddItem(TJabberID(jid_).BareJid(), QString(), SelectedGroup(), true, QString());
    AfterAnswer();
}

void TfrmSubscribe::btnRefuseClick()
{
    SendUnsubscribed(jid_, session_);
    // The box applies to later requests whatever the answer to this one.
    AfterAnswer();
}

// Closes at once if the box is clear or the preference is already 1. Otherwise it asks the server
// and hides the dialog, since closing would delete it before the reply can be dealt with.
void TfrmSubscribe::AfterAnswer()
{
    if (!cbtnVerify->isChecked() || session_.Prefs().GetInt(u"friend_policy"_s) == 1) {
        close();
        return;
    }
    // Set before the request goes out, so that a close in the meantime does not make closeEvent
    // send a second one.
    policyPending_ = true;
    TJabberSession* session = &session_;
    // The dialog may be gone when the reply comes, so it is held by a guarded pointer. The session
    // is captured separately because the message is shown even without the dialog.
    QPointer<TfrmSubscribe> self(this);
    RequestAllowFriendPolicy(session_, [session, self](bool accepted) {
        if (accepted)
            SavePrefsOrReport(self, [session] { session->Prefs().SetInt(u"friend_policy"_s, 1); });
        ShowToast(*session, accepted ? LangStr("Roster", "399") : LangStr("Roster", "398"));
        if (self) {
            self->policyPending_ = false;
            self->close();
        }
    });
    // The answer may never come once the connection is gone; a hidden dialog must not stay.
    disconnectListener_ = session_.Listen(u"/session"_s, [self](const QString& event, TXMLTag*) {
        if (self && event == EventSessionDisconnected)
            self->close(); // still pending: the close asks nothing more of the server
    });
    hide();
}

void TfrmSubscribe::btnViewUserInfoClick()
{
    if (!profile_) {
        if (!services_)
            return;
        // The callback clears profile_ when the profile window goes, so that the next click opens
        // a new one. The guard covers a profile that outlives this dialog.
        QPointer<TfrmSubscribe> self(this);
        profile_ = services_->ShowProfile(TJabberID(jid_).BareJid(), [self] {
            if (self)
                self->profile_ = nullptr;
        });
        if (!profile_)
            return;
    } else if (profile_->isMinimized()) {
        // A minimized window has to be restored first, since show alone would leave it minimized.
        profile_->showNormal();
    }
    // The dialog itself stays on top, and an ordinary window would open beneath it. Changing a
    // window flag hides a visible window in Qt, so show has to follow.
    profile_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    profile_->show();
    profile_->raise();
    profile_->activateWindow();
}

// accept and reject, and with them Esc, arrive here. The base version is not called: the window
// goes through close in both handlers, and no result code is stored.
void TfrmSubscribe::done(int result)
{
    if (result == QDialog::Accepted)
        DefaultButtonClick();
    else
        CancelButtonClick();
}

void TfrmSubscribe::DefaultButtonClick()
{
    for (int i = 0; i < lvContact->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lvContact->topLevelItem(i);
        const QString bare = row->text(1);
        // An unticked row is refused and not merely skipped, so each requester in the list gets an
        // answer.
        if (row->checkState(0) != Qt::Checked) {
            SendUnsubscribed(bare, session_);
            continue;
        }
        SendSubscribed(bare, session_);
        if (chkSubscribe->isChecked())
            session_.Roster().AddItem(bare, row->text(0), SelectedGroup(), true, QString());
    }
    close();
}

void TfrmSubscribe::CancelButtonClick()
{
    for (int i = 0; i < lvContact->topLevelItemCount(); ++i)
        SendUnsubscribed(lvContact->topLevelItem(i)->text(1), session_);
    close();
}

// The base version is not called either, since it would reject the dialog and so refuse the rows.
// Closing from the title bar therefore sends no answer to the requesters.
void TfrmSubscribe::closeEvent(QCloseEvent* event)
{
    event->accept();
    // Closing runs once: the dialog leaves the open list here, though it is freed later.
    if (closed_)
        return;
    closed_ = true;
    OpenDialogs().removeAll(this);
    if (profile_)
        profile_->close();
    // The box also answers for later requests when the dialog is closed otherwise; the policy
    // in force changes once the server has taken it.
    if (cbtnVerify->isChecked() && !policyPending_ && session_.FriendPolicy() != TFriendPolicy::Allow)
        RequestAllowFriendPolicy(session_, {});
}

QList<TfrmSubscribe*> OpenSubscribeDialogs()
{
    return OpenDialogs();
}

void CloseSubscribeDialogs()
{
    // Works on a copy, because each close takes its dialog out of the shared list during the loop.
    const QList<TfrmSubscribe*> dialogs = OpenDialogs();
    for (TfrmSubscribe* dialog : dialogs)
        dialog->close();
}

} // namespace rilo
