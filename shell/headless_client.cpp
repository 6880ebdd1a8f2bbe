/*
 * Runs the client without real windows, turning interface calls into log lines. A message endpoint
 * takes what other programs send, and StartAfterShow listens to the session and connects when an
 * automatic login is wanted. Once the session reports that it is authenticated, the start-up
 * actions run with this object as their target and come back through the chat, contact and profile
 * methods. Both callbacks hold a pointer to this object, so Close has to drop them before it goes.
 */
#include "shell/headless_client.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "platform/window_messages.h"
#include "shell/client_session.h"
#include "shell/riser_window.h"
#include "updater/program_objects.h"

#include <QGuiApplication>
#include <QIcon>

#include <stdexcept>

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

void THeadlessUi::SetApplicationIcon(const QString& iconFile)
{
    QGuiApplication::setWindowIcon(QIcon(iconFile));
}

THeadlessWindows::THeadlessWindows(TClientSession& client, TClientLog log)
    : client_(client)
    , log_(std::move(log))
{
}

THeadlessWindows::~THeadlessWindows()
{
    Close();
}

// Also run by the destructor, so an earlier explicit call is followed by a second one that finds
// nothing left to release.
void THeadlessWindows::Close()
{
    sessionListener_.Reset();
    window_.reset();
}

void THeadlessWindows::CreateMainWindow()
{
    // The number is known only at run time, so it is fetched once and copied into the callback,
    // where it is compared with an if rather than a case label.
    const quint32 vexaMessage = RegisterWindowMessage(kVexaMessage);
    window_ = std::make_unique<TMessageWindow>(
        updater::kClientWindowClass, [this, vexaMessage](const TWindowMessage& message) {
            if (message.Msg == updater::WM_CLIENT_SHOW)
                log_(u"asked to show the main window"_s);
            else if (message.Msg == vexaMessage)
                log_(u"another client was started"_s);
            else
                log_(u"window message %1"_s.arg(message.Msg));
        });
    // A missing endpoint is logged and no more: the client carries on and can still log in.
    if (!window_->IsListening())
        log_(u"no window endpoint: other programs cannot reach this client"_s);
}

void THeadlessWindows::CreateVoipPanel()
{
    // Throws, unlike the empty overrides for the other panels, so a caller cannot go on as if the
    // panel existed.
    throw std::runtime_error("this client has no phone-call panel");
}

void ShowOwnerlessActionToast(
    const TClientLog& log, const QString& text, const QString& data, const QString& actionName)
{
    // Both values are filled in together, so a "%1" or "%2" inside the action name or text is kept
    // as it stands.
    log(u"toast (%1): %2"_s.arg(actionName, text));
    // No main window owns it yet, so a click only closes it.
    ShowRiserAction(nullptr, text, data, {}, actionName);
}

void THeadlessWindows::ShowRiserAction(const QString& text, const QString& data, const QString& actionName)
{
    ShowOwnerlessActionToast(log_, text, data, actionName);
}

void THeadlessWindows::StartAfterShow()
{
    TJabberSession* session = client_.Session();
    // A missing session, missing start parameters, a login not asked for or no active profile each
    // end here.
    if (!session || !client_.StartParams() || !client_.StartParams()->AutoLogin
        || !session->ActiveProfile()) {
        log_(u"no automatic login"_s);
        return;
    }
    // Listening starts before Connect, so that no event of this login can be missed.
    sessionListener_
        = session->Listen(u"/session"_s, [this](const QString& event, TXMLTag*) { SessionEvent(event); });
    log_(u"logging in as %1"_s.arg(session->GetBareJid()));
    session->Connect();
}

void THeadlessWindows::SessionEvent(const QString& event)
{
    log_(u"event "_s + event);
    if (event == EventSessionAuthenticated)
        client_.StartupActions().RunStartupActions(*this);
}

void THeadlessWindows::OpenChatWindow(const QString& jid)
{
    log_(u"action: chat with "_s + jid);
}

void THeadlessWindows::ShowAddContactForm(const QString& jid)
{
    log_(u"action: add contact "_s + jid);
}

void THeadlessWindows::ShowProfile(const QString& jid)
{
    log_(u"action: profile of "_s + jid);
}

} // namespace rilo
