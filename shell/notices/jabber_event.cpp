/*
 * Turns a message or iq tag into an event with a kind, a sender, a data string and display lines,
 * then acts on it. CreateJabberEvent parses; Show must come afterwards, since it depends on the
 * kind and on the copy of the tag that Parse keeps. For an ordinary message, Show notifies the
 * shell, may answer a request for a displayed receipt and may write the message log. For a time
 * reply it adds the ping line, and other kinds pass through it without effect.
 */
#include "shell/notices/jabber_event.h"

#include "core/jabber_const.h"
#include "core/jabber_id.h"
#include "core/jabber_message.h"
#include "core/jabber_session.h"
#include "core/xml_utils.h"
#include "text/language_strings.h"
#include "ui/gui_factory_services.h"
#include "ui/qe_utils.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

// ParseIq never sets the time, so for iq tags this creation time is the one that stays.
TJabberEvent::TJabberEvent()
    : time(QDateTime::currentDateTime())
{
}

std::unique_ptr<TJabberEvent> CreateJabberEvent(const TXMLTag& tag)
{
    auto event = std::make_unique<TJabberEvent>();
    event->Parse(tag);
    return event;
}

void TJabberEvent::Parse(const TXMLTag& tag)
{
    // The event keeps its own copy because ShowMessage reads the tag again, after the caller's tag
    // may be gone.
    element = TXMLTag::CreateCopy(tag);
    data.clear();
    if (tag.GetName() == u"message"_s)
        ParseMessage(tag);
    else if (tag.GetName() == u"iq"_s)
        ParseIq(tag);
}

void TJabberEvent::ParseMessage(const TXMLTag& tag)
{
    const QString type = tag.GetAttr(u"type"_s);
    // Chat and groupchat messages leave kind, from and lines untouched, so Show does not treat
    // them as normal messages.
    if (type == u"groupchat"_s || type == u"chat"_s)
        return;
    kind = jevent_message;
    lines.Clear();
    from = tag.GetAttr(u"from"_s);
    id = tag.GetAttr(u"id"_s);

    // The first matching extension wins: a message with both a MUC invite and a conference element
    // is read as the former. Here the outer sender is the room, which goes into data, while from
    // becomes the person named in the invite, or empty without one.
    if (const TXMLTag* muc = tag.SelectFirst(PathMsgMucUser)) {
        kind = jevent_invitation;
        const TXMLTag* invite = muc->FirstChild(u"invite"_s);
        from = invite ? invite->GetAttr(u"from"_s) : QString();
        data = tag.GetAttr(u"from"_s);
    } else if (const TXMLTag* conference = tag.SelectFirst(PathMsgConference)) {
        kind = jevent_invitation;
        data = conference->GetAttr(u"jid"_s);
    } else if (tag.SelectFirst(PathMsgInvite)) {
        kind = jevent_invitation;
        data = tag.GetAttr(u"from"_s);
    } else if (const TXMLTag* roster = tag.SelectFirst(PathMsgXRoster)) {
        kind = jevent_roster_items;
        data = tag.ChildText(u"body"_s);
        for (TXMLTag* child : roster->ChildTagsNamed(u"item"_s)) {
            auto item = std::make_unique<TJabberRosterItem>();
            item->Parse(*child);
            const QString bare = item->jid ? item->jid->BareJid() : QString();
            // Each line holds the bare JID and takes ownership of the parsed item; an item without
            // a JID gets an empty line text.
            lines.Add(bare, std::move(item));
        }
    }

    // For roster items the body is already in data, and lines must hold nothing but the items.
    if (kind != jevent_roster_items) {
        if (const TXMLTag* body = tag.FirstChild(u"body"_s))
            lines.Add(body->Text());
    }
    if (kind == jevent_message) {
        if (const TXMLTag* subject = tag.FirstChild(u"subject"_s))
            data = subject->Text();
        if (type == u"error"_s) {
            if (const TXMLTag* failure = tag.FirstChild(u"error"_s)) {
                data = u"ERROR: "_s + failure->Text();
                // With body "Hi", error text "Gone" and code 302, lines become "ERROR: Gone,
                // Code=302", "Original Message was:", "Hi", while data stays "ERROR: Gone" without
                // the code.
                lines.Insert(0, data + u", Code="_s + failure->GetAttr(u"code"_s));
            } else {
                data = u"Unknown Error"_s;
            }
            error = true;
            // The min keeps the index in range: with neither an error child nor a body the list is
            // empty and the heading goes in at 0.
            lines.Insert(std::min(1, lines.Count()), u"Original Message was:"_s);
        }
    }

    if (const TXMLTag* delay = tag.SelectFirst(PathMsgDelay)) {
        // A delayed message takes the time from its stamp, not the time of its arrival.
        time = ParseJabberStamp(delay->GetAttr(u"stamp"_s));
        delayed = true;
    } else {
        time = QDateTime::currentDateTime();
    }
}

void TJabberEvent::ParseIq(const TXMLTag& tag)
{
    from = tag.GetAttr(u"from"_s);
    id = tag.GetAttr(u"id"_s);
    const QString xmlns = tag.GetNamespace(true);
    const TXMLTag* query = tag.FirstChild(u"query"_s);
    if (xmlns == u"jabber:iq:time"_s) {
        kind = jevent_time;
        data = u"Time Response"_s;
        lines.Add(u"Time, Ping Response: "_s);
        // A reply without a query or display child still counts as a time event, just without the
        // local time line.
        if (const TXMLTag* display = query ? query->FirstChild(u"display"_s) : nullptr)
            lines.Add(u"Local Time: "_s + display->Text());
    } else if (xmlns == u"jabber:iq:version"_s) {
        kind = jevent_version;
        data = u"Version Response"_s;
        lines.Add(u"Version Response"_s);
        const std::pair<QString, QString> fields[] = {
            { u"name"_s, u"Description: "_s },
            { u"version"_s, u"Version: "_s },
            { u"os"_s, u"OS: "_s },
        };
        for (const auto& [name, heading] : fields) {
            // Fields the reply leaves out are skipped, so a reply with just a name gives two
            // lines: the heading and the description.
            if (const TXMLTag* field = query ? query->FirstChild(name) : nullptr)
                lines.Add(heading + field->Text());
        }
    } else if (xmlns == u"jabber:iq:last"_s) {
        kind = jevent_last;
        if (query)
            lines.Add(u"Idle for "_s + SecondsToText(query->GetAttr(u"seconds"_s)) + u'.');
    }
}

void TJabberEvent::Show(TJabberSession& session, TGUIFactoryServices* windows)
{
    if (kind == jevent_message)
        ShowMessage(session, windows);
    else if (kind == jevent_time)
        lines.Add(u"Ping Time: %1 seconds."_s.arg(elapsed));
}

void TJabberEvent::ShowMessage(TJabberSession& session, TGUIFactoryServices* windows)
{
    const TJabberID sender(from);
    // A contact the user blocked is neither announced, answered nor logged.
    if (session.IsDeniedJid(sender))
        return;
    if (TShellServices* shell = session.Context().Shell)
        shell->DoNotify(u"notify_normalmsg"_s, LangStr("RiloMain", "033_msg") + sender.User(), 18);

    if (const TXMLTag* event = element ? element->SelectFirst(PathMsgEvent) : nullptr) {
        // An id child marks a report about an earlier message, not a request for one, so it gets
        // no reply. A receipt goes out only when "displayed" was asked for and the session is
        // active.
        if (!event->HasChild(u"id"_s) && event->HasChild(u"displayed"_s) && session.Active())
            session.SendTag(MakeMessageEvent(*element, u"displayed"_s));
    }

    // Logging needs a windows object, a parsed tag and the "log" preference; the notification and
    // the receipt above do not depend on that preference.
    if (windows && element && session.Prefs().GetBool(u"log"_s)) {
        std::unique_ptr<TJabberMessage> message = TJabberMessage::CreateFromTag(*element);
        message->outgoing = false;
        const TJabberRosterItem* item = session.Roster().Find(sender.BareJid());
        // A sender outside the roster has no display name, so the from address is logged as the
        // nick.
        message->nick = item ? item->GetDisplayName() : from;
        windows->AppendMessageToHisLog(*message);
    }
}

} // namespace rilo
