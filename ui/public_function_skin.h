#pragma once

#include <QImage>
#include <QRegion>
#include <QString>

class QLabel;
class QWidget;

namespace rilo {

class TImageList;
class TXMLTag;

// An image button as the strip loader sees it: it shows its current picture again.
class TImageButtonRedraw {
public:
    virtual ~TImageButtonRedraw() = default;
    virtual void RedrawImage() = 0;
};

// Replaces count pictures of the list from the index with a strip file of count pictures side
// by side, and lets the button show its picture again. False, the list unchanged, when the
// file is missing, unreadable or not exactly count pictures wide and one high.
bool LoadImageListStrip(
    TImageList& list, const QString& file, TImageButtonRedraw* button, int count, int index);

// The font colour of the label (the colour of the panel) from a decimal colour value in the
// attribute of the style element's first child of that name; nothing when any of it is
// missing or the value is no number.
void SetLabelColorFromXml(
    QLabel& label, const TXMLTag* style, const QString& child, const QString& attribute);
void SetPanelColorFromXml(
    QWidget& panel, const TXMLTag* style, const QString& child, const QString& attribute);

// The panel's rectangle less, in every row of the picture, the runs of the key colour at
// both ends of the row.
QRegion RegionFromImage(const QRect& panel, const QImage& picture, QRgb key);
// Makes that region the panel's shape.
void SetPanelRegionFromImage(QWidget& panel, const QImage& picture, QRgb key);

} // namespace rilo
