#include "shell/program/program_main_window.h"

#include "contacts/subscribe_form.h"
#include "shell/client_session.h"
#include "shell/program/chat_part.h"
#include "shell/main_form.h"

namespace rilo {

namespace {

// The main window's services with the windows of the subsystems that exist.
class TProgramMainWindowServices : public TDesktopMainWindowServices {
public:
    using TDesktopMainWindowServices::TDesktopMainWindowServices;

    void CloseSubscribeDialogs() override { rilo::CloseSubscribeDialogs(); }
    void CloseAllChats() override
    {
        if (TChatPart* chats = TChatPart::Current())
            chats->CloseAllChats();
    }
    void OpenChatWindow(const QString& bareJid) override
    {
        if (TChatPart* chats = TChatPart::Current())
            chats->OpenChatWindow(bareJid, QString(), true, QString());
    }
};

} // namespace

std::unique_ptr<TDesktopMainWindowServices> TProgramMainWindow::MakeServices(
    TfrmRiloMain& form, TSessionContext& context, TModalFormManager& modals)
{
    auto services = std::make_unique<TProgramMainWindowServices>(&form, context, &modals);
    services->LoginFormAndLogin = [this] { ShowLoginFormAndLogin(); };
    if (TChatPart* chats = TChatPart::Current())
        chats->SetWindows(this, &modals);
    return services;
}

void TProgramMainWindow::OpenChatWindow(const QString& jid)
{
    // Logged as every start-up action is.
    TMainWindow::OpenChatWindow(jid);
    if (TChatPart* chats = TChatPart::Current())
        chats->OpenChatWindow(jid, QString(), true, QString());
}

void TProgramMainWindow::CreateRosterWindow()
{
    TMainWindow::CreateRosterWindow();
    // The roster snapshot lives as long as the contact list.
    plugins_ = std::make_unique<TPluginsPart>(*Client()->Session(), Log());
}

} // namespace rilo
