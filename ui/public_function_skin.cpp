/*
 * Puts skin pictures and colours into image lists and widgets. Strip pictures are checked against
 * the list's cell size before the list is touched, colour attributes pass through StyleColor and
 * ColorFromValue into a copy of the widget's palette, and key-coloured row ends of a picture are
 * cut out of a rectangle to give a window mask. Missing or malformed input leaves the list or the
 * widget as it was.
 */
#include "ui/public_function_skin.h"

#include "core/xml_tag.h"
#include "core/xml_utils.h"
#include "ui/image_list.h"
#include "ui/qe_utils.h"

#include <QFileInfo>
#include <QLabel>
#include <QPalette>
#include <QWidget>

#include <optional>

namespace rilo {

bool LoadImageListStrip(
    TImageList& list, const QString& file, TImageButtonRedraw* button, int count, int index)
{
    if (!QFileInfo(file).isFile() || count <= 0 || index < 0 || index > list.Count())
        return false;
    const QImage strip(file);
    if (strip.isNull() || strip.width() != count * list.Width() || strip.height() != list.Height())
        return false;
    // Each deletion pulls the next picture down to the same index, so the index stays fixed. An
    // index equal to the list's count deletes nothing, and the strip is appended.
    for (int i = 0; i < count && index < list.Count(); ++i)
        list.Delete(index);
    for (int i = 0; i < count; ++i)
        list.Insert(index + i, strip.copy(i * list.Width(), 0, list.Width(), list.Height()));
    if (button)
        button->RedrawImage();
    return true;
}

namespace {

std::optional<QColor> StyleColor(const TXMLTag* style, const QString& child, const QString& attribute)
{
    const TXMLTag* tag = style ? style->FirstChild(child) : nullptr;
    if (!tag)
        return std::nullopt;
    const QString text = tag->GetAttr(attribute);
    int value = 0;
    if (text.isEmpty() || !TryStrToInt(text, value))
        return std::nullopt;
    return ColorFromValue(value);
}

void SetPaletteColor(QWidget& widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette palette = widget.palette();
    palette.setColor(role, color);
    widget.setPalette(palette);
}

} // namespace

void SetLabelColorFromXml(QLabel& label, const TXMLTag* style, const QString& child, const QString& attribute)
{
    if (const auto color = StyleColor(style, child, attribute))
        SetPaletteColor(label, QPalette::WindowText, *color);
}

void SetPanelColorFromXml(
    QWidget& panel, const TXMLTag* style, const QString& child, const QString& attribute)
{
    if (const auto color = StyleColor(style, child, attribute)) {
        SetPaletteColor(panel, QPalette::Window, *color);
        // A child widget paints its palette's Window colour only when it fills its own background.
        panel.setAutoFillBackground(true);
    }
}

QRegion RegionFromImage(const QRect& panel, const QImage& picture, QRgb key)
{
    QRegion region(panel);
    // The alpha byte is dropped on both sides, so only red, green and blue decide a match.
    const QRgb keyColour = key & 0xFFFFFF;
    const auto isKey = [&](int x, int y) { return (picture.pixel(x, y) & 0xFFFFFF) == keyColour; };
    const int width = picture.width();
    for (int y = 0; y < picture.height(); ++y) {
        int left = 0;
        while (left < width && isKey(left, y))
            ++left;
        int right = width;
        // In a row of 7 pixels with the key at 0, 1 and 6, left is 2 and right is 6, so columns 0,
        // 1 and 6 go. Key pixels further in stay. A row wholly of the key gives left 7, skips this
        // loop and is removed whole.
        while (right > left + 1 && isKey(right - 1, y))
            --right;
        if (left > 0)
            region -= QRect(panel.left(), panel.top() + y, left, 1);
        if (right < width && right > left)
            region -= QRect(panel.left() + right, panel.top() + y, width - right, 1);
    }
    return region;
}

void SetPanelRegionFromImage(QWidget& panel, const QImage& picture, QRgb key)
{
    panel.setMask(RegionFromImage(panel.rect(), picture, key));
}

} // namespace rilo
