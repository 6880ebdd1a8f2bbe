/*
 * Paints an image list as a grid of equal cells and tracks one current cell. The vertical scroll
 * bar counts rows, not pixels: its value is the top row, and both painting and hit testing start
 * from it. Changes to the list, counts or sizes adjust the scroll range and repaint, while mouse
 * and arrow keys both go through SelectCell, where the bounds and OnSelectCell decide.
 */
#include "contacts/image_grid.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace rilo {

TImageGrid::TImageGrid(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    // The tint image needs the cell size before the first paint.
    ResizeBlue();
}

void TImageGrid::SetImageList(const TImageList* list)
{
    imageList_ = list;
    UpdateRows();
}

// Rounds up when the pictures no longer fit: 10 pictures in 3 columns give (10 + 2) / 3 = 4 rows.
void TImageGrid::UpdateRows()
{
    if (imageList_ && imageList_->Count() > rowCount_ * colCount_)
        rowCount_ = (imageList_->Count() + colCount_ - 1) / colCount_;
    UpdateScrollBar();
    viewport()->update();
}

// At least one column is kept because UpdateRows divides by the count. The row count is left as it
// is.
void TImageGrid::SetColCount(int count)
{
    colCount_ = std::max(1, count);
    ResizeBlue();
    UpdateScrollBar();
    viewport()->update();
}

void TImageGrid::SetRowCount(int count)
{
    rowCount_ = std::max(1, count);
    ResizeBlue();
    UpdateScrollBar();
    viewport()->update();
}

void TImageGrid::SetCellSize(int width, int height)
{
    colWidth_ = width;
    rowHeight_ = height;
    ResizeBlue();
    UpdateScrollBar();
    viewport()->update();
}

void TImageGrid::SetGridLineWidth(int width)
{
    lineWidth_ = std::max(0, width);
    UpdateScrollBar();
    viewport()->update();
}

void TImageGrid::ResizeBlue()
{
    blue_ = QImage(colWidth_, rowHeight_, QImage::Format_RGB32);
    blue_.fill(Qt::blue);
}

// Only whole rows count as visible: a viewport of 250 with a pitch of 60 shows 4, so 10 rows give
// a range of 0 to 6. With a pitch of zero all rows count as visible.
void TImageGrid::UpdateScrollBar()
{
    const int pitch = rowHeight_ + lineWidth_;
    const int visible = pitch > 0 ? std::max(1, viewport()->height() / pitch) : rowCount_;
    verticalScrollBar()->setRange(0, std::max(0, rowCount_ - visible));
    verticalScrollBar()->setPageStep(visible);
}

// Rows above the top row get a negative position. With the top row at 1 and a pitch of 60, row 3
// starts at 120.
QRect TImageGrid::CellRect(int col, int row) const
{
    const int top = verticalScrollBar()->value();
    return { col * (colWidth_ + lineWidth_), (row - top) * (rowHeight_ + lineWidth_), colWidth_, rowHeight_ };
}

int TImageGrid::PictureAt(int col, int row) const
{
    // The column is tested as well as the index, since column 3 of a three-column grid would
    // otherwise mean the first picture of the next row.
    const int index = row * colCount_ + col;
    return imageList_ && col >= 0 && col < colCount_ && index >= 0 && index < imageList_->Count() ? index
                                                                                                  : -1;
}

bool TImageGrid::SelectCell(int col, int row)
{
    if (col < 0 || col >= colCount_ || row < 0 || row >= rowCount_)
        return false;
    bool canSelect = true;
    if (OnSelectCell)
        OnSelectCell(col, row, canSelect);
    if (!canSelect)
        return false;
    col_ = col;
    row_ = row;
    // Scrolls just far enough to show the row: with 4 rows to a page, going down to row 7 sets the
    // top row to 4.
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(row);
    else if (row >= bar->value() + bar->pageStep())
        bar->setValue(row - bar->pageStep() + 1);
    viewport()->update();
    return true;
}

void TImageGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.fillRect(viewport()->rect(), LineColor);
    const int top = verticalScrollBar()->value();
    const int pitch = rowHeight_ + lineWidth_;
    // Takes in one row more than fits whole, so that a row cut off at the bottom is painted too.
    const int last = std::min(rowCount_ - 1, top + (pitch > 0 ? viewport()->height() / pitch : 0));
    for (int row = top; row <= last; ++row) {
        for (int col = 0; col < colCount_; ++col)
            DrawCell(painter, col, row, CellRect(col, row));
    }
}

void TImageGrid::DrawCell(QPainter& painter, int col, int row, const QRect& rect)
{
    DrawNormalCell(painter, col, row, rect);
    if (col == col_ && row == row_)
        DrawSelectedCell(painter, col, row, rect);
    // The handler hears of the first cell drawn, but its answer is not used here and the current
    // cell stays as it was.
    if (firstPaint_) {
        firstPaint_ = false;
        bool canSelect = true;
        if (OnSelectCell)
            OnSelectCell(col, row, canSelect);
    }
}

namespace {

// Where a picture sits centred in the cell; at the corner when it does not fit.
QPoint CentredIn(const QRect& rect, const QImage& picture)
{
    if (picture.width() > rect.width() || picture.height() > rect.height())
        return rect.topLeft();
    return { rect.left() + (rect.width() - picture.width()) / 2,
        rect.top() + (rect.height() - picture.height()) / 2 };
}

} // namespace

void TImageGrid::DrawNormalCell(QPainter& painter, int col, int row, const QRect& rect)
{
    painter.fillRect(rect, palette().base());
    const int index = PictureAt(col, row);
    if (index >= 0)
        painter.drawImage(CentredIn(rect, imageList_->Image(index)), imageList_->Image(index));
}

// Or-ing with pure blue fills the blue channel and keeps red and green, so 0x804020 becomes
// 0x8040FF. The tint image is as large as the cell but starts at the picture's corner, hence the
// clip to the cell.
void TImageGrid::DrawSelectedCell(QPainter& painter, int col, int row, const QRect& rect)
{
    const int index = PictureAt(col, row);
    if (index >= 0) {
        painter.save();
        painter.setClipRect(rect);
        painter.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
        painter.drawImage(CentredIn(rect, imageList_->Image(index)), blue_);
        painter.restore();
    }
    DrawSelectionFrame(painter, rect);
}

// Light lines at the top and left, dark ones at the right and bottom, and a middle grey just
// inside those give a raised edge. Later lines cover the corners of earlier ones, so their order
// matters.
void TImageGrid::DrawSelectionFrame(QPainter& painter, const QRect& cell)
{
    const QPen pen = painter.pen();
    // Right and bottom as the system counts them: one past the last pixel.
    const int left = cell.left();
    const int top = cell.top();
    const int right = cell.left() + cell.width();
    const int bottom = cell.top() + cell.height();
    painter.setPen(QColor(0xEE, 0xEE, 0xEE));
    painter.drawLine(left, top, right - 2, top);
    painter.drawLine(left, top, left, bottom - 2);
    painter.setPen(QColor(0x83, 0x83, 0x83));
    painter.drawLine(right - 1, top, right - 1, bottom - 1);
    painter.drawLine(left, bottom - 1, right, bottom - 1);
    painter.setPen(QColor(0xC1, 0xC1, 0xC1));
    painter.drawLine(left + 1, bottom - 2, right - 1, bottom - 2);
    painter.drawLine(right - 2, top, right - 2, bottom - 2);
    painter.setPen(pen);
}

void TImageGrid::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint at = event->position().toPoint();
    const int pitchX = colWidth_ + lineWidth_;
    const int pitchY = rowHeight_ + lineWidth_;
    if (pitchX <= 0 || pitchY <= 0)
        return;
    // A press on the line to the right of or below a cell counts for that cell: with a pitch of
    // 60, x = 55 is still column 0. Presses beyond the last column or row are refused by
    // SelectCell.
    SelectCell(at.x() / pitchX, verticalScrollBar()->value() + at.y() / pitchY);
}

// Moves past an edge are refused by SelectCell, so the current cell does not wrap to the next row.
void TImageGrid::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        SelectCell(col_ - 1, row_);
        break;
    case Qt::Key_Right:
        SelectCell(col_ + 1, row_);
        break;
    case Qt::Key_Up:
        SelectCell(col_, row_ - 1);
        break;
    case Qt::Key_Down:
        SelectCell(col_, row_ + 1);
        break;
    default:
        QAbstractScrollArea::keyPressEvent(event);
    }
}

void TImageGrid::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // The number of visible rows depends on the height.
    UpdateScrollBar();
}

} // namespace rilo
