/*
 * Connects the login panels to the main window: it lends them a panel laid over the centre pages,
 * follows the size of those pages, and forwards their requests to callbacks. Asking for the parent
 * widget already shows the panel and sets the status to logged out; hiding it leaves the status
 * text alone.
 */
#include "shell/login/login_main_window.h"

#include "shell/main_window/main_form.h"

#include "text/language_strings.h"

#include <QAction>
#include <QLabel>
#include <QEvent>

using namespace Qt::StringLiterals;

namespace rilo {

QString LoggedOutStatusCaption()
{
    return u"（"_s + LangStr("RiloMain", "012_msg") + u"）"_s;
}

TMainWindowLoginHost::TMainWindowLoginHost(TfrmRiloMain& form, TActions actions)
    : QObject(&form)
    , form_(form)
    , actions_(std::move(actions))
    , pageControl_(form.panPageControl)
    , AdvPanel22(form.AdvPanel22)
{
    // Sized once by hand, because the filter hears only of later resizes.
    AdvPanel22->setGeometry(form.panPageControl->rect());
    form.panPageControl->installEventFilter(this);
}

bool TMainWindowLoginHost::eventFilter(QObject* watched, QEvent* event)
{
    // Compared by the kept pointer: the form may be going already.
    if (watched == pageControl_ && event->type() == QEvent::Resize)
        AdvPanel22->setGeometry(pageControl_->rect());
    // The event is only observed; the page control must still handle its own resize.
    return false;
}

QWidget* TMainWindowLoginHost::LoginPanelParent()
{
    SetPanelVisible(true);
    return AdvPanel22;
}

void TMainWindowLoginHost::SetPanelVisible(bool visible)
{
    AdvPanel22->setVisible(visible);
    if (!visible)
        return;
    AdvPanel22->raise();
    // Whoever shows the panel, the own status reads logged out.
    form_.lblStatus->setText(LoggedOutStatusCaption());
}

void TMainWindowLoginHost::SetLoginMenuEnabled(bool enabled)
{
    form_.menLogin->setEnabled(enabled);
}

void TMainWindowLoginHost::Connect()
{
    // Calling an empty std::function would throw, so an action left unset does nothing.
    if (actions_.Connect)
        actions_.Connect();
}

void TMainWindowLoginHost::StopConnecting()
{
    if (actions_.StopConnecting)
        actions_.StopConnecting();
}

void TMainWindowLoginHost::EnsureMinimumHeight(int height)
{
    // Grows but never shrinks: for 500, a height of 430 becomes 500 and 620 stays.
    if (form_.height() < height)
        form_.resize(form_.width(), height);
}

void TMainWindowLoginHost::ShowRegistration()
{
    if (actions_.ShowRegistration)
        actions_.ShowRegistration();
}

} // namespace rilo
