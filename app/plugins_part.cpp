#include "app/plugins_part.h"

#include "app/chat_part.h"
#include "app/program_main_window.h"
#include "contacts/roster_menus.h"
#include "contacts/roster_window.h"
#include "core/jabber_id.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "plugins/vexa_chat.h"
#include "shell/main_window/main_form.h"
#include "shell/main_window/main_messages.h"
#include "shell/startup/client_session.h"
#include "shell/tool_windows/browse_form.h"
#include "shell/tool_windows/debug_form.h"
#include "ui/dockable_form.h"
#include "ui/riser_window.h"

#include <QDir>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

TVexaChatPlugins& ProgramChatPlugins()
{
    static TVexaChatPlugins plugins;
    return plugins;
}

template <class TResult, class TFunction, class... TArgs>
TResult Call(const TFunction& function, TResult none, TArgs&&... args)
{
    return function ? function(std::forward<TArgs>(args)...) : none;
}

} // namespace

// The controller's view of the windows: the part's links.
class TPluginsPart::THost : public TVexaHost {
public:
    explicit THost(TPluginsPartLinks links)
        : links_(std::move(links))
    {
    }

    QMenu* MainMenu() override { return Call(links_.MainMenu, static_cast<QMenu*>(nullptr)); }
    QMenu* ContactMenu() override { return Call(links_.ContactMenu, static_cast<QMenu*>(nullptr)); }
    void PostLogin() override { Run(links_.PostLogin); }
    void ShowOptions() override { Run(links_.ShowOptions); }
    void ShowBrowseWindow(const QString& jid) override { Run(links_.ShowBrowseWindow, jid); }
    void ShowDebugForm() override { Run(links_.ShowDebugForm); }
    void ShowToast(QWidget* owner, const QString& text, int imageIndex) override
    {
        Run(links_.ShowToast, owner, text, imageIndex);
    }
    void TrackWindowsMsg(quint32 message) override { Run(links_.TrackWindowsMsg, message); }
    void ShowDockable(QWidget* window) override { Run(links_.ShowDockable, window); }
    void OpenChatWindow(const QString& jid, const QString& resource, const QString& nickname) override
    {
        Run(links_.OpenChatWindow, jid, resource, nickname);
    }
    QString ActiveContact() override { return Call(links_.ActiveContact, QString()); }
    QString ActiveGroup() override { return Call(links_.ActiveGroup, QString()); }
    QStringList SelectedContacts(bool onlineOnly) override
    {
        return Call(links_.SelectedContacts, QStringList(), onlineOnly);
    }
    TResponders* Responders() override { return Call(links_.Responders, static_cast<TResponders*>(nullptr)); }
    bool AskYesNo(const QString& caption, const QString& text) override
    {
        return Call(links_.AskYesNo, false, caption, text);
    }

private:
    template <class TFunction, class... TArgs> static void Run(const TFunction& function, TArgs&&... args)
    {
        if (function)
            function(std::forward<TArgs>(args)...);
    }

    TPluginsPartLinks links_;
};

TPluginsPart::TPluginsPart(TJabberSession& session, const QString& programFolder, TPluginsPartLinks links)
    : context_(session.Context())
    , snapshot_(session)
    , host_(std::make_unique<THost>(std::move(links)))
    , link_(std::make_shared<TAutomationLink>(TAutomationLink { &session }))
    , controller_(new TVexaController(link_, *host_, QDir(programFolder).filePath(u"Plugins"_s)))
{
    ProgramChatPlugins().SetController(controller_);
    // Chat controllers made from now on get their automation object.
    context_.Plugins = &ProgramChatPlugins();
}

TPluginsPart::~TPluginsPart()
{
    if (context_.Plugins == &ProgramChatPlugins())
        context_.Plugins = nullptr;
    ProgramChatPlugins().SetController(nullptr);
    // The session may be gone: plug-ins still loaded are shut down without it.
    link_->Session = nullptr;
    controller_->UnloadPlugins();
    // The windows (the host) go with this part: the controller lets go of them by itself, so
    // that one a plug-in kept fails instead of reaching them.
    controller_->Release();
}

void TPluginsPart::LoadPlugins()
{
    controller_->LoadPlugins();
}

void TPluginsPart::UnloadPlugins()
{
    controller_->UnloadPlugins();
    // The session stops right after the close step: an object a plug-in kept answers with a
    // failure from now on instead of reaching a freed session, and so do the main window's
    // calls (toasts, menus, chats, dockables), whose window goes next.
    link_->Session = nullptr;
    link_->Host = nullptr;
}

TChatPlugins* TPluginsPart::ChatPlugins()
{
    return &ProgramChatPlugins();
}

TPluginsPartLinks MakePluginsPartLinks(
    TProgramMainWindow& window, TClientSession& client, TMainWindowServices& services)
{
    TSessionContext& context = client.Session()->Context();
    TPluginsPartLinks links;
    links.MainMenu = [&window]() -> QMenu* { return window.Form() ? window.Form()->MainMenu1 : nullptr; };
    links.ContactMenu = [&window]() -> QMenu* {
        TfrmRosterWindow* roster = window.Roster().Window();
        return roster && roster->Menus ? roster->Menus->popRoster : nullptr;
    };
    links.PostLogin = [&window] { window.PostToSelf(WM_CLIENT_LOGIN); };
    links.ShowOptions = [&services] { services.ShowOptions(); };
    links.ShowBrowseWindow = [&window](const QString& jid) { window.ShowBrowseWindow(jid); };
    links.ShowDebugForm = [&window] { window.ShowDebugForm(); };
    links.ShowToast = [&window](QWidget* owner, const QString& text, int imageIndex) {
        ShowRiserPlain(owner ? owner : window.Form(), text, imageIndex);
    };
    links.TrackWindowsMsg = [&window](quint32 message) { window.TrackWindowsMsg(message); };
    links.ShowDockable = [&window, &context](QWidget* content) {
        auto* form = CreateDockable<TfrmDockable>(context, &window);
        auto* layout = new QVBoxLayout(form);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        rilo::ShowDockable(*form);
        content->show();
    };
    links.OpenChatWindow = [](const QString& jid, const QString& resource, const QString& nickname) {
        if (TChatPart* chats = TChatPart::Current())
            chats->OpenChatWindow(jid, resource, true, nickname);
    };
    links.ActiveContact = [&window] {
        TfrmRosterWindow* roster = window.Roster().Window();
        const TJabberRosterItem* item
            = roster && roster->GetSelectionKind() == 1 ? roster->CurrentItem() : nullptr;
        return item ? item->jid->FullJid() : QString();
    };
    links.ActiveGroup = [&window] {
        TfrmRosterWindow* roster = window.Roster().Window();
        return roster ? roster->CurrentGroup : QString();
    };
    links.SelectedContacts = [&window](bool onlineOnly) {
        TfrmRosterWindow* roster = window.Roster().Window();
        return roster ? roster->GetSelectedContacts(onlineOnly) : QStringList();
    };
    links.Responders = [&client] { return client.Responders(); };
    links.AskYesNo = [&services](const QString& caption, const QString& text) {
        return services.MessageBoxYesNo(caption, text, true);
    };
    return links;
}

} // namespace rilo
