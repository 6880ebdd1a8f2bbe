/*
 * Answers the queries other Jabber clients send to this one: version, time, idle time, browse and
 * service discovery. Each responder listens on a packet path; its callback first passes the
 * request through Accept, which drops denied senders and notifies the user, then builds a child
 * element and sends it back with SendResult. Media requests take another way, through factory
 * responders that hand the packet to the context's media services, and an unhandled get or set is
 * returned as a 501 error. TResponders owns the whole set and takes it down in reverse order of
 * creation. Plug-ins can add entries to the browse and discovery replies through the free
 * functions at the end.
 */
#include "core/responders.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "core/xml_tag.h"
#include "core/xml_utils.h"

#include <QLocale>
#include <QSysInfo>
#include <QTimeZone>

#include <array>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// These constants must stay above InfoFeatures, which copies several of them: objects in one
// source file are initialised in the order they are written.
const QString NsVersion = u"jabber:iq:version"_s;
const QString NsTime = u"jabber:iq:time"_s;
const QString NsLast = u"jabber:iq:last"_s;
const QString NsBrowse = u"jabber:iq:browse"_s;
const QString NsOob = u"jabber:iq:oob"_s;
const QString NsUdp = u"Vexa:iq:udp"_s;
const QString NsVoiceStream = u"c1:voip:voicestream"_s;
const QString NsDiscoItems = u"http://jabber.org/protocol/disco#items"_s;
const QString NsDiscoInfo = u"http://jabber.org/protocol/disco#info"_s;
const QString NsIbb = u"http://jabber.org/protocol/ibb"_s;
const QString NsStanzas = u"urn:ietf:params:xml:ns:xmpp-stanzas"_s;

// The features of the disco#info reply; the browse reply lists the same without IBB.
const std::array<QString, 18> InfoFeatures = {
    u"jabber:iq:search"_s,
    u"jabber:iq:agents"_s,
    NsOob,
    NsUdp,
    NsBrowse,
    NsTime,
    NsVersion,
    NsLast,
    NsDiscoItems,
    NsDiscoInfo,
    NsIbb,
    u"storage:bookmarks"_s,
    u"jabber:x:data"_s,
    u"jabber:x:conference"_s,
    u"jabber:x:event"_s,
    u"http://jabber.org/protocol/muc"_s,
    u"http://jabber.org/protocol/muc#user"_s,
    u"http://jabber.org/protocol/muc#owner"_s,
};

// The notice "%s 查询来自: %s" with the kind word and the sender filled in; the values are
// placed as they stand.
QString QueryNotice(const QString& kindWord, const QString& sender)
{
    return kindWord + u" 查询来自: "_s + sender;
}

const QString KindVersion = u"版本"_s;
const QString KindTime = u"时间"_s;
const QString KindLast = u"最后"_s;
const QString KindBrowse = u"浏览"_s;
const QString KindDisco = u"Disco"_s;

const QString NotifyPrefKey = u"notify_autoresponse"_s;
constexpr int notify_image = 22;
// Upper limit, in QString characters, for the zone name in a time reply; BuildTimeQuery cuts off
// the rest.
constexpr int max_zone_name = 32;

// The locale's long time format without its zone fields ("t"): the reply's time is the
// local clock reading, and the zone is told in "tz".
QString LongTimeFormatWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    // Text between single quotes is literal, so a "t" there is kept. For example "HH:mm:ss t"
    // loses its last letter, and simplified() then removes the space it leaves, giving "HH:mm:ss".
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u't')
            continue;
        out += c;
    }
    return out.simplified();
}

// For "jabber:iq:last" this gives /packet/iq[@type="get"]/query[@xmlns="jabber:iq:last"]. The
// namespace goes in unescaped, so it must not contain a double quote.
QString GetPath(const QString& xmlns)
{
    return uR"(/packet/iq[@type="get"]/query[@xmlns=")"_s + xmlns + uR"("])"_s;
}

QString SetPath(const QString& xmlns)
{
    return uR"(/packet/iq[@type="set"]/query[@xmlns=")"_s + xmlns + uR"("])"_s;
}

// A reply iq to the request: "to" its sender, its id, the type (no "from"). Empty values are
// left out rather than sent as empty attributes.
std::unique_ptr<TXMLTag> ReplyTo(const TXMLTag& iq, const QString& type)
{
    auto reply = std::make_unique<TXMLTag>(u"iq"_s);
    const QString from = iq.GetAttr(u"from"_s);
    if (!from.isEmpty())
        reply->SetAttr(u"to"_s, from);
    const QString id = iq.GetAttr(u"id"_s);
    if (!id.isEmpty())
        reply->SetAttr(u"id"_s, id);
    reply->SetAttr(u"type"_s, type);
    return reply;
}

// "from" and "both" are the states in which the contact receives the user's presence; "to", "none"
// and an empty text are refused.
bool SubscriptionFromUser(const QString& subscription)
{
    return subscription == "from"_L1 || subscription == "both"_L1;
}

} // namespace

// ---- clock and zone ----

QDateTime SystemLocalNow()
{
    return QDateTime::currentDateTime();
}

// Biases are minutes to add to local time to reach UTC, so zones east of Greenwich have negative
// ones. StandardName is filled from the first source that gives a text: the abbreviation, the
// display name, then the zone's id.
TResponderTimeZone SystemTimeZone(const QDateTime& local)
{
    TResponderTimeZone zone;
    const QTimeZone system = QTimeZone::systemTimeZone();
    if (system.isValid()) {
        const QDateTime at = local.isValid() ? local : QDateTime::currentDateTime();
        const int standard = system.standardTimeOffset(at);
        const int now = system.offsetFromUtc(at);
        zone.Bias = -standard / 60;
        // Some zones (Europe/Dublin) call their summer offset standard: any offset off the
        // standard one counts as daylight time here.
        zone.DaylightInForce = system.isDaylightTime(at) || now != standard;
        // Counted on top of Bias: with a standard offset of 3600 seconds and 7200 in force, Bias
        // is -60 and DaylightBias is -60, together -120.
        zone.DaylightBias = -(now - standard) / 60;
        // The abbreviation of standard time: in summer, the one in force just before the
        // change to daylight time.
        QDateTime standardAt = at;
        if (zone.DaylightInForce) {
            const QTimeZone::OffsetData change = system.previousTransition(at);
            // One second before the last change the previous offset still applied, so its
            // abbreviation can be read there. Without a recorded change the date stays invalid and
            // the display name is tried instead.
            standardAt = change.atUtc.isValid() ? change.atUtc.addSecs(-1) : QDateTime();
        }
        if (standardAt.isValid())
            zone.StandardName = system.abbreviation(standardAt);
        if (zone.StandardName.isEmpty())
            zone.StandardName = system.displayName(QTimeZone::StandardTime, QTimeZone::ShortName);
        if (zone.StandardName.isEmpty())
            zone.StandardName = QString::fromUtf8(system.id());
    } else {
        // No zone database: the offset in force, named by its abbreviation.
        const QDateTime now = QDateTime::currentDateTime();
        // The whole offset in force goes into Bias, any daylight shift included, so the daylight
        // fields are left as constructed and nothing is added twice.
        zone.Bias = -now.offsetFromUtc() / 60;
        zone.StandardName = now.timeZoneAbbreviation();
    }
    return zone;
}

// ---- names ----

QString RosterNickOrJid(const TJabberSession& session, const QString& jid)
{
    // The roster is searched with the lower-cased address, but the fallback returns the address
    // without that change, so a stranger's name is shown as it was written.
    const QString bare = TJabberID(jid).BareJid();
    if (TJabberRosterItem* item = session.Roster().Find(bare.toLower()))
        return item->GetDisplayName();
    return bare;
}

// ---- base ----

TJabberResponder::TJabberResponder(TJabberSession& session, const QString& xmlns)
    : session_(session)
    , listener_(session.Listen(GetPath(xmlns), [this](const QString& event, TXMLTag* tag) {
        // Null events stop here, so the iqCallback functions can dereference the element without a
        // test. The lambda holds a plain pointer to this responder, so the listener must not
        // outlive it.
        if (tag)
            iqCallback(event, tag);
    }))
{
}

TJabberResponder::~TJabberResponder() = default;

// Has to come first in every query callback. On false the caller returns without any reply, so a
// denied sender gets silence rather than an error. Otherwise the user is notified before the
// answer is built; without a shell the notice is skipped and the request is still answered.
bool TJabberResponder::Accept(const TXMLTag& iq, const QString& kindWord) const
{
    const QString from = iq.GetAttr(u"from"_s);
    if (session_.IsDenied(from))
        return false;
    if (TShellServices* shell = session_.Context().Shell)
        shell->DoNotify(NotifyPrefKey, QueryNotice(kindWord, RosterNickOrJid(session_, from)), notify_image);
    return true;
}

// Takes ownership of the child and puts it inside a "result" addressed to the request's sender,
// with the request's id so that the sender can match the two.
void TJabberResponder::SendResult(const TXMLTag& iq, std::unique_ptr<TXMLTag> child) const
{
    std::unique_ptr<TXMLTag> reply = ReplyTo(iq, u"result"_s);
    reply->AddNode(std::move(child));
    Send(std::move(reply));
}

void TJabberResponder::Send(std::unique_ptr<TXMLTag> reply) const
{
    // A packet fired locally while offline has nobody to answer to.
    if (session_.Active())
        session_.SendTag(std::move(reply));
}

// ---- version ----

TVersionResponder::TVersionResponder(TJabberSession& session)
    : TJabberResponder(session, NsVersion)
{
}

void TVersionResponder::iqCallback(const QString&, TXMLTag* tag)
{
    if (!Accept(*tag, KindVersion))
        return;
    TShellServices* shell = Session().Context().Shell;
    auto query = std::make_unique<TXMLTag>(u"query"_s);
    query->SetAttr(u"xmlns"_s, NsVersion);
    query->AddChildWithText(u"name"_s, u"Vexa"_s);
    query->AddChildWithText(u"version"_s, GetAppVersion());
    // The shell is optional, so Qt's own product name stands in for its system text when there is
    // none.
    query->AddChildWithText(u"os"_s, shell ? shell->GetOSVersionText() : QSysInfo::prettyProductName());
    SendResult(*tag, std::move(query));
}

// ---- time ----

TTimeResponder::TTimeResponder(TJabberSession& session, TResponderClock clock)
    : TJabberResponder(session, NsTime)
    , clock_(std::move(clock))
{
}

// Takes time, zone and locale as arguments and reads no clock, so the same input gives the same
// reply.
std::unique_ptr<TXMLTag> TTimeResponder::BuildTimeQuery(
    const QDateTime& local, const TResponderTimeZone& zone, const QLocale& locale)
{
    // With Bias -60, DaylightBias -60 and daylight time in force the sum is -120, so a local 14:00
    // is sent as 12:00 UTC. Out of daylight time only Bias counts and 14:00 becomes 13:00.
    const int bias = zone.Bias + (zone.DaylightInForce ? zone.DaylightBias : 0);
    // The wall-clock reading taken as UTC fields, so that no zone rule moves it again.
    const QDateTime utc = QDateTime(local.date(), local.time(), Qt::UTC).addSecs(qint64(bias) * 60);
    auto query = std::make_unique<TXMLTag>(u"query"_s);
    query->SetAttr(u"xmlns"_s, NsTime);
    query->AddChildWithText(u"utc"_s, FormatJabberStamp(utc));
    // This is the name of standard time even while daylight time is in force; the shift itself is
    // already worked into "utc".
    query->AddChildWithText(u"tz"_s, zone.StandardName.left(max_zone_name));
    query->AddChildWithText(u"display"_s,
        locale.toString(local.date(), QLocale::ShortFormat) + u' '
            + locale.toString(local.time(), LongTimeFormatWithoutZone(locale)));
    return query;
}

void TTimeResponder::iqCallback(const QString&, TXMLTag* tag)
{
    if (!Accept(*tag, KindTime))
        return;
    // Each function of the clock may be empty and then falls back to the system on its own. The
    // time is read once and also passed to the zone function, so that offset and reading belong to
    // the same moment.
    const QDateTime local = clock_.LocalNow ? clock_.LocalNow() : SystemLocalNow();
    const TResponderTimeZone zone = clock_.Zone ? clock_.Zone(local) : SystemTimeZone(local);
    SendResult(*tag, BuildTimeQuery(local, zone, clock_.Locale ? clock_.Locale() : QLocale::system()));
}

// ---- last ----

TLastResponder::TLastResponder(TJabberSession& session)
    : TJabberResponder(session, NsLast)
{
}

void TLastResponder::iqCallback(const QString&, TXMLTag* tag)
{
    if (!Accept(*tag, KindLast))
        return;
    const QString bare = TJabberID(tag->GetAttr(u"from"_s)).BareJid();
    // A request without a usable sender address skips the roster search and ends in the refusal
    // below.
    TJabberRosterItem* item = bare.isEmpty() ? nullptr : Session().Roster().Find(bare.toLower());
    // Unlike a denied sender, a contact without the right subscription does get an answer: a 403
    // error with an empty query. Accept has run by then, so the user has been notified of the
    // refused request as well.
    if (!item || !SubscriptionFromUser(item->subscription)) {
        // Idle time tells when the user is at the machine: only for those who may see presence.
        std::unique_ptr<TXMLTag> reply = ReplyTo(*tag, u"error"_s);
        TXMLTag* query = reply->AddChild(u"query"_s);
        query->SetAttr(u"xmlns"_s, NsLast);
        TXMLTag* error = reply->AddChild(u"error"_s);
        error->SetAttr(u"code"_s, u"403"_s);
        error->SetAttr(u"type"_s, u"auth"_s);
        error->AddChild(u"forbidden"_s)->SetAttr(u"xmlns"_s, NsStanzas);
        Send(std::move(reply));
        return;
    }
    TShellServices* shell = Session().Context().Shell;
    const std::int64_t idle = shell ? shell->IdleMilliseconds() : 0;
    auto query = std::make_unique<TXMLTag>(u"query"_s);
    query->SetAttr(u"xmlns"_s, NsLast);
    // Whole seconds, rounded down: 65999 milliseconds are sent as 65. A negative idle time, or no
    // shell to ask, is sent as 0.
    query->SetAttr(u"seconds"_s, QString::number(idle > 0 ? idle / 1000 : 0));
    SendResult(*tag, std::move(query));
}

// ---- extra lists ----

QString TExtraList::Register(const QString& text)
{
    items_.append(text);
    return QString::number(items_.size() - 1);
}

void TExtraList::Remove(const QString& id)
{
    int index = -1;
    // A text that is no number is turned back into -1, whatever the conversion left in the
    // variable, and the range test below then ignores it.
    if (!TryStrToInt(id, index))
        index = -1;
    if (index >= 0 && index < items_.size())
        items_.removeAt(index);
}

// ---- browse ----

TBrowseResponder::TBrowseResponder(TJabberSession& session)
    : TJabberResponder(session, NsBrowse)
{
}

void TBrowseResponder::iqCallback(const QString&, TXMLTag* tag)
{
    if (!Accept(*tag, KindBrowse))
        return;
    auto user = std::make_unique<TXMLTag>(u"user"_s);
    user->SetAttr(u"xmlns"_s, NsBrowse);
    user->SetAttr(u"type"_s, u"client"_s);
    user->SetAttr(u"jid"_s, Session().GetFullJid());
    user->SetAttr(u"name"_s, Session().GetUsername());
    // Of the 18 shared features 17 are listed here, since the in-band bytestream namespace is told
    // only through disco#info. A feature added to the array appears in both replies.
    for (const QString& ns : InfoFeatures) {
        if (ns != NsIbb)
            user->AddChildWithText(u"ns"_s, ns);
    }
    for (const QString& ns : extras_.Items())
        user->AddChildWithText(u"ns"_s, ns);
    SendResult(*tag, std::move(user));
}

// ---- disco#info ----

TDiscoInfoResponder::TDiscoInfoResponder(TJabberSession& session)
    : TJabberResponder(session, NsDiscoInfo)
{
}

void TDiscoInfoResponder::iqCallback(const QString&, TXMLTag* tag)
{
    if (!Accept(*tag, KindDisco))
        return;
    auto query = std::make_unique<TXMLTag>(u"query"_s);
    query->SetAttr(u"xmlns"_s, NsDiscoInfo);
    TXMLTag* identity = query->AddChild(u"identity"_s);
    identity->SetAttr(u"category"_s, u"user"_s);
    identity->SetAttr(u"type"_s, u"client"_s);
    identity->SetAttr(u"name"_s, Session().GetUsername());
    for (const QString& feature : InfoFeatures)
        query->AddChild(u"feature"_s)->SetAttr(u"var"_s, feature);
    // Read anew for each request, so a registered feature shows in the next reply without any
    // further step.
    for (const QString& feature : extras_.Items())
        query->AddChild(u"feature"_s)->SetAttr(u"var"_s, feature);
    SendResult(*tag, std::move(query));
}

// ---- disco#items ----

TDiscoItemsResponder::TDiscoItemsResponder(TJabberSession& session)
    : TJabberResponder(session, NsDiscoItems)
{
}

QString TDiscoItemsResponder::AddItem(const QString& name, const QString& jid)
{
    const QString id = QString::number(items_.size());
    auto item = std::make_unique<TDiscoItem>();
    item->Name = name;
    item->Jid = jid;
    items_.emplace_back(id, std::move(item));
    return id;
}

void TDiscoItemsResponder::RemoveItem(const QString& id)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->first == id) {
            // Erasing invalidates the iterator, so the function must leave the loop at once. An id
            // that matches nothing changes nothing.
            items_.erase(it);
            return;
        }
    }
}

void TDiscoItemsResponder::iqCallback(const QString&, TXMLTag* tag)
{
    if (!Accept(*tag, KindDisco))
        return;
    auto query = std::make_unique<TXMLTag>(u"query"_s);
    query->SetAttr(u"xmlns"_s, NsDiscoItems);
    // With no items registered the loop adds nothing, and the sender still gets a result with an
    // empty query.
    for (const auto& [id, item] : items_) {
        TXMLTag* entity = query->AddChild(u"entity"_s);
        entity->SetAttr(u"name"_s, item->Name);
        entity->SetAttr(u"jid"_s, item->Jid);
    }
    SendResult(*tag, std::move(query));
}

// ---- factory ----

TFactoryResponder::TFactoryResponder(TJabberSession& session, THandler handler, const QString& path)
    : session_(session)
    , handler_(std::move(handler))
    , listener_(
          session.Listen(path, [this](const QString& event, TXMLTag* tag) { respCallback(event, tag); }))
{
}

// Only filters and forwards: it neither notifies the user nor replies, so any answer is up to the
// handler. The handler gets a reference and does not own the packet.
void TFactoryResponder::respCallback(const QString&, TXMLTag* tag)
{
    if (!tag || !handler_)
        return;
    // The media handlers rely on never seeing a blocked sender.
    if (session_.IsDenied(tag->GetAttr(u"from"_s)))
        return;
    handler_(*tag);
}

// ---- unhandled ----

TUnhandledResponder::TUnhandledResponder(TJabberSession& session)
    : session_(session)
    , listener_(session.Listen(
          EventUnhandled, [this](const QString& event, TXMLTag* tag) { callback(event, tag); }))
{
}

// The last resort for requests nobody took: the sender gets its own request back as an error
// instead of waiting for an answer. Anything but an iq of type get or set is left alone.
void TUnhandledResponder::callback(const QString&, TXMLTag* tag)
{
    if (!tag || tag->GetName() != "iq"_L1)
        return;
    // Only requests are answered: an error or result answered again would start a loop.
    const QString type = tag->GetAttr(u"type"_s);
    if (type != "get"_L1 && type != "set"_L1)
        return;
    if (!session_.Active())
        return;

    auto reply = std::make_unique<TXMLTag>(u"iq"_s);
    // Copies what the swap below does not set, above all the id. A get with id "7" from A to B
    // thus goes back as an error with id "7", to A and from B.
    for (const auto& attr : tag->Attributes()) {
        if (attr->Name != "from"_L1 && attr->Name != "to"_L1 && attr->Name != "type"_L1)
            reply->SetAttr(attr->Name, attr->Value);
    }
    const QString from = tag->GetAttr(u"from"_s);
    const QString to = tag->GetAttr(u"to"_s);
    if (!from.isEmpty())
        reply->SetAttr(u"to"_s, from);
    if (!to.isEmpty())
        reply->SetAttr(u"from"_s, to);
    reply->SetAttr(u"type"_s, u"error"_s);
    // The children are taken out of a copy because the packet belongs to the dispatcher and must
    // stay whole. They go in before the error element, so the sender sees its request first.
    for (auto& node : TXMLTag::FreeKeepChildren(TXMLTag::CreateCopy(*tag)))
        reply->AddNode(std::move(node));
    reply->AddChildWithText(u"error"_s, u"Not Implemented"_s)->SetAttr(u"code"_s, u"501"_s);
    session_.SendTag(std::move(reply));
}

// ---- the set ----

TResponders::TResponders(TJabberSession& session, TResponderClock clock)
{
    // Built in a fixed order that the destructor walks backwards; a responder added here needs its
    // place there too.
    version_ = std::make_unique<TVersionResponder>(session);
    time_ = std::make_unique<TTimeResponder>(session, std::move(clock));
    last_ = std::make_unique<TLastResponder>(session);

    TSessionContext* context = &session.Context();
    // Wraps a media method as a handler. Media is looked up for each packet, so it may be set or
    // cleared after this point; while it is null the packet is dropped without an answer. The
    // context is held by plain pointer and must outlive the responders.
    auto media = [context](void (TMediaServices::*handle)(TXMLTag&)) {
        return [context, handle](TXMLTag& iq) {
            if (context->Media)
                (context->Media->*handle)(iq);
        };
    };
    factories_.push_back(std::make_unique<TFactoryResponder>(
        session, media(&TMediaServices::HandleOobRequest), SetPath(NsOob)));
    factories_.push_back(std::make_unique<TFactoryResponder>(
        session, media(&TMediaServices::HandleUdpNegotiation), SetPath(NsUdp)));
    factories_.push_back(std::make_unique<TFactoryResponder>(
        session, media(&TMediaServices::HandleVoiceStreamRequest), SetPath(NsVoiceStream)));
    // This path has no type condition, unlike the three above, so packets of types other than
    // "set" reach the handler as well.
    factories_.push_back(std::make_unique<TFactoryResponder>(session, media(&TMediaServices::HandleIbbPacket),
        uR"(/packet/iq/query[@xmlns=")"_s + NsIbb + u"\"]"_s));

    unhandled_ = std::make_unique<TUnhandledResponder>(session);
    browse_ = std::make_unique<TBrowseResponder>(session);
    discoItems_ = std::make_unique<TDiscoItemsResponder>(session);
    discoInfo_ = std::make_unique<TDiscoInfoResponder>(session);
}

TResponders::~TResponders()
{
    // Spelled out so that the order does not hang on how the members are declared. The factories
    // are popped from the back one by one because a vector promises no order for destroying its
    // elements.
    discoInfo_.reset();
    discoItems_.reset();
    browse_.reset();
    unhandled_.reset();
    while (!factories_.empty())
        factories_.pop_back();
    last_.reset();
    time_.reset();
    version_.reset();
}

TResponders& CreateResponders(
    TJabberSession& session, std::unique_ptr<TResponders>& slot, TResponderClock clock)
{
    // A second set would listen on the same paths as the first, so the call fails before anything
    // is built and the existing set stays as it was.
    if (slot)
        throw EAssertionFailed("The responders already exist");
    slot = std::make_unique<TResponders>(session, std::move(clock));
    return *slot;
}

void DestroyResponders(std::unique_ptr<TResponders>& slot)
{
    // Does nothing on an empty slot; afterwards CreateResponders can fill it again.
    slot.reset();
}

// ---- plug-in registrations ----

QString registerBrowseNS(TResponders& responders, const QString& xmlns)
{
    // The id returned is good only for removeBrowseNS: browse namespaces, disco features and disco
    // items are kept in separate lists with ids of their own.
    return responders.Browse().Extras().Register(xmlns);
}

void removeBrowseNS(TResponders& responders, const QString& id)
{
    responders.Browse().Extras().Remove(id);
}

QString registerDiscoFeature(TResponders& responders, const QString& feature)
{
    return responders.DiscoInfo().Extras().Register(feature);
}

void removeDiscoFeature(TResponders& responders, const QString& id)
{
    responders.DiscoInfo().Extras().Remove(id);
}

QString registerDiscoItem(TResponders& responders, const QString& jid, const QString& name)
{
    // The order changes here: plug-ins pass the address first, while AddItem takes the name first.
    // Both are plain strings, so the compiler would not notice a mix-up.
    return responders.DiscoItems().AddItem(name, jid);
}

void removeDiscoItem(TResponders& responders, const QString& id)
{
    responders.DiscoItems().RemoveItem(id);
}

} // namespace rilo
