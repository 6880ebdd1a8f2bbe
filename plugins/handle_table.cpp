/*
 * Maps live objects to integer ids and back through one process-wide table of weak pointers. An
 * entry whose object was destroyed reads as null, which lookups treat as absent until IdOf erases
 * it.
 */
#include "plugins/handle_table.h"

namespace rilo {

THandleTable& THandleTable::Instance()
{
    static THandleTable table;
    return table;
}

int32_t THandleTable::IdOf(QObject* object, bool clientMade)
{
    if (!object)
        return 0;
    // The scan stops at the match, so dead entries behind it stay for a later call.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second.Object) {
            it = entries_.erase(it);
        } else if (it->second.Object == object) {
            // Once the client's, always the client's.
            it->second.ClientMade = it->second.ClientMade || clientMade;
            return it->first;
        } else {
            ++it;
        }
    }
    // Ids only count up, so an erased one is not handed out again.
    const int32_t id = next_++;
    entries_.emplace(id, TEntry { object, clientMade });
    return id;
}

QObject* THandleTable::Find(int32_t id)
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.Object.data();
}

bool THandleTable::IsClientMade(int32_t id)
{
    const auto found = entries_.find(id);
    return found != entries_.end() && found->second.Object && found->second.ClientMade;
}

bool THandleTable::HoldsClientObject(const QObject* object)
{
    if (!object)
        return false;
    for (const auto& [id, entry] : entries_) {
        if (!entry.ClientMade)
            continue;
        // Climbs from the handed-out object through its parents: with only a button handed out,
        // its window also yields true.
        for (const QObject* inside = entry.Object.data(); inside; inside = inside->parent()) {
            if (inside == object)
                return true;
        }
    }
    return false;
}

} // namespace rilo
