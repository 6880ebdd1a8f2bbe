/*
 * Runs a small wizard that adds a contact by account number, or hands over to the host's card
 * search. Next checks the number, asks the session for that account's vCard and disables itself;
 * the reply then decides the page. A card puts the contact in the roster and shows page two, an
 * error 404 or 400 shows page three. The address and group travel from Next to the reply in jid_
 * and group_, and ShowPage keeps the buttons in step with the page. Finish and Cancel return to
 * page one and leave it to the host to switch away.
 */
#include "contacts/add_roster_form.h"

#include "contacts/vcard_fields.h"
#include "core/event_names.h"
#include "core/jabber_iq.h"
#include "core/jabber_session.h"
#include "core/xml_vcard.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "ui/image_button.h"
#include "ui/panel_label.h"
#include "ui/public_function_skin.h"
#include "ui/qe_utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// These are the pages' object names: ShowPage finds a page by comparing them, and ActivePage
// returns one of them.
const QString kPageOne = u"SearchOne"_s;
const QString kPageTwo = u"SearchTwo"_s;
const QString kPageThree = u"SearchThree"_s;
const QString kButtonsResource = u":/pictures/buttons/add_roster.png"_s;
// The labels' colour ($00BBGGRR).
constexpr int kLabelColor = 756705;
// Used twice: as the most the field accepts and as the exact length Next demands.
constexpr int kAccountIdLength = 9;

void SetTextColor(QWidget& widget, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget.setPalette(palette);
}

QLabel* WrappedLabel(QWidget* parent, const QString& name, const QString& text)
{
    auto* label = Named(new QLabel(text, parent), name);
    label->setWordWrap(true);
    // Qt's default format would render text that looks like markup; plain text shows it as
    // written.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// A page of the notebook: the text and a check box under it.
QWidget* TextPage(const QString& name, QLabel* text, QCheckBox* box)
{
    // The page is made without a parent and gets one when the notebook adds it. The layout
    // likewise moves the label and the box, created as children of the form, into the page.
    auto* page = Named(new QWidget, name);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(8, 8, 8, 0);
    layout->addWidget(text);
    layout->addWidget(box);
    layout->addStretch(1);
    return page;
}

QString DefaultGroup()
{
    return LangStr("RiloMain", "007_msg");
}

} // namespace

bool WarnIfAlreadyContact(TJabberSession& session, const QString& jid)
{
    const TJabberRosterItem* item = session.Roster().Find(jid);
    // Only an existing subscription "to" or "both" with no request pending stops the caller. A
    // contact with "from", or with ask still set, gives false, so the wizard goes on and can add
    // it again.
    if (!item || !item->ask.isEmpty() || (item->subscription != "to"_L1 && item->subscription != "both"_L1))
        return false;
    const QString group = item->groups.isEmpty() ? DefaultGroup() : item->groups.first();
    if (TSessionUi* ui = session.Context().Ui)
        ui->ShowRiser(FormatLangStr(LangStr("Roster", "394"), { TJabberID(jid).User(), group }));
    // True is returned even when there is no UI to show the message, so the caller must stop on
    // the result alone.
    return true;
}

// Each button label is created as a child of its button, so the class must declare the button
// before the label: members are initialised in declaration order, whatever the order written here.
TfrmAdd::TfrmAdd(TJabberSession& session, const QString& group, TAddContactHost host)
    : Notebook(Named(new QStackedWidget(this), u"Notebook"_s))
    , rbtnRiloID(Named(new QRadioButton(this), u"rbtnRiloID"_s))
    , Label6(Named(new QLabel(this), u"Label6"_s))
    , edRiloID(Named(new QLineEdit(this), u"edRiloID"_s))
    , rbtnVCard(Named(new QRadioButton(this), u"rbtnVCard"_s))
    , Label5(WrappedLabel(this, u"Label5"_s, LangStr("Roster", "331_lbl")))
    , Label7(WrappedLabel(this, u"Label7"_s, LangStr("Roster", "336_lbl")))
    , cbtnLeaveVoice(Named(new QCheckBox(LangStr("Roster", "337_chb"), this), u"cbtnLeaveVoice"_s))
    , Label8(WrappedLabel(this, u"Label8"_s, LangStr("Roster", "338_lbl")))
    , chbCard(Named(new QCheckBox(LangStr("Roster", "339_chb"), this), u"chbCard"_s))
    , btnPrev(Named(new TImageButton(this), u"btnPrev"_s))
    , labPrev(Named(new TMouseLabel(btnPrev), u"labPrev"_s))
    , btnNext(Named(new TImageButton(this), u"btnNext"_s))
    , labNext(Named(new TMouseLabel(btnNext), u"labNext"_s))
    , btnFinish(Named(new TImageButton(this), u"btnFinish"_s))
    , labFinish(Named(new TMouseLabel(btnFinish), u"labFinish"_s))
    , btnCancel(Named(new TImageButton(this), u"btnCancel"_s))
    , labCancel(Named(new TMouseLabel(btnCancel), u"labCancel"_s))
    , cboType(Named(new QComboBox(this), u"cboType"_s))
    , txtJID(Named(new QLineEdit(this), u"txtJID"_s))
    , txtNickname(Named(new QLineEdit(this), u"txtNickname"_s))
    , session_(session)
    , host_(std::move(host))
    , group_(group)
{
    setObjectName(u"frmAdd"_s);
    // Closing the form deletes it, so a pointer kept elsewhere dangles afterwards; the vCard
    // callback holds a QPointer for this reason.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    // The free-JID part of the form takes no part in the wizard.
    for (QWidget* unused : std::initializer_list<QWidget*> { cboType, txtJID, txtNickname })
        unused->hide();

    rbtnRiloID->setText(LangStr("Roster", "328_rbtn"));
    rbtnVCard->setText(LangStr("Roster", "329_rbtn"));
    rbtnRiloID->setChecked(true);
    edRiloID->setMaxLength(kAccountIdLength);
    if (LanguageCodePage() == 950) {
        QFont smaller = Label6->font();
        smaller.setPointSizeF(smaller.pointSizeF() - 1);
        Label6->setFont(smaller);
    }
    ShowIdHint(false);
    SetTextColor(*Label5, ColorFromValue(kLabelColor));
    // An explicit hide survives the later move into page two, so the box stays out of sight when
    // that page is shown.
    cbtnLeaveVoice->hide();

    auto* one = Named(new QWidget, kPageOne);
    auto* idRow = new QHBoxLayout;
    idRow->addSpacing(18);
    idRow->addWidget(Label6);
    idRow->addWidget(edRiloID, 1);
    auto* oneLayout = new QVBoxLayout(one);
    oneLayout->setContentsMargins(8, 4, 8, 0);
    oneLayout->addWidget(rbtnRiloID);
    oneLayout->addLayout(idRow);
    oneLayout->addWidget(rbtnVCard);
    oneLayout->addWidget(Label5);
    oneLayout->addStretch(1);
    // The order of the pages has no effect, because they are looked up by name.
    for (QWidget* page : { one, TextPage(kPageTwo, Label7, cbtnLeaveVoice), TextPage(kPageThree, Label8, chbCard) })
        Notebook->addWidget(page);

    FillImageList(ilsButtons, kButtonsResource, 4);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 2, 6, 6);
    buttons->addStretch(1);
    const std::pair<TImageButton*, TMouseLabel*> pairs[] = { { btnPrev, labPrev }, { btnNext, labNext },
        { btnFinish, labFinish }, { btnCancel, labCancel } };
    for (const auto& [button, label] : pairs) {
        button->UseStrip(ilsButtons, 0);
        button->ShowImage(0);
        label->setGeometry(0, 0, 60, 21);
        label->setAlignment(Qt::AlignCenter);
        SetTextColor(*label, ColorFromValue(kLabelColor));
        // The label covers the button as its child and so meets the mouse first; this call
        // connects it to the button beneath.
        PassMouseToButton(*label, *button);
        buttons->addWidget(button);
    }
    labPrev->setText(LangStr("Roster", "332_lbl"));
    labNext->setText(LangStr("Roster", "333_lbl"));
    labFinish->setText(LangStr("Roster", "334_lbl"));
    labCancel->setText(LangStr("ChatWin", "012_hit"));
    btnPrev->OnClick = [this] { btnPrevClick(); };
    btnNext->OnClick = [this] { btnNextClick(); };
    btnFinish->OnClick = [this] { btnFinishClick(); };
    btnCancel->OnClick = [this] { btnCancelClick(); };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Notebook, 1);
    layout->addLayout(buttons);

    // Besides digits and backspace, the control characters 3, 22 and 24 pass: Ctrl+C, Ctrl+V and
    // Ctrl+X arrive as these. The test sees one character at a time, so the length is left to
    // btnNextClick.
    auto* filter = new TTypedCharFilter(edRiloID, [](QChar c) {
        return c == u'\b' || c == QChar(3) || c == QChar(22) || c == QChar(24) || (c >= u'0' && c <= u'9');
    });
    filter->OnTyped = [this] { ShowIdHint(false); };
    filter->OnEnter = [this] { btnNextClick(); };
    filter->OnRefused = [this] { ShowIdHint(true); };
    // One switch toggles both radio buttons. The handler looks only at rbtnVCard's present state,
    // so whichever signal comes last leaves the field right.
    for (QRadioButton* choice : { rbtnRiloID, rbtnVCard })
        connect(choice, &QRadioButton::toggled, this, [this] { edRiloID->setEnabled(!rbtnVCard->isChecked()); });

    // Comes last because it needs the pages in the notebook; it also hides Previous and Finish for
    // the start.
    ShowPage(kPageOne);
}

void TfrmAdd::ShowIdHint(bool refused)
{
    Label6->setText(LangStr("Roster", refused ? "379" : "330_lbl"));
    SetTextColor(*Label6, refused ? QColor(Qt::red) : ColorFromValue(kLabelColor));
}

// Showing a button also enables it, while hiding leaves its state alone. This is how Next,
// disabled during a lookup, works again once page one is shown.
void TfrmAdd::ShowButton(TImageButton* button, QLabel* label, bool visible)
{
    button->setVisible(visible);
    label->setVisible(visible);
    if (visible) {
        button->SetXEnabled(true);
        label->setEnabled(true);
    }
}

void TfrmAdd::SetNextEnabled(bool enabled)
{
    btnNext->SetXEnabled(enabled);
    labNext->setEnabled(enabled);
}

// Page one has Next, the other two have Previous and Finish; Cancel is never touched and stays on
// all three. A name that matches no page keeps the current one but still sets the buttons as for a
// later page.
void TfrmAdd::ShowPage(const QString& name)
{
    for (int i = 0; i < Notebook->count(); ++i) {
        if (Notebook->widget(i)->objectName() == name)
            Notebook->setCurrentIndex(i);
    }
    const bool first = name == kPageOne;
    ShowButton(btnNext, labNext, first);
    ShowButton(btnPrev, labPrev, !first);
    ShowButton(btnFinish, labFinish, !first);
}

QString TfrmAdd::ActivePage() const
{
    return Notebook->currentWidget()->objectName();
}

void TfrmAdd::btnNextClick()
{
    // Enter in the number field calls this method directly, past the button, so the disabled state
    // has to be tested here to block a second request during a lookup.
    if (!btnNext->XEnabled())
        return;
    // The card search belongs to the host. Its callbacks are optional, and calling an empty
    // std::function throws, hence a test before each.
    if (!rbtnRiloID->isChecked()) {
        if (host_.FullModeButtonVisible && host_.FullModeButtonVisible() && host_.btnDoneModeClick)
            host_.btnDoneModeClick();
        if (host_.imbVcardClick)
            host_.imbVcardClick();
        if (host_.ContentRelatorButtonClick)
            host_.ContentRelatorButtonClick();
        return;
    }
    const QString id = Trim(edRiloID->text());
    // Eight digits, for instance, turn the hint red and nothing is sent.
    if (id.size() != kAccountIdLength) {
        ShowIdHint(true);
        return;
    }
    TSessionUi* ui = session_.Context().Ui;
    const QString own = session_.GetUsername();
    if (id == own) {
        if (ui)
            ui->ShowRiser(LangStr("Roster", "378"));
        return;
    }
    const QString jid = id + u'@' + (host_.ImsDomain ? host_.ImsDomain(id) : QString());
    if (WarnIfAlreadyContact(session_, jid))
        return;
    // An empty group is replaced before the request, since VCardReply passes group_ to the roster
    // as it stands.
    if (group_.isEmpty())
        group_ = DefaultGroup();
    if (jid.toLower() == (own + u'@' + session_.GetServer()).toLower()) {
        if (ui)
            ui->ShowRiser(LangStr("Roster", "378"));
        return;
    }
    jid_ = jid;
    pending_ = true;
    SetNextEnabled(false);
    // The reply can arrive after the form has been closed and deleted; the QPointer is then null
    // and the reply is dropped.
    QPointer<TfrmAdd> self(this);
    SendVCardGet(session_, jid, [self](const QString& event, TXMLTag* tag) {
        if (self)
            self->VCardReply(event, tag);
    });
}

// Handles the outcome of the lookup started by Next. The contact is added under the address kept
// in jid_, not one read from the reply.
void TfrmAdd::VCardReply(const QString& event, TXMLTag* tag)
{
    pending_ = false;
    TSessionUi* ui = session_.Context().Ui;
    if (event != EventXml || !tag) {
        // Next stays disabled: the wizard waits for another try through Cancel.
        if (ui)
            ui->ShowRiser(LangStr("Roster", "420"));
        return;
    }
    if (const TXMLTag* error = tag->FirstChild(u"error"_s)) {
        const QString code = error->GetAttr(u"code"_s);
        // Both codes are taken as "no such account" and lead to page three. Any other error code
        // leaves the page as it is.
        if (code == "404"_L1 || code == "400"_L1) {
            if (ui)
                ui->ShowRiser(LangStr("Roster", "380"));
            ShowPage(kPageThree);
            // ShowPage has just hidden Next without enabling it, so its state is restored
            // separately.
            SetNextEnabled(true);
        }
        return;
    }
    TXMLVCard card;
    card.Parse(*tag);
    // The nickname wins over the full name; if the card has neither, the name passed on is empty.
    const QString name = card.Nickname.isEmpty() ? card.FullName : card.Nickname;
    session_.Roster().AddItem(jid_, name, group_, true, card.HomeCell.Number);
    // Tested after the roster call: a reply that finds page two already showing still adds its
    // contact but leaves the page's text alone.
    if (ActivePage() == kPageTwo)
        return;
    ShowPage(kPageTwo);
    // The number is read back from the field, so the field must not be cleared before this page
    // has been filled.
    Label7->setText(FormatLangStr(LangStr("Roster", "381"), { edRiloID->text() }));
}

// Goes back without undoing anything: a contact already added stays in the roster, and the number
// stays in the field.
void TfrmAdd::btnPrevClick()
{
    ShowPage(kPageOne);
}

// Adds no contact, as the reply has already done that. It opens the host pages whose boxes are
// ticked, then clears the boxes and the number so the next run starts fresh.
void TfrmAdd::btnFinishClick()
{
    if (cbtnLeaveVoice->isChecked()) {
        if (host_.ShowLeaveWordPage)
            host_.ShowLeaveWordPage();
        cbtnLeaveVoice->setChecked(false);
    }
    if (chbCard->isChecked()) {
        if (host_.ShowVCardPage)
            host_.ShowVCardPage();
        chbCard->setChecked(false);
    }
    edRiloID->clear();
    rbtnRiloID->setChecked(true);
    ShowPage(kPageOne);
    if (host_.ContentRelatorButtonClick)
        host_.ContentRelatorButtonClick();
}

// After a lookup that failed on page one, this is the one button still usable, and it makes Next
// work again.
void TfrmAdd::btnCancelClick()
{
    edRiloID->clear();
    rbtnRiloID->setChecked(true);
    ShowPage(kPageOne);
    SetNextEnabled(true);
    ShowIdHint(false);
    if (host_.ContentRelatorButtonClick)
        host_.ContentRelatorButtonClick();
}

void TfrmAdd::Reset(const QString& account, const QString& group)
{
    const TJabberID jid(account);
    // An address "123456789@host" puts 123456789 in the field; text in which no user part is found
    // goes in whole.
    edRiloID->setText(jid.User().isEmpty() ? account : jid.User());
    txtJID->setText(account);
    cboType->setCurrentIndex(cboType->count() > 0 ? 0 : -1);
    edRiloID->setEnabled(true);
    rbtnRiloID->setChecked(true);
    rbtnVCard->setChecked(false);
    ShowIdHint(false);
    ShowPage(kPageOne);
    group_ = group;
    // Focus comes after the field was enabled above, because a disabled widget does not accept it.
    FocusAccount();
}

void TfrmAdd::FocusAccount()
{
    edRiloID->setFocus();
}

void TfrmAdd::RestoreButtonPictures()
{
    for (TImageButton* button : { btnPrev, btnNext, btnFinish, btnCancel })
        button->RedrawImage();
}

void TfrmAdd::LoadSkin(const TSkin& skin)
{
    // The built-in strip is loaded first, so a strip in the skin's folder replaces it when both
    // apply. The buttons are redrawn only after a load that succeeded.
    if (skin.builtIn && LoadImageListStrip(ilsButtons, kButtonsResource, nullptr, 4, 0))
        RestoreButtonPictures();
    if (skin.folder.isEmpty())
        return;
    const QString strip = ResolveNoCase(skin.folder, u"AddRosterForm/Buttons.bmp"_s);
    if (LoadImageListStrip(ilsButtons, strip, nullptr, 4, 0))
        RestoreButtonPictures();
}

TfrmAdd* CreateAddContactForm(TJabberSession& session, const QString& group, TAddContactHost host)
{
    // No parent is passed, so the form lives until it is closed or the caller deletes it or gives
    // it a parent.
    return new TfrmAdd(session, group, std::move(host));
}

} // namespace rilo
