/*
 * Gives a client without windows its user interface by turning toasts, error boxes and unknown
 * languages into log lines, each prefixed by its kind. The application icon and the language still
 * take effect for the whole process, and the action toast is shown as well as logged.
 */
#include "shell/startup/headless_client.h"

#include "shell/startup/form_language.h"
#include "ui/riser_window.h"

#include <QGuiApplication>
#include <QIcon>

using namespace Qt::StringLiterals;

namespace rilo {

void THeadlessUi::ShowRiser(const QString& text)
{
    log_(u"toast: "_s + text);
}

void THeadlessUi::ShowErrorBox(const QString& text)
{
    log_(u"error: "_s + text);
}

void THeadlessUi::UseLanguage(const QString& locale)
{
    if (!UseFormLanguage(locale))
        log_(u"unknown language: "_s + locale);
}

void THeadlessUi::SetApplicationIcon(const QString& iconFile)
{
    QGuiApplication::setWindowIcon(QIcon(iconFile));
}

void ShowOwnerlessActionToast(
    const TClientLog& log, const QString& text, const QString& data, const QString& actionName)
{
    log(u"toast (%1): %2"_s.arg(actionName, text));
    // No main window owns it yet, so a click only closes it.
    ShowRiserAction(nullptr, text, data, {}, actionName);
}

} // namespace rilo
