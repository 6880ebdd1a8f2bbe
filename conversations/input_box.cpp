/*
 * Turns the content of an input box into the parts of a message: its font, its text with stanza
 * line ends, and its pictures with their positions. Positions count characters of the text, so
 * cutting leading blanks or dropping line feeds must shift them too. One emoticon picker is shared
 * by the callers.
 */
#include "conversations/input_box.h"

#include "conversations/rich_edit/frm_emoticons.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/xml_tag.h"

#include <QPointer>

namespace rilo {

// Red 255, green 128 and blue 0 give 255 + 128 * 256 = 33023.
TFontSpec FontSpecOf(const TCharAttributes& attributes)
{
    TFontSpec font;
    font.FaceName = attributes.face;
    font.PointSize = qRound(attributes.size);
    // A TColor value: $00BBGGRR.
    font.Color = attributes.color.red() | (attributes.color.green() << 8) | (attributes.color.blue() << 16);
    font.Bold = attributes.bold;
    font.Italic = attributes.italic;
    font.Underline = attributes.underline;
    font.StrikeOut = attributes.strikeOut;
    return font;
}

int LeadingTrimmed(const QString& text)
{
    // Control characters count as blanks too; a text of blanks alone gives its full length.
    int count = 0;
    while (count < text.size() && text.at(count).unicode() <= 0x20)
        ++count;
    return count;
}

std::vector<TEmbeddedPicture> InputPictures(const TQeRichEdit& box, int leading)
{
    std::vector<TEmbeddedPicture> pictures;
    const int objects = box.PictureCount();
    for (int i = 0; i < objects; ++i) {
        const TPictureObject object = box.Picture(i);
        // A picture is never a blank, so none stands in the part cut off.
        if (object.position >= leading)
            pictures.push_back({ object.position - leading, object.userValue });
    }
    return pictures;
}

void StanzaLineEnds(QString& text, std::vector<TEmbeddedPicture>& pictures)
{
    // Walking backwards, a removal moves only characters already visited. In "a\nb" with a picture
    // at 2, the line feed at 1 goes and the picture moves to 1.
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        if (text[i] == u'\n') {
            text.remove(i, 1);
            for (TEmbeddedPicture& picture : pictures) {
                if (picture.Position > i)
                    --picture.Position;
            }
        } else if (text[i] == u'\v') {
            text[i] = u'\r';
        }
    }
}

TFormatTags InputFormatTags(const QString& text, const TQeRichEdit& box, const TFontSpec& font, int leading)
{
    return BuildFormatTags(text, InputPictures(box, leading), box.PictureCount(), font);
}

namespace {

// Becomes null when the picker is destroyed, so the next opening makes a new one.
QPointer<TfrmEmoticons> sharedPicker;

} // namespace

TfrmEmoticons* EmoticonPicker(const TImageList* images)
{
    // Set again at every opening: the list may be another window's, or drawn anew on another
    // background since.
    if (!sharedPicker)
        sharedPicker = new TfrmEmoticons(images);
    else
        sharedPicker->SetImages(images);
    return sharedPicker;
}

void HideEmoticonPicker()
{
    if (sharedPicker && sharedPicker->isVisible())
        sharedPicker->hide();
}

} // namespace rilo
