#include "plugins/roster_snapshot.h"

#include "core/event_names.h"
#include "core/jabber_session.h"
#include "platform/system_text.h"

#include <QtEndian>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace rilo {

namespace {

// The size of an empty snapshot: the record count alone.
constexpr qsizetype kCountSize = 4;

quint8 PresenceCode(const TJabberPres* presence)
{
    if (!presence)
        return 0;
    if (presence->show == u"away"_s)
        return 2;
    if (presence->show == u"xa"_s)
        return 3;
    if (presence->show == u"dnd"_s)
        return 4;
    return 1;
}

// The longest start of the name whose code-page form fits into room bytes, cut between
// characters.
QByteArray NameThatFits(const QString& name, qsizetype room)
{
    qsizetype low = 0;
    qsizetype high = name.size();
    while (low < high) {
        const qsizetype middle = (low + high + 1) / 2;
        if (WideToAnsi(name.left(middle)).size() <= room)
            low = middle;
        else
            high = middle - 1;
    }
    if (low > 0 && low < name.size() && name.at(low - 1).isHighSurrogate())
        --low;
    return WideToAnsi(name.left(low));
}

// The record's text; null when even the JID does not fit.
QByteArray RecordText(const QString& bareJid, const QString& name)
{
    const QByteArray head = WideToAnsi(bareJid + u"\r\n"_s);
    if (head.size() > kMaxRosterRecordText)
        return {};
    const QByteArray tail = WideToAnsi(name);
    if (head.size() + tail.size() <= kMaxRosterRecordText)
        return head + tail;
    return head + NameThatFits(name, kMaxRosterRecordText - head.size());
}

template <typename T>
void Append(QByteArray& out, T value)
{
    const T little = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&little), sizeof little);
}

// The own account's JIDs, asked once per snapshot: the session builds them anew each time.
struct TOwnJids {
    QString full;
    QString bare;
};

// Whether the item is published, with its bare JID and best presence (null when offline).
bool Published(const TJabberSession& session, const TOwnJids& own, const TJabberRosterItem& item, QString& bare,
    const TJabberPres*& presence)
{
    const TJabberID& jid = *item.jid;
    if (jid.User().isEmpty() || item.subscription == u"remove"_s)
        return false;
    if (jid.FullJid().compare(own.full, Qt::CaseInsensitive) == 0)
        return false;
    bare = jid.BareJid();
    presence = session.PPDB().FindPres(bare, QString());
    return presence || bare.compare(own.bare, Qt::CaseInsensitive) != 0;
}

} // namespace

QByteArray BuildRosterSnapshot(const TJabberSession& session)
{
    QByteArray out(kCountSize, '\0');
    qint32 count = 0;
    const TJabberRoster& roster = session.Roster();
    const TOwnJids own { session.GetFullJid(), session.GetBareJid() };
    for (int i = 0; i < roster.Count(); ++i) {
        const TJabberRosterItem* item = roster.GetItem(i);
        QString bare;
        const TJabberPres* presence = nullptr;
        if (!item || !item->jid || !Published(session, own, *item, bare, presence))
            continue;
        const QByteArray text = RecordText(bare, item->GetDisplayName());
        if (text.isNull())
            continue;
        Append<quint16>(out, 0xFFFF);
        Append<quint16>(out, static_cast<quint16>(text.size() + 1));
        Append<quint8>(out, PresenceCode(presence));
        out.append(text);
        ++count;
    }
    qToLittleEndian(count, out.data());
    return out;
}

TRosterMapping::TRosterMapping(QString name)
    : name_(std::move(name))
{
}

bool TRosterMapping::CreateRosterMapping()
{
    section_ = TSharedMemory::Create(name_, sectionSize_);
    // A section another process kept may be larger: it is used whole, never cut.
    sectionSize_ = std::max(sectionSize_, section_.Size());
    return section_.Write(QByteArray(kCountSize, '\0'));
}

bool TRosterMapping::WriteRosterSnapshot(const TJabberSession& session)
{
    if (!section_.IsOpen())
        return false;
    const QByteArray snapshot = BuildRosterSnapshot(session);
    if (snapshot.size() > sectionSize_) {
        // Room for the snapshot in whole steps, and as much again for the roster to grow.
        const qsizetype steps = (snapshot.size() + kRosterSectionGrowth - 1) / kRosterSectionGrowth;
        sectionSize_ += steps * kRosterSectionGrowth;
    }
    return section_.Grow(sectionSize_) && section_.Write(snapshot);
}

TRosterSnapshotPublisher::TRosterSnapshotPublisher(TJabberSession& session, QString name, int intervalMs)
    : session_(session)
    , mapping_(std::move(name))
    , intervalMs_(intervalMs)
    , pending_(session.MakeTimer())
    , quiet_(session.MakeTimer())
{
    pending_->SetSingleShot(true);
    pending_->SetHandler([this] { Write(); });
    quiet_->SetSingleShot(true);
    quiet_->SetHandler([this] {
        if (std::exchange(wanted_, false))
            Write();
    });
    listeners_.push_back(session.Listen(SignalSession, [this](const QString& event, TXMLTag*) {
        if (event == EventSessionConnected)
            mapping_.CreateRosterMapping();
        else if (event == EventSessionDisconnected || event == EventSessionStreamReconnected) {
            pending_->Stop();
            wanted_ = false;
            mapping_.CloseRosterMapping();
        }
    }));
    listeners_.push_back(session.ListenRoster([this](const QString& event, TXMLTag*, TJabberRosterItem*) {
        if (event == EventRosterEnd)
            Write();
    }));
}

void TRosterSnapshotPublisher::Write()
{
    pending_->Stop();
    wanted_ = false;
    mapping_.WriteRosterSnapshot(session_);
    quiet_->Start(intervalMs_);
}

void TRosterSnapshotPublisher::WriteSoon()
{
    if (!mapping_.IsOpen())
        return;
    // Within the interval after a rewrite, the rewrite waits for its end.
    if (quiet_->IsActive())
        wanted_ = true;
    else if (!pending_->IsActive())
        pending_->Start(0);
}

} // namespace rilo
