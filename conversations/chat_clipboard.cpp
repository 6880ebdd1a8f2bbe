/*
 * Handles Ctrl+C, Ctrl+X and Ctrl+V of the chat window so that emoticon pictures survive a copy.
 * Copy fills the clipboard and posts Copied, which marks the content as the window's own and
 * stores each picture's offset within the selection. A paste looks at that mark: own content gets
 * its pictures back, other content goes in as text. Any later clipboard change clears the mark.
 */
#include "conversations/chat_clipboard.h"

#include "conversations/chat_form.h"
#include "conversations/code_page_text.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "text/language_strings.h"
#include "ui/image_list.h"
#include "ui/riser_window.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

TChatClipboard::TChatClipboard(TfrmChat& form, const TImageList& emoticons)
    : QObject(&form)
    , form_(form)
    , emoticons_(emoticons)
{
    // Any change of the clipboard after the window's own copy makes it somebody else's.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, [this] { ownCopy_ = false; });
    form_.MsgList->installEventFilter(this);
    form_.MsgOut2->installEventFilter(this);
}

void TChatClipboard::Copy(TSource source)
{
    TQeRichEdit* edit = source == ViewCopy ? form_.MsgList : form_.MsgOut2;
    // Nothing selected copies nothing: the clipboard stays whoever's it was.
    if (edit->SelLength() == 0)
        return;
    edit->copy();
    // Posted, so that it comes after the clipboard's change notice of this very copy.
    QMetaObject::invokeMethod(
        this, [this, source] { Copied(source); }, Qt::QueuedConnection);
}

void TChatClipboard::Copied(TSource source)
{
    ownCopy_ = true;
    RememberCopiedEmoticons(source == ViewCopy ? *form_.MsgList : *form_.MsgOut2);
    // The cut deletes its selection last, by replacing it with nothing, because the pictures are
    // read from that selection just before.
    if (source == InputCut)
        form_.MsgOut2->InsertText(QString());
}

// Offsets count from the start of the selection. With a selection of 4 from position 5, pictures
// at 5 and 8 are stored as 0 and 3, and one at 9 lies outside.
void TChatClipboard::RememberCopiedEmoticons(const TQeRichEdit& edit)
{
    const int start = edit.SelStart();
    const int end = start + edit.SelLength();
    copied_.clear();
    for (int i = 0; i < edit.PictureCount(); ++i) {
        const TPictureObject picture = edit.Picture(i);
        if (picture.position >= start && picture.position < end)
            copied_.push_back({ picture.position - start, picture.userValue });
    }
}

// The selection is added back because the paste replaces it: with a limit of 100, 95 plain letters
// and 10 of them selected, 15 fit.
int TChatClipboard::Room() const
{
    return TfrmChat::kMaxInput + form_.MsgOut2->SelLength() - CodePageLength(form_.MsgOut2->Text());
}

void TChatClipboard::ToastCut() const
{
    ShowRiserPlain(&form_,
        LangStr("ChatWin", "002_msg") + QString::number(TfrmChat::kMaxInput) + LangStr("ChatWin", "003_msg"));
}

void TChatClipboard::PasteIntoInput()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data)
        return;
    // Read before the insertion moves the caret; the picture offsets are counted from here.
    const int start = form_.MsgOut2->SelStart();
    if (ownCopy_) {
        // The window's own copy: its pictures come back (a copied picture alone has no text).
        if (!PasteTextWithEmoticons(start, data->hasImage() ? QString() : data->text()))
            ToastCut();
        return;
    }
    const QString text = data->text();
    const int room = Room();
    // Leaves before InsertText, which would otherwise delete the selection and put nothing in its
    // place.
    if (room <= 0 && !text.isEmpty()) {
        ToastCut();
        return;
    }
    form_.MsgOut2->InsertText(text.left(std::max(room, 0)));
    if (room < text.length())
        ToastCut();
}

bool TChatClipboard::PasteTextWithEmoticons(int start, QString text)
{
    // A copy of pictures alone has no text, so one space stands in for the picture to replace.
    if (text.isEmpty() && !copied_.empty())
        text = u" "_s;
    if (text.isEmpty())
        return true;
    const int room = Room();
    if (room < 1)
        return false;
    // With room for 3, the text "a b c" and pictures at 1 and 3, "a b" goes in, the first picture
    // returns, the second is dropped and the result is false.
    const int count = std::min(room, static_cast<int>(text.length()));
    form_.MsgOut2->InsertText(text.left(count));
    for (const TCopiedEmoticon& picture : copied_) {
        // Stopping at the first offset past the text relies on the pictures being stored in rising
        // order.
        if (picture.Offset >= count)
            break;
        // Selects the one character that stands for the picture. Replacing one for one keeps the
        // later offsets right; an index outside the emoticon list leaves the character as it is.
        form_.MsgOut2->SetSel(start + picture.Offset, 1);
        if (picture.ImageIndex >= 0 && picture.ImageIndex < emoticons_.Count())
            form_.InsertEmoticonPicture(
                *form_.MsgOut2, emoticons_.Image(picture.ImageIndex), picture.ImageIndex);
    }
    form_.MsgOut2->SetSel(start + count, 0);
    return count == text.length();
}

// True keeps the key from the box, whose own copy or paste would bypass the pictures. Ctrl must be
// held without Shift or Alt, and cut and paste in the message view are left to the view.
bool TChatClipboard::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
        != Qt::ControlModifier)
        return false;
    const bool input = watched == form_.MsgOut2;
    switch (key->key()) {
    case Qt::Key_C:
        Copy(input ? InputCopy : ViewCopy);
        return true;
    case Qt::Key_X:
        if (input)
            Copy(InputCut);
        return input;
    case Qt::Key_V:
        if (input)
            PasteIntoInput();
        return input;
    default:
        return false;
    }
}

} // namespace rilo
