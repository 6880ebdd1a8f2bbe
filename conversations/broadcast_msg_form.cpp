/*
 * Runs a single composer window that checks a subject and a body, then sends one formatted stanza
 * to each chosen roster item and closes. The tool bar and the body mirror each other: caret moves
 * load the controls from the text, control changes format the whole body, and the Updating flag
 * keeps the first from setting off the second. Length is held twice, by cutting while the user
 * types and by checks on the send button. The helpers for the font boxes, edit menu and length
 * limit work on the controls passed to them and hold no composer state.
 */
#include "conversations/broadcast_msg_form.h"

#include "conversations/code_page_text.h"
#include "conversations/format_extension.h"
#include "conversations/input_box.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/frm_emoticons.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/event_names.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "text/text_filter.h"
#include "ui/qe_utils.h"

#include <QAction>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QPointer>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// Becomes null by itself when the window is destroyed, so a freed composer leaves no dangling
// pointer and Show can make a new one.
QPointer<TfrmBroadcastMsg> currentBroadcast;

// The button is checkable, so it holds the style state itself: ApplyToolbarFormat reads it and
// txtMsgSelectionChange sets it. The three buttons differ only in name, letter and left edge; the
// row and size are fixed here.
QToolButton* StyleButton(QWidget* parent, const QString& name, const QString& text, int left)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setCheckable(true);
    button->setGeometry(left, 94, 22, 22);
    return button;
}

} // namespace

std::unique_ptr<TXMLTag> BuildBroadcastHead(
    const QString& id, const QString& to, const QString& subject, const QString& body)
{
    auto tag = std::make_unique<TXMLTag>(u"message"_s);
    tag->SetAttr(u"id"_s, id);
    tag->SetAttr(u"type"_s, u"broadcastmessage"_s);
    tag->SetAttr(u"to"_s, to);
    tag->AddChildWithText(u"subject"_s, subject);
    tag->AddChildWithText(u"body"_s, body);
    return tag;
}

std::unique_ptr<TXMLTag> BuildBroadcastStanza(
    const QString& id, const QString& to, const QString& subject, const QString& body, const TXMLTag& x)
{
    auto tag = BuildBroadcastHead(id, to, subject, body);
    tag->AddChildWithText(u"reply"_s, u"no"_s);
    // The copy leaves x with the caller, so SendBroadcast can build one extension and use it for
    // every recipient.
    tag->AddNode(TXMLTag::CreateCopy(x));
    return tag;
}

// ---- helpers of the format tool bar and the boxes ----

const std::vector<TNamedColor>& BroadcastColors()
{
    // Built on the first call and shared afterwards. The entries hold text keys instead of texts,
    // so the names are looked up each time a box is filled.
    static const std::vector<TNamedColor> colors {
        { QColor(0, 0, 0), "1029_fac" },
        { QColor(0x80, 0, 0), "1030_fac" },
        { QColor(0, 0x80, 0), "1031_fac" },
        { QColor(0x80, 0x80, 0), "1032_fac" },
        { QColor(0, 0, 0x80), "1033_fac" },
        { QColor(0x80, 0, 0x80), "1034_fac" },
        { QColor(0, 0x80, 0x80), "1035_fac" },
        { QColor(0x80, 0x80, 0x80), "1036_fac" },
        { QColor(0xC0, 0xC0, 0xC0), "1037_fac" },
        { QColor(0xFF, 0, 0), "1038_fac" },
        { QColor(0, 0xFF, 0), "1039_fac" },
        { QColor(0xFF, 0xFF, 0), "1040_fac" },
        { QColor(0, 0, 0xFF), "1041_fac" },
        { QColor(0xFF, 0, 0xFF), "1042_fac" },
        { QColor(0, 0xFF, 0xFF), "1043_fac" },
        { QColor(0xFF, 0xFF, 0xFF), "1044_fac" },
    };
    return colors;
}

void FillFontBoxes(QComboBox& names, QComboBox& sizes)
{
    QStringList families = QFontDatabase::families();
    // The test is case-sensitive: a family beginning with a small "w" stays. A body font left out
    // here shows as an empty name box, and ApplyToolbarFormat then keeps the default face.
    families.removeIf([](const QString& name) { return name.startsWith(u'W'); });
    families.sort();
    names.addItems(families);
    for (int size = 6; size <= 32; ++size)
        sizes.addItem(QString::number(size));
}

void FillColorBox(QComboBox& colors)
{
    for (const TNamedColor& named : BroadcastColors()) {
        QPixmap swatch(12, 12);
        swatch.fill(named.Color);
        // The colour goes in as item data. txtMsgSelectionChange finds the entry by it and
        // ApplyToolbarFormat reads it back, so neither depends on the translated name.
        colors.addItem(QIcon(swatch), LangStr("BROADCAST", named.Key), named.Color);
    }
}

void AddEditMenu(TQeRichEdit& box, const std::function<void()>& paste)
{
    // With this policy Qt builds the pop-up from the actions added to the box. The box is also
    // their parent and the context of the connections, so the handlers that capture it by
    // reference do not run after it is gone.
    box.setContextMenuPolicy(Qt::ActionsContextMenu);
    auto add = [&box](const QString& name, const char* key, std::function<void()> run) {
        auto* action = new QAction(LangStr("BROADCAST", key), &box);
        action->setObjectName(name);
        QObject::connect(action, &QAction::triggered, &box, std::move(run));
        box.addAction(action);
    };
    add(u"copytxt"_s, "1023_fac", [&box] { box.copy(); });
    add(u"cuttxt"_s, "1024_fac", [&box] { box.cut(); });
    // An empty paste function tests false, and the box's own paste is used.
    add(u"pastetxt"_s, "1025_fac", paste ? paste : std::function<void()>([&box] { box.paste(); }));
}

// The surplus goes from the end of the text, wherever the user typed. With a limit of 512 and 515
// characters in the box, SetSel(512, 3) selects the last three and the empty insert removes them.
void LimitLength(TQeRichEdit& box, int maxLength, const std::function<void()>& cut)
{
    const int length = box.TextLength();
    if (length <= maxLength || box.isReadOnly())
        return;
    {
        // Removing the surplus would emit textChanged and lead back here through the composer's
        // connection. The block ends before cut runs, so the callback finds the box's signals
        // working again.
        const QSignalBlocker blocker(&box);
        const int caret = box.SelStart();
        box.SetSel(maxLength, length - maxLength);
        box.InsertText(QString());
        // A caret inside the removed part, say at 515, lands on 512; one further left stays where
        // it was.
        box.SetSel(std::min(caret, maxLength), 0);
    }
    // Nothing goes unnoticed: the user hears what the box left out.
    if (cut)
        cut();
}

QString CutNotice(int maxLength)
{
    return LangStr("ChatWin", "002_msg") + QString::number(maxLength) + LangStr("ChatWin", "003_msg");
}

TSubjectMemo::TSubjectMemo(int maxLength, QWidget* parent)
    : QPlainTextEdit(parent)
    , maxLength_(maxLength)
{
    // Tab moves on to the next control instead of putting a tab into the subject.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = toPlainText();
        if (text.size() <= maxLength_)
            return;
        {
            // setPlainText would emit textChanged again. It also puts the caret at the start, so
            // the caret is moved to the end for typing to go on.
            const QSignalBlocker blocker(this);
            setPlainText(text.left(maxLength_));
            moveCursor(QTextCursor::End);
        }
        if (OnCut)
            OnCut();
    });
}

// Returning without calling the base class is what keeps the break out; other keys take the normal
// path.
void TSubjectMemo::keyPressEvent(QKeyEvent* event)
{
    // No line breaks in a subject.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        return;
    QPlainTextEdit::keyPressEvent(event);
}

// ---- the composer ----

TfrmBroadcastMsg* TfrmBroadcastMsg::Current()
{
    return currentBroadcast;
}

// The contacts matter only when a composer is made; one that is already open is brought to the
// front with its contents as they are.
TfrmBroadcastMsg* TfrmBroadcastMsg::Show(
    const TBroadcastEnvironment& environment, const QStringList& contacts)
{
    if (!currentBroadcast) {
        // The constructor dereferences both the context and the session. Session() is null when
        // either is missing, so this one test covers both.
        if (!environment.Session())
            return nullptr;
        currentBroadcast = CreateDockable<TfrmBroadcastMsg>(environment, contacts);
    }
    currentBroadcast->show();
    currentBroadcast->raise();
    currentBroadcast->activateWindow();
    return currentBroadcast;
}

// Needs a context with an active session, which Show checks first. The environment is copied, but
// the session is held by reference and has to outlive the window.
TfrmBroadcastMsg::TfrmBroadcastMsg(const TBroadcastEnvironment& environment, const QStringList& contacts)
    : TfrmDockable(*environment.Context, environment.Windows)
    , environment_(environment)
    , session_(*environment.Session())
    , pickerContext_ { session_, environment.StatusImages }
    , privateChat_(environment.CreatePrivateChat())
{
    setObjectName(u"frmBroadcastMsg"_s);
    // Closing also frees the window, so nothing may rely on it after close() has taken effect.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowTitle(LangStr("RiloMain", "016_men"));
    setFixedSize(533, 377);

    GroupBox1
        = Named(new QGroupBox(LangStr("BROADCAST", "1001_fac"), this), u"GroupBox1"_s, { 8, 6, 185, 363 });
    livRoster = Named(new TPickerListView(true, GroupBox1), u"livRoster"_s, { 6, 20, 173, 337 });
    lblSubject1
        = Named(new QLabel(LangStr("BROADCAST", "1002_fac"), this), u"lblSubject1"_s, { 203, 8, 120, 18 });
    txtSendSubject
        = Named(new TSubjectMemo(kBroadcastSubjectMax, this), u"txtSendSubject"_s, { 203, 27, 322, 42 });
    Label1 = Named(new QLabel(LangStr("BROADCAST", "1003_fac"), this), u"Label1"_s, { 203, 74, 120, 18 });
    cboFontName = Named(new QComboBox(this), u"cboFontName"_s, { 203, 94, 100, 22 });
    cboFontSize = Named(new QComboBox(this), u"cboFontSize"_s, { 306, 94, 44, 22 });
    BoldButton = StyleButton(this, u"BoldButton"_s, u"B"_s, 353);
    ItalicButton = StyleButton(this, u"ItalicButton"_s, u"I"_s, 376);
    UnderlineButton = StyleButton(this, u"UnderlineButton"_s, u"U"_s, 399);
    ColorComboBox1 = Named(new QComboBox(this), u"ColorComboBox1"_s, { 424, 94, 77, 22 });
    EmoticonsButton = Named(new QToolButton(this), u"EmoticonsButton"_s, { 503, 94, 22, 22 });
    txtMsg = Named(new TQeRichEdit(this), u"txtMsg"_s, { 203, 120, 322, 215 });
    Button1
        = Named(new QPushButton(LangStr("BROADCAST", "1004_fac"), this), u"Button1"_s, { 369, 343, 75, 26 });
    Button2
        = Named(new QPushButton(LangStr("BROADCAST", "1005_fac"), this), u"Button2"_s, { 450, 343, 75, 26 });

    QFont bold = BoldButton->font();
    bold.setBold(true);
    BoldButton->setFont(bold);
    QFont italic = ItalicButton->font();
    italic.setItalic(true);
    ItalicButton->setFont(italic);
    QFont underline = UnderlineButton->font();
    underline.setUnderline(true);
    UnderlineButton->setFont(underline);
    // Without pictures the button stays blank, and EmoticonChosen turns down every index.
    if (environment_.Display && environment_.Display->MsnImages.Count() > 0)
        EmoticonsButton->setIcon(QIcon(QPixmap::fromImage(environment_.Display->MsnImages.Image(0))));

    txtMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtMsg->SetAutoUrlDetect(true);
    AddEditMenu(*txtMsg);

    // The body's font is the tool bar's first choice.
    FillFontBoxes(*cboFontName, *cboFontSize);
    FillColorBox(*ColorComboBox1);
    // The face comes from the text table under Traditional Chinese and from the box's default
    // attributes otherwise. If that leaves it empty, the widget's own font family is used.
    TCharAttributes font = txtMsg->DefAttributes();
    if (TraditionalChinese())
        font.face = LangStr("BROADCAST", "1046_msg");
    if (font.face.isEmpty())
        font.face = txtMsg->font().family();
    // Set before the tool bar is loaded for the first time, so the controls open showing the
    // body's font.
    txtMsg->SetDefAttributes(font);
    txtMsgSelectionChange();

    Recipients = std::make_unique<TRecipientList>(pickerContext_, livRoster,
        TRecipientList::TRules { LangStr("ChatWin", "060_msg"), LangStr("ChatWin", "061_msg"), true },
        [this](const QString& text) { Toast(text); });
    Recipients->Fill(contacts);

    // A lost connection closes the composer, since its session can no longer send. The guarded
    // pointer makes the callback do nothing once the window is gone.
    sessionListener_ = session_.Listen(
        u"/session"_s, [self = QPointer<TfrmBroadcastMsg>(this)](const QString& event, TXMLTag*) {
            if (self && event == EventSessionDisconnected)
                self->close();
        });

    // The controls are connected last, so filling the boxes and loading the first font above does
    // not run ApplyToolbarFormat.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(txtMsg, &QTextEdit::cursorPositionChanged, this, [this] { txtMsgSelectionChange(); });
    connect(txtMsg, &QTextEdit::textChanged, this,
        [this] { LimitLength(*txtMsg, kBroadcastBodyMax, [this] { Toast(CutNotice(kBroadcastBodyMax)); }); });
    txtSendSubject->OnCut = [this] { Toast(CutNotice(kBroadcastSubjectMax)); };
    connect(EmoticonsButton, &QToolButton::clicked, this, [this] { EmoticonsButtonClick(); });
    for (QComboBox* box : { cboFontName, cboFontSize, ColorComboBox1 })
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ApplyToolbarFormat(); });
    for (QToolButton* button : { BoldButton, ItalicButton, UnderlineButton })
        connect(button, &QToolButton::clicked, this, [this] { ApplyToolbarFormat(); });
}

TfrmBroadcastMsg::~TfrmBroadcastMsg()
{
    // The guarded pointer would clear itself only later in the destruction; clearing it here keeps
    // Current from handing out a half-destroyed composer. The comparison leaves the entry of
    // another instance alone.
    if (currentBroadcast == this)
        currentBroadcast = nullptr;
}

void TfrmBroadcastMsg::Toast(const QString& text)
{
    environment_.ShowToast(this, text);
}

void TfrmBroadcastMsg::FocusSubject()
{
    txtSendSubject->setFocus();
}

void TfrmBroadcastMsg::FocusBody()
{
    txtMsg->setFocus();
}

void TfrmBroadcastMsg::txtMsgSelectionChange()
{
    // Changing an index emits currentIndexChanged. Without the flag, ApplyToolbarFormat would
    // reformat the whole body on a mere caret move.
    Updating = true;
    const TCharAttributes font = txtMsg->SelAttributes();
    cboFontName->setCurrentIndex(cboFontName->findText(font.face));
    cboFontSize->setCurrentIndex(cboFontSize->findText(QString::number(qRound(font.size))));
    BoldButton->setChecked(font.bold);
    ItalicButton->setChecked(font.italic);
    UnderlineButton->setChecked(font.underline);
    ColorComboBox1->setCurrentIndex(ColorComboBox1->findData(font.color));
    Updating = false;
}

// Starts from the default attributes, so a box without a choice leaves its value as it was. The
// result goes both to the defaults and to the text already in the box.
void TfrmBroadcastMsg::ApplyToolbarFormat()
{
    if (Updating)
        return;
    TCharAttributes font = txtMsg->DefAttributes();
    if (!cboFontName->currentText().isEmpty())
        font.face = cboFontName->currentText();
    if (cboFontSize->currentIndex() >= 0)
        font.size = cboFontSize->currentText().toInt();
    font.bold = BoldButton->isChecked();
    font.italic = ItalicButton->isChecked();
    font.underline = UnderlineButton->isChecked();
    if (ColorComboBox1->currentIndex() >= 0)
        font.color = ColorComboBox1->currentData().value<QColor>();
    Updating = true;
    // The attributes are applied to a selection, so the whole text is selected for a moment. The
    // caret position is kept and set again afterwards with nothing selected; an earlier selection
    // is not restored.
    const int caret = txtMsg->SelStart();
    txtMsg->SetDefAttributes(font);
    txtMsg->SetSel(0, -1);
    txtMsg->SetSelAttributes(font);
    txtMsg->SetSel(caret, 0);
    Updating = false;
}

void TfrmBroadcastMsg::EmoticonsButtonClick()
{
    // A full body is turned down before the picker opens. EmoticonChosen checks again at the time
    // of the choice, when it also takes the selection into account.
    if (CodePageLength(txtMsg->Text()) >= kBroadcastBodyMax) {
        Toast(LangStr("BROADCAST", "1009_msg"));
        FocusBody();
        return;
    }
    const TImageList* images = environment_.Display ? &environment_.Display->MsnImages : nullptr;
    // The choice comes back through a callback, so a guarded pointer is passed: if the composer
    // has gone by then, the choice is dropped.
    EmoticonPicker(images)->ShowAt(
        *EmoticonsButton, [self = QPointer<TfrmBroadcastMsg>(this)](bool firstSet, int index) {
            if (self)
                self->EmoticonChosen(firstSet, index);
        });
}

void TfrmBroadcastMsg::EmoticonChosen(bool, int index)
{
    if (!environment_.Display || index < 0 || index >= environment_.Display->MsnImages.Count())
        return;
    // Counts the selection as replaced and the picture as one. A length of 511 with nothing
    // selected gives 512 and goes in, 512 gives 513 and is refused, and 512 with one character
    // selected fits again.
    if (kBroadcastBodyMax < CodePageLength(txtMsg->Text()) - txtMsg->SelLength() + 1) {
        Toast(LangStr("ChatWin", "002_msg") + QString::number(kBroadcastBodyMax)
            + LangStr("BROADCAST", "1010_msg"));
        return;
    }
    try {
        InsertPictureObject(*txtMsg, environment_.Display->MsnImages.Image(index), index);
    } catch (const std::exception&) {
        // A picture that cannot go in is left out.
    }
}

// A check that fails returns with the window and its contents still there, so the user can correct
// them and press again. Only when every check has passed does it send and close.
void TfrmBroadcastMsg::Button1Click()
{
    const QString subject = Trim(txtSendSubject->toPlainText());
    if (subject.isEmpty()) {
        Toast(LangStr("BROADCAST", "1007_msg"));
        FocusSubject();
        return;
    }
    QString body = txtMsg->Text();
    if (body.isEmpty()) {
        Toast(LangStr("BROADCAST", "1006_msg"));
        FocusBody();
        return;
    }
    // The plug-ins work on a local copy of the text. If they empty it, sending stops without a
    // toast; otherwise the byte check below measures what they left.
    environment_.NotifyBeforeMessage(privateChat_.get(), body);
    if (body.isEmpty())
        return;
    if (subject.size() > kBroadcastSubjectMax) {
        Toast(LangStr("BROADCAST", "1002_fac") + LangStr("BROADCAST", "1008_msg")
            + QString::number(subject.size()) + LangStr("BROADCAST", "1010_msg"));
        FocusSubject();
        return;
    }
    // Typing is cut at 512 characters, but this limit counts bytes of the code page: 512 two-byte
    // characters make 1024 and still pass.
    if (const int bytes = CodePageLength(body); bytes > kBroadcastSendMax) {
        Toast(LangStr("BROADCAST", "1009_msg") + QString::number(bytes) + LangStr("BROADCAST", "1010_msg"));
        FocusBody();
        return;
    }
    std::vector<TJabberRosterItem*> recipients = Recipients->SelectedItems();
    // Ticked contacts who are denied or blocked drop out silently; a toast follows only when
    // nobody is left.
    std::erase_if(
        recipients, [](const TJabberRosterItem* item) { return item->IsDenied() || item->IsBlocked(); });
    if (recipients.empty()) {
        Toast(LangStr("BROADCAST", "1001_fac"));
        return;
    }
    SendBroadcast(recipients);
    close();
}

void TfrmBroadcastMsg::Button2Click()
{
    close();
}

// Filters and formats the content once, then sends it to each recipient in a stanza with an id of
// its own. The recipients are taken as given, so the caller has to filter them first.
void TfrmBroadcastMsg::SendBroadcast(const std::vector<TJabberRosterItem*>& recipients)
{
    // Positions of the pictures count from the text as sent, without the blanks Trim cuts.
    const QString typed = txtMsg->Text();
    QString text = FilterText(Trim(typed));
    // For example, with two blanks in front, a picture at position 5 of the box belongs at
    // position 3 of the trimmed text.
    std::vector<TEmbeddedPicture> pictures = InputPictures(*txtMsg, LeadingTrimmed(typed));
    // The text and the pictures are passed together, so that the positions can follow the changed
    // line ends.
    StanzaLineEnds(text, pictures);
    // Text made of blanks passes the button's test for an empty body and ends here after trimming:
    // the box is cleared and nothing is sent.
    if (text.isEmpty()) {
        txtMsg->clear();
        return;
    }
    // The whole body's format describes it.
    txtMsg->SetSel(0, -1);
    const TFormatTags format
        = BuildFormatTags(text, pictures, txtMsg->PictureCount(), FontSpecOf(txtMsg->SelAttributes()));
    const QString subject = FilterText(Trim(txtSendSubject->toPlainText()));
    // Only the id and the address differ from one stanza to the next. Each stanza is freed at the
    // end of its turn, once its XML text has been handed to the session.
    for (const TJabberRosterItem* item : recipients) {
        const std::unique_ptr<TXMLTag> stanza
            = BuildBroadcastStanza(session_.NewID(), item->jid->FullJid(), subject, format.Body, *format.X);
        session_.SendText(stanza->ToXml());
    }
}

} // namespace rilo
