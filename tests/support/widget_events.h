#pragma once

// Mouse events sent straight to a widget, as the window system would deliver them.

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QWidget>

namespace rilo::test {

inline void SendEnter(QWidget& widget)
{
    const QPointF inside(1, 1);
    QEnterEvent event(inside, widget.mapToGlobal(inside), widget.mapToGlobal(inside));
    QCoreApplication::sendEvent(&widget, &event);
}

inline void SendLeave(QWidget& widget)
{
    QEvent event(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &event);
}

// A left-button press or release at the point (the widget's centre by default).
inline void SendMouse(QWidget& widget, QEvent::Type type, QPointF at = QPointF(-1, -1))
{
    if (at.x() < 0)
        at = QRectF(widget.rect()).center();
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(&widget, &event);
}

// The pointer enters, presses and releases over the widget's centre.
inline void Click(QWidget& widget)
{
    QCursor::setPos(widget.mapToGlobal(widget.rect().center()));
    SendEnter(widget);
    SendMouse(widget, QEvent::MouseButtonPress);
    SendMouse(widget, QEvent::MouseButtonRelease);
}

} // namespace rilo::test
