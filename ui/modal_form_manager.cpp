#include "ui/modal_form_manager.h"

#include <QDialog>

#include <algorithm>

namespace rilo {

int TModalFormManager::Count() const
{
    return int(std::count_if(
        forms_.begin(), forms_.end(), [](const TModalFormInfo& info) { return !info.Window.isNull(); }));
}

bool TModalFormManager::IsRegistered(const QWidget* window) const
{
    return window && std::any_of(forms_.begin(), forms_.end(), [window](const TModalFormInfo& info) {
        return info.Window == window;
    });
}

void TModalFormManager::DropGone()
{
    std::erase_if(forms_, [](const TModalFormInfo& info) { return info.Window.isNull(); });
}

void TModalFormManager::RegisterForm(QWidget* window, std::uint8_t closeMode)
{
    DropGone();
    if (!window || IsRegistered(window))
        return;
    forms_.push_back({ window, closeMode });
}

void TModalFormManager::UnregisterForm(QWidget* window)
{
    DropGone();
    if (!window)
        return;
    std::erase_if(forms_, [window](const TModalFormInfo& info) { return info.Window == window; });
}

void TModalFormManager::CloseAll()
{
    // Closing a window may unregister it or register another one; work on the entries as they
    // were, taken out of the list first.
    DropGone();
    std::vector<TModalFormInfo> closing;
    closing.swap(forms_);
    for (auto entry = closing.rbegin(); entry != closing.rend(); ++entry) {
        QWidget* window = entry->Window.data();
        if (!window)
            continue;
        if (entry->CloseMode == CloseModeClose) {
            window->close();
        } else if (entry->CloseMode == CloseModeCancel) {
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
        }
    }
}

void TModalFormManager::BringAllToTop()
{
    DropGone();
    // Raising may activate a window whose handler registers or unregisters; raise a copy.
    const std::vector<TModalFormInfo> forms = forms_;
    for (const TModalFormInfo& info : forms) {
        if (info.Window)
            info.Window->raise();
    }
}

} // namespace rilo
