/*
 * Joins subscription requests, own-vCard editing and contact profiles to the running client. The
 * part registers itself in a file-level pointer, which Current hands out. A GUI factory's call for
 * a subscribe dialog is forwarded to the part, which builds the form on the context's active
 * session and passes itself as the form's services. The session is read at the time of the call,
 * so without one no form or profile opens.
 */
#include "app/subscription_part.h"

#include "contacts/profile_form.h"
#include "contacts/sub_controller.h"
#include "app/contact_dialogs_part.h"
#include "core/session_context.h"

#include <QApplication>

#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

TSubscriptionPart* current = nullptr;

} // namespace

TSubscriptionPart::TSubscriptionPart(TSessionContext& context)
    : context_(context)
{
    current = this;
}

TSubscriptionPart::~TSubscriptionPart()
{
    // A part made later may have taken the pointer over, and the destruction of an earlier one
    // must leave that in place.
    if (current == this)
        current = nullptr;
}

TSubscriptionPart* TSubscriptionPart::Current()
{
    return current;
}

void TSubscriptionPart::ShowOwnVCardModal(std::function<void()> closed)
{
    // With no dialogs attached the callback runs at once, so a caller that waits for the editor to
    // close still goes on.
    if (dialogs_)
        dialogs_->ShowOwnVCardModal(std::move(closed));
    else if (closed)
        closed();
}

QWidget* TSubscriptionPart::ShowProfile(const QString& bareJid, std::function<void()> closed)
{
    if (!context_.ActiveSession)
        return nullptr;
    return ShowProfileWithCallback(*context_.ActiveSession, nullptr, bareJid,
        [closed = std::move(closed)](const QString& event) {
            // Profile events other than "close" are dropped. An empty callback has to be tested
            // for, since calling an empty std::function throws.
            if (event == u"close"_s && closed)
                closed();
        });
}

std::unique_ptr<TClientObject> TSubscriptionPart::CreateSubController(TJabberSession& session)
{
    return std::make_unique<TSubController>(session);
}

TSubscribeForm* TSubscriptionPart::CreateSubscribeForm()
{
    if (!context_.ActiveSession)
        return nullptr;
    return new TfrmSubscribe(*context_.ActiveSession, this);
}

void TSubscriptionPart::SendSubscribe(const QString& jid, TJabberSession& session)
{
    // The qualified name picks the free function; without it this member would call itself without
    // end.
    rilo::SendSubscribe(jid, session);
}

QWidget* TSubscriptionPart::MainWindow()
{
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
