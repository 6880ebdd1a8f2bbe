#include "plugins/handle_table.h"

namespace rilo {

THandleTable& THandleTable::Instance()
{
    static THandleTable table;
    return table;
}

int32_t THandleTable::IdOf(QObject* object)
{
    if (!object)
        return 0;
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (!it->second)
            it = entries_.erase(it);
        else if (it->second == object)
            return it->first;
        else
            ++it;
    }
    const int32_t id = next_++;
    entries_.emplace(id, object);
    return id;
}

QObject* THandleTable::Find(int32_t id)
{
    const auto found = entries_.find(id);
    return found == entries_.end() ? nullptr : found->second.data();
}

} // namespace rilo
