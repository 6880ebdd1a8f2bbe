#include "conversations/history_manager.h"

#include "core/xml_tag.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace rilo {

THistoryInfo::THistoryInfo() = default;
THistoryInfo::~THistoryInfo() = default;

void THistoryInfo::Release()
{
    if (useCount_ > 0)
        --useCount_;
    if (useCount_ == 0) {
        head_.reset();
        loaded_ = false;
    }
}

void THistoryInfo::Add(std::unique_ptr<TXMLTag> entry)
{
    if (!loaded_)
        return; // the file holds it and no viewer shows the cache
    GetHead().InsertNode(0, std::move(entry));
}

TXMLTag& THistoryInfo::Load(const QString& fileName)
{
    TXMLTag& head = GetHead();
    if (loaded_)
        return head;
    // Walking backwards makes the list newest first.
    auto elements = ReadHistoryElements(fileName);
    for (auto it = elements.rbegin(); it != elements.rend(); ++it) {
        std::unique_ptr<TXMLTag>& element = *it;
        if (element->GetName() == "message"_L1) {
            head.AddNode(std::move(element));
        } else if (element->GetName() == "Log"_L1) {
            auto children = TXMLTag::FreeKeepChildren(std::move(element));
            // Only its messages: anything else would be written back as an entry of its own,
            // which the next read drops.
            for (auto child = children.rbegin(); child != children.rend(); ++child) {
                if ((*child)->IsTag() && (*child)->GetName() == "message"_L1)
                    head.AddNode(std::move(*child));
            }
        }
    }
    loaded_ = true;
    return head;
}

TXMLTag& THistoryInfo::GetHead()
{
    if (!head_)
        head_ = std::make_unique<TXMLTag>(u"head"_s);
    return *head_;
}

bool THistoryInfo::DeleteEntries(
    const QString& fileName, const std::vector<const TXMLTag*>& entries, const TSaveFileCommit& commit)
{
    TXMLTag& head = Load(fileName);
    // The cache changes only after the file was replaced, so a failed write keeps both.
    TXMLTagList remaining;
    for (TXMLTag* entry : head.ChildTags()) {
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            remaining.Add(entry);
    }
    if (!RewriteHistoryFile(fileName, remaining, commit))
        return false;
    for (const TXMLTag* entry : entries)
        head.RemoveNode(entry); // nothing for an element that is not an entry of the cache
    return true;
}

bool THistoryInfo::DeleteAll(const QString& fileName, const TSaveFileCommit& commit)
{
    const TXMLTagList all = Load(fileName).ChildTags();
    return DeleteEntries(fileName, std::vector<const TXMLTag*>(all.begin(), all.end()), commit);
}

THistoryManager::THistoryManager() = default;
THistoryManager::~THistoryManager() = default;

THistoryInfo& THistoryManager::GetInfo(const QString& contactUser)
{
    std::shared_ptr<THistoryInfo>& info = entries_[contactUser.toLower()];
    if (!info)
        info = std::make_shared<THistoryInfo>();
    return *info;
}

} // namespace rilo
