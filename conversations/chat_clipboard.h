#pragma once

// Copying and pasting in the chat window with emoticon pictures: a copy the window made itself
// remembers the pictures of the copied selection, and pasting that copy into the input box
// puts them back between the pasted letters. Anything else is pasted as plain text, within the
// input box's length limit.

#include <QObject>
#include <QString>

#include <vector>

namespace rilo {

class TImageList;
class TQeRichEdit;
class TfrmChat;

class TChatClipboard : public QObject {
public:
    // Where a copy came from (the window's WM_CHAT_CLIPCOPY parameter).
    enum TSource { InputCopy = 0, ViewCopy = 1, InputCut = 2 };

    struct TCopiedEmoticon {
        int Offset;
        int ImageIndex;
    };

    // The pictures come back from the emoticon list.
    TChatClipboard(TfrmChat& form, const TImageList& emoticons);

    // Copies the selection of the view or of the input box (a cut deletes it afterwards).
    void Copy(TSource source);
    // The clipboard into the input box at its caret.
    void PasteIntoInput();
    // Inserts the text at the position, the remembered pictures at their offsets in it; false
    // when the length limit cut it.
    bool PasteTextWithEmoticons(int start, QString text);

    bool OwnClipboardCopy() const { return ownCopy_; }
    const std::vector<TCopiedEmoticon>& CopiedEmoticons() const { return copied_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // After the copy has changed the clipboard: the copy is the window's own.
    void Copied(TSource source);
    void RememberCopiedEmoticons(const TQeRichEdit& edit);
    // Room in the input box for a paste over its selection.
    int Room() const;
    void ToastCut() const;

    TfrmChat& form_;
    const TImageList& emoticons_;
    bool ownCopy_ = false;
    std::vector<TCopiedEmoticon> copied_;
};

} // namespace rilo
