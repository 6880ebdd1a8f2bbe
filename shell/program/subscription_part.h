#pragma once

// The presence subscriptions in the running client: the controller the start-up creates, the
// request dialogs the GUI factory opens and the subscription request of an added contact.

#include "contacts/subscribe_form.h"
#include "core/session_services.h"
#include "shell/headless_gui_factory.h"
#include "shell/shell_services.h"

#include <memory>

namespace rilo {

struct TSessionContext;

class TSubscriptionPart : public TContactServices, public TSubscribeFormServices {
public:
    explicit TSubscriptionPart(TSessionContext& context);

    // TSubController on the session.
    std::unique_ptr<TClientObject> CreateSubController(TJabberSession& session);
    // A new TfrmSubscribe on the active session; nullptr without one.
    TSubscribeForm* CreateSubscribeForm();

    // TContactServices
    void SendSubscribe(const QString& jid, TJabberSession& session) override;
    // The own-profile editor is not part of the program yet.
    void ShowOwnVCardModal() override { }

    // TSubscribeFormServices
    QWidget* MainWindow() override;
    // No profile window exists yet.
    QWidget* ShowProfile(const QString&, std::function<void()>) override { return nullptr; }

private:
    TSessionContext& context_;
};

// The GUI factory's windows: a subscription request opens its dialog; what no window exists
// for yet is logged.
class TSubscriptionFactoryWindows : public THeadlessFactoryWindows {
public:
    TSubscriptionFactoryWindows(TClientLog log, TSubscriptionPart& subscriptions);
    TSubscribeForm* CreateSubscribeForm() override;

private:
    TSubscriptionPart& subscriptions_;
};

} // namespace rilo
