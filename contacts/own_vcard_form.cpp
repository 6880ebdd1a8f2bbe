/*
 * Builds the form for the user's own profile, validates what is typed and sends it out as up to
 * three separate requests: the vCard, a user directory entry and, if it was changed, the friend
 * policy. A modeless editor requests the stored vCard while it is built and fills its fields when
 * the reply comes; a modal one starts blank and ignores close requests until a flag allows them.
 * OK runs the checks, updates the main window through the host callbacks, sends the requests and
 * closes without waiting for an answer. The window deletes itself on closing, so late replies go
 * through a guarded pointer or through data that does not belong to the form.
 */
#include "contacts/own_vcard_form.h"

#include "contacts/vcard_fields.h"
#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/xml_vcard.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "text/text_filter.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString XmlnsFriendPolicy = u"jabber:iq:friendpolicy"_s;
const QString XmlnsRegister = u"jabber:iq:register"_s;

// The longest sign in bytes of the system code page, and the longest description.
constexpr int kMaxSignBytes = 100;
constexpr int kMaxDescChars = 255;
constexpr int kMinAge = 10;
constexpr int kMaxAge = 100;

// Builds the language key from the number, so 1118 looks up "1118_fac". The byte array is a named
// local because LangStr gets a bare pointer into it, which must stay valid for the call.
QString OptionsText(int number)
{
    const QByteArray key = QByteArray::number(number) + "_fac";
    return LangStr("Options", key.constData());
}

// The limit of 128 comes first because isLetterOrNumber alone accepts letters and digits of every
// script, Chinese ones included.
bool IsAsciiLetterOrDigit(QChar c)
{
    return c.unicode() < 128 && c.isLetterOrNumber();
}

// A maxLength of 0 sets no limit of its own and leaves Qt's default in force.
QLineEdit* Edit(QWidget* parent, const QString& name, int maxLength)
{
    auto* edit = Named(new QLineEdit(parent), name);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

QComboBox* Choice(QWidget* parent, const QString& name, bool editable, int maxLength = 0)
{
    auto* box = Named(new QComboBox(parent), name);
    // Must come before the length is set: a combo box has a line edit only while it is editable,
    // and lineEdit() is null otherwise.
    box->setEditable(editable);
    if (editable && maxLength > 0)
        box->lineEdit()->setMaxLength(maxLength);
    // Enter in an editable list takes the text, it adds no entry.
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

// Selects the entry with the text when the list holds it; otherwise nothing changes.
void SelectIfListed(QComboBox& box, const QString& text)
{
    // findText compares the whole text and its case by default, so a stored value that differs in
    // either is not selected.
    const int index = box.findText(text);
    if (index >= 0)
        box.setCurrentIndex(index);
}

// Follows the order of the entries in cbauth: 0 is Ask, 1 Allow, 2 Refuse. Any other index, such
// as -1 for no selection, falls back to Ask.
TFriendPolicy PolicyOfIndex(int index)
{
    return index == 1 ? TFriendPolicy::Allow : index == 2 ? TFriendPolicy::Refuse : TFriendPolicy::Ask;
}

} // namespace

// Only the year comes from the age; month and day are those of the given day, padded to two
// digits. Age 30 on 5 March 2024 gives "1994-03-05".
QString BirthdayForAge(int age, const QDate& today)
{
    return u"%1-%2-%3"_s.arg(today.year() - age)
        .arg(today.month(), 2, 10, QLatin1Char('0'))
        .arg(today.day(), 2, 10, QLatin1Char('0'));
}

bool IsValidOwnEmail(const QString& address)
{
    if (!address.contains(u'@'))
        return false;
    const qsizetype at = address.size() >= 2 ? address.lastIndexOf(u'@', address.size() - 2) : -1;
    if (at <= 0 || !address.mid(at + 1).contains(u'.'))
        return false;
    if (!IsAsciiLetterOrDigit(address.at(at - 1)) || !IsAsciiLetterOrDigit(address.at(at + 1)))
        return false;
    return !address.endsWith(u'.');
}

QString FriendPolicyAction(TFriendPolicy policy)
{
    switch (policy) {
    case TFriendPolicy::Allow:
        return u"allow"_s;
    case TFriendPolicy::Refuse:
        return u"refuse"_s;
    case TFriendPolicy::Ask:
        break;
    }
    // Reached for Ask and for a value outside the enumeration, so the request always carries one
    // of the three words.
    return u"ask"_s;
}

// Members are initialised in the order of their declaration in the class, not of this list.
// TabSheet1 has to stay declared ahead of the fields that take it as their parent; it has no
// parent itself until addTab puts it into PageControl1.
TfrmVCard::TfrmVCard(TJabberSession& session, TShellWindowServices* windows, bool loading, TOwnVCardHost host)
    : TfrmDockable(session.Context(), windows)
    , PageControl1(Named(new QTabWidget(this), u"PageControl1"_s))
    , TabSheet1(Named(new QWidget, u"TabSheet1"_s))
    , Label7(Named(new QLabel(TabSheet1), u"Label7"_s))
    , txtJID(Edit(TabSheet1, u"txtJID"_s, 0))
    , txtNick(Edit(TabSheet1, u"txtNick"_s, 64))
    , txtPriEmail(Edit(TabSheet1, u"txtPriEmail"_s, 64))
    , txtName(Edit(TabSheet1, u"txtName"_s, 64))
    , cboOcc(Choice(TabSheet1, u"cboOcc"_s, true, 64))
    , cboGender(Choice(TabSheet1, u"cboGender"_s, false))
    , txtBday(Choice(TabSheet1, u"txtBday"_s, true, 3))
    , txtHomeCountry(Choice(TabSheet1, u"txtHomeCountry"_s, false))
    , txtHomeState(Choice(TabSheet1, u"txtHomeState"_s, false))
    , txtHomeStreet1(Edit(TabSheet1, u"txtHomeStreet1"_s, 0))
    , memSign(Named(new QPlainTextEdit(TabSheet1), u"memSign"_s))
    , memDesc(Named(new QPlainTextEdit(TabSheet1), u"memDesc"_s))
    , cbauth(Choice(TabSheet1, u"cbauth"_s, false))
    , btnOK(Named(new QPushButton(this), u"btnOK"_s))
    , session_(session)
    , host_(std::move(host))
    , modal_(!loading)
{
    setObjectName(u"frmVCard"_s);
    // An accepted close also deletes the form, so whoever keeps a pointer to it needs a QPointer
    // or has to watch OnDestroyed.
    setAttribute(Qt::WA_DeleteOnClose);
    // Single border, a minimise button and no close button.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint
        | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle(LangStr("Options", "1087_fac"));
    resize(520, 440);

    PageControl1->addTab(TabSheet1, LangStr("Options", "1089_fac"));
    Label7->setText(LangStr("Options", "1090_fac"));
    Label7->setStyleSheet(u"color: red;"_s);
    txtJID->setReadOnly(true);
    txtJID->setEnabled(false);
    txtJID->setText(AccountIdText(session_.GetBareJid()));
    cboOcc->addItems({ u"金融业"_s, u"计算机业"_s, u"咨询"_s, u"教育"_s, u"工程师"_s, u"行政管理"_s,
        u"行政监督"_s, u"政府部门"_s, u"制造业"_s, u"专业服务 (医护, 法律, 等等.)"_s, u"研究"_s, u"退休"_s,
        u"销售/市场/广告"_s, u"老板"_s, u"学生"_s, u"失业"_s });
    // Filling an empty combo box selects its first entry. Going back to -1 leaves the field blank,
    // so that a default is not mistaken for the user's choice; the other lists below are reset for
    // the same reason.
    cboOcc->setCurrentIndex(-1);
    cboGender->addItems({ u"男"_s, u"女"_s });
    cboGender->setCurrentIndex(-1);
    for (int age = kMinAge; age <= kMaxAge; ++age)
        txtBday->addItem(QString::number(age));
    txtBday->setCurrentIndex(-1);
    txtHomeCountry->addItems({ OptionsText(1118), OptionsText(1285) });
    txtHomeCountry->setCurrentIndex(-1);
    // The order must match PolicyOfIndex, and also the numeric values of TFriendPolicy, since the
    // current policy is turned into an index by a cast further down.
    cbauth->addItems({ OptionsText(1333), OptionsText(1019), OptionsText(1020) });
    btnOK->setText(LangStr("Options", "1065_fac"));

    auto* grid = new QGridLayout(TabSheet1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    grid->addWidget(Label7, 0, 0, 1, 6);
    AddProfileRow(*grid, 1, 0, OptionsText(1003), txtJID);
    AddProfileRow(*grid, 1, 3, OptionsText(1004), txtNick, true);
    AddProfileRow(*grid, 2, 0, OptionsText(1006), txtName, true);
    AddProfileRow(*grid, 2, 3, OptionsText(1012), txtPriEmail, true);
    AddProfileRow(*grid, 3, 0, OptionsText(1007), cboGender, true);
    AddProfileRow(*grid, 3, 3, OptionsText(1009), txtBday, true);
    AddProfileRow(*grid, 4, 0, OptionsText(1010), txtHomeCountry, true);
    AddProfileRow(*grid, 4, 3, OptionsText(1011), txtHomeState, true);
    AddProfileRow(*grid, 5, 0, OptionsText(1008), cboOcc);
    AddProfileRow(*grid, 5, 3, OptionsText(1013), txtHomeStreet1);
    AddProfileRow(*grid, 6, 0, OptionsText(1005), memSign, false, 4);
    AddProfileRow(*grid, 7, 0, OptionsText(1014), memDesc, false, 4);
    AddProfileRow(*grid, 8, 0, OptionsText(1334), cbauth, true, 4);
    memSign->setMaximumHeight(48);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(buttons);

    // The policy in force, a value out of range counting as "ask".
    const int policy = static_cast<int>(session_.FriendPolicy());
    cbauth->setCurrentIndex(policy >= 0 && policy <= 2 ? policy : 0);
    // Both start equal, so OK sends a policy request only after the user has picked a different
    // entry.
    policyInForce_ = policyChosen_ = PolicyOfIndex(cbauth->currentIndex());

    // Connected after the lists are filled, so the filling does not trigger it.
    // currentIndexChanged also fires for changes made by code, such as those in ShowVCard, while
    // activated below fires only for a choice by the user.
    connect(txtHomeCountry, &QComboBox::currentIndexChanged, this, [this] { txtHomeCountryChange(); });
    connect(cbauth, &QComboBox::activated, this, [this](int index) { cbauthClick(index); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // The filters act on typed characters. Text can also arrive by pasting, so CheckFields still
    // has to test the content of both fields.
    new TTypedCharFilter(txtPriEmail, [](QChar c) {
        return c == u'\b' || c == QChar(22) || c == u'-' || c == u'.' || c == u'@' || c == u'_'
            || IsAsciiLetterOrDigit(c);
    });
    new TTypedCharFilter(txtBday->lineEdit(), [](QChar c) {
        return c == QChar(3) || c == u'\b' || c == u'\r' || c == QChar(22) || c == QChar(26) || c.isDigit();
    });

    sessionListener_ = session_.Listen(u"/session"_s, [this](const QString& event, TXMLTag*) {
        if (event == EventSessionDisconnected)
            ForceClose();
    });

    if (loading) {
        pending_ = true;
        // The reply can arrive after the window has been closed and deleted. The QPointer is null
        // by then and the reply is dropped.
        QPointer<TfrmVCard> self(this);
        // The own card is the account's: asked at the own bare JID, which every server
        // answers (with that JID as the sender, or without one).
        SendVCardGet(session_, session_.GetBareJid(), [self](const QString& event, TXMLTag* tag) {
            if (self)
                self->VCardReply(event, tag);
        });
    }
    PageControl1->setCurrentIndex(0);
}

// OnDestroyed runs in this destructor, before the base classes are torn down, so the receiver
// still gets a pointer to a TfrmVCard and can compare it with the one it holds.
TfrmVCard::~TfrmVCard()
{
    if (OnDestroyed)
        OnDestroyed(this);
}

void TfrmVCard::VCardReply(const QString& event, TXMLTag* tag)
{
    // Cleared before parsing, so a reply without a usable card also ends the waiting. The fields
    // then stay as they were.
    pending_ = false;
    TXMLVCard card;
    if (ParseVCardReply(event, tag, card))
        ShowVCard(card, Today().year());
}

// Text fields are overwritten even by empty values, whereas an empty gender, birthday, country or
// region leaves its own selection step out. The order matters for the address: the country decides
// which regions are listed, so it is set first.
void TfrmVCard::ShowVCard(const TXMLVCard& card, int year)
{
    txtName->setText(card.FullName);
    txtNick->setText(card.Nickname);
    txtPriEmail->setText(card.Email);
    // The occupation is free text, so it is put into the edit line and need not be one of the
    // listed entries.
    cboOcc->setEditText(card.Role);
    if (card.Gender == "girl"_L1)
        cboGender->setCurrentIndex(1);
    else if (card.Gender == "male"_L1)
        cboGender->setCurrentIndex(0);
    if (!card.Bday.isEmpty()) {
        const std::optional<int> age = AgeFromBirthday(card.Bday, year);
        // The list holds the ages 10 to 100. An age outside it, say 7, is not found and gives -1,
        // which blanks the field just as an unreadable birthday does.
        txtBday->setCurrentIndex(age ? txtBday->findText(QString::number(*age)) : -1);
    }
    txtHomeStreet1->setText(card.Street);
    if (!card.Country.isEmpty())
        SelectIfListed(*txtHomeCountry, card.Country);
    // Selecting a country already triggers this through the signal, but only if the index changed.
    // The direct call makes sure that the region list fits the country and has no old selection
    // before the region is looked up.
    txtHomeCountryChange();
    if (!card.Region.isEmpty())
        SelectIfListed(*txtHomeState, card.Region);
    memDesc->setPlainText(card.Desc);
    memSign->setPlainText(card.Sign);
}

// Rebuilds the region list from the country's index: the first country has 34 entries (keys 1335
// to 1368), the second has one, and no country leaves the list empty. The selection ends at -1, so
// changing the country discards the region and CheckFields asks for a new one.
void TfrmVCard::txtHomeCountryChange()
{
    txtHomeState->clear();
    if (txtHomeCountry->currentIndex() == 0) {
        for (int key = 1335; key <= 1368; ++key)
            txtHomeState->addItem(OptionsText(key));
    } else if (txtHomeCountry->currentIndex() == 1) {
        txtHomeState->addItem(OptionsText(1369));
    }
    txtHomeState->setCurrentIndex(-1);
}

void TfrmVCard::cbauthClick(int index)
{
    // Only the choice: the policy changes once the server has taken it.
    policyChosen_ = PolicyOfIndex(index);
}

void TfrmVCard::Refuse(const QString& text, QWidget* field)
{
    // The session may have no user interface attached. The message is then left out, but the focus
    // still moves to the field.
    if (TSessionUi* ui = session_.Context().Ui)
        ui->ShowRiser(text);
    field->setFocus();
}

// Stops at the first failure, so the user sees one message at a time. btnOKClick relies on this
// having passed before it converts the age and builds the card.
bool TfrmVCard::CheckFields()
{
    if (Trim(txtNick->text()).isEmpty()) {
        Refuse(LangStr("Options", "1073_msg"), txtNick);
        return false;
    }
    if (Trim(txtPriEmail->text()).isEmpty()) {
        Refuse(LangStr("Options", "1074_msg"), txtPriEmail);
        return false;
    }
    const QString ageText = Trim(txtBday->currentText());
    if (ageText.isEmpty()) {
        Refuse(OptionsText(1370), txtBday);
        return false;
    }
    // Text that is no number (pasted) counts as too young.
    const int age = ageText.toInt();
    // Both limits are allowed: 10 and 100 pass, 9 gets the message 1373 and 101 gets 1374. Text
    // such as "abc" converts to 0 and so lands on the lower side.
    if (age < kMinAge || age > kMaxAge) {
        Refuse(OptionsText(age < kMinAge ? 1373 : 1374), txtBday);
        return false;
    }
    if (Trim(txtHomeCountry->currentText()).isEmpty()) {
        Refuse(OptionsText(1371), txtHomeCountry);
        return false;
    }
    if (Trim(txtHomeState->currentText()).isEmpty()) {
        Refuse(OptionsText(1372), txtHomeState);
        return false;
    }
    if (!IsValidOwnEmail(txtPriEmail->text())) {
        Refuse(LangStr("Options", "1076_msg"), txtPriEmail);
        return false;
    }
    if (Trim(txtName->text()).isEmpty()) {
        Refuse(LangStr("Options", "1075_msg"), txtName);
        return false;
    }
    // Measured after conversion to the system code page, not in characters. Where a Chinese
    // character takes two bytes, 50 of them just fit and 51 make 102 bytes and are refused.
    const qsizetype signBytes = WideToAnsi(memSign->toPlainText()).size();
    if (signBytes > kMaxSignBytes) {
        Refuse(OptionsText(1005) + LangStr("BROADCAST", "1028_msg") + QString::number(signBytes)
                + LangStr("BROADCAST", "1010_msg"),
            memSign);
        return false;
    }
    // QString counts UTF-16 units, so a character outside the basic plane, such as many emoji,
    // counts as two of the 255.
    const qsizetype descChars = memDesc->toPlainText().size();
    if (descChars > kMaxDescChars) {
        Refuse(OptionsText(1014) + OptionsText(1086) + QString::number(descChars) + LangStr("BROADCAST", "1010_msg"),
            memDesc);
        return false;
    }
    return true;
}

// Nothing is changed or sent unless every check passes. After that the main window shows the new
// nickname and sign at once, before the server has answered.
bool TfrmVCard::btnOKClick()
{
    if (!CheckFields())
        return false;
    TXMLVCard card;
    card.FullName = FilterText(txtName->text());
    card.Nickname = FilterText(txtNick->text());
    card.Role = FilterText(cboOcc->currentText());
    card.Desc = FilterText(memDesc->toPlainText());
    card.Street = FilterText(txtHomeStreet1->text());
    card.Region = FilterText(txtHomeState->currentText());
    card.Country = FilterText(txtHomeCountry->currentText());
    card.Sign = FilterText(memSign->toPlainText());
    card.Email = txtPriEmail->text();
    // The form knows only an age, so the stored month and day are those of the day of saving. Age
    // 20 saved on 9 May 2024 becomes "2004-05-09".
    card.Bday = BirthdayForAge(Trim(txtBday->currentText()).toInt(), Today());
    card.Gender = cboGender->currentIndex() == 0 ? u"male"_s : u"girl"_s;

    // Either host callback may be empty; calling an empty std::function would throw, hence the
    // tests.
    if (host_.ShowOwnNickAndSign)
        host_.ShowOwnNickAndSign(card.Nickname, card.Sign);
    if (host_.SetOwnGender)
        host_.SetOwnGender(card.Gender);
    SendVCard(card);
    SendDirectoryEntry();
    if (policyChosen_ != policyInForce_)
        SendFriendPolicy();
    // Has to be set before close(), or closeEvent would turn the modal editor's close down.
    // Deletion on close is deferred to the event loop, so returning from this method afterwards is
    // still valid.
    mayClose_ = true;
    close();
    return true;
}

// Carries no "to" attribute: in XMPP such a request is handled by the server on behalf of the
// sender's own account. No handler is registered for the answer here.
void TfrmVCard::SendVCard(const TXMLVCard& card)
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    iq->SetAttr(u"id"_s, session_.NewID());
    card.WriteTo(*iq);
    session_.SendTag(std::move(iq));
}

void TfrmVCard::SendDirectoryEntry()
{
    auto iq = std::make_unique<TXMLTag>(u"iq"_s);
    iq->SetAttr(u"type"_s, u"set"_s);
    iq->SetAttr(u"id"_s, session_.NewID());
    // The directory is a host of its own below the session's server: for "example.org" the request
    // goes to "users.example.org".
    iq->SetAttr(u"to"_s, u"users."_s + session_.GetServer());
    TXMLTag* query = iq->AddChild(u"query"_s);
    query->SetAttr(u"xmlns"_s, XmlnsRegister);
    query->AddChildWithText(u"vexa"_s, session_.GetBareJid());
    query->AddChildWithText(u"nick"_s, txtNick->text());
    query->AddChildWithText(u"name"_s, txtName->text());
    query->AddChildWithText(u"email"_s, session_.GetBareJid());
    query->AddChildWithText(u"domain"_s, session_.GetServer());
    session_.SendTag(std::move(iq));
}

void TfrmVCard::SendFriendPolicy()
{
    // The editor closes right after sending, so the reply handler must not touch it. It captures
    // the session and the chosen policy instead of this, and FriendPolicyReply is static for the
    // same reason. The session has to outlive the request.
    TJabberSession* session = &session_;
    const TFriendPolicy policy = policyChosen_;
    TJabberIQ* iq = TJabberIQ::Create(
        session_, friend_policy_timeout,
        [session, policy](const QString& event, TXMLTag* tag) { FriendPolicyReply(*session, policy, event, tag); },
        session_.NewID());
    iq->Namespace = XmlnsFriendPolicy;
    iq->Type = u"set"_s;
    iq->To = session_.GetServer();
    iq->SetAttr(u"from"_s, session_.GetFullJid());
    iq->Query()->AddChildWithText(u"action"_s, FriendPolicyAction(policy));
    iq->Send();
}

void TfrmVCard::FriendPolicyReply(TJabberSession& session, TFriendPolicy policy, const QString& event, TXMLTag* tag)
{
    // Another event than EventXml, a missing tag or an answer of type "error" all count as not
    // taken. The session then keeps its old policy and the user sees the failure message.
    const bool taken = event == EventXml && tag && tag->GetAttr(u"type"_s) != "error"_L1;
    // The policy in force changes only when the server took the new one.
    if (taken)
        session.SetFriendPolicy(policy);
    if (TSessionUi* ui = session.Context().Ui)
        ui->ShowRiser(LangStr("Options", taken ? "1072_msg" : "1071_msg"));
}

// The listener is released first so that a further session event cannot start a second close.
// Setting mayClose_ then gets even the modal editor past closeEvent.
void TfrmVCard::ForceClose()
{
    sessionListener_.Reset();
    mayClose_ = true;
    close();
}

void TfrmVCard::closeEvent(QCloseEvent* event)
{
    // The modal editor is left only through a valid OK or with the session.
    if (modal_ && !mayClose_) {
        // Leaving out the close button is not enough, since the system can still ask a window to
        // close, for instance by Alt+F4.
        event->ignore();
        return;
    }
    TfrmDockable::closeEvent(event);
}

// Each call creates a new editor. The vCard request goes out during construction, so the window
// may appear before its fields are filled. The returned pointer is valid only until the window
// closes.
TfrmVCard* ShowOwnVCard(TJabberSession& session, TShellWindowServices* windows, TOwnVCardHost host)
{
    auto* form = CreateDockable<TfrmVCard>(session, windows, true, std::move(host));
    form->show();
    return form;
}

// Callbacks still waiting are not lost here: the editor's destroyed handler shares their list and
// runs them when the deferred deletion takes place.
TOwnVCardModal::~TOwnVCardModal()
{
    CloseOwnVCard();
}

TfrmVCard* TOwnVCardModal::ShowOwnVCardModal(
    TJabberSession& session, TShellWindowServices* windows, TOwnVCardHost host, std::function<void()> closed)
{
    // While an editor is open, the session, window services and host passed in are not used; only
    // the callback joins the queue.
    if (form_) {
        if (closed)
            waiting_->push_back(std::move(closed));
        return form_;
    }
    // Each editor gets a list of its own. One that was closed but not yet deleted keeps the
    // earlier list, so its callbacks are neither dropped nor mixed with those of the new editor.
    waiting_ = std::make_shared<std::vector<std::function<void()>>>();
    if (closed)
        waiting_->push_back(std::move(closed));
    form_ = CreateDockable<TfrmVCard>(session, windows, false, std::move(host));
    // The handler holds the list and not this, so it also works after the TOwnVCardModal is gone.
    // Qt clears QPointers before it emits destroyed, so form_ no longer refers to this editor when
    // the callbacks run.
    QObject::connect(form_, &QObject::destroyed, [waiting = waiting_] {
        // Taken first: a callback may open the editor again.
        const std::vector<std::function<void()>> callbacks = std::exchange(*waiting, {});
        for (const std::function<void()>& callback : callbacks)
            callback();
    });
    // Has to be set before show(); Qt does not apply a new modality to a window that is already
    // visible.
    form_->setWindowModality(Qt::ApplicationModal);
    form_->show();
    form_->raise();
    return form_;
}

void TOwnVCardModal::CloseOwnVCard()
{
    if (form_)
        form_->ForceClose();
    // The closed form lives on until the event loop deletes it. Without this line,
    // ShowOwnVCardModal would find it still set and return a window that is about to vanish.
    form_.clear();
}

} // namespace rilo
