/*
 * Turns the session's GUI events into chat windows, toasts, presences and the subscription form.
 * SetSession registers one listener, whose callback picks the handler by event name and passes the
 * tag on. For a subscription request, the friend policy is weighed first and the roster's
 * subscription state second; what neither settles is put to the user in a form. The handlers use
 * session_ without a test of their own and rely on the callback's check.
 */
#include "shell/notices/gui_factory.h"

#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_pres.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "shell/notices/jabber_event.h"
#include "text/language_strings.h"
#include "ui/gui_factory_services.h"
#include "ui/qe_utils.h"

using namespace Qt::StringLiterals;

namespace rilo {

TGUIFactory::TGUIFactory(TGUIFactoryServices& windows)
    : windows_(windows)
{
}

void TGUIFactory::SetSession(TJabberSession& session)
{
    // The old registration is dropped before session_ changes, so no event of the previous session
    // is handled against the new one.
    listener_.Reset();
    session_ = &session;
    listener_ = session.Listen(
        u"/session"_s, [this](const QString& event, TXMLTag* tag) { SessionCallback(event, tag); });
}

void TGUIFactory::SessionCallback(const QString& event, TXMLTag* tag)
{
    if (!session_ || !tag)
        return;
    if (event == EventSessionGuiChat)
        OpenChat(*tag);
    else if (event == EventSessionGuiMsgEvent)
        ShowMessage(*tag);
    else if (event == EventSessionGuiSubscribe)
        Subscription(*tag);
}

void TGUIFactory::OpenChat(const TXMLTag& tag)
{
    const TJabberID jid(tag.GetAttr(u"from"_s));
    TChatForm* window
        = windows_.OpenChatWindow(jid.BareJid(), jid.Resource(), windows_.ChatAutoPopEnabled(), QString());
    // A null window means none was opened, as with the headless windows; there is then nothing to
    // attach the notification to.
    if (!window)
        return;
    windows_.DoNotify(
        *window, u"notify_newchat"_s, u' ' + LangStr("RiloMain", "092_msg") + u' ' + window->PeerNick(), 29);
}

void TGUIFactory::ShowMessage(const TXMLTag& tag)
{
    CreateJabberEvent(tag)->Show(*session_, &windows_);
}

void TGUIFactory::Subscription(const TXMLTag& tag)
{
    const TJabberID jid(tag.GetAttr(u"from"_s));
    const QString bare = jid.BareJid();
    const QString user = jid.User();
    // A contact missing from the roster yields an empty subscription, which matches none of the
    // states below and is treated like a stranger.
    const TJabberRosterItem* item = session_->Roster().Find(bare);
    const QString subscription = item ? item->subscription : QString();

    switch (session_->FriendPolicy()) {
    case TFriendPolicy::Allow:
        // With "to" or "both" the user already sees the contact, so a plain toast is enough. With
        // "from", "none" or no roster entry the toast instead carries the RosterAdd action with
        // the user part as its data.
        if (subscription == u"both"_s || subscription == u"to"_s) {
            ToastWithSound(FormatLangStr(LangStr("Roster", "386"), { user }));
        } else {
            windows_.ShowRiserAction(FormatLangStr(LangStr("Roster", "387"), { user }), user, u"RosterAdd"_s);
            PlaySystemSound();
        }
        return;
    case TFriendPolicy::Refuse:
        return;
    default:
        break;
    }

    // The user already lets the contact see the presence.
    if (subscription == u"from"_s || subscription == u"both"_s)
        return;
    if (subscription == u"to"_s) {
        // The user sees the contact: approve at once. The approval goes to the contact's bare
        // JID, as the subscription controller sends its presences, not to the resource that
        // asked.
        auto presence = std::make_unique<TJabberPres>();
        presence->type = u"subscribed"_s;
        presence->SetTo(std::make_unique<TJabberID>(bare));
        session_->SendTag(std::move(presence));
        ToastWithSound(FormatLangStr(LangStr("Roster", "386"), { user }));
        return;
    }
    // Requests get this far only under the default policy and when the state is none of "from",
    // "both" or "to". A denied JID gets neither a form nor an answer.
    if (session_->IsDeniedJid(jid))
        return;
    AskSubscription(jid);
}

void TGUIFactory::AskSubscription(const TJabberID& jid)
{
    TSubscribeForm* form = windows_.CreateSubscribeForm();
    if (!form)
        return;
    const QString bare = jid.BareJid();
    const QString user = jid.User();
    // The services may hand back a form that is already filled; its group list is then kept and
    // not rebuilt from the roster.
    if (form->Groups().isEmpty()) {
        QStringList groups = session_->Roster().GroupNames();
        RemoveReservedGroups(session_->Prefs(), groups);
        form->SetGroups(groups);
    }
    form->SetJid(jid.FullJid());
    form->SetTitle(FormatLangStr(LangStr("Roster", "389"), { user }));
    // A repeated request on the same form must not list the contact twice.
    if (!form->HasContact(bare))
        form->AddContact(user, bare, true);
    if (TShellServices* shell = session_->Context().Shell)
        shell->DoNotify(u"notify_s10n"_s, user + LangStr("Roster", "390"), 29);
    // Show comes last because a form may use its JID and title at that moment, as the headless one
    // does when it logs them.
    form->Show();
}

void TGUIFactory::ToastWithSound(const QString& text)
{
    if (TSessionUi* ui = session_->Context().Ui)
        ui->ShowRiser(text);
    PlaySystemSound();
}

void TGUIFactory::PlaySystemSound()
{
    if (TSessionUi* ui = session_->Context().Ui)
        ui->PlayNotifySound(1);
}

} // namespace rilo
