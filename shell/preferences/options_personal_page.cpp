/*
 * Fetches the account's vCard, shows it for editing, checks the input and sends changes back.
 * RequestVCard starts the round trip; VCardResult fills the fields, keeps a snapshot in
 * remembered_ and sets loaded_, without which Validate refuses nothing and SaveVCard returns at
 * once. SaveVCard compares the fields with the snapshot and, on a difference, sends the vCard, a
 * registration update and, for a new nickname or sign, a presence. Portraits take a separate path:
 * btnPortraitsClick notes the choice and ApplyPortrait hands it over.
 */
#include "shell/preferences/options_personal_page.h"

#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "shell/preferences/options_controls.h"
#include "shell/preferences/options_services.h"
#include "text/language_strings.h"
#include "text/text_filter.h"

#include <QComboBox>
#include <QFileInfo>
#include <QPixmap>
#include <QPlainTextEdit>

using namespace Qt::StringLiterals;

namespace rilo {

using namespace options;

namespace {

constexpr int kVCardTimeout = 300;
constexpr int kRegisterTimeout = 300;
// Both text limits count bytes as AnsiLength gives them, not characters. The age bounds below are
// inclusive and serve the drop-down list as well as Validate.
constexpr int kSignLimit = 100;
constexpr int kDescLimit = 255;
constexpr int kYoungest = 10;
constexpr int kOldest = 100;

// Joins number and suffix into the key, so 1073 with "_msg" looks up "1073_msg". The temporary
// byte array lives until the full expression ends, which keeps the pointer valid during the call.
QString OptionsString(int number, const char* suffix)
{
    return LangStr("Options", (QByteArray::number(number) + suffix).constData());
}

// Both ends are included: 1102 to 1117 gives sixteen texts in the order of their numbers.
QStringList OptionsStrings(int first, int last)
{
    QStringList texts;
    for (int number = first; number <= last; ++number)
        texts.append(OptionsString(number, "_fac"));
    return texts;
}

// Compares plain ASCII ranges because QChar::isLetterOrNumber would also accept accented and
// Chinese letters.
bool IsAsciiLetterOrDigit(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Codes 8 and 22 are the control characters of Backspace and Ctrl+V, let through beside the
// printable ones. This judges one character at a time; the address as a whole is checked by
// IsEmailForm.
bool EmailKeyAccepted(QChar typed)
{
    const char16_t c = typed.unicode();
    return c == 8 || c == 22 || c == u'-' || c == u'.' || c == u'@' || c == u'_'
        || IsAsciiLetterOrDigit(typed);
}

// Beside the digits, the control characters of Ctrl+C, Backspace, Enter, Ctrl+V and Ctrl+Z pass.
// The range of the age is left to Validate.
bool AgeKeyAccepted(QChar typed)
{
    const char16_t c = typed.unicode();
    return (c >= u'0' && c <= u'9') || c == 3 || c == 8 || c == 13 || c == 22 || c == 26;
}

// A red asterisk marking a required field.
void Required(QWidget* parent, int x, int y)
{
    QLabel* star = Caption(parent, QString(), u"*"_s, x, y);
    star->setStyleSheet(u"color: red;"_s);
}

QPlainTextEdit* Memo(QWidget* parent, const QString& name, const QRect& at)
{
    auto* memo = Named(new QPlainTextEdit(parent), name, at);
    memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    return memo;
}

QComboBox* Combo(QWidget* parent, const QString& name, const QRect& at, bool editable)
{
    auto* combo = Named(new QComboBox(parent), name, at);
    combo->setEditable(editable);
    return combo;
}

} // namespace

// Measures the text after conversion by WideToAnsi. Where that encoding takes two bytes for a
// Chinese character, 51 of them count as 102 and exceed kSignLimit.
int AnsiLength(const QString& text)
{
    return static_cast<int>(WideToAnsi(text).size());
}

bool IsEmailForm(const QString& email)
{
    const qsizetype at = email.lastIndexOf(u'@');
    // Refuses a missing @ (-1), a leading one (0) and a trailing one, which also keeps the indexes
    // at - 1 and at + 1 below within the text.
    if (at <= 0 || at + 1 >= email.size())
        return false;
    if (!email.mid(at + 1).contains(u'.'))
        return false;
    return IsAsciiLetterOrDigit(email.at(at - 1)) && IsAsciiLetterOrDigit(email.at(at + 1))
        && !email.endsWith(u'.');
}

// The portrait service and the main window may be null and are tested before use. BuildPage must
// come before LoadCaptions, which writes into the widgets it creates.
TOptionsPersonalPage::TOptionsPersonalPage(
    TSessionContext& context, TOptionsPortraits* portraits, TOptionsMainWindow* mainWindow, QWidget* parent)
    : QWidget(parent)
    , context_(context)
    , portraits_(portraits)
    , mainWindow_(mainWindow)
{
    setObjectName(u"TabSheet0"_s);
    BuildPage();
    LoadCaptions();
}

// Clears the shared flag so that a late vCard reply does not touch a destroyed page, and detaches
// the preview label while it still exists; the base class deletes the child widgets afterwards.
TOptionsPersonalPage::~TOptionsPersonalPage()
{
    *alive_ = false;
    DetachPortrait();
}

void TOptionsPersonalPage::BuildPage()
{
    resize(380, 360);
    Label1 = Caption(this, u"Label1"_s, QString(), 10, 14);
    txtJID = Field(this, u"txtJID"_s, QRect(80, 10, 180, 22));
    txtJID->setReadOnly(true);
    txtJID->setEnabled(false);
    SetFieldColour(txtJID, ButtonFaceColour());
    Label2 = Caption(this, u"Label2"_s, QString(), 10, 42);
    txtNick = Field(this, u"txtNick"_s, QRect(80, 38, 180, 22), 64);
    Label3 = Caption(this, u"Label3"_s, QString(), 10, 70);
    memSign = Memo(this, u"memSign"_s, QRect(80, 66, 180, 70));

    Label6 = Caption(this, u"Label6"_s, QString(), 10, 150);
    txtName = Field(this, u"txtName"_s, QRect(80, 146, 110, 22), 32);
    Label5 = Caption(this, u"Label5"_s, QString(), 200, 150);
    cboGender = Combo(this, u"cboGender"_s, QRect(250, 146, 118, 22), false);
    cboGender->addItems({ u"男"_s, u"女"_s });
    // Filling an empty combo box selects its first entry; -1 takes that back so that no gender
    // appears chosen before the vCard arrives.
    cboGender->setCurrentIndex(-1);
    Label7 = Caption(this, u"Label7"_s, QString(), 10, 178);
    cboOcc = Combo(this, u"cboOcc"_s, QRect(80, 174, 110, 22), true);
    cboOcc->lineEdit()->setMaxLength(64);
    Label8 = Caption(this, u"Label8"_s, QString(), 200, 178);
    txtBday = Combo(this, u"txtBday"_s, QRect(250, 174, 118, 22), true);
    txtBday->lineEdit()->setMaxLength(3);
    for (int age = kYoungest; age <= kOldest; ++age)
        txtBday->addItem(QString::number(age));
    txtBday->setCurrentIndex(-1);
    Label9 = Caption(this, u"Label9"_s, QString(), 10, 206);
    txtHomeCountry = Combo(this, u"txtHomeCountry"_s, QRect(80, 202, 110, 22), false);
    Label10 = Caption(this, u"Label10"_s, QString(), 200, 206);
    txtHomeState = Combo(this, u"txtHomeState"_s, QRect(250, 202, 118, 22), false);
    Label4 = Caption(this, u"Label4"_s, QString(), 10, 234);
    txtPriEmail = Field(this, u"txtPriEmail"_s, QRect(80, 230, 288, 22), 64);
    Label11 = Caption(this, u"Label11"_s, QString(), 10, 262);
    txtHomeStreet = Field(this, u"txtHomeStreet"_s, QRect(80, 258, 288, 22));
    Label12 = Caption(this, u"Label12"_s, QString(), 10, 290);
    memDesc = Memo(this, u"memDesc"_s, QRect(80, 286, 288, 66));

    ImgPortraitPrev = Named(new QLabel(this), u"ImgPortraitPrev"_s, QRect(270, 10, 98, 98));
    ImgPortraitPrev->setFrameShape(QFrame::StyledPanel);
    ImgPortraitPrev->setScaledContents(true);
    btnPortraits = Button(this, u"btnPortraits"_s, QString(), QRect(270, 112, 98, 24));

    // Each pair is the x and y of one asterisk. The six marked fields are the ones Validate
    // refuses when empty: nickname, name, age, country, province and email.
    for (const auto& [x, y] :
        { std::pair { 68, 42 }, { 68, 150 }, { 238, 178 }, { 68, 206 }, { 238, 206 }, { 68, 234 } })
        Required(this, x, y);

    // The input method stays off in every field of the page.
    for (QWidget* field : std::initializer_list<QWidget*> { txtNick, memSign, txtName, cboGender, cboOcc,
             txtBday, txtHomeCountry, txtHomeState, txtPriEmail, txtHomeStreet, memDesc })
        field->setAttribute(Qt::WA_InputMethodEnabled, false);

    TKeyFilter::Install(txtPriEmail, [](QChar typed, const QString&) { return EmailKeyAccepted(typed); });
    TKeyFilter::Install(
        txtBday->lineEdit(), [](QChar typed, const QString&) { return AgeKeyAccepted(typed); });

    // textChanged also fires when code alters the text, so filling the page from a vCard reports
    // changes just as typing does.
    for (QLineEdit* edit : { txtNick, txtName, txtPriEmail, txtHomeStreet })
        connect(edit, &QLineEdit::textChanged, this, [this] { txtNickChange(); });
    for (QPlainTextEdit* memo : { memSign, memDesc })
        connect(memo, &QPlainTextEdit::textChanged, this, [this] { txtNickChange(); });
    for (QComboBox* combo : { cboGender, cboOcc, txtBday, txtHomeState })
        connect(combo, &QComboBox::currentTextChanged, this, [this] { txtNickChange(); });
    // activated fires only for a choice made by the user, unlike the signals above, so code that
    // sets the country has to call the handler itself.
    connect(txtHomeCountry, &QComboBox::activated, this, [this] { txtHomeCountryChange(); });
    connect(btnPortraits, &QPushButton::clicked, this, [this] { btnPortraitsClick(); });
}

void TOptionsPersonalPage::LoadCaptions()
{
    SetOptionsCaptions({ { Label1, "1003_fac" }, { Label2, "1004_fac" }, { Label3, "1005_fac" },
        { Label6, "1006_fac" }, { Label5, "1007_fac" }, { Label7, "1008_fac" }, { Label8, "1009_fac" },
        { Label9, "1010_fac" }, { Label10, "1011_fac" }, { Label4, "1012_fac" }, { Label11, "1013_fac" },
        { Label12, "1014_fac" }, { btnPortraits, "1015_fac" } });
    // Clearing the list would lose the occupation, which may be free text outside the list, so it
    // is kept and put back.
    const QString occupation = cboOcc->currentText();
    cboOcc->clear();
    cboOcc->addItems(OptionsStrings(1102, 1117));
    cboOcc->setEditText(occupation);
    // The country is restored by position, since its text may differ in the new language; -1 keeps
    // it unchosen.
    const int country = txtHomeCountry->currentIndex();
    txtHomeCountry->clear();
    txtHomeCountry->addItems({ OptionsString(1118, "_fac"), OptionsString(1285, "_fac") });
    txtHomeCountry->setCurrentIndex(country);
}

void TOptionsPersonalPage::EnableAccountControls(bool enabled, const QColor& colour)
{
    // txtJID is left out on purpose of this list's effect: it stays disabled with the button-face
    // colour set in BuildPage.
    for (QWidget* field : std::initializer_list<QWidget*> { txtNick, memSign, txtName, cboOcc, txtHomeCountry,
             cboGender, txtBday, txtHomeState, txtPriEmail, txtHomeStreet, memDesc }) {
        field->setEnabled(enabled);
        SetFieldColour(field, colour);
    }
    btnPortraits->setEnabled(enabled);
}

TJabberSession* TOptionsPersonalPage::Session() const
{
    return context_.ActiveSession;
}

// Gives an empty string when no session is active.
QString TOptionsPersonalPage::BareJid() const
{
    return Session() ? Session()->GetBareJid() : QString();
}

void TOptionsPersonalPage::RequestVCard()
{
    TJabberSession* session = Session();
    if (!session)
        return;
    // The reply can arrive after the page is gone. The callback therefore holds a weak pointer to
    // the flag and uses the page only if the flag still exists and is true.
    std::weak_ptr<bool> alive = alive_;
    TJabberIQ* iq = TJabberIQ::Create(
        *session, kVCardTimeout,
        [this, alive](const QString& event, TXMLTag* tag) {
            if (const auto living = alive.lock(); living && *living)
                VCardResult(event, tag);
        },
        session->NewID());
    iq->Namespace = u"vcard-temp"_s;
    iq->Type = u"get"_s;
    iq->To = session->GetBareJid();
    TXMLTag* query = iq->Query();
    query->SetName(u"vCard"_s);
    // Adds one empty child for each field wanted from the server; they must be in place before
    // Send.
    for (const char16_t* name : { u"fn", u"nickname", u"email", u"role", u"bday", u"gender", u"desc", u"sign",
             u"street", u"region", u"country", u"portraitid" })
        query->AddChild(QString::fromUtf16(name));
    iq->Send();
}

// Uses only the first four characters and subtracts calendar years, ignoring month and day: a
// birthday starting with 1990 gives 34 throughout 2024. When the text is shorter or those
// characters form no number, it returns false and leaves age untouched.
bool TOptionsPersonalPage::AgeOfBirthday(const QString& bday, int& age) const
{
    bool ok = false;
    const int year = bday.left(4).toInt(&ok, 10);
    if (!ok || bday.size() < 4)
        return false;
    age = Today().year() - year;
    return true;
}

void TOptionsPersonalPage::VCardResult(const QString& event, TXMLTag* tag)
{
    // Any other event, or one without a tag, changes neither the fields nor loaded_.
    if (event != EventXml || !tag)
        return;
    vcard_.Parse(*tag);
    txtName->setText(vcard_.FullName);
    txtNick->setText(vcard_.Nickname);
    txtPriEmail->setText(vcard_.Email);
    cboOcc->setEditText(vcard_.Role);
    // Any other gender text, the empty one included, leaves the selection as it stands.
    if (vcard_.Gender == u"girl"_s)
        cboGender->setCurrentIndex(1);
    else if (vcard_.Gender == u"male"_s)
        cboGender->setCurrentIndex(0);
    int age = 0;
    if (!AgeOfBirthday(vcard_.Bday, age))
        return; // the rest of the page stays as it was; nothing personal is checked or sent
    // An age outside 10 to 100 is not in the list, so findText gives -1 and the field ends up
    // empty; Validate then asks for an age.
    txtBday->setCurrentIndex(txtBday->findText(QString::number(age), Qt::MatchExactly));
    if (txtBday->currentIndex() < 0)
        txtBday->setEditText(QString());
    memSign->setPlainText(vcard_.Sign);
    txtHomeStreet->setText(vcard_.Street);
    txtHomeCountry->setCurrentIndex(txtHomeCountry->findText(vcard_.Country, Qt::MatchExactly));
    // The provinces depend on the country, so their list must be rebuilt before the region can be
    // looked up in it.
    txtHomeCountryChange();
    txtHomeState->setCurrentIndex(txtHomeState->findText(vcard_.Region, Qt::MatchExactly));
    memDesc->setPlainText(vcard_.Desc);
    // The snapshot is read back from the widgets, not from the vCard, so a region missing from the
    // list is remembered as empty and does not look like an edit later.
    remembered_ = CurrentValues();
    loaded_ = true;
    // Comes last, after the change reports that filling the fields has set off.
    if (OnLoaded)
        OnLoaded();
}

TPersonalValues TOptionsPersonalPage::CurrentValues() const
{
    TPersonalValues values;
    values.Name = txtName->text();
    values.Nickname = txtNick->text();
    values.Email = txtPriEmail->text();
    values.Occupation = cboOcc->currentText();
    values.Gender = cboGender->currentIndex();
    // The page edits an age and has no field for the full date, so the birthday is taken from the
    // stored vCard; SaveVCard compares the age separately.
    values.Bday = vcard_.Bday;
    values.Sign = memSign->toPlainText();
    values.Street = txtHomeStreet->text();
    values.Province = txtHomeState->currentText();
    values.Country = txtHomeCountry->currentText();
    values.Desc = memDesc->toPlainText();
    return values;
}

// The first country gets the 34 texts 1335 to 1368, the second a single entry, and no selection
// leaves the list alone. Refilling selects the first province, so a caller wanting another sets it
// afterwards.
void TOptionsPersonalPage::txtHomeCountryChange()
{
    txtNickChange();
    const int country = txtHomeCountry->currentIndex();
    if (country == 0) {
        txtHomeState->clear();
        txtHomeState->addItems(OptionsStrings(1335, 1368));
    } else if (country == 1) {
        txtHomeState->clear();
        txtHomeState->addItem(OptionsString(1369, "_fac"));
    }
}

// Shared change report: the other fields, the country and the portrait button use it as well as
// the nickname.
void TOptionsPersonalPage::txtNickChange()
{
    if (OnChanged)
        OnChanged();
}

// Hands back the outcome of the check so that calls can be chained with ||. The message is built
// before the call, even when the check passes.
bool TOptionsPersonalPage::RefuseIf(bool failed, const QString& text, QWidget* focus)
{
    if (!failed)
        return false;
    if (Refuse)
        Refuse(text, focus);
    return true;
}

// True means refused. A page that was not loaded gives false because SaveVCard sends nothing for
// it, so it must not hold up the other pages.
bool TOptionsPersonalPage::Validate()
{
    if (!loaded_)
        return false;
    const QString email = txtPriEmail->text();
    const QString ageText = Trim(txtBday->currentText());
    // Text that is no number converts to 0 and is therefore refused as below the youngest age.
    const int age = ageText.toInt();
    const int signBytes = AnsiLength(memSign->toPlainText());
    const int descBytes = AnsiLength(memDesc->toPlainText());
    const QString tooLong = LangStr("BROADCAST", "1010_msg");
    // The chain stops at the first failure, so one message at most appears, and the order decides
    // which. Missing values come first, the form of the address last. The limits themselves pass:
    // a sign of 100 bytes is accepted, one of 101 refused with its count in the message.
    return RefuseIf(Trim(txtNick->text()).isEmpty(), OptionsString(1073, "_msg"), txtNick)
        || RefuseIf(Trim(email).isEmpty(), OptionsString(1074, "_msg"), txtPriEmail)
        || RefuseIf(Trim(txtName->text()).isEmpty(), OptionsString(1075, "_msg"), txtName)
        || RefuseIf(ageText.isEmpty(), OptionsString(1370, "_fac"), txtBday)
        || RefuseIf(age < kYoungest, OptionsString(1373, "_fac"), txtBday)
        || RefuseIf(age > kOldest, OptionsString(1374, "_fac"), txtBday)
        || RefuseIf(
            Trim(txtHomeCountry->currentText()).isEmpty(), OptionsString(1371, "_fac"), txtHomeCountry)
        || RefuseIf(Trim(txtHomeState->currentText()).isEmpty(), OptionsString(1372, "_fac"), txtHomeState)
        || RefuseIf(signBytes > kSignLimit,
            OptionsString(1005, "_fac") + LangStr("BROADCAST", "1028_msg") + QString::number(signBytes)
                + tooLong,
            memSign)
        || RefuseIf(descBytes > kDescLimit,
            OptionsString(1014, "_fac") + OptionsString(1086, "_fac") + QString::number(descBytes) + tooLong,
            memDesc)
        || RefuseIf(!email.contains(u'@'), OptionsString(1076, "_msg"), txtPriEmail)
        || RefuseIf(!IsEmailForm(email), OptionsString(1076, "_msg"), txtPriEmail);
}

// Checks no values itself, so Validate has to pass them first.
void TOptionsPersonalPage::SaveVCard()
{
    if (!loaded_)
        return;
    const TPersonalValues now = CurrentValues();
    int rememberedAge = 0;
    AgeOfBirthday(remembered_.Bday, rememberedAge);
    const int age = txtBday->currentText().toInt();
    // Ages are compared instead of birthdays, because the age is all the user can edit here.
    const bool changed = now.Name != remembered_.Name || now.Nickname != remembered_.Nickname
        || now.Email != remembered_.Email || now.Occupation != remembered_.Occupation
        || now.Gender != remembered_.Gender || rememberedAge != age || now.Sign != remembered_.Sign
        || now.Street != remembered_.Street || now.Province != remembered_.Province
        || now.Country != remembered_.Country || now.Desc != remembered_.Desc;
    TJabberSession* session = Session();
    if (changed && session) {
        const QDate today = Today();
        vcard_.FullName = FilterText(now.Name);
        vcard_.Nickname = FilterText(now.Nickname);
        vcard_.Email = now.Email;
        vcard_.Role = FilterText(now.Occupation);
        // Turns the age back into a date from today's month and day, padded to two digits: 34 in
        // March 2024 gives a text starting "1990-03", from which AgeOfBirthday reads 34 again.
        vcard_.Bday = u"%1-%2-%3"_s.arg(today.year() - age)
                          .arg(today.month(), 2, 10, QLatin1Char('0'))
                          .arg(today.day(), 2, 10, QLatin1Char('0'));
        vcard_.Gender = now.Gender == 0 ? u"male"_s : u"girl"_s;
        if (mainWindow_ && mainWindow_->GetOwnGender() != vcard_.Gender)
            mainWindow_->SetOwnGender(vcard_.Gender);
        vcard_.Desc = FilterText(now.Desc);
        vcard_.Sign = FilterText(now.Sign);
        vcard_.Street = FilterText(now.Street);
        vcard_.Region = FilterText(now.Province);
        vcard_.Country = FilterText(now.Country);
        // The user's own display is updated at once, without waiting for the server's answer.
        if (mainWindow_) {
            mainWindow_->ShowOwnNickAndSign(vcard_.Nickname, vcard_.Sign);
            mainWindow_->SetOwnGender(vcard_.Gender);
        }
        auto iq = std::make_unique<TXMLTag>(u"iq"_s);
        iq->SetAttr(u"id"_s, session->NewID());
        iq->SetAttr(u"type"_s, u"set"_s);
        vcard_.WriteTo(*iq);
        session->SendTag(std::move(iq));
        SendRegisterInfo();
        // Must follow the assignments above, since the presence takes nickname and sign from
        // vcard_, and come before remembered_ is replaced, since the old values decide whether it
        // is needed.
        if (now.Nickname != remembered_.Nickname || now.Sign != remembered_.Sign)
            SendVCardPresence();
    }
    // Taken after vcard_ got its new birthday, so saving again without an edit sends nothing. It
    // holds the text as shown in the fields, not the filtered text, so later comparisons match
    // like with like.
    remembered_ = CurrentValues();
}

// Addresses the host formed from "users." and the session's server, with an empty callback.
// Nickname and name are read from the fields, so the page must still show what is being saved.
void TOptionsPersonalPage::SendRegisterInfo()
{
    TJabberSession* session = Session();
    if (!session)
        return;
    TJabberIQ* iq = TJabberIQ::Create(*session, kRegisterTimeout, {}, session->NewID());
    iq->Type = u"set"_s;
    iq->To = u"users."_s + session->GetServer();
    iq->Namespace = u"jabber:iq:register"_s;
    TXMLTag* query = iq->Query();
    query->AddChildWithText(u"vexa"_s, session->GetBareJid());
    query->AddChildWithText(u"nick"_s, txtNick->text());
    query->AddChildWithText(u"name"_s, txtName->text());
    query->AddChildWithText(u"email"_s, session->GetBareJid());
    query->AddChildWithText(u"domain"_s, session->GetServer());
    iq->Send();
    // No reply is awaited: nothing would ever free the request.
    iq->Free();
}

// In XMPP a new presence replaces the one before, so the current status, show and priority are
// repeated to keep them, and the ex element adds the nickname and sign.
void TOptionsPersonalPage::SendVCardPresence()
{
    TJabberSession* session = Session();
    if (!session)
        return;
    const TJabberOwnPresence& own = session->OwnPresence();
    auto presence = std::make_unique<TXMLTag>(u"presence"_s);
    if (!own.Status().isEmpty())
        presence->AddChildWithText(u"status"_s, own.Status());
    if (!own.Show().isEmpty())
        presence->AddChildWithText(u"show"_s, own.Show());
    // Zero is a valid priority and is sent; a negative one is left out.
    if (own.Priority() >= 0)
        presence->AddChildWithText(u"priority"_s, QString::number(own.Priority()));
    TXMLTag* ex = presence->AddChild(u"ex"_s);
    ex->SetAttr(u"xmlns"_s, u"vcard-temp"_s);
    ex->SetAttr(u"from"_s, session->GetBareJid());
    if (own.Invisible())
        ex->SetAttr(u"show"_s, u"invisible"_s);
    ex->AddChildWithText(u"nick"_s, vcard_.Nickname);
    ex->AddChildWithText(u"idiograph"_s, vcard_.Sign);
    session->SendTag(std::move(presence));
}

void TOptionsPersonalPage::btnPortraitsClick()
{
    txtNickChange();
    bool custom = false;
    QString file;
    // Without a portrait service or a selection, any earlier choice and the preview stay as they
    // were.
    if (!portraits_ || !portraits_->SelectPortrait(BareJid(), custom, file))
        return;
    portraitChanged_ = true;
    portraitCustom_ = custom;
    portraitFile_ = file;
    ImgPortraitPrev->setPixmap(QPixmap(file));
}

// Clearing the flag makes a repeated call do nothing until another portrait is picked.
void TOptionsPersonalPage::ApplyPortrait()
{
    if (portraitChanged_ && portraits_ && portraits_->HasPortraitManager())
        portraits_->SetOwnPortrait(portraitCustom_, BareJid(), portraitFile_);
    portraitChanged_ = false;
}

// A missing file keeps the present picture instead of blanking the preview.
void TOptionsPersonalPage::ShowOwnPortrait()
{
    if (!portraits_)
        return;
    const QString file = portraits_->GetOwnPortraitFile(BareJid());
    if (!file.isEmpty() && QFileInfo(file).isFile())
        ImgPortraitPrev->setPixmap(QPixmap(file));
}

// attached_ pairs every attach with one detach, so repeated calls of either method do no harm.
void TOptionsPersonalPage::AttachPortrait()
{
    if (portraits_ && !attached_) {
        portraits_->AttachOwnPortrait(ImgPortraitPrev);
        attached_ = true;
    }
}

// Also runs from the destructor, so the portrait service must outlive the page while the label is
// attached.
void TOptionsPersonalPage::DetachPortrait()
{
    if (portraits_ && attached_) {
        portraits_->DetachOwnPortrait(ImgPortraitPrev);
        attached_ = false;
    }
}

} // namespace rilo
