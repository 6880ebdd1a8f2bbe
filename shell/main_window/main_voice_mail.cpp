/*
 * Keeps the local voice-mail store in step with the server. A push goes through
 * VoiceMailPushHandler to the services, which merge it; RequestVoiceMailList sends a query whose
 * reply ends in VoiceMailListResult. That method loads the store, adds the listed messages it
 * lacks, drops stale ones, then saves the store and refreshes the shown list.
 */
#include "shell/main_window/main_voice_mail.h"

#include "core/jabber_iq.h"
#include "core/jabber_roster.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "text/language_strings.h"
#include "ui/public_function.h"

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The push filter in the constructor spells the same namespace out again; a change here has to be
// made there too.
const QString kVoiceMailNamespace = u"leaveword-temp"_s;

QString BeforeSlash(const QString& jid)
{
    const qsizetype slash = jid.indexOf(u'/');
    return slash < 0 ? jid : jid.left(slash);
}

// A missing child and an empty one both give an empty string, so callers that care test HasChild
// first.
QString ChildText(const TXMLTag& tag, const QString& name)
{
    const TXMLTag* child = tag.FirstChild(name);
    return child ? child->Text() : QString();
}

bool HoldsFile(const TXMLTag& user, const QString& fileName)
{
    for (TXMLTag* message : user.ChildTags())
        if (message->HasChild(u"filename"_s) && ChildText(*message, u"filename"_s) == fileName)
            return true;
    return false;
}

} // namespace

// The filter takes only type "set", so the reply to RequestVoiceMailList, a result, does not reach
// the push handler.
TMainVoiceMail::TMainVoiceMail(TJabberSession& session, TVoiceMailServices& services)
    : session_(session)
    , services_(services)
    , push_(session.Listen(u"/packet/iq[@type=\"set\"]/query[@xmlns=\"leaveword-temp\"]"_s,
          [this](const QString& event, TXMLTag* tag) { VoiceMailPushHandler(event, tag); }))
{
}

TMainVoiceMail::~TMainVoiceMail()
{
    *alive_ = false;
}

void TMainVoiceMail::VoiceMailPushHandler(const QString&, TXMLTag* tag)
{
    if (!tag || tag->GetAttr(u"type"_s) == u"error"_s)
        return;
    // Drops notices from the own account on whatever resource: ann@host/desk is compared as
    // ann@host.
    if (BeforeSlash(tag->GetAttr(u"from"_s)) == session_.GetBareJid())
        return;
    // A pushed file name that is not a plain name would lead the download out of its folder.
    if (const TXMLTag* query = tag->FirstChild(u"query"_s))
        for (TXMLTag* item : query->ChildTags())
            if (item->HasChild(u"filename"_s) && !IsPlainFileName(ChildText(*item, u"filename"_s)))
                return;
    services_.ShowVoiceMailList(tag);
}

void TMainVoiceMail::RequestVoiceMailList()
{
    // The reply can come after this object is destroyed. The weak pointer then no longer locks,
    // and the reply is dropped before it touches a member.
    std::weak_ptr<bool> alive = alive_;
    TJabberIQ* iq = TJabberIQ::Create(
        session_, 300,
        [this, alive](const QString& event, TXMLTag* tag) {
            if (alive.lock())
                VoiceMailListResult(event, tag);
        },
        session_.NewID());
    iq->Namespace = kVoiceMailNamespace;
    iq->Type = u"get"_s;
    iq->Send();
}

void TMainVoiceMail::VoiceMailListResult(const QString& event, TXMLTag* tag)
{
    if (event == u"timeout"_s || !tag)
        return;
    std::unique_ptr<TXMLTag> store = services_.LoadVoiceMailStore();
    const QString userName = session_.GetUsername();
    TXMLTag* user = store->FirstChild(userName);
    if (!user)
        user = store->AddChild(userName);
    const TXMLTag* query = tag->FirstChild(u"query"_s);
    // Returns before the save, so a failed reply leaves the store file as it was, even if a user
    // node was just added in memory.
    if (tag->GetAttr(u"type"_s) != u"result"_s || !query)
        return;

    bool added = false;
    QStringList listed;
    for (TXMLTag* item : query->ChildTags()) {
        if (!item->HasChild(u"filename"_s))
            continue;
        const QString fileName = ChildText(*item, u"filename"_s);
        listed += fileName;
        // New messages go into user at once, so HoldsFile also catches a file listed twice in one
        // reply.
        if (!IsPlainFileName(fileName) || HoldsFile(*user, fileName))
            continue;
        auto message = std::make_unique<TXMLTag>(u"message"_s);
        const QString jid = item->GetAttr(u"jid"_s);
        message->SetAttr(u"from"_s, jid);
        message->SetAttr(u"to"_s, userName);
        message->SetAttr(u"type"_s, u"audio"_s);
        for (TXMLTag* child : item->ChildTags())
            message->AddChildWithText(child->GetName(), child->Text());
        message->AddChildWithText(u"typename"_s, LangStr("AudioInfoUnit", "001_msg"));
        QString nick;
        QString name;
        const QString bare = BeforeSlash(jid);
        if (TJabberRosterItem* contact = session_.Roster().Find(bare)) {
            nick = contact->GetDisplayName();
            name = contact->jid ? contact->jid->User() : QString();
        } else {
            // An unknown sender gives both names: ann@host/desk becomes ann. Without an @, indexOf
            // returns -1 and left keeps the whole address.
            nick = name = jid.left(jid.indexOf(u'@'));
        }
        message->AddChildWithText(u"usernick"_s, nick);
        message->AddChildWithText(u"username"_s, name);
        message->AddChildWithText(u"recdate"_s, LangStr("AudioInfoUnit", "016_fac"));
        message->AddChildWithText(u"state"_s, u"0"_s);
        user->InsertNode(0, std::move(message));
        added = true;
    }

    bool changed = added;
    const TXMLTagList messages = user->ChildTags();
    // Runs from the last to the first, so a removal does not shift the indices still to come.
    for (int i = messages.Count() - 1; i >= 0; --i) {
        TXMLTag* message = messages.GetTag(i);
        if (!message->HasChild(u"filename"_s) || listed.contains(ChildText(*message, u"filename"_s)))
            continue;
        if (!message->HasChild(u"state"_s))
            continue;
        changed = true;
        // A message never downloaded that the server no longer holds.
        if (ChildText(*message, u"state"_s) == u"0"_s)
            user->RemoveNode(message);
    }

    if (changed) {
        // The save comes first because nullptr makes the list read the store file. A failed save
        // is reported, and the refresh still runs.
        if (!services_.SaveVoiceMailStore(*store))
            services_.ShowToast(LangStr("RiloMain", "103_msg"));
        services_.ShowVoiceMailList(nullptr);
    }
    if (added)
        services_.ShowNewVoiceMailToast(LangStr("AudioInfoUnit", "003_msg"));
}

} // namespace rilo
