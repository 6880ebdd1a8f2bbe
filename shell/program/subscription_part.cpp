/*
 * Supplies the subscription controller, the request dialogs and the main window they belong to.
 * The factory class passes its dialog requests to the shared part, which needs an active session
 * to make one.
 */
#include "shell/program/subscription_part.h"

#include "contacts/sub_controller.h"
#include "core/session_context.h"

#include <QApplication>

using namespace Qt::StringLiterals;

namespace rilo {

TSubscriptionPart::TSubscriptionPart(TSessionContext& context)
    : context_(context)
{
}

std::unique_ptr<TClientObject> TSubscriptionPart::CreateSubController(TJabberSession& session)
{
    return std::make_unique<TSubController>(session);
}

TSubscribeForm* TSubscriptionPart::CreateSubscribeForm()
{
    if (!context_.ActiveSession)
        return nullptr;
    // The dialog gets this part as its services, so the part must stay alive while the dialog is
    // in use.
    return new TfrmSubscribe(*context_.ActiveSession, this);
}

void TSubscriptionPart::SendSubscribe(const QString& jid, TJabberSession& session)
{
    rilo::SendSubscribe(jid, session);
}

QWidget* TSubscriptionPart::MainWindow()
{
    // Finds the window by object name at each call, so renaming frmRiloMain there would make this
    // return nullptr.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() == u"frmRiloMain"_s)
            return window;
    }
    return nullptr;
}

TSubscriptionFactoryWindows::TSubscriptionFactoryWindows(TClientLog log, TSubscriptionPart& subscriptions)
    : THeadlessFactoryWindows(std::move(log))
    , subscriptions_(subscriptions)
{
}

TSubscribeForm* TSubscriptionFactoryWindows::CreateSubscribeForm()
{
    return subscriptions_.CreateSubscribeForm();
}

} // namespace rilo
