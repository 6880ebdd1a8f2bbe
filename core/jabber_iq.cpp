#include "core/jabber_iq.h"

#include "core/jabber_id.h"
#include "core/jabber_session.h"
#include "core/xml_socket_stream.h"

#include <QHash>

#include <utility>

namespace rilo {

namespace {

const QString StanzaErrorNamespace = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// A JID text for comparison: node and domain without regard to case, the resource as it is.
QString ComparableJid(const QString& text)
{
    const TJabberID jid(text.trimmed());
    QString result = jid.User().toLower() + u'@' + jid.Domain().toLower();
    if (!jid.Resource().isEmpty())
        result += u'/' + jid.Resource();
    return result;
}

} // namespace

QString LegacyErrorCode(const QString& condition)
{
    static const QHash<QString, QString> codes = {
        {QStringLiteral("bad-request"), QStringLiteral("400")},
        {QStringLiteral("conflict"), QStringLiteral("409")},
        {QStringLiteral("feature-not-implemented"), QStringLiteral("501")},
        {QStringLiteral("forbidden"), QStringLiteral("403")},
        {QStringLiteral("gone"), QStringLiteral("302")},
        {QStringLiteral("internal-server-error"), QStringLiteral("500")},
        {QStringLiteral("item-not-found"), QStringLiteral("404")},
        {QStringLiteral("jid-malformed"), QStringLiteral("400")},
        {QStringLiteral("not-acceptable"), QStringLiteral("406")},
        {QStringLiteral("not-allowed"), QStringLiteral("405")},
        {QStringLiteral("not-authorized"), QStringLiteral("401")},
        {QStringLiteral("payment-required"), QStringLiteral("402")},
        {QStringLiteral("policy-violation"), QStringLiteral("406")},
        {QStringLiteral("recipient-unavailable"), QStringLiteral("404")},
        {QStringLiteral("redirect"), QStringLiteral("302")},
        {QStringLiteral("registration-required"), QStringLiteral("407")},
        {QStringLiteral("remote-server-not-found"), QStringLiteral("404")},
        {QStringLiteral("remote-server-timeout"), QStringLiteral("504")},
        {QStringLiteral("resource-constraint"), QStringLiteral("500")},
        {QStringLiteral("service-unavailable"), QStringLiteral("503")},
        {QStringLiteral("subscription-required"), QStringLiteral("407")},
        {QStringLiteral("undefined-condition"), QStringLiteral("500")},
        {QStringLiteral("unexpected-request"), QStringLiteral("400")},
    };
    return codes.value(condition);
}

QString ErrorCodeOf(const TXMLTag& error)
{
    const QString code = error.GetAttr(QStringLiteral("code"));
    if (!code.isEmpty())
        return code;
    for (TXMLTag* child : error.ChildTags()) {
        if (child->GetAttr(QStringLiteral("xmlns")) != StanzaErrorNamespace)
            continue;
        const QString legacy = LegacyErrorCode(child->GetName());
        if (!legacy.isEmpty())
            return legacy;
    }
    return {};
}

void FillLegacyErrorCode(TXMLTag& stanza)
{
    TXMLTag* error = stanza.FirstChild(QStringLiteral("error"));
    if (!error || !error->GetAttr(QStringLiteral("code")).isEmpty())
        return;
    const QString code = ErrorCodeOf(*error);
    if (!code.isEmpty())
        error->SetAttr(QStringLiteral("code"), code);
}

TJabberIQRegistry::~TJabberIQRegistry()
{
    // A request's destructor unregisters its listener; keep Remove and the tick out of it.
    clearing_ = true;
    life_.Expire();
    first_ = last_ = tickAt_ = nullptr;
    timer_.reset();
    items_.clear();
}

TJabberIQ* TJabberIQRegistry::Add(std::unique_ptr<TJabberIQ> iq)
{
    TJabberIQ* raw = iq.get();
    raw->registry_ = this;
    items_.emplace(raw, std::move(iq));
    return raw;
}

std::unique_ptr<TJabberIQ> TJabberIQRegistry::Release(const TJabberIQ* iq)
{
    if (clearing_)
        return nullptr;
    const auto it = items_.find(iq);
    if (it == items_.end())
        return nullptr;
    std::unique_ptr<TJabberIQ> owned = std::move(it->second);
    items_.erase(it);
    return owned;
}

bool TJabberIQRegistry::Remove(const TJabberIQ* iq)
{
    // Freed after the map is consistent again: the destructor calls back into the registry.
    return Release(iq) != nullptr;
}

void TJabberIQRegistry::CancelAll()
{
    std::vector<std::unique_ptr<TJabberIQ>> cancelled;
    for (TJabberIQ* iq = first_; iq; iq = iq->nextTicking_) {
        if (auto owned = Release(iq))
            cancelled.push_back(std::move(owned));
    }
    // Each destructor leaves the tick and removes its reply listener.
    cancelled.clear();
}

void TJabberIQRegistry::StartTicking(TJabberIQ& iq, const TTimerSource& timers)
{
    StopTicking(iq);
    iq.sendOrder_ = nextSend_++;
    iq.previousTicking_ = last_;
    (last_ ? last_->nextTicking_ : first_) = &iq;
    last_ = &iq;
    ++tickingCount_;
    if (!timer_) {
        timer_ = MakeTimer(timers);
        timer_->SetHandler([this] { Tick(); });
    }
    if (!timer_->IsActive())
        timer_->Start(1000);
}

void TJabberIQRegistry::StopTicking(TJabberIQ& iq)
{
    if (std::exchange(iq.sendOrder_, 0) == 0 || clearing_)
        return;
    TJabberIQ* previous = std::exchange(iq.previousTicking_, nullptr);
    TJabberIQ* next = std::exchange(iq.nextTicking_, nullptr);
    (previous ? previous->nextTicking_ : first_) = next;
    (next ? next->previousTicking_ : last_) = previous;
    if (tickAt_ == &iq)
        tickAt_ = next;
    if (--tickingCount_ == 0 && timer_)
        timer_->Stop();
}

void TJabberIQRegistry::Tick()
{
    // Requests sent during this tick (by a callback) wait for the next one; requests that a
    // callback completes or cancels meanwhile leave the list and move the walk on.
    const std::uint64_t sentBefore = nextSend_;
    const TLifeToken::TWatch alive = life_.Watch();
    tickAt_ = first_;
    while (tickAt_ && tickAt_->sendOrder_ < sentBefore) {
        TJabberIQ* iq = tickAt_;
        tickAt_ = iq->nextTicking_;
        iq->Timeout();
        if (!alive)
            return;
    }
    tickAt_ = nullptr;
}

TJabberIQ* TJabberIQ::Create(TJabberSession& session, int timeout, TSignalEvent callback, const QString& id)
{
    return session.Requests().Add(
        std::unique_ptr<TJabberIQ>(new TJabberIQ(session, timeout, std::move(callback), id)));
}

TJabberIQ::TJabberIQ(TJabberSession& session, int timeout, TSignalEvent callback, const QString& id)
    : TXMLTag(QStringLiteral("iq"))
    , id_(id)
    , session_(session)
    , callback_(std::move(callback))
    , timeout_(timeout)
{
    query_ = AddChild(QStringLiteral("query"));
}

TXMLTag* TJabberIQ::Query()
{
    if (!query_)
        query_ = AddChild(QStringLiteral("query"));
    return query_;
}

TJabberIQ::~TJabberIQ()
{
    if (registry_)
        registry_->StopTicking(*this);
    StopListening();
}

TLifeToken::TWatch TJabberIQ::Watch() const
{
    if (!life_)
        life_ = std::make_unique<TLifeToken>();
    return life_->Watch();
}

void TJabberIQ::Send()
{
    if (!id_.isEmpty())
        SetAttr(QStringLiteral("id"), id_);
    if (!Type.isEmpty())
        SetAttr(QStringLiteral("type"), Type);
    if (!To.isEmpty())
        SetAttr(QStringLiteral("to"), To);
    Query()->SetAttr(QStringLiteral("xmlns"), Namespace);
    sentTo_ = GetAttr(QStringLiteral("to"));

    if (callback_) {
        StopListening();
        listenerId_ = session_.Dispatcher().RegisterReplyCallback(GetAttr(QStringLiteral("id")),
            [this](const QString& event, TXMLTag* tag) { return iqCallback(event, tag); });
    }
    // Room for a usual request up front: written piece by piece, the text would grow often.
    QString text;
    text.reserve(256);
    WriteXml(text);
    session_.SendText(text);
    // What was asked is on the wire; the reply handling needs none of it. Thousands of
    // requests may wait at once (a vCard per contact): they keep no element content.
    ClearAttributes();
    ClearNodes();
    query_ = nullptr;
    if (callback_ && registry_)
        registry_->StartTicking(*this, [this] { return session_.MakeTimer(); });
}

namespace {

// A failing callback is reported and the request still goes: nothing may escape into the
// timer or the event bus with the request left behind.
void RunCallback(const TSignalEvent& callback, const QString& event, TXMLTag* tag)
{
    try {
        callback(event, tag);
    } catch (const std::exception& error) {
        qWarning("IQ callback for %s failed: %s", qUtf8Printable(event), error.what());
    } catch (...) {
        qWarning("IQ callback for %s failed: unknown exception", qUtf8Printable(event));
    }
}

} // namespace

void TJabberIQ::Timeout()
{
    ++elapsed_;
    if (elapsed_ < timeout_)
        return;
    Complete(QStringLiteral("timeout"), nullptr);
}

void TJabberIQ::Complete(const QString& event, TXMLTag* tag)
{
    if (registry_)
        registry_->StopTicking(*this);
    StopListening();
    // The request leaves the registry before the callback runs (which may free, cancel or send
    // requests) and goes when it returns.
    const std::unique_ptr<TJabberIQ> self = registry_ ? registry_->Release(this) : nullptr;
    if (callback_)
        RunCallback(callback_, event, tag);
}

bool TJabberIQ::IsReply(const TXMLTag& tag) const
{
    const QString type = tag.GetAttr(QStringLiteral("type"));
    if (type != QLatin1String("result") && type != QLatin1String("error"))
        return false;
    const QString from = tag.GetAttr(QStringLiteral("from")).trimmed();
    if (!sentTo_.trimmed().isEmpty()) {
        // The server answers for the own account without "from" (a stanza without it comes
        // from the account's bare JID).
        if (from.isEmpty())
            return ComparableJid(sentTo_) == ComparableJid(session_.GetBareJid());
        return ComparableJid(from) == ComparableJid(sentTo_);
    }
    // Sent to no address: the own server answers, for itself or for the own account.
    if (from.isEmpty())
        return true;
    const QString got = ComparableJid(from);
    return got == ComparableJid(session_.GetBareJid()) || got == ComparableJid(session_.GetServer());
}

bool TJabberIQ::iqCallback(const QString& event, TXMLTag* tag)
{
    if (!tag || !IsReply(*tag))
        return false; // not ours: a peer's own request with the same id, or a forged reply
    FillLegacyErrorCode(*tag);
    tag->SetAttr(QStringLiteral("iq_elapsed_time"), QString::number(elapsed_));
    Complete(event, tag);
    return true;
}

void TJabberIQ::Free()
{
    session_.Requests().Remove(this);
}

void TJabberIQ::StopListening()
{
    if (listenerId_ < 0)
        return;
    const int id = listenerId_;
    listenerId_ = -1;
    session_.UnRegisterCallback(id);
}

} // namespace rilo
