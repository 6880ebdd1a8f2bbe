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
TRtfDocument ReadRtf(const QByteArray& rtf);

} // namespace rilo
