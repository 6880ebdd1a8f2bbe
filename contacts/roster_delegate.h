#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace rilo {

class TImageList;
class TRosterModel;

// Paints a row of the contact list: its picture of the 24-pixel list, then its caption on one
// line with an ellipsis, bold for a group, grey for the row of an empty group.
class TRosterDelegate : public QStyledItemDelegate {
public:
    TRosterDelegate(const TRosterModel& model, const TImageList* images, QObject* parent = nullptr);

    // The list font ("roster_font_*").
    QFont Font;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where the caption of a row starts: one pixel right of its picture.
    static QRect TextRect(const QRect& rowRect);
    static QRect IconRect(const QRect& rowRect);

private:
    const TRosterModel& model_;
    const TImageList* images_;
};

} // namespace rilo
