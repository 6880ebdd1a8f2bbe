/*
 * Converts between the formatting tags of a message and plain data. On reading, the body is
 * trimmed and the font and pictures are applied only when both tags are present. On writing,
 * picture characters are taken out of the input text while their positions go into a tag. Both
 * directions count a picture as one character of the text, so positions must be handled in
 * ascending order when placing and descending order when removing.
 */
#include "conversations/format_extension.h"

#include "conversations/emoticon_table.h"
#include "core/jabber_message.h"
#include "core/pref_controller.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "platform/system_text.h"
#include "text/language_strings.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

const QString EventNamespace = u"jabber:x:event"_s;

bool ReadInt(const TXMLTag& tag, const QString& name, int& value)
{
    return TryStrToInt(tag.GetAttr(name), value);
}

// A style that is off writes no attribute at all, because the reader takes any value that is not
// empty, even "false", as on.
void SetStyle(TXMLTag& ft, const QString& name, bool on)
{
    if (on)
        ft.SetAttr(name, u"true"_s);
}

} // namespace

QString StanzaBody(const TJabberMessage& message)
{
    return message.ToTag()->ChildText(u"body"_s);
}

TFontChange ReadFontAttributes(const TXMLTag* ft)
{
    TFontChange change;
    if (!ft)
        return change;
    const QString name = ft->GetAttr(u"ftn"_s);
    if (!name.isEmpty())
        change.FaceName = name;
    int value = 0;
    // An absent size is passed over; only one that is present but unreadable ends the reading.
    if (!ft->GetAttr(u"fts"_s).isEmpty()) {
        if (!ReadInt(*ft, u"fts"_s, value))
            return change;
        change.PointSize = value;
    }
    if (!ft->GetAttr(u"ftc"_s).isEmpty()) {
        // With fts "9" and ftc "red", the face name and size are kept, while the colour and all
        // four styles stay unset.
        if (!ReadInt(*ft, u"ftc"_s, value))
            return change;
        change.Color = value;
    }
    change.Bold = !ft->GetAttr(u"ftsb"_s).isEmpty();
    change.Italic = !ft->GetAttr(u"ftsi"_s).isEmpty();
    change.Underline = !ft->GetAttr(u"ftsl"_s).isEmpty();
    change.StrikeOut = !ft->GetAttr(u"ftso"_s).isEmpty();
    return change;
}

std::vector<TPlacedPicture> ReadEmoticonPlacements(const TXMLTag* el, int textLength)
{
    std::vector<TPlacedPicture> placed;
    if (!el)
        return placed;
    int length = textLength;
    for (const TXMLTag* e : el->ChildTags()) {
        // The limit counts accepted pictures; skipped ones do not use it up.
        if (placed.size() == static_cast<size_t>(kMaxMessagePictures))
            break;
        int t = 0;
        int p = 0;
        int i = 0;
        // The value of t is not used afterwards, yet an unreadable t still ends the list.
        if (!ReadInt(*e, u"t"_s, t) || !ReadInt(*e, u"p"_s, p) || !ReadInt(*e, u"i"_s, i))
            break;
        // A position equal to the length is valid and places the picture at the end.
        if (i < 0 || i >= kMsnEmoticonImageCount || p < 0 || p > length)
            continue;
        placed.push_back({ p, i });
        // For the text "ab" with pictures at 2 and 3, the second is accepted only because the
        // first raised the length from 2 to 3.
        ++length; // each picture is one more character of the view's text
    }
    return placed;
}

TFormattedText LayoutFormattedText(const QString& text, const TXMLTag* ft, const TXMLTag* el)
{
    TFormattedText layout;
    layout.Font = ReadFontAttributes(ft);
    // Trimming comes first, because picture positions are checked against the length of the
    // trimmed text.
    layout.Text = Trim(text);
    layout.Pictures = ReadEmoticonPlacements(el, static_cast<int>(layout.Text.size()));
    return layout;
}

// The returned pointers belong to the message and are valid only as long as it is.
TFormatExtension FindFormatExtension(const TXMLTag& message)
{
    TFormatExtension found;
    for (const TXMLTag* x : message.ChildTagsNamed(u"x"_s)) {
        if (x->GetAttr(u"xmlns"_s) == EventNamespace) {
            found.Ft = x->FirstChild(u"ft"_s);
            found.El = x->FirstChild(u"el"_s);
            // Stops here even when a tag is missing, so ft and el never come from two different
            // children.
            break;
        }
    }
    return found;
}

TFormattedText LayoutChatBody(const TXMLTag& message)
{
    const QString body = StanzaBody(*TJabberMessage::CreateFromTag(message));
    const TFormatExtension format = FindFormatExtension(message);
    if (format.IsComplete())
        return LayoutFormattedText(body, format.Ft, format.El);
    TFormattedText plain;
    plain.Text = Trim(body);
    return plain;
}

TFontSpec DefaultBodyFont(const TPrefController& prefs)
{
    TFontSpec font;
    font.FaceName = LangStr("Transfer", "001_msg");
    font.PointSize = 9;
    font.Color = prefs.GetInt(u"font_color"_s);
    return font;
}

std::unique_ptr<TXMLTag> BuildFontTag(const TFontSpec& font)
{
    auto ft = std::make_unique<TXMLTag>(u"ft"_s);
    ft->SetAttr(u"ftn"_s, font.FaceName);
    ft->SetAttr(u"fts"_s, QString::number(font.PointSize));
    ft->SetAttr(u"ftc"_s, QString::number(font.Color));
    SetStyle(*ft, u"ftsb"_s, font.Bold);
    SetStyle(*ft, u"ftsi"_s, font.Italic);
    SetStyle(*ft, u"ftsl"_s, font.Underline);
    SetStyle(*ft, u"ftso"_s, font.StrikeOut);
    return ft;
}

std::unique_ptr<TXMLTag> BuildEmoticonListTag(std::vector<TEmbeddedPicture> pictures, int objectCount)
{
    // The reader checks each position against a length that grows by one per picture. For "ab",
    // listing 3 before 2 would make it skip the picture at 3. The parameter is a copy, so the
    // caller's order is untouched.
    std::stable_sort(pictures.begin(), pictures.end(),
        [](const TEmbeddedPicture& a, const TEmbeddedPicture& b) { return a.Position < b.Position; });
    auto el = std::make_unique<TXMLTag>(u"el"_s);
    el->SetAttr(u"c"_s, QString::number(objectCount));
    for (const TEmbeddedPicture& picture : pictures) {
        TXMLTag* e = el->AddChild(u"e"_s);
        e->SetAttr(u"t"_s, picture.ImageIndex != 0 ? u"0"_s : u"1"_s);
        e->SetAttr(u"i"_s, QString::number(picture.ImageIndex));
        e->SetAttr(u"p"_s, QString::number(picture.Position));
    }
    return el;
}

TFormatTags BuildFormatTags(const QString& inputText, const std::vector<TEmbeddedPicture>& pictures,
    int objectCount, const TFontSpec& font)
{
    TFormatTags tags;
    // The tag keeps the positions of the full input text, before any character is removed.
    tags.El = BuildEmoticonListTag(pictures, objectCount);
    tags.Ft = BuildFontTag(font);

    // The picture characters go from the last to the first, so earlier positions stay valid.
    std::vector<TEmbeddedPicture> descending = pictures;
    std::stable_sort(descending.begin(), descending.end(),
        [](const TEmbeddedPicture& a, const TEmbeddedPicture& b) { return a.Position > b.Position; });
    tags.Body = inputText;
    // With pictures at 1 and 3 in a text of four characters, removing 3 and then 1 leaves the two
    // letters. Starting with 1 would shift the second picture to 2, and position 3 would then be
    // outside the text.
    for (const TEmbeddedPicture& picture : descending) {
        if (picture.Position >= 0 && picture.Position < tags.Body.size())
            tags.Body.remove(picture.Position, 1);
    }
    // A message of pictures alone still gets a body. The reader trims the blank away, and a
    // picture at 0 fits the empty text.
    if (tags.Body.isEmpty())
        tags.Body = u" "_s;

    tags.X = std::make_unique<TXMLTag>(u"x"_s);
    tags.X->SetAttr(u"xmlns"_s, EventNamespace);
    // X gets copies, because the caller also receives El and Ft as tags it owns separately.
    tags.X->AddNode(CopyXmlTag(*tags.El));
    tags.X->AddNode(CopyXmlTag(*tags.Ft));
    return tags;
}

} // namespace rilo
