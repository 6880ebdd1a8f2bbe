#pragma once

// The roster and presence automation objects. The roster and presence-database objects work
// on the session of a link the program keeps; presence and roster-item objects keep the
// (JID, resource) or JID of what they stand for and find it again at each call, so that a
// presence or item the session dropped answers kObjectGone instead of reaching freed memory.

#include "plugins/automation.h"

#include <QString>

#include <memory>

namespace rilo {

class TJabberPres;
class TJabberRosterItem;
class TJabberSession;
class TVexaHost;

// The session and the client's windows the automation objects reach; the program clears each
// before it goes, so that an object a plug-in kept fails its calls instead of reaching it.
struct TAutomationLink {
    TJabberSession* Session = nullptr;
    TVexaHost* Host = nullptr;
};
using TAutomationLinkPtr = std::shared_ptr<TAutomationLink>;

class TVexaRoster : public TAutomationObject<IVEXARoster> {
public:
    explicit TVexaRoster(TAutomationLinkPtr link);

    TResult Fetch() override;
    TResult SaveBookmarks() override;
    TResult AddItem(const VexaText& JabberID, const VexaText& nickname, const VexaText& Group,
        VexaBool Subscribe) override;
    TResult AddBookmark(const VexaText& JabberID, const VexaText& bmType, const VexaText& bmName,
        const VexaText& nickname, VexaBool AutoJoin) override;
    TResult RemoveBookmark(const VexaText& JabberID) override;
    TResult Find(const VexaText& JabberID, IVEXARosterItem** Item) override;
    TResult Item(int32_t Index, IVEXARosterItem** Item) override;
    TResult Count(int32_t* ItemCount) override;

private:
    TJabberSession& Session() const;
    TAutomationLinkPtr link_;
};

class TVexaPPDB : public TAutomationObject<IVEXAPPDB> {
public:
    explicit TVexaPPDB(TAutomationLinkPtr link);

    TResult Find(const VexaText& JabberID, const VexaText& resource, IVEXAPresence** Presence) override;
    TResult Next(const VexaText& JabberID, const VexaText& resource, IVEXAPresence** Value) override;
    TResult get_Count(int32_t* Value) override;
    TResult get_LastPresence(IVEXAPresence** Value) override;

private:
    TJabberSession& Session() const;
    TAutomationLinkPtr link_;
};

class TVexaPresence : public TAutomationObject<IVEXAPresence> {
public:
    // The presence of the bare JID's resource.
    TVexaPresence(TAutomationLinkPtr link, const QString& bareJid, const QString& resource);

    TResult get_PresType(VexaText* Value) override;
    TResult put_PresType(const VexaText& Value) override;
    TResult get_Status(VexaText* Value) override;
    TResult put_Status(const VexaText& Value) override;
    TResult get_Show(VexaText* Value) override;
    TResult put_Show(const VexaText& Value) override;
    TResult get_Priority(int32_t* Value) override;
    TResult put_Priority(int32_t Value) override;
    TResult get_ErrorString(VexaText* Value) override;
    TResult put_ErrorString(const VexaText& Value) override;
    TResult xml(VexaText* Value) override;
    TResult isSubscription(VexaBool* Subscription) override;
    TResult get_toJid(VexaText* Value) override;
    TResult put_toJid(const VexaText& Value) override;
    TResult get_fromJid(VexaText* Value) override;
    TResult put_fromJid(const VexaText& Value) override;

private:
    // Runs the body on the presence; kObjectGone when the database no longer holds it.
    TResult With(const char* member, const std::function<void(TJabberPres&)>& body);

    TAutomationLinkPtr link_;
    QString bareJid_;
    QString resource_;
};

class TVexaRosterItem : public TAutomationObject<IVEXARosterItem> {
public:
    // Without a JID the object stands for no item (as its class factory makes it).
    TVexaRosterItem(TAutomationLinkPtr link, const QString& bareJid);

    TResult get_JabberID(VexaText* Value) override;
    TResult put_JabberID(const VexaText& Value) override;
    TResult get_Subscription(VexaText* Value) override;
    TResult put_Subscription(const VexaText& Value) override;
    TResult get_Ask(VexaText* Value) override;
    TResult get_GroupCount(int32_t* Value) override;
    TResult Group(int32_t Index, VexaText* Value) override;
    TResult xml(VexaText* Value) override;
    TResult Remove() override;
    TResult Update() override;
    TResult get_nickname(VexaText* Value) override;
    TResult put_nickname(const VexaText& Value) override;
    TResult get_RawNickname(VexaText* Value) override;

private:
    TResult With(const char* member, const std::function<void(TJabberRosterItem&)>& body);

    TAutomationLinkPtr link_;
    QString bareJid_;
};

} // namespace rilo
