#pragma once

// The registries of open windows: at most one profile window and one message-history window
// per contact, found again by the contact's account id (the JID's part before "@", compared
// without regard to case). The registries do not own the windows.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <vector>

namespace rilo {

class TOpenWindowRegistry {
public:
    // None for an empty id, and for a window that has gone.
    QWidget* Find(const QString& accountId) const;
    // Adds the pair unless the id is registered already.
    void Add(const QString& accountId, QWidget* window);
    // Removes the entry of the window when present.
    void Remove(const QWidget* window);
    int Count() const { return int(entries_.size()); }

private:
    struct TEntry {
        QString AccountId;
        QPointer<QWidget> Window;
    };
    std::vector<TEntry> entries_;
};

// The two registries of the main window.
struct TOpenWindows {
    TOpenWindowRegistry FProfileWindows;
    TOpenWindowRegistry FHistoryWindows;

    QWidget* FindProfileWindow(const QString& id) const { return FProfileWindows.Find(id); }
    void AddProfileWindow(const QString& id, QWidget* window) { FProfileWindows.Add(id, window); }
    void RemoveProfileWindow(const QWidget* window) { FProfileWindows.Remove(window); }
    QWidget* FindHistoryWindow(const QString& id) const { return FHistoryWindows.Find(id); }
    void AddHistoryWindow(const QString& id, QWidget* window) { FHistoryWindows.Add(id, window); }
    void RemoveHistoryWindow(const QWidget* window) { FHistoryWindows.Remove(window); }
};

// Shows a registered window again: restored when minimised, else brought to the front.
void BringBack(QWidget& window);

} // namespace rilo
