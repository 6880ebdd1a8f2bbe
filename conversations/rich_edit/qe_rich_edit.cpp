/*
 * Extends QTextEdit with RTF in and out, embedded pictures, plain attribute records and clickable
 * links. Content goes through a TRtfDocument in both directions: ToRtfDocument collects a range of
 * the document for WriteRtf, and InsertRtfDocument puts what ReadRtf returns at the cursor. Each
 * change of the document reaches UpdateLinks, which keeps links_ as plain positions, and ShowLinks
 * later paints them as extra selections. The mouse handlers look up links_ to choose the cursor
 * shape and to emit URLClick. Positions count a picture and a paragraph end as one character each.
 */
#include "conversations/rich_edit/qe_rich_edit.h"

#include "conversations/rich_edit/dib.h"
#include "conversations/rich_edit/rtf_document.h"
#include "conversations/rich_edit/rtf_reader.h"
#include "conversations/rich_edit/rtf_writer.h"
#include "conversations/rich_edit/url_detect.h"

#include <QAbstractTextDocumentLayout>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <memory>

namespace rilo {

namespace {

// The user value an embedded picture carries.
constexpr int kUserValueProperty = QTextFormat::UserProperty + 1;

// The separators QTextDocument uses in its raw text, for the end of a paragraph and for a line
// break inside one.
constexpr char16_t kParagraphEnd = 0x2029;
constexpr char16_t kLineBreak = 0x2028;
constexpr double kTwipsPerPoint = 20;
constexpr char kRtfMimeType[] = "text/rtf";

// Plain text in the document's own separators.
QString ToDocumentText(QString text)
{
    // The pair goes first: replaced one by one, its two characters would make two paragraph ends
    // out of one.
    text.replace(QLatin1String("\r\n"), QString(QChar(kParagraphEnd)));
    text.replace(u'\r', QChar(kParagraphEnd));
    text.replace(u'\n', QChar(kParagraphEnd));
    text.replace(u'\v', QChar(kLineBreak));
    return text;
}

// The text attributes of a format, without what makes it a picture: text written after a
// picture takes its attributes, never its picture.
QTextCharFormat TextFormatOf(QTextCharFormat format)
{
    for (const int property : { int(QTextFormat::ObjectType), int(QTextFormat::ImageName),
             int(QTextFormat::ImageWidth), int(QTextFormat::ImageHeight), kUserValueProperty })
        format.clearProperty(property);
    return format;
}

// RTF keeps "no colour of its own" apart from a colour.
TRtfCharFormat RtfFormatOf(const TCharAttributes& attributes, const QTextCharFormat& charFormat)
{
    TRtfCharFormat format;
    format.face = attributes.face;
    // RTF counts font sizes in half points, so 10.5 points become 21.
    format.halfPoints = static_cast<int>(std::lround(attributes.size * 2));
    // The colour is read from the format itself, because AttributesOf has already filled in the
    // default colour where the text has none. Taken from there, the default would be written as
    // the text's own colour.
    if (charFormat.foreground().style() != Qt::NoBrush)
        format.color = charFormat.foreground().color().rgb();
    format.bold = attributes.bold;
    format.italic = attributes.italic;
    format.underline = attributes.underline;
    format.strikeOut = attributes.strikeOut;
    return format;
}

TCharAttributes AttributesOfRtf(const TRtfCharFormat& format)
{
    TCharAttributes attributes;
    attributes.face = format.face;
    attributes.size = format.halfPoints / 2.0;
    // An invalid colour stands for "none of its own"; CharFormatOf then sets no foreground.
    attributes.color = format.color ? QColor(*format.color) : QColor();
    attributes.bold = format.bold;
    attributes.italic = format.italic;
    attributes.underline = format.underline;
    attributes.strikeOut = format.strikeOut;
    return attributes;
}

// Extra selections change only the painting. The formats in the document stay as they are, so the
// blue and the underline never get into the RTF.
QList<QTextEdit::ExtraSelection> LinkSelections(const std::vector<QTextCursor>& ranges)
{
    QList<QTextEdit::ExtraSelection> selections;
    for (const auto& range : ranges) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = range;
        selection.format.setForeground(QColor(0, 0, 255));
        selection.format.setFontUnderline(true);
        selections.append(selection);
    }
    return selections;
}

} // namespace

TQeRichEdit::TQeRichEdit(QWidget* parent)
    : QTextEdit(parent)
{
    // Makes the base class take pasted HTML as plain text; RTF is handled separately in
    // insertFromMimeData.
    setAcceptRichText(false);
    // Without tracking, moves come only while a button is held, and the pointer would not change
    // over a link.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    connect(document(), &QTextDocument::contentsChange, this, &TQeRichEdit::DocumentChanged);
}

TQeRichEdit::TBatch::TBatch(TQeRichEdit& edit)
    : document_(edit.document())
{
    // Edit blocks are counted by the document, not by the cursor, so the temporary cursor here and
    // the one in the destructor form a pair. All edits between them are one undo step.
    QTextCursor(document_).beginEditBlock();
}

TQeRichEdit::TBatch::~TBatch()
{
    if (document_)
        QTextCursor(document_).endEditBlock();
}

QString TQeRichEdit::Text() const
{
    QString text = document()->toRawText();
    // Each separator is swapped for exactly one character, so offsets in this text match SelStart,
    // SetSel and the picture positions.
    text.replace(QChar(kParagraphEnd), u'\r');
    text.replace(QChar(kLineBreak), u'\v');
    return text;
}

void TQeRichEdit::SetText(const QString& text)
{
    clear();
    InsertText(text);
}

int TQeRichEdit::TextLength() const
{
    // The document counts a final paragraph end that is not part of the text: an empty one has
    // characterCount 1 and so length 0.
    return document()->characterCount() - 1;
}

QByteArray TQeRichEdit::Rtf() const
{
    return WriteRtf(ToRtfDocument(0, TextLength()));
}

QByteArray TQeRichEdit::SelRtf() const
{
    const QTextCursor cursor = textCursor();
    return WriteRtf(ToRtfDocument(cursor.selectionStart(), cursor.selectionEnd()));
}

void TQeRichEdit::SetRtf(const QByteArray& rtf)
{
    clear();
    QTextCursor cursor(document());
    // The first paragraph starts without indents, whatever the text before had.
    cursor.setBlockFormat(QTextBlockFormat());
    InsertRtfDocument(ReadRtf(rtf), true);
}

void TQeRichEdit::InsertRtf(const QByteArray& rtf)
{
    InsertRtfDocument(ReadRtf(rtf), false);
}

int TQeRichEdit::SelStart() const
{
    return textCursor().selectionStart();
}

int TQeRichEdit::SelLength() const
{
    const QTextCursor cursor = textCursor();
    return cursor.selectionEnd() - cursor.selectionStart();
}

void TQeRichEdit::SetSel(int start, int length)
{
    const int size = TextLength();
    // Out-of-range values are clamped, since QTextCursor refuses positions outside the document.
    // In a text of 10 characters, SetSel(8, 5) selects 8 to 10, and SetSel(20, 1) puts the caret
    // at 10. A negative length selects up to the end.
    start = std::clamp(start, 0, size);
    const int end = length < 0 ? size : std::clamp(start + length, start, size);
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QString TQeRichEdit::SelText() const
{
    QString text = textCursor().selectedText();
    text.replace(QChar(kParagraphEnd), u'\r');
    text.replace(QChar(kLineBreak), u'\v');
    return text;
}

void TQeRichEdit::InsertText(const QString& text)
{
    QTextCursor cursor = textCursor();
    // Replaces the selection, if there is one. The current format may be that of a picture just
    // before the caret, so it is reduced to its text attributes first.
    cursor.insertText(ToDocumentText(text), TextFormatOf(currentCharFormat()));
    setTextCursor(cursor);
}

TCharAttributes TQeRichEdit::SelAttributes() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return AttributesOf(currentCharFormat());
    QTextCursor first(document());
    // A cursor reports the format of the character before it. For a selection from 5 to 8 it
    // therefore has to stand at 6 to give the format of the first selected character.
    first.setPosition(cursor.selectionStart() + 1);
    return AttributesOf(first.charFormat());
}

void TQeRichEdit::SetSelAttributes(const TCharAttributes& attributes)
{
    const QTextCharFormat format = CharFormatOf(attributes);
    QTextCursor cursor = textCursor();
    if (cursor.hasSelection())
        cursor.setCharFormat(format);
    // The next insertion takes the attributes whatever the selection was.
    setCurrentCharFormat(format);
    // The attributes may have made or ended a link, so the links are painted now and not only when
    // the call queued by DocumentChanged runs.
    ShowLinks();
}

TCharAttributes TQeRichEdit::DefAttributes() const
{
    const QFont font = document()->defaultFont();
    TCharAttributes attributes;
    attributes.face = font.family();
    attributes.size = font.pointSizeF();
    attributes.color = defaultColor_;
    attributes.bold = font.bold();
    attributes.italic = font.italic();
    attributes.underline = font.underline();
    attributes.strikeOut = font.strikeOut();
    return attributes;
}

void TQeRichEdit::SetDefAttributes(const TCharAttributes& attributes)
{
    QFont font(attributes.face);
    font.setPointSizeF(attributes.size);
    font.setBold(attributes.bold);
    font.setItalic(attributes.italic);
    font.setUnderline(attributes.underline);
    font.setStrikeOut(attributes.strikeOut);
    document()->setDefaultFont(font);
    // A font holds no colour, so the default is kept here for DefAttributes and put in the palette
    // for painting. Text without a foreground of its own changes with it.
    defaultColor_ = attributes.color;
    QPalette colours = palette();
    colours.setColor(QPalette::Text, attributes.color);
    setPalette(colours);
}

void TQeRichEdit::SetParaIndent(double startIndent, double offset)
{
    QTextBlockFormat format;
    // The left margin applies to the lines after the first, and the text indent shifts the first
    // line back. With start 10 and offset 5 at 96 dpi the margin is 20 pixels and the indent about
    // -6.67, so the first line begins at 13.33 pixels, which is 10 points. ParaStartIndent and
    // ParaOffset undo the same sums.
    format.setLeftMargin((startIndent + offset) * PixelsPerPoint());
    format.setTextIndent(-offset * PixelsPerPoint());
    QTextCursor cursor = textCursor();
    // Merging changes just these two values and leaves the rest of the paragraph format; with a
    // selection, it does so for each paragraph in it.
    cursor.mergeBlockFormat(format);
}

double TQeRichEdit::ParaStartIndent() const
{
    const QTextBlockFormat format = textCursor().blockFormat();
    return (format.leftMargin() + format.textIndent()) / PixelsPerPoint();
}

double TQeRichEdit::ParaOffset() const
{
    return -textCursor().blockFormat().textIndent() / PixelsPerPoint();
}

TPictureObject TQeRichEdit::InsertPicture(const QImage& picture, int userValue)
{
    // A picture that could not be had still takes its one character.
    QImage shown = picture;
    if (shown.isNull()) {
        shown = QImage(1, 1, QImage::Format_ARGB32);
        shown.fill(Qt::transparent);
    }
    // The counter gives each picture a resource name of its own; a repeated name would replace the
    // image of a picture already in the text.
    const QUrl name(QStringLiteral("rilo-picture:%1").arg(++pictureNames_));
    document()->addResource(QTextDocument::ImageResource, name, shown);
    QTextCursor cursor = textCursor();
    // The selection goes before the position is read, so the returned position is where the
    // picture really lands.
    cursor.removeSelectedText();
    const QTextCharFormat textFormat = TextFormatOf(cursor.charFormat());
    QTextImageFormat format;
    format.merge(textFormat);
    format.setObjectType(QTextFormat::ImageObject);
    format.setName(name.toString());
    format.setWidth(shown.width());
    format.setHeight(shown.height());
    // A negative value is not stored; Picture then reports -1 for it.
    if (userValue >= 0)
        format.setProperty(kUserValueProperty, userValue);
    const int position = cursor.position();
    cursor.insertImage(format);
    // Sets the format for what is inserted next, so text typed after the picture does not take on
    // the picture's format.
    cursor.setCharFormat(textFormat);
    setTextCursor(cursor);
    return TPictureObject { position, userValue, shown };
}

int TQeRichEdit::PictureCount() const
{
    int count = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Neighbouring characters of equal format share one fragment, so its length is counted
            // and not the fragment itself.
            if (it.fragment().charFormat().isImageFormat())
                count += it.fragment().length();
        }
    }
    return count;
}

TPictureObject TQeRichEdit::Picture(int index) const
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.charFormat().isImageFormat())
                continue;
            // Skips whole fragments until the index falls into one. With picture fragments of 2
            // and 1 characters, index 2 becomes 0 and lands in the second. An index past the last
            // picture ends in the empty result below.
            if (index >= fragment.length()) {
                index -= fragment.length();
                continue;
            }
            const QTextImageFormat format = fragment.charFormat().toImageFormat();
            const QVariant value = format.property(kUserValueProperty);
            return TPictureObject { fragment.position() + index, value.isValid() ? value.toInt() : -1,
                document()->resource(QTextDocument::ImageResource, QUrl(format.name())).value<QImage>() };
        }
    }
    return {};
}

void TQeRichEdit::SetAutoUrlDetect(bool on)
{
    autoUrlDetect_ = on;
    UpdateLinks(0, 0, TextLength());
    ShowLinks();
}

// Collects the characters from start up to, but not including, end. It visits each paragraph that
// begins at or before end and cuts its fragments to the range; the target document must start with
// one paragraph, which the first block fills.
TRtfDocument TQeRichEdit::ToRtfDocument(int start, int end) const
{
    TRtfDocument result;
    const double twipsPerPixel = kTwipsPerPoint / PixelsPerPoint();
    for (QTextBlock block = document()->findBlock(start); block.isValid() && block.position() <= end;
         block = block.next()) {
        const QTextBlockFormat blockFormat = block.blockFormat();
        result.paragraphs.back().format = TRtfParaFormat {
            static_cast<int>(std::lround(blockFormat.leftMargin() * twipsPerPixel)),
            static_cast<int>(std::lround(blockFormat.textIndent() * twipsPerPixel)),
        };
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int from = std::max(start, fragment.position());
            const int to = std::min(end, fragment.position() + fragment.length());
            if (from >= to)
                continue;
            const QTextCharFormat charFormat = fragment.charFormat();
            const TRtfCharFormat format = RtfFormatOf(AttributesOf(charFormat), charFormat);
            if (!charFormat.isImageFormat()) {
                result.AppendText(fragment.text().mid(from - fragment.position(), to - from), format);
                continue;
            }
            const QVariant value = charFormat.property(kUserValueProperty);
            const QImage image
                = document()
                      ->resource(QTextDocument::ImageResource, QUrl(charFormat.toImageFormat().name()))
                      .value<QImage>();
            // A fragment can hold several pictures of the same format; each of its characters
            // becomes a picture of its own.
            for (int i = from; i < to; ++i)
                result.AppendPicture(
                    ImageToDib(image), value.isValid() ? std::optional(value.toInt()) : std::nullopt, format);
        }
        // A paragraph is closed only when its separator is in the range. For "ab" and "cd" in two
        // paragraphs, the range 0 to 2 gives one paragraph, and 0 to 3 gives two, the second one
        // empty. TextLength leaves out the final separator, so the whole text gets no extra
        // paragraph.
        const int separator = block.position() + block.length() - 1;
        if (separator >= start && separator < end)
            result.EndParagraph(result.paragraphs.back().format);
    }
    return result;
}

void TQeRichEdit::InsertRtfDocument(const TRtfDocument& rtf, bool wholeText)
{
    const double pixelsPerTwip = PixelsPerPoint() / kTwipsPerPoint;
    QTextCursor cursor = textCursor();
    // Makes the whole insertion one undo step, the pictures included. The cursor is reassigned
    // after each picture, yet the end below still matches, because the document keeps the count.
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    for (size_t p = 0; p < rtf.paragraphs.size(); ++p) {
        const auto& paragraph = rtf.paragraphs[p];
        for (const auto& run : paragraph.runs) {
            const QTextCharFormat format = CharFormatOf(AttributesOfRtf(run.format));
            if (!run.isPicture) {
                cursor.insertText(run.text, format);
                continue;
            }
            // InsertPicture works at the widget's own cursor, so the local cursor is handed over
            // before the call and fetched again after it. Otherwise the next run would not be sure
            // to follow the picture.
            setTextCursor(cursor);
            InsertPicture(DibToImage(run.dib), run.userValue.value_or(-1));
            cursor = textCursor();
        }
        // A paragraph takes its indents when it ends inside the RTF (or the RTF is all there is).
        const bool last = p + 1 == rtf.paragraphs.size();
        // RTF of a single paragraph pasted into an indented one therefore leaves that paragraph's
        // indents alone.
        if (!last || wholeText) {
            QTextBlockFormat blockFormat = cursor.blockFormat();
            blockFormat.setLeftMargin(paragraph.format.leftIndent * pixelsPerTwip);
            blockFormat.setTextIndent(paragraph.format.firstIndent * pixelsPerTwip);
            cursor.setBlockFormat(blockFormat);
        }
        // The new paragraph starts with the format of the one just ended; the next pass sets its
        // own indents if the condition above holds for it.
        if (!last)
            cursor.insertBlock();
    }
    cursor.endEditBlock();
    setTextCursor(cursor);
}

QTextCharFormat TQeRichEdit::CharFormatOf(const TCharAttributes& attributes) const
{
    QTextCharFormat format;
    // An empty face and an invalid colour stay unset, so the text follows the document's default
    // font and the palette. The size, weight and styles are always set.
    if (!attributes.face.isEmpty())
        format.setFontFamilies(QStringList { attributes.face });
    format.setFontPointSize(attributes.size);
    format.setFontWeight(attributes.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(attributes.italic);
    format.setFontUnderline(attributes.underline);
    format.setFontStrikeOut(attributes.strikeOut);
    if (attributes.color.isValid())
        format.setForeground(attributes.color);
    format.setAnchor(attributes.link);
    return format;
}

TCharAttributes TQeRichEdit::AttributesOf(const QTextCharFormat& format) const
{
    // Starts from the defaults and overrides only what the format sets, so the result is complete
    // even for text without any attributes.
    TCharAttributes attributes = DefAttributes();
    const QStringList families = format.fontFamilies().toStringList();
    if (!families.isEmpty())
        attributes.face = families.first();
    if (format.hasProperty(QTextFormat::FontPointSize))
        attributes.size = format.fontPointSize();
    if (format.foreground().style() != Qt::NoBrush)
        attributes.color = format.foreground().color();
    if (format.hasProperty(QTextFormat::FontWeight))
        attributes.bold = format.fontWeight() >= QFont::DemiBold;
    if (format.hasProperty(QTextFormat::FontItalic))
        attributes.italic = format.fontItalic();
    if (format.hasProperty(QTextFormat::TextUnderlineStyle))
        attributes.underline = format.fontUnderline();
    if (format.hasProperty(QTextFormat::FontStrikeOut))
        attributes.strikeOut = format.fontStrikeOut();
    attributes.link = format.isAnchor();
    return attributes;
}

double TQeRichEdit::PixelsPerPoint() const
{
    // A point is 1/72 inch: at 96 dpi it is about 1.33 pixels.
    return logicalDpiY() / 72.0;
}

QMimeData* TQeRichEdit::createMimeDataFromSelection() const
{
    // Qt's own selection data lists a fixed set of formats: its text and HTML go into plain
    // data that can hold the RTF too.
    const std::unique_ptr<QMimeData> own(QTextEdit::createMimeDataFromSelection());
    // Ownership of this object passes to the caller; Qt's own object is deleted on return, so its
    // text and HTML are copied out first.
    auto* data = new QMimeData;
    data->setText(own->text());
    data->setHtml(own->html());
    data->setData(QString::fromLatin1(kRtfMimeType), SelRtf());
    return data;
}

bool TQeRichEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasFormat(QString::fromLatin1(kRtfMimeType)) || QTextEdit::canInsertFromMimeData(source);
}

void TQeRichEdit::insertFromMimeData(const QMimeData* source)
{
    // InsertRtf edits through a cursor, which a read-only widget does not prevent, so the test has
    // to be made here.
    if (isReadOnly())
        return;
    // RTF wins over the other formats when the source offers several, so formatting and pictures
    // are kept.
    if (!source->hasFormat(QString::fromLatin1(kRtfMimeType))) {
        QTextEdit::insertFromMimeData(source);
        return;
    }
    InsertRtf(source->data(QString::fromLatin1(kRtfMimeType)));
    ensureCursorVisible();
}

int TQeRichEdit::PositionAt(const QPointF& point) const
{
    const QPointF inDocument(
        point.x() + horizontalScrollBar()->value(), point.y() + verticalScrollBar()->value());
    // The point is relative to the viewport, so the scroll offsets turn it into document
    // coordinates. An exact hit gives -1 where there is no text, and LinkAt takes that as no link.
    return document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
}

// The end of a link is not part of it: one at 5 with length 3 covers 5 to 7. The pointer goes into
// links_ and holds only until that list changes.
const TQeRichEdit::TLink* TQeRichEdit::LinkAt(int position) const
{
    if (position < 0)
        return nullptr;
    for (const auto& link : links_) {
        if (position >= link.start && position < link.start + link.length)
            return &link;
    }
    return nullptr;
}

void TQeRichEdit::mousePressEvent(QMouseEvent* event)
{
    pressedPosition_ = event->button() == Qt::LeftButton ? PositionAt(event->position()) : -1;
    QTextEdit::mousePressEvent(event);
}

void TQeRichEdit::mouseMoveEvent(QMouseEvent* event)
{
    viewport()->setCursor(LinkAt(PositionAt(event->position())) ? Qt::PointingHandCursor
            : isReadOnly()                                      ? Qt::ArrowCursor
                                                                : Qt::IBeamCursor);
    QTextEdit::mouseMoveEvent(event);
}

void TQeRichEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QTextEdit::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const TLink* pressed = LinkAt(pressedPosition_);
    // The pressed position is cleared before the signal, so each press gives at most one click.
    pressedPosition_ = -1;
    // Both ends must hit the same entry of links_: a press on one link released over another, or
    // over plain text, opens nothing.
    if (pressed && pressed == LinkAt(PositionAt(event->position())))
        emit URLClick(pressed->text);
}

void TQeRichEdit::DocumentChanged(int position, int removed, int added)
{
    // Inside the document's own notification: plain positions only. The link colours are
    // extra selections, made of cursors, so they follow once the change is done.
    UpdateLinks(position, removed, added);
    // The flag stays false until ShowLinks has run, so a series of changes queues a single
    // repaint. With this object as the context, the call is dropped if the widget goes first.
    if (linksShown_) {
        linksShown_ = false;
        QMetaObject::invokeMethod(this, [this] { ShowLinks(); }, Qt::QueuedConnection);
    }
}

void TQeRichEdit::UpdateLinks(int position, int removed, int added)
{
    // Links behind the change move with it; links it touched go and are found again below.
    std::erase_if(links_, [&](TLink& link) {
        // For a change at 10 that removes 2 characters and adds 5, a link from 0 to 10 stays, one
        // that starts at 12 moves to 15, and one that starts at 11 is dropped.
        if (link.start + link.length <= position)
            return false;
        if (link.start >= position + removed) {
            link.start += added - removed;
            return false;
        }
        return true;
    });
    const QTextBlock first = document()->findBlock(position);
    // The rescan covers whole paragraphs, because typing next to a link can lengthen it or end it.
    // If the end of the change lies past the last paragraph, that one is used.
    QTextBlock last = document()->findBlock(position + added);
    if (!first.isValid())
        return;
    if (!last.isValid())
        last = document()->lastBlock();
    const int from = first.position();
    const int to = last.position() + last.length();
    // Links still listed in these paragraphs go first, or the scan would add them a second time.
    std::erase_if(links_, [&](const TLink& link) { return link.start >= from && link.start < to; });
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        ScanBlockLinks(block);
        if (block == last)
            break;
    }
    // The scan appends at the back, so sorting restores document order.
    std::sort(links_.begin(), links_.end(), [](const TLink& a, const TLink& b) { return a.start < b.start; });
}

void TQeRichEdit::ScanBlockLinks(const QTextBlock& block)
{
    const QString text = block.text();
    const int blockStart = block.position();
    const auto addLink = [&](int start, int length) {
        // Link positions count from the start of the document and the text from the start of the
        // paragraph, hence the subtraction.
        links_.push_back(TLink { start, length, text.mid(start - blockStart, length) });
    };
    if (autoUrlDetect_) {
        for (const auto& match : FindUrls(text))
            addLink(blockStart + static_cast<int>(match.start), static_cast<int>(match.length));
    }
    // Links the program set: one link a run of linked text.
    int runStart = -1;
    int runEnd = -1;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (!fragment.charFormat().isAnchor())
            continue;
        // Linked fragments that touch are joined even if their formats differ: 5 to 8 and 8 to 12
        // make one link from 5 to 12. A gap closes the run and starts another; the last run is
        // added after the loop.
        if (fragment.position() != runEnd) {
            if (runStart >= 0)
                addLink(runStart, runEnd - runStart);
            runStart = fragment.position();
        }
        runEnd = fragment.position() + fragment.length();
    }
    if (runStart >= 0)
        addLink(runStart, runEnd - runStart);
}

void TQeRichEdit::ShowLinks()
{
    linksShown_ = true;
    std::vector<QTextCursor> ranges;
    for (const auto& link : links_) {
        QTextCursor range(document());
        range.setPosition(link.start);
        range.setPosition(link.start + link.length, QTextCursor::KeepAnchor);
        ranges.push_back(range);
    }
    // Replaces the whole list of extra selections, so any set elsewhere on this widget would be
    // lost here.
    setExtraSelections(LinkSelections(ranges));
}

TPictureObject InsertPictureObject(TQeRichEdit& edit, const QImage& picture, int userValue)
{
    return edit.InsertPicture(picture, userValue);
}

void InsertPictureRtf(TQeRichEdit& edit, const QImage& picture)
{
    // Unlike InsertPictureObject, this takes the way through RTF text and back, and so follows the
    // same path as a paste.
    edit.InsertRtf(PictureToRtf(picture));
}

} // namespace rilo
