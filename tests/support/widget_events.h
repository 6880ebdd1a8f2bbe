#pragma once

// Mouse events sent straight to a widget, as the window system would deliver them; answers to
// modal dialogs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace rilo::test {

// Once the next modal dialog runs its loop, hands it to the answer (a queued call, not a wait).
template <class TDialog> void WhenModal(std::function<void(TDialog&)> answer)
{
    QTimer::singleShot(0, [answer] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* dialog = dynamic_cast<TDialog*>(modal);
        if (!dialog) {
            ADD_FAILURE() << "no modal dialog of the kind runs";
            if (modal)
                modal->close();
            return;
        }
        answer(*dialog);
    });
}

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

// A key pressed and released on the widget; text is what the key types.
inline void SendKey(QWidget& widget, int key, const QString& text = QString(),
    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(&widget, &release);
}

// Types the text into the widget one key at a time, as a keyboard would.
inline void TypeText(QWidget& widget, const QString& text)
{
    for (QChar c : text) {
        const int key = c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - u'A') : c.unicode();
        SendKey(widget, key, QString(c));
    }
}

inline void PressEnter(QWidget& widget)
{
    SendKey(widget, Qt::Key_Return, QStringLiteral("\r"));
}

} // namespace rilo::test
