#pragma once

// A draw grid that shows the pictures of an image list, a fixed number to a row, with a
// blue-tinted, framed current cell.

#include "ui/image_list.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>

#include <functional>

namespace rilo {

class TImageGrid : public QAbstractScrollArea {
public:
    explicit TImageGrid(QWidget* parent = nullptr);

    // The pictures shown (not owned); setting it recounts the rows.
    const TImageList* ImageList() const { return imageList_; }
    void SetImageList(const TImageList* list);
    // Rows for every picture (never fewer than before), then a repaint.
    void UpdateRows();

    int ColCount() const { return colCount_; }
    void SetColCount(int count);
    int RowCount() const { return rowCount_; }
    void SetRowCount(int count);
    int DefaultColWidth() const { return colWidth_; }
    int DefaultRowHeight() const { return rowHeight_; }
    void SetCellSize(int width, int height);
    int GridLineWidth() const { return lineWidth_; }
    void SetGridLineWidth(int width);
    QColor LineColor = Qt::white;

    // The current cell.
    int Col() const { return col_; }
    int Row() const { return row_; }
    // Moves the current cell (OnSelectCell may refuse it); false when refused or outside.
    bool SelectCell(int col, int row);

    // Asked before a cell becomes current, and once with the first cell drawn.
    std::function<void(int col, int row, bool& canSelect)> OnSelectCell;

    // The rectangle of a cell in the viewport.
    QRect CellRect(int col, int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // Draws one cell: its picture centred, the current cell tinted and framed.
    virtual void DrawCell(QPainter& painter, int col, int row, const QRect& rect);
    void DrawNormalCell(QPainter& painter, int col, int row, const QRect& rect);
    void DrawSelectedCell(QPainter& painter, int col, int row, const QRect& rect);
    void DrawSelectionFrame(QPainter& painter, const QRect& rect);

private:
    void ResizeBlue();
    void UpdateScrollBar();
    // The picture index of a cell; -1 when there is none.
    int PictureAt(int col, int row) const;

    const TImageList* imageList_ = nullptr;
    int colCount_ = 3;
    int rowCount_ = 1;
    int colWidth_ = 48;
    int rowHeight_ = 48;
    int lineWidth_ = 12;
    int col_ = 0;
    int row_ = 0;
    QImage blue_;
    bool firstPaint_ = true;
};

} // namespace rilo
