#pragma once

// The plug-in subsystem in the running client: the roster snapshot for other programs, kept
// as long as the contact list.

#include "plugins/roster_snapshot.h"

namespace rilo {

class TJabberSession;

class TPluginsPart {
public:
    explicit TPluginsPart(TJabberSession& session);

    // The contact list rewrites the snapshot through it after refreshing an expanded group.
    TRosterSnapshotPublisher& Snapshot() { return snapshot_; }

private:
    TRosterSnapshotPublisher snapshot_;
};

} // namespace rilo
