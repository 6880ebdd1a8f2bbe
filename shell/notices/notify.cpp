/*
 * Turns a session's presence events into notices: contacts coming online or going offline go to
 * DoNotify, a refused subscription to a riser. SetSession stores the session and starts listening;
 * the events then reach Callback, which drops denied contacts, gets a short name from NoticeName
 * and branches on the event. The online and offline branches also add or remove the contact as a
 * presence target. Without a prior SetSession, Callback returns at once.
 */
#include "shell/notices/notify.h"

#include "core/event_names.h"
#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "text/language_strings.h"
#include "ui/notify.h"
#include "ui/qe_utils.h"
#include "ui/riser_window.h"
#include "ui/window_services.h"

#include <QFileInfo>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// A contact's name as notices show it: at most nine characters and "...".
QString NoticeName(const TJabberSession& session, const TJabberID& jid)
{
    const TJabberRosterItem* item = session.Roster().Find(jid.BareJid());
    const QString name = item ? item->GetDisplayName() : jid.User();
    // Nine characters pass whole; the ten of "Alexandria" become "Alexandri...".
    return name.size() >= 10 ? name.left(9) + u"..."_s : name;
}

} // namespace

TNotifyController::TNotifyController(TShellWindowServices* windows)
    : windows_(windows)
{
}

void TNotifyController::SetSession(TJabberSession& session)
{
    session_ = &session;
    // The lambda captures this. The handle is a member, so the listener ends with the controller
    // and cannot call into a destroyed one.
    presenceListener_ = session.ListenPresence(
        [this](const QString& event, TXMLTag* tag, TJabberPres*) { Callback(event, tag); });
}

void TNotifyController::Callback(const QString& event, TXMLTag* tag)
{
    if (!tag || !session_)
        return;
    TJabberSession& session = *session_;
    const TJabberID jid(tag->GetAttr(u"from"_s));
    const QString bare = jid.BareJid();
    if (session.IsDenied(bare))
        return;
    const QString name = NoticeName(session, jid);
    if (event == EventPresenceOnline) {
        const QString text = name + u' ' + LangStr("RiloMain", "090_msg");
        DoNotify(&session, windows_, nullptr, u"notify_online"_s, text, 1);
        // The riser needs the preference above zero and the windows' consent, which
        // TDesktopShellWindow withholds for a while after a login.
        if (session.Prefs().GetInt(u"notify_online"_s) > 0 && windows_ && windows_->PresenceToastsAllowed()) {
            bool byUser = false;
            if (session.CheckBlock(bare, byUser) && !byUser)
                return;
            ShowRiser(nullptr, text, 22, 0, jid.User() + u"_online"_s, false, 1);
        }
        session.AddPresenceTarget(bare);
    } else if (event == EventPresenceOffline) {
        DoNotify(&session, windows_, nullptr, u"notify_offline"_s,
            name + u' ' + LangStr("RiloMain", "091_msg"), 0);
        session.RemovePresenceTarget(bare);
    } else if (event == EventPresenceAvailable || event == EventPresenceError) {
        // Nothing to tell.
    } else if (event == EventPresenceSubscription) {
        // Only type "unsubscribed" together with exactly this status text counts as a refusal;
        // other subscription events pass silently.
        const TXMLTag* status = tag->FirstChild(u"status"_s);
        if (tag->GetAttr(u"type"_s) == u"unsubscribed"_s && status
            && status->Text() == u"REFUSED Subscribed"_s)
            ShowRiser(nullptr, FormatLangStr(LangStr("Roster", "415"), { jid.User() }));
    } else {
        DebugLogText(windows_, u"Unknown notify event: "_s + event);
    }
}

} // namespace rilo
