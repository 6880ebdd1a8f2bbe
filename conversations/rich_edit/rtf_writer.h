#pragma once

#include "conversations/rich_edit/rtf_document.h"

#include <QByteArray>
#include <QImage>

namespace rilo {

// RTF of the document: a font table and a colour table of the faces and colours in use (in
// order of first use), then each paragraph with its indents and runs. Text the system code
// page holds is written as "\'hh" bytes, the rest as "\uN?". Pictures are "\pict\dibitmap"
// groups with the image index they carry in an ignorable "\*\rilouservalue" group.
QByteArray WriteRtf(const TRtfDocument& document);

// "{\rtf1 {\pict\dibitmap " + the picture's device-independent bitmap as two uppercase
// hexadecimal digits a byte + " }}".
QByteArray PictureToRtf(const QImage& picture);

} // namespace rilo
