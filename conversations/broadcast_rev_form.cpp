/*
 * Shows a received broadcast and turns the same window into the editor of its reply.
 * ShowReceivedBroadcast creates the window, and FormShow takes subject and body from the window's
 * own copy of the stanza and prepares the quote. The first press of the answer button swaps the
 * message for that quote and opens the box for writing; the second checks the text, sends it and
 * closes. Both answering and chatting first ask the session whether the sender is blocked.
 */
#include "conversations/broadcast_rev_form.h"

#include "conversations/broadcast_msg_form.h"
#include "conversations/code_page_text.h"
#include "conversations/format_extension.h"
#include "conversations/message_display.h"
#include "conversations/message_layout.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/event_names.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/session_context.h"
#include "core/xml_tag.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "text/text_filter.h"
#include "ui/qe_utils.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QKeyEvent>
#include <QMimeData>
#include <QScrollBar>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr double kBodyIndent = 9; // points

void InsertInColor(TQeRichEdit& view, const QString& text, const QColor& color)
{
    TCharAttributes attributes = view.SelAttributes();
    attributes.color = color;
    view.SetSelAttributes(attributes);
    view.InsertText(text);
}

// The colour comes from the application's palette: the button colour marks the box as read-only,
// the base colour as writable.
void SetBackground(TQeRichEdit& view, QPalette::ColorRole role)
{
    QPalette palette = view.palette();
    palette.setColor(QPalette::Base, QApplication::palette().color(role));
    view.setPalette(palette);
}

} // namespace

std::unique_ptr<TXMLTag> BuildBroadcastReply(
    const QString& id, const QString& to, const QString& subject, const QString& body)
{
    auto tag = BuildBroadcastHead(id, to, subject, body);
    tag->AddChild(u"rtf"_s);
    // FormShow looks for this very child and text to title a received message as a reply.
    tag->AddChildWithText(u"reply"_s, u"yes"_s);
    return tag;
}

// The session is dereferenced here, so the environment must have one; ShowReceivedBroadcast checks
// that first. The stanza is copied because FormShow reads it after the constructor has returned.
TfrmRevBroadcast::TfrmRevBroadcast(const TBroadcastEnvironment& environment, const TXMLTag& stanza)
    : environment_(environment)
    , session_(*environment.Session())
    , stanza_(TXMLTag::CreateCopy(stanza))
{
    setObjectName(u"frmRevBroadcast"_s);
    // The window deletes itself once closed, so it must be created with new, and pointers to it
    // end with the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFixedSize(329, 358);
    SenderJid = TJabberID(stanza.GetAttr(u"from"_s));

    auto place = [this](QWidget* control, const QString& name, const QRect& bounds) {
        control->setObjectName(name);
        control->setGeometry(bounds);
    };
    Label1 = new QLabel(LangStr("SMS", "1701_fac"), this);
    place(Label1, u"Label1"_s, { 8, 11, 50, 18 });
    edtSend = new QLineEdit(this);
    edtSend->setReadOnly(true);
    place(edtSend, u"edtSend"_s, { 60, 8, 261, 22 });
    Label2 = new QLabel(LangStr("BROADCAST", "1002_fac"), this);
    place(Label2, u"Label2"_s, { 8, 39, 50, 18 });
    auto* subject = new TSubjectMemo(kBroadcastSubjectMax, this);
    subject->OnCut = [this] { Toast(CutNotice(kBroadcastSubjectMax)); };
    txtSendSubject = subject;
    place(txtSendSubject, u"txtSendSubject"_s, { 60, 36, 261, 40 });
    MsgOut = new TQeRichEdit(this);
    // Read-only until a reply is written: the received text is never cut to the reply's limit.
    MsgOut->setReadOnly(true);
    place(MsgOut, u"MsgOut"_s, { 8, 84, 313, 232 });
    btnChat = new QPushButton(LangStr("BROADCAST", "1015_msg"), this);
    place(btnChat, u"btnChat"_s, { 84, 324, 75, 26 });
    btnAnswer = new QPushButton(LangStr("BROADCAST", "1011_msg"), this);
    place(btnAnswer, u"btnAnswer"_s, { 165, 324, 75, 26 });
    btnClose = new QPushButton(LangStr("ChatWin", "012_hit"), this);
    place(btnClose, u"btnClose"_s, { 246, 324, 75, 26 });

    AddEditMenu(*MsgOut, [this] { pastetxtClick(); });
    // Lets eventFilter set the text colour before the box handles a key.
    MsgOut->installEventFilter(this);
    // The reply is limited as the composer is; the received text it shows first is not.
    connect(MsgOut, &QTextEdit::textChanged, this,
        [this] { LimitLength(*MsgOut, kBroadcastBodyMax, [this] { Toast(CutNotice(kBroadcastBodyMax)); }); });
    connect(btnChat, &QPushButton::clicked, this, [this] { btnChatClick(); });
    connect(btnAnswer, &QPushButton::clicked, this, [this] { btnAnswerClick(); });
    connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });
    // The guarded pointer turns null when the window is destroyed, so a late event does nothing. A
    // lost session closes the window, together with a reply still being written.
    sessionListener_ = session_.Listen(
        u"/session"_s, [self = QPointer<TfrmRevBroadcast>(this)](const QString& event, TXMLTag*) {
            if (self && event == EventSessionDisconnected)
                self->close();
        });
}

TfrmRevBroadcast::~TfrmRevBroadcast() = default;

void TfrmRevBroadcast::Toast(const QString& text)
{
    environment_.ShowToast(this, text);
}

// Fills the window from the stanza and shows it. A missing subject or body counts as empty text.
// The insertions build on each other: caret to the end, heading line, indented body, final line
// break.
void TfrmRevBroadcast::FormShow()
{
    const TFormatExtension format = FindFormatExtension(*stanza_);
    const TXMLTag* subject = stanza_->FirstChild(u"subject"_s);
    const TXMLTag* body = stanza_->FirstChild(u"body"_s);
    const TXMLTag* reply = stanza_->FirstChild(u"reply"_s);
    Subject = subject ? subject->Text() : QString();
    Body = body ? body->Text() : QString();
    const bool isReply = reply && reply->Text() == u"yes"_s;
    const TJabberRosterItem* item = session_.Roster().Find(SenderJid.BareJid());
    // A sender outside the roster has no display name; the sender field then shows just the user
    // part in brackets.
    name_ = item ? item->GetDisplayName() : QString();
    const QString user = SenderJid.User();

    edtSend->setText(name_ + u" ("_s + user + u")"_s);
    setWindowTitle(isReply
            ? u" "_s + LangStr("BROADCAST", "1012_msg") + name_ + LangStr("BROADCAST", "1011_msg")
            : u" "_s + LangStr("BROADCAST", "1012_msg") + name_ + LangStr("BROADCAST", "1013_msg") + u" "_s);
    txtSendSubject->setPlainText(Subject);

    const TPrefController& prefs = session_.Prefs();
    MsgOut->SetSel(MsgOut->TextLength(), 0);
    MsgOut->SetParaIndent(0, 0);
    // The heading depends on the preferences yielding a time stamp, and it carries the time of
    // showing, not one from the stanza.
    if (const auto stamp = TimeStampText(prefs, QDateTime::currentDateTime()))
        InsertInColor(*MsgOut, stamp->Text + u" "_s + name_ + LangStr("ChatWin", "007_fac"),
            ColorFromValue(stamp->Color));
    InsertInColor(*MsgOut, u" "_s, ColorFromValue(prefs.GetInt(u"font_color"_s)));
    MsgOut->InsertText(u"\r\n"_s);
    MsgOut->SetParaIndent(kBodyIndent, 0);

    // Prepared here while name and user are at hand, and inserted when the user answers: a line of
    // 48 dashes, then sender and subject. The body is added at that point.
    QuoteText = u"\r\n"_s + QString(48, u'-') + u"\r\n"_s + LangStr("SMS", "1701_fac") + u"："_s + name_
        + u" ("_s + user + u")\r\n"_s + LangStr("BROADCAST", "1002_fac") + u"："_s + Subject + u"\r\n"_s;

    // Without a display the body goes in trimmed and as plain text, with no emoticons or sender's
    // format.
    if (environment_.Display)
        InsertTextWithEmoticonTags(*environment_.Display, *MsgOut, Body, format.Ft, format.El);
    else
        MsgOut->InsertText(Trim(Body));
    const TFontSpec font = DefaultBodyFont(prefs);
    MsgOut->SetSelAttributes(TCharAttributes(font.FaceName, font.PointSize, ColorFromValue(font.Color)));
    MsgOut->InsertText(u"\r\n"_s);
    // Scrolls to the end, so a message longer than the box opens at its last lines.
    MsgOut->verticalScrollBar()->setValue(MsgOut->verticalScrollBar()->maximum());

    SetBackground(*MsgOut, QPalette::Button);
    MsgOut->setReadOnly(true);
    txtSendSubject->setReadOnly(true);
    show();
    raise();
}

// True means the action must stop and the user has been told why. The session's answer also says
// which side set the block, and that picks the text.
bool TfrmRevBroadcast::RefuseBlocked(const QString& byUser, const QString& byContact)
{
    bool blockedByUser = false;
    if (!session_.CheckBlockJid(SenderJid, blockedByUser))
        return false;
    Toast(blockedByUser ? byUser : byContact);
    return true;
}

void TfrmRevBroadcast::btnChatClick()
{
    if (RefuseBlocked(u"您已经对改联系人设置了阻止"_s, u"该联系人已经对您设置了阻止"_s))
        return;
    // Without an OpenChat handler the name stays empty and no notice is given, but the window
    // still closes. A refusal above leaves it open.
    const QString peer = environment_.OpenChat
        ? environment_.OpenChat(SenderJid.BareJid(), SenderJid.Resource())
        : QString();
    if (!peer.isEmpty() && environment_.Context && environment_.Context->Shell)
        environment_.Context->Shell->DoNotify(
            u"notify_newchat"_s, u" "_s + LangStr("RiloMain", "092_msg") + u" "_s + peer, 29);
    close();
}

// Works in two steps, and the button's own caption holds the state: while it reads 1011_msg a
// press starts the reply, afterwards a press sends it. The two captions must therefore differ in
// every language, or the sending part is not reached.
void TfrmRevBroadcast::btnAnswerClick()
{
    txtSendSubject->setReadOnly(false);
    // Asked on both presses, since a block may be set while the reply is being written.
    if (RefuseBlocked(LangStr("ChatWin", "060_msg"), LangStr("ChatWin", "061_msg")))
        return;
    if (btnAnswer->text() == LangStr("BROADCAST", "1011_msg")) {
        // The prefix counts towards the limit: its four bytes leave kBroadcastSubjectMax - 4 for
        // the old subject, and the end is cut. Answering "Re: Lunch" gives "Re: Re: Lunch".
        txtSendSubject->setPlainText(LeftCodePageBytes(u"Re: "_s + Subject, kBroadcastSubjectMax));
        SetBackground(*MsgOut, QPalette::Base);
        MsgOut->clear();
        MsgOut->setFocus();
        btnAnswer->setText(LangStr("BROADCAST", "1004_fac"));
        // The quote in grey; a key pressed turns the insertion black again.
        TCharAttributes attributes = MsgOut->SelAttributes();
        attributes.color = QApplication::palette().color(QPalette::Dark);
        MsgOut->SetSelAttributes(attributes);
        MsgOut->InsertText(QuoteText);
        // The body goes in as received, without the emoticon and format handling that FormShow
        // applies.
        MsgOut->InsertText(Body + u" "_s);
        // Opened for writing only now, because the length limit spares a read-only box: a long
        // quote goes in whole.
        MsgOut->setReadOnly(false);
        // The quote alone may already use up the limit, so the user hears of it before typing.
        if (CodePageLength(MsgOut->Text()) >= kBroadcastBodyMax)
            Toast(LangStr("BROADCAST", "1022_msg"));
        return;
    }
    // The checks run from subject to body and stop at the first failure, with the window left open
    // and the text kept.
    const QString subject = Trim(txtSendSubject->toPlainText());
    if (subject.isEmpty()) {
        Toast(LangStr("BROADCAST", "1007_msg"));
        txtSendSubject->setFocus();
        return;
    }
    if (Trim(MsgOut->Text()).isEmpty()) {
        Toast(LangStr("BROADCAST", "1006_msg"));
        MsgOut->setFocus();
        return;
    }
    if (subject.size() > kBroadcastSubjectMax) {
        Toast(LangStr("BROADCAST", "1002_fac") + LangStr("BROADCAST", "1008_msg")
            + QString::number(subject.size()) + LangStr("BROADCAST", "1010_msg"));
        return;
    }
    // Counts bytes of the code page, not characters, and the quote counts too. A text of exactly
    // kBroadcastBodyMax bytes passes.
    if (const int bytes = CodePageLength(MsgOut->Text()); bytes > kBroadcastBodyMax) {
        Toast(LangStr("BROADCAST", "1009_msg") + LangText("BROADCAST", "1045_msg", u"您当前发送了"_s)
            + QString::number(bytes) + LangStr("BROADCAST", "1010_msg"));
        return;
    }
    // Sending reads the subject and text boxes, so it has to come before the close.
    SendReply();
    close();
}

void TfrmRevBroadcast::SendReply()
{
    // The emptiness check in btnAnswerClick saw the unfiltered text; when filtering leaves
    // nothing, no stanza is sent.
    const QString text = StanzaLineBreaks(FilterText(MsgOut->Text()));
    if (text.isEmpty())
        return;
    // The full JID directs the reply to the resource the broadcast came from, not just to the
    // account.
    session_.SendTag(BuildBroadcastReply(
        session_.NewID(), SenderJid.FullJid(), FilterText(Trim(txtSendSubject->toPlainText())), Trim(text)));
}

void TfrmRevBroadcast::btnCloseClick()
{
    close();
}

void TfrmRevBroadcast::pastetxtClick()
{
    // What the box cuts off is told by the box's limit.
    MsgOut->paste();
}

// The colour is set again at each key press, because the caret may have been moved into the quote.
// The event is passed on, so the key still does its work.
bool TfrmRevBroadcast::eventFilter(QObject* watched, QEvent* event)
{
    // The user's words stand out from the grey quote.
    if (watched == MsgOut && event->type() == QEvent::KeyPress && !MsgOut->isReadOnly()) {
        TCharAttributes attributes = MsgOut->SelAttributes();
        attributes.color = Qt::black;
        MsgOut->SetSelAttributes(attributes);
    }
    return QWidget::eventFilter(watched, event);
}

// Returns null and shows nothing without a session. The window owns itself, so a caller must not
// delete the result or rely on it after the close.
TfrmRevBroadcast* ShowReceivedBroadcast(const TBroadcastEnvironment& environment, const TXMLTag& stanza)
{
    if (!environment.Session())
        return nullptr;
    auto* window = new TfrmRevBroadcast(environment, stanza);
    window->FormShow();
    environment.ShowToast(window,
        LangStr("BROADCAST", "1026_msg") + u" "_s + window->SenderJid.User() + u" "_s
            + LangStr("BROADCAST", "1027_msg"));
    return window;
}

} // namespace rilo
