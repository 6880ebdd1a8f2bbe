/*
 * Keeps name/value nodes in a sorted vector, so that Add places each node by name and Find can use
 * a binary search that relies on that order.
 */
#include "core/nvp_list.h"

#include <algorithm>

namespace rilo {

TNvpNode* TNvpList::Add(std::unique_ptr<TNvpNode> node)
{
    // Most lists are filled in name order, so the backward walk usually stops at once.
    auto pos = items_.end();
    // Adding "b" to a, b, c steps back past c and the old b, and stops after a.
    while (pos != items_.begin() && !((*(pos - 1))->Name < node->Name))
        --pos;
    return items_.insert(pos, std::move(node))->get();
}

TNvpNode* TNvpList::Find(const QString& name) const
{
    // The search lands on the first node not smaller than the name; among equal names that is the
    // one added last.
    auto it = std::lower_bound(items_.begin(), items_.end(), name,
                               [](const std::unique_ptr<TNvpNode>& node, const QString& key) {
                                   return node->Name < key;
                               });
    if (it != items_.end() && (*it)->Name == name)
        return it->get();
    return nullptr;
}

QString TNvpList::NameAt(int index) const
{
    const TNvpNode* node = PairAt(index);
    return node ? node->Name : QString();
}

QString TNvpList::ValueAt(int index) const
{
    const TNvpNode* node = PairAt(index);
    return node ? node->Value : QString();
}

TNvpNode* TNvpList::PairAt(int index) const
{
    // A bad index gives nullptr, which NameAt and ValueAt turn into an empty string.
    if (index < 0 || index >= Count())
        return nullptr;
    return items_[static_cast<size_t>(index)].get();
}

QString TNvpList::ValueOf(const QString& name) const
{
    const TNvpNode* node = Find(name);
    return node ? node->Value : QString();
}

} // namespace rilo
