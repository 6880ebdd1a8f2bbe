#pragma once

// The contact list published for other programs of the same user: the shared-memory section
// "Vexa_ROSTER" (platform/shared_memory.h gives its name in the system), little-endian,
// packed:
//
//   int32 N, then N records of
//     u16 0xFFFF, u16 L + 1, u8 presence code (0 none, 1 available, 2 away, 3 xa, 4 dnd),
//     L bytes: bare JID, CR LF, display name, in the system code page, no terminating zero.
//
// The section starts at 64 KiB and only grows (in steps of 32 KiB, and by its own size):
// a reader maps the size it finds and may read every byte of it while the client writes. The
// bytes after the last record are zero. Readers get no lock: a reader takes the size from the
// object and copies the bytes at once.

#include "core/timer.h"
#include "core/listener_handle.h"
#include "platform/shared_memory.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace rilo {

class TJabberSession;

inline const QString kRosterSectionName = QStringLiteral("Vexa_ROSTER");
// The most a record's text may hold: its length field keeps L + 1 in 16 bits.
constexpr qsizetype kMaxRosterRecordText = 0xFFFE;
// The section's size when the program starts, and the step it grows by.
constexpr qsizetype kRosterSectionSize = 0x10000;
constexpr qsizetype kRosterSectionGrowth = 0x8000;

// The snapshot's bytes: every roster item in roster order, less the own account, JIDs without
// a user part and items being removed. A display name that does not fit the record is cut at
// a character boundary; a JID that alone does not fit leaves its contact out.
QByteArray BuildRosterSnapshot(const TJabberSession& session);

// The section and its writes (CreateRosterMapping, CloseRosterMapping, WriteRosterSnapshot).
// A failed creation leaves no section; writes are then skipped until the next creation.
class TRosterMapping {
public:
    explicit TRosterMapping(QString name = kRosterSectionName);

    // Creates (or opens) the section, holding an empty snapshot; false when it cannot be had.
    bool CreateRosterMapping();
    void CloseRosterMapping() { section_.Close(); }
    // Rewrites the section from the session's roster; false when there is no section.
    bool WriteRosterSnapshot(const TJabberSession& session);
    bool IsOpen() const { return section_.IsOpen(); }
    const QString& Name() const { return name_; }
    // The size the next creation asks for: it only grows, across connections too.
    qsizetype SectionSize() const { return sectionSize_; }

private:
    QString name_;
    TSharedMemory section_;
    qsizetype sectionSize_ = kRosterSectionSize;
};

// Keeps the section in step with the session: created when the session connects, rewritten
// when the roster has arrived, closed when the connection ends or is made anew. The contact
// list calls WriteSoon after it refreshed an expanded group.
// The least time between two rewrites asked for with WriteSoon.
constexpr int kRosterRewriteIntervalMs = 200;

class TRosterSnapshotPublisher {
public:
    explicit TRosterSnapshotPublisher(
        TJabberSession& session, QString name = kRosterSectionName, int intervalMs = kRosterRewriteIntervalMs);

    // Rewrites the section now (and drops a rewrite asked for with WriteSoon).
    void Write();
    // Rewrites the section once the event loop turns again, but not sooner than the interval
    // after the last rewrite: the requests of that time (a presence refreshes each of the
    // contact's groups, a login brings hundreds of presences) make one rewrite of the roster.
    void WriteSoon();
    const TRosterMapping& Mapping() const { return mapping_; }

private:
    TJabberSession& session_;
    TRosterMapping mapping_;
    const int intervalMs_;
    // The rewrite at the next turn; the interval after the last rewrite, and whether a rewrite
    // waits for its end. Both from the session's timer source.
    std::unique_ptr<TTimer> pending_;
    std::unique_ptr<TTimer> quiet_;
    bool wanted_ = false;
    std::vector<TListenerHandle> listeners_;
};

} // namespace rilo
