/*
 * Writes chat messages, system lines, broadcasts and presence lines at the end of a rich edit
 * view. Attributes set at the caret carry on into the text inserted next, so stamp, header, body
 * and line end must be written in that order. Chat bodies get their pictures from a layout with
 * positions; broadcast bodies are searched for emoticon codes, and RTF ones are cut up in a
 * scratch editor on the way. Chat messages and system lines scroll to the end, while broadcasts
 * and presence lines put the scroll position back and page down only from the bottom.
 */
#include "conversations/message_display.h"

#include "conversations/format_extension.h"
#include "conversations/message_layout.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/jabber_message.h"
#include "core/pref_controller.h"
#include "ui/public_function_skin.h"
#include "ui/qe_utils.h"

#include <QPainter>
#include <QScrollBar>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

constexpr double kBodyIndent = 9; // points

void CaretToEnd(TQeRichEdit& view)
{
    // SetSel takes a start and a length; length 0 selects nothing and just places the caret.
    view.SetSel(view.TextLength(), 0);
}

// Reads the attributes at the caret and writes them back with another colour, so face, size and
// styles stay as they are.
void SetColor(TQeRichEdit& view, int color)
{
    TCharAttributes attributes = view.SelAttributes();
    attributes.color = ColorFromValue(color);
    view.SetSelAttributes(attributes);
}

void InsertColored(TQeRichEdit& view, const TColoredText& text)
{
    SetColor(view, text.Color);
    view.InsertText(text.Text);
}

// Caret to the end; the paragraph back to the left margin unless told otherwise; the time
// stamp when wanted.
void CommonStart(TQeRichEdit& view, const TPrefController& prefs, const QDateTime& time, bool resetParagraph,
    bool showTime = true)
{
    // Must come first: the indent and the stamp would otherwise land where the user last clicked
    // or selected.
    CaretToEnd(view);
    if (resetParagraph)
        view.SetParaIndent(0, 0);
    if (!showTime)
        return;
    if (const auto stamp = TimeStampText(prefs, time))
        InsertColored(view, *stamp);
}

void ScrollToLastLine(TQeRichEdit& view)
{
    QScrollBar* bar = view.verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The default body font and a line end.
void EndMessage(TQeRichEdit& view, const TPrefController& prefs)
{
    // Replaces the attributes as a whole instead of amending them, so that the font of the body
    // does not carry on into the line end.
    const TFontSpec font = DefaultBodyFont(prefs);
    TCharAttributes attributes(font.FaceName, font.PointSize, ColorFromValue(font.Color));
    view.SetSelAttributes(attributes);
    view.InsertText(u"\r\n"_s);
}

// Starts from the attributes at the caret, so whatever the change leaves out keeps its value. The
// four styles are OR-ed in: a change can switch bold on but not off.
void ApplyFontChange(TQeRichEdit& view, const TFontChange& change)
{
    TCharAttributes attributes = view.SelAttributes();
    if (change.FaceName && !change.FaceName->isEmpty())
        attributes.face = *change.FaceName;
    if (change.PointSize)
        attributes.size = std::clamp(*change.PointSize, kMinPeerFontSize, kMaxPeerFontSize);
    // A negative colour stands for the view's own text colour.
    if (change.Color)
        attributes.color = *change.Color < 0 ? view.palette().color(QPalette::Text) : ColorFromValue(*change.Color);
    attributes.bold = attributes.bold || change.Bold;
    attributes.italic = attributes.italic || change.Italic;
    attributes.underline = attributes.underline || change.Underline;
    attributes.strikeOut = attributes.strikeOut || change.StrikeOut;
    view.SetSelAttributes(attributes);
}

void InsertFormattedText(const TMessageDisplay& display, TQeRichEdit& view, const TFormattedText& layout)
{
    const TQeRichEdit::TBatch batch(view);
    // The caret is at the end with nothing selected; moving it would take the header's colour.
    const int start = view.SelStart();
    ApplyFontChange(view, layout.Font);
    view.InsertText(layout.Text);
    // Positions are used without correction for pictures already inserted, so each must count
    // those placed before it. With start 10, positions 2 and 3 land at 12 and 13, side by side.
    for (const TPlacedPicture& placed : layout.Pictures) {
        view.SetSel(start + placed.Position, 0);
        InsertPictureObject(view, display.Picture({ TEmoticonImageList::Msn, placed.ImageIndex }), placed.ImageIndex);
    }
    if (!layout.Pictures.empty())
        CaretToEnd(view);
}

// The pictures of the list drawn on the colour (an invalid colour: as they are).
TImageList OnBackground(const TImageList& pictures, const QColor& color)
{
    TImageList list(pictures.Width(), pictures.Height());
    for (int i = 0; i < pictures.Count(); ++i) {
        const QImage& picture = pictures.Image(i);
        if (!color.isValid() || picture.isNull()) {
            // Added even when null, because the indexes of the new list must match those of the
            // old one.
            list.Add(picture);
            continue;
        }
        // This format has no alpha channel: transparent parts of the picture end up in the fill
        // colour.
        QImage filled(picture.size(), QImage::Format_RGB32);
        filled.fill(color);
        QPainter painter(&filled);
        painter.drawImage(0, 0, picture);
        painter.end();
        list.Add(filled);
    }
    return list;
}

// Moves the first count characters of the scratch to the view's caret as RTF.
void MoveRtf(TQeRichEdit& scratch, TQeRichEdit& view, int count)
{
    // Also keeps a negative count away from SetSel, where a length of -1 selects everything.
    if (count <= 0)
        return;
    scratch.SetSel(0, count);
    view.InsertRtf(scratch.SelRtf());
    // Inserting an empty text over the selection deletes it, so the next piece starts at 0 again
    // and callers need no running offset.
    scratch.SetSel(0, count);
    scratch.InsertText(QString());
}

// Writing moves the view to the caret: it goes back to where the user had it, and pages down
// only when it was at its bottom.
void RestoreScroll(TQeRichEdit& view, int position, bool pageDown)
{
    view.verticalScrollBar()->setValue(position);
    // One page on from the old bottom brings the start of the new text into view; a message taller
    // than a page is not scrolled to its end.
    if (pageDown)
        ScrollPageDown(view);
}

} // namespace

TMessageDisplay::TMessageDisplay()
{
    LoadImageListStrip(MsnImages, u":/pictures/emoticons/imgMSNEmoticons.png"_s, nullptr,
        kMsnEmoticonImageCount, 0);
    LoadImageListStrip(YahooImages, u":/pictures/emoticons/imgYahooEmoticons.png"_s, nullptr,
        kYahooEmoticonImageCount, 0);
    // Kept as loaded: SetEmoticonBackground draws from these each time, so a second background is
    // not laid over the first.
    msnPictures_ = MsnImages;
    yahooPictures_ = YahooImages;
}

void TMessageDisplay::SetEmoticonBackground(const QColor& color)
{
    if (color == background_)
        return;
    background_ = color;
    MsnImages = OnBackground(msnPictures_, color);
    YahooImages = OnBackground(yahooPictures_, color);
}

QImage TMessageDisplay::Picture(const TEmoticon& emoticon) const
{
    const TImageList& list = emoticon.ImageList == TEmoticonImageList::Msn ? MsnImages : YahooImages;
    // An index outside the list gives a null image.
    if (emoticon.ImageIndex < 0 || emoticon.ImageIndex >= list.Count())
        return QImage();
    return list.Image(emoticon.ImageIndex);
}

// Both preferences are copied into the display, so a changed one takes effect with the next call.
void ApplyDisplayPrefs(TMessageDisplay& display, const TPrefController& prefs)
{
    display.EmoticonsEnabled = prefs.GetBool(u"emoticons"_s);
    display.SetEmoticonBackground(ColorFromValue(prefs.GetInt(u"color_bg"_s)));
}

void ApplyFontAttributes(TQeRichEdit& view, const TXMLTag* ft)
{
    if (ft)
        ApplyFontChange(view, ReadFontAttributes(ft));
}

void InsertTextWithEmoticonTags(
    const TMessageDisplay& display, TQeRichEdit& view, const QString& text, const TXMLTag* ft, const TXMLTag* el)
{
    InsertFormattedText(display, view, LayoutFormattedText(text, ft, el));
}

void InsertTextWithEmoticons(const TMessageDisplay& display, TQeRichEdit& view, const QString& text)
{
    const TQeRichEdit::TBatch batch(view);
    for (const TTextPiece& piece : SplitTextWithEmoticons(*display.Table, text)) {
        if (!piece.Picture) {
            view.InsertText(piece.Text);
            continue;
        }
        // The blank goes only if it really stands before the caret. With "Hi " in the view the
        // caret is 3, the character at 2 is removed and the picture follows "Hi" directly.
        const int caret = view.SelStart();
        if (piece.DeleteBlankBefore && caret > 0 && view.Text().at(caret - 1) == u' ') {
            view.SetSel(caret - 1, 1);
            view.InsertText(QString());
        }
        InsertPictureObject(view, display.Picture(*piece.Picture), 0);
    }
}

void InsertRtfWithEmoticons(
    const TMessageDisplay& display, TQeRichEdit& view, TQeRichEdit& scratch, const QByteArray& rtf)
{
    scratch.clear();
    scratch.SetRtf(rtf);
    scratch.SetSel(0, -1);
    scratch.SetParaIndent(kBodyIndent, 0);
    // The sizes of the matches found in this text serve as character counts in the scratch, so the
    // two have to agree in their positions.
    const QString plain = RichEditTextRule(scratch.Text());
    // The scratch loses its text from the front piece by piece: it too is scanned once.
    const TQeRichEdit::TBatch scratchBatch(scratch);
    const TQeRichEdit::TBatch batch(view);
    // Each step takes its characters off the front of the scratch. With a Before of 3 and a Code
    // of 2 that has a picture, 3 characters move over as RTF, 2 are deleted for the picture, and
    // the After then begins at 0.
    for (const TEmoticonMatch& match : MatchEmoticons(*display.Table, plain)) {
        MoveRtf(scratch, view, static_cast<int>(match.Before.size()));
        if (match.Picture) {
            InsertPictureRtf(view, display.Picture(*match.Picture));
            scratch.SetSel(0, static_cast<int>(match.Code.size()));
            scratch.InsertText(QString());
        } else {
            // A code without a picture stays in the message as text.
            MoveRtf(scratch, view, static_cast<int>(match.Code.size()));
        }
        MoveRtf(scratch, view, static_cast<int>(match.After.size()));
    }
    // Moves what follows the last match, or the whole text when there was none.
    MoveRtf(scratch, view, scratch.TextLength());
}

void DisplayFormattedMessage(const TMessageDisplay& display, const TPrefController& prefs,
    const TJabberMessage& message, TQeRichEdit& view, const TXMLTag* ft, const TXMLTag* el)
{
    const QString body = StanzaBody(message);
    {
        // The block ends the batch before ScrollToLastLine reads the scroll range.
        const TQeRichEdit::TBatch batch(view);
        CommonStart(view, prefs, message.time, true);
        InsertColored(view, FormattedMessageHeader(message, prefs));
        // Set after the header, whose colour would otherwise carry on into the body; a colour in
        // ft still replaces this one.
        SetColor(view, prefs.GetInt(u"font_color"_s));
        view.SetParaIndent(kBodyIndent, 0);
        InsertTextWithEmoticonTags(display, view, body, ft, el);
        EndMessage(view, prefs);
    }
    ScrollToLastLine(view);
}

void DisplayReceivedChatMessage(const TMessageDisplay& display, const TPrefController& prefs,
    const TXMLTag& stanza, const QString& nick, TQeRichEdit& view)
{
    const std::unique_ptr<TJabberMessage> message = TJabberMessage::CreateFromTag(stanza);
    // Set before the display, because the header is built from the message.
    message->nick = nick;
    const TFormatExtension format = FindFormatExtension(stanza);
    // Without both children (any other client) the body shows as plain text.
    const bool formatted = format.IsComplete();
    DisplayFormattedMessage(
        display, prefs, *message, view, formatted ? format.Ft : nullptr, formatted ? format.El : nullptr);
}

void DisplayMessage(const TPrefController& prefs, const TJabberMessage& message, TQeRichEdit& view, bool showTime)
{
    // With showTime false only the stamp is left out; the caret still moves to the end and the
    // indent is still reset.
    CommonStart(view, prefs, message.time, true, showTime);
    InsertColored(view, SystemLine(StanzaBody(message)));
    EndMessage(view, prefs);
    ScrollToLastLine(view);
}

namespace {

// The broadcast's lines, from the header to the line end after the body.
void InsertBroadcastText(const TMessageDisplay& display, const TPrefController& prefs,
    const TJabberMessage& message, TQeRichEdit& view, TQeRichEdit& scratch)
{
    CommonStart(view, prefs, message.time, false);
    InsertColored(view, BroadcastHeader(message.nick, message.subject));
    const bool hasRtf = !message.rtf.isEmpty();
    // An action is written from its plain body even when the message also has RTF.
    if (message.action) {
        InsertColored(view, ActionPrefix(message.nick));
        if (display.EmoticonsEnabled)
            InsertTextWithEmoticons(display, view, message.body.trimmed());
        else
            view.InsertText(message.body);
    } else {
        // The blank also sets the colour for the body: plain text inserted after it keeps
        // font_color.
        InsertColored(view, { u" "_s, prefs.GetInt(u"font_color"_s) });
        if (display.EmoticonsEnabled && hasRtf)
            InsertRtfWithEmoticons(display, view, scratch, message.rtf);
        else if (display.EmoticonsEnabled)
            InsertTextWithEmoticons(display, view, message.body);
        else if (hasRtf)
            view.InsertRtf(message.rtf);
        else
            view.InsertText(message.body);
    }
    InsertColored(view, { u"\r\n"_s, prefs.GetInt(u"font_color"_s) });
}

} // namespace

void DisplayBroadcastMessage(const TMessageDisplay& display, const TPrefController& prefs,
    const TJabberMessage& message, TQeRichEdit& view, TQeRichEdit& scratch, bool autoScroll)
{
    // Bottom state and position are read before writing, which changes the range and moves the
    // view.
    const bool atBottom = IsScrolledToBottom(view);
    const int position = view.verticalScrollBar()->value();
    {
        const TQeRichEdit::TBatch batch(view);
        InsertBroadcastText(display, prefs, message, view, scratch);
    }
    RestoreScroll(view, position, atBottom && autoScroll);
}

void AddPresenceLine(const TPrefController& prefs, const QString& text, TQeRichEdit& view)
{
    const bool atBottom = IsScrolledToBottom(view);
    const int position = view.verticalScrollBar()->value();
    const QString all = view.Text();
    // The last line: the text after the paragraph end before the final one.
    qsizetype lastChar = all.size() - 1;
    // Skips the paragraph ends that close the text; lastChar ends at -1 when there is nothing
    // else.
    while (lastChar >= 0 && all.at(lastChar) == u'\r')
        --lastChar;
    bool lastLineIsStatus = false;
    if (lastChar >= 0) {
        // The colour of the last character alone decides whether the last line counts as a status
        // line.
        view.SetSel(static_cast<int>(lastChar), 1);
        lastLineIsStatus = view.SelAttributes().color == ColorFromValue(kTimeStampColor);
    }
    const TPresenceLineAction action = PresenceLineAction(prefs.GetInt(u"pres_tracking"_s), lastLineIsStatus);
    if (action == TPresenceLineAction::Nothing) {
        // Drops the selection made above to read the colour, which the next insertion would
        // overwrite.
        CaretToEnd(view);
        return;
    }
    if (action == TPresenceLineAction::ReplaceLast) {
        // In "Hi\rAnn left\r" lastChar is 10 and the paragraph end before it is at 2, so the line
        // starts at 3 and goes together with its own end. Without an earlier paragraph end,
        // lastIndexOf gives -1 and the line starts at 0.
        const qsizetype lineStart = all.lastIndexOf(u'\r', lastChar) + 1;
        view.SetSel(static_cast<int>(lineStart), -1);
        view.InsertText(QString());
    }
    CaretToEnd(view);
    InsertColored(view, { text + u"\r\n"_s, kTimeStampColor });
    RestoreScroll(view, position, atBottom);
}

bool IsScrolledToBottom(const TQeRichEdit& view)
{
    const QScrollBar* bar = view.verticalScrollBar();
    return IsScrolledToBottom(bar->maximum(), bar->pageStep(), bar->value());
}

void ScrollPageDown(TQeRichEdit& view)
{
    // The step stops at the bar's maximum, so after a short line the view rests at its very
    // bottom.
    view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
}

} // namespace rilo
