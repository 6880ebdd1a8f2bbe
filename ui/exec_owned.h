#pragma once

// Runs a dialog made on the heap modally. The dialog may go with its owner while it runs (the
// session ends, the owner closes): then there is nothing left to read or free.

#include <QPointer>

#include <memory>

namespace rilo {

// The dialog for the caller to read and free; none when it went while it ran.
template <class TDialog> std::unique_ptr<TDialog> ExecOwned(TDialog* dialog, int& result)
{
    const QPointer<TDialog> alive(dialog);
    result = dialog->exec();
    return std::unique_ptr<TDialog>(alive.data());
}

} // namespace rilo
