#pragma once

#include "conversations/rich_edit/rtf_document.h"

#include <QByteArray>

namespace rilo {

// Reads RTF: character attributes (font face through the font table, size, bold, italic,
// underline, strike-out, colour through the colour table), paragraphs with their left and
// first-line indents, "\pict\dibitmap" pictures (with the image index this program's writer
// adds), text in code-page bytes ("\'hh" and raw bytes, by the font's character set, else
// the document's code page, else the system's) and as "\u" with its fallback skipped.
// Destinations and control words it does not know are skipped. Never throws: broken input
// gives what could be read.
// A document places at most this many pictures, as many as a message may hold: the ones after
// them are left out, so that a peer's text cannot bury the window under pictures.
inline constexpr int kMaxRtfPictures = 512;

TRtfDocument ReadRtf(const QByteArray& rtf);

} // namespace rilo
