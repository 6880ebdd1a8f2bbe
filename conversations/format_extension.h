#pragma once

// The formatting extension of chat and broadcast messages: the children "ft" (font) and "el"
// (emoticon positions) of their <x xmlns="jabber:x:event">, written by the sender and read
// back into plain data (text, font changes, picture positions) that a message view inserts.

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace rilo {

class TJabberMessage;
class TPrefController;
class TXMLTag;

// A font as "ft" carries it; Color is a TColor value (0x00BBGGRR, negative for the
// system's colours).
struct TFontSpec {
    QString FaceName;
    int PointSize = 9;
    int Color = 0;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    friend bool operator==(const TFontSpec&, const TFontSpec&) = default;
};

// What "ft" changes in a view's insertion attributes: a field that is not set stays as it
// is; the styles are added, never removed.
struct TFontChange {
    std::optional<QString> FaceName;
    std::optional<int> PointSize;
    std::optional<int> Color;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    friend bool operator==(const TFontChange&, const TFontChange&) = default;
};

// A picture of the first emoticon list at a character position; the view inserts the
// pictures in list order, each at (start of the text) + Position, as an object whose user
// value is the image index.
struct TPlacedPicture {
    int Position = 0;
    int ImageIndex = 0;

    friend bool operator==(const TPlacedPicture&, const TPlacedPicture&) = default;
};

// A message body ready for a view: the text, the font to apply before it, the pictures to
// place into it.
struct TFormattedText {
    QString Text;
    TFontChange Font;
    std::vector<TPlacedPicture> Pictures;
};

// The stanza body of a message: the text of the "body" that TJabberMessage::ToTag writes,
// "/me " first for an action, trimmed.
QString StanzaBody(const TJabberMessage& message);

// ---- reading ----

// The reading of "ft" (nullptr: no change). fts and ftc must be integers; the first one that
// is not ends the reading and keeps what was read before it. A style attribute counts when
// it is present and not empty, whatever its value.
TFontChange ReadFontAttributes(const TXMLTag* ft);

// The pictures "el" lists, in document order, for a text of textLength characters (nullptr:
// none). A child whose t, p or i is not an integer ends the list. The positions and indexes
// come from the peer: a picture whose index is not a picture of the first list, or whose
// position is not inside the text as it stands after the pictures before it, is skipped; the
// list ends after kMaxMessagePictures pictures.
std::vector<TPlacedPicture> ReadEmoticonPlacements(const TXMLTag* el, int textLength);

// The body as InsertTextWithEmoticonTags writes it: the text trimmed, the font of ft and the
// pictures of el.
TFormattedText LayoutFormattedText(const QString& text, const TXMLTag* ft, const TXMLTag* el);

// The formatting children of a message: its first <x xmlns="jabber:x:event"> child's "ft"
// and "el"; nullptr where missing.
struct TFormatExtension {
    const TXMLTag* Ft = nullptr;
    const TXMLTag* El = nullptr;

    // Both children: the message was written by this system's chat window.
    bool IsComplete() const { return Ft && El; }
};
TFormatExtension FindFormatExtension(const TXMLTag& message);

// What the chat view shows of a received chat message's stanza body: with both formatting
// children the formatted text; without them (any other XMPP client) the body as plain text
// in the default format: no font change, no pictures.
TFormattedText LayoutChatBody(const TXMLTag& message);

// The view's insertion attributes after every message: 9 points, the user-interface font
// (Transfer/001_msg), no style, the colour of pref "font_color".
TFontSpec DefaultBodyFont(const TPrefController& prefs);

// ---- writing ----

// "ft" of a font: ftc, ftn, fts, and ftsb, ftsi, ftsl, ftso ("true") only for the styles set.
std::unique_ptr<TXMLTag> BuildFontTag(const TFontSpec& font);

// An embedded picture of an input box: its character position and its user value (the
// image index).
struct TEmbeddedPicture {
    int Position = 0;
    int ImageIndex = 0;
};

// "el" with c = objectCount and one "e" (i, p, t) per picture in ascending position order.
std::unique_ptr<TXMLTag> BuildEmoticonListTag(std::vector<TEmbeddedPicture> pictures, int objectCount);

// What a chat message carries: the body (the input text without its picture characters, a
// single blank when nothing else is left) and the formatting children, once inside x and
// once standalone for the display and the history entry.
struct TFormatTags {
    QString Body;
    std::unique_ptr<TXMLTag> X; // <x xmlns="jabber:x:event"> holding el, then ft
    std::unique_ptr<TXMLTag> Ft;
    std::unique_ptr<TXMLTag> El;
};

// BuildFormatTags over the input box's contents: its text (one character per embedded
// object), the pictures it could read, the number of embedded objects and its font.
// A picture position outside the text removes no character.
TFormatTags BuildFormatTags(const QString& inputText, const std::vector<TEmbeddedPicture>& pictures,
    int objectCount, const TFontSpec& font);

} // namespace rilo
