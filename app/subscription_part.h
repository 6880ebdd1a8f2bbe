#pragma once

// The presence subscriptions in the running client: the controller the start-up creates, the
// request dialogs the GUI factory opens and the subscription request of an added contact.

#include "contacts/subscribe_form.h"
#include "core/session_services.h"
#include "shell/notices/headless_gui_factory.h"
#include "ui/client_services.h"

#include <functional>
#include <memory>

namespace rilo {

class TContactDialogsPart;
struct TSessionContext;

// The context's contact services for the program's whole run; the own vCard editor is the
// contact dialogs' while the main window has them.
class TSubscriptionPart : public TContactServices, public TSubscribeFormServices {
public:
    explicit TSubscriptionPart(TSessionContext& context);
    ~TSubscriptionPart();
    TSubscriptionPart(const TSubscriptionPart&) = delete;
    TSubscriptionPart& operator=(const TSubscriptionPart&) = delete;

    // The program's one while it lives (the contact dialogs attach to it).
    static TSubscriptionPart* Current();
    void SetContactDialogs(TContactDialogsPart* dialogs) { dialogs_ = dialogs; }

    // TSubController on the session.
    std::unique_ptr<TClientObject> CreateSubController(TJabberSession& session);
    // A new TfrmSubscribe on the active session; nullptr without one.
    TSubscribeForm* CreateSubscribeForm();

    // TContactServices
    void SendSubscribe(const QString& jid, TJabberSession& session) override;
    void ShowOwnVCardModal(std::function<void()> closed) override;

    // TSubscribeFormServices
    QWidget* MainWindow() override;
    QWidget* ShowProfile(const QString& bareJid, std::function<void()> closed) override;

private:
    TSessionContext& context_;
    TContactDialogsPart* dialogs_ = nullptr;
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
