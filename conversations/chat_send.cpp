// What leaves a chat window: typed messages, plug-in texts, typing notices, the block notice,
// and the input box's keys, font and emoticons.

#include "conversations/chat_form.h"

#include "conversations/code_page_text.h"
#include "conversations/format_extension.h"
#include "conversations/history_file.h"
#include "conversations/input_box.h"
#include "conversations/message_display.h"
#include "conversations/rich_edit/frm_emoticons.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_chat.h"
#include "core/jabber_message.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"
#include "text/language_strings.h"
#include "text/text_filter.h"
#include "ui/exec_owned.h"
#include "ui/modal_form_manager.h"
#include "ui/riser_window.h"

#include <QDateTime>
#include <QFontDialog>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace rilo {

// ---- sending ----

void TfrmChat::SendInput()
{
    // Focus goes back to the box first, so after a click on the send button the user can type on
    // even when nothing is sent.
    MsgOut2->setFocus();
    if (MsgOut2->TextLength() == 0)
        return;
    // Positions of the pictures count from the text as sent, without the blanks Trim cuts.
    const QString typed = MsgOut2->Text();
    // With two blanks before "hi" and a picture after it, the picture sits at 4 in the box but at
    // 2 in the trimmed text; the second argument carries that difference of 2.
    SendChatMessage(Trim(typed), LeadingTrimmed(typed));
}

// The block check comes first because it uses up the typed text itself. A blocked attempt also
// returns before the auto-close, so the notice it wrote stays on screen.
void TfrmChat::btnSendClick()
{
    if (CheckBlockedOnSend())
        return;
    SendInput();
    if (menAutoClose->isChecked())
        close();
}

// Everything taken from the box (pictures, picture count, font) must be read before the box is
// cleared, and the plug-ins must see the text before the format tags are built from it. Stanza,
// display and history then all use the same message object.
void TfrmChat::SendChatMessage(const QString& typed, int leading)
{
    QString text = FilterText(typed);
    std::vector<TEmbeddedPicture> pictures = InputPictures(*MsgOut2, leading);
    StanzaLineEnds(text, pictures);
    // Input of blanks alone arrives here as an empty text: the box is emptied and neither
    // plug-ins, peer nor history see anything.
    if (text.isEmpty()) {
        MsgOut2->clear();
        return;
    }
    // Without a controller there is no chat object to hand over, so the plug-ins are called only
    // when both the controller and the plug-in service exist.
    TVexaChat* chat = controller_ ? controller_->ChatObject() : nullptr;
    if (controller_ && environment_.Plugins)
        environment_.Plugins->NotifyBeforeMessage(chat, text);

    // Built after the plug-ins' call, since that call may have changed the text. From here on the
    // body is the one the format builder returns.
    TFormatTags format = BuildFormatTags(text, pictures, MsgOut2->PictureCount(), InputFont());
    text = format.Body;
    MsgOut2->clear();

    auto message = TJabberMessage::CreateTo(peerJid_, u"chat"_s, format.Body, QString());
    message->SetThread(QString());
    message->nick = session_.GetUsername();
    message->outgoing = true;
    lastSentId_ = session_.NewID();
    awaitingComposing_ = true;
    message->id = lastSentId_;
    std::unique_ptr<TXMLTag> tag = message->ToTag();
    // X moves into the stanza and is empty afterwards; Ft and El stay with format, because the
    // display and the history entry below still need them.
    tag->AddNode(std::move(format.X));
    if (controller_ && environment_.Plugins) {
        // The stanza is already built, so a change a plug-in makes to the text here no longer
        // reaches the peer; only the returned XML is added.
        const QString extra = environment_.Plugins->NotifyAfterMessage(chat, text);
        if (!extra.isEmpty())
            tag->AppendXml(extra);
    }
    // The stanza is given away here. What follows must work from the message and the format tags,
    // not from the tag.
    SendStanza(std::move(tag));

    DisplayFormattedMessage(
        *environment_.Display, session_.Prefs(), *message, *MsgList, format.Ft.get(), format.El.get());
    if (session_.Prefs().GetBool(u"log"_s))
        LogEntry(BuildHistoryEntry(ownUser_, peerUser_, *message, format.Ft.get(), format.El.get()));
}

// Sends a plug-in's own text without touching the input box. Unlike SendChatMessage it carries the
// given RTF and a thread ID, builds no format tags, and itself neither displays nor logs the
// message.
void TfrmChat::SendFromPlugin(const QString& given, const QByteArray& rtf)
{
    QString text = given;
    TVexaChat* chat = controller_ ? controller_->ChatObject() : nullptr;
    if (controller_ && environment_.Plugins)
        environment_.Plugins->NotifyBeforeMessage(chat, text);
    // Tested after the notification, so a plug-in can stop the message by emptying its text.
    if (text.isEmpty())
        return;
    if (threadId_.isEmpty())
        threadId_ = MakeThreadId();
    auto message = TJabberMessage::CreateTo(peerJid_, u"chat"_s, Trim(text), QString());
    message->SetThread(threadId_);
    message->nick = session_.GetUsername();
    message->outgoing = true;
    message->SetRtf(rtf);
    lastSentId_ = session_.NewID();
    awaitingComposing_ = true;
    message->id = lastSentId_;
    std::unique_ptr<TXMLTag> tag = message->ToTag();
    // The jabber:x:event element with "composing" asks the receiving client to report when its
    // user is typing. In SendChatMessage the extra element comes from the format tags instead.
    TXMLTag* x = tag->AddChild(u"x"_s);
    x->SetAttr(u"xmlns"_s, u"jabber:x:event"_s);
    x->AddChild(u"composing"_s);
    if (controller_ && environment_.Plugins) {
        const QString extra = environment_.Plugins->NotifyAfterMessage(chat, text);
        if (!extra.isEmpty())
            tag->AppendXml(extra);
    }
    SendStanza(std::move(tag));
}

// Makes the window's thread ID once and returns the same one on later calls. The stamp goes down
// to the minute: 5 March 2024, 14:07 gives "030520241407", followed by the peer, user and server
// before hashing.
QString TfrmChat::MakeThreadId()
{
    if (!threadId_.isEmpty())
        return threadId_;
    const QString stamp = QDateTime::currentDateTime().toString(u"MMddyyyyHHmm"_s);
    const QString seed = stamp + peerJid_ + session_.GetUsername() + session_.GetServer();
    threadId_ = Sha1Hex(RestrictToAnsi(seed));
    return threadId_;
}

// Returns true when the text was dealt with here and must not be sent. If both sides block each
// other, the notice about the user's own block wins.
bool TfrmChat::CheckBlockedOnSend()
{
    QString notice;
    if (peerBlocked_)
        notice = LangStr("ChatWin", "058_msg");
    else if (peerBlocksUs_)
        notice = LangStr("ChatWin", "059_msg");
    else
        return false;
    notice = FormatLangStr(notice, { peerNick_ });
    // The notice goes in blue at the margin, then the unsent text in grey with an indent of 9. The
    // text has to be copied to the list before the box is cleared, or it would be lost.
    AppendNoticeLine(notice + u"："_s + u"\r\n"_s, QColor(0, 0, 255), 0);
    AppendNoticeLine(MsgOut2->Text(), QColor(0x80, 0x80, 0x80), 9);
    MsgOut2->clear();
    return true;
}

// The empty selection at the end makes the indent and colour apply to the coming text only, so
// both must be set before the insertion. Callers supply their own line break.
void TfrmChat::AppendNoticeLine(const QString& text, const QColor& color, double indent)
{
    MsgList->SetSel(MsgList->TextLength(), 0);
    MsgList->SetParaIndent(indent, 0);
    TCharAttributes attributes = MsgList->DefAttributes();
    attributes.color = color;
    MsgList->SetSelAttributes(attributes);
    MsgList->InsertText(text);
}

// ---- typing notices ----

bool TfrmChat::PeerOnline() const
{
    return peerId_ && session_.PPDB().FindPres(peerId_->BareJid(), QString()) != nullptr;
}

// State "0" reports that typing began and "1" that it ended. "tip" is not one of XMPP's standard
// message types, so the receiving client has to know it.
void TfrmChat::SendTypingNotice(const QString& state)
{
    TXMLTag notice(u"message"_s);
    notice.SetAttr(u"id"_s, session_.NewID());
    notice.SetAttr(u"type"_s, u"tip"_s);
    notice.SetAttr(u"to"_s, peerJid_);
    notice.SetAttr(u"state"_s, state);
    session_.SendText(notice.ToXml());
}

// Only the first key of a run sends a notice. Typing "hi" sends "0" at the h and nothing at the i;
// deleting both sends "1" once, and further releases in the empty box send nothing. Text of blanks
// alone counts as empty.
void TfrmChat::MsgOut2KeyUp()
{
    if (!PeerOnline())
        return;
    if (!Trim(RestrictToAnsi(MsgOut2->Text())).isEmpty()) {
        typingSent_ = true;
        if (typingKeyCount_++ == 0) {
            SendTypingNotice(u"0"_s);
            emptyKeyCount_ = 0;
        }
    } else if (emptyKeyCount_++ == 0) {
        MsgOut2Exit();
    }
}

// Reached by leaving the box or by emptying it. typingSent_ keeps a second call from sending "1"
// again, and the reset happens even when the peer is offline, so the next text starts a new run.
void TfrmChat::MsgOut2Exit()
{
    if (PeerOnline() && typingSent_ && session_.Active())
        SendTypingNotice(u"1"_s);
    typingSent_ = false;
    typingKeyCount_ = 0;
}

void TfrmChat::MsgOut2Change()
{
    // The box holds at most kMaxInput characters: what goes past is cut off at the end.
    if (const int length = MsgOut2->TextLength(); length > kMaxInput) {
        // Cutting the text changes the box again; with its signals blocked, that does not call
        // this method a second time. A caret beyond the limit moves back to the limit.
        const QSignalBlocker blocker(MsgOut2);
        const int caret = MsgOut2->SelStart();
        MsgOut2->SetSel(kMaxInput, length - kMaxInput);
        MsgOut2->InsertText(QString());
        MsgOut2->SetSel(std::min(caret, kMaxInput), 0);
    }
    // Set after the cut. The enabled state also decides whether Enter and Alt+S send, as InputKey
    // asks the button.
    const bool hasText = MsgOut2->TextLength() > 0;
    btnSend->setEnabled(hasText);
    labSend->setEnabled(hasText);
}

bool TfrmChat::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == MsgOut2) {
        if (event->type() == QEvent::KeyPress) {
            // Starts as true, so a key whose handling breaks off with an exception held back by
            // Guarded is not passed on to the box.
            bool consumed = true;
            Guarded([&] { consumed = InputKey(static_cast<QKeyEvent*>(event)); });
            if (consumed)
                return true;
        }
        // A held key produces repeated release events; only the real release counts for the typing
        // notices.
        if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
            MsgOut2KeyUp();
        if (event->type() == QEvent::FocusOut)
            MsgOut2Exit();
    }
    return TfrmDockable::eventFilter(watched, event);
}

bool TfrmChat::InputKey(QKeyEvent* key)
{
    // Masking drops the keypad flag. Otherwise Enter on the number pad would not compare equal to
    // "no modifier" and would not send.
    const Qt::KeyboardModifiers modifiers
        = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (key->key() == Qt::Key_Escape || (modifiers == Qt::ControlModifier && key->key() == Qt::Key_W)) {
        close();
        return true;
    }
    // Must stand before the general Alt rule below, which would swallow the key without sending.
    if (modifiers == Qt::AltModifier && key->key() == Qt::Key_S) {
        if (btnSend->isEnabled())
            btnSendClick();
        return true;
    }
    // Other keys with Alt never reach the box (Alt+F4 goes to the window manager).
    if (modifiers.testFlag(Qt::AltModifier) && key->key() != Qt::Key_F4)
        return true;
    // The key is consumed even while sending is disabled, so Enter never puts an empty line into
    // the box. Shift+Enter matches no rule here and goes to the box.
    if (enter && modifiers == Qt::NoModifier) {
        if (btnSend->isEnabled())
            btnSendClick();
        return true;
    }
    if (enter && modifiers == Qt::ControlModifier) {
        // A line break in the box.
        MsgOut2->InsertText(u"\v"_s);
        return true;
    }
    return false;
}

// ---- font and emoticons ----

TFontSpec TfrmChat::InputFont() const
{
    return FontSpecOf(MsgOut2->DefAttributes());
}

// Sets the font for text still to come and for the text already there. A font sized in pixels
// reports a point size of -1 and gets 9 points. The final SetSel drops the selection, which the
// next key would otherwise replace.
void TfrmChat::SetInputFont(const QFont& font, const QColor& color)
{
    TCharAttributes attributes(
        font.family(), font.pointSizeF() > 0 ? font.pointSizeF() : 9, color, font.bold());
    attributes.italic = font.italic();
    attributes.underline = font.underline();
    attributes.strikeOut = font.strikeOut();
    MsgOut2->SetDefAttributes(attributes);
    MsgOut2->selectAll();
    MsgOut2->SetSelAttributes(attributes);
    MsgOut2->SetSel(MsgOut2->TextLength(), 0);
}

void TfrmChat::btnFontClick()
{
    const TCharAttributes current = MsgOut2->DefAttributes();
    QFont initial(current.face);
    initial.setPointSizeF(current.size);
    initial.setBold(current.bold);
    initial.setItalic(current.italic);
    initial.setUnderline(current.underline);
    initial.setStrikeOut(current.strikeOut);
    // Registered while it is open, like the window's other dialogs. On the heap: it goes with
    // the window if the window goes while it runs.
    auto* dialog = new QFontDialog(initial, this);
    int result = QDialog::Rejected;
    std::unique_ptr<QFontDialog> ran;
    {
        const TModalRegistration registered(
            environment_.ModalForms, dialog, TModalFormManager::CloseModeCancel);
        ran = ExecOwned(dialog, result);
    }
    // No dialog comes back when it went down with the window. This object may then be gone too, so
    // no member may be used before this test.
    if (!ran || result != QDialog::Accepted)
        return;
    const QFont chosen = ran->selectedFont();
    // The font dialog is given no colour, so the current one is carried over.
    SetInputFont(chosen, current.color);
    if (environment_.Portraits && peerId_)
        environment_.Portraits->SaveContactFont(session_.GetBareJid(), peerId_->BareJid(), chosen);
}

void TfrmChat::btnFaceClick()
{
    TfrmEmoticons* picker = EmoticonPicker(&environment_.Display->MsnImages);
    // The guarded pointer covers a choice that arrives after the window was closed and deleted.
    picker->ShowAt(*btnFont, [self = QPointer<TfrmChat>(this)](bool, int index) {
        if (self)
            self->EmoticonChosen(index);
    });
}

void TfrmChat::EmoticonChosen(int index)
{
    const TImageList& images = environment_.Display->MsnImages;
    if (index < 0 || index >= images.Count())
        return;
    const int used = CodePageLength(MsgOut2->Text());
    // The picture counts as one character and replaces the selection. A full box with nothing
    // selected refuses it; with one character selected it just fits.
    if (kMaxInput < used - MsgOut2->SelLength() + 1) {
        ShowRiserPlain(this,
            LangStr("ChatWin", "002_msg") + QString::number(kMaxInput) + LangStr("BROADCAST", "1010_msg"));
        return;
    }
    InsertEmoticonPicture(*MsgOut2, images.Image(index), index);
}

// A missing picture or a standard exception during insertion becomes false, so a failed emoticon
// does not disturb the caller.
bool TfrmChat::InsertEmoticonPicture(TQeRichEdit& edit, const QImage& picture, int imageIndex)
{
    try {
        if (picture.isNull())
            return false;
        InsertPictureObject(edit, picture, imageIndex);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace rilo
