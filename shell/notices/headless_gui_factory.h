#pragma once

#include "shell/startup/headless_client.h"
#include "ui/gui_factory_services.h"

#include <memory>

namespace rilo {

// The windows of the GUI factory in a client that has none yet: what would open is logged,
// no chat window opens, and a subscription request is logged when its form would show.
class THeadlessFactoryWindows : public TGUIFactoryServices {
public:
    explicit THeadlessFactoryWindows(TClientLog log);
    ~THeadlessFactoryWindows() override;

    bool ChatAutoPopEnabled() override { return false; }
    TChatForm* OpenChatWindow(
        const QString& bareJid, const QString& resource, bool popUp, const QString& nick) override;
    void DoNotify(TChatForm& window, const QString& prefKey, const QString& text, int image) override;
    // The form lives until the next one is made.
    TSubscribeForm* CreateSubscribeForm() override;
    void ShowRiserAction(const QString& text, const QString& data, const QString& actionName) override;
    void AppendMessageToHisLog(const TJabberMessage& message) override;

private:
    class TLoggedSubscribeForm;

    TClientLog log_;
    std::unique_ptr<TLoggedSubscribeForm> form_;
};

} // namespace rilo
