// The list view of the contact list: its mouse, keyboard and drop events go to the window.

#include "contacts/roster_window.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

namespace rilo {

TRosterListView::TRosterListView(TfrmRosterWindow& window, QWidget* parent)
    : QListView(parent)
    , window_(window)
{
}

// Takes viewport coordinates and gives -1 for a point on no row, which the window's handlers test
// for.
int TRosterListView::RowAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    return index.isValid() ? index.row() : -1;
}

void TRosterListView::contextMenuEvent(QContextMenuEvent* event)
{
    window_.LvUsersContextPopup(event->pos());
    event->accept();
}

void TRosterListView::keyPressEvent(QKeyEvent* event)
{
    // The window sees the key first. Passing a used key on as well would let the base class act on
    // it a second time.
    if (window_.LvUsersKeyDown(event->key())) {
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void TRosterListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The base class goes first, so that selection and current row are settled when the window
    // acts on them. A double click on the empty area opens nothing.
    QListView::mouseDoubleClickEvent(event);
    if (RowAt(event->position().toPoint()) >= 0)
        window_.LvUsersDblClick();
}

void TRosterListView::startDrag(Qt::DropActions supportedActions)
{
    // Only a contact row can be dragged.
    const QModelIndexList selected = selectedIndexes();
    // The test for an empty selection guards first() behind it.
    if (selected.isEmpty() || window_.Model().Row(selected.first().row()).Kind != TRosterRowKind::Contact)
        return;
    QListView::startDrag(supportedActions);
}

// One rule for entering, moving and dropping. A dragged contact is taken only from this same view,
// so one from another window or program is refused; drags with URLs may come from anywhere.
bool TRosterListView::AcceptsDrag(const QDropEvent& event) const
{
    const QMimeData* data = event.mimeData();
    if (data->hasFormat(QString::fromLatin1(kRosterJidMimeType)))
        return event.source() == this && selectionModel()->hasSelection();
    return data->hasUrls();
}

void TRosterListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (AcceptsDrag(*event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRosterListView::dragMoveEvent(QDragMoveEvent* event)
{
    // Tested again on each move, because Qt asks for an answer to each event separately.
    if (AcceptsDrag(*event))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TRosterListView::dropEvent(QDropEvent* event)
{
    if (!AcceptsDrag(*event)) {
        event->ignore();
        return;
    }
    // May be -1 for a drop below the last row; LvUsersDragDrop returns at once for that.
    const int row = RowAt(event->position().toPoint());
    const QMimeData* data = event->mimeData();
    if (data->hasFormat(QString::fromLatin1(kRosterJidMimeType))) {
        // The drag data carries the contact's JID as UTF-8 bytes.
        window_.LvUsersDragDrop(QString::fromUtf8(data->data(QString::fromLatin1(kRosterJidMimeType))), row);
    } else {
        QStringList files;
        for (const QUrl& url : data->urls()) {
            // Web links and other remote URLs are left out. If nothing local remains, the window
            // gets an empty list and sends nothing.
            if (url.isLocalFile())
                files.append(url.toLocalFile());
        }
        window_.LvUsersDropFiles(files, row);
    }
    // The list follows the roster push; the view moves nothing itself.
    event->setDropAction(Qt::CopyAction);
    // With the copy action reported, the base class's startDrag doesn't delete the dragged row
    // from the model, as it would after a move.
    event->accept();
}

} // namespace rilo
