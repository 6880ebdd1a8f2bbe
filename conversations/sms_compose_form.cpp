/*
 * Runs the single composer window for text messages to roster contacts, together with its modal
 * recipient picker. The text of the recipient box links the two: the picker writes account ids and
 * names into it, and sending parses it back into roster contacts. Each contact still permitted
 * then gets its own stanza through the gateway's domain. Recipients and signatures used are
 * remembered in memory and written to files when the window closes, which also happens when the
 * session disconnects.
 */
#include "conversations/sms_compose_form.h"

#include "conversations/broadcast_msg_form.h"
#include "conversations/code_page_text.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "conversations/sms_files.h"
#include "core/event_names.h"
#include "core/jabber_chat.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "text/text_filter.h"
#include "ui/modal_form_manager.h"
#include "ui/qe_utils.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>

#include <memory>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The window deletes itself on closing, so this guarded pointer turns null and the next call
// creates a new one.
QPointer<TfrmBroadcastSMS> currentSmsComposer;

// A contact's name in the recipient texts: its roster name, else its account id.
QString NameOf(const TJabberRosterItem& item)
{
    return Trim(item.name).isEmpty() ? item.jid->User() : item.name;
}

// Adds the text to the list and the box unless it is there; selects the first equal item.
void Remember(QStringList& list, QComboBox& box, const QString& text)
{
    // The list and the box are tested separately because they can differ: the picker and
    // ShowSmsComposerFor add entries to the box alone, and these reach the saved list only through
    // a send.
    if (!list.contains(text))
        list << text;
    if (box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        box.addItem(text);
    box.setCurrentIndex(box.findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

} // namespace

std::unique_ptr<TXMLTag> BuildSmsStanza(const QString& to, const QString& body)
{
    auto tag = std::make_unique<TXMLTag>(u"message"_s);
    tag->SetAttr(u"to"_s, to);
    tag->SetAttr(u"type"_s, u"sms"_s);
    tag->AddChildWithText(u"body"_s, body);
    return tag;
}

QStringList SplitRecipients(const QString& text)
{
    // "a;b;" gives "a" and "b", since one empty piece at the end is dropped, and an empty text
    // gives no pieces. Empty pieces elsewhere stay: "a;;b" gives three, and the middle one later
    // resolves to an empty address.
    QStringList pieces = text.split(u';');
    if (!pieces.isEmpty() && pieces.last().isEmpty())
        pieces.removeLast();
    return pieces;
}

// ---- the picker ----

TfrmSelSMSRoster::TfrmSelSMSRoster(
    const TBroadcastEnvironment& environment, const QStringList& contacts, QWidget* parent)
    : QDialog(parent)
    , environment_(environment)
    , pickerContext_ { *environment.Session(), environment.StatusImages }
{
    setObjectName(u"frmSelSMSRoster"_s);
    setWindowTitle(u"选择联系人"_s);
    setFixedSize(281, 362);
    Label1 = Named(new QLabel(LangStr("AudioInfoUnit", "030_fac"), this), u"Label1"_s, { 10, 8, 261, 18 });
    livRoster = Named(new TPickerListView(true, this), u"livRoster"_s, { 10, 30, 261, 288 });
    BitBtn1 = Named(
        new QPushButton(LangStr("MsgAudioRecorder", "020_fac"), this), u"BitBtn1"_s, { 115, 328, 75, 26 });
    BitBtn2 = Named(
        new QPushButton(LangStr("MsgAudioRecorder", "021_fac"), this), u"BitBtn2"_s, { 196, 328, 75, 26 });
    Recipients = std::make_unique<TRecipientList>(pickerContext_, livRoster,
        TRecipientList::TRules { LangStr("SMS", "1721_msg"), LangStr("SMS", "1722_msg"), false },
        [this](const QString& text) { environment_.ShowToast(this, text); });
    Recipients->Fill(contacts);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    // The manager is optional. The destructor makes the same test, so a registration made here is
    // undone there.
    if (environment_.ModalForms)
        environment_.ModalForms->RegisterForm(this, 0);
}

TfrmSelSMSRoster::~TfrmSelSMSRoster()
{
    if (environment_.ModalForms)
        environment_.ModalForms->UnregisterForm(this);
}

// Accepts only from 1 to kSmsRecipientsMax contacts. Otherwise the dialog shows a toast and stays
// open, so that the selection can be changed.
void TfrmSelSMSRoster::BitBtn1Click()
{
    const qsizetype chosen = Recipients->SelectedContacts().size();
    if (chosen == 0)
        environment_.ShowToast(this, LangStr("RiloMain", "084_msg"));
    else if (chosen <= kSmsRecipientsMax)
        accept();
    else
        environment_.ShowToast(this, LangStr("MsgAudioRecorder", "013_msg"));
}

void TfrmSelSMSRoster::BitBtn2Click()
{
    reject();
}

// ---- the composer ----

TfrmBroadcastSMS* TfrmBroadcastSMS::Current()
{
    return currentSmsComposer;
}

// Reuses the open composer, in which case the environment passed in is not used, or creates one.
// Returns null only when there is neither an open composer nor a session.
TfrmBroadcastSMS* TfrmBroadcastSMS::ShowSmsComposer(const TBroadcastEnvironment& environment)
{
    if (!currentSmsComposer) {
        // Must come before the creation, because the constructor dereferences the session.
        if (!environment.Session())
            return nullptr;
        currentSmsComposer = CreateDockable<TfrmBroadcastSMS>(environment);
    }
    currentSmsComposer->show();
    currentSmsComposer->raise();
    currentSmsComposer->activateWindow();
    currentSmsComposer->txtMsg->setFocus();
    // A combo box selects its first item when items are added to it while empty. Without this
    // reset the window would open addressed to the first remembered recipient.
    currentSmsComposer->cbSelContract->setCurrentIndex(-1);
    return currentSmsComposer;
}

TfrmBroadcastSMS* TfrmBroadcastSMS::ShowSmsComposerFor(
    const TBroadcastEnvironment& environment, const QString& jid)
{
    TfrmBroadcastSMS* composer = ShowSmsComposer(environment);
    if (!composer)
        return nullptr;
    const QString user = TJabberID(jid).User();
    QComboBox& box = *composer->cbSelContract;
    // The bare account id is enough here, since ResolveRecipient adds the domain when the text is
    // parsed.
    if (box.findText(user, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        box.addItem(user);
    box.setCurrentIndex(box.findText(user, Qt::MatchExactly | Qt::MatchCaseSensitive));
    // The user's own nick is proposed only when no signature file existed as the composer was
    // created.
    if (composer->NoSignatureFile && environment.OwnNick)
        composer->cboPersonalSign->setEditText(environment.OwnNick().left(kSmsSignatureMax));
    return composer;
}

// The session must exist, as the initialisers dereference it. The folder and user name are taken
// here and later name the files that SaveLists writes.
TfrmBroadcastSMS::TfrmBroadcastSMS(const TBroadcastEnvironment& environment)
    : TfrmDockable(*environment.Context, environment.Windows)
    , environment_(environment)
    , session_(*environment.Session())
    , folder_(environment.SmsFilesFolder())
    , ownUser_(session_.GetUsername())
    , privateChat_(environment.CreatePrivateChat())
{
    setObjectName(u"frmBroadcastSMS"_s);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LangStr("SMS", "1708_fac"));
    setFixedSize(413, 306);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    selContract
        = Named(new QPushButton(LangStr("SMS", "1709_fac"), this), u"selContract"_s, { 10, 8, 80, 26 });
    Label2 = Named(new QLabel(LangStr("SMS", "1710_fac"), this), u"Label2"_s, { 10, 44, 76, 18 });
    cbSelContract = Named(new QComboBox(this), u"cbSelContract"_s, { 90, 42, 313, 22 });
    // A contact's number may be typed; the send remembers what it took.
    cbSelContract->setEditable(true);
    cbSelContract->setInsertPolicy(QComboBox::NoInsert);
    Label3 = Named(new QLabel(LangStr("SMS", "1712_fac"), this), u"Label3"_s, { 10, 74, 76, 18 });
    cboPersonalSign = Named(new QComboBox(this), u"cboPersonalSign"_s, { 90, 72, 160, 22 });
    cboPersonalSign->setEditable(true);
    cboPersonalSign->lineEdit()->setMaxLength(kSmsSignatureMax);
    txtMsg = Named(new TQeRichEdit(this), u"txtMsg"_s, { 10, 102, 393, 150 });
    plCharCount = Named(new QLabel(this), u"plCharCount"_s, { 10, 258, 150, 18 });
    Panel4 = Named(new QLabel(LangStr("SMS", "1711_fac"), this), u"Panel4"_s, { 170, 258, 233, 18 });
    Panel4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btnSendSMS
        = Named(new QPushButton(LangStr("SMS", "1713_fac"), this), u"btnSendSMS"_s, { 318, 276, 85, 26 });
    btnSendSMS->setShortcut(QKeySequence(u"Alt+S"_s));
    InviteList = new QListWidget(this);
    InviteList->setObjectName(u"InviteList"_s);
    InviteList->hide();
    AddEditMenu(*txtMsg);

    // The guarded pointer covers an event that arrives once the window is gone. Closing on
    // disconnect goes through closeEvent, so the remembered lists are saved then too.
    sessionListener_ = session_.Listen(
        u"/session"_s, [self = QPointer<TfrmBroadcastSMS>(this)](const QString& event, TXMLTag*) {
            if (self && event == EventSessionDisconnected)
                self->close();
        });

    if (!folder_.isEmpty()) {
        const QString signatures = SmsNickFile(folder_, ownUser_);
        // Records the state at opening, before this window's own closing can write the file.
        NoSignatureFile = !QFile::exists(signatures);
        SavedSignatures = ReadSmsTexts(signatures);
        SavedRecipients = ReadSmsTexts(SmsUserFile(folder_, ownUser_));
    } else {
        NoSignatureFile = true;
    }
    cboPersonalSign->addItems(SavedSignatures);
    // Selects the signature added last: with three saved, index 2. An empty list gives -1, which
    // means no selection.
    cboPersonalSign->setCurrentIndex(static_cast<int>(SavedSignatures.size()) - 1);
    cbSelContract->addItems(SavedRecipients);

    RunPicker = [](TfrmSelSMSRoster& picker) { return picker.exec() == QDialog::Accepted; };
    connect(selContract, &QPushButton::clicked, this, [this] { selContractClick(); });
    connect(btnSendSMS, &QPushButton::clicked, this, [this] { btnSendSMSClick(); });
    connect(txtMsg, &QTextEdit::textChanged, this, [this] { txtMsgChange(); });
    // Called once by hand so that the count is shown before the first edit.
    txtMsgChange();
}

TfrmBroadcastSMS::~TfrmBroadcastSMS()
{
    // Cleared here, so that Current() stops returning this window before the base classes are torn
    // down.
    if (currentSmsComposer == this)
        currentSmsComposer = nullptr;
}

void TfrmBroadcastSMS::Toast(const QString& text)
{
    environment_.ShowToast(this, text);
}

void TfrmBroadcastSMS::closeEvent(QCloseEvent* event)
{
    // Deletion on close follows only after this handler returns, so the lists are still there to
    // be saved.
    TfrmDockable::closeEvent(event);
    SaveLists();
}

void TfrmBroadcastSMS::SaveLists()
{
    // Without a folder the lists last only as long as the window.
    if (folder_.isEmpty())
        return;
    WriteSmsTexts(SmsNickFile(folder_, ownUser_), QString::fromLatin1(kSmsNickRoot), SavedSignatures);
    WriteSmsTexts(SmsUserFile(folder_, ownUser_), QString::fromLatin1(kSmsUserRoot), SavedRecipients);
}

QString TfrmBroadcastSMS::ResolveRecipient(const QString& text) const
{
    if (text.isEmpty())
        return QString();
    // Takes both forms the box may hold: "1001(Li)" and a typed "1001" each become "1001@" and the
    // domain for 1001.
    const qsizetype bracket = text.indexOf(u'(');
    const QString user = bracket >= 0 ? text.left(bracket) : text;
    // The account id decides the domain; the name in brackets is no part of it.
    return user + u'@' + environment_.ImsDomainOf(user);
}

// Keeps the order of the text. A piece is dropped silently when it is not in the roster, when its
// subscription is neither "both" nor "to", or when the session denies its address.
std::vector<TJabberRosterItem*> TfrmBroadcastSMS::QualifyingItems(const QString& text) const
{
    std::vector<TJabberRosterItem*> items;
    for (const QString& piece : SplitRecipients(text)) {
        TJabberRosterItem* item = session_.Roster().Find(ResolveRecipient(piece));
        if (item && (item->subscription == u"both"_s || item->subscription == u"to"_s)
            && !session_.IsDeniedJid(*item->jid))
            items.push_back(item);
    }
    return items;
}

// Replaces whatever the picker left in SendList, so a send goes by the text in the box, including
// edits made after picking.
void TfrmBroadcastSMS::ParseRecipients(const QString& text)
{
    SendList.clear();
    for (const TJabberRosterItem* item : QualifyingItems(text))
        SendList << item->jid->BareJid();
}

void TfrmBroadcastSMS::FillInviteList(const QString& text)
{
    InviteList->clear();
    for (const QString& piece : SplitRecipients(text)) {
        // Pieces are checked one at a time so that each entry keeps its own text beside its
        // address. A piece holds no semicolon, so it yields at most one item and front() is that
        // one.
        const std::vector<TJabberRosterItem*> items = QualifyingItems(piece);
        if (items.empty())
            continue;
        auto* entry = new QListWidgetItem(piece, InviteList);
        entry->setData(Qt::UserRole, items.front()->jid->BareJid());
    }
}

void TfrmBroadcastSMS::selContractClick()
{
    if (!cbSelContract->currentText().isEmpty())
        FillInviteList(cbSelContract->currentText());
    QStringList invited;
    for (int i = 0; i < InviteList->count(); ++i)
        invited << InviteList->item(i)->data(Qt::UserRole).toString();
    // On the heap, as the composer's child: it goes with the composer (the session ends) while
    // it runs, and then there is nothing left to read.
    auto* running = new TfrmSelSMSRoster(environment_, invited, this);
    const QPointer<TfrmBroadcastSMS> self(this);
    const QPointer<TfrmSelSMSRoster> alive(running);
    const bool chosen = RunPicker(*running);
    // The picker runs a nested event loop in which the composer may be destroyed, taking this
    // child with it. Nothing of either may be touched before this test.
    if (!self || !alive)
        return;
    // Ownership is taken only once both are known to be alive. From here each return deletes the
    // picker, which also removes it from its parent's children.
    const std::unique_ptr<TfrmSelSMSRoster> picker(running);
    if (!chosen)
        return;
    SendList = picker->Recipients->SelectedContacts();
    InviteList->clear();
    QString text;
    for (const TJabberRosterItem* item : picker->Recipients->SelectedItems()) {
        auto* entry = new QListWidgetItem(NameOf(*item) + LangStr("MsgAudioRecorder", "013_fac"), InviteList);
        entry->setData(Qt::UserRole, item->jid->BareJid());
        // Builds the form that SplitRecipients and ResolveRecipient read back, such as
        // "1001(Li);1002(Wang);". The id has to come before the bracket, because everything from
        // the bracket on is ignored.
        text += item->jid->User() + u'(' + NameOf(*item) + u");"_s;
    }
    if (!text.isEmpty()) {
        cbSelContract->addItem(text);
        cbSelContract->setCurrentIndex(cbSelContract->count() - 1);
    }
}

void TfrmBroadcastSMS::btnSendSMSClick()
{
    QString text = txtMsg->Text();
    if (text.isEmpty()) {
        Toast(LangStr("SMS", "1716_msg"));
        return;
    }
    environment_.NotifyBeforeMessage(privateChat_.get(), text);
    const QString recipients = cbSelContract->currentText();
    if (recipients.isEmpty()) {
        Toast(LangStr("SMS", "1715_msg"));
        return;
    }
    ParseRecipients(recipients);
    RememberRecipient(recipients);
    const QString signature = cboPersonalSign->currentText();
    if (!signature.isEmpty()) {
        RememberSignature(signature);
        text = signature + u':' + text;
    }
    // Filtering comes after the signature is joined on ("Li" and "hi" make "Li:hi"), so it covers
    // both. If nothing is left, nothing is sent and the window stays open.
    text = FilterText(text);
    if (text.isEmpty())
        return;
    SendSms(RestrictToAnsi(text));
    SendList.clear();
    // Closing saves the lists, so it has to come after the recipient and signature have been
    // remembered.
    close();
}

void TfrmBroadcastSMS::SendSms(const QString& text)
{
    if (SendList.isEmpty()) {
        Toast(LangStr("SMS", "1715_msg"));
        return;
    }
    const QString gateway = session_.ChatList().SmsGatewayDomain();
    int sent = 0;
    for (const QString& jid : SendList) {
        // Looked up again by address, because SendList holds only text. A contact that is missing,
        // denied or blocked is passed over and the others are still sent to.
        const TJabberRosterItem* item = session_.Roster().Find(jid);
        if (!item || item->IsDenied() || item->IsBlocked())
            continue;
        // The gateway's domain replaces the contact's own, so only the user part of the contact's
        // address is kept.
        session_.SendTag(BuildSmsStanza(item->jid->User() + u'@' + gateway, text));
        ++sent;
    }
    // Only a send that happened is reported done.
    if (sent > 0)
        Toast(LangStr("SMS", "1719_msg"));
}

void TfrmBroadcastSMS::RememberRecipient(const QString& text)
{
    Remember(SavedRecipients, *cbSelContract, text);
}

void TfrmBroadcastSMS::RememberSignature(const QString& text)
{
    Remember(SavedSignatures, *cboPersonalSign, text);
}

void TfrmBroadcastSMS::txtMsgChange()
{
    // The limit is applied before the text is read for the count, so the label describes the text
    // that remains.
    LimitLength(*txtMsg, kSmsTextMax);
    plCharCount->setText(u"  "_s
        + FormatLangStr(LangStr("SMS", "1714_msg"), { QString::number(CodePageLength(txtMsg->Text())) }));
}

} // namespace rilo
