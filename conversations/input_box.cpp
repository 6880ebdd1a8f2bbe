#include "conversations/input_box.h"

#include "conversations/rich_edit/frm_emoticons.h"
#include "conversations/rich_edit/qe_rich_edit.h"
#include "core/xml_tag.h"

#include <QPointer>

namespace rilo {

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

TFormatTags InputFormatTags(const QString& text, const TQeRichEdit& box, const TFontSpec& font)
{
    std::vector<TEmbeddedPicture> pictures;
    const int objects = box.PictureCount();
    for (int i = 0; i < objects; ++i) {
        const TPictureObject object = box.Picture(i);
        if (object.position >= 0)
            pictures.push_back({ object.position, object.userValue });
    }
    return BuildFormatTags(text, pictures, objects, font);
}

TfrmEmoticons* EmoticonPicker(const TImageList* images)
{
    static QPointer<TfrmEmoticons> picker;
    if (!picker)
        picker = new TfrmEmoticons(images);
    return picker;
}

} // namespace rilo
