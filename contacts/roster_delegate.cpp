/*
 * Draws the rows of the contact list. For each row, paint asks the model for its look and places
 * picture and caption through IconRect and TextRect, so both share one geometry. The row height is
 * fixed, which keeps sizeHint independent of the content. The model and the image list are
 * borrowed and must outlive the delegate; the image list may be null, and then the captions stand
 * without pictures.
 */
#include "contacts/roster_delegate.h"

#include "contacts/roster_model.h"
#include "ui/image_list.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

namespace rilo {

namespace {

constexpr int kIconSize = 24;
// One pixel above and below the picture: (26 - 24) / 2 = 1 in IconRect.
constexpr int kRowHeight = 26;
// Contact rows are indented by one level.
constexpr int kIndent = 16;

} // namespace

TRosterDelegate::TRosterDelegate(const TRosterModel& model, const TImageList* images, QObject* parent)
    : QStyledItemDelegate(parent)
    , model_(model)
    , images_(images)
{
}

QRect TRosterDelegate::IconRect(const QRect& rowRect)
{
    return { rowRect.left() + 1, rowRect.top() + (rowRect.height() - kIconSize) / 2, kIconSize, kIconSize };
}

QRect TRosterDelegate::TextRect(const QRect& rowRect)
{
    QRect rect = rowRect;
    // QRect::right() is the last column inside the rectangle. In a row that starts at 0 the
    // picture covers columns 1 to 24, so the text area begins at 26 and column 25 stays clear.
    rect.setLeft(IconRect(rowRect).right() + 2);
    return rect;
}

QSize TRosterDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    // The width of 131 stands in while the view has given no width yet.
    return { option.rect.width() > 0 ? option.rect.width() : 131, kRowHeight };
}

void TRosterDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || index.row() >= model_.Count())
        return;
    const TRosterRowLook look = model_.Look(index.row());
    const bool contact = model_.Row(index.row()).Kind == TRosterRowKind::Contact;
    QRect rowRect = option.rect;
    // Only the local copy is indented. The highlight below fills option.rect and so spans the full
    // width for contacts too.
    if (contact)
        rowRect.setLeft(rowRect.left() + kIndent);

    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.highlight());
    // An index outside the list, such as -1, leaves the place of the picture blank; the caption
    // doesn't move.
    if (images_ && look.Image >= 0 && look.Image < images_->Count())
        painter->drawImage(IconRect(rowRect), images_->Image(look.Image));

    // A copy, because boldness differs by row. The same font measures the text for the ellipsis,
    // so the shortened caption fits.
    QFont font = Font;
    font.setBold(look.Bold);
    painter->setFont(font);
    QColor color = option.palette.color(QPalette::WindowText);
    // Grey comes before the selection colour, so a grey row stays grey when it is selected.
    if (look.Grey)
        color = option.palette.color(QPalette::Disabled, QPalette::Text);
    else if (selected)
        color = option.palette.color(QPalette::HighlightedText);
    painter->setPen(color);
    const QRect textRect = TextRect(rowRect).adjusted(1, 1, -1, -1);
    const QString text = QFontMetrics(font).elidedText(look.Caption, Qt::ElideRight, textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        // Copies just the common base part of the options, such as state and palette; the
        // rectangle is then narrowed to the caption, so the focus frame leaves out the picture.
        focus.QStyleOption::operator=(option);
        focus.rect = TextRect(rowRect);
        QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter);
    }
    painter->restore();
}

} // namespace rilo
