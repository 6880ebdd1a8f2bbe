#pragma once

// What the input boxes of the chat window and the broadcast composer share: their format as a
// message's font, the formatting children of their text and pictures, and the one emoticon
// picker of the program.

#include "conversations/format_extension.h"

#include <QString>

#include <vector>

namespace rilo {

class TImageList;
class TQeRichEdit;
class TfrmEmoticons;
struct TCharAttributes;

// Character attributes as the font that "ft" carries.
TFontSpec FontSpecOf(const TCharAttributes& attributes);

// How many characters Trim cuts from the front of a text.
int LeadingTrimmed(const QString& text);

// The pictures the box holds (those it can read), at their places in the box's text once its
// first `leading` characters are cut off (the blanks that Trim takes).
std::vector<TEmbeddedPicture> InputPictures(const TQeRichEdit& box, int leading = 0);

// The stanza's line ends: line feeds go, soft line breaks (U+000B) become CR; the pictures
// after a dropped character move forward with the text.
void StanzaLineEnds(QString& text, std::vector<TEmbeddedPicture>& pictures);

// BuildFormatTags over the text and the pictures the box holds, the text being the box's
// with `leading` characters cut from its front.
TFormatTags InputFormatTags(const QString& text, const TQeRichEdit& box, const TFontSpec& font, int leading = 0);

// The picker, made on first use, showing the pictures of the window that opens it.
TfrmEmoticons* EmoticonPicker(const TImageList* images);
// Hides the picker when it shows.
void HideEmoticonPicker();

} // namespace rilo
