/*
 * Looks up windows by account id through guarded pointers. Find skips entries whose window has
 * gone, while Add and Remove erase them, so Count may include such entries until the next change.
 */
#include "ui/open_windows.h"

#include <algorithm>

namespace rilo {

QWidget* TOpenWindowRegistry::Find(const QString& accountId) const
{
    if (accountId.isEmpty())
        return nullptr;
    for (const TEntry& entry : entries_)
        if (entry.Window && entry.AccountId.compare(accountId, Qt::CaseInsensitive) == 0)
            return entry.Window;
    return nullptr;
}

void TOpenWindowRegistry::Add(const QString& accountId, QWidget* window)
{
    // Entries whose window went without removing itself are dropped first.
    std::erase_if(entries_, [](const TEntry& entry) { return !entry.Window; });
    // The first live window registered for an id keeps it.
    if (!window || Find(accountId))
        return;
    entries_.push_back({ accountId, window });
}

void TOpenWindowRegistry::Remove(const QWidget* window)
{
    std::erase_if(entries_, [window](const TEntry& entry) { return !entry.Window || entry.Window == window; });
}

void BringBack(QWidget& window)
{
    // show() alone would leave a minimised window minimised.
    if (window.isMinimized())
        window.showNormal();
    else
        window.show();
    window.raise();
    window.activateWindow();
}

} // namespace rilo
