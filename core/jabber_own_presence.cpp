/*
 * Keeps the user's own show, status and priority and sends them out as presence elements.
 * SetPresence stores the values first, so they are kept while offline too, then builds one
 * TJabberPres, lets listeners see it and sends it either openly or through SendTargetedPresence.
 * The session supplies the connection state, the events and the sending.
 */
#include "core/jabber_own_presence.h"

#include "core/event_names.h"
#include "core/jabber_session.h"

using namespace Qt::StringLiterals;

namespace rilo {

TJabberOwnPresence::TJabberOwnPresence(TJabberSession& session)
    : session_(session)
{
}

void TJabberOwnPresence::SetPresence(const QString& show, const QString& status, int priority)
{
    show_ = show;
    status_ = status;
    priority_ = priority;
    if (!session_.Active())
        return;

    auto presence = std::make_unique<TJabberPres>();
    presence->show = show;
    presence->status = status;
    // With -1 TJabberPres would leave the priority element out, so 0 is sent; priority_ still
    // keeps the -1.
    presence->priority = priority == -1 ? 0 : priority;
    session_.FireEvent(EventSessionBeforePresence, presence.get());
    for (const QString& xml : extraXml_)
        presence->AppendXml(xml);

    // The first presence still goes out openly, typed "invisible"; only later changes go target by
    // target.
    if (invisible_ && !session_.FirstPresencePending()) {
        // Invisible: only the chosen contacts see the change.
        SendTargetedPresence(std::move(presence));
    } else {
        if (invisible_)
            presence->type = u"invisible"_s;
        session_.SendTag(std::move(presence));
        session_.SetFirstPresencePending(false);
    }

    if (show == "away"_L1 || show == "xa"_L1)
        session_.Prefs().SaveServerPrefs();
    session_.FireEvent(EventSessionPresence, nullptr);
    if (session_.Paused() && show_ != "away"_L1 && show_ != "xa"_L1 && show_ != "dnd"_L1)
        session_.Play();
}

void TJabberOwnPresence::SendTargetedPresence(std::unique_ptr<TJabberPres> presence)
{
    if (!presence)
        return;
    // Looping over a copy keeps the loop valid if targets_ changes during sending.
    const QStringList targets = targets_;
    for (const QString& target : targets) {
        presence->SetTo(std::make_unique<TJabberID>(target));
        session_.SendText(presence->ToXml());
    }
}

void TJabberOwnPresence::AddPresenceTarget(const QString& jid)
{
    if (!targets_.contains(jid))
        targets_.append(jid);
}

void TJabberOwnPresence::RemovePresenceTarget(const QString& jid)
{
    targets_.removeAll(jid);
}

void TJabberOwnPresence::LogoffTransports()
{
    if (!session_.Active())
        return;
    QStringList names;
    session_.Prefs().GetStringList(u"notautologins"_s, names);
    for (const QString& name : names) {
        auto presence = std::make_unique<TJabberPres>();
        presence->type = u"unavailable"_s;
        // The name "sms" on server "host" gives the address "sms.host".
        presence->SetTo(std::make_unique<TJabberID>(name + u'.' + session_.GetServer()));
        session_.SendTag(std::move(presence));
    }
}

} // namespace rilo
