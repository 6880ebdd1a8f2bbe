#pragma once

// What the input boxes of the chat window and the broadcast composer share: their format as a
// message's font, the formatting children of their text and pictures, and the one emoticon
// picker of the program.

#include "conversations/format_extension.h"

#include <QString>

namespace rilo {

class TImageList;
class TQeRichEdit;
class TfrmEmoticons;
struct TCharAttributes;

// Character attributes as the font that "ft" carries.
TFontSpec FontSpecOf(const TCharAttributes& attributes);

// BuildFormatTags over the text and the pictures the box holds (those it can read).
TFormatTags InputFormatTags(const QString& text, const TQeRichEdit& box, const TFontSpec& font);

// The picker, made on first use.
TfrmEmoticons* EmoticonPicker(const TImageList* images);

} // namespace rilo
