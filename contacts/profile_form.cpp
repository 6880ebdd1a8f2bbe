/*
 * Fills a window of read-only fields about one contact in two steps: the roster's name appears at
 * once, and the vCard replaces it when the reply arrives. The two free functions at the end create
 * a window, hand it the close callback, start the loading and show it, in that order. The window
 * closes by its button or when the session disconnects, and deletes itself afterwards. Replies
 * therefore pass through a guarded pointer.
 */
#include "contacts/profile_form.h"

#include "contacts/vcard_fields.h"
#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_vcard.h"
#include "text/language_strings.h"
#include "ui/frame_buttons.h"

#include <QCloseEvent>
#include <QDate>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// One template serves both QLineEdit and QPlainTextEdit, as it needs only what the two have in
// common.
template <class TField> TField* ReadOnlyField(QWidget* parent, const QString& name)
{
    auto* field = new TField(parent);
    field->setObjectName(name);
    field->setReadOnly(true);
    // Read-only fields are grey.
    QPalette palette = field->palette();
    // Base is the palette role for the background behind the text. Setting it by hand is needed
    // because a read-only field, unlike a disabled one, keeps its normal colour.
    palette.setColor(QPalette::Base, QColor(0xf0, 0xf0, 0xf0));
    field->setPalette(palette);
    return field;
}

} // namespace

// The fields take TabSheet1 as their parent, so it must stay declared before them in the class.
// The names starting with "cbo" are plain line edits here, since nothing can be chosen.
TfrmProfile::TfrmProfile(TJabberSession& session, TShellWindowServices* windows)
    : TfrmDockable(session.Context(), windows)
    , PageControl1(new QTabWidget(this))
    , TabSheet1(new QWidget)
    , txtJID(ReadOnlyField<QLineEdit>(TabSheet1, u"txtJID"_s))
    , txtNick(ReadOnlyField<QLineEdit>(TabSheet1, u"txtNick"_s))
    , txtPriEmail(ReadOnlyField<QLineEdit>(TabSheet1, u"txtPriEmail"_s))
    , txtName(ReadOnlyField<QLineEdit>(TabSheet1, u"txtName"_s))
    , cboOcc(ReadOnlyField<QLineEdit>(TabSheet1, u"cboOcc"_s))
    , cboGender(ReadOnlyField<QLineEdit>(TabSheet1, u"cboGender"_s))
    , txtBDay(ReadOnlyField<QLineEdit>(TabSheet1, u"txtBDay"_s))
    , memSign(ReadOnlyField<QPlainTextEdit>(TabSheet1, u"memSign"_s))
    , txtHomeStreet1(ReadOnlyField<QLineEdit>(TabSheet1, u"txtHomeStreet1"_s))
    , txtHomeState(ReadOnlyField<QLineEdit>(TabSheet1, u"txtHomeState"_s))
    , txtHomeCountry(ReadOnlyField<QLineEdit>(TabSheet1, u"txtHomeCountry"_s))
    , memDesc(ReadOnlyField<QPlainTextEdit>(TabSheet1, u"memDesc"_s))
    , frameButtons1(new TframeButtons(this))
    , session_(session)
{
    setObjectName(u"frmProfile"_s);
    // The window is freed by closing it, so a caller that keeps the returned pointer has to drop
    // it when OnDestroyed is called.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(LangStr("Options", "1088_fac"));
    resize(480, 420);

    PageControl1->setObjectName(u"PageControl1"_s);
    TabSheet1->setObjectName(u"TabSheet1"_s);
    PageControl1->addTab(TabSheet1, LangStr("Options", "1089_fac"));
    auto* grid = new QGridLayout(TabSheet1);
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(5, 1);
    AddProfileRow(*grid, 0, 0, LangStr("Options", "1003_fac"), txtJID);
    AddProfileRow(*grid, 0, 3, LangStr("Options", "1004_fac"), txtNick);
    AddProfileRow(*grid, 1, 0, LangStr("Options", "1006_fac"), txtName);
    AddProfileRow(*grid, 1, 3, LangStr("Options", "1012_fac"), txtPriEmail);
    AddProfileRow(*grid, 2, 0, LangStr("Options", "1007_fac"), cboGender);
    AddProfileRow(*grid, 2, 3, LangStr("Options", "1009_fac"), txtBDay);
    AddProfileRow(*grid, 3, 0, LangStr("Options", "1008_fac"), cboOcc);
    AddProfileRow(*grid, 3, 3, LangStr("Options", "1010_fac"), txtHomeCountry);
    AddProfileRow(*grid, 4, 0, LangStr("Options", "1011_fac"), txtHomeState);
    AddProfileRow(*grid, 4, 3, LangStr("Options", "1013_fac"), txtHomeStreet1);
    AddProfileRow(*grid, 5, 0, LangStr("Options", "1005_fac"), memSign, false, 4);
    AddProfileRow(*grid, 6, 0, LangStr("Options", "1014_fac"), memDesc, false, 4);
    memSign->setMaximumHeight(48);

    frameButtons1->setObjectName(u"frameButtons1"_s);
    frameButtons1->btnOK->setText(LangStr("Options", "1065_fac"));
    frameButtons1->btnCancel->setText(LangStr("Options", "1066_fac"));
    frameButtons1->btnCancel->hide();
    frameButtons1->setFixedHeight(40);
    // The strip closes the dialog it sits in; this window is no dialog.
    frameButtons1->btnOK->disconnect();
    connect(frameButtons1->btnOK, &QPushButton::clicked, this, [this] { frameButtons1btnOKClick(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 0);
    layout->addWidget(PageControl1, 1);
    layout->addWidget(frameButtons1);

    sessionListener_ = session_.Listen(u"/session"_s, [this](const QString& event, TXMLTag*) {
        if (event != EventSessionDisconnected)
            return;
        // Released before close(), so no further session event reaches a window that is already on
        // its way out.
        sessionListener_.Reset();
        close();
    });
}

TfrmProfile::~TfrmProfile()
{
    // Called while the object is still a TfrmProfile, so the receiver can compare the pointer with
    // the one it keeps.
    if (OnDestroyed)
        OnDestroyed(this);
}

void TfrmProfile::Load(const QString& jid)
{
    const TJabberID contact(jid);
    txtJID->setText(AccountIdText(jid));
    // Find gives null for someone who is not in the roster. The nickname then stays empty until a
    // vCard arrives.
    if (const TJabberRosterItem* item = session_.Roster().Find(contact.BareJid()))
        txtNick->setText(item->name);
    pending_ = true;
    // The user may close the window before the answer comes. The QPointer is null by then and
    // nothing is called.
    QPointer<TfrmProfile> self(this);
    SendVCardGet(session_, contact.BareJid(), [self](const QString& event, TXMLTag* tag) {
        if (self)
            self->VCardReply(event, tag);
    });
    PageControl1->setCurrentIndex(0);
}

void TfrmProfile::VCardReply(const QString& event, TXMLTag* tag)
{
    // Cleared whatever the outcome. If no card can be read from the reply, the account id and the
    // roster's name stay on display.
    pending_ = false;
    TXMLVCard card;
    if (ParseVCardReply(event, tag, card))
        ShowVCard(card, QDate::currentDate().year());
}

void TfrmProfile::ShowVCard(const TXMLVCard& card, int year)
{
    txtName->setText(card.FullName);
    // Replaces the name taken from the roster, even if the card's nickname is empty.
    txtNick->setText(card.Nickname);
    txtPriEmail->setText(card.Email);
    cboOcc->setText(card.Role);
    // The card stores the words "girl" and "male", which are translated for display. Any other
    // value leaves the field as it is.
    if (card.Gender == "girl"_L1)
        cboGender->setText(LangStr("Roster", "371"));
    else if (card.Gender == "male"_L1)
        cboGender->setText(LangStr("Roster", "393"));
    // A birthday that does not begin with a year shows no age.
    if (!card.Bday.isEmpty()) {
        const std::optional<int> age = AgeFromBirthday(card.Bday, year);
        txtBDay->setText(age ? QString::number(*age) : QString());
    }
    memSign->setPlainText(card.Sign);
    txtHomeStreet1->setText(card.Street);
    txtHomeState->setText(card.Region);
    // Region and country are shown as stored. No list is searched as in the editor, so values that
    // the editor does not offer appear too.
    txtHomeCountry->setText(card.Country);
    memDesc->setPlainText(card.Desc);
}

void TfrmProfile::frameButtons1btnOKClick()
{
    close();
}

// The callback runs after the base class has handled the event. The window object still exists at
// that point, because deletion on close comes later.
void TfrmProfile::closeEvent(QCloseEvent* event)
{
    TfrmDockable::closeEvent(event);
    if (closeCallback_) {
        // What the callback throws is not the window's concern.
        try {
            // An exception must not leave a Qt event handler, as Qt does not support passing it on
            // through its event loop.
            closeCallback_(u"close"_s);
        } catch (...) {
        }
    }
}

TfrmProfile* ShowProfile(TJabberSession& session, TShellWindowServices* windows, const QString& jid)
{
    // The empty braces make an empty callback, which closeEvent tests for and skips.
    return ShowProfileWithCallback(session, windows, jid, {});
}

// Each call opens another window, even for a JID that is already shown. The callback is set before
// loading and showing, so it is in place for the earliest possible close.
TfrmProfile* ShowProfileWithCallback(TJabberSession& session, TShellWindowServices* windows, const QString& jid,
    TfrmProfile::TCloseCallback callback)
{
    auto* form = CreateDockable<TfrmProfile>(session, windows);
    form->SetCloseCallback(std::move(callback));
    form->Load(jid);
    form->show();
    return form;
}

} // namespace rilo
