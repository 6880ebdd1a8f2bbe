#pragma once

// Rows of a list widget looked up by their text.

#include <QListWidget>
#include <QString>
#include <QStringList>

namespace rilo::test {

// The first row reading the text; nullptr when none does.
inline QListWidgetItem* RowOf(const QListWidget& list, const QString& text)
{
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i)->text() == text)
            return list.item(i);
    }
    return nullptr;
}

// The texts of the checked rows, in order.
inline QStringList CheckedRows(const QListWidget& list)
{
    QStringList rows;
    for (int i = 0; i < list.count(); ++i) {
        if (list.item(i)->checkState() == Qt::Checked)
            rows << list.item(i)->text();
    }
    return rows;
}

} // namespace rilo::test
